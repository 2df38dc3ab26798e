// x86-32 instruction-length decoder: prefix scan, opcode maps, ModRM/SIB/displacement rules and
// the immediates of each opcode. The maps follow the Intel opcode tables for 32-bit mode; an
// encoding they leave blank is refused rather than guessed.
#include "hook/decoder.h"

#include <array>

namespace {

constexpr std::size_t max_length = 15;

// Operand shapes, one letter per opcode:
//   '.' undefined       'n' nothing follows      'M' ModRM             'm' ModRM, memory form only
//   'r' ModRM, register form only                'C' ModRM byte whose mod is ignored (MOV CRn/DRn)
//   'b' imm8            'w' imm16                'z' imm16/32 (66)     'J' rel16/32 (66)
//   'B' ModRM + imm8    'Z' ModRM + imm16/32     'I' ModRM + imm8      'R' register ModRM + imm8
//   'P' prefix          'x' decided in code      'S' defined but not decoded here (3DNow!)
constexpr char one_byte_shape[] =
    // 0123456789ABCDEF
    "MMMMbznnMMMMbznx"  // 0x
    "MMMMbznnMMMMbznn"  // 1x
    "MMMMbzPnMMMMbzPn"  // 2x
    "MMMMbzPnMMMMbzPn"  // 3x
    "nnnnnnnnnnnnnnnn"  // 4x
    "nnnnnnnnnnnnnnnn"  // 5x
    "nnxMPPPPzZbBnnnn"  // 6x
    "bbbbbbbbbbbbbbbb"  // 7x  Jcc rel8
    "BZBBMMMMMMMMxxxx"  // 8x
    "nnnnnnnnnnxnnnnn"  // 9x
    "xxxxnnnnbznnnnnn"  // Ax
    "bbbbbbbbzzzzzzzz"  // Bx
    "BBwnxxxxxnwnnbnn"  // Cx
    "MMMMbbnnxxxxxxxx"  // Dx
    "bbbbbbbbJJxbnnnn"  // Ex
    "PnPPnnxxnnnnnnxx"; // Fx

// The 0F map: four letters per opcode, for no mandatory prefix, 66, F3 and F2.
constexpr const char* map_0f_shape[256] = {
    "xxxx", "xxxx", "MMMM", "MMMM", "....", "nnnn", "nnnn", "nnnn", // 00
    "nnnn", "nnnn", "....", "nnnn", "....", "xxxx", "nnnn", "SSSS", // 08
    "MMMM", "MMMM", "MmMM", "mm..", "MM..", "MM..", "MmM.", "mm..", // 10
    "xxxx", "MMMM", "mmmm", "mmmm", "MMMM", "MMMM", "MMMM", "MMMM", // 18
    "CCCC", "CCCC", "CCCC", "CCCC", "....", "....", "....", "....", // 20
    "MM..", "MM..", "MMMM", "mm..", "MMMM", "MMMM", "MM..", "MM..", // 28
    "nnnn", "nnnn", "nnnn", "nnnn", "nnnn", "nnnn", "....", "nnnn", // 30
    "xxxx", "....", "xxxx", "....", "....", "....", "....", "....", // 38
    "MMMM", "MMMM", "MMMM", "MMMM", "MMMM", "MMMM", "MMMM", "MMMM", // 40
    "MMMM", "MMMM", "MMMM", "MMMM", "MMMM", "MMMM", "MMMM", "MMMM", // 48
    "rr..", "MMMM", "M.M.", "M.M.", "MM..", "MM..", "MM..", "MM..", // 50
    "MMMM", "MMMM", "MMMM", "MMM.", "MMMM", "MMMM", "MMMM", "MMMM", // 58
    "MM..", "MM..", "MM..", "MM..", "MM..", "MM..", "MM..", "MM..", // 60
    "MM..", "MM..", "MM..", "MM..", ".M..", ".M..", "MM..", "MMM.", // 68
    "IIII", "xxxx", "xxxx", "xxxx", "MM..", "MM..", "MM..", "n...", // 70
    "xxxx", "xxxx", "....", "....", ".M.M", ".M.M", "MMM.", "MMM.", // 78
    "JJJJ", "JJJJ", "JJJJ", "JJJJ", "JJJJ", "JJJJ", "JJJJ", "JJJJ", // 80
    "JJJJ", "JJJJ", "JJJJ", "JJJJ", "JJJJ", "JJJJ", "JJJJ", "JJJJ", // 88
    "MMMM", "MMMM", "MMMM", "MMMM", "MMMM", "MMMM", "MMMM", "MMMM", // 90
    "MMMM", "MMMM", "MMMM", "MMMM", "MMMM", "MMMM", "MMMM", "MMMM", // 98
    "nnnn", "nnnn", "nnnn", "MMMM", "IIII", "MMMM", "xxxx", "xxxx", // A0
    "nnnn", "nnnn", "nnnn", "MMMM", "IIII", "MMMM", "xxxx", "MMMM", // A8
    "MMMM", "MMMM", "mmmm", "MMMM", "mmmm", "mmmm", "MMMM", "MMMM", // B0
    "..M.", "MMMM", "xxxx", "MMMM", "MMMM", "MMMM", "MMMM", "MMMM", // B8
    "MMMM", "MMMM", "IIII", "m...", "II..", "RR..", "II..", "xxxx", // C0
    "nnnn", "nnnn", "nnnn", "nnnn", "nnnn", "nnnn", "nnnn", "nnnn", // C8
    ".M.M", "MM..", "MM..", "MM..", "MM..", "MM..", ".Mrr", "rr..", // D0
    "MM..", "MM..", "MM..", "MM..", "MM..", "MM..", "MM..", "MM..", // D8
    "MM..", "MM..", "MM..", "MM..", "MM..", "MM..", ".MMM", "mm..", // E0
    "MM..", "MM..", "MM..", "MM..", "MM..", "MM..", "MM..", "MM..", // E8
    "...m", "MM..", "MM..", "MM..", "MM..", "MM..", "MM..", "rr..", // F0
    "MM..", "MM..", "MM..", "MM..", "MM..", "MM..", "MM..", "MMMM", // F8
};

struct sparse_shape {
    std::uint8_t opcode;
    const char* shape;
};

// The defined non-VEX opcodes of the three-byte maps; every other opcode there is undefined.
constexpr sparse_shape map_0f38_defined[] = {
    {0x00, "MM.."}, {0x01, "MM.."}, {0x02, "MM.."}, {0x03, "MM.."}, {0x04, "MM.."}, {0x05, "MM.."},
    {0x06, "MM.."}, {0x07, "MM.."}, {0x08, "MM.."}, {0x09, "MM.."}, {0x0A, "MM.."}, {0x0B, "MM.."},
    {0x10, ".M.."}, {0x14, ".M.."}, {0x15, ".M.."}, {0x17, ".M.."}, {0x1C, "MM.."}, {0x1D, "MM.."},
    {0x1E, "MM.."}, {0x20, ".M.."}, {0x21, ".M.."}, {0x22, ".M.."}, {0x23, ".M.."}, {0x24, ".M.."},
    {0x25, ".M.."}, {0x28, ".M.."}, {0x29, ".M.."}, {0x2A, ".m.."}, {0x2B, ".M.."}, {0x30, ".M.."},
    {0x31, ".M.."}, {0x32, ".M.."}, {0x33, ".M.."}, {0x34, ".M.."}, {0x35, ".M.."}, {0x37, ".M.."},
    {0x38, ".M.."}, {0x39, ".M.."}, {0x3A, ".M.."}, {0x3B, ".M.."}, {0x3C, ".M.."}, {0x3D, ".M.."},
    {0x3E, ".M.."}, {0x3F, ".M.."}, {0x40, ".M.."}, {0x41, ".M.."}, {0x80, ".m.."}, {0x81, ".m.."},
    {0x82, ".m.."}, {0xC8, "M..."}, {0xC9, "M..."}, {0xCA, "M..."}, {0xCB, "M..."}, {0xCC, "M..."},
    {0xCD, "M..."}, {0xDB, ".M.."}, {0xDC, ".M.."}, {0xDD, ".M.."}, {0xDE, ".M.."}, {0xDF, ".M.."},
    {0xF0, "mm.M"}, {0xF1, "mm.M"}, {0xF6, ".MM."},
};

constexpr sparse_shape map_0f3a_defined[] = {
    {0x08, ".I.."}, {0x09, ".I.."}, {0x0A, ".I.."}, {0x0B, ".I.."}, {0x0C, ".I.."},
    {0x0D, ".I.."}, {0x0E, ".I.."}, {0x0F, "II.."}, {0x14, ".I.."}, {0x15, ".I.."},
    {0x16, ".I.."}, {0x17, ".I.."}, {0x20, ".I.."}, {0x21, ".I.."}, {0x22, ".I.."},
    {0x40, ".I.."}, {0x41, ".I.."}, {0x42, ".I.."}, {0x44, ".I.."}, {0x60, ".I.."},
    {0x61, ".I.."}, {0x62, ".I.."}, {0x63, ".I.."}, {0xCC, "I..."}, {0xDF, ".I.."},
};

template <std::size_t n> constexpr std::array<const char*, 256> expand(const sparse_shape (&defined)[n]) {
    std::array<const char*, 256> table{};
    for (auto& shape : table) {
        shape = "....";
    }
    for (const auto& entry : defined) {
        table[entry.opcode] = entry.shape;
    }
    return table;
}

constexpr auto map_0f38_shape = expand(map_0f38_defined);
constexpr auto map_0f3a_shape = expand(map_0f3a_defined);

constexpr std::uint64_t bits(unsigned first, unsigned last) {
    std::uint64_t mask = 0;
    for (unsigned i = first; i <= last; ++i) {
        mask |= std::uint64_t{1} << (i - 0xC0);
    }
    return mask;
}

// Register forms (ModRM C0..FF) of the x87 escapes D8..DF. Besides the documented forms this
// takes the aliases every x86 core executes (FSTP1 D9 D8+i, FNENI/FNDISI/FNSETPM DB E0/E1/E4,
// FCOM2/FCOMP3 DC D0+i, FXCH4 DD C8+i, FCOMP5 DE D0+i, FFREEP/FXCH7/FSTP8/FSTP9 DF C0..DF):
// they are plain two-byte instructions, and code built by old compilers does contain some.
constexpr std::uint64_t x87_register_forms[8] = {
    bits(0xC0, 0xFF),                                                                             // D8
    bits(0xC0, 0xD0) | bits(0xD8, 0xE1) | bits(0xE4, 0xE5) | bits(0xE8, 0xEE) | bits(0xF0, 0xFF), // D9
    bits(0xC0, 0xDF) | bits(0xE9, 0xE9),                                                          // DA
    bits(0xC0, 0xE4) | bits(0xE8, 0xF7),                                                          // DB
    bits(0xC0, 0xFF),                                                                             // DC
    bits(0xC0, 0xEF),                                                                             // DD
    bits(0xC0, 0xD7) | bits(0xD9, 0xD9) | bits(0xE0, 0xFF),                                       // DE
    bits(0xC0, 0xE0) | bits(0xE8, 0xF7),                                                          // DF
};

// Memory forms (by ModRM reg) of the x87 escapes that the tables leave blank: D9 /1, DB /4,
// DB /6, DD /5.
constexpr std::uint8_t x87_blank_memory_forms[8] = {0, 0x02, 0, 0x50, 0, 0x20, 0, 0};

bool is_prefix(std::uint8_t b) {
    switch (b) {
    case 0xF0:
    case 0xF2:
    case 0xF3:
    case 0x2E:
    case 0x36:
    case 0x3E:
    case 0x26:
    case 0x64:
    case 0x65:
    case 0x66:
    case 0x67:
        return true;
    default:
        return false;
    }
}

struct cursor {
    const std::uint8_t* code;
    std::size_t available;
    std::size_t pos = 0;
    decode_status failure = decode_status::ok;

