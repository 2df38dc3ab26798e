// The game-memory seam inside the game process: reads that never fault, code writes bracketed
// by a protection change over exactly the written bytes, and data writes that change the
// protection only where they must.
#include "platform/game_memory.h"

#include "platform/live_code.h"
#include "platform/page_protection.h"

#include <windows.h>

#include <atomic>
#include <cstring>

namespace {

// One mov for a value that fits in a cache line: x86 (P6 and later) makes such a store atomic
// even unaligned, which the game's code operands at fixed addresses often are. volatile keeps
// the compiler from splitting or merging it.
template <class T> void store_whole(void* target, const void* bytes) {
    T value;
    std::memcpy(&value, bytes, sizeof value);
    *static_cast<volatile T*>(target) = value;
}

void store(void* target, const void* bytes, std::size_t size) {
    const auto address = reinterpret_cast<std::uintptr_t>(target);
    const bool in_one_line = address / 64 == (address + size - 1) / 64;
    if (in_one_line && size == 4) {
        store_whole<std::uint32_t>(target, bytes);
    } else if (in_one_line && size == 2) {
        store_whole<std::uint16_t>(target, bytes);
    } else if (size == 1) {
        store_whole<std::uint8_t>(target, bytes);
    } else {
        std::memcpy(target, bytes, size);
    }
    // Each step of a live write must be seen before the next one starts.
    std::atomic_thread_fence(std::memory_order_seq_cst);
}

} // namespace

bool read_game_memory(std::uintptr_t address, void* out, std::size_t size) {
    if (size == 0) {
        return true;
    }
    if (address + size < address) {
        return false;
    }
    // A fixed address of the other edition may be unmapped or guarded here: check every page
    // first, since touching such a page would end the game.
    const auto* source = reinterpret_cast<const void*>(address);
    if (accessible_bytes(source, size, page_access::read) != size) {
        return false;
    }
    std::memcpy(out, source, size);
    return true;
}

bool patch_game_memory(std::uintptr_t address, const void* bytes, std::size_t size) {
    if (size == 0) {
        return true;
    }
    auto* target = reinterpret_cast<void*>(address);
    {
        const protection_guard guard(target, size);
        if (!guard.writable()) {
            return false;
        }
        store(target, bytes, size);
    }
    FlushInstructionCache(GetCurrentProcess(), target, size);
    return true;
}

bool write_game_data(std::uintptr_t address, const void* bytes, std::size_t size) {
    if (size == 0) {
        return true;
    }
    if (address + size < address) {
        return false;
    }
    auto* target = reinterpret_cast<void*>(address);
    if (accessible_bytes(target, size, page_access::write) == size) {
        store(target, bytes, size);
        return true;
    }
    const protection_guard guard(target, size, guard_kind::data);
    if (!guard.writable()) {
        return false;
    }
    store(target, bytes, size);
    return true;
}

bool patch_live_code(std::uintptr_t address, const void* bytes, std::size_t size) {
    if (size < 3 || size > 8 || !live_code_head_fits(address)) {
        return false;
    }
    auto* target = static_cast<std::uint8_t*>(reinterpret_cast<void*>(address));
    {
        const protection_guard guard(target, size);
        if (!guard.writable()) {
            return false;
        }
        store_live_code(static_cast<const std::uint8_t*>(bytes), size,
                        [&](std::size_t offset, const std::uint8_t* part, std::size_t count) {
                            store(target + offset, part, count);
                            FlushInstructionCache(GetCurrentProcess(), target + offset, count);
                        });
    }
    return true;
}
