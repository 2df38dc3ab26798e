// Trampoline builder: one pass that decides which instructions to copy and where each lands, a
// check of every branch among them, a look through the rest of the function for branches back
// into the patch, and the emission.
#include "hook/trampoline.h"

#include "hook/decoder.h"
#include "hook/x86.h"

#include <cstring>

namespace {

// How an instruction moves control, as far as copying it elsewhere is concerned.
enum class flow : std::uint8_t {
    plain,  // falls through; nothing in it depends on where it runs
    cond,   // Jcc rel8 / rel32
    jump,   // JMP rel8 / rel32
    call,   // CALL rel32
    loop,   // LOOP, LOOPE, LOOPNE, JECXZ: rel8 only, no wider form exists
    stop,   // RET, RETF, IRET, far JMP, indirect JMP: never falls through, nothing to move
    xbegin, // XBEGIN rel32: its abort address cannot be moved safely
};

flow classify(const decoded_insn& d) {
    if (d.map == opcode_map::map_0f) {
        return (d.opcode & 0xF0) == 0x80 ? flow::cond : flow::plain;
    }
    if (d.map != opcode_map::one_byte) {
        return flow::plain;
    }
    const std::uint8_t op = d.opcode, reg = (d.modrm >> 3) & 7;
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
        return flow::stop;
    case 0xFF:
        return reg == 4 || reg == 5 ? flow::stop : flow::plain;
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

// The branch displacement of a relative instruction, sign-extended.
std::int64_t displacement(const std::uint8_t* code, const decoded_insn& d) {
    std::uint32_t raw = 0;
    for (std::size_t i = 0; i < d.imm_size; ++i) {
        raw |= std::uint32_t{code[d.imm_offset + i]} << (8 * i);
    }
    if (d.imm_size == 1) {
        return static_cast<std::int8_t>(raw);
    }
    if (d.imm_size == 2) {
        return static_cast<std::int16_t>(raw);
    }
    return static_cast<std::int32_t>(raw);
}

// The alignment fill compilers put between functions: int3, nop, and the multi-byte nops that
// assemblers emit (nopl/nopw forms and the lea esi/edi no-ops).
struct fill_pattern {
    std::uint8_t size;
    std::uint8_t bytes[10];
};
constexpr fill_pattern fill_patterns[] = {
    {2, {0x66, 0x90}},                                                  // xchg ax, ax
    {2, {0x89, 0xF6}},                                                  // mov esi, esi
    {3, {0x8D, 0x76, 0x00}},                                            // lea esi, [esi+0]
    {3, {0x8D, 0x7F, 0x00}},                                            // lea edi, [edi+0]
    {4, {0x8D, 0x74, 0x26, 0x00}},                                      // lea esi, [esi+eiz+0]
    {6, {0x8D, 0xB6, 0x00, 0x00, 0x00, 0x00}},                          // lea esi, [esi+0] (disp32)
    {7, {0x8D, 0xB4, 0x26, 0x00, 0x00, 0x00, 0x00}},                    // lea esi, [esi+eiz+0] (disp32)
    {7, {0x8D, 0xBC, 0x27, 0x00, 0x00, 0x00, 0x00}},                    // lea edi, [edi+eiz+0] (disp32)
    {3, {0x0F, 0x1F, 0x00}},                                            // nop dword [eax]
    {4, {0x0F, 0x1F, 0x40, 0x00}},                                      // nop dword [eax+0]
    {5, {0x0F, 0x1F, 0x44, 0x00, 0x00}},                                // nop dword [eax+eax+0]
    {6, {0x66, 0x0F, 0x1F, 0x44, 0x00, 0x00}},                          // nop word [eax+eax+0]
    {7, {0x0F, 0x1F, 0x80, 0x00, 0x00, 0x00, 0x00}},                    // nop dword [eax+0] (disp32)
    {8, {0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}},              // nop dword [eax+eax+0] (disp32)
    {9, {0x66, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}},        // nop word [eax+eax+0] (disp32)
    {10, {0x66, 0x2E, 0x0F, 0x1F, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00}}, // nop word cs:[eax+eax+0]
};

// Whether code[from .. to) is alignment fill, each fill instruction whole within available.
bool is_fill(const std::uint8_t* code, std::size_t from, std::size_t to, std::size_t available) {
    std::size_t pos = from;
    while (pos < to) {
        if (code[pos] == 0xCC || code[pos] == 0x90) {
            ++pos;
            continue;
        }
        bool matched = false;
        for (const auto& fill : fill_patterns) {
            if (pos + fill.size <= available && std::memcmp(code + pos, fill.bytes, fill.size) == 0) {
                pos += fill.size;
                matched = true;
                break;
            }
        }
        if (!matched) {
            return false;
        }
    }
    return true;
}

struct copied_insn {
    decoded_insn d;
    flow kind = flow::plain;
    std::size_t offset = 0;     // in the target
    std::int64_t target = 0;    // branch target, as an offset from the target's start
    bool push_return = false;   // a CALL to the next instruction, emitted as PUSH of its address
    std::size_t new_offset = 0; // in the trampoline
    std::size_t new_size = 0;
};

std::size_t emitted_size(const copied_insn& insn) {
    switch (insn.kind) {
    case flow::cond:
        return 6; // 0F 8x rel32
    case flow::jump:
    case flow::call:
        return 5; // E9 rel32, E8 rel32, or 68 imm32
    default:
        return insn.d.length;
    }
}

// Looks through the code after the copied bytes, to the end of the function, for a branch that
// lands in [1, span): that would be the middle of the hook jump. reach is the furthest offset
// known to run; the function is taken to end at a return or jump that lies past it.
trampoline_status scan_rest(const std::uint8_t* target, std::size_t available, std::size_t from,
                            std::int64_t reach, std::size_t span) {
    const std::size_t limit = available < trampoline_scan_limit ? available : trampoline_scan_limit;
    std::size_t pos = from;
    while (pos < limit) {
        decoded_insn d;
        if (decode_insn(target + pos, limit - pos, d) != decode_status::ok) {
            break; // data or the end of what can be read: nothing more to learn
        }
        const flow kind = classify(d);
        pos += d.length;
        if (is_relative(kind)) {
            const std::int64_t to = static_cast<std::int64_t>(pos) + displacement(target + pos - d.length, d);
            if (to > 0 && to < static_cast<std::int64_t>(span)) {
                return trampoline_status::branch_into_patch;
            }
            if (kind != flow::call && to > reach && to < static_cast<std::int64_t>(limit)) {
                reach = to;
            }
        }
        if ((kind == flow::stop || kind == flow::jump) && static_cast<std::int64_t>(pos) > reach) {
            break;
        }
    }
    return trampoline_status::ok;
}

} // namespace

trampoline_status build_trampoline(const std::uint8_t* target, std::size_t available,
                                   std::uint32_t target_address, std::uint32_t trampoline_address,
                                   trampoline& out) {
    out = trampoline{};
    if (available < hook_patch_size) {
        return trampoline_status::bad_instruction;
    }

    // Which instructions to copy, and where each lands in the trampoline.
    copied_insn insns[trampoline_max_insns];
    std::size_t count = 0, pos = 0, new_pos = 0;
    bool ended = false;
    while (pos < hook_patch_size) {
        copied_insn& insn = insns[count++];
        if (decode_insn(target + pos, available - pos, insn.d) != decode_status::ok) {
            return trampoline_status::bad_instruction;
        }
        insn.offset = pos;
        insn.kind = classify(insn.d);
        const std::size_t end = pos + insn.d.length;
        if (is_relative(insn.kind)) {
            // A 66 prefix cuts the new EIP to 16 bits; XBEGIN's abort address is kept by the
            // processor and cannot be redirected.
            if (insn.d.operand_size || insn.kind == flow::xbegin) {
                return trampoline_status::unsupported_branch;
            }
            insn.target = static_cast<std::int64_t>(end) + displacement(target + pos, insn.d);
            insn.push_return = insn.kind == flow::call && insn.target == static_cast<std::int64_t>(end);
        }
        insn.new_offset = new_pos;
        insn.new_size = emitted_size(insn);
        new_pos += insn.new_size;
        pos = end;
        const bool forward_in_patch = insn.kind == flow::jump &&
                                      insn.target >= static_cast<std::int64_t>(pos) &&
                                      insn.target < static_cast<std::int64_t>(hook_patch_size);
        if (insn.kind == flow::stop || (insn.kind == flow::jump && !forward_in_patch)) {
            ended = true;
            if (pos < hook_patch_size && !is_fill(target, pos, hook_patch_size, available)) {
                return trampoline_status::ends_too_early;
            }
            break;
        }
    }
    const std::size_t copied = pos;
    const std::size_t span = copied > hook_patch_size ? copied : hook_patch_size;

    // Every branch among the copied instructions: one that stays inside must land on a copied
    // instruction; one that leaves is moved to reach its old target.
    std::int64_t reach = ended ? -1 : static_cast<std::int64_t>(copied);
    int landing[trampoline_max_insns] = {};
    for (std::size_t i = 0; i < count; ++i) {
        const copied_insn& insn = insns[i];
        landing[i] = -1;
        if (!is_relative(insn.kind) || insn.push_return) {
            continue;
        }
        if (insn.target >= 0 && insn.target < static_cast<std::int64_t>(copied)) {
            for (std::size_t j = 0; j < count; ++j) {
                if (static_cast<std::int64_t>(insns[j].offset) == insn.target) {
                    landing[i] = static_cast<int>(j);
                }
            }
            if (landing[i] < 0) {
                return trampoline_status::branch_mid_insn;
            }
            if (insn.kind == flow::call) {
                return trampoline_status::unsupported_branch;
            }
            continue;
        }
        if (insn.kind == flow::loop) {
            return trampoline_status::loop_leaves;
        }
        if (insn.target > 0 && insn.target < static_cast<std::int64_t>(span)) {
            return trampoline_status::branch_into_patch;
        }
        if (insn.kind != flow::call && insn.target > reach &&
            insn.target < static_cast<std::int64_t>(trampoline_scan_limit)) {
            reach = insn.target;
        }
    }
    if (reach >= static_cast<std::int64_t>(copied)) {
        const trampoline_status rest = scan_rest(target, available, copied, reach, span);
        if (rest != trampoline_status::ok) {
            return rest;
        }
    }

    // Emission.
    for (std::size_t i = 0; i < count; ++i) {
        const copied_insn& insn = insns[i];
        std::uint8_t* at = out.code + insn.new_offset;
        const std::uint32_t site = trampoline_address + static_cast<std::uint32_t>(insn.new_offset);
        const std::uint32_t to =
            landing[i] >= 0 ? trampoline_address + static_cast<std::uint32_t>(insns[landing[i]].new_offset)
                            : target_address + static_cast<std::uint32_t>(insn.target);
        switch (insn.kind) {
        case flow::cond:
            x86::put(at, x86::jcc(insn.d.opcode, site, to));
            break;
        case flow::jump:
            x86::put(at, x86::jmp(site, to));
            break;
        case flow::call:
            if (insn.push_return) {
                // The callee reads its return address as a position: it must be the old one.
                x86::put(at,
                         x86::push(target_address + static_cast<std::uint32_t>(insn.offset + insn.d.length)));
            } else {
                x86::put(at, x86::call(site, to));
            }
            break;
        case flow::loop: {
            std::memcpy(at, target + insn.offset, insn.d.length);
            const std::int64_t rel = static_cast<std::int64_t>(insns[landing[i]].new_offset) -
                                     static_cast<std::int64_t>(insn.new_offset + insn.new_size);
            if (rel < -128 || rel > 127) {
                out = trampoline{};
                return trampoline_status::unsupported_branch;
            }
            at[insn.d.imm_offset] = static_cast<std::uint8_t>(static_cast<std::int8_t>(rel));
            break;
        }
        default:
            std::memcpy(at, target + insn.offset, insn.d.length);
            break;
        }
        out.old_offsets[i] = static_cast<std::uint8_t>(insn.offset);
        out.new_offsets[i] = static_cast<std::uint8_t>(insn.new_offset);
    }
    if (!ended) {
        new_pos +=
            x86::put(out.code + new_pos, x86::jmp(trampoline_address + static_cast<std::uint32_t>(new_pos),
                                                  target_address + static_cast<std::uint32_t>(copied)));
    }
    out.size = static_cast<std::uint8_t>(new_pos);
    out.copied = static_cast<std::uint8_t>(copied);
    out.count = static_cast<std::uint8_t>(count);
    out.jumps_back = !ended;
    return trampoline_status::ok;
}

int trampoline_offset_for(const trampoline& t, std::size_t old_offset) {
    for (std::size_t i = 0; i < t.count; ++i) {
        if (t.old_offsets[i] == old_offset) {
            return t.new_offsets[i];
        }
    }
    return -1;
}
