// The simulated game's memory: where each edition keeps the code and data the module touches,
// and the bytes the sim lays out there at start (inside the game space that zonkel-sim.exe
// reserves in its own image).
#pragma once

#include <cstddef>
#include <cstdint>

enum class game_edition { deluxe, nights, unknown };

struct edition_addresses {
    const char* name;               // "deluxe", "nights": the prefix of stray-write lines
    std::uintptr_t title;           // the title text the module probes for
    const char* title_text;         // with its terminating NUL, written for this edition only
    std::uintptr_t greeting_length; // imm8 of a push imm8 (the opcode sits one byte before)
    std::uintptr_t greeting_field;  // imm32 of the push imm32 that follows it
    std::uintptr_t own_greeting;    // the game's original greeting text
    std::uintptr_t aim_routine;     // the thiscall routine the module hooks
    std::uintptr_t aim_record;      // what the routine received: ECX, EDX, x, y, call count
    std::uintptr_t guide1;          // imm8 of a push 28h
    std::uintptr_t guide2;          // imm8 of an add eax, 28h
    std::uintptr_t ball_gravity;    // float
};

extern const edition_addresses deluxe_addresses;
extern const edition_addresses nights_addresses;

// Both editions lay out the ball-count site; only Deluxe's module set-up patches it.
constexpr std::uintptr_t ball_count_site = 0x45de5c;
constexpr std::uintptr_t ball_count_resume = 0x45de61;
constexpr std::uint8_t ball_count_default = 10;
constexpr std::uintptr_t ball_count_site_size = 5;

// `board` runs the site the way the game does, in the middle of code: board_probe (a cdecl
// routine of no arguments) sets every register and the flags to the values below, falls into
// the site and, after it, stores what it finds into the words of board_record.
constexpr std::uintptr_t board_probe = 0x45de10;
constexpr std::uintptr_t board_record = 0x649e40;
// eax ebx ecx edx esi edi ebp: eax is the site's to change.
constexpr std::uint32_t board_registers[7] = {0xa5a5a5a5, 0xb0b0b0b0, 0xc0c0c0c0, 0xd0d0d0d0,
                                              0x5e5e5e5e, 0xd1d1d1d1, 0xb9b9b9b9};
// CF, AF and SF set; PF, ZF, OF and DF clear: a stub that touches the flags changes some of them.
constexpr std::uint32_t board_flags = 0x00000093;
constexpr std::uint32_t board_flags_compared = 0x00000cd5; // CF PF AF ZF SF DF OF
// Word indexes in board_record.
constexpr unsigned board_esp_before = 0;
constexpr unsigned board_found = 1; // 7 words: eax ebx ecx edx esi edi ebp
constexpr unsigned board_flags_found = 8;
constexpr unsigned board_esp_after = 9;
constexpr unsigned board_record_words = 10;

constexpr char own_greeting_text[] = "Clear every orange peg!";
constexpr float ball_gravity_default = 0.05f;
constexpr std::uint8_t guide_default = 0x28;

// What `aim` hands the routine, and what the routine gives back, so a detour that loses ECX or
// EDX or changes the result shows.
constexpr std::uintptr_t aim_object = 0x6a0000;
constexpr std::uint32_t aim_edx = 0x00c0ffee;
constexpr std::uint32_t aim_result = 0x0a1d0a1d;
constexpr std::uintptr_t aim_prologue_size = 6; // push ebp; mov ebp, esp; mov eax, [ebp+8]

// The edition whose memory is laid out: `unknown` is Deluxe's layout without its title text.
const edition_addresses& addresses_of(game_edition edition);
// The edition whose memory is not laid out; writes there are stray.
const edition_addresses& other_addresses_of(game_edition edition);

// Lays out the bytes, then gives each section its protection; false if that failed.
bool lay_out_game_memory(game_edition edition);

// Writes the edition's aiming routine at code (at least aim_routine_size bytes), recording into
// the edition's record: a copy of it is the same routine, never hooked.
constexpr std::size_t aim_routine_size = 64;
void lay_out_aim_routine(const edition_addresses& at, std::uint8_t* code);

inline std::uint8_t* game_at(std::uintptr_t address) {
    return reinterpret_cast<std::uint8_t*>(address);
}
