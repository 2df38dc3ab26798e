// The decoder against capstone (32-bit mode) as the reference, on encodings generated from the
// opcode maps (every opcode of the one-byte, 0F, 0F 38 and 0F 3A maps after every prefix and
// every ordered pair of prefixes, with all ModRM forms, varied SIB bytes and random
// displacements and immediates) and on random byte streams. Every length the decoder gives
// must be capstone's, and the decoder may refuse only what capstone refuses, the VEX, EVEX, XOP
// and 3DNow! encodings, and the named classes below, where capstone 4 is wrong. Each class
// carries its evidence; the last case checks the decoder's lengths in every class against a
// second decoder, objdump.
#include "hook/decoder.h"

#include <capstone/capstone.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using bytes = std::vector<std::uint8_t>;
constexpr std::size_t window = 15;

class reference {
public:
    reference() {
        if (cs_open(CS_ARCH_X86, CS_MODE_32, &handle_) == CS_ERR_OK) {
            insn_ = cs_malloc(handle_);
        }
    }
    ~reference() {
        if (insn_ != nullptr) {
            cs_free(insn_, 1);
        }
        cs_close(&handle_);
    }
    bool ready() const { return insn_ != nullptr; }
    // capstone's length of the instruction at code, 0 when it refuses it.
    int length(const std::uint8_t* code, std::size_t size) {
        const std::uint8_t* at = code;
        std::uint64_t address = 0x401000;
        return cs_disasm_iter(handle_, &at, &size, &address, insn_) ? insn_->size : 0;
    }
    std::string text(const std::uint8_t* code, std::size_t size) {
        return length(code, size) ? std::string(insn_->mnemonic) + " " + insn_->op_str : "(refused)";
    }

private:
    csh handle_ = 0;
    cs_insn* insn_ = nullptr;
};

bool is_prefix(std::uint8_t b) {
    switch (b) {
    case 0x66:
    case 0x67:
    case 0xF0:
    case 0xF2:
    case 0xF3:
    case 0x2E:
    case 0x36:
    case 0x3E:
    case 0x26:
    case 0x64:
    case 0x65:
        return true;
    default:
        return false;
    }
}

std::size_t prefix_run(const bytes& code) {
    std::size_t n = 0;
    while (n < code.size() && is_prefix(code[n])) {
        ++n;
    }
    return n;
}

// Whether the last F2/F3 among the prefixes is b.
bool last_rep_is(const bytes& code, std::size_t run, std::uint8_t b) {
    std::uint8_t last = 0;
    for (std::size_t i = 0; i < run; ++i) {
        if (code[i] == 0xF2 || code[i] == 0xF3) {
            last = code[i];
        }
    }
    return last == b;
}

bool run_has(const bytes& code, std::size_t run, std::uint8_t b) {
    for (std::size_t i = 0; i < run; ++i) {
        if (code[i] == b) {
            return true;
        }
    }
    return false;
}

// The same bytes with the last occurrence of prefix p moved to the end of the prefix run.
bytes moved_last(const bytes& code, std::size_t run, std::uint8_t p) {
    bytes out = code;
    for (std::size_t i = run; i-- > 0;) {
        if (out[i] == p) {
            out.erase(out.begin() + static_cast<long>(i));
            out.insert(out.begin() + static_cast<long>(run) - 1, p);
            break;
        }
    }
    return out;
}

std::string hex(const bytes& code, std::size_t count) {
    std::string out;
    char part[4];
    for (std::size_t i = 0; i < count && i < code.size(); ++i) {
        std::snprintf(part, sizeof part, "%02X ", code[i]);
        out += part;
    }
    return out;
}

