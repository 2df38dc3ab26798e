// sim_process on the shared child_process: the sim's lines, a transcript of all of them, and
// waiting for a line or for the end of a command.
#include "tests/support/sim_process.h"

#include <chrono>

sim_process::sim_process(const std::string& arguments, child_output output)
    : child_("zonkel-sim.exe", arguments, output) {}

sim_process::~sim_process() {
    // This runs before the members are destroyed, so child_ can still take the command; a child
    // that has already ended is sent nothing.
    if (child_.running()) {
        child_.send("quit");
    }
}

void sim_process::collect() {
    // A zero timeout takes only what is ready, so collecting does not wait for more output.
    while (auto line = child_.next_line(0)) {
        transcript_.push_back(*line);
        untaken_.push_back(std::move(*line));
    }
}

std::optional<std::string> sim_process::next_line(int timeout_ms) {
    // Lines set aside by collect are older than what the child prints next, so they go first; they
    // are in the transcript already and are not added again.
    if (untaken_.empty()) {
        auto line = child_.next_line(timeout_ms);
        if (!line) {
            return std::nullopt;
        }
        transcript_.push_back(*line);
        return line;
    }
    std::string line = std::move(untaken_.front());
    untaken_.pop_front();
    return line;
}

std::optional<std::string> sim_process::wait_for(const std::function<bool(const std::string&)>& test,
                                                 int timeout_ms, std::vector<std::string>* skipped) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        // One deadline covers all the lines, so a chatty child cannot extend the wait. With a
        // timeout of 0 this returns before looking at any line, even one already collected.
        if (left.count() <= 0) {
            return std::nullopt;
        }
        auto line = next_line(static_cast<int>(left.count()));
        if (!line) {
            return std::nullopt;
        }
        if (test(*line)) {
            return line;
        }
        // A line that fails the test is used up: later waits will not see it, though the
        // transcript keeps it.
        if (skipped != nullptr) {
            skipped->push_back(*line);
        }
    }
}

std::optional<std::string> sim_process::wait_for_prefix(const std::string& prefix, int timeout_ms,
                                                        std::vector<std::string>* skipped) {
    return wait_for([&](const std::string& line) { return line.rfind(prefix, 0) == 0; }, timeout_ms, skipped);
}

std::vector<std::string> sim_process::run(const std::string& command_line, int timeout_ms) {
    // The number makes each marker unique, so a late answer to end-of-command-1 cannot end the run
    // that waits for end-of-command-2.
    const std::string marker = "end-of-command-" + std::to_string(++markers_);
    std::vector<std::string> output;
    send(command_line);
    send("echo " + marker);
    // Lines not yet taken when run was called come first in the output. A time-out is not
    // reported: the caller gets the lines read until then.
    wait_for([&](const std::string& line) { return line == "echo " + marker; }, timeout_ms, &output);
    return output;
}

std::vector<std::string> sim_process::transcript() {
    collect();
    return transcript_;
}
