// sim_process: runs zonkel-sim (the simulated game) as a child process for end-to-end tests.
// Commands go to its standard input one a line; every line it prints (its own and the module's
// log lines) is collected and can be waited for. Windows only: the sim runs under Wine.
#pragma once

#include "platform/child_process.h"

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class sim_process {
public:
    // Starts <dir of this test program>/zonkel-sim.exe with the arguments (one string, as on a
    // command line), its output through a pipe or a polled file (child_output).
    explicit sim_process(const std::string& arguments, child_output output = child_output::pipe);
    ~sim_process(); // sends quit; the child then gets a bounded time to end
    sim_process(const sim_process&) = delete;
    sim_process& operator=(const sim_process&) = delete;

    bool running() const { return child_.running(); }
    // The child's process handle, for probes such as its working set (null when not started).
    void* process_handle() const { return child_.native_handle(); }
    bool send(const std::string& command_line) { return child_.send(command_line); }

    // The next line not yet taken, waiting up to timeout_ms.
    std::optional<std::string> next_line(int timeout_ms = 5000);
    // Takes lines until one satisfies the test (and returns it); the lines before it are
    // appended to skipped when given.
    std::optional<std::string> wait_for(const std::function<bool(const std::string&)>& test,
                                        int timeout_ms = 5000, std::vector<std::string>* skipped = nullptr);
    std::optional<std::string> wait_for_prefix(const std::string& prefix, int timeout_ms = 5000,
                                               std::vector<std::string>* skipped = nullptr);
    // Sends the command, then a marker command, and returns every line printed before the
    // marker's answer: the whole output of the command.
    std::vector<std::string> run(const std::string& command_line, int timeout_ms = 5000);
    // Everything printed so far, taken or not.
    std::vector<std::string> transcript();
    // Waits for the process to end by itself; its exit code, or nothing on time-out.
    std::optional<unsigned long> wait_exit(int timeout_ms) { return child_.wait_exit(timeout_ms); }

private:
    // Moves what the child has printed so far into the transcript and the lines not yet taken.
    void collect();

    child_process child_;
    std::deque<std::string> untaken_;
    std::vector<std::string> transcript_;
    int markers_ = 0;
};
