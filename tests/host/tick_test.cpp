// on_tick's steps in order, per edition, with the client not yet ready: the poll comes first
// (it only logs then), the Deluxe gun hold next, whatever the window, and the balls text with
// its two fields last, only while the window is open.
#include "tests/host/host_fixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

const std::string not_ready_line =
    "[ ERROR ][vxpp::update]: vxpp is not ready! vxpp::initalize has not been ran yet!\n";

struct tick_test : host_test {
    // One tick; its whole output, the client's log lines and the SDK's call lines in the order
    // they were made (both go through the C runtime's stdout).
    std::string tick() {
        standin::set_line_sink([](const std::string& line) {
            std::fputs((line + "\n").c_str(), stdout);
            std::fflush(stdout);
        });
        CaptureStdout();
        on_tick();
        std::fflush(stdout);
        return GetCapturedStdout();
    }
    std::string gun_call(const std::string& degrees) const {
        return "call Sexy::LogicMgr::SetGunAngleDegrees(" + degrees + ")\n";
    }
};

TEST_P(tick_test, steps_run_in_order_and_the_hold_ignores_the_window) {
    struct step_case {
        bool board, turn, locked;
        bool shows_text;
    };
    const step_case cases[] = {
        {false, false, false, false}, {false, false, true, false}, {true, false, true, false},
        {true, true, false, true},    {true, true, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "board " << c.board << " turn " << c.turn << " locked " << c.locked);
        standin::reset();
        board_active = c.board;
        turn_ready = c.turn;
        gun_locked = c.locked;
        locked_gun_angle = -37.5f;
        std::string expected = not_ready_line;
        if (c.locked && is_deluxe()) {
            expected += gun_call("-37.5"); // Zonkel Nights cannot set the angle: no step there
        }
        if (c.shows_text) {
            expected += "call " + balls_text_call(10) + "\n";
        }
        EXPECT_EQ(tick(), expected);
        EXPECT_EQ(standin::texts().size(), c.shows_text ? 1u : 0u);
        EXPECT_EQ((std::vector<bool>{board_active, turn_ready}), (std::vector<bool>{c.board, c.turn}));
    }
}

TEST_P(tick_test, each_open_tick_adds_a_one_tick_text_with_the_current_value) {
    board_active = turn_ready = true;
    tick();
    balls_next_board = 15;
    tick();
    ASSERT_EQ(standin::texts().size(), 2u);
    for (const auto& made : standin::texts()) {
        EXPECT_EQ(made.from, GetParam());
        EXPECT_EQ(made.object->life, 1);
        EXPECT_EQ(made.object->field_140, 0.0f);
        // Only those two fields are the pump's: the others keep the stand-in's fill.
        EXPECT_EQ(made.object->colour, static_cast<std::int32_t>(0xcdcdcdcd));
        EXPECT_EQ(made.object->field_108, static_cast<std::int32_t>(0xcdcdcdcd));
        EXPECT_EQ(made.object->field_120, static_cast<std::int32_t>(0xcdcdcdcd));
    }
    EXPECT_EQ(standin::texts()[0].text, "Balls Next Board: 10");
    EXPECT_EQ(standin::texts()[1].text, "Balls Next Board: 15");
    EXPECT_EQ(standin::calls().back(), balls_text_call(15));
}

TEST_P(tick_test, no_text_back_closes_the_board_until_a_turn_start) {
    board_active = turn_ready = true;
    colorblind_on = level_loaded = true;
    standin::model().texts_null = true;
    EXPECT_EQ(tick(), not_ready_line + "call " + balls_text_call(10) + "\n");
    EXPECT_FALSE(board_active);
    EXPECT_FALSE(turn_ready);
    EXPECT_TRUE(colorblind_on && level_loaded); // only the two board flags fall

    standin::model().texts_null = false;
    EXPECT_EQ(tick(), not_ready_line); // the next ticks ask for no text
    mark_turn_ready();                 // and a turn event does not reopen the window
    EXPECT_EQ(tick(), not_ready_line);
}

INSTANTIATE_TEST_SUITE_P(editions, tick_test,
                         testing::Values(standin::edition::deluxe, standin::edition::nights), edition_name);

} // namespace
