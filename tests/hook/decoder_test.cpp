// The decoder on hand-picked encodings: the prologue and branch forms the trampoline builder
// meets, the encodings decoders are known to get wrong (POPCNT, EXTRQ/INSERTQ with two
// immediates, VMREAD), LOCK and XACQUIRE/XRELEASE where the processor takes them and where it
// raises #UD, the forms it refuses, the lengths a look through a function takes for VEX, EVEX,
// XOP and 3DNow!, and random bytes at every buffer size.
#include "hook/decoder.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

// One encoding that must be accepted. The text names the row in a failure message, and code may
// hold more bytes than the instruction needs: "push ebp" supplies 55 8B but expects a length of 1.
struct length_case {
    const char* text;
    std::vector<std::uint8_t> code;
    // Counted from the first prefix through the last immediate or suffix byte, so it equals
    // code.size() only where a row has no trailing bytes.
    int length;
};

// Gives each byte as two uppercase hex digits and a space, so 8B EC becomes "8B EC " with the
// space at the end. An empty vector gives an empty string.
std::string describe(const std::vector<std::uint8_t>& code) {
    std::string out;
    // Two digits, a space and the terminator fill the four characters exactly; a byte never needs
    // a third digit, so snprintf cannot cut the text short.
    char part[4];
    for (auto b : code) {
        std::snprintf(part, sizeof part, "%02X ", b);
        out += part;
    }
    return out;
}

