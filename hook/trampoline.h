// Trampoline builder: copies the whole instructions that the 5-byte hook jump overwrites into a
// new place, moves the relative branches among them so they still reach their old targets, and
// ends with a jump back to the first instruction left in place. Before it says yes it looks
// through the whole function the target starts, so that no path of it (direct branches, jump
// tables, calls returning) comes back into the overwritten bytes. It reads memory through a
// small view and works on 32-bit addresses only, so it is the same code on the game and on a
// test host.
#pragma once

#include "hook/code_view.h"

#include <cstddef>
#include <cstdint>

// Bytes the hook writes over the target: E9 rel32.
constexpr std::size_t hook_patch_size = 5;
// Room for one trampoline: at most 5 copied instructions of up to 15 bytes (a widened branch is
// never longer), of which only the last can be a CALL, run as PUSH and JMP (at most 5 + 15
// bytes), plus the jump back.
constexpr std::size_t trampoline_capacity = 96;
constexpr std::size_t trampoline_max_insns = hook_patch_size;
struct trampoline {
    std::uint8_t code[trampoline_capacity] = {};
    std::uint8_t size = 0;   // bytes of code used
    std::uint8_t copied = 0; // bytes of the target that were copied (may exceed 5, or fall short
                             // of it when padding follows a return)
    std::uint8_t count = 0;  // copied instructions
    bool jumps_back = false; // whether the code ends with the jump back to target + copied
    // Where each copied instruction starts in the target and in the trampoline, so a thread
    // stopped on one can be moved to the other.
    std::uint8_t old_offsets[trampoline_max_insns] = {};
    std::uint8_t new_offsets[trampoline_max_insns] = {};
};

// Builds the trampoline for the code at target_address, for a trampoline that will run at
// trampoline_address, after looking through the function for branches back into the patch.
trampoline_status build_trampoline(const code_memory& memory, std::uint32_t target_address,
                                   std::uint32_t trampoline_address, trampoline& out);

// The same over one buffer: target[0 .. available) is all that can be read, at target_address.
trampoline_status build_trampoline(const std::uint8_t* target, std::size_t available,
                                   std::uint32_t target_address, std::uint32_t trampoline_address,
                                   trampoline& out);

// The trampoline offset of a copied instruction that starts at target offset old_offset, or -1.
int trampoline_offset_for(const trampoline& t, std::size_t old_offset);
