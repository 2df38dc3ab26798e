// stdout_tap: while it lives, the process's standard output goes into a pipe that the test
// reads line by line, so a run can see each tick's log lines as the tick writes them (POSIX).
// Nothing else may report on standard output meanwhile: a test keeps its failures until the tap
// is gone.
#pragma once

#include <string>
#include <vector>

class stdout_tap {
public:
    stdout_tap();
    ~stdout_tap();
    stdout_tap(const stdout_tap&) = delete;
    stdout_tap& operator=(const stdout_tap&) = delete;

    // The whole lines written since the last call, without their "\n".
    std::vector<std::string> take_lines();

private:
    int read_end_ = -1;
    int saved_stdout_ = -1;
    std::string partial_;
};
