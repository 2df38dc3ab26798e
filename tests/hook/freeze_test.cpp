// The freeze that puts hooks in force, against a thread that holds the heaps' locks when it is
// stopped: the work runs in hook_freeze_child.exe, so a freeze that waits on a stopped thread
// hangs that program, not this one, and is reported and ended here.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

std::wstring beside_this_program(const wchar_t* name) {
    wchar_t path[MAX_PATH] = {};
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring self(path, n);
    return self.substr(0, self.find_last_of(L"\\/") + 1) + name;
}

TEST(hook_freeze, puts_hooks_in_force_while_a_stopped_thread_holds_the_heap_locks) {
    // Every round on the old freeze, which freed memory before the resume, never ended.
    constexpr int rounds = 50;
    const std::string event_name = "Local\\zvx-hook-freeze-" + std::to_string(GetCurrentProcessId());
    const HANDLE progress = CreateEventA(nullptr, FALSE, FALSE, event_name.c_str());
    ASSERT_NE(progress, nullptr);
    std::wstring command = L"\"" + beside_this_program(L"hook_freeze_child.exe") + L"\" " +
                           std::to_wstring(rounds) + L" " +
                           std::wstring(event_name.begin(), event_name.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child{};
    ASSERT_TRUE(
        CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child));
    CloseHandle(child.hThread);

    // A round takes milliseconds; the guard only tells a stuck round from a slow machine.
    constexpr DWORD hang_guard_ms = 60000;
    int done = 0;
    bool ended = false;
    while (!ended) {
        const HANDLE waits[] = {child.hProcess, progress};
        const DWORD woke = WaitForMultipleObjects(2, waits, FALSE, hang_guard_ms);
        if (woke == WAIT_OBJECT_0 + 1) {
            ++done;
        } else if (woke == WAIT_OBJECT_0) {
            ended = true;
        } else {
            TerminateProcess(child.hProcess, 3);
            WaitForSingleObject(child.hProcess, INFINITE);
            ADD_FAILURE() << "hook_enable_all never came back in round " << done + 1 << " of " << rounds;
            break;
        }
    }
    while (ended && WaitForSingleObject(progress, 0) == WAIT_OBJECT_0) {
        ++done; // set just before the exit
    }
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    CloseHandle(progress);
    if (ended) {
        EXPECT_EQ(code, 0u) << "a hook was refused or a hooked call missed its detour";
        EXPECT_EQ(done, rounds);
    }
}

} // namespace
