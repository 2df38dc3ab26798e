/*
 * Scans UTF-8 bytes for control characters and rewrites them as escapes. One log_text overload
 * always builds a new string; the other copies only once is_control_at finds something, so that
 * test and the branches of write_log_text must match the same sequences.
 */
#include "common/log_text.h"

#include <cstdint>

namespace {

void append_escape(std::string& out, std::uint32_t code_point) {
    static const char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) {
        out += hex[(code_point >> shift) & 0xF];
    }
}

// Past the end next gives 0, so a sequence cut short there is no control.
bool is_control_at(std::string_view text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next = [&](std::size_t k) {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
    };
    return byte < 0x20 || byte == 0x7F || (byte == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) ||
           (byte == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9));
}

void write_log_text(std::string_view text, std::string& out) {
    out.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const auto next = [&](std::size_t k) {
            return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
        };
        if (byte < 0x20 || byte == 0x7F) {
            append_escape(out, byte);
        } else if (byte == 0xC2 && next(1) >= 0x80 && next(1) <= 0x9F) {
            // U+0080..U+009F, the C1 controls, in UTF-8.
            append_escape(out, next(1));
            i += 1;
        } else if (byte == 0xE2 && next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9)) {
            // E2 80 A8 gives 0x2000 + 0xA8 - 0x80 = 0x2028.
            append_escape(out, 0x2000u + next(2) - 0x80u);
            i += 2;
        } else {
            out += static_cast<char>(byte);
        }
    }
}

} // namespace

std::string log_text(std::string_view text) {
    std::string out;
    write_log_text(text, out);
    return out;
}

// The result points into text or room and lasts only while that string is unchanged. The two must
// be different strings, since room is cleared before text is copied.
const char* log_text(const std::string& text, std::string& room) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_control_at(text, i)) {
            write_log_text(text, room);
            return room.c_str();
        }
    }
    return text.c_str();
}
