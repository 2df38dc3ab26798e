// child_process: a program of the build run as a child with pipes, for the demo and the tests
// that drive the simulated game (Windows; they run under Wine beside the programs they start).
// Lines go to its standard input; a reader thread splits its output (standard output and error
// together) into lines that can be waited for with a bound.
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class child_process {
public:
    // program: a file name in the directory of this program; arguments as on a command line.
    child_process(const std::string& program, const std::string& arguments);
    ~child_process(); // closes its input, waits a bounded time, then ends it
    child_process(const child_process&) = delete;
    child_process& operator=(const child_process&) = delete;

    bool running() const { return process_ != nullptr; }
    // The child's process handle, for probes such as its working set (null when not started).
    void* native_handle() const { return process_; }
    bool send(const std::string& line);
    // The next line not yet taken, waiting up to timeout_ms; nothing on time-out or at its end.
    std::optional<std::string> next_line(int timeout_ms);
    // Its exit code once it has ended by itself, waiting up to timeout_ms.
    std::optional<unsigned long> wait_exit(int timeout_ms);

private:
    void read_output();

    void* process_ = nullptr;
    void* input_ = nullptr;
    void* output_ = nullptr;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::string> lines_;
    bool ended_ = false;
};
