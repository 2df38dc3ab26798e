#include "startup/console_log.h"

#include <cstdarg>
#include <cstdio>

void console_log(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vprintf(format, args);
    va_end(args);
    // The game's output is often a pipe; a line must not sit in a buffer while the game runs.
    std::fflush(stdout);
}
