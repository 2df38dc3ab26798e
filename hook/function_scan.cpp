// The look through a function: a walk over its paths with a work list, one instruction at a
// time, and the pattern that finds a jump table and its size in the code before the jump:
//   cmp idx, N ; ja default ; jmp [table + idx*4]
//   cmp idx, N ; ja default ; mov reg, [table + idx*4] ; jmp reg
// (or jae, or jbe/jb to the jump), the form compilers give a switch in 32-bit code.
#include "hook/function_scan.h"

#include "hook/decoder.h"
#include "hook/flow.h"

#include <unordered_set>
#include <vector>

namespace {

// What the code on a path has shown about an index register just before this instruction.
struct index_state {
    enum stage_t : std::uint8_t {
        none,
        compared, // cmp reg, value
        bounded,  // reg < value on this path
        loaded,   // reg holds entry [0, value) of the table at table
    } stage = none;
    std::uint8_t reg = 0;
    std::uint32_t value = 0;
    std::uint32_t table = 0;
};

struct path {
    std::uint32_t address;
    index_state state;
};

// The memory view with its last answer kept, so that most reads ask no one.
struct reader {
    const code_memory& memory;
    std::uint32_t base = 0;
    const std::uint8_t* bytes = nullptr;
    std::size_t size = 0;

    std::size_t at(std::uint32_t address, const std::uint8_t*& out) {
        if (bytes == nullptr || address - base >= size) {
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

std::uint32_t read32(const std::uint8_t* p) {
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t{p[3]} << 24;
}

// The memory operand [disp32 + index*4] (no base, no 67): its index register, or -1.
int table_index(const std::uint8_t* code, const decoded_insn& d) {
    if (d.address_size || (d.modrm >> 6) != 0 || (d.modrm & 7) != 4) {
        return -1;
    }
    const std::uint8_t sib = code[d.length - d.disp_size - 1];
    const int index = (sib >> 3) & 7;
    return (sib >> 6) == 2 && (sib & 7) == 5 && index != 4 ? index : -1;
}

// Whether a memory operand uses an index register (or, with 67, two registers), so that where
// it points depends on a value the look does not know.
bool indexed(const std::uint8_t* code, const decoded_insn& d) {
    if (d.address_size) {
        return (d.modrm & 7) < 4;
    }
    return (d.modrm & 7) == 4 && ((code[d.length - d.disp_size - 1] >> 3) & 7) != 4;
}

// The state after a CMP, a bounding Jcc or a table load, for the path that goes on at the next
// instruction (fall) and the one a branch takes (taken).
void next_states(const std::uint8_t* code, const decoded_insn& d, flow kind, const index_state& in,
                 index_state& fall, index_state& taken) {
    fall = taken = index_state{};
    const std::uint8_t op = d.opcode, mod = d.modrm >> 6, reg = (d.modrm >> 3) & 7;
    if (d.map == opcode_map::one_byte && !d.operand_size) {
        if ((op == 0x83 || op == 0x81) && d.has_modrm && mod == 3 && reg == 7) {
            const std::uint32_t value =
                op == 0x83 ? static_cast<std::uint32_t>(static_cast<std::int8_t>(code[d.imm_offset]))
                           : read32(code + d.imm_offset);
            fall = {index_state::compared, static_cast<std::uint8_t>(d.modrm & 7), value, 0};
            return;
        }
        if (op == 0x3D) {
            fall = {index_state::compared, 0, read32(code + d.imm_offset), 0};
            return;
        }
        if (op == 0x8B && in.stage == index_state::bounded && table_index(code, d) == in.reg) {
            fall = {index_state::loaded, reg, in.value, read32(code + d.length - 4)};
            return;
        }
    }
    if (kind == flow::cond && in.stage == index_state::compared) {
        const std::uint64_t above = std::uint64_t{in.value} + 1;
        const auto bound = [&](std::uint64_t count) {
            return index_state{index_state::bounded, in.reg,
                               static_cast<std::uint32_t>(count > 0xFFFFFFFFu ? 0xFFFFFFFFu : count), 0};
        };
        switch (op & 0x0F) {
        case 0x7: // ja: in range when not taken
            fall = bound(above);
            break;
        case 0x3: // jae
            fall = bound(in.value);
            break;
        case 0x6: // jbe: in range when taken
            taken = bound(above);
            break;
        case 0x2: // jb
            taken = bound(in.value);
            break;
        default:
            break;
        }
    }
}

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
        next_states(code, d, kind, p.state, fall, taken);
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
        const index_state& s = p.state;
        if ((d.modrm >> 6) == 3) {
            if (s.stage == index_state::loaded && (d.modrm & 7) == s.reg) {
                return table(p.address, s.table, s.value);
            }
            return trampoline_status::ok;
        }
        if (s.stage == index_state::bounded && table_index(code, d) == s.reg) {
            return table(p.address, read32(code + d.length - 4), s.value);
        }
        return indexed(code, d) ? trampoline_status::scan_undecided : trampoline_status::ok;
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
