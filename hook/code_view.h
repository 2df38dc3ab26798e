// What the trampoline builder and the look through a hooked function share: the view of the
// target's memory they read through, the verdicts they give, and the look's limits.
#pragma once

#include <cstddef>
#include <cstdint>

// The most instructions the look through a function decodes before it gives up undecided: far
// more than any one function holds, so reaching it means the look has wandered.
constexpr std::size_t trampoline_scan_budget = std::size_t{1} << 20;
// The most entries a jump table may have before the look gives up undecided.
constexpr std::uint32_t trampoline_max_table_entries = 1u << 16;

enum class trampoline_status : std::uint8_t {
    ok,
    bad_instruction,         // an instruction the decoder refused, or the bytes ran out
    ends_too_early,          // a return, a jump away or an instruction that never falls through (ud2,
                             // int3, hlt) before 5 bytes, without fill after it up to the next function
    loop_leaves,             // LOOP/LOOPcc/JECXZ whose target lies outside the copied bytes (rel8 only)
    branch_mid_insn,         // a copied branch lands inside a copied instruction, not on its start
    branch_into_patch,       // a branch (or a jump-table entry) of the function lands in the bytes
                             // the jump overwrites, not on a copied start, or an immediate or
                             // displacement of the function names an address there
    unsupported_branch,      // a 16-bit branch, XBEGIN, a CALL into the copied bytes other than $+5, a far
                             // CALL, or a CALL r/m32 through ESP or with 66 (it cannot run as PUSH and JMP)
    call_returns_into_patch, // a call in the overwritten bytes whose return address lies in
                             // them: a thread inside the callee would return into the jump
    scan_undecided,          // the look through the function met code it cannot follow (an instruction
                             // the decoder refuses, an indexed jump with no table found, more code than
                             // its budget), so a branch back into the patch cannot be ruled out
};

// The memory of the target's process as the builder reads it: view answers how many bytes can
// be read from address on (0 when none) and where they are. Memory that cannot be read ends a
// path of the function there: the processor could not run it either.
struct code_memory {
    std::size_t (*view)(const void* context, std::uint32_t address, const std::uint8_t** bytes);
    const void* context;
};
