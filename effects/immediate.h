// The effects that act at once, when their request is handled: ball count, the balls of the
// next board, board restart, return to the menu, colour-blind mode and the jimmy effect. Also
// the level-start step, which turns balls_next_board into the new board's ball count.
#pragma once

#include "client/vxpp.h"
#include "common/random.h"

#include <cstdint>

constexpr std::int32_t balls_next_board_min = 5;
constexpr std::int32_t balls_next_board_max = 15;
constexpr std::int32_t balls_next_board_default = 10;

extern int_range jimmy_flag_range;   // 0 to 1
extern int_range jimmy_number_range; // 0 to 11

vxpp::status_t add_ball();
vxpp::status_t remove_ball();
vxpp::status_t add_board();
vxpp::status_t remove_board();
vxpp::status_t restart_board();
vxpp::status_t hard_reset();
vxpp::status_t toggle_colorblind();
vxpp::status_t add_jimmy();

// The last step of every turn start; acts only on the first turn after a level load.
// Instantiated for deluxe and nights.
template <class E> void apply_level_start();
