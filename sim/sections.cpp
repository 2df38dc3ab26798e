// The game's sections and their protections; see sections.h.
#include "sim/sections.h"

#include "sim/output.h"

#include <windows.h>

#include <algorithm>

namespace {

struct game_section {
    const char* name;
    std::uintptr_t first; // page-aligned
    std::uintptr_t end;   // page-aligned, exclusive
    unsigned long protection;
};

// In address order, together the whole game space. The Deluxe and Nights executables overlap
// in it: the code of both lies below 0x4c0000 and each one's texts and values in pages of their
// own above it.
const game_section game_sections[] = {
    {"code", 0x45d000, 0x4c0000, PAGE_EXECUTE_READ},         // ball-count site, greetings, aiming, guide
    {"rdata", 0x4c0000, 0x649000, PAGE_READONLY},            // Deluxe title and own greeting
    {"data", 0x649000, 0x64a000, PAGE_READWRITE},            // Deluxe ball gravity, records
    {"rdata", 0x64a000, 0x6c7000, PAGE_READONLY},            // Nights title and own greeting
    {"data", 0x6c7000, game_space_end_page, PAGE_READWRITE}, // Nights ball gravity, record
};

// Wine keeps an image's writable pages write-copy (0x08, 0x80 with execute) even once written,
// where Windows turns them read-write; the game space is the sim's exe image.
unsigned long as_laid_out(unsigned long protection) {
    switch (protection) {
    case PAGE_WRITECOPY:
        return PAGE_READWRITE;
    case PAGE_EXECUTE_WRITECOPY:
        return PAGE_EXECUTE_READWRITE;
    default:
        return protection;
    }
}

} // namespace

bool protect_game_sections() {
    bool all = true;
    for (const auto& section : game_sections) {
        DWORD previous = 0;
        all = VirtualProtect(reinterpret_cast<void*>(section.first), section.end - section.first,
                             section.protection, &previous) != 0 &&
              all;
    }
    return all;
}

unsigned long protection_at(std::uintptr_t address) {
    MEMORY_BASIC_INFORMATION info;
    if (VirtualQuery(reinterpret_cast<const void*>(address), &info, sizeof info) != sizeof info) {
        return 0;
    }
    return info.Protect;
}

void report_pages() {
    for (const auto& section : game_sections) {
        for (std::uintptr_t at = section.first; at < section.end;) {
            MEMORY_BASIC_INFORMATION info;
            if (VirtualQuery(reinterpret_cast<const void*>(at), &info, sizeof info) != sizeof info) {
                sim_line("pages " + hex_word(static_cast<std::uint32_t>(at)) + " unreadable");
                break;
            }
            const auto region_end = reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
            const auto end =
                std::min<std::uintptr_t>(std::max<std::uintptr_t>(region_end, at + 1), section.end);
            std::string line = "pages " + hex_word(static_cast<std::uint32_t>(at)) + "-" +
                               hex_word(static_cast<std::uint32_t>(end)) + " " + section.name + " " +
                               protection_text(info.Protect);
            if (as_laid_out(info.Protect) != section.protection) {
                line += " (laid out " + protection_text(section.protection) + ")";
            }
            sim_line(line);
            at = end;
        }
    }
}