// The classes where capstone 4.0 gives a wrong answer and the decoder keeps its own.
enum named : int {
    // A 66, F2 or F3 that selects an SSE form is not the last prefix (66 26 0F 38 10 /r,
    // 66 2E 0F 78 /0 ib ib). capstone takes the form from the prefix byte right before 0F only;
    // the manual lets prefixes stand in any order (Intel SDM vol. 2A, 2.1.1) with F2/F3
    // outranking 66, and objdump reads the same form as the decoder. Shown by capstone agreeing
    // once the deciding prefix is moved last.
    mandatory_prefix_apart,
    // 66 followed by F2 or F3 on MOV moffs (A0-A3) and CALL rel (E8): capstone drops the 66
    // (refusing the MOV, reading rel32 for the CALL). The manual gives 66 E8 cw and moffs with a
    // 16-bit operand; objdump reads "repz callw" and "repz mov ...,%ax". Shown by capstone
    // agreeing once the 66 is moved last.
    operand_size_before_rep,
    // The reserved hint NOPs 0F 1C-1F with a register operand: capstone refuses them. The manual
    // gives "0F 1F /0 NOP r/m32" (any ModRM form); objdump reads "nop %eax".
    hint_nop_register,
    // 0F B9: capstone reads it as "ud2b" without a ModRM byte. The manual gives
    // "0F B9 /r UD1 r32, r/m32"; objdump reads "ud1 %eax,%eax".
    ud1_modrm,
    // 0F FF: capstone reads it without a ModRM byte, and refuses it after any prefix. The manual
    // gives "0F FF /r UD0 r32, r/m32"; objdump reads "ud0 %eax,%eax".
    ud0_modrm,
    // LOCK followed by F2 or F3 on an instruction LOCK does not apply to (F0 F3 0F B8 C0, LOCK
    // POPCNT): capstone lets the later repeat prefix cancel the LOCK and decodes the rest. The
    // processor keeps the LOCK and raises #UD: LOCK "can be prepended only to" the listed
    // read-modify-write forms with a memory destination (Intel SDM vol. 2A, LOCK), and F2/F3
    // beside it are XACQUIRE/XRELEASE only on those same forms (vol. 2A, XACQUIRE/XRELEASE).
    // Shown by capstone giving the same length (less the LOCK bytes) once they are removed, or
    // by the bytes without the LOCK being a disagreement of another class, and the decoder
    // taking the instruction without them.
    lock_before_rep,
    // LOCK on ADD OR ADC SBB AND SUB XOR with a register destination and a memory source
    // (F0 03 00, lock add eax, [eax]): capstone takes it. The SDM's LOCK list requires a memory
    // destination; any other use of LOCK raises #UD (vol. 2A, LOCK).
    lock_register_destination,
    // LOCK on the hint NOP 0F 1F in memory: capstone takes it. NOP is not in the LOCK list,
    // so #UD (vol. 2A, LOCK). (After 66 too capstone refuses it, as the decoder does.)
    lock_nop,
    // F3 before VMREAD/VMWRITE 0F 78/0F 79: capstone reads VMREAD/VMWRITE. Both are NP forms
    // ("NP 0F 78", vol. 3C, VMX instruction reference: 66, F2 or F3 gives #UD) and F3 0F 78/79
    // starts no other instruction (66 and F2 are AMD's EXTRQ/INSERTQ).
    vmx_after_rep,
    named_count
};
constexpr const char* named_names[named_count] = {
    "mandatory_prefix_apart", "operand_size_before_rep",   "hint_nop_register", "ud1_modrm",    "ud0_modrm",
    "lock_before_rep",        "lock_register_destination", "lock_nop",          "vmx_after_rep"};

