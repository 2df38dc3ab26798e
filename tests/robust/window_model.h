// The game events a robustness run raises between polls, and window_model, the run's own
// account of the module's effect window, from which it predicts the status of every answered
// request. Shared by the native runs (which fire the events on the stand-in SDK) and the runs
// in zonkel-sim (which send them as the sim's commands).
#pragma once

#include <random>
#include <string>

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

struct window_model {
    bool board = false;
    bool turn = false;
    bool level_loaded = false;
    int balls_next_board = 10;
    bool deluxe = true; // the edition, for the three effects only one edition carries out

    bool open() const { return board && turn; }
    // The status the handler of code (a catalogue code) answers now, given the game's ball
    // count; applies what the handler changes.
    unsigned handle(const std::string& code, int ball_count);
    // The rest of a tick after its poll: the window closes when the game gives no text.
    void after_poll(bool texts_fail);
    // How the module is expected to react to a game event.
    void apply(game_event event);
};

// A random event; turn starts and type 15 come most often, so that the window is open for a
// good part of a run, and failing texts come back soon.
game_event random_event(std::mt19937& rng);
