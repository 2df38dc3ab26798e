// The control-flow kinds of the instructions, read from their opcodes.
#include "hook/flow.h"

// The map is settled before the opcode is looked at, because one byte differs between maps: 0x84
// is a Jcc after 0F but TEST in the one-byte map.
flow classify(const decoded_insn& d) {
    const std::uint8_t op = d.opcode, reg = (d.modrm >> 3) & 7;
    if (d.map == opcode_map::map_0f) {
        if ((op & 0xF0) == 0x80) {
            return flow::cond;
        }
        // UD2, UD1, UD0: raise #UD by design, compilers put them after calls that never return
        return op == 0x0B || op == 0xB9 || op == 0xFF ? flow::stop : flow::plain;
    }
    // Must come before the switch, as an opcode byte in these maps can equal a one-byte branch
    // opcode without being a branch.
    if (d.map != opcode_map::one_byte) {
        return flow::plain;
    }
    if ((op & 0xF0) == 0x70) {
        return flow::cond;
    }
    switch (op) {
    case 0xE0:
    case 0xE1:
    case 0xE2:
    case 0xE3:
        return flow::loop;
    case 0xE8:
        return flow::call;
    case 0xE9:
    case 0xEB:
        return flow::jump;
    case 0xC2:
    case 0xC3:
    case 0xCA:
    case 0xCB:
    case 0xCF:
    case 0xEA:
    case 0xCC: // INT3
    case 0xF4: // HLT
        return flow::stop;
    case 0x9A:
        return flow::other_call;
    case 0xFF:
        // The reg field picks the operation: FF E0 has ModRM 0xE0, so reg is 4, a near JMP. INC,
        // DEC and PUSH stay plain.
        return reg == 4               ? flow::indirect
               : reg == 5             ? flow::stop
               : reg == 2 || reg == 3 ? flow::other_call
                                      : flow::plain;
    case 0xC7:
        return d.modrm == 0xF8 ? flow::xbegin : flow::plain;
    default:
        return flow::plain;
    }
}

bool is_relative(flow kind) {
    return kind == flow::cond || kind == flow::jump || kind == flow::call || kind == flow::loop ||
           kind == flow::xbegin;
}

bool is_call(flow kind) {
    return kind == flow::call || kind == flow::other_call;
}

// Meaningful only where is_relative holds. The result counts from the instruction's end: EB FE
// gives -2, a jump to itself.
std::int64_t displacement(const std::uint8_t* code, const decoded_insn& d) {
    std::uint32_t raw = 0;
    for (std::size_t i = 0; i < d.imm_size; ++i) {
        raw |= std::uint32_t{code[d.imm_offset + i]} << (8 * i);
    }
    if (d.imm_size == 1) {
        return static_cast<std::int8_t>(raw);
    }
    // A near branch with a 66 prefix carries two bytes.
    if (d.imm_size == 2) {
        return static_cast<std::int16_t>(raw);
    }
    return static_cast<std::int32_t>(raw);
}
