// How an instruction moves control, as the trampoline builder and the look through a function
// need to know it: whether it falls through, where a relative branch lands, and which
// instructions end a path.
#pragma once

#include "hook/decoder.h"

#include <cstdint>

enum class flow : std::uint8_t {
    plain,      // falls through; nothing in it depends on where it runs
    cond,       // Jcc rel8 / rel32
    jump,       // JMP rel8 / rel32
    call,       // CALL rel32
    loop,       // LOOP, LOOPE, LOOPNE, JECXZ: rel8 only, no wider form exists
    xbegin,     // XBEGIN rel32: its abort address cannot be moved safely
    stop,       // RET, RETF, IRET, far JMP, UD0, UD1, UD2, INT3, HLT: never falls through
    indirect,   // JMP r/m32: the destination is in a register or in memory
    other_call, // CALL r/m32, far CALL: comes back after it, nothing to move
};

flow classify(const decoded_insn& d);

// Whether the instruction carries a branch displacement to move.
bool is_relative(flow kind);

// Whether the instruction calls and comes back to the address after it.
bool is_call(flow kind);

// The branch displacement of a relative instruction at code, sign-extended.
std::int64_t displacement(const std::uint8_t* code, const decoded_insn& d);