struct tally {
    long compared = 0;
    long same_length = 0;
    long both_refuse = 0;
    long vex_like_refused = 0; // VEX, EVEX, XOP, 3DNow!: refused on purpose
    long scan_same_length = 0; // of those, the ones whose scan length is capstone's
    // EVEX register forms that capstone 4 reads one byte longer: those with EVEX.b set (embedded
    // rounding or SAE, 62 F1 16 9A 58 C0) and some with a W bit the form does not take. EVEX.b
    // on a register operand selects the rounding and adds no byte (Intel SDM vol. 2A, 2.7,
    // static rounding and SAE), and an EVEX instruction ends after its ModRM (and SIB, displacement,
    // immediate): objdump reads "vaddss {rn-sae},..." in 6 bytes. The scan keeps its length;
    // the examples are checked against objdump below.
    long scan_evex_rounding = 0;
    std::vector<bytes> scan_evex_rounding_examples;
    std::vector<std::string> scan_wrong_length;
    long named_counts[named_count] = {};
    std::vector<bytes> named_examples[named_count];
    std::string named_first[named_count]; // the first case, as capstone reads it
    std::vector<std::string> unexplained;
    long unexplained_count = 0;
    std::vector<std::string> refusal_with_length;
    std::vector<std::string> unsupported_not_vex;
};

// Whether a refusal as unsupported is one of the encodings refused on purpose.
bool is_vex_like(const bytes& code, std::size_t run) {
    if (run + 1 >= code.size()) {
        return false;
    }
    const std::uint8_t op = code[run], next = code[run + 1];
    if (op == 0x0F) {
        return next == 0x0F; // 3DNow!
    }
    if (op == 0xC4 || op == 0xC5 || op == 0x62) {
        return (next >> 6) == 3; // VEX, EVEX (in 32-bit mode only the register form escapes)
    }
    return op == 0x8F && (next & 0x1F) >= 8; // XOP
}

int classify_disagreement(reference& cs, const bytes& code, decode_status status, const decoded_insn& insn,
                          int ours, int theirs) {
    const std::size_t run = prefix_run(code);
    if (run >= code.size()) {
        return -1;
    }
    const std::uint8_t op = code[run], op2 = run + 1 < code.size() ? code[run + 1] : 0;
    const std::uint8_t modrm = run + 2 < code.size() ? code[run + 2] : 0;
    const bool has66 = run_has(code, run, 0x66);
    const bool has_rep = run_has(code, run, 0xF2) || run_has(code, run, 0xF3);
    if (op == 0x0F && (has66 || has_rep)) {
        std::uint8_t deciding = 0x66;
        for (std::size_t i = 0; i < run; ++i) {
            if (code[i] == 0xF2 || code[i] == 0xF3) {
                deciding = code[i];
            }
        }
        if (code[run - 1] != deciding) {
            const bytes reordered = moved_last(code, run, deciding);
            if (cs.length(reordered.data(), reordered.size()) == ours) {
                return mandatory_prefix_apart;
            }
        }
    }
    if (((op >= 0xA0 && op <= 0xA3) || op == 0xE8) && has66 && has_rep) {
        const bytes reordered = moved_last(code, run, 0x66);
        if (cs.length(reordered.data(), reordered.size()) == ours) {
            return operand_size_before_rep;
        }
    }
    const bool has_lock = run_has(code, run, 0xF0);
    if (ours == 0 && has_lock && has_rep && status == decode_status::undefined) {
        std::size_t last_lock = 0, last_rep = 0;
        bytes unlocked;
        for (std::size_t i = 0; i < code.size(); ++i) {
            if (i < run && code[i] == 0xF0) {
                last_lock = i;
                continue;
            }
            if (i < run && (code[i] == 0xF2 || code[i] == 0xF3)) {
                last_rep = i;
            }
            unlocked.push_back(code[i]);
        }
        decoded_insn plain;
        const int dropped = static_cast<int>(code.size() - unlocked.size());
        if (last_rep > last_lock &&
            decode_insn(unlocked.data(), unlocked.size(), plain) == decode_status::ok) {
            // Without the LOCK, capstone agrees, or disagrees for a reason of its own.
            const int theirs_unlocked = cs.length(unlocked.data(), unlocked.size());
            if (theirs_unlocked + dropped == theirs ||
                (theirs_unlocked != plain.length &&
                 classify_disagreement(cs, unlocked, decode_status::ok, plain, plain.length,
                                       theirs_unlocked) >= 0)) {
                return lock_before_rep;
            }
        }
    }
    if (ours == 0 && has_lock && op < 0x40 && (op & 7) >= 2 && (op & 7) <= 3 && (op & 0xF8) != 0x38 &&
        (op2 >> 6) != 3) {
        return lock_register_destination;
    }
    if (op != 0x0F) {
        return -1;
    }
    if (ours == 0 && has_lock && op2 == 0x1F && (modrm >> 6) != 3) {
        return lock_nop;
    }
    if (ours == 0 && (op2 == 0x78 || op2 == 0x79) && last_rep_is(code, run, 0xF3)) {
        return vmx_after_rep;
    }
    // Without a ModRM byte capstone may fit UD1/UD0 into the 15 bytes that the decoder, reading
    // the ModRM, finds too few.
    if ((op2 == 0xB9 || op2 == 0xFF) && (theirs == 0 || theirs == static_cast<int>(run) + 2)) {
        return op2 == 0xB9 ? ud1_modrm : ud0_modrm;
    }
    if (status != decode_status::ok) {
        return -1;
    }
    if (op2 >= 0x1C && op2 <= 0x1F && (modrm >> 6) == 3 && theirs == 0) {
        return hint_nop_register;
    }
    (void)insn;
    return -1;
}

