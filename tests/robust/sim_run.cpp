/*
 * Drives the sim in batches and checks its output against predictions. play writes the commands,
 * cuts the output into one group per command and hands each to follow, which updates the model and
 * ball count and queues the reply the ledger expects; take_replies then compares what the service
 * received with that queue. drain repeats this until nothing is outstanding. The first fault is
 * kept, and play and drain return false from then on.
 */
#include "tests/robust/sim_run.h"

#include <nlohmann/json.hpp>

#include <windows.h>

#include <psapi.h>

#include <chrono>
#include <cstdlib>
#include <optional>

namespace {

bool starts_with(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// The count change of an IncNumBalls call line ("call Sexy::LogicMgr::IncNumBalls(-1, 0, true)").
std::optional<int> ball_change(const std::string& line) {
    // In the example above, atoi starts after the parenthesis and stops at the comma, giving -1.
    const std::string call = "LogicMgr::IncNumBalls(";
    const auto at = line.find(call);
    if (!starts_with(line, "call ") || at == std::string::npos) {
        return std::nullopt;
    }
    return std::atoi(line.c_str() + at + call.size());
}

} // namespace

sim_run::sim_run(sim_process& sim, service_end& service, bool deluxe)
    : sim_(sim), service_(service), ledger_(catalogue_codes()) {
    model_.deluxe = deluxe;
}

// Keeps only the first fault, because later ones may merely follow from it.
void sim_run::fail(const std::string& what) {
    if (fault_.empty()) {
        fault_ = what;
    }
}

void sim_run::send(std::string_view bytes) {
    if (!service_.send(bytes)) {
        fail("the service could not send");
    }
    ledger_.sent(bytes);
}

bool sim_run::play(const std::vector<std::string>& commands, int timeout_ms) {
    // The number makes each batch's marker unique, so a line left from an earlier batch cannot end
    // this one.
    const std::string marker = "echo robust-batch-" + std::to_string(++batches_);
    std::string batch;
    for (const std::string& command : commands) {
        batch += command + "\n";
    }
    // One write for the whole batch: the sim reads its commands as they come.
    if (!sim_.send(batch + marker)) {
        fail("the sim takes no more commands");
        return false;
    }
    last_lines_.clear();
    std::string command = "(before the batch)";
    std::vector<std::string> group;
    // One deadline for the whole batch, not for each line.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        auto line = sim_.next_line(left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (!line) {
            fail("the sim did not finish a batch (command " + command + ")");
            return false;
        }
        last_lines_.push_back(*line);
        if (*line == marker) {
            break;
        }
        // An echo closes the group before it. For "turn" and "tick", the lines after "> turn" are
        // followed as turn's when "> tick" arrives. The marker's own echo starts with "> ", so it
        // differs from the marker and closes the last command's group.
        if (starts_with(*line, "> ")) {
            follow(command, group);
            command = line->substr(2);
            group.clear();
        } else {
            group.push_back(*line);
        }
    }
    follow(command, group);
    // Takes only replies that have already arrived; a later one stays due for the next play or
    // drain.
    take_replies(0);
    return fault_.empty();
}

