/*
 * Formats into a zeroed stack buffer, which stays a terminated string even if vsnprintf writes
 * nothing.
 */
#include "common/format_text.h"

#include <cstdarg>
#include <cstdio>

std::string format_text(const char* format, ...) {
    char buffer[512] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// out changes only after formatting ends, so an argument may point into it.
void format_text_into(std::string& out, const char* format, ...) {
    char buffer[512] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    out.assign(buffer);
}