void compare(reference& cs, const bytes& code, tally& t) {
    decoded_insn insn;
    const decode_status status = decode_insn(code.data(), code.size(), insn);
    const int ours = status == decode_status::ok ? insn.length : 0;
    const int theirs = cs.length(code.data(), code.size());
    ++t.compared;
    if (status != decode_status::ok && insn.length != 0 && t.refusal_with_length.size() < 10) {
        t.refusal_with_length.push_back(hex(code, window));
    }
    if (status == decode_status::unsupported) {
        if (is_vex_like(code, prefix_run(code))) {
            ++t.vex_like_refused;
            // The length a look through a function takes for it must be capstone's, wherever
            // capstone knows the instruction.
            decoded_insn scan;
            if (theirs != 0 && decode_insn_for_scan(code.data(), code.size(), scan) == decode_status::ok) {
                const std::size_t run = prefix_run(code);
                const bool evex_rounding = code[run] == 0x62 && run + 5 < code.size() &&
                                           (code[run + 5] >> 6) == 3 && theirs == scan.length + 1;
                if (scan.length == theirs) {
                    ++t.scan_same_length;
                } else if (evex_rounding) {
                    if (t.scan_evex_rounding++ < 64) {
                        t.scan_evex_rounding_examples.push_back(
                            bytes(code.begin(), code.begin() + scan.length));
                    }
                } else if (t.scan_wrong_length.size() < 10) {
                    t.scan_wrong_length.push_back(hex(code, window) + " scan=" + std::to_string(scan.length) +
                                                  " capstone=" + std::to_string(theirs) + " (" +
                                                  cs.text(code.data(), code.size()) + ")");
                }
            }
            return;
        }
        if (t.unsupported_not_vex.size() < 10) {
            t.unsupported_not_vex.push_back(hex(code, window));
        }
    }
    if (ours == theirs) {
        ++(ours ? t.same_length : t.both_refuse);
        return;
    }
    const int cls = classify_disagreement(cs, code, status, insn, ours, theirs);
    if (cls >= 0) {
        if (t.named_counts[cls]++ == 0) {
            t.named_first[cls] = hex(code, static_cast<std::size_t>(ours ? ours : theirs)) +
                                 "capstone: " + cs.text(code.data(), code.size());
        }
        if (ours != 0 && t.named_examples[cls].size() < 64) {
            t.named_examples[cls].push_back(bytes(code.begin(), code.begin() + ours));
        }
        return;
    }
    if (++t.unexplained_count <= 20) {
        t.unexplained.push_back(hex(code, window) + " ours=" + std::to_string(ours) + " capstone=" +
                                std::to_string(theirs) + " (" + cs.text(code.data(), code.size()) + ")");
    }
}

