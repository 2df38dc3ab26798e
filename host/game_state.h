// What the module knows of the game's state, kept from the game's callbacks on the game's
// thread: whether a board is in play, whether the current turn takes effects, and the values
// the effects share with the per-tick pump.
#pragma once

#include <cstdint>
#include <string>

extern bool board_active;  // a board is in play
extern bool turn_ready;    // the current turn accepts effects (only while board_active)
extern bool colorblind_on; // colour-blind mode as the toggle effect last set it
extern bool level_loaded;  // a level was loaded and its first turn has not started

extern std::int32_t balls_next_board; // balls the next board starts with: 10 at load, 5 to 15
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
template <class Board> void mark_level_loaded(Board*, const std::string&) {
    level_loaded = true;
}
