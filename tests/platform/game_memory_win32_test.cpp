// The module's game-memory seam inside a real Windows process: reads never fault on memory that
// is not there or not readable, patches restore the protection they found, and edition
// detection through it answers -1 for addresses that hold no title.
#include "host/edition.h"
#include "platform/game_memory.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

constexpr std::size_t page = 4096;

// Four pages: read-write, no access, guarded, reserved only.
struct test_pages {
    std::uint8_t* base = nullptr;
    test_pages() {
        base = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, 4 * page, MEM_RESERVE, PAGE_NOACCESS));
        VirtualAlloc(base, page, MEM_COMMIT, PAGE_READWRITE);
        VirtualAlloc(base + page, page, MEM_COMMIT, PAGE_NOACCESS);
        VirtualAlloc(base + 2 * page, page, MEM_COMMIT, PAGE_READWRITE | PAGE_GUARD);
    }
    ~test_pages() { VirtualFree(base, 0, MEM_RELEASE); }
    std::uintptr_t at(std::size_t offset) const { return reinterpret_cast<std::uintptr_t>(base) + offset; }
};

DWORD protection_at(std::uintptr_t address) {
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(reinterpret_cast<void*>(address), &info, sizeof info);
    return info.Protect;
}

TEST(game_memory_win32, reads_only_what_is_committed_and_readable) {
    test_pages pages;
    ASSERT_NE(pages.base, nullptr);
    std::memcpy(pages.base + page - 4, "abcd", 4);

    struct read_case {
        std::size_t offset, size;
        bool readable;
    };
    const read_case cases[] = {
        {page - 4, 4, true},         // the end of the readable page
        {page - 2, 4, false},        // runs into the page without access
        {page + 8, 1, false},        // no access
        {2 * page, 1, false},        // guarded: touching it would raise the guard exception
        {3 * page, 1, false},        // reserved, not committed
        {page - 1, 2 * page, false}, // over several regions, the later ones unreadable
    };
    for (const auto& c : cases) {
        char out[2 * page + 1] = {'x'};
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " size " << c.size);
        EXPECT_EQ(read_game_memory(pages.at(c.offset), out, c.size), c.readable);
        if (!c.readable) {
            EXPECT_EQ(out[0], 'x'); // nothing copied
        }
    }
    char four[4];
    ASSERT_TRUE(read_game_memory(pages.at(page - 4), four, 4));
    EXPECT_EQ(std::memcmp(four, "abcd", 4), 0);
    // The guard is still armed: the read did not touch the page.
    EXPECT_NE(protection_at(pages.at(2 * page)) & PAGE_GUARD, 0u);

    char byte;
    EXPECT_FALSE(read_game_memory(0, &byte, 1));
    EXPECT_FALSE(read_game_memory(UINTPTR_MAX - 1, four, 4)); // wraps around the address space
}

TEST(game_memory_win32, patches_code_and_restores_its_protection) {
    test_pages pages;
    ASSERT_NE(pages.base, nullptr);
    DWORD old;
    ASSERT_TRUE(VirtualProtect(pages.base, page, PAGE_EXECUTE_READ, &old));

    EXPECT_TRUE(patch_game_value<std::uint8_t>(pages.at(10), 0x28));
    EXPECT_TRUE(patch_game_value(pages.at(12), 0.5f));
    EXPECT_EQ(pages.base[10], 0x28);
    float gravity;
    std::memcpy(&gravity, pages.base + 12, sizeof gravity);
    EXPECT_EQ(gravity, 0.5f);
    EXPECT_EQ(protection_at(pages.at(0)), static_cast<DWORD>(PAGE_EXECUTE_READ));

    // Where the protection cannot be changed, nothing is written.
    const std::uint8_t bytes[] = {1, 2};
    EXPECT_FALSE(patch_game_memory(pages.at(3 * page), bytes, sizeof bytes));
    EXPECT_FALSE(patch_game_memory(0, bytes, sizeof bytes));
}

