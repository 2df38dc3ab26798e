/*
 * Swaps standard output for a non-blocking pipe, collects whole lines from it on request, and puts
 * the old output back at the end.
 */
#include "tests/robust/stdout_tap.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>

stdout_tap::stdout_tap() {
    int ends[2];
    // Text buffered earlier must leave before the swap, or it would turn up in the pipe.
    std::fflush(stdout);
    if (::pipe(ends) != 0) {
        throw std::runtime_error("no pipe for standard output");
    }
    // A pipe holds 64 KiB; the reader takes the lines after every tick, long before that.
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);
    saved_stdout_ = ::dup(STDOUT_FILENO);
    ::dup2(ends[1], STDOUT_FILENO);
    ::close(ends[1]);
    read_end_ = ends[0];
}

stdout_tap::~stdout_tap() {
    std::fflush(stdout);
    ::dup2(saved_stdout_, STDOUT_FILENO);
    ::close(saved_stdout_);
    ::close(read_end_);
}

std::vector<std::string> stdout_tap::take_lines() {
    std::fflush(stdout);
    char buffer[4096];
    // Ends when the pipe is empty, as read then returns -1 instead of blocking.
    for (ssize_t n; (n = ::read(read_end_, buffer, sizeof buffer)) > 0;) {
        partial_.append(buffer, static_cast<std::size_t>(n));
    }
    std::vector<std::string> lines;
    // From "ab\ncd" this takes "ab"; "cd" waits in partial_ for its newline.
    for (std::size_t end; (end = partial_.find('\n')) != std::string::npos; partial_.erase(0, end + 1)) {
        lines.push_back(partial_.substr(0, end));
    }
    return lines;
}
