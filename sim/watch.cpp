// Reads and renders the watched game values; see watch.h for what is watched and why.
#include "sim/watch.h"

#include "sim/output.h"
#include "sim/protect_watch.h"
#include "sim/sections.h"

#include <windows.h>

#include <charconv>
#include <cstring>
#include <system_error>

namespace {

// A text with no NUL in its first 80 characters is shown as those 80, quoted and followed by
// "...".
constexpr std::size_t longest_text = 80;

// The module's greeting lives in the module, anywhere in the process; an address the module
// got wrong must give a line, not a crash.
bool readable(std::uintptr_t address, std::size_t size) {
    const std::uintptr_t end = address + size;
    // VirtualQuery describes a whole run of pages with equal attributes, so the walk steps from
    // run to run. A range that spans several runs passes only if each is committed and neither
    // no-access nor guarded.
    while (address < end) {
        MEMORY_BASIC_INFORMATION info;
        if (VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) == 0 ||
            info.State != MEM_COMMIT || (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0) {
            return false;
        }
        address = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
    }
    return true;
}

// Asks before each character, so a text that runs on into an unreadable page ends the loop instead
// of faulting.
std::string text_at(std::uintptr_t address) {
    std::string text;
    while (text.size() < longest_text && readable(address + text.size(), 1)) {
        const char c = static_cast<char>(*game_at(address + text.size()));
        if (c == '\0') {
            return quoted(text);
        }
        text += c;
    }
    // Without a NUL the loop ends for one of two reasons, and the length tells which: below 80 a
    // character could not be read, at 80 the text was cut. The unreadable form names the start of
    // the text, not the byte that failed.
    return text.size() < longest_text ? "unreadable " + hex_word(static_cast<std::uint32_t>(address))
                                      : quoted(text) + "...";
}

// The text made here is also what report_changes compares, so a value counts as changed exactly
// when its text differs.
std::string value_text(const watched_value& value) {
    const std::uint8_t* bytes = game_at(value.address);
    switch (value.kind) {
    case value_kind::gravity: {
        float gravity;
        std::memcpy(&gravity, bytes, sizeof gravity);
        return float_text(gravity);
    }
    case value_kind::byte:
        return hex_byte(*bytes);
    case value_kind::length:
        // The byte is promoted to int, so a length of 14 prints as "14" and not as a character.
        return std::to_string(*bytes);
    // The field holds a 32-bit address, which is followed to the text. A new pointer to another
    // text and new characters behind the same pointer both show as a change.
    case value_kind::greeting: {
        std::uint32_t field;
        std::memcpy(&field, bytes, sizeof field);
        return text_at(field);
    }
    case value_kind::code:
        return hex_bytes(bytes, value.size);
    }
    return "?";
}

void watch_edition(std::vector<watched_value>& values, const edition_addresses& at,
                   const std::string& prefix) {
    values.push_back({prefix + "ball_gravity", at.ball_gravity, value_kind::gravity, 0});
    values.push_back({prefix + "guide1", at.guide1, value_kind::byte, 0});
    values.push_back({prefix + "guide2", at.guide2, value_kind::byte, 0});
    values.push_back({prefix + "greeting", at.greeting_field, value_kind::greeting, 0});
    values.push_back({prefix + "greeting_length", at.greeting_length, value_kind::length, 0});
    // The ball-count site is one address for both editions, so it is added only in the pass with
    // the empty prefix; otherwise a single write there would be told twice.
    if (prefix.empty()) {
        values.push_back({"ball_count_site", ball_count_site, value_kind::code, ball_count_site_size});
    }
    values.push_back({prefix + "aim_routine", at.aim_routine, value_kind::code, aim_prologue_size});
}

std::string with_protection(const std::string& text, std::uintptr_t address) {
    return text + " protect=" + protection_text(protection_at(address));
}

std::string title_text() {
    // A title counts as present when its first byte is not zero; Deluxe's address is tried first.
    for (const auto* at : {&deluxe_addresses, &nights_addresses}) {
        if (*game_at(at->title) != 0) {
            return with_protection(text_at(at->title), at->title);
        }
    }
    return "none";
}

} // namespace

// Fills seen in the order of values, so seen[i] belongs to values[i]; report_changes and
// poke_value rely on that pairing.
memory_watch start_watch(game_edition edition) {
    memory_watch watch;
    watch_edition(watch.values, addresses_of(edition), "");
    const auto& other = other_addresses_of(edition);
    watch_edition(watch.values, other, std::string(other.name) + ".");
    for (const auto& value : watch.values) {
        watch.seen.push_back(value_text(value));
    }
    return watch;
}

void report_changes(memory_watch& watch) {
    // Comes first so that a protection change is printed ahead of the "mem" line for the write it
    // made possible.
    report_protection_changes();
    for (std::size_t i = 0; i < watch.values.size(); ++i) {
        auto now = value_text(watch.values[i]);
        if (now != watch.seen[i]) {
            sim_line("mem " + watch.values[i].name + " " + watch.seen[i] + " -> " + now);
            watch.seen[i] = std::move(now);
        }
    }
}

bool poke_value(memory_watch& watch, const std::string& name, const std::string& text) {
    for (std::size_t i = 0; i < watch.values.size(); ++i) {
        const auto& value = watch.values[i];
        if (value.name != name || (value.kind != value_kind::gravity && value.kind != value_kind::byte)) {
            continue;
        }
        std::uint8_t bytes[4];
        std::size_t size = 0;
        const char* end = text.data() + text.size();
        if (value.kind == value_kind::gravity) {
            float gravity = 0;
            if (std::from_chars(text.data(), end, gravity).ptr != end) {
                return false;
            }
            std::memcpy(bytes, &gravity, size = sizeof gravity);
        } else {
            unsigned byte = 0;
            const bool hex = text.rfind("0x", 0) == 0;
            const auto parsed = std::from_chars(text.data() + (hex ? 2 : 0), end, byte, hex ? 16 : 10);
            // The three tests catch different input: "12x" stops before the end, "0x" alone has no
            // digits and sets ec, and "256" parses but does not fit a byte. "0x1f" is read from
            // its third character in base 16 and gives 31.
            if (parsed.ptr != end || parsed.ec != std::errc{} || byte > 0xff) {
                return false;
            }
            bytes[0] = static_cast<std::uint8_t>(byte);
            size = 1;
        }
        DWORD previous = 0;
        void* at = game_at(value.address);
        // Execute stays in the temporary protection, so code on the same page can still run during
        // the write.
        if (!VirtualProtect(at, size, PAGE_EXECUTE_READWRITE, &previous)) {
            return false;
        }
        std::memcpy(at, bytes, size);
        // VirtualProtect fails without a place for the old protection, so previous is passed again
        // although its new content is not used.
        VirtualProtect(at, size, previous, &previous);
        watch.seen[i] = value_text(value);
        return true;
    }
    return false;
}

void report_memory(const memory_watch& watch) {
    sim_line("memory title " + title_text());
    for (const auto& value : watch.values) {
        // A dot in the name marks a value of the other edition, since start_watch prefixes those
        // with the edition's name and ".".
        if (value.name.find('.') == std::string::npos) {
            sim_line("memory " + value.name + " " + with_protection(value_text(value), value.address));
        }
    }
}
