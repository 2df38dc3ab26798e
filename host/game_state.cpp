// The game-state flags and the values the effects share with the per-tick pump, and the small
// callbacks that follow the game's turn and board events.
#include "host/game_state.h"

bool board_active = false;
bool turn_ready = false;
bool colorblind_on = false;
bool level_loaded = false;

std::int32_t balls_next_board = 10;
bool gun_locked = false;
float locked_gun_angle = 0.0f;

// Every turn and board event ends colour-blind mode, whether or not a board is in play.

void mark_turn_ready() {
    colorblind_on = false;
    // A turn event outside a board must not open the window: only a turn start does that.
    if (board_active) {
        turn_ready = true;
    }
}

void mark_turn_busy() {
    colorblind_on = false;
    if (board_active) {
        turn_ready = false;
    }
}

void mark_board_ended() {
    colorblind_on = false;
    if (board_active) {
        board_active = false;
        turn_ready = false;
    }
}