constexpr std::uint8_t all_prefixes[] = {0x66, 0x67, 0xF0, 0xF2, 0xF3, 0x2E, 0x36, 0x3E, 0x26, 0x64, 0x65};

// Every opcode of the four maps after no prefix, each prefix and each ordered pair of prefixes.
// With at most one prefix every ModRM byte follows; after a pair, 32 ModRM bytes covering each
// mod and reg. The SIB byte varies with the ModRM, the rest is random.
tally sweep_maps(reference& cs) {
    tally t;
    std::mt19937 random(20240501);
    std::vector<bytes> sequences{{}};
    for (auto a : all_prefixes) {
        sequences.push_back({a});
    }
    for (auto a : all_prefixes) {
        for (auto b : all_prefixes) {
            sequences.push_back({a, b});
        }
    }
    bytes code(window);
    for (int map = 0; map < 4; ++map) {
        for (int op = 0; op < 256; ++op) {
            for (std::size_t s = 0; s < sequences.size(); ++s) {
                const bytes& prefixes = sequences[s];
                for (int modrm = 0; modrm < 256; ++modrm) {
                    if (prefixes.size() == 2 && (modrm & 7) != static_cast<int>(((modrm >> 3) + s) % 8)) {
                        continue;
                    }
                    std::size_t n = 0;
                    for (auto p : prefixes) {
                        code[n++] = p;
                    }
                    if (map != 0) {
                        code[n++] = 0x0F;
                    }
                    if (map == 2) {
                        code[n++] = 0x38;
                    }
                    if (map == 3) {
                        code[n++] = 0x3A;
                    }
                    code[n++] = static_cast<std::uint8_t>(op);
                    code[n++] = static_cast<std::uint8_t>(modrm);
                    code[n++] = static_cast<std::uint8_t>(modrm * 37 + s * 11 + op);
                    while (n < window) {
                        code[n++] = static_cast<std::uint8_t>(random());
                    }
                    compare(cs, code, t);
                }
            }
        }
    }
    return t;
}

// Random streams: stacks of 0 to 14 prefixes before a random map escape and random bytes, then
// wholly random bytes.
tally sweep_random(reference& cs) {
    tally t;
    std::mt19937 random(77);
    bytes code(window);
    for (int i = 0; i < 500000; ++i) {
        std::size_t n = 0;
        const std::size_t stack = random() % 15;
        while (n < stack) {
            code[n++] = all_prefixes[random() % sizeof all_prefixes];
        }
        const unsigned escape = random() % 4;
        if (escape != 0 && n < window) {
            code[n++] = 0x0F;
        }
        if (escape >= 2 && n < window) {
            code[n++] = escape == 2 ? 0x38 : 0x3A;
        }
        while (n < window) {
            code[n++] = static_cast<std::uint8_t>(random());
        }
        compare(cs, code, t);
    }
    for (int i = 0; i < 1000000; ++i) {
        for (auto& b : code) {
            b = static_cast<std::uint8_t>(random());
        }
        compare(cs, code, t);
    }
    return t;
}

