#include "common/format_text.h"

#include <cstdarg>
#include <cstdio>

namespace {

// The one body of both: a zero-filled buffer of 512 bytes, so at most 511 characters.
void format_list(std::string& out, const char* format, va_list args) ZVX_PRINTF(2, 0);
void format_list(std::string& out, const char* format, va_list args) {
    char buffer[512] = {};
    std::vsnprintf(buffer, sizeof buffer, format, args);
    out.assign(buffer);
}

} // namespace

std::string format_text(const char* format, ...) {
    std::string text;
    va_list args;
    va_start(args, format);
    format_list(text, format, args);
    va_end(args);
    return text;
}

void format_text_into(std::string& out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    format_list(out, format, args);
    va_end(args);
}
