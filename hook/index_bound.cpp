// The bound-check pattern of jump tables, instruction by instruction. Anything the pattern does
// not know clears the state, so an unknown form makes the look undecided, never wrong.
#include "hook/index_bound.h"

#include <cstring>

namespace {

std::uint32_t read32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
}

bool has_sib(const decoded_insn& d) {
    return !d.address_size && (d.modrm >> 6) != 3 && (d.modrm & 7) == 4;
}

// Where the ModRM byte of d stands: after it come the SIB, the displacement, the immediates.
std::size_t modrm_at(const decoded_insn& d) {
    return d.length - d.imm_size - d.disp_size - (has_sib(d) ? 1 : 0) - 1;
}

value_place register_place(std::uint8_t reg, std::uint8_t size) {
    value_place p;
    p.size = size;
    p.reg = reg;
    return p;
}

// The r/m operand of d, read as a value of size bytes.
value_place rm_place(const std::uint8_t* code, const decoded_insn& d, std::uint8_t size) {
    if ((d.modrm >> 6) == 3) {
        return register_place(d.modrm & 7, size);
    }
    value_place p;
    p.size = size;
    p.memory = true;
    p.address16 = d.address_size;
    // CS, DS, ES and SS all start at 0 in 32-bit Windows; FS and GS (the TEB) do not.
    p.segment = d.segment == 0x64 || d.segment == 0x65 ? d.segment : 0;
    const std::size_t at = modrm_at(d);
    p.length = static_cast<std::uint8_t>(1 + (has_sib(d) ? 1 : 0) + d.disp_size);
    std::memcpy(p.bytes, code + at, p.length);
    p.bytes[0] &= 0xC7;
    return p;
}

bool same(const value_place& a, const value_place& b) {
    if (a.size != b.size || a.memory != b.memory) {
        return false;
    }
    if (!a.memory) {
        return a.reg == b.reg;
    }
    return a.address16 == b.address16 && a.segment == b.segment && a.length == b.length &&
           std::memcmp(a.bytes, b.bytes, a.length) == 0;
}

// The 32-bit register a register place lies in (AL..BL and AH..BH are parts of EAX..EBX).
int full_register(const value_place& p) {
    return p.memory || p.size == 0 ? -1 : p.size == 1 ? p.reg & 3 : p.reg;
}

// Whether a memory place's address is formed with register reg (unknown forms: yes).
bool addresses_with(const value_place& place, int reg) {
    if (place.address16) {
        return true;
    }
    const std::uint8_t modrm = place.bytes[0], mod = modrm >> 6, rm = modrm & 7;
    if (rm != 4) {
        return !(mod == 0 && rm == 5) && rm == reg;
    }
    const std::uint8_t sib = place.bytes[1], base = sib & 7, index = (sib >> 3) & 7;
    return (index != 4 && index == reg) || (!(mod == 0 && base == 5) && base == reg);
}

// Whether d surely leaves the value at place as it was: instructions that write no register
// and no memory, write only a register other than place's, or store to memory while the value
// is in a register. Anything else may change it.
bool leaves_alone(const decoded_insn& d, const value_place& place) {
    const std::uint8_t op = d.opcode, mod = d.modrm >> 6, reg = (d.modrm >> 3) & 7;
    const int full = full_register(place);
    const auto other_register = [&](int written) {
        return place.memory ? !addresses_with(place, written) : written != full;
    };
    if (d.map == opcode_map::map_0f) {
        // MOVZX, MOVSX: write their reg field only
        return (op == 0xB6 || op == 0xB7 || op == 0xBE || op == 0xBF) && other_register(reg);
    }
    if (d.map != opcode_map::one_byte) {
        return false;
    }
    if ((op >= 0x38 && op <= 0x3D) || op == 0x84 || op == 0x85 || op == 0x90) {
        return true; // CMP, TEST, NOP
    }
    if ((op >= 0x80 && op <= 0x83 && reg == 7) || ((op == 0xF6 || op == 0xF7) && reg == 0)) {
        return true; // CMP, TEST with an immediate
    }
    if ((op >= 0x50 && op <= 0x57) || op == 0x68 || op == 0x6A || (op == 0xFF && reg == 6)) {
        // PUSH moves ESP, so [esp+k] names another slot after it, and stores below the old ESP,
        // where a memory value may lie.
        return !place.memory && full_register(place) != 4;
    }
    if (op == 0x8A || op == 0x8B || op == 0x8D) {
        return other_register(op == 0x8A ? reg & 3 : reg); // MOV r, r/m and LEA
    }
    if (op >= 0xB0 && op <= 0xBF) {
        return other_register(op < 0xB8 ? op & 3 : op & 7); // MOV r, imm
    }
    if ((op == 0x88 || op == 0x89 || ((op == 0xC6 || op == 0xC7) && reg == 0)) && mod != 3) {
        return !place.memory; // MOV to memory
    }
    return false;
}

