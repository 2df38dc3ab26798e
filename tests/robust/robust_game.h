// The game that the robustness runs play (fuzzing, load and soak, natively): the module's
// callbacks registered with the stand-in SDK as the set-up would, random game events between
// polls, and window_model, the test's own account of the effect window from which it predicts
// the status of every answered request.
#pragma once

#include "sdk/driver.h"

#include <cstdint>
#include <random>
#include <string>

// Events the game may raise between two polls.
enum class game_event {
    turn_start,
    shot_start,
    peg_hit,
    level_load,
    board_ended,     // callback type 13
    turn_busy,       // type 14
    turn_open,       // type 15
    turn_busy_other, // type 17
    texts_fail,      // AddStandardText starts answering null
    texts_back,      // and stops again
    state_change,    // GetState switches between 0 and 2
    balls_gone,      // the player's ball count drops to 0
    aim,             // the game calls its aiming routine
    count
};

// What the test expects of the module's effect window and of the values behind the limits.
struct window_model {
    bool board = false;
    bool turn = false;
    bool level_loaded = false;
    int balls_next_board = 10;

    bool open() const { return board && turn; }
    // The status the handler of code (a catalogue code) answers now, with the game's ball
    // count; applies what the handler changes.
    unsigned handle(const std::string& code, int ball_count);
    // The rest of a tick after its poll: the window closes when the game gives no text.
    void after_poll(bool texts_fail);
};

// Resets the stand-in SDK, the stand-in game memory and every module value to their load
// state, detects the edition and registers the game callbacks the set-up registers, except
// the tick, which each run calls itself (on_tick) right after its poll.
void start_game(standin::edition edition);

// Fires one game event and updates the model as the module is expected to react.
void play_event(game_event event, standin::edition edition, window_model& model);

// A random event; turn starts and type 15 come most often, so that the window is open for a
// good part of a run, and failing texts come back soon.
game_event random_event(std::mt19937& rng);