// Many rows come in pairs that differ in one property, so a wrong table entry shows as an off
// length. F6 44 24 04 01 has reg field 0 in its ModRM byte 44 and carries an immediate: opcode,
// ModRM, SIB, disp8 and imm8 make 5. F6 54 24 04 has reg field 2, takes no immediate and ends at
// 4. In the same way 66 shrinks the immediate of F7 /0 from four bytes to two, which turns a
// length of 6 into 5 even with the prefix counted.
TEST(decoder, gives_the_length_of_each_form) {
    // Trailing bytes beyond the length are there to be ignored.
    const length_case cases[] = {
        {"push ebp", {0x55, 0x8B}, 1},
        {"mov edi, edi", {0x8B, 0xFF, 0x55}, 2},
        {"mov ebp, esp", {0x8B, 0xEC}, 2},
        {"sub esp, 10h", {0x83, 0xEC, 0x10}, 3},
        {"sub esp, 1000h", {0x81, 0xEC, 0x00, 0x10, 0x00, 0x00}, 6},
        {"mov eax, [esp+4] (SIB, disp8)", {0x8B, 0x44, 0x24, 0x04}, 4},
        {"mov eax, [esp+100h] (SIB, disp32)", {0x8B, 0x84, 0x24, 0x00, 0x01, 0x00, 0x00}, 7},
        {"mov eax, [ebp-4] (disp8)", {0x8B, 0x45, 0xFC}, 3},
        {"mov eax, [401000h] (disp32, no base)", {0x8B, 0x05, 0x00, 0x10, 0x40, 0x00}, 6},
        {"lea eax, [eax*4+10h] (SIB without base)", {0x8D, 0x04, 0x85, 0x10, 0x00, 0x00, 0x00}, 7},
        {"mov eax, fs:[0]", {0x64, 0xA1, 0x00, 0x00, 0x00, 0x00}, 6},
        {"mov ecx, fs:[18h]", {0x64, 0x8B, 0x0D, 0x18, 0x00, 0x00, 0x00}, 7},
        {"mov ax, fs:[0] (16-bit moffs operand)", {0x66, 0x64, 0xA1, 0x00, 0x00, 0x00, 0x00}, 7},
        {"mov eax, [0] (67: moffs16)", {0x67, 0xA1, 0x00, 0x00}, 4},
        {"mov eax, [bp+si+12h] (67: 16-bit ModRM)", {0x67, 0x8B, 0x42, 0x12}, 4},
        {"mov eax, [1234h] (67: disp16, no base)", {0x67, 0x8B, 0x06, 0x34, 0x12}, 5},
        {"test byte [esp+4], 1 (F6 /0 ib)", {0xF6, 0x44, 0x24, 0x04, 0x01}, 5},
        {"not byte [esp+4] (F6 /2, no immediate)", {0xF6, 0x54, 0x24, 0x04}, 4},
        {"test dword [eax], 1 (F7 /0 id)", {0xF7, 0x00, 0x01, 0x00, 0x00, 0x00}, 6},
        {"test word [eax], 1 (66 F7 /0 iw)", {0x66, 0xF7, 0x00, 0x01, 0x00}, 5},
        {"imul eax, ecx, 12345678h", {0x69, 0xC1, 0x78, 0x56, 0x34, 0x12}, 6},
        {"imul eax, ecx, 5", {0x6B, 0xC1, 0x05}, 3},
        {"mov word [eax], 1 (66 C7 /0 iw)", {0x66, 0xC7, 0x00, 0x01, 0x00}, 5},
        {"push -1 ; SEH frame", {0x6A, 0xFF}, 2},
        {"push 401000h ; SEH handler", {0x68, 0x00, 0x10, 0x40, 0x00}, 5},
        {"mov fs:[0], esp", {0x64, 0x89, 0x25, 0x00, 0x00, 0x00, 0x00}, 7},
        {"enter 10h, 0", {0xC8, 0x10, 0x00, 0x00}, 4},
        {"ret 8", {0xC2, 0x08, 0x00}, 3},
        {"call rel32", {0xE8, 0x00, 0x00, 0x00, 0x00}, 5},
        {"call rel16 (66)", {0x66, 0xE8, 0x00, 0x00}, 4},
        {"jmp rel32", {0xE9, 0x10, 0x00, 0x00, 0x00}, 5},
        {"jmp short", {0xEB, 0x10}, 2},
        {"jz short, branch hint", {0x3E, 0x74, 0x10}, 3},
        {"jnz rel32", {0x0F, 0x85, 0x10, 0x00, 0x00, 0x00}, 6},
        {"call far ptr16:32", {0x9A, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00}, 7},
        {"call far ptr16:16 (66)", {0x66, 0x9A, 0x00, 0x00, 0x08, 0x00}, 6},
        {"jmp dword [eax*4+401000h]", {0xFF, 0x24, 0x85, 0x00, 0x10, 0x40, 0x00}, 7},
        {"fld1", {0xD9, 0xE8}, 2},
        {"fstp qword [esp]", {0xDD, 0x1C, 0x24}, 3},
        {"popcnt eax, ecx", {0xF3, 0x0F, 0xB8, 0xC1}, 4},
        {"popcnt eax, [eax+12345678h]", {0xF3, 0x0F, 0xB8, 0x80, 0x78, 0x56, 0x34, 0x12}, 8},
        {"popcnt ax, cx (66 F3)", {0x66, 0xF3, 0x0F, 0xB8, 0xC1}, 5},
        {"popcnt eax, ecx (F3 before a segment prefix)", {0xF3, 0x2E, 0x0F, 0xB8, 0xC1}, 5},
        {"extrq xmm0, 1, 2 (two immediates)", {0x66, 0x0F, 0x78, 0xC0, 0x01, 0x02}, 6},
        {"extrq xmm0, 1, 2 (66 before a segment prefix)", {0x66, 0x2E, 0x0F, 0x78, 0xC0, 0x01, 0x02}, 7},
        {"insertq xmm0, xmm1, 1, 2 (two immediates)", {0xF2, 0x0F, 0x78, 0xC1, 0x01, 0x02}, 6},
        {"insertq (F2 outranks a later 66)", {0xF2, 0x66, 0x0F, 0x78, 0xC1, 0x01, 0x02}, 7},
        {"extrq xmm0, xmm1", {0x66, 0x0F, 0x79, 0xC1}, 4},
        {"vmread eax, ecx (no immediate)", {0x0F, 0x78, 0xC8, 0x01, 0x02}, 3},
        {"vmread [esp+100h], eax", {0x0F, 0x78, 0x84, 0x24, 0x00, 0x01, 0x00, 0x00}, 8},
        {"movdqa xmm0, fs:[eax] (segment then 66)", {0x64, 0x66, 0x0F, 0x6F, 0x00}, 5},
        {"pshufd xmm0, xmm1, 1Bh", {0x66, 0x0F, 0x70, 0xC1, 0x1B}, 5},
        {"palignr xmm0, xmm1, 4", {0x66, 0x0F, 0x3A, 0x0F, 0xC1, 0x04}, 6},
        {"pshufb xmm0, [eax]", {0x66, 0x0F, 0x38, 0x00, 0x00}, 5},
        {"crc32 eax, byte [eax]", {0xF2, 0x0F, 0x38, 0xF0, 0x00}, 5},
        {"lock cmpxchg [ecx], edx", {0xF0, 0x0F, 0xB1, 0x11}, 4},
        // The LOCK forms the SDM lists, and F2/F3 beside LOCK as XACQUIRE/XRELEASE on them.
        {"lock adc [eax], cl", {0xF0, 0x10, 0x08}, 3},
        {"lock neg byte [eax]", {0xF0, 0xF6, 0x18}, 3},
        {"lock bts dword [eax], 5", {0xF0, 0x0F, 0xBA, 0x28, 0x05}, 5},
        {"lock cmpxchg8b [esi]", {0xF0, 0x0F, 0xC7, 0x0E}, 4},
        {"lock xadd [ecx], eax", {0xF0, 0x0F, 0xC1, 0x01}, 4},
        {"xacquire lock add [eax], ecx (F2 F0)", {0xF2, 0xF0, 0x01, 0x08}, 4},
        {"xrelease lock cmpxchg [ecx], edx (F0 F3: the LOCK before)", {0xF0, 0xF3, 0x0F, 0xB1, 0x11}, 5},
        {"xacquire lock dec dword [eax] (F0 F2)", {0xF0, 0xF2, 0xFF, 0x08}, 4},
        {"xacquire xchg [ecx], eax (no LOCK needed)", {0xF2, 0x87, 0x01}, 3},
        {"xrelease mov [ecx], eax", {0xF3, 0x89, 0x01}, 3},
        {"xrelease mov dword [eax], 1", {0xF3, 0xC7, 0x00, 0x01, 0x00, 0x00, 0x00}, 7},
        {"nop dword [eax+eax+0]", {0x0F, 0x1F, 0x44, 0x00, 0x00}, 5},
        {"nop eax (hint NOP, register form)", {0x0F, 0x1F, 0xC0}, 3},
        {"ud1 eax, eax", {0x0F, 0xB9, 0xC0}, 3},
        {"ud2", {0x0F, 0x0B}, 2},
        {"14 prefixes and a NOP: 15 bytes",
         {0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x90},
         15},
    };
    // EXPECT rather than ASSERT lets the loop go on after a bad row, so one run lists every
    // encoding that went wrong.
    for (const auto& c : cases) {
        decoded_insn insn;
        // The size passed is that of the whole row, trailing bytes included, so the decoder has to
        // find the end of the instruction by itself.
        EXPECT_EQ(decode_insn(c.code.data(), c.code.size(), insn), decode_status::ok) << c.text;
        EXPECT_EQ(insn.length, c.length) << c.text << ": " << describe(c.code);
    }
}