// VEX (2 and 3 bytes), XOP and EVEX encodings in each of their maps, every opcode, with ModRM
// bytes covering each mod and the SIB and no-base forms, and random payload bits (kept to the
// forms 32-bit mode reads as these escapes) and random bytes after.
tally sweep_extended(reference& cs) {
    tally t;
    std::mt19937 random(4242);
    struct form {
        std::uint8_t escape;
        std::vector<int> maps; // -1: the 2-byte VEX, whose map is 0F
    };
    const form forms[] = {{0xC5, {-1}}, {0xC4, {1, 2, 3}}, {0x8F, {8, 9, 10}}, {0x62, {1, 2, 3, 5, 6}}};
    const std::uint8_t modrms[] = {0x00, 0x04, 0x05, 0x0C, 0x44, 0x45, 0x84, 0x85, 0xC0, 0xC8, 0xD1, 0xFF};
    bytes code(window);
    for (const auto& f : forms) {
        for (const int map : f.maps) {
            for (int op = 0; op < 256; ++op) {
                for (const std::uint8_t modrm : modrms) {
                    for (int round = 0; round < 4; ++round) {
                        for (auto& b : code) {
                            b = static_cast<std::uint8_t>(random());
                        }
                        std::size_t n = 0;
                        code[n++] = f.escape;
                        const auto r = static_cast<std::uint8_t>(random());
                        if (f.escape == 0xC5) {
                            code[n++] = static_cast<std::uint8_t>(0xC0 | (r & 0x3F));
                        } else if (f.escape == 0x62) {
                            code[n++] = static_cast<std::uint8_t>(0xF0 | map);
                            code[n++] = static_cast<std::uint8_t>(0x04 | (r & 0xFB));
                            code[n] =
                                static_cast<std::uint8_t>(code[n] | 0x08); // V' clear, as 32-bit mode needs
                            n++;
                        } else {
                            code[n++] = static_cast<std::uint8_t>(0xE0 | map);
                            n++;
                        }
                        code[n++] = static_cast<std::uint8_t>(op);
                        code[n++] = modrm;
                        compare(cs, code, t);
                    }
                }
            }
        }
    }
    return t;
}

void report(const char* what, const tally& t) {
    std::printf(
        "[decoder vs capstone] %s: %ld compared, %ld same length, %ld refused by both, "
        "%ld VEX/EVEX/XOP/3DNow! refused on purpose (for the scan: %ld with capstone's length, %ld EVEX "
        "register forms where capstone reads a byte more)\n",
        what, t.compared, t.same_length, t.both_refuse, t.vex_like_refused, t.scan_same_length,
        t.scan_evex_rounding);
    for (int c = 0; c < named_count; ++c) {
        if (t.named_counts[c] != 0) {
            std::printf("[decoder vs capstone]   %-25s %ld, e.g. %s\n", named_names[c], t.named_counts[c],
                        t.named_first[c].c_str());
        }
    }
    std::fflush(stdout);
}

void expect_all_explained(const tally& t) {
    EXPECT_EQ(t.unexplained_count, 0) << "first disagreements:";
    for (const auto& line : t.unexplained) {
        ADD_FAILURE() << line;
    }
    for (const auto& line : t.scan_wrong_length) {
        ADD_FAILURE() << "scan length: " << line;
    }
    EXPECT_TRUE(t.refusal_with_length.empty())
        << "a refused encoding kept a length: " << t.refusal_with_length[0];
    EXPECT_TRUE(t.unsupported_not_vex.empty())
        << "refused as unsupported but no VEX/EVEX/XOP/3DNow!: " << t.unsupported_not_vex[0];
}

struct comparison {
    tally maps, random, extended;
};

const comparison& run_comparison() {
    static const comparison result = [] {
        reference cs;
        EXPECT_TRUE(cs.ready());
        comparison c;
        c.maps = sweep_maps(cs);
        c.random = sweep_random(cs);
        c.extended = sweep_extended(cs);
        report("opcode maps", c.maps);
        report("random streams", c.random);
        report("VEX, EVEX and XOP", c.extended);
        return c;
    }();
    return result;
}

TEST(decoder_reference, agrees_with_capstone_on_the_opcode_maps) {
    const tally& t = run_comparison().maps;
    EXPECT_GE(t.compared, 1000000);
    expect_all_explained(t);
}

TEST(decoder_reference, agrees_with_capstone_on_random_streams) {
    const tally& t = run_comparison().random;
    expect_all_explained(t);
}

