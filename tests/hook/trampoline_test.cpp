// The trampoline builder on byte buffers at chosen addresses: relative branches moved to their
// old targets with the trampoline above and below the target (and across the top of the
// address space), branches that stay inside the copied bytes kept inside, CALL $+5, the
// instruction-start map for moving threads, short functions with and without fill after them,
// everything it must refuse, and the look through the whole function: branches back from far
// away, through jump tables and past instructions the decoder refuses or knows for scanning only,
// and the functions a hook once broke (fill taken from the next function, one bound per jump,
// calls handed the trampoline's return address, pushes, segments, computed jumps, unreadable
// tables, stores into the compared place).
#include "hook/decoder.h"
#include "hook/trampoline.h"
#include "hook/x86.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;

bytes operator+(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct placement {
    const char* name;
    std::uint32_t target, trampoline;
};
const placement placements[] = {
    {"trampoline above the target", 0x00401000, 0x7ff10000},
    {"trampoline below the target", 0x7ff10000, 0x00401000},
    {"target near the top, trampoline near the bottom", 0xfffff000, 0x00010000},
};

// The instructions of a built trampoline, as (offset, decoded) pairs.
std::vector<std::pair<std::size_t, decoded_insn>> listing(const trampoline& t) {
    std::vector<std::pair<std::size_t, decoded_insn>> out;
    std::size_t at = 0;
    while (at < t.size) {
        decoded_insn insn;
        if (decode_insn(t.code + at, t.size - at, insn) != decode_status::ok) {
            ADD_FAILURE() << "undecodable trampoline byte at " << at;
            break;
        }
        out.emplace_back(at, insn);
        at += insn.length;
    }
    return out;
}

// Where the relative branch at trampoline offset at leads, for a trampoline at base.
std::uint32_t branch_target(const trampoline& t, std::uint32_t base, std::size_t at,
                            const decoded_insn& insn) {
    std::uint32_t raw = 0;
    for (std::size_t i = 0; i < insn.imm_size; ++i) {
        raw |= std::uint32_t{t.code[at + insn.imm_offset + i]} << (8 * i);
    }
    const std::int32_t disp =
        insn.imm_size == 1 ? static_cast<std::int8_t>(raw) : static_cast<std::int32_t>(raw);
    return base + static_cast<std::uint32_t>(at + insn.length) + static_cast<std::uint32_t>(disp);
}

trampoline build(const bytes& code, const placement& at, trampoline_status expected = trampoline_status::ok) {
    trampoline t;
    EXPECT_EQ(build_trampoline(code.data(), code.size(), at.target, at.trampoline, t), expected) << at.name;
    return t;
}

struct relocation_case {
    const char* text;
    bytes code;
    std::size_t branch_offset;  // of the branch in the target
    std::int32_t target_offset; // its target, relative to the target's start
    std::uint8_t new_opcode;    // the opcode of its moved form (after 0F for a Jcc)
    bool jumps_back;
};

std::vector<relocation_case> relocation_cases() {
    std::vector<relocation_case> cases = {
        // jmp +10h
        {"E9 jmp rel32", {0xE9, 0x10, 0x00, 0x00, 0x00}, 0, 0x15, 0xE9, false},
        // jmp short +10h ; int3 x3
        {"EB jmp short over fill", {0xEB, 0x10, 0xCC, 0xCC, 0xCC}, 0, 0x12, 0xE9, false},
        // jmp short -10h ; int3 x3
        {"EB jmp short backwards", {0xEB, 0xF0, 0xCC, 0xCC, 0xCC}, 0, 2 - 0x10, 0xE9, false},
    };
    for (std::uint8_t cc = 0; cc < 16; ++cc) {
        const auto short_jcc = static_cast<std::uint8_t>(0x70 | cc),
                   near_jcc = static_cast<std::uint8_t>(0x80 | cc);
        // cmp ecx, edx ; jcc short +10h ; nop
        cases.push_back({"Jcc rel8", {0x39, 0xD1, short_jcc, 0x10, 0x90}, 2, 0x14, near_jcc, true});
        // cmp ecx, edx ; jcc short -20h ; nop
        cases.push_back(
            {"Jcc rel8 backwards", {0x39, 0xD1, short_jcc, 0xE0, 0x90}, 2, 4 - 0x20, near_jcc, true});
        // cmp ecx, edx ; jcc near +100h
        cases.push_back(
            {"Jcc rel32", {0x39, 0xD1, 0x0F, near_jcc, 0x00, 0x01, 0x00, 0x00}, 2, 0x108, near_jcc, true});
    }
    return cases;
}

// The encodings the engine writes, byte for byte, including displacements that wrap around the
// top of the address space.
TEST(trampoline, encodes_each_instruction_it_writes) {
    struct encoding_case {
        const char* text;
        bytes encoded;
        bytes expected;
    };
    const auto encode = [](const auto& insn) {
        bytes out(sizeof insn);
        EXPECT_EQ(x86::put(out.data(), insn), sizeof insn);
        return out;
    };
    const encoding_case cases[] = {
        {"jmp forward", encode(x86::jmp(0x45de5c, 0x6a001000)), {0xE9, 0x9F, 0x31, 0xBA, 0x69}},
        {"jmp backward", encode(x86::jmp(0x45de5c, 0x401000)), {0xE9, 0x9F, 0x31, 0xFA, 0xFF}},
        {"jmp to the next instruction", encode(x86::jmp(0x45de5c, 0x45de61)), {0xE9, 0x00, 0x00, 0x00, 0x00}},
        {"jmp across the top of the address space",
         encode(x86::jmp(0xfffffff0, 0x10)),
         {0xE9, 0x1B, 0x00, 0x00, 0x00}},
        {"jmp [ebx+ecx*4+8] from call [ebx+ecx*4+8]", {0xFF, x86::jmp_from_call_modrm(0x54)}, {0xFF, 0x64}},
        {"jmp eax from call eax", {0xFF, x86::jmp_from_call_modrm(0xD0)}, {0xFF, 0xE0}},
        {"jmp [mem] from call [mem]", {0xFF, x86::jmp_from_call_modrm(0x15)}, {0xFF, 0x25}},
        {"jnz forward", encode(x86::jcc(0x5, 0x401000, 0x401106)), {0x0F, 0x85, 0x00, 0x01, 0x00, 0x00}},
        {"jg, condition from a short form's opcode",
         encode(x86::jcc(0x7F, 0x401000, 0x401000)),
         {0x0F, 0x8F, 0xFA, 0xFF, 0xFF, 0xFF}},
        {"push imm32", encode(x86::push(0x00401005)), {0x68, 0x05, 0x10, 0x40, 0x00}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.encoded, c.expected) << c.text;
    }
}

TEST(trampoline, moves_each_relative_branch_to_its_old_target) {
    for (const auto& at : placements) {
        for (const auto& c : relocation_cases()) {
            SCOPED_TRACE(std::string(c.text) + ", " + at.name);
            const trampoline t = build(c.code, at);
            const auto insns = listing(t);
            ASSERT_FALSE(insns.empty());
            const int moved_at = trampoline_offset_for(t, c.branch_offset);
            ASSERT_GE(moved_at, 0);
            bool found = false;
            for (const auto& [offset, insn] : insns) {
                if (offset != static_cast<std::size_t>(moved_at)) {
                    continue;
                }
                found = true;
                EXPECT_EQ(insn.opcode, c.new_opcode);
                EXPECT_EQ(insn.imm_size, 4) << "moved branches take the rel32 form";
                EXPECT_EQ(branch_target(t, at.trampoline, offset, insn),
                          at.target + static_cast<std::uint32_t>(c.target_offset));
            }
            EXPECT_TRUE(found);
            EXPECT_EQ(t.jumps_back, c.jumps_back);
            if (c.jumps_back) {
                const auto& [offset, insn] = insns.back();
                EXPECT_EQ(t.code[offset], 0xE9);
                EXPECT_EQ(branch_target(t, at.trampoline, offset, insn), at.target + t.copied);
            }
        }
    }
}

// A copied call runs as a push of its old return address and a jump to the callee, so the callee
// sees the return address it sees unhooked (a get-pc thunk, data after the call) and returns
// past the patch, where the function goes on.
TEST(trampoline, moves_a_call_as_a_push_of_its_old_return_address_and_a_jump) {
    struct call_case {
        const char* text;
        bytes code;
        std::size_t call_offset, call_end;
        std::int64_t callee; // E8: relative to the target
        bytes jump_operand;  // FF /2: the bytes after FF in the JMP
    };
    const call_case cases[] = {
        // call +10h ; nop
        {"E8 call rel32", {0xE8, 0x10, 0x00, 0x00, 0x00, 0x90}, 0, 5, 0x15, {}},
        // call -1000h
        {"E8 call backwards", {0xE8, 0x00, 0xF0, 0xFF, 0xFF}, 0, 5, 5 - 0x1000, {}},
        // push ebp ; mov ebp, esp ; call +10h
        {"E8 call after a frame set-up", {0x55, 0x89, 0xE5, 0xE8, 0x10, 0x00, 0x00, 0x00}, 3, 8, 0x18, {}},
        // nop ; nop ; nop ; call eax
        {"FF D0 call eax", {0x90, 0x90, 0x90, 0xFF, 0xD0}, 3, 5, 0, {0xE0}},
        // call [401000h]
        {"FF 15 call [mem]", {0xFF, 0x15, 0x00, 0x10, 0x40, 0x00}, 0, 6, 0, {0x25, 0x00, 0x10, 0x40, 0x00}},
        // nop ; call [ebx+ecx*4+8]
        {"FF 54 8B 08 call [ebx+ecx*4+8]", {0x90, 0xFF, 0x54, 0x8B, 0x08}, 1, 5, 0, {0x64, 0x8B, 0x08}},
    };
    for (const auto& at : placements) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.text) + ", " + at.name);
            const trampoline t = build(c.code, at);
            const int moved_at = trampoline_offset_for(t, c.call_offset);
            ASSERT_GE(moved_at, 0);
            const auto m = static_cast<std::size_t>(moved_at);
            const std::uint32_t back = at.target + static_cast<std::uint32_t>(c.call_end);
            const bytes push = {0x68, static_cast<std::uint8_t>(back), static_cast<std::uint8_t>(back >> 8),
                                static_cast<std::uint8_t>(back >> 16), static_cast<std::uint8_t>(back >> 24)};
            EXPECT_EQ(bytes(t.code + m, t.code + m + 5), push) << "push of the old return address";
            if (c.jump_operand.empty()) {
                decoded_insn jump;
                ASSERT_EQ(decode_insn(t.code + m + 5, t.size - m - 5, jump), decode_status::ok);
                EXPECT_EQ(t.code[m + 5], 0xE9);
                EXPECT_EQ(branch_target(t, at.trampoline, m + 5, jump),
                          at.target + static_cast<std::uint32_t>(c.callee));
            } else {
                EXPECT_EQ(bytes(t.code + m + 5, t.code + m + 6 + c.jump_operand.size()),
                          bytes{0xFF} + c.jump_operand)
                    << "JMP through the operand the CALL named";
            }
        }
    }
    // call esp, call [esp+4], call far: the push would move the operand, or a far return is
    // expected
    const bytes refused[] = {
        {0x90, 0x90, 0x90, 0xFF, 0xD4},             // nop x3 ; call esp
        {0x90, 0xFF, 0x54, 0x24, 0x04},             // nop ; call [esp+4]
        {0x9A, 0x00, 0x10, 0x40, 0x00, 0x1B, 0x00}, // call far 001Bh:401000h
        {0x90, 0x90, 0x90, 0xFF, 0x18},             // nop x3 ; call far [eax]
        {0x90, 0x90, 0x66, 0xFF, 0xD0},             // nop x2 ; call ax
    };
    for (const auto& code : refused) {
        trampoline t;
        EXPECT_EQ(build_trampoline(code.data(), code.size(), 0x401000, 0x7ff10000, t),
                  trampoline_status::unsupported_branch);
    }
}

