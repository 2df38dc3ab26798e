// The operating-system side of the hook engine: executable memory for trampolines near a target,
// code writes (under platform/page_protection.h's guard), the instruction cache, and freezing
// the process's other threads while a hook jump is written. Implemented for
// Windows in patch_win32.cpp; the rest of the engine sees only this header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hook_patch {

// How far from a target its trampoline block may lie before the address space is searched
// further away; blocks within this distance of a new target are reused.
constexpr std::uintptr_t near_distance = 64u << 20;

// A new block of size bytes of execute-read memory, as close to target as the address space
// allows; null when none can be had.
std::uint8_t* allocate_code_near(const void* target, std::size_t size);

// Writes size bytes of code at address under a protection_guard and flushes the instruction cache
// over them. False (and nothing written) when the protection cannot be changed.
bool write_code(void* address, const void* bytes, std::size_t size);

// Tells the processor that the code at [address, address + size) has changed.
void flush_code(const void* address, std::size_t size);

// Suspends every other thread of the process for its lifetime. A stopped thread may hold any lock
// (the heap's above all: the game's thread allocates every tick), so from the first SuspendThread
// to the last ResumeThread nothing here or in the caller's work under the freeze may allocate or
// free memory, take a lock, write output or call the loader: the threads are listed and opened,
// and all memory is had, before the first one stops; the handles are closed and the memory freed
// only after the last one runs again. A thread that ends before it can be stopped is simply left
// out; one that has not started yet is suspended but its context is never asked for (it cannot be
// inside any code but its start).
class thread_freeze {
public:
    thread_freeze();
    ~thread_freeze();
    thread_freeze(const thread_freeze&) = delete;
    thread_freeze& operator=(const thread_freeze&) = delete;

    // For every stopped thread, asks move for its new instruction pointer (move returns the
    // one it was given to leave the thread alone) and sets it. move runs while the threads are
    // stopped, so it keeps the rule above.
    using ip_mover = std::uintptr_t (*)(std::uintptr_t ip, const void* context);
    void move_instruction_pointers(ip_mover move, const void* context);

private:
    struct frozen_thread {
        void* handle;
        bool suspended; // false: it ended before it could be stopped
        bool started;   // false: created, not yet run; its instruction pointer is not asked for
    };
    std::vector<frozen_thread> threads_;
};

} // namespace hook_patch
