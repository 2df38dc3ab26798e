// The level's start: the last step of every turn start, which on the first turn after a level
// load makes balls_next_board (host/game_state.h) the new board's ball count.
#pragma once

// Acts only on the first turn after a level load; balls_next_board then goes back to the
// default. Instantiated for deluxe and nights.
template <class E> void apply_level_start();
