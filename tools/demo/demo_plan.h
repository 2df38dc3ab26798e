// The demo's built-in session: the game's part (commands for zonkel-sim, with what they stand
// for) and the stream's part (the effects vextra-local sends, with the answer each must get and
// the line of the game that shows it took effect). The same session serves both editions; only
// the evidence of a few effects differs.
#pragma once

#include <string>
#include <vector>

enum class step_kind {
    game,   // one command for the sim
    stream, // the game ticks until the module has answered the next request
};

struct demo_step {
    step_kind kind;
    std::string what;    // the sim command, or the effect code
    std::string caption; // game: what happens, in words; stream: why this answer
    bool expect_retry = false;
    // stream steps that are accepted: a piece of a sim line that shows the effect, in each
    // edition, looked for from this step on.
    std::string evidence_deluxe;
    std::string evidence_nights;
};

const std::vector<demo_step>& demo_session();

// Whether the step is played in an edition: a stream step whose effect the edition does not
// carry out (the catalogue's editions, startup/catalogue.h) would be answered retry for good, so
// it is left out there.
bool played_in(const demo_step& step, bool deluxe);

// The codes as vextra-local is to send them in an edition: one per effect; an effect answered
// retry is sent again by vextra-local itself.
std::vector<std::string> demo_codes(bool deluxe);

// An accepted effect waiting for the line that shows it.
struct evidence_watch {
    std::string code;
    std::string pattern;
    bool found = false;
};
void watch_lines(std::vector<evidence_watch>& watches, const std::vector<std::string>& sim_lines);
