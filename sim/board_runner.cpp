#include "sim/board_runner.h"

#include "sim/layout.h"

#include <windows.h>

#include <atomic>
#include <cstdint>

namespace {

std::atomic<bool> started{false};
std::atomic<long> runs{0};
std::atomic<long> wrong{0};

DWORD WINAPI run_site(void*) {
    // The site runs as the game runs it, in the middle of code: board_probe falls into it and
    // keeps in board_record what EAX held after it (the site's own load, or the stub's).
    const auto probe = reinterpret_cast<void (*)()>(board_probe);
    const auto* record = reinterpret_cast<const volatile std::uint32_t*>(board_record);
    for (;;) {
        probe();
        const auto count = static_cast<std::int32_t>(record[board_found]);
        if (count != ball_count_default) {
            wrong.fetch_add(1, std::memory_order_relaxed);
        }
        runs.fetch_add(1, std::memory_order_relaxed);
    }
}

} // namespace

void start_board_runner() {
    HANDLE thread = CreateThread(nullptr, 0, run_site, nullptr, 0, nullptr);
    if (thread != nullptr) {
        CloseHandle(thread);
        started = true;
    }
}

std::string board_runner_report() {
    if (!started) {
        return "board-runner off";
    }
    return "board-runner runs " + std::to_string(runs.load()) + " wrong " + std::to_string(wrong.load());
}
