// The module's entry point, called as the loader would: process attach starts the start-up
// worker once and succeeds; every other notification starts nothing and still answers TRUE
// (FALSE would tell the loader the module failed). run_startup is this test's own, counting.
#include "startup/startup.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);

namespace {

std::atomic<int> startups{0};

} // namespace

void run_startup() {
    ++startups;
}

namespace {

TEST(dll_main, process_attach_starts_the_worker_once_and_every_other_notification_nothing) {
    const HINSTANCE self = GetModuleHandleW(nullptr);
    EXPECT_EQ(DllMain(self, DLL_PROCESS_ATTACH, nullptr), TRUE);
    // A generous guard against a worker that never runs.
    for (int i = 0; i < 20000 && startups.load() == 0; ++i) {
        Sleep(1);
    }
    ASSERT_EQ(startups.load(), 1);
    for (const DWORD reason :
         {DWORD{DLL_THREAD_ATTACH}, DWORD{DLL_THREAD_DETACH}, DWORD{DLL_PROCESS_DETACH}}) {
        EXPECT_EQ(DllMain(self, reason, nullptr), TRUE) << reason;
    }
    Sleep(50); // a worker started by mistake would show itself in this time
    EXPECT_EQ(startups.load(), 1);
}

} // namespace