    // The byte at pos, or a failure once the instruction would pass its end or 15 bytes.
    bool next(std::uint8_t& b) {
        if (!reserve(1)) {
            return false;
        }
        b = code[pos++];
        return true;
    }
    bool peek(std::uint8_t& b) {
        if (!reserve(1)) {
            return false;
        }
        b = code[pos];
        return true;
    }
    bool reserve(std::size_t count) {
        if (pos + count > max_length) {
            failure = decode_status::undefined;
            return false;
        }
        if (pos + count > available) {
            failure = decode_status::truncated;
            return false;
        }
        return true;
    }
    bool skip(std::size_t count) {
        if (!reserve(count)) {
            return false;
        }
        pos += count;
        return true;
    }
};

// Reads the SIB byte and displacement that follow a ModRM already consumed.
bool read_memory_operand(cursor& c, decoded_insn& out) {
    const std::uint8_t mod = out.modrm >> 6, rm = out.modrm & 7;
    if (mod == 3) {
        return true;
    }
    std::uint8_t disp = 0;
    if (out.address_size) {
        disp = mod == 1 ? 1 : (mod == 2 || (mod == 0 && rm == 6)) ? 2 : 0;
    } else {
        if (rm == 4) {
            std::uint8_t sib = 0;
            if (!c.next(sib)) {
                return false;
            }
            if (mod == 0 && (sib & 7) == 5) {
                disp = 4;
            }
        }
        if (mod == 1) {
            disp = 1;
        } else if (mod == 2 || (mod == 0 && rm == 5)) {
            disp = 4;
        }
    }
    out.disp_size = disp;
    return c.skip(disp);
}

bool read_modrm(cursor& c, decoded_insn& out) {
    if (!c.next(out.modrm)) {
        return false;
    }
    out.has_modrm = true;
    return read_memory_operand(c, out);
}

bool read_imm(cursor& c, decoded_insn& out, std::size_t size) {
    if (out.imm_size == 0) {
        out.imm_offset = static_cast<std::uint8_t>(c.pos);
    }
    out.imm_size = static_cast<std::uint8_t>(out.imm_size + size);
    return c.skip(size);
}

// Applies one shape letter. The ModRM byte is peeked first so forms can be refused before any
// displacement is read.
decode_status apply_shape(cursor& c, decoded_insn& out, char shape) {
    const std::size_t z = out.operand_size ? 2 : 4;
    std::uint8_t modrm = 0;
    const bool wants_modrm = shape == 'M' || shape == 'm' || shape == 'r' || shape == 'C' || shape == 'B' ||
                             shape == 'Z' || shape == 'I' || shape == 'R';
    if (wants_modrm) {
        if (!c.peek(modrm)) {
            return c.failure;
        }
        const bool reg_form = (modrm >> 6) == 3;
        if ((shape == 'm' && reg_form) || ((shape == 'r' || shape == 'R') && !reg_form)) {
            return decode_status::undefined;
        }
        if (shape == 'C') {
            out.modrm = modrm;
            out.has_modrm = true;
            c.pos++;
        } else if (!read_modrm(c, out)) {
            return c.failure;
        }
    }
    bool ok = true;
    switch (shape) {
    case '.':
    case 'P':
        return decode_status::undefined;
    case 'S':
        return decode_status::unsupported;
    case 'b':
    case 'B':
    case 'I':
    case 'R':
        ok = read_imm(c, out, 1);
        break;
    case 'w':
        ok = read_imm(c, out, 2);
        break;
    case 'z':
    case 'Z':
    case 'J':
        ok = read_imm(c, out, z);
        break;
    default:
        break;
    }
    return ok ? decode_status::ok : c.failure;
}

decode_status decode_x87(cursor& c, decoded_insn& out) {
    std::uint8_t modrm = 0;
    if (!c.peek(modrm)) {
        return c.failure;
    }
    const unsigned escape = out.opcode - 0xD8u;
    if (modrm >= 0xC0) {
        if (!((x87_register_forms[escape] >> (modrm - 0xC0)) & 1)) {
            return decode_status::undefined;
        }
    } else if ((x87_blank_memory_forms[escape] >> ((modrm >> 3) & 7)) & 1) {
        return decode_status::undefined;
    }
    return read_modrm(c, out) ? decode_status::ok : c.failure;
}

decode_status decode_one_byte_special(cursor& c, decoded_insn& out) {
    const std::uint8_t op = out.opcode;
    std::uint8_t modrm = 0;
    switch (op) {
    case 0x9A: // CALL ptr16:32 / ptr16:16
    case 0xEA: // JMP ptr16:32 / ptr16:16
        return read_imm(c, out, out.operand_size ? 4 : 6) ? decode_status::ok : c.failure;
    case 0xA0:
    case 0xA1:
    case 0xA2:
    case 0xA3: // MOV with moffs, sized by the address size
        return read_imm(c, out, out.address_size ? 2 : 4) ? decode_status::ok : c.failure;
    case 0xC8: // ENTER imm16, imm8
        return read_imm(c, out, 3) ? decode_status::ok : c.failure;
    default:
        break;
    }
    if (op >= 0xD8 && op <= 0xDF) {
        return decode_x87(c, out);
    }
    if (!c.peek(modrm)) {
        return c.failure;
    }
    const std::uint8_t mod = modrm >> 6, reg = (modrm >> 3) & 7;
    switch (op) {
    case 0x62: // BOUND; its register form is the EVEX escape
        return mod == 3 ? decode_status::unsupported : apply_shape(c, out, 'M');
    case 0xC4: // LES / LDS; their register forms are the VEX escapes
    case 0xC5:
        return mod == 3 ? decode_status::unsupported : apply_shape(c, out, 'M');
    case 0x8C: // MOV r/m, Sreg and MOV Sreg, r/m: there are six segment registers
    case 0x8E:
        return reg <= 5 ? apply_shape(c, out, 'M') : decode_status::undefined;
    case 0x8D: // LEA needs a memory operand
        return apply_shape(c, out, 'm');
    case 0x8F: // POP r/m; other reg values belong to XOP when the map field is 8 or more
        if (reg == 0) {
            return apply_shape(c, out, 'M');
        }
        return (modrm & 0x1F) >= 8 ? decode_status::unsupported : decode_status::undefined;
    case 0xC6: // MOV r/m8, imm8; C6 F8 ib is XABORT
        return reg == 0        ? apply_shape(c, out, 'B')
               : modrm == 0xF8 ? apply_shape(c, out, 'I')
                               : decode_status::undefined;
    case 0xC7: // MOV r/m, imm; C7 F8 is XBEGIN rel16/32
        if (reg == 0) {
            return apply_shape(c, out, 'Z');
        }
        if (modrm != 0xF8) {
            return decode_status::undefined;
        }
        c.pos++;
        out.has_modrm = true;
        out.modrm = modrm;
        return read_imm(c, out, out.operand_size ? 2 : 4) ? decode_status::ok : c.failure;
    case 0xF6: // group 3: only TEST carries an immediate
        return reg <= 1 ? apply_shape(c, out, 'B') : apply_shape(c, out, 'M'); // /1 aliases TEST
    case 0xF7:
        return reg <= 1 ? apply_shape(c, out, 'Z') : apply_shape(c, out, 'M');
    case 0xFE: // group 4: INC, DEC
        return reg <= 1 ? apply_shape(c, out, 'M') : decode_status::undefined;
    case 0xFF: // group 5: far CALL / JMP need memory; /7 is blank
        if (reg == 7 || ((reg == 3 || reg == 5) && mod == 3)) {
            return decode_status::undefined;
        }
        return apply_shape(c, out, 'M');
    default:
        return decode_status::undefined;
    }
}

// Which column of the two-byte and three-byte maps applies. As on the processor, F2 or F3 (the
// last of them) outranks 66, wherever they stand among the prefixes; an opcode with no form for
// that prefix reads as its plain form, the prefix being ignored.
int prefix_column(const decoded_insn& insn) {
    switch (insn.last_rep ? insn.last_rep : insn.operand_size ? 0x66 : 0) {
    case 0x66:
        return 1;
    case 0xF3:
        return 2;
    case 0xF2:
        return 3;
    default:
        return 0;
    }
}

// Whether the prefixed form of an opcode exists for the ModRM that follows; when it does not, the
// opcode reads as its plain form.
bool form_fits(cursor c, char shape) {
    if (shape == '.') {
        return false;
    }
    std::uint8_t modrm = 0;
    if ((shape == 'm' || shape == 'r' || shape == 'R') && c.peek(modrm)) {
        return shape == 'm' ? (modrm >> 6) != 3 : (modrm >> 6) == 3;
    }
    return true;
}

// LOCK is defined only on a memory destination of the read-modify-write instructions that the
// Intel SDM lists under LOCK (vol. 2A, "LOCK"): ADD ADC AND BTC BTR BTS CMPXCHG CMPXCHG8B DEC
// INC NEG NOT OR SBB SUB XOR XADD XCHG. On anything else, a register destination included, the
// processor raises #UD. The same list, with LOCK, is where F2/F3 act as XACQUIRE/XRELEASE, so
// this check also settles LOCK beside a repeat prefix.
bool lock_allowed(const decoded_insn& insn) {
    if (!insn.has_modrm || (insn.modrm >> 6) == 3) {
        return false;
    }
    const std::uint8_t op = insn.opcode, reg = (insn.modrm >> 3) & 7;
    if (insn.map == opcode_map::one_byte) {
        if (op < 0x40) {
            // ADD OR ADC SBB AND SUB XOR with r/m as the destination (00/01, 08/09, ...); not
            // the forms with a register destination (02/03, ...), not CMP (38..3F).
            return (op & 7) <= 1 && (op & 0xF8) != 0x38;
        }
        switch (op) {
        case 0x80:
        case 0x81:
        case 0x82:
        case 0x83:
            return reg != 7;
        case 0x86:
        case 0x87:
            return true;
        case 0xF6:
        case 0xF7:
            return reg == 2 || reg == 3;
        case 0xFE:
        case 0xFF:
            return reg <= 1;
        default:
            return false;
        }
    }
    if (insn.map != opcode_map::map_0f) {
        return false;
    }
    switch (op) {
    case 0xAB: // BTS
    case 0xB3: // BTR
    case 0xBB: // BTC
    case 0xB0: // CMPXCHG
    case 0xB1:
    case 0xC0: // XADD
    case 0xC1:
        return true;
    case 0xBA: // BTS BTR BTC imm8
        return reg >= 5;
    case 0xC7: // CMPXCHG8B
        return reg == 1;
    default:
        return false;
    }
}

decode_status decode_0f_special(cursor& c, decoded_insn& out, int column) {
    std::uint8_t modrm = 0;
    if (!c.peek(modrm)) {
        return c.failure;
    }
    const std::uint8_t mod = modrm >> 6, reg = (modrm >> 3) & 7;
    const bool reg_form = mod == 3;
    switch (out.opcode) {
    case 0x00: // group 6
        return reg <= 5 ? apply_shape(c, out, 'M') : decode_status::undefined;
    case 0x01: // group 7
        if (!reg_form) {
            return reg != 5 ? apply_shape(c, out, 'M') : decode_status::undefined;
        }
        switch (modrm) {
        // clang-format off
        case 0xC1: case 0xC2: case 0xC3: case 0xC4: // VMCALL VMLAUNCH VMRESUME VMXOFF
        case 0xC8: case 0xC9:                       // MONITOR MWAIT
        case 0xCA: case 0xCB:                       // CLAC STAC
        case 0xCF:                                  // ENCLS
        case 0xD0: case 0xD1:                       // XGETBV XSETBV
        case 0xD4: case 0xD5: case 0xD6: case 0xD7: // VMFUNC XEND XTEST ENCLU
        case 0xD8: case 0xD9: case 0xDA: case 0xDB: // VMRUN VMMCALL VMLOAD VMSAVE
        case 0xDC: case 0xDD: case 0xDE: case 0xDF: // STGI CLGI SKINIT INVLPGA
        case 0xF8: case 0xF9:                       // SWAPGS (faults outside 64-bit mode) RDTSCP
            // clang-format on
            return apply_shape(c, out, 'M');
        default:
            // SMSW r (/4) and LMSW r (/6)
            return reg == 4 || reg == 6 ? apply_shape(c, out, 'M') : decode_status::undefined;
        }
    case 0x0D: // PREFETCHW
        return reg == 1 ? apply_shape(c, out, 'm') : decode_status::undefined;
    case 0x18: // PREFETCHh /0../3 need memory; the rest of the group is hint-NOP space
        return !reg_form || reg >= 4 ? apply_shape(c, out, 'M') : decode_status::undefined;
    case 0xA6: // VIA PadLock: MONTMUL XSHA1 XSHA256
        return modrm == 0xC0 || modrm == 0xC8 || modrm == 0xD0 ? apply_shape(c, out, 'M')
                                                               : decode_status::undefined;
    case 0xA7: // VIA PadLock: XSTORE and the XCRYPT modes
        return reg_form && (modrm & 7) == 0 && reg <= 5 ? apply_shape(c, out, 'M') : decode_status::undefined;
    case 0x71: // shift groups with imm8: register forms /2 /4 /6 (0F 73 also /3 /7 with 66)
    case 0x72:
    case 0x73: {
        column = column > 1 ? 0 : column;
        if (!reg_form) {
            return decode_status::undefined;
        }
        bool defined = false;
        if (out.opcode == 0x73) {
            defined = reg == 2 || reg == 6 || (column == 1 && (reg == 3 || reg == 7));
        } else {
            defined = reg == 2 || reg == 4 || reg == 6;
        }
        return defined ? apply_shape(c, out, 'R') : decode_status::undefined;
    }
    case 0x78: // VMREAD; 66: EXTRQ xmm, imm8, imm8; F2: INSERTQ xmm, xmm, imm8, imm8 (registers only)
        // VMREAD and VMWRITE are NP forms (#UD after 66, F2 or F3), and F3 starts no other form.
        if (column == 2) {
            return decode_status::undefined;
        }
        if (column == 0 || !reg_form) {
            return apply_shape(c, out, 'M');
        }
        return apply_shape(c, out, 'R') == decode_status::ok && read_imm(c, out, 1) ? decode_status::ok
                                                                                    : c.failure;
    case 0x79: // VMWRITE; 66: EXTRQ xmm, xmm; F2: INSERTQ xmm, xmm; all read one ModRM
        return column == 2 ? decode_status::undefined : apply_shape(c, out, 'M');
    case 0xAE: // group 15: the state saves take any prefix; LFENCE MFENCE SFENCE are E8 F0 F8
        if (!reg_form) {
            return apply_shape(c, out, 'M');
        }
        return modrm == 0xE8 || modrm == 0xF0 || modrm == 0xF8 ? apply_shape(c, out, 'M')
                                                               : decode_status::undefined;
    case 0xBA: // group 8: BT BTS BTR BTC with imm8
        return reg >= 4 ? apply_shape(c, out, 'I') : decode_status::undefined;
    case 0xC7: // group 9: CMPXCHG8B XRSTORS XSAVEC XSAVES VMPTRLD/VMCLEAR/VMXON VMPTRST in memory,
               // RDRAND RDSEED (RDPID) in registers
        if (!reg_form) {
            return reg != 0 && reg != 2 ? apply_shape(c, out, 'M') : decode_status::undefined;
        }
        return reg >= 6 ? apply_shape(c, out, 'M') : decode_status::undefined;
    default:
        return decode_status::undefined;
    }
}

} // namespace