// For a look through a function only: the encodings decode_insn refuses get their lengths, and
// every other answer is decode_insn's.
TEST(decoder, gives_scan_lengths_to_vex_evex_xop_and_3dnow) {
    // The lengths add up from the layout of each family. C4 E3 71 0F C2 04 is the escape, two
    // payload bytes, opcode, ModRM and imm8, which makes 6. EVEX has three payload bytes, so 62 F1
    // 7C 48 10 00 is also 6, and a compressed disp8 still takes one byte, giving 7. 3DNow! puts
    // its operation byte last, after any SIB and displacement: 0F 0F 44 24 08 B4 is 6. The last
    // row is an ordinary instruction, which must come out as it does from decode_insn.
    const length_case cases[] = {
        {"vzeroupper (VEX C5, no ModRM)", {0xC5, 0xF8, 0x77}, 3},
        {"vpbroadcastd xmm0, xmm0 (VEX C4, 0F 38)", {0xC4, 0xE2, 0x79, 0x58, 0xC0}, 5},
        {"vpshufd xmm0, xmm1, 1Bh (VEX 0F with imm8)", {0xC5, 0xF9, 0x70, 0xC1, 0x1B}, 5},
        {"vpalignr xmm0, xmm1, xmm2, 4 (VEX 0F 3A)", {0xC4, 0xE3, 0x71, 0x0F, 0xC2, 0x04}, 6},
        {"vaddps ymm0, ymm1, [eax+100h] (disp32)", {0xC5, 0xF4, 0x58, 0x80, 0x00, 0x01, 0x00, 0x00}, 8},
        {"vmovups zmm0, [eax] (EVEX)", {0x62, 0xF1, 0x7C, 0x48, 0x10, 0x00}, 6},
        {"vmovups zmm0, [eax+40h] (EVEX, compressed disp8)", {0x62, 0xF1, 0x7C, 0x48, 0x10, 0x40, 0x01}, 7},
        {"vaddss xmm0{k2}{z}, xmm5, xmm0, {rn-sae} (EVEX.b on registers)",
         {0x62, 0xF1, 0x16, 0x9A, 0x58, 0xC0},
         6},
        {"vprotb xmm0, xmm1, 0 (XOP map 8, imm8)", {0x8F, 0xE8, 0x78, 0xC0, 0xC1, 0x00}, 6},
        {"vprotb xmm0, xmm1, xmm0 (XOP map 9)", {0x8F, 0xE9, 0x78, 0x90, 0xC1}, 5},
        {"bextr eax, ecx, 1 (XOP map 0A, imm32)", {0x8F, 0xEA, 0x78, 0x10, 0xC1, 0x01, 0x00, 0x00, 0x00}, 9},
        {"pfadd mm0, mm1 (3DNow!)", {0x0F, 0x0F, 0xC1, 0x9E}, 4},
        {"pfmul mm0, [esp+8] (3DNow!, SIB and disp8)", {0x0F, 0x0F, 0x44, 0x24, 0x08, 0xB4}, 6},
        {"mov ebp, esp (not extended)", {0x8B, 0xEC}, 2},
    };
    for (const auto& c : cases) {
        decoded_insn insn;
        // The rows from the VEX, EVEX, XOP and 3DNow! families must be ok here, although the
        // refusal test below expects decode_insn to answer unsupported for several of the same
        // byte strings.
        EXPECT_EQ(decode_insn_for_scan(c.code.data(), c.code.size(), insn), decode_status::ok) << c.text;
        EXPECT_EQ(insn.length, c.length) << c.text << ": " << describe(c.code);
    }
    // Pairs an encoding with the exact reason for its refusal, since the scan must still tell an
    // encoding that does not exist from one whose bytes run out.
    struct refusal_case {
        const char* text;
        std::vector<std::uint8_t> code;
        decode_status status;
    };
    // The map number sits in the low bits of the byte after the escape: E4 gives 4 for VEX, EB
    // gives 0B for XOP and F4 gives 4 for EVEX, none of which the scan accepts. The EVEX row that
    // is cut short has a valid map but ends after its opcode 10, before the ModRM byte, so it must
    // be truncated and not undefined.
    const refusal_case refusals[] = {
        {"VEX C4 with map 4 (none)", {0xC4, 0xE4, 0x79, 0x58, 0xC0}, decode_status::undefined},
        {"XOP with map 0B (none)", {0x8F, 0xEB, 0x78, 0x10, 0xC1}, decode_status::undefined},
        {"EVEX with map 4 (none here)", {0x62, 0xF4, 0x7C, 0x48, 0x10, 0x00}, decode_status::undefined},
        {"EVEX cut short", {0x62, 0xF1, 0x7C, 0x48, 0x10}, decode_status::truncated},
        {"0F 04 (blank, as decode_insn)", {0x0F, 0x04, 0x00}, decode_status::undefined},
    };
    for (const auto& c : refusals) {
        decoded_insn insn;
        EXPECT_EQ(decode_insn_for_scan(c.code.data(), c.code.size(), insn), c.status) << c.text;
        // A caller stepping through code by length must not be handed a leftover or partial length
        // along with a refusal.
        EXPECT_EQ(insn.length, 0) << c.text;
    }
}

