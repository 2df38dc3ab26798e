// The set-up's outcome, apart from the set-up itself: the effect handlers read it in every
// program that links them, also where no hook engine is linked.
#include "host/setup_outcome.h"

bool greeting_patched = false;
bool ball_count_jump_in_place = false;
bool aim_hook_created = false;
std::atomic<bool> aim_hook_enabled{false};
