// The effects that act at once, when their request is handled: ball count, the balls of the
// next board, board restart, return to the menu, colour-blind mode and the jimmy effect.
#pragma once

#include "client/vxpp.h"
#include "common/random.h"

#include <cstdint>

constexpr std::int32_t balls_next_board_min = 5;
constexpr std::int32_t balls_next_board_max = 15;

extern int_range jimmy_flag_range;   // 0 to 1
extern int_range jimmy_number_range; // 0 to 11

// The handlers themselves (add_ball, remove_ball, ...) are declared by their catalogue rows
// (startup/catalogue.cpp): each is reached only through the client's registry.
