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

void lay_out_game_memory(game_edition edition);

// Writes the edition's aiming routine at code (at least aim_routine_size bytes), recording into
// the edition's record: a copy of it is the same routine, never hooked.
constexpr std::size_t aim_routine_size = 64;
void lay_out_aim_routine(const edition_addresses& at, std::uint8_t* code);

inline std::uint8_t* game_at(std::uintptr_t address) {
    return reinterpret_cast<std::uint8_t*>(address);
}
