// The module's random source, seeded once when the module loads.
#include "common/random.h"

std::mt19937 random_engine{std::random_device{}()};