// Checks where the displacement lies as well as that the instruction decodes, because code that
// reads or rewrites a branch target needs both its position and its width.
TEST(decoder, locates_branch_displacements) {
    struct branch_case {
        const char* text;
        std::vector<std::uint8_t> code;
        // The offset is in bytes from the first prefix, not from the opcode, and the size is in
        // bytes. For 3E 74 10 the displacement 10 is at offset 2 with size 1.
        int imm_offset, imm_size;
    };
    // A 66 narrows the near jump's displacement to two bytes, so 66 E9 01 02 gives offset 2 and
    // size 2. A 67 before E3 selects CX as the counter and leaves the displacement at one byte; it
    // only moves the offset from 1 to 2.
    const branch_case cases[] = {
        {"jz short", {0x74, 0x10}, 1, 1},
        {"jz short, hinted", {0x3E, 0x74, 0x10}, 2, 1},
        {"jnz rel32", {0x0F, 0x85, 0x10, 0x00, 0x00, 0x00}, 2, 4},
        {"call rel32", {0xE8, 0x01, 0x02, 0x03, 0x04}, 1, 4},
        {"jmp rel16", {0x66, 0xE9, 0x01, 0x02}, 2, 2},
        {"loop", {0xE2, 0xFE}, 1, 1},
        {"jcxz (67)", {0x67, 0xE3, 0x05}, 2, 1},
    };
    for (const auto& c : cases) {
        decoded_insn insn;
        // ASSERT ends the test on a refused row, so the offset and size below are compared only
        // for an instruction that was decoded.
        ASSERT_EQ(decode_insn(c.code.data(), c.code.size(), insn), decode_status::ok) << c.text;
        EXPECT_EQ(insn.imm_offset, c.imm_offset) << c.text;
        EXPECT_EQ(insn.imm_size, c.imm_size) << c.text;
    }
}