void sim_run::follow(const std::string& command, const std::vector<std::string>& lines) {
    for (const std::string& line : lines) {
        if (starts_with(line, "crash") || starts_with(line, "error")) {
            fail("sim: " + line + " (command " + command + ")");
        }
    }
    if (command == "tick") {
        // The count before this tick's own changes: with 10 balls and an IncNumBalls(-1, ...) line
        // in the tick, the ledger is given 10 and ball_count_ becomes 9 at the end of follow.
        const int balls = ball_count_;
        std::optional<std::string> reply;
        const std::string wrong = ledger_.tick(lines, model_, balls, reply);
        if (!wrong.empty()) {
            fail(wrong);
        }
        if (reply) {
            due_replies_.push_back(*reply);
        }
        // After the ledger, so that a request polled in this tick is judged by the window as it
        // was before failing texts close it.
        model_.after_poll(texts_null_);
    } else {
        for (const std::string& line : lines) {
            if (line.find("][vxpp::") != std::string::npos) {
                fail("client line outside a tick: " + line + " (command " + command + ")");
            }
        }
        // These strings must match what command_of returns. Commands not listed, such as "shot" or
        // "aim 100 100", change nothing in the model.
        if (command == "turn") {
            model_.apply(game_event::turn_start);
        } else if (starts_with(command, "level ")) {
            model_.apply(game_event::level_load);
        } else if (command == "event 13") {
            model_.apply(game_event::board_ended);
        } else if (command == "event 14" || command == "event 17") {
            model_.apply(game_event::turn_busy);
        } else if (command == "event 15") {
            model_.apply(game_event::turn_open);
        } else if (command == "text-null on" || command == "text-null off") {
            // Only remembered here; the model's window closes at the next tick.
            texts_null_ = command == "text-null on";
        } else if (starts_with(command, "balls ")) {
            ball_count_ = std::atoi(command.c_str() + 6);
        }
    }
    for (const std::string& line : lines) {
        if (auto change = ball_change(line)) {
            ball_count_ += *change;
        }
    }
}

void sim_run::take_replies(int timeout_ms) {
    // With nothing due it does not wait, yet still looks, so that a surplus reply is noticed. The
    // timeout applies to each reply anew.
    while (auto reply = service_.read_reply(due_replies_.empty() ? 0 : timeout_ms)) {
        if (due_replies_.empty()) {
            fail("reply with nothing due: " + *reply);
            return;
        }
        if (*reply != due_replies_.front()) {
            fail("reply " + *reply + " where " + due_replies_.front() + " was due");
            return;
        }
        if (!nlohmann::json::accept(*reply)) {
            fail("reply " + *reply + " is not JSON");
            return;
        }
        due_replies_.pop_front();
        ++replies_;
    }
}

bool sim_run::drain(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (fault_.empty() && (ledger_.outstanding() > 0 || !due_replies_.empty())) {
        // Checked between rounds only, so a round in progress may run past the deadline.
        if (std::chrono::steady_clock::now() > deadline) {
            fail("not drained: " + std::to_string(ledger_.outstanding()) + " requests and " +
                 std::to_string(due_replies_.size()) + " replies outstanding; next due " +
                 ledger_.next_due());
            break;
        }
        if (ledger_.outstanding() > 0) {
            // Unlogged requests need ticks to move on; play also collects the replies that have
            // come.
            play({"sleep 2", "tick", "tick", "tick", "tick"});
        } else {
            // All requests are logged, so the remaining replies are only in transit and need no
            // tick.
            take_replies(50);
        }
    }
    // Nothing beyond what was due.
    if (fault_.empty()) {
        if (auto extra = service_.read_reply(20)) {
            fail("reply with nothing due: " + *extra);
        }
    }
    return fault_.empty();
}

// Includes the marker's round trip and the checks on the output, not the tick alone.
double sim_run::timed_tick() {
    const auto start = std::chrono::steady_clock::now();
    play({"tick"});
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string command_of(game_event event) {
    switch (event) {
    case game_event::turn_start:
        return "turn";
    case game_event::shot_start:
        return "shot";
    case game_event::peg_hit:
        return "peg 310 240";
    case game_event::level_load:
        return "level soak";
    case game_event::board_ended:
        return "event 13";
    case game_event::turn_busy:
        return "event 14";
    case game_event::turn_open:
        return "event 15";
    case game_event::turn_busy_other:
        return "event 17";
    case game_event::texts_fail:
        return "text-null on";
    case game_event::texts_back:
        return "text-null off";
    // Does not toggle as play_event does; a caller that wants state 0 must write "state 0" itself.
    case game_event::state_change:
        return "state 2";
    case game_event::balls_gone:
        return "balls 0";
    case game_event::aim:
    case game_event::count:
        break;
    }
    // Reached by aim and also by count, which is no real event.
    return "aim 100 100";
}

std::size_t working_set(void* process) {
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    return GetProcessMemoryInfo(static_cast<HANDLE>(process), &counters, sizeof counters)
               ? counters.WorkingSetSize
               : 0;
}
