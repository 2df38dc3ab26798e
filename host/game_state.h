// What the module knows of the game's state, kept from the game's callbacks on the game's
// thread: whether a board is in play, whether the current turn takes effects, and the values
// the effects share with the per-tick pump. The four flags change only through the transitions
// below (host/game_state.cpp), which is the whole state machine.
#pragma once

#include <cstdint>
#include <string>

extern bool board_active;  // a board is in play
extern bool turn_ready;    // the current turn accepts effects (only while board_active)
extern bool colorblind_on; // colour-blind mode as the toggle effect last set it
extern bool level_loaded;  // a level was loaded and its first turn has not started

extern std::int32_t balls_next_board; // balls the next board starts with: 10 at load, 5 to 15
constexpr std::int32_t balls_next_board_default = 10;
extern bool gun_locked;
extern float locked_gun_angle; // degrees, as the game reports the gun angle

// The window in which every effect handler may act.
inline bool effect_window_open() {
    return board_active && turn_ready;
}

// Game callbacks (registered for the detected edition at set-up).
void mark_turn_ready();
void mark_turn_busy();
void mark_board_ended();
void on_tick();

// Registered with on_load_level in either edition; the board and level name are not needed.
// Instantiated for Sexy::Board and SexyNights::Board.
template <class Board> void mark_level_loaded(Board*, const std::string&);

// The first step of every turn start: a board is in play and the turn takes effects.
void mark_turn_started();

// restart_board: the board stays, the turn is over until the next turn start (or a turn-ready
// event) reopens the window.
void mark_board_restarted();

// hard_reset: the game goes back to its menu, out of the board.
void mark_menu_returned();

// toggle_colorblind: switches the flag; returns the new mode.
bool switch_colorblind();

// The game could not show the tick's text: taken as out of the board until the next turn start.
void mark_out_of_board();

// True once after each level load: the first turn start after it takes the level's start.
bool take_level_start();