// The three reasons for refusal are kept apart: unsupported for the extended families that
// decode_insn leaves to the scan, undefined for encodings that must not be taken as instructions,
// and truncated when the buffer ends before the instruction does.
TEST(decoder, refuses_what_it_cannot_or_must_not_decode) {
    struct refusal_case {
        const char* text;
        std::vector<std::uint8_t> code;
        decode_status status;
    };
    // Many undefined rows turn on the ModRM byte alone. FF F8 has reg field 7, which is blank,
    // while FF D8 has reg field 3, a far call, but mod 3 names a register where memory is needed.
    // With LOCK, 0F BA 20 has reg field 4 (BT) and is refused, whereas the accepted row with 28
    // has reg field 5 (BTS). The length limit of 15 counts prefixes too: 13 prefixes, 0F 84 and a
    // rel32 make 19, so that row is undefined although all its bytes are there.
    const refusal_case cases[] = {
        {"vzeroupper (VEX C5)", {0xC5, 0xF8, 0x77}, decode_status::unsupported},
        {"vpbroadcastd (VEX C4)", {0xC4, 0xE2, 0x79, 0x58, 0xC0}, decode_status::unsupported},
        {"vmovups zmm0, [eax] (EVEX)", {0x62, 0xF1, 0x7C, 0x48, 0x10, 0x00}, decode_status::unsupported},
        {"XOP 8F", {0x8F, 0xE8, 0x78, 0xC0, 0xC1, 0x00}, decode_status::unsupported},
        {"pfadd (3DNow!)", {0x0F, 0x0F, 0xC1, 0x9E}, decode_status::unsupported},
        {"0F 04 (blank)", {0x0F, 0x04, 0x00}, decode_status::undefined},
        {"0F 38 FF (blank)", {0x0F, 0x38, 0xFF, 0xC0}, decode_status::undefined},
        {"lea eax, eax (register operand)", {0x8D, 0xC0}, decode_status::undefined},
        {"FF /7 (blank)", {0xFF, 0xF8}, decode_status::undefined},
        {"call far eax (needs memory)", {0xFF, 0xD8}, decode_status::undefined},
        {"FE /2 (blank)", {0xFE, 0x10}, decode_status::undefined},
        {"C6 /1 (blank)", {0xC6, 0x08, 0x00}, decode_status::undefined},
        {"mov segment register 6", {0x8C, 0xF0}, decode_status::undefined},
        {"lock mov [eax], eax", {0xF0, 0x89, 0x00}, decode_status::undefined},
        {"lock add eax, ecx (register destination)", {0xF0, 0x01, 0xC8}, decode_status::undefined},
        // LOCK where the SDM does not list it: #UD on the processor.
        {"lock add eax, [eax] (memory source, register destination)",
         {0xF0, 0x03, 0x00},
         decode_status::undefined},
        {"lock cmp [eax], ecx (CMP is not listed)", {0xF0, 0x39, 0x08}, decode_status::undefined},
        {"lock bt dword [eax], 5 (BT is not listed)",
         {0xF0, 0x0F, 0xBA, 0x20, 0x05},
         decode_status::undefined},
        {"lock nop dword [eax]", {0xF0, 0x0F, 0x1F, 0x00}, decode_status::undefined},
        {"lock nop word [eax] (66)", {0xF0, 0x66, 0x0F, 0x1F, 0x00}, decode_status::undefined},
        {"lock nop (90)", {0xF0, 0x90}, decode_status::undefined},
        {"lock popcnt eax, eax (F0 F3: the F3 does not cancel the LOCK)",
         {0xF0, 0xF3, 0x0F, 0xB8, 0xC0},
         decode_status::undefined},
        {"lock movss xmm0, [ecx] (F0 F3)", {0xF0, 0xF3, 0x0F, 0x10, 0x01}, decode_status::undefined},
        {"xacquire lock mov [ecx], eax (MOV takes XRELEASE, never LOCK)",
         {0xF2, 0xF0, 0x89, 0x01},
         decode_status::undefined},
        // Reserved prefix combinations.
        {"F3 66 0F 78: neither VMREAD (NP) nor EXTRQ (66) nor INSERTQ (F2)",
         {0xF3, 0x66, 0x0F, 0x78, 0xC0, 0x01, 0x02},
         decode_status::undefined},
        {"F3 0F 78: VMREAD is NP", {0xF3, 0x0F, 0x78, 0xC8}, decode_status::undefined},
        {"F3 0F 79: VMWRITE is NP", {0xF3, 0x0F, 0x79, 0xC1}, decode_status::undefined},
        {"15 prefixes and a NOP: 16 bytes",
         {0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x66, 0x90},
         decode_status::undefined},
        {"13 prefixes and a rel32 jump: 19 bytes",
         {0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x3E, 0x0F, 0x84, 0x00,
          0x00, 0x00, 0x00},
         decode_status::undefined},
        {"call rel32 cut short", {0xE8, 0x00, 0x00}, decode_status::truncated},
        {"0F alone", {0x0F}, decode_status::truncated},
        {"prefixes alone", {0x66, 0xF3}, decode_status::truncated},
        {"SIB missing", {0x8B, 0x04}, decode_status::truncated},
        {"extrq without its second immediate", {0x66, 0x0F, 0x78, 0xC0, 0x01}, decode_status::truncated},
    };
    for (const auto& c : cases) {
        decoded_insn insn;
        // Comparing the exact status makes a row fail if it is refused for the wrong reason, such
        // as undefined for a call that merely lacks bytes.
        EXPECT_EQ(decode_insn(c.code.data(), c.code.size(), insn), c.status) << c.text;
        EXPECT_EQ(insn.length, 0) << c.text << ": a refused encoding has no length";
    }
    // The empty buffer is checked apart from the table because it also passes a null pointer: the
    // decoder must look at the size before it reads anything.
    decoded_insn insn;
    EXPECT_EQ(decode_insn(nullptr, 0, insn), decode_status::truncated);
}

