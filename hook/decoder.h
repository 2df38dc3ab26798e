// x86-32 instruction-length decoder. It reads one instruction of 32-bit protected-mode code and
// says how long it is and where its parts lie, so the trampoline builder can copy whole
// instructions and find the relative branches it must move. It covers the one-byte, 0F, 0F38 and
// 0F3A maps with every legacy prefix; VEX, EVEX, XOP and 3DNow! encodings are refused on purpose,
// because nothing the hook engine patches needs them and a wrong guess would crash the game.
// For looking through a function (never for copying), a second call also gives their lengths:
// none of them is a branch, so their length is all the look needs.
#pragma once

#include <cstddef>
#include <cstdint>

enum class decode_status : std::uint8_t {
    ok,          // a defined instruction; the fields of decoded_insn are valid
    truncated,   // the bytes ran out before the instruction ended
    undefined,   // no such instruction (reserved opcode, forbidden ModRM form, longer than 15 bytes)
    unsupported, // a VEX, EVEX, XOP or 3DNow! encoding: defined, but not decoded here
};

enum class opcode_map : std::uint8_t {
    one_byte,
    map_0f,
    map_0f38,
    map_0f3a,
    extended, // VEX, EVEX, XOP or 3DNow!: from decode_insn_for_scan only
};

struct decoded_insn {
    std::uint8_t length = 0;
    opcode_map map = opcode_map::one_byte;
    std::uint8_t opcode = 0; // the last opcode byte (after 0F, 0F 38 or 0F 3A)
    bool has_modrm = false;
    std::uint8_t modrm = 0;
    std::uint8_t disp_size = 0;
    std::uint8_t imm_offset = 0; // first immediate (or branch displacement), if imm_size != 0
    std::uint8_t imm_size = 0;   // all immediate bytes, including a second one (ENTER, EXTRQ)
    bool operand_size = false;   // a 66 prefix was present
    bool address_size = false;   // a 67 prefix was present
    std::uint8_t last_rep = 0;   // 0, 0xF2 or 0xF3: the last repeat prefix
    std::uint8_t segment = 0;    // 0 or the last segment override: 0x26, 0x2E, 0x36, 0x3E, 0x64, 0x65
};

// Decodes the instruction at code[0 .. available). Never reads past available or past 15 bytes.
decode_status decode_insn(const std::uint8_t* code, std::size_t available, decoded_insn& out);

// decode_insn, except that a VEX, EVEX, XOP or 3DNow! encoding in a known map is given its
// length (map extended, with its opcode, ModRM and immediates) instead of unsupported. The
// opcode within the map is not checked.
decode_status decode_insn_for_scan(const std::uint8_t* code, std::size_t available, decoded_insn& out);
