// The game-state flags and the values the effects share with the per-tick pump, and every
// transition of the flags: the small callbacks that follow the game's turn and board events,
// and the steps the turn start, the tick and the effects take.
#include "host/game_state.h"

#include "host/sdk.h"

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

template <class Board> void mark_level_loaded(Board*, const std::string&) {
    level_loaded = true;
}

template void mark_level_loaded<Sexy::Board>(Sexy::Board*, const std::string&);
template void mark_level_loaded<SexyNights::Board>(SexyNights::Board*, const std::string&);

void mark_turn_started() {
    board_active = true;
    turn_ready = true;
}

void mark_board_restarted() {
    colorblind_on = false;
    turn_ready = false;
}

void mark_menu_returned() {
    mark_board_restarted();
    board_active = false;
}

bool switch_colorblind() {
    colorblind_on = !colorblind_on;
    return colorblind_on;
}

void mark_out_of_board() {
    board_active = false;
    turn_ready = false;
}

bool take_level_start() {
    if (!level_loaded) {
        return false;
    }
    level_loaded = false;
    return true;
}