// A data value is written plainly where its page is writable, and under a read-write change
// (put back after) where it is not; never where its protection cannot be changed.
TEST(game_memory_win32, writes_data_as_data) {
    test_pages pages;
    ASSERT_NE(pages.base, nullptr);
    EXPECT_TRUE(write_game_value(pages.at(12), 0.5f));
    float gravity;
    std::memcpy(&gravity, pages.base + 12, sizeof gravity);
    EXPECT_EQ(gravity, 0.5f);
    EXPECT_EQ(protection_at(pages.at(0)), static_cast<DWORD>(PAGE_READWRITE));

    DWORD old;
    ASSERT_TRUE(VirtualProtect(pages.base, page, PAGE_READONLY, &old));
    EXPECT_TRUE(write_game_value(pages.at(12), 0.02f));
    std::memcpy(&gravity, pages.base + 12, sizeof gravity);
    EXPECT_EQ(gravity, 0.02f);
    EXPECT_EQ(protection_at(pages.at(0)), static_cast<DWORD>(PAGE_READONLY));

    // A guarded page is written under the change, which puts its guard back; a reserved page
    // cannot be written at all.
    EXPECT_TRUE(write_game_value(pages.at(2 * page), 0.5f));
    EXPECT_NE(protection_at(pages.at(2 * page)) & PAGE_GUARD, 0u);
    EXPECT_FALSE(write_game_value(pages.at(3 * page), 0.5f));
    EXPECT_FALSE(write_game_value(0, 0.5f));
}

// A thread calls a site over and over while the site is rewritten between a 5-byte load and a
// 5-byte jump, both ways, many times. The site crosses an 8-byte boundary as the ball-count site
// does, and the jump's target lies far away, so that every byte of the two instructions differs.
// A thread that ever ran half of one and half of the other would get a wrong value or crash.
TEST(game_memory_win32, live_code_is_never_run_half_written) {
    auto* code = static_cast<std::uint8_t*>(VirtualAlloc(nullptr, page, MEM_COMMIT, PAGE_EXECUTE_READWRITE));
    auto* far_code = static_cast<std::uint8_t*>(VirtualAlloc(
        reinterpret_cast<void*>(0x30000000), page, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    ASSERT_NE(code, nullptr);
    ASSERT_NE(far_code, nullptr);
    const std::uint8_t load_10[] = {0xB8, 0x0A, 0x00, 0x00, 0x00};         // mov eax, 10
    const std::uint8_t return_20[] = {0xB8, 0x14, 0x00, 0x00, 0x00, 0xC3}; // mov eax, 20; ret
    std::uint8_t* site = code + 0x5c;
    std::memcpy(site, load_10, 5);
    site[5] = 0xC3; // ret
    std::memcpy(far_code, return_20, sizeof return_20);
    const auto site_address = reinterpret_cast<std::uintptr_t>(site);
    const auto displacement =
        static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(far_code) - (site_address + 5));
    std::uint8_t jump[5] = {0xE9};
    std::memcpy(jump + 1, &displacement, 4);
    DWORD old;
    ASSERT_TRUE(VirtualProtect(code, page, PAGE_EXECUTE_READ, &old));

    std::atomic<bool> stop{false};
    std::atomic<long> calls{0};
    std::atomic<long> wrong{0};
    std::thread runner([&] {
        const auto run = reinterpret_cast<int (*)()>(site);
        while (!stop.load(std::memory_order_relaxed)) {
            const int value = run();
            wrong += value != 10 && value != 20;
            ++calls;
        }
    });
    while (calls.load() == 0) {
        std::this_thread::yield();
    }
    for (int round = 0; round < 20000; ++round) {
        ASSERT_TRUE(patch_live_code(site_address, round % 2 == 0 ? jump : load_10, 5));
    }
    stop = true;
    runner.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(std::memcmp(site, load_10, 5), 0);
    EXPECT_EQ(protection_at(site_address), static_cast<DWORD>(PAGE_EXECUTE_READ));
    // A head that would span two cache lines is refused, and nothing is written.
    EXPECT_FALSE(patch_live_code(reinterpret_cast<std::uintptr_t>(code + 63), jump, 5));
    EXPECT_EQ(code[63], 0);
    VirtualFree(far_code, 0, MEM_RELEASE);
    VirtualFree(code, 0, MEM_RELEASE);
}

TEST(game_memory_win32, detection_in_a_process_without_titles_answers_unknown) {
    // This test program is no game: whatever lies at the probe addresses (nothing, or part of
    // its own image), neither title is there. The sim's sessions show the titles being found.
    CaptureStdout();
    EXPECT_EQ(Trelvo::get_game_version(), Trelvo::unknown);
    EXPECT_EQ(GetCapturedStdout(), "[ TRELVO ]: Unable to detect game!\n");
}

} // namespace
