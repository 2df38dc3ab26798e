#include "common/log_text.h"

#include <cstdint>

namespace {

struct escaped {
    std::size_t length = 0; // bytes of the text it stands for; 0: the byte is kept
    std::uint32_t code_point = 0;
};

// Whether the character at text[i] is written as an escape, and which. Only whole UTF-8
// sequences are matched: one cut off at the end of the text is kept as it is.
escaped escape_at(std::string_view text, std::size_t i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const auto next = [&](std::size_t k) {
        return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
    };
    if (byte < 0x20 || byte == 0x7F) {
        return {1, byte};
    }
    const std::uint32_t two = ((byte & 0x1Fu) << 6) | (next(1) & 0x3Fu);
    if ((byte == 0xC2 || byte == 0xD8) && next(1) >= 0x80 && next(1) <= 0xBF) {
        // U+0080..U+009F, the C1 controls; U+061C, the Arabic letter mark.
        if ((two >= 0x80 && two <= 0x9F) || two == 0x61C) {
            return {2, two};
        }
        return {};
    }
    if ((byte == 0xE2 || byte == 0xEF) && next(1) >= 0x80 && next(1) <= 0xBF && next(2) >= 0x80 &&
        next(2) <= 0xBF) {
        const std::uint32_t three = ((byte & 0x0Fu) << 12) | ((next(1) & 0x3Fu) << 6) | (next(2) & 0x3Fu);
        if (three == 0x200E || three == 0x200F || three == 0x2028 || three == 0x2029 ||
            (three >= 0x202A && three <= 0x202E) || (three >= 0x2066 && three <= 0x2069) || three == 0xFEFF) {
            return {3, three};
        }
    }
    return {};
}

void write_log_text(std::string_view text, std::string& out) {
    static const char hex[] = "0123456789abcdef";
    out.clear();
    for (std::size_t i = 0; i < text.size();) {
        const escaped e = escape_at(text, i);
        if (e.length == 0) {
            out += text[i++];
            continue;
        }
        out += "\\u";
        for (int shift = 12; shift >= 0; shift -= 4) {
            out += hex[(e.code_point >> shift) & 0xF];
        }
        i += e.length;
    }
}

} // namespace

std::string log_text(std::string_view text) {
    std::string out;
    write_log_text(text, out);
    return out;
}

const char* log_text(const std::string& text, std::string& room) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (escape_at(text, i).length > 0) {
            write_log_text(text, room);
            return room.c_str();
        }
    }
    return text.c_str();
}
