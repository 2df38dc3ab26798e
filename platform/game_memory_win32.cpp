// The game-memory seam inside the game process: reads that never fault and code writes
// bracketed by a protection change over exactly the written bytes.
#include "platform/game_memory.h"

#include "platform/page_protection.h"

#include <windows.h>

#include <cstring>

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
        std::memcpy(target, bytes, size);
    }
    FlushInstructionCache(GetCurrentProcess(), target, size);
    return true;
}
