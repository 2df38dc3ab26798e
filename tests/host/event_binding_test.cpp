// Each game event type reaches its own state callback, in each edition, through the set-up's
// registrations: the events are fired by the stand-in game as the game fires them, from every
// state the tracker can be in, so a type bound to the wrong callback gives another row.
#include "host/edition.h"
#include "host/game_state.h"
#include "sdk/driver.h"
#include "sdk/memory.h"
#include "tests/host/effect_setups.h"
#include "tests/host/state_flags.h"
#include "tests/support/hook_recorder.h"
#include "tests/support/module_state.h"

#include <gtest/gtest.h>

namespace {

// 15 opens a turn of a board in play, 14 and 17 close it, 13 ends the board.
struct step {
    int type;
    flags from;
    flags to;
};

const step steps[] = {
    {15, no_board, no_board},   {15, turn_busy, window_open},   {15, window_open, window_open},
    {17, no_board, no_board},   {17, turn_busy, turn_busy},     {17, window_open, turn_busy},
    {14, no_board, no_board},   {14, turn_busy, turn_busy},     {14, window_open, turn_busy},
    {13, no_board, no_board},   {13, turn_busy, no_board},      {13, window_open, no_board},
    {16, turn_busy, turn_busy}, {16, window_open, window_open}, // a type the module does not take
};

struct event_binding_test : testing::TestWithParam<standin::edition> {
    void SetUp() override {
        standin::reset();
        standin::reset_game_memory();
        recorded_hooks().clear();
        // The set-ups' write sites, so that their writes land somewhere.
        standin::map_game_memory(0x45de5c, 16);
        standin::map_game_memory(0x4a7819, 8);
        standin::map_game_memory(0x4bfcfe, 8);
        reset_module_state();
        if (GetParam() == standin::edition::deluxe) {
            game_version = Trelvo::deluxe;
            setup_deluxe_module();
        } else {
            game_version = Trelvo::nights;
            setup_nights_module();
        }
    }
    void TearDown() override { standin::reset(); }
};

TEST_P(event_binding_test, each_event_type_moves_the_tracker_as_its_callback_does) {
    for (const step& s : steps) {
        for (const bool colorblind : {false, true}) {
            board_active = s.from.board;
            turn_ready = s.from.turn;
            colorblind_on = colorblind;
            level_loaded = true;
            standin::fire_event(GetParam(), s.type);
            SCOPED_TRACE(testing::Message() << "event " << s.type << " from " << s.from);
            EXPECT_EQ((flags{board_active, turn_ready}), s.to);
            // Every turn and board event ends colour-blind mode; another type leaves it.
            EXPECT_EQ(colorblind_on, colorblind && s.type == 16);
            EXPECT_TRUE(level_loaded);
        }
    }
}

// The same events in a row, as a turn goes: each answer depends on the binding of the one before.
TEST_P(event_binding_test, a_turn_of_events_opens_and_closes_the_window_in_order) {
    mark_turn_started();
    const struct {
        int type;
        bool open;
    } turn[] = {{17, false}, {15, true}, {14, false}, {15, true}, {13, false}, {15, false}};
    for (const auto& event : turn) {
        standin::fire_event(GetParam(), event.type);
        EXPECT_EQ(effect_window_open(), event.open) << "after event " << event.type;
    }
}

INSTANTIATE_TEST_SUITE_P(editions, event_binding_test,
                         testing::Values(standin::edition::deluxe, standin::edition::nights),
                         [](const testing::TestParamInfo<standin::edition>& edition) {
                             return std::string(edition.param == standin::edition::deluxe ? "deluxe"
                                                                                          : "nights");
                         });

} // namespace
