// The module's one random source: a Mersenne twister seeded once at load from the system's
// random device. Each use draws from its own fixed inclusive range, on the game's thread
// (the greeting choice draws once on the start-up worker, before any callback exists).
#pragma once

#include <random>

using int_range = std::uniform_int_distribution<int>;

extern std::mt19937 random_engine; // common/random.cpp

inline int draw(int_range& range) {
    return range(random_engine);
}