decode_status decode_insn(const std::uint8_t* code, std::size_t available, decoded_insn& out) {
    out = decoded_insn{};
    cursor c{code, available};
    std::uint8_t b = 0;
    bool lock = false;
    for (;;) {
        if (!c.peek(b)) {
            return c.failure;
        }
        if (!is_prefix(b)) {
            break;
        }
        if (b == 0x66) {
            out.operand_size = true;
        } else if (b == 0x67) {
            out.address_size = true;
        } else if (b == 0xF2 || b == 0xF3) {
            // LOCK and the repeat prefixes share a group, but the processor keeps the LOCK
            // wherever it stands: F0 F3 0F B8 is LOCK POPCNT (#UD), not POPCNT.
            out.last_rep = b;
        } else if (b == 0xF0) {
            lock = true;
        } else {
            out.segment = b; // the last one counts
        }
        c.pos++;
    }
    c.pos++;
    decode_status status = decode_status::ok;
    if (b != 0x0F) {
        out.opcode = b;
        const char shape = one_byte_shape[b];
        status = shape == 'x' ? decode_one_byte_special(c, out) : apply_shape(c, out, shape);
    } else {
        if (!c.next(b)) {
            return c.failure;
        }
        out.map = opcode_map::map_0f;
        const char* shapes = map_0f_shape[b];
        if (b == 0x38 || b == 0x3A) {
            out.map = b == 0x38 ? opcode_map::map_0f38 : opcode_map::map_0f3a;
            const auto& table = b == 0x38 ? map_0f38_shape : map_0f3a_shape;
            if (!c.next(b)) {
                return c.failure;
            }
            shapes = table[b];
        }
        out.opcode = b;
        int column = prefix_column(out);
        if (column != 0 && !form_fits(c, shapes[column])) {
            column = 0;
        }
        status =
            shapes[column] == 'x' ? decode_0f_special(c, out, column) : apply_shape(c, out, shapes[column]);
    }
    if (status == decode_status::ok && lock && !lock_allowed(out)) {
        status = decode_status::undefined;
    }
    if (status != decode_status::ok) {
        out.length = 0;
        return status;
    }
    out.length = static_cast<std::uint8_t>(c.pos);
    return decode_status::ok;
}

