// The VirtualProtect observer and the export redirect that puts it in a plug-in's import
// table; see protect_watch.h for why this way.
#include "sim/protect_watch.h"

#include "sim/output.h"
#include "sim/sections.h"
#include "sim/write_span.h"

#include <atomic>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>

namespace {

using virtual_protect_fn = BOOL(WINAPI*)(LPVOID, SIZE_T, DWORD, PDWORD);
using virtual_query_fn = SIZE_T(WINAPI*)(LPCVOID, PMEMORY_BASIC_INFORMATION, SIZE_T);

// Both branches of observed_virtual_protect fill this by position, so a new or moved field must be
// changed in both lists. It stays plain data because report_protection_changes copies the records
// with memcpy.
struct change {
    std::uint32_t address;
    std::uint32_t size;
    DWORD protection;
    // Stays 0 for a refused or failed change; change_line prints it just for changes that were
    // made.
    DWORD previous;
    DWORD error; // 0 when the change was made
    bool closed; // it closed a bracket: changed tells which bytes the write in it changed
    write_span changed;
    bool refused; // refused by the sim (refuse_protect): VirtualProtect was not called
};

// The observer runs on any thread, also on a plug-in's worker while the hook engine holds the
// game's thread suspended: it only appends under a spin lock that is never held across a call.
constexpr unsigned capacity = 4096;
// Fixed storage, so appending needs no heap: a suspended thread could be holding the heap's lock.
// recorded_lock guards this array together with recorded_count and lost.
change recorded[capacity];
unsigned recorded_count = 0;
unsigned lost = 0;
std::atomic_flag recorded_lock = ATOMIC_FLAG_INIT;

// The acquire here pairs with the release in unlock_recorded, so the next holder sees the finished
// record and count.
void lock_recorded() {
    while (recorded_lock.test_and_set(std::memory_order_acquire)) {
        YieldProcessor();
    }
}

void unlock_recorded() {
    recorded_lock.clear(std::memory_order_release);
}

virtual_protect_fn real_virtual_protect = nullptr;
virtual_query_fn real_virtual_query = nullptr;

// Set before the plug-in loads, read only afterwards.
std::uint32_t refused_addresses[16];
unsigned refused_count = 0;

bool refused_range(LPCVOID address, SIZE_T size) {
    const auto first = reinterpret_cast<std::uintptr_t>(address);
    for (unsigned i = 0; i < refused_count; ++i) {
        const std::uintptr_t refused = refused_addresses[i];
        // Testing refused >= first before subtracting keeps the unsigned difference from wrapping
        // and avoids computing first + size. For first 0x649d80 and size 4, 0x649d83 matches (3 <
        // 4) and 0x649d84 does not. A size of 0 counts as one byte.
        if (refused >= first && refused - first < (size == 0 ? 1 : size)) {
            return true;
        }
    }
    return false;
}

constexpr std::uintptr_t page_size = 0x1000;

// The page of a refused address, when it is writable as it is: shown read-only, one page alone.
bool refused_writable_page(std::uintptr_t page, const MEMORY_BASIC_INFORMATION& info) {
    const DWORD writable = PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
    return info.State == MEM_COMMIT && (info.Protect & writable) != 0 &&
           refused_range(reinterpret_cast<LPCVOID>(page), page_size);
}

SIZE_T WINAPI observed_virtual_query(LPCVOID address, PMEMORY_BASIC_INFORMATION info, SIZE_T length) {
    const SIZE_T got = real_virtual_query(address, info, length);
    // On failure the real query returns 0 and info may hold nothing usable, so the answer is
    // altered after a full-sized result alone.
    if (got == sizeof *info) {
        const std::uintptr_t page = reinterpret_cast<std::uintptr_t>(address) & ~(page_size - 1);
        if (refused_writable_page(page, *info)) {
            // The real region can span many pages with the same protection. Cutting it to one page
            // keeps the read-only answer off its neighbours, and a caller stepping by BaseAddress
            // + RegionSize still arrives at the next page.
            info->BaseAddress = reinterpret_cast<PVOID>(page);
            info->RegionSize = page_size;
            info->Protect = PAGE_READONLY;
        }
    }
    return got;
}

bool over_game_memory(LPVOID address, SIZE_T size) {
    const auto first = reinterpret_cast<std::uintptr_t>(address);
    // Half-open overlap test: a range that ends exactly where the first game page starts does not
    // count.
    return first < game_space_end_page && first + size > game_space_first_page;
}

BOOL WINAPI observed_virtual_protect(LPVOID address, SIZE_T size, DWORD protection, PDWORD previous) {
    // Refusal is decided before anything else, so a refused call changes no protection, opens or
    // closes no bracket and leaves *previous unwritten.
    if (refused_range(address, size)) {
        change one{static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address)),
                   static_cast<std::uint32_t>(size),
                   protection,
                   0,
                   ERROR_ACCESS_DENIED,
                   false,
                   {},
                   true};
        lock_recorded();
        if (recorded_count < capacity) {
            recorded[recorded_count++] = one;
        } else {
            ++lost;
        }
        unlock_recorded();
        // Set last, after the record is stored, so that the caller finds this code beside the
        // FALSE result.
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const BOOL made = real_virtual_protect(address, size, protection, previous);
    if (over_game_memory(address, size)) {
        // Read right after the real call, before other work can replace the thread's last error;
        // it is handed back below.
        const DWORD error = made ? 0 : GetLastError();
        change one{static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address)),
                   static_cast<std::uint32_t>(size),
                   protection,
                   made ? *previous : 0,
                   made ? 0 : (error == 0 ? ERROR_GEN_FAILURE : error),
                   false,
                   {},
                   false};
        lock_recorded();
        // A successful change to 0x40 opens a bracket and a successful change to another
        // protection tries to close one; a failed change does neither. This runs before the append
        // because closing fills in closed and changed, which the stored copy must carry.
        if (made && protection == PAGE_EXECUTE_READWRITE) {
            open_write_bracket(one.address, one.size);
        } else if (made) {
            one.closed = close_write_bracket(one.address, one.size, one.changed);
        }
        if (recorded_count < capacity) {
            recorded[recorded_count++] = one;
        } else {
            ++lost;
        }
        unlock_recorded();
        if (!made) {
            SetLastError(error);
        }
    }
    return made;
}

