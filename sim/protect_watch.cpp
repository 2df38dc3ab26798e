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

// It holds plain values only: the observer formats no text, and report_protection_changes can copy
// whole entries with memcpy and build the lines later.
struct change {
    std::uint32_t address;
    std::uint32_t size;
    DWORD protection;
    DWORD previous;
    DWORD error; // 0 when the change was made
    bool closed; // it closed a bracket: changed tells which bytes the write in it changed
    write_span changed;
};

// The observer runs on any thread, also on a plug-in's worker while the hook engine holds the
// game's thread suspended: it only appends under a spin lock that is never held across a call.
constexpr unsigned capacity = 4096;
// recorded, recorded_count and lost belong together and are touched only under recorded_lock.
change recorded[capacity];
unsigned recorded_count = 0;
unsigned lost = 0;
std::atomic_flag recorded_lock = ATOMIC_FLAG_INIT;

void lock_recorded() {
    // Acquire here pairs with the release in unlock_recorded, so a thread that gets the lock sees
    // the entries and counts the last holder wrote.
    while (recorded_lock.test_and_set(std::memory_order_acquire)) {
        YieldProcessor();
    }
}

void unlock_recorded() {
    recorded_lock.clear(std::memory_order_release);
}

// The observer calls this without a check, so it has to be set before the export entry is
// redirected.
virtual_protect_fn real_virtual_protect = nullptr;

bool over_game_memory(LPVOID address, SIZE_T size) {
    const auto first = reinterpret_cast<std::uintptr_t>(address);
    // Half-open overlap: a range that ends exactly at the first page, or starts at the end page,
    // does not count.
    return first < game_space_end_page && first + size > game_space_first_page;
}

// Stands in for VirtualProtect in the modules bound to it: the real call comes first, and its
// result and error code reach the caller unchanged.
BOOL WINAPI observed_virtual_protect(LPVOID address, SIZE_T size, DWORD protection, PDWORD previous) {
    const BOOL made = real_virtual_protect(address, size, protection, previous);
    if (over_game_memory(address, size)) {
        // Read before anything else can overwrite the thread's last error. A failure that reports
        // 0 is recorded as ERROR_GEN_FAILURE, because change_line takes error 0 to mean success.
        const DWORD error = made ? 0 : GetLastError();
        change one{static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address)),
                   static_cast<std::uint32_t>(size),
                   protection,
                   made ? *previous : 0,
                   made ? 0 : (error == 0 ? ERROR_GEN_FAILURE : error),
                   false,
                   {}};
        lock_recorded();
        // A successful change to PAGE_EXECUTE_READWRITE opens a write bracket and any other
        // successful change closes one; a failed call leaves the brackets alone. This happens
        // under the lock, so brackets and records follow the same order.
        if (made && protection == PAGE_EXECUTE_READWRITE) {
            open_write_bracket(one.address, one.size);
        } else if (made) {
            one.closed = close_write_bracket(one.address, one.size, one.changed);
        }
        // When full, the oldest entries stay and new ones are only counted: 4100 changes between
        // two reports give 4096 lines and "protect lost 4 changes".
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
            // Names and ordinals run in parallel, but functions has its own order: the ordinal
            // found at the name's index is the index into functions.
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
    // Puts back the page's earlier protection; the call's result does not affect the return value,
    // since the entry is already written.
    VirtualProtect(entry, sizeof *entry, previous, &previous);
    return true;
}

DWORD* redirected_entry = nullptr;
DWORD original_entry = 0;

std::string change_line(const change& one) {
    std::string line = "protect " + hex_word(one.address) + " " + std::to_string(one.size) + " " +
                       protection_text(one.protection);
    if (one.error != 0) {
        return line + " failed (error " + std::to_string(one.error) + ")";
    }
    line += " from " + protection_text(one.previous);
    const auto& changed = one.changed;
    // The bytes are named only when the write went outside the requested range. For 1 byte at
    // 0x00649d80, a changed span ending at 0x00649d81 adds nothing, while one ending at 0x00649d84
    // does.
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
    // Must be looked up before the redirect; afterwards GetProcAddress would return the observer,
    // which would then call itself.
    real_virtual_protect = reinterpret_cast<virtual_protect_fn>(
        reinterpret_cast<void*>(GetProcAddress(kernel32, "VirtualProtect")));
    DWORD* entry = export_entry(kernel32, "VirtualProtect");
    if (real_virtual_protect == nullptr || entry == nullptr) {
        return false;
    }
    // An export entry is relative to the module's base; 32-bit addresses wrap, so any address
    // of the process can be named.
    const auto observer = reinterpret_cast<std::uintptr_t>(&observed_virtual_protect);
    // For example, an observer at 0x10001000 and a base of 0x7b600000 give 0x94a01000, and adding
    // the base wraps back to 0x10001000.
    const DWORD relative = static_cast<DWORD>(observer - reinterpret_cast<std::uintptr_t>(kernel32));
    original_entry = *entry;
    if (!write_entry(entry, relative)) {
        return false;
    }
    // Set only after the write succeeded, so end_observed_load does nothing after a failed start
    // or when called twice.
    redirected_entry = entry;
    return true;
}

// Restores the export for later lookups only; import tables filled in the meantime keep the
// observer's address.
void end_observed_load() {
    if (redirected_entry != nullptr) {
        write_entry(redirected_entry, original_entry);
        redirected_entry = nullptr;
    }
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
        // In a loaded module the FirstThunk slots hold resolved addresses, so a slot equal to the
        // observer proves the redirect took effect. A pointer fetched with GetProcAddress at run
        // time does not appear here.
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
    // Static because 4096 entries are a lot for a stack; the reporting mutex keeps two callers
    // from sharing it.
    static change taken[capacity];
    const std::lock_guard<std::mutex> hold(reporting);
    lock_recorded();
    const unsigned count = recorded_count;
    const unsigned missed = lost;
    std::memcpy(taken, recorded, count * sizeof(change));
    recorded_count = 0;
    lost = 0;
    // Released before any line is printed, so observers never spin while output is written.
    unlock_recorded();
    for (unsigned i = 0; i < count; ++i) {
        sim_line(change_line(taken[i]));
    }
    if (missed != 0) {
        sim_line("protect lost " + std::to_string(missed) + " changes");
    }
}
