// Turns what zonkel-sim prints into what a person watching the stream wants to read: the texts
// shown, the sounds, the power-ups granted, gravity and guide changes, the aim, the balls of a
// board. Lines that say nothing new (queries, repeated per-tick texts) are left out.
#pragma once

#include <string>
#include <vector>

struct narrator {
    std::string last_balls_text; // "Balls Next Board: N", shown only when N changes
    int last_asset = -1;
    bool hat_on = false;
    int callbacks_registered = 0;
};

// The facts in one chunk of the sim's lines (those of one command), in order.
std::vector<std::string> describe(narrator& state, const std::vector<std::string>& sim_lines);

// The module's reply log line, which the sim prints in the tick that answered a request.
bool is_reply_log_line(const std::string& line);
