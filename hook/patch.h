// The operating-system side of the hook engine: executable memory for trampolines near a target,
// how much readable code lies at an address, protection changes over code, the instruction
// cache, and freezing the process's other threads while a hook jump is written. Implemented for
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

// How many bytes from address on are committed, readable and executable, at most max.
std::size_t code_bytes_at(const void* address, std::size_t max);

// Makes [address, address + size) writable (and still executable) for its lifetime, then
// restores the protection that was found there. Guards over the same bytes nest.
class code_unlock {
public:
    code_unlock(void* address, std::size_t size);
    ~code_unlock();
    code_unlock(const code_unlock&) = delete;
    code_unlock& operator=(const code_unlock&) = delete;
    code_unlock(code_unlock&& other) noexcept;
    code_unlock& operator=(code_unlock&&) = delete;

    bool unlocked() const { return unlocked_; }

private:
    void* address_;
    std::size_t size_;
    unsigned long previous_ = 0;
    bool unlocked_ = false;
};

// Writes size bytes of code at address under a code_unlock and flushes the instruction cache
// over them. False (and nothing written) when the protection cannot be changed.
bool write_code(void* address, const void* bytes, std::size_t size);

// Tells the processor that the code at [address, address + size) has changed.
void flush_code(const void* address, std::size_t size);

// Suspends every other thread of the process for its lifetime. Everything it needs is allocated
// before the first thread stops, so nothing here waits on a lock that a stopped thread holds.
// A thread that ends before it can be stopped is simply left out.
class thread_freeze {
public:
    thread_freeze();
    ~thread_freeze();
    thread_freeze(const thread_freeze&) = delete;
    thread_freeze& operator=(const thread_freeze&) = delete;

    // For every stopped thread, asks move for its new instruction pointer (move returns the
    // one it was given to leave the thread alone) and sets it.
    using ip_mover = std::uintptr_t (*)(std::uintptr_t ip, const void* context);
    void move_instruction_pointers(ip_mover move, const void* context);

    std::size_t stopped() const { return threads_.size(); }

private:
    std::vector<void*> threads_;
};

} // namespace hook_patch
