// The module's game-memory seam inside a real Windows process: reads never fault on memory that
// is not there or not readable, patches restore the protection they found, and edition
// detection through it answers -1 for addresses that hold no title.
#include "host/edition.h"
#include "platform/game_memory.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <cstring>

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

TEST(GameMemoryWin32, ReadsOnlyWhatIsCommittedAndReadable) {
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

TEST(GameMemoryWin32, PatchesCodeAndRestoresItsProtection) {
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

TEST(GameMemoryWin32, DetectionInAProcessWithoutTitlesAnswersUnknown) {
    // This test program is no game: whatever lies at the probe addresses (nothing, or part of
    // its own image), neither title is there. The sim's sessions show the titles being found.
    CaptureStdout();
    EXPECT_EQ(Trelvo::get_game_version(), Trelvo::unknown);
    EXPECT_EQ(GetCapturedStdout(), "[ TRELVO ]: Unable to detect game!\n");
}

} // namespace