TEST(trampoline, keeps_branches_that_stay_inside_the_copied_bytes) {
    const placement& at = placements[0];
    {
        // L: dec ecx ; jnz L ; lea eax, [ecx+7]
        const trampoline t = build({0x49, 0x75, 0xFD, 0x8D, 0x41, 0x07, 0xC3}, at);
        const auto insns = listing(t);
        ASSERT_EQ(insns.size(), 4u);
        EXPECT_EQ(branch_target(t, at.trampoline, insns[1].first, insns[1].second), at.trampoline);
        EXPECT_EQ(branch_target(t, at.trampoline, insns[3].first, insns[3].second), at.target + 6);
    }
    {
        // jmp short +1 ; int3 ; mov eax, ecx ; inc eax
        const trampoline t = build({0xEB, 0x01, 0xCC, 0x89, 0xC8, 0x40, 0xC3}, at);
        const auto insns = listing(t);
        ASSERT_EQ(insns.size(), 4u);
        EXPECT_EQ(branch_target(t, at.trampoline, 0, insns[0].second),
                  at.trampoline + static_cast<std::uint32_t>(trampoline_offset_for(t, 3)));
        EXPECT_EQ(t.copied, 5);
    }
    {
        // xor eax, eax ; L: inc eax ; loop L ; ret
        const trampoline t = build({0x31, 0xC0, 0x40, 0xE2, 0xFD, 0xC3}, at);
        const auto insns = listing(t);
        ASSERT_EQ(insns.size(), 4u);
        EXPECT_EQ(insns[2].second.opcode, 0xE2);
        EXPECT_EQ(branch_target(t, at.trampoline, insns[2].first, insns[2].second), at.trampoline + 2);
    }
    {
        // jecxz +1 ; inc eax ; inc ecx ; nop
        const trampoline t = build({0xE3, 0x01, 0x40, 0x41, 0x90, 0xC3}, at);
        const auto insns = listing(t);
        EXPECT_EQ(branch_target(t, at.trampoline, 0, insns[0].second), at.trampoline + 3);
    }
}

