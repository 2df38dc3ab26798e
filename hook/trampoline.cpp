// Trampoline builder, in phases: choose the instructions to copy and where each lands, check
// every branch among them, look through the rest of the function (function_scan.cpp), and
// write the copies, the moved branches and the jump back.
#include "hook/trampoline.h"

#include "hook/decoder.h"
#include "hook/flow.h"
#include "hook/function_scan.h"
#include "hook/x86.h"

#include <cstring>

namespace {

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

// The length of the fill instruction at code[0 .. available), or 0 when there is none.
std::size_t fill_length(const std::uint8_t* code, std::size_t available) {
    if (code[0] == 0xCC || code[0] == 0x90) {
        return 1;
    }
    for (const auto& fill : fill_patterns) {
        if (fill.size <= available && std::memcmp(code, fill.bytes, fill.size) == 0) {
            return fill.size;
        }
    }
    return 0;
}

// Compilers align functions to 16 bytes and fill the gap before one up to that boundary.
constexpr std::uint32_t function_alignment = 16;

// Whether code[from ..) is the fill between this function and the next: whole fill instructions
// up to a 16-byte boundary at or past the patch's end, up to where the jump that ends the copied
// code lands (jump_to; the function goes on there, so the fill lies inside it), or up to the end
// of what can be read. Fill that stops short of these is no gap but the start of the next
// function: an entry that leaves room for a patch begins with the very same nops (90 90, 66 90).
bool fill_to_next_function(const std::uint8_t* code, std::size_t from, std::size_t available,
                           std::uint32_t address, std::int64_t jump_to) {
    std::size_t pos = from;
    while (pos < available) {
        if (pos >= hook_patch_size &&
            ((address + pos) % function_alignment == 0 || static_cast<std::int64_t>(pos) == jump_to)) {
            return true;
        }
        const std::size_t n = fill_length(code + pos, available - pos);
        if (n == 0) {
            return false;
        }
        pos += n;
    }
    return true; // nothing readable follows, so nothing there can run
}

struct copied_insn {
    decoded_insn d;
    flow kind = flow::plain;
    std::size_t offset = 0;     // in the target
    std::int64_t target = 0;    // branch target, as an offset from the target's start
    bool push_return = false;   // a CALL to the next instruction, emitted as PUSH of its address
    int landing = -1;           // the copied instruction a branch lands on, if it stays inside
    std::size_t new_offset = 0; // in the trampoline
    std::size_t new_size = 0;
};

// The instructions under the jump, as the phases below fill them in.
struct copy_plan {
    std::uint32_t address = 0;          // the target's
    const std::uint8_t* code = nullptr; // the target's bytes
    std::size_t available = 0;          // how many of them can be read
    copied_insn insns[trampoline_max_insns];
    std::size_t count = 0;
    std::size_t copied = 0;  // target bytes taken
    std::size_t emitted = 0; // trampoline bytes before the jump back
    bool ended = false;      // the copied code never falls through past its last instruction
    std::size_t span() const { return copied > hook_patch_size ? copied : hook_patch_size; }
};

bool has_sib(const decoded_insn& d) {
    return !d.address_size && (d.modrm >> 6) != 3 && (d.modrm & 7) == 4;
}

// Whether CALL r/m32 at code can run as PUSH of its return address, then JMP through the same
// operand: a near call (not 9A or FF /3, not 16-bit) whose operand does not use ESP, which the
// push moves. So the callee sees the return address it would see unhooked.
bool call_becomes_jump(const std::uint8_t* code, const decoded_insn& d) {
    if (d.map != opcode_map::one_byte || d.opcode != 0xFF || ((d.modrm >> 3) & 7) != 2 || d.operand_size) {
        return false;
    }
    const std::uint8_t mod = d.modrm >> 6, rm = d.modrm & 7;
    if (mod == 3) {
        return rm != 4; // call esp
    }
    if (!has_sib(d)) {
        return true; // [reg], [disp32], [reg+disp]: ESP stands only in a SIB; 16-bit forms never use SP
    }
    const std::uint8_t sib = code[d.length - d.disp_size - 1]; // FF /2 has no immediate
    return (sib & 7) != 4;                                     // ESP as the base (an index is never ESP)
}

// Where a copied call returns to unhooked: past itself in the target, not in the trampoline.
std::uint32_t original_return(std::uint32_t target_address, const copied_insn& insn) {
    return target_address + static_cast<std::uint32_t>(insn.offset + insn.d.length);
}

std::size_t emitted_size(const copied_insn& insn) {
    switch (insn.kind) {
    case flow::cond:
        return sizeof(x86::jcc_rel32);
    case flow::jump:
        return sizeof(x86::jmp_rel32);
    case flow::call: // x86::push_imm32 alone for call $+5
        return insn.push_return ? sizeof(x86::push_imm32) : sizeof(x86::push_imm32) + sizeof(x86::jmp_rel32);
    case flow::other_call: // x86::push_imm32, then the instruction as JMP
        return sizeof(x86::push_imm32) + insn.d.length;
    default:
        return insn.d.length;
    }
}

// Phase 1: whole instructions from the start until the jump is covered, or until one that
// never falls through (a return, a jump away, ud2, int3, hlt) after which only fill follows.
trampoline_status choose_instructions(copy_plan& plan) {
    std::size_t pos = 0;
    std::int64_t reach = 0; // the furthest target of a forward jump inside the patch
    while (pos < hook_patch_size) {
        copied_insn& insn = plan.insns[plan.count++];
        if (decode_insn(plan.code + pos, plan.available - pos, insn.d) != decode_status::ok) {
            return trampoline_status::bad_instruction;
        }
        insn.offset = pos;
        insn.kind = classify(insn.d);
        const std::size_t end = pos + insn.d.length;
        if (insn.kind == flow::other_call && !call_becomes_jump(plan.code + pos, insn.d)) {
            return trampoline_status::unsupported_branch;
        }
        if (is_relative(insn.kind)) {
            // A 66 prefix cuts the new EIP to 16 bits; XBEGIN's abort address is kept by the
            // processor and cannot be redirected.
            if (insn.d.operand_size || insn.kind == flow::xbegin) {
                return trampoline_status::unsupported_branch;
            }
            insn.target = static_cast<std::int64_t>(end) + displacement(plan.code + pos, insn.d);
            insn.push_return = insn.kind == flow::call && insn.target == static_cast<std::int64_t>(end);
        }
        insn.new_offset = plan.emitted;
        insn.new_size = emitted_size(insn);
        plan.emitted += insn.new_size;
        pos = end;
        const bool forward_in_patch = insn.target >= static_cast<std::int64_t>(pos) &&
                                      insn.target < static_cast<std::int64_t>(hook_patch_size);
        // Code that a jump before it skips is no end: the function goes on where the jump lands.
        const bool jumped_over = static_cast<std::int64_t>(insn.offset) < reach;
        if (insn.kind == flow::jump && forward_in_patch && insn.target > reach) {
            reach = insn.target;
        }
        if (!jumped_over && (insn.kind == flow::stop || insn.kind == flow::indirect ||
                             (insn.kind == flow::jump && !forward_in_patch))) {
            plan.ended = true;
            if (pos < hook_patch_size && !fill_to_next_function(plan.code, pos, plan.available, plan.address,
                                                                insn.kind == flow::jump ? insn.target : -1)) {
                return trampoline_status::ends_too_early;
            }
            break;
        }
    }
    plan.copied = pos;
    return trampoline_status::ok;
}

// Phase 2: a branch among the copied instructions that stays inside must land on a copied
// instruction (it is kept inside the trampoline); one that leaves must not come back into the
// patch; a call must not return into it.
trampoline_status check_branches(copy_plan& plan) {
    const auto copied = static_cast<std::int64_t>(plan.copied), span = static_cast<std::int64_t>(plan.span());
    for (std::size_t i = 0; i < plan.count; ++i) {
        copied_insn& insn = plan.insns[i];
        // A thread inside the callee when the jump is written would come back into it.
        if (is_call(insn.kind) && insn.offset + insn.d.length < plan.span()) {
            return trampoline_status::call_returns_into_patch;
        }
        if (!is_relative(insn.kind) || insn.push_return) {
            continue;
        }
        if (insn.target >= 0 && insn.target < copied) {
            for (std::size_t j = 0; j < plan.count; ++j) {
                if (static_cast<std::int64_t>(plan.insns[j].offset) == insn.target) {
                    insn.landing = static_cast<int>(j);
                }
            }
            if (insn.landing < 0) {
                return trampoline_status::branch_mid_insn;
            }
            if (insn.kind == flow::call) {
                return trampoline_status::unsupported_branch;
            }
            if (insn.kind == flow::loop) {
                const std::int64_t rel = static_cast<std::int64_t>(plan.insns[insn.landing].new_offset) -
                                         static_cast<std::int64_t>(insn.new_offset + insn.new_size);
                if (rel < -128 || rel > 127) {
                    return trampoline_status::unsupported_branch;
                }
            }
            continue;
        }
        if (insn.kind == flow::loop) {
            return trampoline_status::loop_leaves;
        }
        if (insn.target > 0 && insn.target < span) {
            return trampoline_status::branch_into_patch;
        }
    }
    return trampoline_status::ok;
}

// Phase 4: each copied instruction at its new place, a moved branch aimed at its old target
// (or at the copy it lands on), and the jump back after the copied bytes.
void emit(const copy_plan& plan, std::uint32_t target_address, std::uint32_t trampoline_address,
          trampoline& out) {
    for (std::size_t i = 0; i < plan.count; ++i) {
        const copied_insn& insn = plan.insns[i];
        std::uint8_t* at = out.code + insn.new_offset;
        const std::uint32_t site = trampoline_address + static_cast<std::uint32_t>(insn.new_offset);
        const std::uint32_t to =
            insn.landing >= 0
                ? trampoline_address + static_cast<std::uint32_t>(plan.insns[insn.landing].new_offset)
                : target_address + static_cast<std::uint32_t>(insn.target);
        switch (insn.kind) {
        case flow::cond:
            x86::put(at, x86::jcc(insn.d.opcode, site, to));
            break;
        case flow::jump:
            x86::put(at, x86::jmp(site, to));
            break;
        case flow::call: {
            // The callee may read its return address as a position (a get-pc thunk, data after
            // the call) or change it: it must be the old one, which lies past the patch (or is
            // the next copied instruction for call $+5, where nothing is called).
            const std::uint32_t back = original_return(target_address, insn);
            const std::size_t pushed = x86::put(at, x86::push(back));
            if (!insn.push_return) {
                x86::put(at + pushed, x86::jmp(site + static_cast<std::uint32_t>(pushed), to));
            }
            break;
        }
        case flow::other_call: {
            const std::uint32_t back = original_return(target_address, insn);
            const std::size_t pushed = x86::put(at, x86::push(back));
            std::memcpy(at + pushed, plan.code + insn.offset, insn.d.length);
            // FF /2 CALL r/m32 to FF /4 JMP r/m32: the ModRM is the byte after the FF
            std::uint8_t* modrm =
                at + pushed + (insn.d.length - insn.d.disp_size - 1 - (has_sib(insn.d) ? 1 : 0));
            *modrm = x86::jmp_from_call_modrm(*modrm);
            break;
        }
        case flow::loop:
            std::memcpy(at, plan.code + insn.offset, insn.d.length);
            at[insn.d.imm_offset] = static_cast<std::uint8_t>(
                static_cast<std::int8_t>(static_cast<std::int64_t>(plan.insns[insn.landing].new_offset) -
                                         static_cast<std::int64_t>(insn.new_offset + insn.new_size)));
            break;
        default:
            std::memcpy(at, plan.code + insn.offset, insn.d.length);
            break;
        }
        out.old_offsets[i] = static_cast<std::uint8_t>(insn.offset);
        out.new_offsets[i] = static_cast<std::uint8_t>(insn.new_offset);
    }
    std::size_t size = plan.emitted;
    if (!plan.ended) {
        size += x86::put(out.code + size, x86::jmp(trampoline_address + static_cast<std::uint32_t>(size),
                                                   target_address + static_cast<std::uint32_t>(plan.copied)));
    }
    out.size = static_cast<std::uint8_t>(size);
    out.copied = static_cast<std::uint8_t>(plan.copied);
    out.count = static_cast<std::uint8_t>(plan.count);
    out.jumps_back = !plan.ended;
}

struct buffer_view {
    const std::uint8_t* bytes;
    std::size_t size;
    std::uint32_t address;
};

std::size_t view_buffer(const void* context, std::uint32_t address, const std::uint8_t** bytes) {
    const auto& buffer = *static_cast<const buffer_view*>(context);
    const std::uint32_t offset = address - buffer.address;
    if (offset >= buffer.size) {
        return 0;
    }
    *bytes = buffer.bytes + offset;
    return buffer.size - offset;
}

} // namespace

