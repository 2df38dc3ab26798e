// The hook registry: the created hooks with their trampolines, the blocks the trampolines live
// in, and the step that puts the hooks in force (other threads frozen, those caught in the
// overwritten bytes moved onto the trampoline, the jumps written).
#include "hook/hook.h"

#include "hook/patch.h"
#include "hook/trampoline.h"
#include "hook/x86.h"
#include "platform/page_protection.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace {

constexpr std::size_t block_size = 64 * 1024; // one allocation granule of the address space
// A guarded hook's entry, right before its trampoline: CMP DWORD PTR [guard], 0 ; JG detour.
// Not taken, it falls through into the trampoline.
constexpr std::size_t guard_size = sizeof(x86::cmp_mem32_imm8) + sizeof(x86::jcc_rel32);
// Slots stay 16-byte aligned, so every hook's entry is.
constexpr std::size_t slot_size = (guard_size + trampoline_capacity + 15) / 16 * 16;

struct code_block {
    std::uint8_t* base;
    std::size_t used;
};

struct hook_entry {
    std::uint8_t* target;
    std::uint8_t* entry; // where the target's jump leads: the detour, or the guard before the trampoline
    std::uint8_t* code;  // the trampoline
    trampoline layout;
    bool enabled;
};

struct engine {
    std::mutex lock;
    bool initialized = false;
    std::vector<hook_entry> hooks;
    std::vector<code_block> blocks;
};

engine& the_engine() {
    static engine instance;
    return instance;
}

std::uint32_t address_of(const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// A trampoline slot in a block near the target. In 32-bit code every address is within reach
// of a rel32 jump, so nearness only keeps a hook's code together.
std::uint8_t* take_slot(engine& e, const void* target) {
    const auto at = reinterpret_cast<std::uintptr_t>(target);
    for (auto& block : e.blocks) {
        const auto base = reinterpret_cast<std::uintptr_t>(block.base);
        const std::uintptr_t distance = base > at ? base - at : at - base;
        if (distance < hook_patch::near_distance && block.used + slot_size <= block_size) {
            std::uint8_t* slot = block.base + block.used;
            block.used += slot_size;
            return slot;
        }
    }
    std::uint8_t* base = hook_patch::allocate_code_near(target, block_size);
    if (base == nullptr) {
        return nullptr;
    }
    e.blocks.push_back({base, slot_size});
    return base;
}

void give_back_slot(engine& e, const std::uint8_t* slot) {
    for (auto& block : e.blocks) {
        if (block.used >= slot_size && slot == block.base + block.used - slot_size) {
            block.used -= slot_size;
        }
    }
}

// The process's own memory as the trampoline builder reads it, in windows of up to 16 MiB so a
// view never walks the whole address space.
std::size_t view_process(const void*, std::uint32_t address, const std::uint8_t** bytes) {
    constexpr std::size_t window = std::size_t{16} << 20;
    *bytes = reinterpret_cast<const std::uint8_t*>(static_cast<std::uintptr_t>(address));
    return accessible_bytes(*bytes, window, page_access::read);
}

// A thread stopped on a copied instruction start inside a pending hook's patch goes on at the
// same instruction in the trampoline.
std::uintptr_t move_into_trampoline(std::uintptr_t ip, const void* context) {
    const auto& pending = *static_cast<const std::vector<hook_entry*>*>(context);
    for (const hook_entry* hook : pending) {
        const auto start = reinterpret_cast<std::uintptr_t>(hook->target);
        const std::size_t span =
            hook->layout.copied > hook_patch_size ? hook->layout.copied : hook_patch_size;
        if (ip >= start && ip - start < span) {
            const int to = trampoline_offset_for(hook->layout, ip - start);
            return to < 0 ? ip
                          : reinterpret_cast<std::uintptr_t>(hook->code) + static_cast<std::uintptr_t>(to);
        }
    }
    return ip;
}

} // namespace