TEST(trampoline, pushes_the_old_return_address_for_call_to_the_next_instruction) {
    for (const auto& at : placements) {
        SCOPED_TRACE(at.name);
        // call $+5 ; pop eax
        const trampoline t = build({0xE8, 0x00, 0x00, 0x00, 0x00, 0x58, 0xC3}, at);
        ASSERT_EQ(t.code[0], 0x68) << "push imm32";
        const std::uint32_t pushed =
            t.code[1] | t.code[2] << 8 | t.code[3] << 16 | std::uint32_t{t.code[4]} << 24;
        EXPECT_EQ(pushed, at.target + 5);
        // nop ; call $+5 ; pop eax: the push, then the copied pop is not needed, the jump back is
        const trampoline second = build({0x90, 0xE8, 0x00, 0x00, 0x00, 0x00, 0x58, 0xC3}, at);
        ASSERT_EQ(second.code[1], 0x68);
        const std::uint32_t pushed2 =
            second.code[2] | second.code[3] << 8 | second.code[4] << 16 | std::uint32_t{second.code[5]} << 24;
        EXPECT_EQ(pushed2, at.target + 6);
    }
}

TEST(trampoline, maps_every_copied_instruction_start) {
    // test ecx, ecx ; jz short +6 ; inc ecx ; inc ecx ; mov eax, ecx ; ret
    const trampoline t = build({0x85, 0xC9, 0x74, 0x06, 0x41, 0x41, 0x89, 0xC8, 0xC3}, placements[0]);
    ASSERT_EQ(t.count, 3);
    EXPECT_EQ(t.copied, 5);
    EXPECT_EQ(trampoline_offset_for(t, 0), 0);
    EXPECT_EQ(trampoline_offset_for(t, 2), 2);
    EXPECT_EQ(trampoline_offset_for(t, 4), 8) << "after the widened jz";
    EXPECT_EQ(trampoline_offset_for(t, 1), -1);
    EXPECT_EQ(trampoline_offset_for(t, 3), -1);
    EXPECT_EQ(trampoline_offset_for(t, 5), -1);
}

TEST(trampoline, takes_short_functions_followed_by_fill) {
    const bytes cases[] = {
        {0xC3, 0xCC, 0xCC, 0xCC, 0xCC},                   // ret ; int3 x4
        {0xC3, 0x90, 0x90, 0x90, 0x90},                   // ret ; nop x4
        {0xC3, 0x8D, 0xB4, 0x26, 0x00, 0x00, 0x00, 0x00}, // ret ; lea esi, [esi+eiz+0]
        {0xC3, 0x8D, 0x76, 0x00, 0x90},                   // ret ; lea esi, [esi+0] ; nop
        {0x8D, 0x41, 0x01, 0xC3, 0xCC},                   // lea eax, [ecx+1] ; ret ; int3
        {0xC2, 0x08, 0x00, 0x66, 0x90},                   // ret 8 ; xchg ax, ax
        {0xFF, 0xE0, 0x0F, 0x1F, 0x00},                   // jmp eax ; nop dword [eax]
    };
    for (const auto& code : cases) {
        std::size_t real = code[0] == 0x8D ? 4 : code[0] == 0xC2 ? 3 : code[0] == 0xFF ? 2 : 1;
        const trampoline t = build(code, placements[0]);
        EXPECT_EQ(t.copied, real);
        EXPECT_FALSE(t.jumps_back);
        EXPECT_EQ(bytes(t.code, t.code + t.size),
                  bytes(code.begin(), code.begin() + static_cast<long>(real)));
    }
}

