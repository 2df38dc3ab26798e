// The game-memory seam inside the game process: reads that never fault and code writes
// bracketed by a protection change over exactly the written bytes.
#include "platform/game_memory.h"

#include <windows.h>

#include <cstring>

namespace {

bool readable(const MEMORY_BASIC_INFORMATION& info) {
    if (info.State != MEM_COMMIT || (info.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0) {
        return false;
    }
    const DWORD readable_kinds = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                                 PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    return (info.Protect & readable_kinds) != 0;
}

} // namespace

bool read_game_memory(std::uintptr_t address, void* out, std::size_t size) {
    if (size == 0) {
        return true;
    }
    const std::uintptr_t end = address + size;
    if (end < address) {
        return false;
    }
    // A fixed address of the other edition may be unmapped or guarded here: check every page
    // first, since touching such a page would end the game.
    for (std::uintptr_t at = address; at < end;) {
        MEMORY_BASIC_INFORMATION info;
        if (VirtualQuery(reinterpret_cast<LPCVOID>(at), &info, sizeof info) != sizeof info ||
            !readable(info)) {
            return false;
        }
        const std::uintptr_t region_end =
            reinterpret_cast<std::uintptr_t>(info.BaseAddress) + info.RegionSize;
        if (region_end <= at) {
            return false;
        }
        at = region_end;
    }
    std::memcpy(out, reinterpret_cast<const void*>(address), size);
    return true;
}

bool patch_game_memory(std::uintptr_t address, const void* bytes, std::size_t size) {
    if (size == 0) {
        return true;
    }
    auto* target = reinterpret_cast<void*>(address);
    DWORD previous = 0;
    if (!VirtualProtect(target, size, PAGE_EXECUTE_READWRITE, &previous)) {
        return false;
    }
    std::memcpy(target, bytes, size);
    // Restored with what VirtualProtect reported, which for image code may be a write-copy
    // kind rather than the section's nominal protection.
    DWORD ignored = 0;
    VirtualProtect(target, size, previous, &ignored);
    FlushInstructionCache(GetCurrentProcess(), target, size);
    return true;
}
