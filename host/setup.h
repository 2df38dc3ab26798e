// The edition set-ups: what start-up puts into the running game once the edition is known. A
// greeting of the module's own, the hook of the aiming routine, the game callbacks and, in
// Zonkel Deluxe, the jump that makes new boards start with balls_next_board. Nothing of it is
// ever undone.
#pragma once

#include "host/edition.h"

#include <array>
#include <cstdint>

// The module's greetings; the game keeps their addresses, so they live as long as the module.
extern const std::array<const char*, 4> greetings;

// Game addresses of one edition.
struct edition_sites {
    std::uintptr_t greeting_address_field; // 4 bytes: address of the greeting text
    std::uintptr_t greeting_length_field;  // 1 byte: its length with the NUL
    std::uintptr_t aiming_routine;         // the hooked routine
    std::uintptr_t ball_count_site;        // 5 bytes that load the new board's balls; 0: none
    std::uintptr_t ball_count_resume;      // the instruction after them
};

template <class E> struct sites_of;
template <> struct sites_of<deluxe> {
    static constexpr edition_sites value{0x4a781b, 0x4a7819, 0x474e60, 0x45de5c, 0x45de61};
};
template <> struct sites_of<nights> {
    static constexpr edition_sites value{0x4bfd00, 0x4bfcfe, 0x492470, 0, 0};
};

// Each runs once, on the start-up worker, for the detected edition.
void setup_deluxe();
void setup_nights();

// The bytes of the jump written at a ball-count site to reach a stub: E9 and the displacement
// from the end of the jump (site + 5).
std::array<std::uint8_t, 5> near_jump(std::uintptr_t site, std::uintptr_t destination);