TEST(trampoline, refuses_what_it_cannot_move_safely) {
    struct refusal {
        const char* text;
        bytes code;
        trampoline_status status;
    };
    const refusal cases[] = {
        {"loop leaving the copied bytes", {0xE2, 0x10, 0x90, 0x90, 0x90}, trampoline_status::loop_leaves},
        {"jecxz leaving the copied bytes", {0xE3, 0x10, 0x90, 0x90, 0x90}, trampoline_status::loop_leaves},
        {"jcxz (67) leaving the copied bytes",
         {0x67, 0xE3, 0x10, 0x90, 0x90},
         trampoline_status::loop_leaves},
        // xor eax, eax ; L: inc eax ; dec ecx ; nop ; nop ; jnz L ; ret
        {"a later jnz back into the patch",
         {0x31, 0xC0, 0x40, 0x49, 0x90, 0x90, 0x75, 0xFA, 0xC3},
         trampoline_status::branch_into_patch},
        // test ecx, ecx ; jz +2 ; nop ; ret ; nop ; jnz to offset 1 (reached past the ret)
        {"a branch back into the patch past a return that a branch passes",
         {0x85, 0xC9, 0x74, 0x02, 0x90, 0xC3, 0x90, 0x75, 0xF8, 0xC3},
         trampoline_status::branch_into_patch},
        // jz +2 lands inside the mov
        {"a copied branch into the middle of a copied instruction",
         {0x74, 0x02, 0xB8, 0x01, 0x00, 0x00, 0x00, 0xC3},
         trampoline_status::branch_mid_insn},
        // jz +1 ; ret ; int3 ; int3: the jz lands in the fill that the jump overwrites
        {"a branch into the overwritten fill",
         {0x74, 0x01, 0xC3, 0xCC, 0xCC},
         trampoline_status::branch_into_patch},
        {"call to a copied instruction",
         {0xE8, 0xFB, 0xFF, 0xFF, 0xFF},
         trampoline_status::unsupported_branch},
        {"jmp rel16 (66)", {0x66, 0xE9, 0x10, 0x00, 0x90}, trampoline_status::unsupported_branch},
        {"jz short with 66", {0x66, 0x74, 0x10, 0x90, 0x90}, trampoline_status::unsupported_branch},
        {"xbegin", {0xC7, 0xF8, 0x10, 0x00, 0x00, 0x00}, trampoline_status::unsupported_branch},
        {"ret before 5 bytes, code after it",
         {0xC3, 0x55, 0x8B, 0xEC, 0x90},
         trampoline_status::ends_too_early},
        {"jmp eax before 5 bytes, code after it",
         {0xFF, 0xE0, 0x55, 0x8B, 0xEC},
         trampoline_status::ends_too_early},
        {"jmp short away before 5 bytes, code after it",
         {0xEB, 0x10, 0x55, 0x8B, 0xEC},
         trampoline_status::ends_too_early},
        {"ret 8 with only part fill after it",
         {0xC2, 0x08, 0x00, 0xCC, 0x55},
         trampoline_status::ends_too_early},
        {"an undefined instruction", {0x90, 0x0F, 0x04, 0x90, 0x90}, trampoline_status::bad_instruction},
        {"a VEX instruction", {0xC5, 0xF8, 0x77, 0x90, 0x90}, trampoline_status::bad_instruction},
        {"fewer than 5 bytes readable", {0x90, 0x90, 0x90, 0x90}, trampoline_status::bad_instruction},
        {"an instruction cut by the end of what is readable",
         {0x90, 0x90, 0x90, 0x90, 0xE8, 0x00},
         trampoline_status::bad_instruction},
    };
    for (const auto& c : cases) {
        trampoline t;
        EXPECT_EQ(build_trampoline(c.code.data(), c.code.size(), 0x401000, 0x7ff10000, t), c.status)
            << c.text;
    }
}

// The look through the whole function, and the functions that would crash once hooked. Each case
// is built at a target of 0x401000; a jump table names its own absolute address.
struct whole_function_case {
    const char* text;
    bytes code;
    trampoline_status status;
};

constexpr std::uint32_t table_base = 0x401000;

// code with a 4-byte little-endian value appended.
bytes with_word(bytes code, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        code.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
    return code;
}

// A switch on ECX over a table of three entries at offset 20h, the third entry third_entry:
//   0: xor eax, eax ; 2: inc eax ; 3: cmp ecx, 2 ; 6: dispatch ... ; 18h: ret ; 20h: the table
// whose first two entries are the ret.
bytes switch_function(const bytes& dispatch, std::uint32_t third_entry) {
    bytes code = bytes{0x31, 0xC0, 0x40, 0x83, 0xF9, 0x02} + dispatch;
    code.resize(0x18, 0xCC);
    code.push_back(0xC3);
    code.resize(0x20, 0xCC);
    code = with_word(code, table_base + 0x18);
    code = with_word(code, table_base + 0x18);
    return with_word(code, table_base + third_entry);
}