TEST(decoder_reference, scan_lengths_of_vex_evex_and_xop_agree_with_capstone) {
    const tally& t = run_comparison().extended;
    EXPECT_GT(t.scan_same_length, 4000);
    expect_all_explained(t);
}

// objdump's length of each instruction: every example is followed by 16 NOPs, so objdump is back
// in step before the next one whatever it makes of the bytes.
std::vector<int> objdump_lengths(const std::vector<bytes>& examples) {
    std::vector<int> lengths(examples.size(), -1);
    char path[] = "/tmp/zvx-decoder-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) {
        return lengths;
    }
    std::vector<std::size_t> starts;
    bytes image;
    for (const auto& code : examples) {
        starts.push_back(image.size());
        image.insert(image.end(), code.begin(), code.end());
        image.insert(image.end(), 16, 0x90);
    }
    const bool written = write(fd, image.data(), image.size()) == static_cast<ssize_t>(image.size());
    close(fd);
    if (!written) {
        unlink(path);
        return lengths;
    }
    const std::string command =
        std::string("objdump -D -b binary -mi386 --insn-width=16 ") + path + " 2>/dev/null";
    std::map<std::size_t, std::pair<int, bool>> decoded; // start -> length, refused
    if (FILE* out = popen(command.c_str(), "r")) {
        char line[512];
        while (std::fgets(line, sizeof line, out) != nullptr) {
            char* end = nullptr;
            const unsigned long at = std::strtoul(line, &end, 16);
            if (end == line || *end != ':' || line[0] != ' ') {
                continue;
            }
            const char* p = end + 1;
            while (*p == '\t' || *p == ' ') {
                ++p;
            }
            int count = 0;
            while (std::isxdigit(static_cast<unsigned char>(p[0])) &&
                   std::isxdigit(static_cast<unsigned char>(p[1])) && p[2] == ' ') {
                ++count;
                p += 3;
            }
            decoded[at] = {count, std::string(p).find("(bad)") != std::string::npos};
        }
        pclose(out);
    }
    unlink(path);
    for (std::size_t i = 0; i < examples.size(); ++i) {
        const auto found = decoded.find(starts[i]);
        if (found != decoded.end()) {
            lengths[i] = found->second.second ? 0 : found->second.first;
        }
    }
    return lengths;
}

TEST(decoder_reference, named_classes_agree_with_objdump) {
    if (std::system("objdump --version >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "objdump is not installed";
    }
    const comparison& c = run_comparison();
    for (int cls = 0; cls < named_count; ++cls) {
        std::vector<bytes> examples = c.maps.named_examples[cls];
        examples.insert(examples.end(), c.random.named_examples[cls].begin(),
                        c.random.named_examples[cls].end());
        const std::vector<int> lengths = objdump_lengths(examples);
        for (std::size_t i = 0; i < examples.size(); ++i) {
            decoded_insn insn;
            ASSERT_EQ(decode_insn(examples[i].data(), examples[i].size(), insn), decode_status::ok)
                << named_names[cls] << ": " << hex(examples[i], window);
            EXPECT_EQ(lengths[i], insn.length) << named_names[cls] << ": " << hex(examples[i], window);
        }
    }
    // Some of these encodings are ones no processor takes (objdump says "(bad)"); where objdump
    // does decode one, its length is the scan's.
    const auto& rounding = c.extended.scan_evex_rounding_examples;
    const std::vector<int> lengths = objdump_lengths(rounding);
    int confirmed = 0;
    for (std::size_t i = 0; i < rounding.size(); ++i) {
        decoded_insn insn;
        ASSERT_EQ(decode_insn_for_scan(rounding[i].data(), rounding[i].size(), insn), decode_status::ok);
        if (lengths[i] != 0) {
            EXPECT_EQ(lengths[i], insn.length) << "EVEX register form: " << hex(rounding[i], window);
            ++confirmed;
        }
    }
    EXPECT_GE(confirmed, 10);
}

} // namespace
