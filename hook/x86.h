// The x86-32 instructions the hook engine writes, each laid out byte for byte as the processor
// reads it, with its encoding beside it. A relative operand counts from the end of its
// instruction, so each one is built from the address it will run at and the address it must
// reach; the host's jump at a fixed game site is built the same way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__BYTE_ORDER__)
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the operands below are stored in x86 byte order");
#endif

namespace x86 {

#pragma pack(push, 1)

// E9 xxxxxxxx: JMP +5+xxxxxxxx
struct jmp_rel32 {
    std::uint8_t opcode;
    std::uint32_t operand;
};

// 0F 8c xxxxxxxx: Jcc +6+xxxxxxxx, c the condition (the low nibble of the short form 7c)
struct jcc_rel32 {
    std::uint8_t escape;
    std::uint8_t opcode;
    std::uint32_t operand;
};

// 68 xxxxxxxx: PUSH xxxxxxxx
struct push_imm32 {
    std::uint8_t opcode;
    std::uint32_t operand;
};

// 83 3D xxxxxxxx ii: CMP DWORD PTR [xxxxxxxx], ii (ii sign-extended to 32 bits)
struct cmp_mem32_imm8 {
    std::uint8_t opcode;
    std::uint8_t modrm;
    std::uint32_t address;
    std::int8_t value;
};

#pragma pack(pop)

static_assert(sizeof(jmp_rel32) == 5 && sizeof(jcc_rel32) == 6 && sizeof(push_imm32) == 5 &&
                  sizeof(cmp_mem32_imm8) == 7,
              "each instruction is exactly its encoding");

// The condition of Jcc that is taken on "greater" (signed): JG.
constexpr std::uint8_t condition_greater = 0xF;

// The JMP that, placed at site, lands on target.
constexpr jmp_rel32 jmp(std::uint32_t site, std::uint32_t target) {
    return {0xE9, target - (site + 5u)};
}

// The Jcc of condition (0..15) that, placed at site, lands on target when taken.
constexpr jcc_rel32 jcc(std::uint8_t condition, std::uint32_t site, std::uint32_t target) {
    return {0x0F, static_cast<std::uint8_t>(0x80 | (condition & 0x0F)), target - (site + 6u)};
}

constexpr push_imm32 push(std::uint32_t value) {
    return {0x68, value};
}

// FF /2 (CALL r/m32) and FF /4 (JMP r/m32) differ only in the ModRM's reg field: the ModRM of
// the JMP through the operand a CALL names.
constexpr std::uint8_t jmp_from_call_modrm(std::uint8_t call_modrm) {
    return static_cast<std::uint8_t>((call_modrm & 0xC7) | (4 << 3));
}

// The CMP of the 32-bit value at address with value.
constexpr cmp_mem32_imm8 cmp_dword(std::uint32_t address, std::int8_t value) {
    return {0x83, 0x3D, address, value};
}

// Stores an instruction at out, which needs no alignment, and answers its length.
template <class Insn> std::size_t put(std::uint8_t* out, const Insn& insn) {
    std::memcpy(out, &insn, sizeof insn);
    return sizeof insn;
}

} // namespace x86
