// The protection guard and the page check under Wine: guards nest and each puts back exactly
// what it found (whatever that was: read-only, execute-read, write-copy image code), a guard
// that cannot change the protection restores nothing, and the page check stops at the first
// page that does not allow the access asked for.
#include "platform/page_protection.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::size_t page = 4096;

DWORD protection_at(const void* address) {
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(address, &info, sizeof info);
    return info.Protect;
}

// Pages of one reservation, each committed with its own protection (0: reserved only).
struct test_pages {
    std::uint8_t* base = nullptr;
    explicit test_pages(std::initializer_list<DWORD> protections) {
        base = static_cast<std::uint8_t*>(
            VirtualAlloc(nullptr, protections.size() * page, MEM_RESERVE, PAGE_NOACCESS));
        std::size_t i = 0;
        for (const DWORD protection : protections) {
            if (protection != 0) {
                VirtualAlloc(base + i * page, page, MEM_COMMIT, protection);
            }
            ++i;
        }
    }
    ~test_pages() { VirtualFree(base, 0, MEM_RELEASE); }
    std::uint8_t* at(std::size_t index) const { return base + index * page; }
};

__attribute__((noinline, noipa)) int image_function(int x) {
    return x * 3 + 1;
}

TEST(page_protection, nested_guards_each_restore_what_they_found) {
    for (const DWORD original : {DWORD{PAGE_EXECUTE_READ}, DWORD{PAGE_READONLY}, DWORD{PAGE_EXECUTE}}) {
        SCOPED_TRACE(original);
        test_pages pages({original});
        std::uint8_t* bytes = pages.at(0);
        {
            const protection_guard outer(bytes, 16);
            ASSERT_TRUE(outer.writable());
            EXPECT_EQ(protection_at(bytes), static_cast<DWORD>(PAGE_EXECUTE_READWRITE));
            {
                const protection_guard inner(bytes + 4, 4);
                ASSERT_TRUE(inner.writable());
                bytes[4] = 0xC3;
            }
            EXPECT_EQ(protection_at(bytes), static_cast<DWORD>(PAGE_EXECUTE_READWRITE))
                << "the inner guard put back the outer one's protection";
            bytes[0] = 0x90;
        }
        EXPECT_EQ(protection_at(bytes), original);
        if (original != PAGE_EXECUTE) {
            EXPECT_EQ(bytes[0], 0x90);
            EXPECT_EQ(bytes[4], 0xC3);
        }
    }
}

TEST(page_protection, a_guard_covers_exactly_its_bytes) {
    test_pages pages({PAGE_READONLY, PAGE_READONLY});
    {
        // The last byte of the first page only: the second page keeps its protection.
        const protection_guard guard(pages.at(1) - 1, 1);
        ASSERT_TRUE(guard.writable());
        EXPECT_EQ(protection_at(pages.at(0)), static_cast<DWORD>(PAGE_EXECUTE_READWRITE));
        EXPECT_EQ(protection_at(pages.at(1)), static_cast<DWORD>(PAGE_READONLY));
    }
    {
        // Two bytes across the boundary: both pages.
        const protection_guard guard(pages.at(1) - 1, 2);
        ASSERT_TRUE(guard.writable());
        EXPECT_EQ(protection_at(pages.at(1)), static_cast<DWORD>(PAGE_EXECUTE_READWRITE));
    }
    EXPECT_EQ(protection_at(pages.at(0)), static_cast<DWORD>(PAGE_READONLY));
    EXPECT_EQ(protection_at(pages.at(1)), static_cast<DWORD>(PAGE_READONLY));
}

TEST(page_protection, image_code_gets_back_what_the_change_reported) {
    auto* code = reinterpret_cast<std::uint8_t*>(&image_function);
    // What a change and its undoing leave on image code, which need not read back as the
    // protection found before (a write-copy kind may come back).
    DWORD reported = 0, ignored = 0;
    ASSERT_TRUE(VirtualProtect(code, 5, PAGE_EXECUTE_READWRITE, &reported));
    ASSERT_TRUE(VirtualProtect(code, 5, reported, &ignored));
    const DWORD expected = protection_at(code);
    {
        const protection_guard guard(code, 5);
        ASSERT_TRUE(guard.writable());
        // Image pages not yet written read back as write-copy.
        EXPECT_NE(protection_at(code) & (PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY), 0u);
    }
    EXPECT_EQ(protection_at(code), expected);
    EXPECT_NE(expected & (PAGE_EXECUTE_READ | PAGE_EXECUTE_WRITECOPY | PAGE_EXECUTE_READWRITE), 0u);
    volatile auto call = &image_function;
    EXPECT_EQ(call(4), 13);
}