hook_status hook_initialize() {
    engine& e = the_engine();
    std::lock_guard<std::mutex> hold(e.lock);
    if (e.initialized) {
        return hook_status::already_initialized;
    }
    e.initialized = true;
    return hook_status::ok;
}

hook_status hook_create(void* target, void* detour, void** trampoline_out, const std::int32_t* guard) {
    engine& e = the_engine();
    std::lock_guard<std::mutex> hold(e.lock);
    if (!e.initialized) {
        return hook_status::not_initialized;
    }
    if (target == nullptr || detour == nullptr) {
        return hook_status::invalid_argument;
    }
    for (const auto& hook : e.hooks) {
        if (hook.target == target) {
            return hook_status::already_created;
        }
    }
    if (accessible_bytes(target, 1, page_access::execute) == 0 ||
        accessible_bytes(detour, 1, page_access::execute) == 0) {
        return hook_status::not_executable;
    }
    e.hooks.reserve(e.hooks.size() + 1);
    std::uint8_t* slot = take_slot(e, target);
    if (slot == nullptr) {
        return hook_status::memory_alloc;
    }
    std::uint8_t* code = guard != nullptr ? slot + guard_size : slot;
    hook_entry hook{static_cast<std::uint8_t*>(target),
                    guard != nullptr ? slot : static_cast<std::uint8_t*>(detour),
                    code,
                    {},
                    false};
    const trampoline_status built = build_trampoline(code_memory{&view_process, nullptr}, address_of(target),
                                                     address_of(code), hook.layout);
    if (built != trampoline_status::ok) {
        give_back_slot(e, slot);
        return built == trampoline_status::scan_undecided ? hook_status::undecided_function
                                                          : hook_status::unsupported_function;
    }
    std::uint8_t bytes[slot_size] = {};
    std::size_t size = 0;
    if (guard != nullptr) {
        size += x86::put(bytes, x86::cmp_dword(address_of(guard), 0));
        size += x86::put(bytes + size,
                         x86::jcc(x86::condition_greater, address_of(slot + size), address_of(detour)));
    }
    std::memcpy(bytes + size, hook.layout.code, hook.layout.size);
    size += hook.layout.size;
    if (!hook_patch::write_code(slot, bytes, size)) {
        give_back_slot(e, slot);
        return hook_status::memory_protect;
    }
    e.hooks.push_back(hook);
    if (trampoline_out != nullptr) {
        *trampoline_out = code;
    }
    return hook_status::ok;
}

hook_status hook_enable_all() {
    engine& e = the_engine();
    std::lock_guard<std::mutex> hold(e.lock);
    if (!e.initialized) {
        return hook_status::not_initialized;
    }
    std::vector<hook_entry*> pending;
    for (auto& hook : e.hooks) {
        if (!hook.enabled) {
            pending.push_back(&hook);
        }
    }
    if (pending.empty()) {
        return hook_status::ok;
    }

    // Protections are changed before the freeze and restored after it, so the threads stay
    // stopped only for the moves and the writes.
    hook_status result = hook_status::ok;
    std::vector<protection_guard> guards;
    std::vector<hook_entry*> writable;
    guards.reserve(pending.size());
    writable.reserve(pending.size());
    for (hook_entry* hook : pending) {
        guards.emplace_back(hook->target, hook_patch_size);
        if (guards.back().writable()) {
            writable.push_back(hook);
        } else {
            result = hook_status::memory_protect;
        }
    }
    {
        // While the freeze lasts: no allocation, no free, no lock, no output (hook/patch.h).
        hook_patch::thread_freeze freeze;
        freeze.move_instruction_pointers(&move_into_trampoline, &writable);
        for (hook_entry* hook : writable) {
            const x86::jmp_rel32 jump = x86::jmp(address_of(hook->target), address_of(hook->entry));
            std::memcpy(hook->target, &jump, sizeof jump);
            hook_patch::flush_code(hook->target, sizeof jump);
            hook->enabled = true;
        }
    }
    return result;
}
