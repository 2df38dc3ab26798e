// sim_run: a robustness run against the real module inside zonkel-sim, with service_end as the
// service. The run sends requests through the service and the game's commands (ticks, events)
// to the sim in batches; the sim echoes every command ("> tick"), so its output falls into one
// group of lines per command. Each tick's lines go to the request ledger and each event to the
// window model; every reply the ledger says is due must reach the service, in order, as valid
// JSON, and nothing else may. A "crash" line of the sim, or a client line outside a tick, is a
// fault. Windows only.
#pragma once

#include "tests/robust/request_ledger.h"
#include "tests/robust/service_end.h"
#include "tests/robust/window_model.h"
#include "tests/support/sim_process.h"

#include <cstddef>
#include <deque>
#include <string>
#include <string_view>
#include <vector>

class sim_run {
public:
    // deluxe: the sim plays Zonkel Deluxe (else Zonkel Nights).
    sim_run(sim_process& sim, service_end& service, bool deluxe);

    // To the module, through the service; the ledger is told.
    void send(std::string_view bytes);
    // Runs the commands as one batch and checks their output. False once a fault was found.
    bool play(const std::vector<std::string>& commands, int timeout_ms = 120000);
    // Ticks, a batch at a time, until every framed request has logged its lines and every due
    // reply has come (or timeout_ms passed). False on a fault or the time-out.
    bool drain(int timeout_ms = 20000);
    // One tick as a round trip of its own; the milliseconds it took (the tick and the pipes).
    double timed_tick();

    const std::string& fault() const { return fault_; }
    std::size_t replies() const { return replies_; }
    const request_ledger& ledger() const { return ledger_; }
    // Every line of the last batch.
    const std::vector<std::string>& last_lines() const { return last_lines_; }

private:
    void follow(const std::string& command, const std::vector<std::string>& lines);
    void take_replies(int timeout_ms);
    void fail(const std::string& what);

    sim_process& sim_;
    service_end& service_;
    request_ledger ledger_;
    window_model model_;
    int ball_count_ = 10; // the sim's game starts with 10 balls
    bool texts_null_ = false;
    std::deque<std::string> due_replies_;
    std::size_t replies_ = 0;
    int batches_ = 0;
    std::string fault_;
    std::vector<std::string> last_lines_;
};

// The sim's command for a game event.
std::string command_of(game_event event);

// The working set of a process, in bytes (0 when it cannot be read).
std::size_t working_set(void* process);