// The entry of `name` in the module's export address table.
DWORD* export_entry(HMODULE module, const char* name) {
    // A module handle is the address of its loaded image, and the header and directory fields used
    // here are offsets from it.
    auto* base = reinterpret_cast<std::uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    if (directory.Size == 0) {
        return nullptr;
    }
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
    auto* functions = reinterpret_cast<DWORD*>(base + exports->AddressOfFunctions);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        if (std::strcmp(reinterpret_cast<const char*>(base + names[i]), name) == 0) {
            // Names and functions are ordered differently, and the ordinal table links them: if
            // name 5 has ordinal entry 9, the address is functions[9]. The pointer leads into the
            // live table, so writing through it changes later lookups.
            return &functions[ordinals[i]];
        }
    }
    return nullptr;
}

bool write_entry(DWORD* entry, DWORD value) {
    DWORD previous = 0;
    if (!VirtualProtect(entry, sizeof *entry, PAGE_READWRITE, &previous)) {
        return false;
    }
    *entry = value;
    VirtualProtect(entry, sizeof *entry, previous, &previous);
    return true;
}

// A null entry means nothing is redirected, which makes put_back harmless after a failed redirect
// or when called twice.
struct redirect {
    DWORD* entry = nullptr;
    DWORD original = 0;
};
redirect redirected_protect, redirected_query;

// Names the observer in kernel32's export entry of name; false when the entry cannot be written.
bool redirect_export(HMODULE kernel32, const char* name, const void* observer, redirect& out) {
    DWORD* entry = export_entry(kernel32, name);
    if (entry == nullptr) {
        return false;
    }
    // An export entry is relative to the module's base; 32-bit addresses wrap, so any address
    // of the process can be named.
    const auto at = reinterpret_cast<std::uintptr_t>(observer);
    // With kernel32 at 0x7b600000 and the observer at 0x10001000 this gives 0x94a01000; adding the
    // base again wraps round to 0x10001000.
    const DWORD relative = static_cast<DWORD>(at - reinterpret_cast<std::uintptr_t>(kernel32));
    const DWORD original = *entry;
    if (!write_entry(entry, relative)) {
        return false;
    }
    out = {entry, original};
    return true;
}

void put_back(redirect& one) {
    if (one.entry != nullptr) {
        write_entry(one.entry, one.original);
        one = {};
    }
}