std::vector<whole_function_case> whole_function_cases() {
    // jmp [table + ecx*4]
    const bytes jmp_table = with_word({0xFF, 0x24, 0x8D}, table_base + 0x20);
    // jmp [table + eax*4]
    const bytes eax_table = with_word({0xFF, 0x24, 0x85}, table_base + 0x20);
    // mov edx, [table + ecx*4]
    const bytes load_table = with_word({0x8B, 0x14, 0x8D}, table_base + 0x20);
    std::vector<whole_function_case> cases = {
        // xor eax, eax ; ud2 ; then the next function: push ebp ; mov ebp, esp
        {"ud2 before 5 bytes, code after it",
         {0x31, 0xC0, 0x0F, 0x0B, 0x55, 0x8B, 0xEC},
         trampoline_status::ends_too_early},
        // int3 ; push ebp ; mov ebp, esp ; nop
        {"int3 first, code after it", {0xCC, 0x55, 0x8B, 0xEC, 0x90}, trampoline_status::ends_too_early},
        // hlt ; push ebp ; mov ebp, esp ; nop
        {"hlt first, code after it", {0xF4, 0x55, 0x8B, 0xEC, 0x90}, trampoline_status::ends_too_early},
        // ud1 eax, eax ; push ebp ; mov ebp, esp
        {"ud1 before 5 bytes, code after it",
         {0x0F, 0xB9, 0xC0, 0x55, 0x8B, 0xEC},
         trampoline_status::ends_too_early},
        // xor eax, eax ; ud2 ; int3 (fill)
        {"ud2 before 5 bytes, fill after it", {0x31, 0xC0, 0x0F, 0x0B, 0xCC}, trampoline_status::ok},
        // call eax ; mov ecx, eax ; ret: the callee returns to offset 2
        {"call eax returning into the patch",
         {0xFF, 0xD0, 0x8B, 0xC8, 0xC3},
         trampoline_status::call_returns_into_patch},
        // push eax ; call [eax] ; pop ecx ; ret: returns to offset 3
        {"call [eax] returning into the patch",
         {0x50, 0xFF, 0x10, 0x59, 0xC3},
         trampoline_status::call_returns_into_patch},
        // call [401000h] ; ret: returns to offset 6, after the patch
        {"call [mem] returning after the patch", with_word({0xFF, 0x15}, 0x401000), trampoline_status::ok},
        // nop ; lock popcnt eax, eax: #UD, not POPCNT
        {"lock popcnt in the patch",
         {0x90, 0xF0, 0xF3, 0x0F, 0xB8, 0xC0},
         trampoline_status::bad_instruction},
        // lock nop dword [eax] ; nop ; nop
        {"lock nop in the patch", {0xF0, 0x0F, 0x1F, 0x00, 0x90, 0x90}, trampoline_status::bad_instruction},
        // F3 66 0F 78 C0 01 02: a reserved prefix combination
        {"F3 66 0F 78 in the patch",
         {0xF3, 0x66, 0x0F, 0x78, 0xC0, 0x01, 0x02},
         trampoline_status::bad_instruction},
        // xor eax, eax ; inc eax ; dec ecx ; nop ; lock popcnt eax, eax ; jnz 2
        {"a refused instruction before a branch back",
         {0x31, 0xC0, 0x40, 0x49, 0x90, 0xF0, 0xF3, 0x0F, 0xB8, 0xC0, 0x75, 0xF6, 0xC3},
         trampoline_status::scan_undecided},
        // xor eax, eax ; inc eax ; dec ecx ; nop ; 0F 04 (blank) ; ret
        {"an undefined instruction later in the function",
         {0x31, 0xC0, 0x40, 0x49, 0x90, 0x0F, 0x04, 0xC3},
         trampoline_status::scan_undecided},
        // xor eax, eax ; inc eax ; dec ecx ; nop ; vzeroupper ; jnz 2 ; ret
        {"a branch back after a VEX instruction",
         {0x31, 0xC0, 0x40, 0x49, 0x90, 0xC5, 0xF8, 0x77, 0x75, 0xF8, 0xC3},
         trampoline_status::branch_into_patch},
        // xor eax, eax ; inc eax ; dec ecx ; nop ; vzeroupper ; ret
        {"a VEX instruction later in the function",
         {0x31, 0xC0, 0x40, 0x49, 0x90, 0xC5, 0xF8, 0x77, 0xC3},
         trampoline_status::ok},
        // cmp ecx, 2 ; ja 18h ; jmp [table + ecx*4] ; ... ; 18h: ret ; table: 18h, 18h, 2
        {"a jump-table entry into the patch", switch_function(bytes{0x77, 0x10} + jmp_table, 2),
         trampoline_status::branch_into_patch},
        {"a jump table whose entries stay out", switch_function(bytes{0x77, 0x10} + jmp_table, 0x18),
         trampoline_status::ok},
        // cmp ecx, 2 ; jae 18h: the table is one entry shorter, so its third entry is never used
        {"a jump table bounded by jae", switch_function(bytes{0x73, 0x10} + jmp_table, 2),
         trampoline_status::ok},
        // cmp ecx, 2 ; jbe 0Ah ; ret ; int3 ; 0Ah: jmp [table + ecx*4]
        {"a jump table reached by jbe", switch_function(bytes{0x76, 0x02, 0xC3, 0xCC} + jmp_table, 2),
         trampoline_status::branch_into_patch},
        // cmp ecx, 2 ; ja 18h ; mov edx, [table + ecx*4] ; jmp edx
        {"a jump table loaded into a register",
         switch_function(bytes{0x77, 0x10} + load_table + bytes{0xFF, 0xE2}, 2),
         trampoline_status::branch_into_patch},
        // cmp ecx, 2 ; jmp [table + ecx*4]: no bound, so no way to know how many entries
        {"a jump table with no bound", switch_function(jmp_table, 0x18), trampoline_status::scan_undecided},
        // cmp ecx, 2 ; ja 18h ; jmp [ebx + ecx*4]: a table the function's code does not name
        {"an indexed jump through a register base", switch_function({0x77, 0x10, 0xFF, 0x24, 0x8B}, 0x18),
         trampoline_status::scan_undecided},
        // cmp cl, 2 ; ja 18h ; movzx eax, cl ; jmp [table + eax*4]
        {"a jump table indexed by a widened byte",
         switch_function(bytes{0x80, 0xF9, 0x02, 0x77, 0x0D, 0x0F, 0xB6, 0xC1} + eax_table, 2),
         trampoline_status::branch_into_patch},
        // cmp dword [ecx], 2 ; ja 18h ; mov eax, [ecx] ; jmp [table + eax*4]
        {"a jump table indexed by a value loaded from the compared memory",
         switch_function(bytes{0x83, 0x39, 0x02, 0x77, 0x0D, 0x8B, 0x01} + eax_table, 2),
         trampoline_status::branch_into_patch},
        // cmp ecx, 2 ; ja 18h ; mov edx, [ebp+8] ; mov [esp], edx ; jmp [table + ecx*4]
        {"a jump table after instructions that leave the index alone",
         switch_function(bytes{0x77, 0x10, 0x8B, 0x55, 0x08, 0x89, 0x14, 0x24} + jmp_table, 2),
         trampoline_status::branch_into_patch},
        // cmp ecx, 2 ; ja 18h ; mov ecx, [ebp+8] ; jmp [table + ecx*4]: the bound no longer holds
        {"a jump table whose index is overwritten after the bound check",
         switch_function(bytes{0x77, 0x10, 0x8B, 0x4D, 0x08} + jmp_table, 0x18),
         trampoline_status::scan_undecided},
        // movzx eax, cl ; cmp cl, 2 ; ja 18h ; jmp [table + eax*4]: widened before the check
        {"a jump table indexed by a byte widened before the bound check",
         switch_function(bytes{0x0F, 0xB6, 0xC1, 0x80, 0xF9, 0x02, 0x77, 0x0A} + eax_table, 2),
         trampoline_status::branch_into_patch},
        // cmp ecx, 2 ; test edx, edx ; ja 18h ; jmp [table + ecx*4]: the ja reads the test's flags
        {"a bound check whose flags a test replaced",
         switch_function(bytes{0x85, 0xD2, 0x77, 0x0E} + jmp_table, 0x18), trampoline_status::scan_undecided},
        // cmp dword [ecx], 2 ; ja 18h ; mov ecx, [ecx+4] ; mov eax, [ecx] ; jmp [table + eax*4]:
        // the compared memory is no longer the one loaded
        {"a jump table indexed from memory whose address changed",
         switch_function(bytes{0x83, 0x39, 0x02, 0x77, 0x0D, 0x8B, 0x49, 0x04, 0x8B, 0x01} + eax_table, 0x18),
         trampoline_status::scan_undecided},
        // cmp cx, 2 ; ja 18h ; jmp [table + ecx*4]: nothing bounds the upper half of ECX
        {"a jump table bounded in 16 bits, indexed in 32",
         switch_function(bytes{0x66, 0x83, 0xF9, 0x02, 0x77, 0x0C} + jmp_table, 0x18),
         trampoline_status::scan_undecided},
        // xor eax, eax ; inc eax ; dec ecx ; nop ; jmp far 001Bh:401002h
        {"a far jump back into the patch",
         with_word({0x31, 0xC0, 0x40, 0x49, 0x90, 0xEA}, table_base + 2) + bytes{0x1B, 0x00},
         trampoline_status::branch_into_patch},
        // cmp ecx, 2 ; ja 18h ; jmp edx: a tail call through a pointer
        {"a jump through a register", switch_function({0x77, 0x10, 0xFF, 0xE2}, 2), trampoline_status::ok},
    };
    // xor eax, eax ; inc eax ; dec ecx ; nop ; then 5000 nops ; jnz near 2 ; ret
    bytes far_back = {0x31, 0xC0, 0x40, 0x49, 0x90};
    far_back.resize(5005, 0x90);
    far_back = with_word(far_back + bytes{0x0F, 0x85}, static_cast<std::uint32_t>(2 - (5005 + 6)));
    far_back.push_back(0xC3);
    cases.push_back({"a branch back from 5000 bytes on", far_back, trampoline_status::branch_into_patch});
    // xor eax, eax ; inc eax ; dec ecx ; nop ; jmp near +0x3000 ; ... ; there: jnz near 2 ; ret
    bytes far_jump = with_word({0x31, 0xC0, 0x40, 0x49, 0x90, 0xE9}, 0x3000);
    far_jump.resize(10 + 0x3000, 0xCC);
    far_jump = with_word(far_jump + bytes{0x0F, 0x85}, static_cast<std::uint32_t>(2 - (10 + 0x3000 + 6)));
    far_jump.push_back(0xC3);
    cases.push_back(
        {"a branch back from a block 12 KiB away", far_jump, trampoline_status::branch_into_patch});
    // L: dec ecx ; nop ; nop ; nop ; nop ; jnz L ; ret: a loop back to the start is no branch into
    // the patch
    cases.push_back({"a branch back to the first byte",
                     {0x49, 0x90, 0x90, 0x90, 0x90, 0x75, 0xF9, 0xC3},
                     trampoline_status::ok});
    return cases;
}

