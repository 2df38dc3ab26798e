// sim_process: runs zonkel-sim (the simulated game) as a child process for end-to-end tests.
// Commands go to its standard input one a line; every line it prints (its own and the module's
// log lines) is collected and can be waited for. Windows only: the sim runs under Wine.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class sim_process {
public:
    // Starts <dir of this test program>/zonkel-sim.exe with the arguments (one string, as on a
    // command line).
    explicit sim_process(const std::string& arguments);
    ~sim_process(); // sends quit, waits a bounded time, then ends the process
    sim_process(const sim_process&) = delete;
    sim_process& operator=(const sim_process&) = delete;

    bool running() const { return process_ != nullptr; }
    // The child's process handle, for probes such as its working set (null when not started).
    void* process_handle() const { return process_; }
    bool send(const std::string& command_line);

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
    std::vector<std::string> transcript() const;
    // Waits for the process to end by itself; its exit code, or nothing on time-out.
    std::optional<unsigned long> wait_exit(int timeout_ms);

private:
    void read_output();

    void* process_ = nullptr;
    void* input_ = nullptr;  // our end of the sim's stdin
    void* output_ = nullptr; // our end of the sim's stdout and stderr
    std::thread reader_;
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::string> lines_;
    std::vector<std::string> transcript_;
    bool ended_ = false;
    int markers_ = 0;
};