TEST(page_protection, a_guard_that_cannot_change_the_protection_restores_nothing) {
    test_pages pages({0});
    {
        const protection_guard guard(pages.at(0), 16);
        EXPECT_FALSE(guard.writable());
    }
    MEMORY_BASIC_INFORMATION info{};
    VirtualQuery(pages.at(0), &info, sizeof info);
    EXPECT_EQ(info.State, static_cast<DWORD>(MEM_RESERVE));
}

TEST(page_protection, a_moved_guard_restores_once) {
    test_pages pages({PAGE_READONLY});
    {
        protection_guard first(pages.at(0), 8);
        const protection_guard second(std::move(first));
        EXPECT_FALSE(first.writable());
        EXPECT_TRUE(second.writable());
        EXPECT_EQ(protection_at(pages.at(0)), static_cast<DWORD>(PAGE_EXECUTE_READWRITE));
    }
    EXPECT_EQ(protection_at(pages.at(0)), static_cast<DWORD>(PAGE_READONLY));
}

// A data guard makes the bytes read-write, never executable, and puts back what it found.
TEST(page_protection, a_data_guard_makes_the_page_writable_but_not_executable) {
    for (const DWORD original : {DWORD{PAGE_READONLY}, DWORD{PAGE_EXECUTE_READ}}) {
        SCOPED_TRACE(original);
        test_pages pages({original});
        {
            const protection_guard guard(pages.at(0) + 8, 4, guard_kind::data);
            ASSERT_TRUE(guard.writable());
            EXPECT_EQ(protection_at(pages.at(0)), static_cast<DWORD>(PAGE_READWRITE));
            pages.at(0)[8] = 1;
        }
        EXPECT_EQ(protection_at(pages.at(0)), original);
    }
}

TEST(page_protection, accessible_bytes_stop_at_the_first_page_that_refuses) {
    test_pages pages({PAGE_EXECUTE_READ, PAGE_EXECUTE_READWRITE, PAGE_READWRITE, PAGE_READONLY,
                      PAGE_READWRITE | PAGE_GUARD, PAGE_NOACCESS, 0, PAGE_EXECUTE});
    struct check {
        std::size_t from; // page index
        std::size_t max;
        page_access access;
        std::size_t expected;
    };
    const check checks[] = {
        {0, 8 * page, page_access::execute, 2 * page}, // two executable pages, then read-write
        {0, 8 * page, page_access::read, 4 * page},    // four readable pages, then a guard page
        {0, 100, page_access::execute, 100},           // never more than asked for
        {1, page + 10, page_access::read, page + 10},  //
        {2, 8 * page, page_access::execute, 0},        // read-write data is not code
        {3, 8 * page, page_access::read, page},        //
        {4, page, page_access::read, 0},               // guard page
        {5, page, page_access::read, 0},               // no access
        {6, page, page_access::read, 0},               // reserved only
        {7, page, page_access::execute, 0},            // execute-only cannot be read
        {0, 8 * page, page_access::write, 0},          // execute-read code is not writable
        {1, 8 * page, page_access::write, 2 * page},   // execute-read-write, read-write, then read-only
        {3, page, page_access::write, 0},              // read-only
        {4, page, page_access::write, 0},              // guard page
    };
    for (const auto& c : checks) {
        EXPECT_EQ(accessible_bytes(pages.at(c.from), c.max, c.access), c.expected)
            << "from page " << c.from << ", access " << static_cast<int>(c.access);
    }
    EXPECT_EQ(accessible_bytes(pages.at(0) + 10, page, page_access::execute), page)
        << "counted from the address, not from its page";
    EXPECT_EQ(accessible_bytes(pages.at(1) - 10, 8 * page, page_access::execute), 10 + page);
}

} // namespace