// Functions a hook once broke, each with the verdict that keeps it whole, and the controls beside
// them that must stay hooked. Built at table_base (16-byte aligned).
// head from offset 0, int3 up to a ret at 18h (when head is shorter), then at 20h a table of the
// given entries.
bytes table_function(const bytes& head, std::initializer_list<std::uint32_t> entries) {
    bytes code = head;
    if (code.size() <= 0x18) {
        code.resize(0x18, 0xCC);
        code.push_back(0xC3);
    }
    code.resize(0x20, 0xCC);
    for (const std::uint32_t entry : entries) {
        code = with_word(code, entry);
    }
    return code;
}

std::vector<whole_function_case> breakage_cases() {
    // jmp [table + eax*4]
    const bytes eax_table = with_word({0xFF, 0x24, 0x85}, table_base + 0x20);
    // mov edx, [table + ecx*4] ; add edx, 401000h ; jmp edx
    const bytes offset_table = with_word({0x8B, 0x14, 0x8D}, table_base + 0x20) +
                               with_word({0x81, 0xC2}, table_base) + bytes{0xFF, 0xE2};
    std::vector<whole_function_case> cases = {
        // lea eax, [ecx+1] ; ret ; next: nop ; nop ; lea eax, [ecx+2] ; ret (a patchable entry)
        {"a short function before one that starts with 90 90",
         {0x8D, 0x41, 0x01, 0xC3, 0x90, 0x90, 0x8D, 0x41, 0x02, 0xC3},
         trampoline_status::ends_too_early},
        // lea eax, [ecx+1] ; ret ; next: xchg ax, ax ; lea eax, [ecx+2] ; ret
        {"a short function before one that starts with 66 90",
         {0x8D, 0x41, 0x01, 0xC3, 0x66, 0x90, 0x8D, 0x41, 0x02, 0xC3},
         trampoline_status::ends_too_early},
        // lea eax, [ecx+1] ; ret ; nop x12 ; 10h: push ebp ; mov ebp, esp
        {"a short function with nops up to the next 16-byte boundary",
         bytes{0x8D, 0x41, 0x01, 0xC3} + bytes(12, 0x90) + bytes{0x55, 0x8B, 0xEC}, trampoline_status::ok},
        // xchg eax, ecx ; ret 4 ; lea esi, [esi+0] (disp32) x2 ; 10h: push ebp
        {"ret 4 with padding up to the next function",
         {0x91, 0xC2, 0x04, 0x00, 0x8D, 0xB6, 0x00, 0x00, 0x00, 0x00, 0x8D, 0xB6, 0x00, 0x00, 0x00, 0x00,
          0x55},
         trampoline_status::ok},
        // 0: xor eax, eax ; 2: inc eax ; 3: test ecx, ecx ; 5: jnz 0Ch ; 7: cmp edx, 1 ; 0Ah: jbe 13h ;
        // 0Ch: cmp edx, 2 ; 0Fh: jbe 13h ; 11h: ret ; int3 ; 13h: jmp [table + edx*4] ;
        // 20h: table 11h, 11h, 2. The path with the bound of 2 reaches the jump first.
        {"one indexed jump reached with two bounds, the wider one reaching the patch",
         table_function(with_word({0x31, 0xC0, 0x40, 0x85, 0xC9, 0x75, 0x05, 0x83, 0xFA, 0x01, 0x76,
                                   0x07, 0x83, 0xFA, 0x02, 0x76, 0x02, 0xC3, 0xCC, 0xFF, 0x24, 0x95},
                                  table_base + 0x20),
                        {table_base + 0x11, table_base + 0x11, table_base + 2}),
         trampoline_status::branch_into_patch},
        // push ebp ; mov ebp, esp ; push edx ; push ecx ; cmp dword [esp+4], 1 ; ja 18h ; push ecx ;
        // mov edx, [esp+4] ; jmp [table + edx*4] ; 18h: ret ; 20h: table 18h, 18h, 3: after the
        // push, [esp+4] is ECX, not the bounded EDX
        {"a push between the bound check and the load of [esp+4]",
         table_function(with_word({0x55, 0x8B, 0xEC, 0x52, 0x51, 0x83, 0x7C, 0x24, 0x04, 0x01,
                                   0x77, 0x0C, 0x51, 0x8B, 0x54, 0x24, 0x04, 0xFF, 0x24, 0x95},
                                  table_base + 0x20),
                        {table_base + 0x18, table_base + 0x18, table_base + 3}),
         trampoline_status::scan_undecided},
        // xor eax, eax ; inc eax ; cmp dword fs:[ecx], 2 ; ja 18h ; mov eax, [ecx] ; jmp [table + eax*4]
        {"a bound on fs:[ecx], an index from ds:[ecx]",
         table_function(bytes{0x31, 0xC0, 0x40, 0x64, 0x83, 0x39, 0x02, 0x77, 0x0F, 0x8B, 0x01} + eax_table,
                        {table_base + 0x18, table_base + 0x18, table_base + 2}),
         trampoline_status::scan_undecided},
        // the same bound on ds:[ecx], which is [ecx]: the control, its third entry found
        {"a bound on ds:[ecx], an index from [ecx]",
         table_function(bytes{0x31, 0xC0, 0x40, 0x3E, 0x83, 0x39, 0x02, 0x77, 0x0F, 0x8B, 0x01} + eax_table,
                        {table_base + 0x18, table_base + 0x18, table_base + 2}),
         trampoline_status::branch_into_patch},
        // xor eax, eax ; inc eax ; cmp dword [ecx], 2 ; ja 18h ; mov [ecx], edx ; mov eax, [ecx] ;
        // jmp [table + eax*4]: the store makes the bound worthless
        {"a store into the compared place after the bound check",
         table_function(bytes{0x31, 0xC0, 0x40, 0x83, 0x39, 0x02, 0x77, 0x10, 0x89, 0x11, 0x8B, 0x01} +
                            eax_table,
                        {table_base + 0x18, table_base + 0x18, table_base + 2}),
         trampoline_status::scan_undecided},
        // xor eax, eax ; inc eax ; cmp ecx, 2 ; ja 18h ; mov edx, [table + ecx*4] ; add edx, 401000h ;
        // jmp edx: a table of offsets from the function's start, the third into the patch
        {"a table of offsets from the function's start, one into the patch",
         table_function(bytes{0x31, 0xC0, 0x40, 0x83, 0xF9, 0x02, 0x77, 0x0F} + offset_table,
                        {0x18, 0x18, 2}),
         trampoline_status::branch_into_patch},
        {"a table of offsets whose entries stay out",
         table_function(bytes{0x31, 0xC0, 0x40, 0x83, 0xF9, 0x02, 0x77, 0x0F} + offset_table,
                        {0x18, 0x18, 0x18}),
         trampoline_status::ok},
        // mov edx, [table + ecx*4] ; jmp edx with no bound: how many entries is unknown
        {"a table loaded into a register with no bound",
         switch_function(with_word({0x8B, 0x14, 0x8D}, table_base + 0x20) + bytes{0xFF, 0xE2}, 0x18),
         trampoline_status::scan_undecided},
        // xor eax, eax ; inc eax ; test ecx, ecx ; jz 0Dh ; dec ecx ; push 401002h ; 0Dh: ret
        {"push of an address in the patch, then ret",
         with_word({0x31, 0xC0, 0x40, 0x85, 0xC9, 0x74, 0x06, 0x49, 0x68}, table_base + 2) + bytes{0xC3},
         trampoline_status::branch_into_patch},
        // xor eax, eax ; inc eax ; test ecx, ecx ; jz 0Fh ; dec ecx ; mov edx, 401002h ; jmp edx ; 0Fh: ret
        {"mov of an address in the patch, then jmp through the register",
         with_word({0x31, 0xC0, 0x40, 0x85, 0xC9, 0x74, 0x08, 0x49, 0xBA}, table_base + 2) +
             bytes{0xFF, 0xE2, 0xC3},
         trampoline_status::branch_into_patch},
        // push ebp ; mov ebp, esp ; mov eax, 401000h ; pop ebp ; ret: the function's own start is no
        // address inside the patch
        {"the function's own address as an immediate",
         with_word({0x55, 0x8B, 0xEC, 0xB8}, table_base) + bytes{0x5D, 0xC3}, trampoline_status::ok},
        // mov eax, 26h ; lea edx, [esp+4] ; int 2Eh ; ret 0Ch: a system-call stub
        {"an int 2e stub",
         {0xB8, 0x26, 0x00, 0x00, 0x00, 0x8D, 0x54, 0x24, 0x04, 0xCD, 0x2E, 0xC2, 0x0C, 0x00},
         trampoline_status::ok},
        // mov eax, 26h ; mov edx, 7FFE0300h ; call [edx] ; ret 0Ch: the sysenter form
        {"a sysenter stub",
         {0xB8, 0x26, 0x00, 0x00, 0x00, 0xBA, 0x00, 0x03, 0xFE, 0x7F, 0xFF, 0x12, 0xC2, 0x0C, 0x00},
         trampoline_status::ok},
        // xacquire lock add [ecx], edx ; mov eax, [ecx] ; ret
        {"xacquire lock add", {0xF2, 0xF0, 0x01, 0x11, 0x8B, 0x01, 0xC3}, trampoline_status::ok},
        // cmp ecx, 2 ; ja 18h ; jmp [300000h + ecx*4]: the table lies outside what can be read
        {"a jump table that cannot be read",
         switch_function(with_word({0x77, 0x10, 0xFF, 0x24, 0x8D}, 0x00300000), 0x18),
         trampoline_status::scan_undecided},
    };
    return cases;
}