// Each random buffer is decoded from a copy of exactly n bytes for every n, so a read past the
// end shows under AddressSanitizer; the answers must fit together: the instruction's length
// once there are enough bytes, and a refusal (never a length) while there are not.
TEST(decoder, random_bytes_at_every_size_stay_inside_and_agree) {
    using decode_fn = decode_status (*)(const std::uint8_t*, std::size_t, decoded_insn&);
    // Both functions have the same signature and must keep the same rules. The generator is
    // created again for each, so both see the same sequence of buffers.
    for (const decode_fn decode : {&decode_insn, &decode_insn_for_scan}) {
        // The fixed seed makes every run repeat the same bytes, so a failure can be reproduced.
        std::mt19937 random(5);
        // Fifteen bytes is the longest instruction the processor accepts, so a buffer of this size
        // can hold any valid one whole.
        std::uint8_t full[15];
        for (int round = 0; round < 100000; ++round) {
            for (auto& b : full) {
                b = static_cast<std::uint8_t>(random());
            }
            decoded_insn whole;
            // This answer is the yardstick for the shorter sizes below. Each round therefore makes
            // 16 calls: one on the full buffer and one for each n from 0 to 14.
            const decode_status whole_status = decode(full, sizeof full, whole);
            for (std::size_t n = 0; n < sizeof full; ++n) {
                // The allocation is exactly n bytes, so even a read of one byte too many leaves
                // it. For n of 0 the single byte is only a placeholder, as the call below passes
                // null instead.
                auto copy = std::make_unique<std::uint8_t[]>(n == 0 ? 1 : n);
                std::copy(full, full + n, copy.get());
                decoded_insn part;
                const decode_status status = decode(n == 0 ? nullptr : copy.get(), n, part);
                // If the whole buffer gives a length of 5, sizes 5 to 14 must also give 5,
                // whatever bytes follow, and sizes 0 to 4 must be refused. If the whole buffer is
                // refused, no shorter size may be accepted either.
                if (whole_status == decode_status::ok && n >= whole.length) {
                    // The braces build a vector from the pointer pair, so the message shows all 15
                    // bytes and not just the n that were decoded.
                    ASSERT_EQ(status, decode_status::ok) << describe({full, full + 15}) << " at " << n;
                    ASSERT_EQ(part.length, whole.length);
                } else if (status == decode_status::ok) {
                    ADD_FAILURE() << describe({full, full + 15}) << ": a length from " << n
                                  << " bytes that the whole buffer does not give";
                    // ADD_FAILURE does not stop the test by itself; returning keeps one bad rule
                    // from flooding the output over the remaining rounds.
                    return;
                } else {
                    // Only the zero length is required here. The status may be any refusal, since
                    // the reason can change as more bytes become visible.
                    ASSERT_EQ(part.length, 0);
                }
            }
        }
    }
}

} // namespace
