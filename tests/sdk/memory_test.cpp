// The stand-in game memory keeps the rules of the real seam: unmapped bytes are not read or
// written, and a refused protection change writes nothing.
#include "platform/game_memory.h"
#include "sdk/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>

namespace {

// Tests map 16 bytes from here, so offsets 0 to 15 are inside and base + 16 is the first byte
// outside.
constexpr std::uintptr_t base = 0x4754a0;

class standin_memory : public testing::Test {
protected:
    // The reset comes first because it also drops mapped regions; the other order would leave
    // nothing mapped.
    void SetUp() override {
        standin::reset_game_memory();
        standin::map_game_memory(base, 16);
    }
    void TearDown() override { standin::reset_game_memory(); }
};

TEST_F(standin_memory, reads_only_wholly_mapped_ranges) {
    standin::game_byte(base + 15) = 0x28;
    // The 0xaa filler tells a byte read as 0 from one not written.
    std::uint8_t out[2] = {0xaa, 0xaa};
    EXPECT_TRUE(read_game_memory(base + 14, out, 2));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 0x28);

    // Byte 15 alone is mapped, so a partial copy would put 0x28 here. The filler surviving shows
    // that a refused read leaves the buffer untouched.
    out[0] = 0xaa;
    EXPECT_FALSE(read_game_memory(base + 15, out, 2)); // runs past the region
    EXPECT_FALSE(read_game_memory(base - 1, out, 1));
    EXPECT_FALSE(read_game_memory(0x6851d0, out, 1));
    EXPECT_EQ(out[0], 0xaa);
    EXPECT_EQ(standin::game_bytes(base + 16), nullptr);
    EXPECT_THROW(standin::game_byte(base + 16), std::out_of_range);
}

TEST_F(standin_memory, patches_write_and_are_logged_one_per_protection_change) {
    // The type is spelled out because a plain 0 would deduce int and patch four bytes.
    EXPECT_TRUE(patch_game_value<std::uint8_t>(base + 12, 0));
    EXPECT_TRUE(patch_game_value(base, 0.5f));
    float gravity = 0;
    std::memcpy(&gravity, standin::game_bytes(base), sizeof gravity);
    EXPECT_EQ(gravity, 0.5f);
    EXPECT_EQ(standin::protection_changes(),
              (std::vector<standin::protection_change>{{base + 12, 1}, {base, 4}}));
    // Four bytes from offset 14 would end at 17, past 15. The refused patch adds no log entry.
    EXPECT_FALSE(patch_game_value(base + 14, 0.5f)); // runs past the region
    EXPECT_EQ(standin::protection_changes().size(), 2u);
}

TEST_F(standin_memory, a_failing_protection_change_writes_nothing) {
    // An int at base covers offsets 0 to 3 and so hits the failing byte; two bytes at base + 1
    // cover 1 and 2 and miss it.
    standin::fail_protection_at(base + 3, true);
    EXPECT_FALSE(patch_game_value(base, 0x01020304)); // contains the address
    EXPECT_FALSE(patch_game_value<std::uint8_t>(base + 3, 9));
    EXPECT_TRUE(patch_game_value<std::uint8_t>(base + 4, 9));  // just past it
    EXPECT_TRUE(patch_game_value<std::uint16_t>(base + 1, 7)); // just before it
    EXPECT_EQ(standin::game_byte(base), 0);
    EXPECT_EQ(standin::game_byte(base + 3), 0);
    EXPECT_EQ(standin::game_byte(base + 4), 9);
    EXPECT_EQ(standin::protection_changes(),
              (std::vector<standin::protection_change>{{base + 4, 1}, {base + 1, 2}}));

    standin::fail_protection_at(base + 3, false);
    EXPECT_TRUE(patch_game_value<std::uint8_t>(base + 3, 9));
}

TEST_F(standin_memory, reset_forgets_regions_failures_and_log) {
    // The failing byte and the logged patch give the reset something to forget. Mapping base again
    // and patching it then succeeds only if the failure is gone too.
    standin::fail_protection_at(base, true);
    EXPECT_TRUE(patch_game_value<std::uint8_t>(base + 8, 1));
    standin::reset_game_memory();
    std::uint8_t out = 0;
    EXPECT_FALSE(read_game_memory(base, &out, 1));
    EXPECT_TRUE(standin::protection_changes().empty());
    standin::map_game_memory(base, 1);
    EXPECT_TRUE(patch_game_value<std::uint8_t>(base, 1));
}

} // namespace