TEST(trampoline, refuses_what_its_hook_would_break_and_keeps_the_controls) {
    for (const auto& c : breakage_cases()) {
        trampoline t;
        EXPECT_EQ(build_trampoline(c.code.data(), c.code.size(), table_base, 0x7ff10000, t), c.status)
            << c.text;
    }
    // At 40100Bh, so that offset 5 is a 16-byte boundary: jz 5 ; ret ; int3 x2 (fill, overwritten
    // but not copied) ; 5: jnz 3 ; ret. The jnz from outside the copied bytes lands in the fill.
    const bytes into_fill = {0x74, 0x03, 0xC3, 0xCC, 0xCC, 0x75, 0xFC, 0xC3};
    trampoline t;
    EXPECT_EQ(build_trampoline(into_fill.data(), into_fill.size(), table_base + 0x0B, 0x7ff10000, t),
              trampoline_status::branch_into_patch);
}

TEST(trampoline, looks_through_the_whole_function_and_refuses_what_could_crash) {
    for (const auto& c : whole_function_cases()) {
        trampoline t;
        EXPECT_EQ(build_trampoline(c.code.data(), c.code.size(), table_base, 0x7ff10000, t), c.status)
            << c.text;
    }
}

// Memory whose every view answers at most 16 bytes, as the process's memory answers in windows:
// instructions and table entries that run past the end of a window are read whole all the same.
struct windowed_memory {
    const bytes* code;
    std::uint32_t address;
};

