#include "common/console_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

// The line is formatted first and handed to the stream in one fwrite, which the C runtime
// performs under the stream's lock. Formatting straight into the stream would not be one
// locked call with MinGW's printf: the worker's lines, the game thread's and the game's own
// output would then break into one another mid-line.
void console_log(const char* format, ...) {
    // Room for any request's text; a longer line (an exception's message) goes to the heap.
    char line[2048];
    va_list args;
    va_start(args, format);
    const int length = std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    if (length < 0) {
        return;
    }
    if (static_cast<std::size_t>(length) < sizeof line) {
        std::fwrite(line, 1, static_cast<std::size_t>(length), stdout);
    } else {
        std::string longer(static_cast<std::size_t>(length) + 1, '\0');
        va_start(args, format);
        std::vsnprintf(longer.data(), longer.size(), format, args);
        va_end(args);
        std::fwrite(longer.data(), 1, static_cast<std::size_t>(length), stdout);
    }
    // The game's output is often a pipe; a line must not sit in a buffer while the game runs.
    std::fflush(stdout);
}
