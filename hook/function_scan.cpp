// The look through a function: a walk over its paths with a work list, one instruction at a
// time, each path carrying what index_bound.cpp has learnt of a jump-table index on it.
#include "hook/function_scan.h"

#include "hook/decoder.h"
#include "hook/flow.h"
#include "hook/index_bound.h"

#include <unordered_map>
#include <vector>

namespace {

struct path {
    std::uint32_t address;
    index_state state;
};

// The memory view with its last answer kept, so that most reads ask no one. Near the end of
// what the last answer covered the view is asked again, so an instruction or a table entry
// that runs past it is read whole when the memory goes on.
struct reader {
    const code_memory& memory;
    std::uint32_t base = 0;
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;

    std::size_t at(std::uint32_t address, const std::uint8_t*& out) {
        constexpr std::size_t longest_read = 16; // an instruction, or a table entry
        if (bytes == nullptr || address - base >= size || size - (address - base) < longest_read) {
            const std::uint8_t* got = nullptr;
            const std::size_t n = memory.view(memory.context, address, &got);
            if (n == 0 || got == nullptr) {
                return 0;
            }
            base = address;
            bytes = got;
            size = n;
        }
        out = bytes + (address - base);
        return size - (address - base);
    }

    bool word(std::uint32_t address, std::uint32_t& value) {
        const std::uint8_t* p = nullptr;
        if (at(address, p) < 4) {
            return false;
        }
        value = p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
        return true;
    }
};

struct walk {
    reader memory;
    const patch_site& site;
    std::vector<path> work;
    // Each instruction reached, with every state a path reached it in: a path that comes with
    // another state (a wider bound on the way to the same indexed jump) is looked at again.
    std::unordered_map<std::uint32_t, std::vector<index_state>> seen;

    // Whether address in state is new to the walk (and now seen).
    bool first_visit(std::uint32_t address, const index_state& state) {
        std::vector<index_state>& states = seen[address];
        for (const index_state& known : states) {
            if (same_state(known, state)) {
                return false;
            }
        }
        states.push_back(state);
        return true;
    }

    // Whether control going from the instruction at from to to enters the patch from outside
    // the copied instructions.
    bool enters_patch(std::uint32_t from, std::uint32_t to) const {
        const std::uint32_t offset = to - site.address;
        return from - site.address >= site.copied && offset != 0 && offset < site.span;
    }

    // A path from the instruction at from on to to; false when it enters the patch.
    bool follow(std::uint32_t from, std::uint32_t to, const index_state& state) {
        if (enters_patch(from, to)) {
            return false;
        }
        if (first_visit(to, state)) {
            work.push_back({to, state});
        }
        return true;
    }

    // The entries of a jump table: each a path, none into the patch. A table that cannot be
    // read (here: it may be readable when the jump runs) or whose length is unknown leaves the
    // look undecided.
    trampoline_status table(std::uint32_t at, const jump_table_info& info) {
        if (info.entries == 0 || info.entries > trampoline_max_table_entries) {
            return trampoline_status::scan_undecided;
        }
        for (std::uint32_t i = 0; i < info.entries; ++i) {
            std::uint32_t to = 0;
            if (!memory.word(info.table + 4 * i, to)) {
                return trampoline_status::scan_undecided;
            }
            to += info.addend;
            if (!follow(at, to, {})) {
                return trampoline_status::branch_into_patch;
            }
        }
        return trampoline_status::ok;
    }

    trampoline_status step(const path& p) {
        const std::uint8_t* code = nullptr;
        const std::size_t readable = memory.at(p.address, code);
        if (readable == 0) {
            return trampoline_status::ok; // unreadable: the processor could not go on either
        }
        decoded_insn d;
        const decode_status status = decode_insn_for_scan(code, readable, d);
        if (status == decode_status::truncated) {
            return trampoline_status::ok;
        }
        if (status != decode_status::ok) {
            return trampoline_status::scan_undecided;
        }
        const auto offset = static_cast<std::int32_t>(p.address - site.address);
        if (offset < 0 && offset + d.length > 0) {
            return trampoline_status::branch_into_patch; // runs on into the patch from before it
        }
        const flow kind = classify(d);
        if (names_patch(code, d, kind)) {
            return trampoline_status::branch_into_patch;
        }
        const std::uint32_t next = p.address + d.length;
        index_state fall, taken;
        next_index_states(code, d, kind, p.state, fall, taken);
        if (is_relative(kind)) {
            std::uint32_t to = next + static_cast<std::uint32_t>(displacement(code, d));
            if (d.operand_size) {
                to &= 0xFFFF; // a 16-bit branch cuts the new EIP to 16 bits
            }
            // A callee is another function: its own branches are not this one's.
            if (kind == flow::call ? enters_patch(p.address, to) : !follow(p.address, to, taken)) {
                return trampoline_status::branch_into_patch;
            }
        }
        // A far JMP or CALL to ptr16:32 in this process's code segment names its target too.
        if (d.map == opcode_map::one_byte && (d.opcode == 0xEA || d.opcode == 0x9A) && !d.operand_size) {
            const std::uint8_t* at = code + d.imm_offset;
            const std::uint32_t to = at[0] | at[1] << 8 | at[2] << 16 | std::uint32_t{at[3]} << 24;
            if (enters_patch(p.address, to)) {
                return trampoline_status::branch_into_patch;
            }
        }
        if (kind == flow::jump || kind == flow::stop) {
            return trampoline_status::ok;
        }
        if (kind == flow::indirect) {
            return indirect(code, d, p);
        }
        return follow(p.address, next, fall) ? trampoline_status::ok : trampoline_status::branch_into_patch;
    }

    // Whether d names an address inside the patch (not its first byte) in a 32-bit immediate or
    // displacement: push f+2 ; ret, mov eax, f+2 ; jmp eax and their kin go there by a way no
    // look can follow, so naming such an address is reason enough to refuse.
    bool names_patch(const std::uint8_t* code, const decoded_insn& d, flow kind) const {
        const auto inside = [&](const std::uint8_t* at) {
            const std::uint32_t value = at[0] | at[1] << 8 | at[2] << 16 | std::uint32_t{at[3]} << 24;
            const std::uint32_t offset = value - site.address;
            return offset != 0 && offset < site.span;
        };
        if (d.imm_size == 4 && !is_relative(kind) && inside(code + d.imm_offset)) {
            return true;
        }
        return d.disp_size == 4 && inside(code + d.length - d.imm_size - 4);
    }

    // JMP r/m32: a jump table when the path has shown one; a tail call through a register or a
    // pointer otherwise; undecided when it indexes memory with no table found.
    trampoline_status indirect(const std::uint8_t* code, const decoded_insn& d, const path& p) {
        jump_table_info info;
        if (jump_table(code, d, p.state, info)) {
            return table(p.address, info);
        }
        return (d.modrm >> 6) != 3 && indexed_memory(code, d) ? trampoline_status::scan_undecided
                                                              : trampoline_status::ok;
    }
};

} // namespace

trampoline_status scan_function(const code_memory& memory, const patch_site& site) {
    walk w{reader{memory}, site, {}, {}};
    w.work.push_back({site.address, {}});
    w.first_visit(site.address, {});
    std::size_t decoded = 0;
    while (!w.work.empty()) {
        if (++decoded > trampoline_scan_budget) {
            return trampoline_status::scan_undecided;
        }
        const path p = w.work.back();
        w.work.pop_back();
        const trampoline_status status = w.step(p);
        if (status != trampoline_status::ok) {
            return status;
        }
    }
    return trampoline_status::ok;
}
