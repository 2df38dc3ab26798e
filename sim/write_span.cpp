// The open brackets and their page copies; see write_span.h.
#include "sim/write_span.h"

#include "sim/sections.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr std::uint32_t page = 0x1000;
constexpr std::uint32_t max_pages = 2; // a write of a few bytes touches one page, or two

// The copy holds the bytes from copy_first up to copy_end, while address and size keep the exact
// range asked for, which is what closing matches on.
struct open_bracket {
    bool open = false;
    std::uint32_t address = 0, size = 0;
    std::uint32_t copy_first = 0, copy_end = 0;
    std::uint8_t copy[max_pages * page];
};

// Brackets open at one time: the start-up worker's and the game thread's.
open_bracket brackets[4];

} // namespace

// Rounds the range out to whole pages: address 0x45fffe with size 4 gives first 0x45f000 and end
// 0x461000, two pages. When all four brackets are open nothing is recorded, and the later close
// returns false.
void open_write_bracket(std::uint32_t address, std::uint32_t size) {
    for (auto& bracket : brackets) {
        if (bracket.open) {
            continue;
        }
        std::uint32_t first = address - address % page;
        std::uint32_t end = address + size + page - 1;
        end -= end % page;
        // The copy reads these pages directly, so it is held to the game space.
        if (first < game_space_first_page) {
            first = game_space_first_page;
        }
        if (end > game_space_end_page) {
            end = game_space_end_page;
        }
        // For a longer range only the first two pages are copied and later compared.
        if (end - first > sizeof bracket.copy) {
            end = first + sizeof bracket.copy;
        }
        bracket.open = true;
        bracket.address = address;
        bracket.size = size;
        bracket.copy_first = first;
        bracket.copy_end = end;
        std::memcpy(bracket.copy, reinterpret_cast<const void*>(std::uintptr_t{first}), end - first);
        return;
    }
}

bool close_write_bracket(std::uint32_t address, std::uint32_t size, write_span& changed) {
    for (auto& bracket : brackets) {
        if (!bracket.open || bracket.address != address || bracket.size != size) {
            continue;
        }
        bracket.open = false;
        const auto* now = reinterpret_cast<const std::uint8_t*>(std::uintptr_t{bracket.copy_first});
        changed = write_span{};
        for (std::uint32_t i = 0; i < bracket.copy_end - bracket.copy_first; ++i) {
            if (now[i] != bracket.copy[i]) {
                // Equal ends mean no difference found yet. After that only end moves, so the span
                // runs from the first to the last changed byte with the unchanged ones between:
                // offsets 3 and 9 give 3..10.
                if (changed.first == changed.end) {
                    changed.first = bracket.copy_first + i;
                }
                changed.end = bracket.copy_first + i + 1;
            }
        }
        return true;
    }
    return false;
}
