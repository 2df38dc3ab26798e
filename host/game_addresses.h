// The game addresses of each edition, in one table of one shape: where detection looks for the
// edition's title, what the set-up patches and hooks, and the game values the turn start
// rewrites. The editions' tags (host/edition.h) name their table as E::addresses.
#pragma once

#include <cstdint>

struct game_addresses {
    std::uintptr_t title_address;          // where the edition's title text sits
    const char* title;                     // compared with its NUL, so a longer text does not match
    std::uintptr_t greeting_address_field; // 4 bytes: address of the greeting text
    std::uintptr_t greeting_length_field;  // 1 byte: its length with the NUL
    std::uintptr_t aiming_routine;         // the hooked routine
    std::uintptr_t ball_count_site;        // 5 bytes that load the new board's balls; 0: none
    std::uintptr_t ball_count_resume;      // the instruction after them
    std::uintptr_t ball_gravity;           // float, writable data
    std::uintptr_t first_guide_byte;       // in the game's code
    std::uintptr_t second_guide_byte;
};

inline constexpr game_addresses deluxe_addresses{
    0x5d675c, "Zonkel Deluxe ", 0x4a781b, 0x4a7819, 0x474e60,
    0x45de5c, 0x45de61,         0x649D80, 0x4754AC, 0x4754AF,
};

inline constexpr game_addresses nights_addresses{
    0x6851d0, "Zonkel Nights", 0x4bfd00, 0x4bfcfe, 0x492470, 0, 0, 0x6C77CC, 0x49968C, 0x49968F,
};