// Whether d is one of the CMP and TEST forms that leaves_alone lets by: they set the flags a
// bound check's Jcc reads.
bool compares(const decoded_insn& d) {
    const std::uint8_t op = d.opcode, reg = (d.modrm >> 3) & 7;
    return d.map == opcode_map::one_byte &&
           ((op >= 0x38 && op <= 0x3D) || op == 0x84 || op == 0x85 ||
            (op >= 0x80 && op <= 0x83 && reg == 7) || ((op == 0xF6 || op == 0xF7) && reg == 0));
}

// The register-table load MOV r32, [disp32 + index*4] (no base, no 67): its index, or -1.
int table_index(const std::uint8_t* code, const decoded_insn& d) {
    if (!has_sib(d) || (d.modrm >> 6) != 0) {
        return -1;
    }
    const std::uint8_t sib = code[modrm_at(d) + 1];
    const int index = (sib >> 3) & 7;
    return (sib >> 6) == 2 && (sib & 7) == 5 && index != 4 ? index : -1;
}

// Whether the 32-bit register reg holds the bounded value on a path in state in.
bool indexes_with(const index_state& in, int reg) {
    return in.stage == index_state::bounded && reg >= 0 &&
           ((!in.place.memory && in.place.size == 4 && in.place.reg == reg) || in.copy == reg);
}

} // namespace