namespace {

// The immediate bytes of a VEX, EVEX or XOP instruction: every form of the 0F 3A map and of
// XOP's map 8 has an imm8, XOP's map 0A an imm32, and in the 0F map the forms that carry one in
// their legacy encoding keep it (shuffles, shifts by an immediate, compares, PINSRW/PEXTRW).
std::size_t extended_imm_size(std::uint8_t map, std::uint8_t opcode) {
    switch (map) {
    case 1:
        return (opcode >= 0x70 && opcode <= 0x73) || opcode == 0xC2 || (opcode >= 0xC4 && opcode <= 0xC6) ? 1
                                                                                                          : 0;
    case 3:
    case 8:
        return 1;
    case 10:
        return 4;
    default:
        return 0;
    }
}

// The rest of an extended encoding after its prefixes, starting at its escape byte.
decode_status decode_extended(cursor& c, decoded_insn& out) {
    std::uint8_t escape = 0, p0 = 0, p1 = 0, p2 = 0;
    if (!c.next(escape)) {
        return c.failure;
    }
    out.map = opcode_map::extended;
    if (escape == 0x0F) { // 3DNow!: 0F 0F, ModRM, its operand, and the opcode as a suffix byte
        if (!c.skip(1) || !read_modrm(c, out)) {
            return c.failure;
        }
        out.opcode = 0x0F;
        return read_imm(c, out, 1) ? decode_status::ok : c.failure;
    }
    std::uint8_t map = 1;
    bool known = false;
    switch (escape) {
    case 0xC5: // VEX, 2 bytes: the 0F map
        if (!c.next(p0)) {
            return c.failure;
        }
        known = true;
        break;
    case 0xC4: // VEX, 3 bytes
    case 0x8F: // XOP
        if (!c.next(p0) || !c.next(p1)) {
            return c.failure;
        }
        map = p0 & 0x1F;
        known = escape == 0xC4 ? map >= 1 && map <= 3 : map >= 8 && map <= 10;
        break;
    case 0x62: // EVEX
        if (!c.next(p0) || !c.next(p1) || !c.next(p2)) {
            return c.failure;
        }
        map = p0 & 0x07;
        known = (map >= 1 && map <= 3) || map == 5 || map == 6;
        break;
    default:
        break;
    }
    if (!known) {
        return decode_status::undefined;
    }
    if (!c.next(out.opcode)) {
        return c.failure;
    }
    // VZEROUPPER and VZEROALL (VEX 0F 77) are the one form without a ModRM byte.
    if (!(escape != 0x62 && escape != 0x8F && map == 1 && out.opcode == 0x77) && !read_modrm(c, out)) {
        return c.failure;
    }
    const std::size_t imm = extended_imm_size(map, out.opcode);
    return imm == 0 || read_imm(c, out, imm) ? decode_status::ok : c.failure;
}

} // namespace

decode_status decode_insn_for_scan(const std::uint8_t* code, std::size_t available, decoded_insn& out) {
    const decode_status status = decode_insn(code, available, out);
    if (status != decode_status::unsupported) {
        return status;
    }
    out = decoded_insn{};
    cursor c{code, available};
    std::uint8_t b = 0;
    while (c.peek(b) && is_prefix(b)) {
        out.operand_size = out.operand_size || b == 0x66;
        out.address_size = out.address_size || b == 0x67;
        c.pos++;
    }
    const decode_status rest = decode_extended(c, out);
    if (rest != decode_status::ok) {
        out.length = 0;
        return rest;
    }
    out.length = static_cast<std::uint8_t>(c.pos);
    return decode_status::ok;
}
