// What the code on a path shows about the value an indexed jump goes through, so that the look
// through a function can find a jump table and how many entries it has. Compilers give a switch
// in 32-bit code as a bound check, perhaps a widening of the checked value, and the jump:
//   cmp idx, N ; ja default ; jmp [table + idx*4]
//   cmp byte [ebx], N ; ja default ; movzx eax, byte [ebx] ; jmp [table + eax*4]
//   cmp ecx, N ; ja default ; mov edx, [table + ecx*4] ; jmp edx
// (or jae, or jbe/jb to the jump, with instructions between that leave the value alone, and the
// widening perhaps made before the check: movzx eax, bl ; cmp bl, N ; ja ; jmp [table + eax*4]).
#pragma once

#include "hook/decoder.h"
#include "hook/flow.h"

#include <cstdint>

// A register or a memory operand, as an instruction encodes it.
struct value_place {
    std::uint8_t size = 0; // 0: nothing; otherwise the value's bytes: 1, 2 or 4
    bool memory = false;
    std::uint8_t reg = 0;       // a register: its number among the registers of its size
    std::uint8_t bytes[7] = {}; // memory: ModRM (reg field cleared), SIB and displacement
    std::uint8_t length = 0;    //   and how many of them
    bool address16 = false;     //   and whether they are 16-bit addressing
    std::uint8_t segment = 0;   //   and 0x64 or 0x65 for an FS or GS override (fs:[x] is not [x])
};

struct index_state {
    enum stage_t : std::uint8_t {
        none,
        copied,   // the 32-bit register copy holds the value at place, zero-extended
        compared, // the value at place was compared with value
        bounded,  // the value at place is below value
        loaded,   // the register at place holds entry [0, value) of the table at table, plus
                  // addend (a table of offsets from a base); value 0: an entry of a table whose
                  // bound is not known
    } stage = none;
    value_place place;
    std::uint32_t value = 0;
    std::uint32_t table = 0;
    std::int8_t copy = -1; // copied, compared, bounded: a register holding the same value, or -1
    std::uint32_t addend = 0;
};

// The states after instruction d at code: for the path that goes on after it (fall) and the
// one its branch takes (taken).
void next_index_states(const std::uint8_t* code, const decoded_insn& d, flow kind, const index_state& in,
                       index_state& fall, index_state& taken);

// For JMP r/m32 (d at code) on a path in state in: the table it jumps through, its entries
// (0: a table with no known bound) and what is added to each entry to give the target.
struct jump_table_info {
    std::uint32_t table = 0, entries = 0, addend = 0;
};
bool jump_table(const std::uint8_t* code, const decoded_insn& d, const index_state& in, jump_table_info& out);

// Whether two states say the same thing: a path reaching an instruction in a state already seen
// there needs no second look.
bool same_state(const index_state& a, const index_state& b);

// Whether the memory operand of d uses an index register (or, with 67, two registers).
bool indexed_memory(const std::uint8_t* code, const decoded_insn& d);