void next_index_states(const std::uint8_t* code, const decoded_insn& d, flow kind, const index_state& in,
                       index_state& fall, index_state& taken) {
    fall = taken = index_state{};
    const std::uint8_t op = d.opcode, reg = (d.modrm >> 3) & 7;
    const std::uint8_t size = d.operand_size ? 2 : 4;
    const std::uint32_t mask = size == 2 ? 0xFFFFu : 0xFFFFFFFFu;
    const bool one_byte = d.map == opcode_map::one_byte;

    // CMP r/m, imm and CMP AL/EAX, imm: the bound check. A copy of the compared value made
    // before it stays known.
    value_place compared;
    std::uint32_t value = 0;
    if (one_byte && (op == 0x80 || op == 0x81 || op == 0x83) && reg == 7) {
        compared = rm_place(code, d, op == 0x80 ? 1 : size);
        value = op == 0x81   ? (size == 2 ? code[d.imm_offset] | code[d.imm_offset + 1] << 8
                                          : read32(code + d.imm_offset))
                : op == 0x83 ? static_cast<std::uint32_t>(static_cast<std::int8_t>(code[d.imm_offset])) & mask
                             : code[d.imm_offset];
    } else if (one_byte && (op == 0x3C || op == 0x3D)) {
        compared = register_place(0, op == 0x3C ? 1 : size);
        value = compared.size == 1 ? code[d.imm_offset]
                : compared.size == 2
                    ? static_cast<std::uint32_t>(code[d.imm_offset] | code[d.imm_offset + 1] << 8)
                    : read32(code + d.imm_offset);
    }
    if (compared.size != 0) {
        fall = {index_state::compared, compared, value, 0, -1};
        if (in.copy >= 0 && same(compared, in.place)) {
            fall.copy = in.copy;
        }
        return;
    }

    if (kind == flow::cond && in.stage == index_state::compared) {
        const std::uint64_t above = std::uint64_t{in.value} + 1;
        const auto bound = [&](std::uint64_t count) {
            return index_state{index_state::bounded, in.place,
                               static_cast<std::uint32_t>(count > 0xFFFFFFFFu ? 0xFFFFFFFFu : count), 0,
                               in.copy};
        };
        switch (op & 0x0F) {
        case 0x7: // ja: in range when not taken
            fall = bound(above);
            break;
        case 0x3: // jae
            fall = bound(in.value);
            break;
        case 0x6: // jbe: in range when taken
            taken = bound(above);
            break;
        case 0x2: // jb
            taken = bound(in.value);
            break;
        default:
            break;
        }
        return;
    }

    // A value copied or zero-extended into a 32-bit register: MOV r32, r/m32; MOV r/m32, r32
    // (register form); MOVZX r32, r/m8 or r/m16.
    value_place source;
    int dest = -1;
    if (!d.operand_size) {
        if (one_byte && op == 0x8B) {
            source = rm_place(code, d, 4);
            dest = reg;
        } else if (one_byte && op == 0x89 && (d.modrm >> 6) == 3) {
            source = register_place(reg, 4);
            dest = d.modrm & 7;
        } else if (d.map == opcode_map::map_0f && (op == 0xB6 || op == 0xB7)) {
            source = rm_place(code, d, op == 0xB6 ? 1 : 2);
            dest = reg;
        }
    }
    if (dest >= 0 && one_byte && op == 0x8B && table_index(code, d) >= 0) {
        // The table entry the bounded index picks, loaded into a register; with no bound known, an
        // entry of a table of unknown length.
        const bool bounded = indexes_with(in, table_index(code, d));
        fall = {index_state::loaded, register_place(reg, 4), bounded ? in.value : 0,
                read32(code + d.length - 4), -1};
        return;
    }
    // ADD r32, imm to a loaded entry: a table of offsets from a base.
    if (in.stage == index_state::loaded && one_byte && !d.operand_size && (d.modrm >> 6) == 3 &&
        (op == 0x81 || op == 0x83) && reg == 0 && (d.modrm & 7) == in.place.reg) {
        fall = in;
        fall.addend += op == 0x81 ? read32(code + d.imm_offset)
                                  : static_cast<std::uint32_t>(static_cast<std::int8_t>(code[d.imm_offset]));
        return;
    }
    if (in.stage == index_state::loaded && one_byte && !d.operand_size && op == 0x05 && in.place.reg == 0) {
        fall = in;
        fall.addend += read32(code + d.imm_offset);
        return;
    }
    if (in.stage == index_state::bounded && dest >= 0) {
        if (same(source, in.place) || (!source.memory && source.size == 4 && source.reg == in.copy)) {
            fall = {index_state::bounded, register_place(static_cast<std::uint8_t>(dest), 4), in.value, 0,
                    -1};
            return;
        }
    }
    // What the path knows goes on past an instruction that leaves it alone; a new copy takes the
    // place of a compare or copy not yet turned into a bound.
    const bool copying = dest >= 0 && leaves_alone(d, source);
    const bool bound_known = in.stage == index_state::bounded || in.stage == index_state::loaded;
    if (in.stage != index_state::none && (bound_known || !copying) && leaves_alone(d, in.place) &&
        !(in.stage == index_state::compared && compares(d))) {
        fall = in;
        if (fall.copy >= 0 && !leaves_alone(d, register_place(static_cast<std::uint8_t>(fall.copy), 4))) {
            fall.copy = -1;
        }
        if (fall.stage != index_state::copied || fall.copy >= 0) {
            return;
        }
        fall = {};
    }
    // A copy the compare that follows may bound; not when the copy changes the source.
    if (copying) {
        fall = {index_state::copied, source, 0, 0, static_cast<std::int8_t>(dest)};
    }
}

bool jump_table(const std::uint8_t* code, const decoded_insn& d, const index_state& in,
                jump_table_info& out) {
    if ((d.modrm >> 6) == 3) {
        if (in.stage != index_state::loaded || in.place.reg != (d.modrm & 7)) {
            return false;
        }
        out = {in.table, in.value, in.addend};
        return true;
    }
    if (!indexes_with(in, table_index(code, d))) {
        return false;
    }
    out = {read32(code + d.length - 4), in.value, 0};
    return true;
}

bool same_state(const index_state& a, const index_state& b) {
    return a.stage == b.stage && a.value == b.value && a.table == b.table && a.copy == b.copy &&
           a.addend == b.addend && a.place.size == b.place.size &&
           (a.place.size == 0 || same(a.place, b.place));
}

bool indexed_memory(const std::uint8_t* code, const decoded_insn& d) {
    if (d.address_size) {
        return (d.modrm & 7) < 4;
    }
    return has_sib(d) && ((code[modrm_at(d) + 1] >> 3) & 7) != 4;
}
