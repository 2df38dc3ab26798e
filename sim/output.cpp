// The sim's single stdout writer and its number and text forms.
#include "sim/output.h"

#include <charconv>
#include <cstdio>
#include <mutex>
#include <system_error>

namespace {
std::mutex& output_lock() {
    static std::mutex lock;
    return lock;
}
} // namespace

void sim_line(const std::string& line) {
    std::lock_guard<std::mutex> hold(output_lock());
    // One fwrite per line: the C runtime locks the stream for it, so a module line written by
    // another thread lands before or after, never inside.
    const std::string whole = line + "\n";
    std::fwrite(whole.data(), 1, whole.size(), stdout);
    std::fflush(stdout);
}

std::string float_text(float value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return result.ec == std::errc{} ? std::string(buffer, result.ptr) : std::string("?");
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte >= 0x7f) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            out += escape;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

std::string hex_bytes(const std::uint8_t* bytes, std::size_t size) {
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        if (i > 0) {
            out += ' ';
        }
        out += pair;
    }
    return out;
}

std::string hex_byte(std::uint8_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%02x", value);
    return text;
}

std::string hex_word(std::uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lx", static_cast<unsigned long>(value));
    return text;
}

std::string protection_text(unsigned long value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%02lx", value);
    return text;
}
