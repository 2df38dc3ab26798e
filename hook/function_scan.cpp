// The look through a function: a walk over its paths with a work list, one instruction at a
// time, each path carrying what index_bound.cpp has learnt of a jump-table index on it.
#include "hook/function_scan.h"

#include "hook/decoder.h"
#include "hook/flow.h"
#include "hook/index_bound.h"

#include <unordered_set>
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
    std::unordered_set<std::uint32_t> seen;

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
        if (seen.insert(to).second) {
            work.push_back({to, state});
        }
        return true;
    }

    // The entries of a jump table: each a path, none into the patch. A table that cannot be
    // read ends the path there, as the jump would fault.
    trampoline_status table(std::uint32_t at, std::uint32_t table_address, std::uint32_t entries) {
        if (entries == 0 || entries > trampoline_max_table_entries) {
            return trampoline_status::scan_undecided;
        }
        for (std::uint32_t i = 0; i < entries; ++i) {
            std::uint32_t to = 0;
            if (!memory.word(table_address + 4 * i, to)) {
                return trampoline_status::ok;
            }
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

    // JMP r/m32: a jump table when the path has shown one; a tail call through a register or a
    // pointer otherwise; undecided when it indexes memory with no table found.
    trampoline_status indirect(const std::uint8_t* code, const decoded_insn& d, const path& p) {
        std::uint32_t table_address = 0, entries = 0;
        if (jump_table(code, d, p.state, table_address, entries)) {
            return table(p.address, table_address, entries);
        }
        return (d.modrm >> 6) != 3 && indexed_memory(code, d) ? trampoline_status::scan_undecided
                                                              : trampoline_status::ok;
    }
};

} // namespace

trampoline_status scan_function(const code_memory& memory, const patch_site& site) {
    walk w{reader{memory}, site, {}, {}};
    w.work.push_back({site.address, {}});
    w.seen.insert(site.address);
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
