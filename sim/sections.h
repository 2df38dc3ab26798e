// The game's memory as its executable's sections protect it: code read-execute, texts
// read-only, the values the game changes read-write. Both editions' items share one game space,
// so each page gets the protection its item's section has in that edition's executable.
#pragma once

#include <cstdint>

// The first and the end of the game space the sections cover.
constexpr std::uintptr_t game_space_first_page = 0x45d000;
constexpr std::uintptr_t game_space_end_page = 0x6d0000;

// Gives every section its protection (once the bytes are laid out); false if one change failed.
bool protect_game_sections();

// The current protection of the page that holds address (0 when it cannot be queried).
unsigned long protection_at(std::uintptr_t address);

// One "pages <first>-<end> <section> <protection>" line per stretch of equal protection in each
// section, with " (laid out 0x..)" where it is not the section's own (a write-copy page counts
// as the read-write one it stands for).
void report_pages();
