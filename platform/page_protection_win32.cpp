// Page protection through VirtualQuery and VirtualProtect.
#include "platform/page_protection.h"

#include <windows.h>

#include <cstdint>

namespace {

// State is tested first because Protect means nothing for pages that are not committed. The masks
// are tested bitwise since Protect may carry modifier bits beside the access kind.
bool allows(const MEMORY_BASIC_INFORMATION& region, page_access access) {
    if (region.State != MEM_COMMIT || (region.Protect & (PAGE_GUARD | PAGE_NOACCESS)) != 0) {
        return false;
    }
    const DWORD executable = PAGE_EXECUTE_READ | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    const DWORD readable = executable | PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY;
    // Write-copy pages count as writable: the first write gives this process its own copy of the
    // page.
    const DWORD writable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    switch (access) {
    case page_access::execute:
        return (region.Protect & executable) != 0;
    case page_access::write:
        return (region.Protect & writable) != 0;
    case page_access::read:
        break;
    }
    return (region.Protect & readable) != 0;
}

} // namespace

// Goes region by region, as neighbouring pages can differ. From 0x402F00 with max 0x200, a
// readable region ending at 0x403000 gives a total of 0x100; if the next region refuses access,
// 0x100 is the answer.
std::size_t accessible_bytes(const void* address, std::size_t max, page_access access) {
    const auto start = reinterpret_cast<std::uintptr_t>(address);
    std::size_t total = 0;
    while (total < max) {
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQuery(reinterpret_cast<const void*>(start + total), &region, sizeof region) !=
                sizeof region ||
            !allows(region, access)) {
            break;
        }
        const std::uintptr_t end = reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
        // An end that wrapped past the top of the address space would make no progress, so the
        // loop stops.
        if (end <= start + total) {
            break;
        }
        total = end - start;
    }
    // The last region usually reaches beyond the bytes asked for.
    return total < max ? total : max;
}

protection_guard::protection_guard(void* address, std::size_t size, guard_kind kind)
    : address_(address), size_(size) {
    DWORD previous = 0;
    const DWORD wanted = kind == guard_kind::code ? PAGE_EXECUTE_READWRITE : PAGE_READWRITE;
    writable_ = VirtualProtect(address, size, wanted, &previous) != 0;
    previous_ = previous;
}

// The source gives up its duty to restore, so the old protection is put back once, by the new
// guard.
protection_guard::protection_guard(protection_guard&& other) noexcept
    : address_(other.address_), size_(other.size_), previous_(other.previous_), writable_(other.writable_) {
    other.writable_ = false;
}

protection_guard::~protection_guard() {
    if (writable_) {
        // VirtualProtect fails without a place for the old protection, even when nobody needs it.
        DWORD ignored = 0;
        VirtualProtect(address_, size_, static_cast<DWORD>(previous_), &ignored);
    }
}
