// Trampoline builder: copies the whole instructions that the 5-byte hook jump overwrites into a
// new place, moves the relative branches among them so they still reach their old targets, and
// ends with a jump back to the first instruction left in place. Before it says yes it looks
// through the whole function the target starts, so that no path of it (direct branches, jump
// tables, calls returning) comes back into the overwritten bytes. It reads memory through a
// small view and works on 32-bit addresses only, so it is the same code on the game and on a
// test host.
#pragma once

#include <cstddef>
#include <cstdint>

// Bytes the hook writes over the target: E9 rel32.
constexpr std::size_t hook_patch_size = 5;
// Room for one trampoline: at most 5 copied instructions of up to 15 bytes (a widened branch or
// the push that stands in for a CALL $+5 is never longer than that), plus the jump back.
constexpr std::size_t trampoline_capacity = 96;
constexpr std::size_t trampoline_max_insns = hook_patch_size;
// The most instructions the look through a function decodes before it gives up undecided: far
// more than any one function holds, so reaching it means the look has wandered.
constexpr std::size_t trampoline_scan_budget = std::size_t{1} << 20;
// The most entries a jump table may have before the look gives up undecided.
constexpr std::uint32_t trampoline_max_table_entries = 1u << 16;

enum class trampoline_status : std::uint8_t {
    ok,
    bad_instruction,         // an instruction the decoder refused, or the bytes ran out
    ends_too_early,          // a return, a jump away or an instruction that never falls through (ud2,
                             // int3, hlt) before 5 bytes, without padding after it
    loop_leaves,             // LOOP/LOOPcc/JECXZ whose target lies outside the copied bytes (rel8 only)
    branch_mid_insn,         // a copied branch lands inside a copied instruction, not on its start
    branch_into_patch,       // a branch (or a jump-table entry) of the function lands in the bytes
                             // the jump overwrites, not on a copied start
    unsupported_branch,      // a 16-bit branch, XBEGIN, or a CALL into the copied bytes other than $+5
    call_returns_into_patch, // a call in the overwritten bytes whose return address lies in
                             // them: a thread inside the callee would return into the jump
    scan_undecided,          // the look through the function met code it cannot follow (an instruction
                             // the decoder refuses, an indexed jump with no table found, more code than
                             // its budget), so a branch back into the patch cannot be ruled out
};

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

// The memory of the target's process as the builder reads it: view answers how many bytes can
// be read from address on (0 when none) and where they are. Memory that cannot be read ends a
// path of the function there: the processor could not run it either.
struct code_memory {
    std::size_t (*view)(const void* context, std::uint32_t address, const std::uint8_t** bytes);
    const void* context;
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
