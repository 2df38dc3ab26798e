// child_process: a program of the build run as a child with pipes, for the demo and the tests
// that drive the simulated game (Windows; they run under Wine beside the programs they start).
// Lines go to its standard input; a reader thread splits its output (standard output and error
// together) into lines that can be waited for with a bound. The output goes through a pipe, or,
// for the benchmarks, through a file that the reader polls (see child_output).
#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

// Where the child's output goes. A pipe between two Windows programs is the wineserver's: each
// write is two round trips through it, and it wakes the reader, which makes more. A game under
// Wine writes to the Unix descriptor it was started with (a launcher's log file, a terminal):
// one system call. A file read by polling gives a child that output, and a reader that wakes
// only every poll_ms.
enum class child_output { pipe, polled_file };

class child_process {
public:
    // program: a file name in the directory of this program; arguments as on a command line.
    child_process(const std::string& program, const std::string& arguments,
                  child_output output = child_output::pipe);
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
    bool read_some(char* buffer, unsigned long size, unsigned long& got);

    static constexpr int poll_ms = 20;

    void* process_ = nullptr;
    void* input_ = nullptr;
    void* output_ = nullptr;
    std::thread reader_;
    std::mutex mutex_;
    std::condition_variable arrived_;
    std::deque<std::string> lines_;
    bool ended_ = false;
    bool polled_ = false;
};
