// The Windows side of the hook engine: VirtualAlloc of trampoline blocks near the target,
// FlushInstructionCache, and the thread freeze through a toolhelp snapshot, SuspendThread and
// Get/SetThreadContext.
#include "hook/patch.h"

#include "platform/page_protection.h"

#include <windows.h>

#include <tlhelp32.h>

#include <cstddef>
#include <cstring>

namespace hook_patch {

namespace {

std::uintptr_t align_down(std::uintptr_t value, std::uintptr_t step) {
    return value - value % step;
}

void* try_allocate(std::uintptr_t at, std::size_t size) {
    return VirtualAlloc(reinterpret_cast<void*>(at), size, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READ);
}

// Walks the address space from start towards lower (down) or higher addresses, one region at a
// time, and allocates in the first free stretch big enough.
void* allocate_walking(std::uintptr_t start, std::size_t size, bool down, const SYSTEM_INFO& info) {
    const std::uintptr_t step = info.dwAllocationGranularity;
    const auto lowest = reinterpret_cast<std::uintptr_t>(info.lpMinimumApplicationAddress);
    const auto highest = reinterpret_cast<std::uintptr_t>(info.lpMaximumApplicationAddress);
    std::uintptr_t at = down ? align_down(start, step) : align_down(start + step - 1, step);
    while (at >= lowest && at + size <= highest && (down ? start - at : at - start) < near_distance) {
        MEMORY_BASIC_INFORMATION region{};
        if (VirtualQuery(reinterpret_cast<void*>(at), &region, sizeof region) == 0) {
            return nullptr;
        }
        if (region.State == MEM_FREE && region.RegionSize >= size) {
            if (void* block = try_allocate(at, size)) {
                return block;
            }
        }
        const auto base = reinterpret_cast<std::uintptr_t>(region.State == MEM_FREE ? region.BaseAddress
                                                                                    : region.AllocationBase);
        if (down) {
            const std::uintptr_t next = align_down(base, step);
            if (next < step || next - step >= at) {
                return nullptr;
            }
            at = next - step;
        } else {
            const std::uintptr_t end =
                reinterpret_cast<std::uintptr_t>(region.BaseAddress) + region.RegionSize;
            const std::uintptr_t next = align_down(end + step - 1, step);
            if (next <= at) {
                return nullptr;
            }
            at = next;
        }
    }
    return nullptr;
}

// NtQueryInformationThread's ThreadBasicInformation (class 0), as ntdll lays it out.
struct thread_basic_information {
    LONG exit_status;
    void* teb;
    HANDLE client_process, client_thread;
    ULONG_PTR affinity;
    LONG priority, base_priority;
};
using query_thread_fn = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);

// Whether a thread has begun to run. Under Wine a thread is listed (and can be suspended) as soon
// as its creator has asked the server for it, but it runs, and so can report a context, only once
// the creator goes on to start it; until then the server knows no TEB for it. If the creator is
// frozen in between, GetThreadContext on the new thread waits forever. On Windows every listed
// thread has its TEB, so this answers true there.
bool has_started(query_thread_fn query, HANDLE thread) {
    thread_basic_information info{};
    if (query == nullptr || query(thread, 0, &info, sizeof info, nullptr) < 0) {
        return true;
    }
    return info.teb != nullptr;
}

} // namespace

std::uint8_t* allocate_code_near(const void* target, std::size_t size) {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    const auto start = reinterpret_cast<std::uintptr_t>(target);
    void* block = allocate_walking(start, size, true, info);
    if (block == nullptr) {
        block = allocate_walking(start, size, false, info);
    }
    if (block == nullptr) {
        block = VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READ);
    }
    return static_cast<std::uint8_t*>(block);
}

bool write_code(void* address, const void* bytes, std::size_t size) {
    {
        const protection_guard guard(address, size);
        if (!guard.writable()) {
            return false;
        }
        std::memcpy(address, bytes, size);
    }
    flush_code(address, size);
    return true;
}

void flush_code(const void* address, std::size_t size) {
    FlushInstructionCache(GetCurrentProcess(), address, size);
}

thread_freeze::thread_freeze() {
    // Everything that may allocate, lock or call the loader happens here, before the first
    // thread stops: a stopped thread may hold the heap's lock (the game's thread allocates every
    // tick), and waiting on it would never end.
    const auto query = reinterpret_cast<query_thread_fn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    const DWORD process = GetCurrentProcessId(), self = GetCurrentThreadId();
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return;
    }
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    constexpr DWORD owner_known = offsetof(THREADENTRY32, th32OwnerProcessID) + sizeof(DWORD);
    if (Thread32First(snapshot, &entry)) {
        do {
            // The snapshot lists the threads of every process (Wine lists those of the whole
            // prefix): only this process's count.
            if (entry.dwSize >= owner_known && entry.th32OwnerProcessID == process &&
                entry.th32ThreadID != self) {
                const HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_GET_CONTEXT |
                                                     THREAD_SET_CONTEXT | THREAD_QUERY_INFORMATION,
                                                 FALSE, entry.th32ThreadID);
                if (thread != nullptr) { // null: it ended after the snapshot
                    threads_.push_back({thread, false, false});
                }
            }
            entry.dwSize = sizeof entry;
        } while (Thread32Next(snapshot, &entry));
    }
    CloseHandle(snapshot);

    // From here to the last ResumeThread only system calls on the handles already open: no heap,
    // no lock, no output, no loader.
    for (frozen_thread& thread : threads_) {
        // Fails for a thread that ended since it was opened; it is only closed at the end.
        thread.suspended = SuspendThread(thread.handle) != static_cast<DWORD>(-1);
        // Asked after the suspend: a thread not started by now stops itself before its first
        // instruction, so it can never be inside a patch.
        thread.started = thread.suspended && has_started(query, thread.handle);
    }
}

thread_freeze::~thread_freeze() {
    for (const frozen_thread& thread : threads_) {
        if (thread.suspended) {
            ResumeThread(thread.handle);
        }
    }
    // Every thread runs again: now the handles may be closed and threads_ freed.
    for (const frozen_thread& thread : threads_) {
        CloseHandle(thread.handle);
    }
}

void thread_freeze::move_instruction_pointers(ip_mover move, const void* context) {
    for (const frozen_thread& thread : threads_) {
        if (!thread.started) { // not suspended, or not yet running
            continue;
        }
        CONTEXT state{};
        state.ContextFlags = CONTEXT_CONTROL;
        if (!GetThreadContext(thread.handle, &state)) {
            continue;
        }
        const std::uintptr_t ip = state.Eip;
        const std::uintptr_t to = move(ip, context);
        if (to != ip) {
            state.Eip = static_cast<DWORD>(to);
            SetThreadContext(thread.handle, &state);
        }
    }
}

} // namespace hook_patch
