// The program hook_freeze_test starts and watches: one thread keeps the heaps locked nearly all the
// time (the process heap and the C runtime's, the heap malloc uses) while the main thread puts
// a new hook in force, round after round. The freeze stops the locker wherever it is, almost always
// holding both locks, and lets it go on only at the resume; so if anything between the first
// suspend and the last resume waits on a heap, the round never ends. After each round the program
// sets the event its watcher named; it exits 0 when every hooked call went through its detour.
//   hook_freeze_child.exe <rounds> <event name>
#include "common/abi.h"
#include "hook/hook.h"

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace {

using fast_fn = int(ZVX_FASTCALL*)(int ecx, int edx);

std::atomic<bool> stop{false};
std::atomic<long> holds{0}; // how many times the locker has taken both locks

DWORD WINAPI locker(void*) {
    const HANDLE heaps[] = {GetProcessHeap(), reinterpret_cast<HANDLE>(_get_heap_handle())};
    while (!stop.load()) {
        HeapLock(heaps[0]);
        if (heaps[1] != heaps[0]) {
            HeapLock(heaps[1]);
        }
        holds.fetch_add(1);
        for (volatile int spin = 0; spin < 200000; ++spin) {
        }
        if (heaps[1] != heaps[0]) {
            HeapUnlock(heaps[1]);
        }
        HeapUnlock(heaps[0]);
        // A tenth of the time unlocked, so that a thread woken at the unlock takes the lock
        // before this one takes it again (a critical section is no queue).
        SwitchToThread();
        for (volatile int spin = 0; spin < 20000; ++spin) {
        }
    }
    return 0;
}

fast_fn trampolines[256];
int round_now = 0;

int ZVX_FASTCALL detour(int ecx, int edx) {
    return trampolines[round_now](ecx, edx) + 1000;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: hook_freeze_child <rounds> <event name>\n", stderr);
        return 2;
    }
    const int rounds = std::atoi(argv[1]);
    const HANDLE progress = OpenEventA(EVENT_MODIFY_STATE, FALSE, argv[2]);
    if (rounds < 1 || rounds > 256 || progress == nullptr || hook_initialize() != hook_status::ok) {
        std::fputs("hook_freeze_child: bad rounds, no event, or no engine\n", stderr);
        return 2;
    }
    // One function every 16 bytes: lea eax, [ecx+ecx+1] (8D 44 09 01) ; ret (C3).
    auto* page = static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
    if (page == nullptr) {
        return 2;
    }
    std::memset(page, 0xCC, 4096);
    for (int i = 0; i < rounds; ++i) {
        const std::uint8_t code[] = {0x8D, 0x44, 0x09, 0x01, 0xC3};
        std::memcpy(page + 16 * i, code, sizeof code);
    }
    FlushInstructionCache(GetCurrentProcess(), page, 4096);

    const HANDLE thread = CreateThread(nullptr, 0, &locker, nullptr, 0, nullptr);
    if (thread == nullptr) {
        return 2;
    }
    int failures = 0;
    for (round_now = 0; round_now < rounds; ++round_now) {
        const auto fn = reinterpret_cast<fast_fn>(page + 16 * round_now);
        if (hook_create_function(fn, &detour, &trampolines[round_now]) != hook_status::ok) {
            ++failures;
            break;
        }
        // The locker must be running, not waiting to start, when the freeze comes.
        for (const long before = holds.load(); holds.load() < before + 2;) {
            Sleep(0);
        }
        if (hook_enable_all() != hook_status::ok || fn(round_now, 0) != 2 * round_now + 1 + 1000) {
            ++failures;
        }
        SetEvent(progress);
    }
    stop = true;
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    return failures == 0 ? 0 : 1;
}
