#include "common/console_log.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// The calling thread's held lines, or null while it holds none.
thread_local std::string* held = nullptr;

// One fwrite, which the C runtime performs under the stream's lock, then a flush: the game's
// output is often a pipe, and a line must not sit in a buffer while the game runs.
void write_out(const char* text, std::size_t length) {
    if (length > 0) {
        std::fwrite(text, 1, length, stdout);
        std::fflush(stdout);
    }
}

void put_line(const char* text, std::size_t length) {
    if (held == nullptr) {
        write_out(text, length);
        return;
    }
    try {
        held->append(text, length);
    } catch (...) {
        // No room to hold it: what is held goes first, then this line, so the order stays.
        write_out(held->data(), held->size());
        held->clear();
        write_out(text, length);
    }
}

} // namespace

// The line is formatted first and handed to the stream whole. Formatting straight into the
// stream would not be one locked call with MinGW's printf: the worker's lines, the game thread's
// and the game's own output would then break into one another mid-line.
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
        put_line(line, static_cast<std::size_t>(length));
    } else {
        std::string longer(static_cast<std::size_t>(length) + 1, '\0');
        va_start(args, format);
        std::vsnprintf(longer.data(), longer.size(), format, args);
        va_end(args);
        put_line(longer.data(), static_cast<std::size_t>(length));
    }
}

void console_hold(std::string& room) {
    room.clear();
    held = &room;
}

void console_release() {
    if (held != nullptr) {
        write_out(held->data(), held->size());
        held->clear();
        held = nullptr;
    }
}
