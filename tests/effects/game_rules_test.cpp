// Rules a stand-in built from the module's own view of the game would forgive: the peg read
// through a virtual table this test builds itself (x from the 31st entry, then y from the 32nd),
// the turn-start writes made at every turn even when the value is already in place, and the
// shot start's two use-up rules between a boulder and a feather ball.
#include "tests/effects/effects_fixture.h"

#include "common/abi.h"

#include <cstddef>
#include <typeinfo>
#include <vector>

namespace {

using game_rules_test = effects_test;
INSTANTIATE_TEST_SUITE_P(editions, game_rules_test, both_editions, edition_name);

// The game's peg: its first word points at a table of 40 entries, counted here by hand. Every
// entry notes its index; entry 30 returns x, 31 returns y, any other 7000 plus its index.
struct game_peg {
    const void* const* table;
    double x, y;
    std::vector<int> reads;
};

// The game's member routines take the object in ECX (on x86); a fastcall function of one pointer
// receives it there too.
template <int Index> double ZVX_FASTCALL entry(game_peg* peg) {
    peg->reads.push_back(Index);
    return Index == 30 ? peg->x : Index == 31 ? peg->y : 7000.0 + Index;
}

// Only the table's type prefix comes from the module's header: the sanitizer checks that the
// object is some kind of PhysObj before a virtual call.
struct typed_peg final : trelvo_objects::PhysObj {
    double x() override { return 0; }
    double y() override { return 0; }
};

template <std::size_t... I> constexpr auto make_table(std::index_sequence<I...>) {
    struct table {
        const void* prefix[2];
        const void* entries[sizeof...(I)];
    };
    return table{
        {nullptr, &typeid(typed_peg)},
        {reinterpret_cast<const void*>(static_cast<double(ZVX_FASTCALL*)(game_peg*)>(&entry<I>))...}};
}

const auto peg_table = make_table(std::make_index_sequence<40>{});

TEST_P(game_rules_test, a_peg_hit_reads_x_from_the_31st_entry_then_y_from_the_32nd) {
    open_window();
    request("timebomb", 1);
    request("nudge", 1);
    game_peg peg{peg_table.entries, 250.5, 125.25, {}};
    standin::fire_peg_object(GetParam(), &peg);
    EXPECT_EQ(peg.reads, (std::vector<int>{30, 31}));
    ASSERT_EQ(standin::texts().size(), 2u);
    for (const auto& text : standin::texts()) {
        EXPECT_EQ(text.x, 250.5f) << text.text;
        EXPECT_EQ(text.y, 125.25f) << text.text;
    }
}

TEST_P(game_rules_test, every_turn_start_writes_both_guide_bytes_and_the_gravity_even_when_in_place) {
    // The guide bytes as code, each under its own protection change; the gravity as data.
    const std::vector<standin::memory_range> turn_writes{
        {first_guide(), 1}, {second_guide(), 1}, {gravity_address(), 4}};
    auto writes_of_turn = [this] {
        const std::size_t code_before = standin::protection_changes().size();
        const std::size_t data_before = standin::data_writes().size();
        turn();
        std::vector<standin::memory_range> writes(standin::protection_changes().begin() + code_before,
                                                  standin::protection_changes().end());
        writes.insert(writes.end(), standin::data_writes().begin() + data_before,
                      standin::data_writes().end());
        return writes;
    };
    open_window();
    // Nothing queued: the second turn finds 0x28 and 0.05 in place and writes them all the same.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(writes_of_turn(), turn_writes) << "turn " << i + 1;
        EXPECT_EQ(guide(1), 0x28);
        EXPECT_EQ(gravity(), 0.05f);
        shot();
    }
    // Two turns of each: the second finds 0x00 and 0.5 in place.
    request("no_guide", 2);
    request("boulder_ball", 2);
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(writes_of_turn(), turn_writes) << "queued turn " << i + 1;
        EXPECT_EQ(guide(2), 0x00);
        EXPECT_EQ(gravity(), 0.5f);
        shot();
    }
}

// A boulder request accepted while a feather turn is in play: the shot uses the feather turn up,
// the boulder waits for the next turn, and the feather that is left comes after it.
TEST_P(game_rules_test, a_mid_turn_boulder_leaves_the_applied_feather_turn_to_be_used_up) {
    open_window();
    request("feather_ball", 2);
    turn();
    EXPECT_EQ(gravity(), 0.02f);
    request("boulder_ball", 1);
    shot();
    EXPECT_EQ(feather_ball_pending, 1);
    EXPECT_EQ(boulder_ball_pending, 1);
    turn();
    EXPECT_EQ(gravity(), 0.5f);
    shot();
    EXPECT_EQ(boulder_ball_pending, 0);
    EXPECT_EQ(feather_ball_pending, 1);
    turn();
    EXPECT_EQ(gravity(), 0.02f);
    shot();
    EXPECT_EQ(feather_ball_pending, 0);
}

// A feather turn that ended without a shot (the board restarted) and a boulder turn after it:
// the boulder's shot uses up the boulder turn only.
TEST_P(game_rules_test, a_boulder_turn_is_used_up_alone_after_a_feather_turn_without_a_shot) {
    open_window();
    request("feather_ball", 1);
    turn();
    EXPECT_EQ(gravity(), 0.02f);
    request("boulder_ball", 1);
    ASSERT_EQ(request("restart_board"), vxpp::success);
    turn();
    EXPECT_EQ(gravity(), 0.5f);
    shot();
    EXPECT_EQ(boulder_ball_pending, 0);
    EXPECT_EQ(feather_ball_pending, 1);
    turn();
    EXPECT_EQ(gravity(), 0.02f);
    shot();
    EXPECT_EQ(feather_ball_pending, 0);
}

} // namespace