std::string change_line(const change& one) {
    // Tested before error, since a refused record carries ERROR_ACCESS_DENIED too and would
    // otherwise read as "failed".
    if (one.refused) {
        return "refused protect " + hex_word(one.address) + " " + std::to_string(one.size);
    }
    std::string line = "protect " + hex_word(one.address) + " " + std::to_string(one.size) + " " +
                       protection_text(one.protection);
    if (one.error != 0) {
        return line + " failed (error " + std::to_string(one.error) + ")";
    }
    line += " from " + protection_text(one.previous);
    const auto& changed = one.changed;
    // For address 0x45de5c and size 5 the range ends at 0x45de61: changed bytes up to 0x45de5f add
    // nothing, while an end of 0x45de64 adds the note.
    if (one.closed && changed.first != changed.end &&
        (changed.first < one.address || changed.end > one.address + one.size)) {
        line += " (bytes " + hex_word(changed.first) + ".." + hex_word(changed.end) + " changed)";
    }
    return line;
}

} // namespace

bool begin_observed_load() {
    HMODULE kernel32 = GetModuleHandleA("kernel32.dll");
    if (kernel32 == nullptr) {
        return false;
    }
    // Both real addresses must be fetched before the redirect; afterwards the lookup would yield
    // the observer, which would then call itself.
    real_virtual_protect = reinterpret_cast<virtual_protect_fn>(
        reinterpret_cast<void*>(GetProcAddress(kernel32, "VirtualProtect")));
    real_virtual_query =
        reinterpret_cast<virtual_query_fn>(reinterpret_cast<void*>(GetProcAddress(kernel32, "VirtualQuery")));
    if (real_virtual_protect == nullptr ||
        !redirect_export(kernel32, "VirtualProtect", reinterpret_cast<const void*>(&observed_virtual_protect),
                         redirected_protect)) {
        return false;
    }
    // Only a refused data page needs the plug-in's queries seen.
    if (refused_count != 0 && real_virtual_query != nullptr) {
        // The result is not checked: protection changes are already observed, and
        // begin_observed_load reports on that redirect alone.
        redirect_export(kernel32, "VirtualQuery", reinterpret_cast<const void*>(&observed_virtual_query),
                        redirected_query);
    }
    return true;
}

// Imports bound during the load keep pointing at the observer, so recording goes on after this;
// later lookups get the real functions again.
void end_observed_load() {
    put_back(redirected_protect);
    put_back(redirected_query);
}

// Call before begin_observed_load, which looks at refused_count to decide whether queries are
// redirected too.
bool refuse_protect(std::uint32_t address) {
    if (refused_count == sizeof refused_addresses / sizeof refused_addresses[0]) {
        return false;
    }
    refused_addresses[refused_count++] = address;
    return true;
}

bool module_observed(HMODULE module) {
    auto* base = reinterpret_cast<std::uint8_t*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    if (directory.Size == 0) {
        return false;
    }
    const auto observer = reinterpret_cast<std::uintptr_t>(&observed_virtual_protect);
    for (auto* dll = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + directory.VirtualAddress);
         dll->Name != 0; ++dll) {
        // In a loaded module FirstThunk holds the bound addresses, so comparing them shows what
        // the loader really chose, whichever DLL the import is listed under. A zero ends both the
        // slots and the descriptors.
        for (auto* slot = reinterpret_cast<const std::uintptr_t*>(base + dll->FirstThunk); *slot != 0;
             ++slot) {
            if (*slot == observer) {
                return true;
            }
        }
    }
    return false;
}

void report_protection_changes() {
    // One reporter at a time, so lines come out in the order the changes were made.
    static std::mutex reporting;
    // Static because 4096 records would take over 80 KB of stack; the reporting mutex guards it.
    static change taken[capacity];
    const std::lock_guard<std::mutex> hold(reporting);
    lock_recorded();
    const unsigned count = recorded_count;
    const unsigned missed = lost;
    std::memcpy(taken, recorded, count * sizeof(change));
    recorded_count = 0;
    lost = 0;
    // Released before printing, so observers do not spin while lines are built and written.
    unlock_recorded();
    for (unsigned i = 0; i < count; ++i) {
        sim_line(change_line(taken[i]));
    }
    // Printed last because changes are dropped once the array is full, after those listed above.
    if (missed != 0) {
        sim_line("protect lost " + std::to_string(missed) + " changes");
    }
}