trampoline_status build_trampoline(const code_memory& memory, std::uint32_t target_address,
                                   std::uint32_t trampoline_address, trampoline& out) {
    out = trampoline{};
    copy_plan plan;
    plan.address = target_address;
    plan.available = memory.view(memory.context, target_address, &plan.code);
    if (plan.available < hook_patch_size || plan.code == nullptr) {
        return trampoline_status::bad_instruction;
    }
    trampoline_status status = choose_instructions(plan);
    if (status == trampoline_status::ok) {
        status = check_branches(plan);
    }
    if (status == trampoline_status::ok) {
        // Phase 3: every path of the function, for branches back into the patch.
        status = scan_function(memory, {target_address, plan.span(), plan.copied});
    }
    if (status != trampoline_status::ok) {
        return status;
    }
    emit(plan, target_address, trampoline_address, out);
    return trampoline_status::ok;
}

trampoline_status build_trampoline(const std::uint8_t* target, std::size_t available,
                                   std::uint32_t target_address, std::uint32_t trampoline_address,
                                   trampoline& out) {
    const buffer_view buffer{target, available, target_address};
    return build_trampoline(code_memory{&view_buffer, &buffer}, target_address, trampoline_address, out);
}

int trampoline_offset_for(const trampoline& t, std::size_t old_offset) {
    for (std::size_t i = 0; i < t.count; ++i) {
        if (t.old_offsets[i] == old_offset) {
            return t.new_offsets[i];
        }
    }
    return -1;
}
