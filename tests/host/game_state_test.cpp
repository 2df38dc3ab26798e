// The state callbacks against the tracker's table: every event from every reachable state,
// colour-blind mode falling back at each of them, and the level flag left alone.
#include "tests/host/host_fixture.h"
#include "tests/host/state_flags.h"

#include <gtest/gtest.h>

namespace {

struct transition {
    const char* event;
    void (*fire)();
    flags from;
    flags to;
};

const transition transitions[] = {
    {"type 15", mark_turn_ready, no_board, no_board},
    {"type 15", mark_turn_ready, turn_busy, window_open},
    {"type 15", mark_turn_ready, window_open, window_open},
    {"type 14/17", mark_turn_busy, no_board, no_board},
    {"type 14/17", mark_turn_busy, turn_busy, turn_busy},
    {"type 14/17", mark_turn_busy, window_open, turn_busy},
    {"type 13", mark_board_ended, no_board, no_board},
    {"type 13", mark_board_ended, turn_busy, no_board},
    {"type 13", mark_board_ended, window_open, no_board},
};

TEST(game_state, each_event_moves_the_tracker_as_its_table_says) {
    for (const auto& t : transitions) {
        for (const bool level : {false, true}) {
            reset_module_state();
            board_active = t.from.board;
            turn_ready = t.from.turn;
            colorblind_on = true;
            level_loaded = level;
            t.fire();
            SCOPED_TRACE(testing::Message() << t.event << " from " << t.from);
            EXPECT_EQ((flags{board_active, turn_ready}), t.to);
            EXPECT_EQ(effect_window_open(), t.to.board && t.to.turn);
            EXPECT_FALSE(colorblind_on); // every turn and board event ends it, board or not
            EXPECT_EQ(level_loaded, level);
            EXPECT_EQ(balls_next_board, 10);
        }
    }
}

TEST(game_state, repeated_events_settle) {
    reset_module_state();
    board_active = turn_ready = true;
    mark_board_ended();
    colorblind_on = true;
    mark_board_ended();
    EXPECT_EQ((flags{board_active, turn_ready}), no_board);
    EXPECT_FALSE(colorblind_on);
    // Outside a board no event opens the window; only a turn start does.
    mark_turn_ready();
    mark_turn_ready();
    EXPECT_EQ((flags{board_active, turn_ready}), no_board);
}

TEST(game_state, a_level_load_raises_only_the_level_flag_in_either_edition) {
    reset_module_state();
    board_active = true;
    colorblind_on = true;
    mark_level_loaded<Sexy::Board>(nullptr, "Level 1");
    EXPECT_TRUE(level_loaded);
    mark_level_loaded<SexyNights::Board>(nullptr, "Level 2"); // a second load keeps it raised
    EXPECT_TRUE(level_loaded);
    EXPECT_EQ((flags{board_active, turn_ready}), turn_busy);
    EXPECT_TRUE(colorblind_on);
}

} // namespace