std::size_t view_windowed(const void* context, std::uint32_t address, const std::uint8_t** out) {
    const auto& memory = *static_cast<const windowed_memory*>(context);
    const std::uint32_t offset = address - memory.address;
    if (offset >= memory.code->size()) {
        return 0;
    }
    *out = memory.code->data() + offset;
    return std::min<std::size_t>(16, memory.code->size() - offset);
}

TEST(trampoline, reads_through_a_view_of_small_windows_as_through_one_buffer) {
    for (const auto& c : whole_function_cases()) {
        const windowed_memory memory{&c.code, table_base};
        trampoline t;
        EXPECT_EQ(build_trampoline(code_memory{&view_windowed, &memory}, table_base, 0x7ff10000, t), c.status)
            << c.text;
    }
}

TEST(trampoline, looks_no_further_than_the_end_of_the_function) {
    // xor eax, eax ; inc eax ; dec ecx ; nop ; nop ; ret ; then the next function's
    // jmp short to offset 1, which is no branch of this one
    trampoline t;
    const bytes code = {0x31, 0xC0, 0x40, 0x49, 0x90, 0x90, 0xC3, 0xEB, 0xF8};
    EXPECT_EQ(build_trampoline(code.data(), code.size(), 0x401000, 0x7ff10000, t), trampoline_status::ok);
}

// Random bytes in buffers of exactly their size (so a read past the end shows under
// AddressSanitizer): the builder either refuses or gives a trampoline whose every instruction
// decodes, which covers at least the patch (or ends early over fill) and jumps back after it.
TEST(trampoline, random_bytes_give_a_refusal_or_a_whole_trampoline) {
    std::mt19937 random(11);
    int built = 0;
    for (int round = 0; round < 200000; ++round) {
        const std::size_t size = random() % 48;
        auto code = std::make_unique<std::uint8_t[]>(size == 0 ? 1 : size);
        for (std::size_t i = 0; i < size; ++i) {
            // Mostly one-byte instructions, so that whole trampolines come out often.
            code[i] = random() % 3 == 0 ? static_cast<std::uint8_t>(random())
                                        : static_cast<std::uint8_t>(0x40 + random() % 16);
        }
        trampoline t;
        if (build_trampoline(code.get(), size, 0x401000, 0x7ff10000, t) != trampoline_status::ok) {
            continue;
        }
        ++built;
        ASSERT_GT(t.count, 0);
        ASSERT_LE(t.size, trampoline_capacity);
        ASSERT_TRUE(t.copied >= hook_patch_size || !t.jumps_back);
        const auto insns = listing(t);
        ASSERT_FALSE(insns.empty());
        if (t.jumps_back) {
            const auto& [offset, insn] = insns.back();
            ASSERT_EQ(t.code[offset], 0xE9);
            ASSERT_EQ(branch_target(t, 0x7ff10000, offset, insn), 0x401000u + t.copied);
        }
    }
    EXPECT_GT(built, 1000);
}

} // namespace
