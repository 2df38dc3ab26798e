// The effect window every handler tests first, and the immediate effects with the level-start
// step of balls_next_board.
#include "effects/immediate.h"

#include "client/vxpp.h"
#include "host/setup_outcome.h"
#include "tests/effects/effects_fixture.h"
#include "tests/support/effect_codes.h"

#include <algorithm>
#include <map>

namespace {

// Everything a handler may change, to show that a refused request changed nothing.
struct module_snapshot {
    // Compared by position, so take() has to fill both lists in a fixed order. State that isn't
    // listed there can change without a test noticing; a new counter or flag belongs in it.
    std::vector<std::int32_t> values;
    std::vector<bool> flags;

    static module_snapshot take() {
        module_snapshot s;
        s.values = {balls_next_board,     dapper_pending,       no_guide_pending,
                    offset_shoot_pending, boulder_ball_pending, feather_ball_pending,
                    lock_shot_pending,    aim_offset_x,         aim_offset_y};
        // The eleven peg-hit counters come through the fixture's table, so a power-up added there
        // is covered here as well.
        for (const auto& powerup : powerup_codes) {
            s.values.push_back(*powerup.second);
        }
        s.flags = {board_active, turn_ready, colorblind_on, level_loaded, gun_locked};
        return s;
    }
    // The tests compare inside EXPECT_TRUE, so a failure names the code but not the value that
    // differs.
    bool operator==(const module_snapshot& other) const {
        return values == other.values && flags == other.flags;
    }
};

using immediate_test = effects_test;
INSTANTIATE_TEST_SUITE_P(editions, immediate_test, both_editions, edition_name);

// The window needs both flags. The first pass has neither, the second has the board without a
// ready turn, and both must refuse.
TEST_P(immediate_test, every_handler_answers_retry_and_changes_nothing_while_the_window_is_closed) {
    // No board, and a board whose turn is busy.
    for (const bool board : {false, true}) {
        board_active = board;
        turn_ready = false;
        // These two are set to true so that a handler clearing them before it tests the window
        // would show in the snapshot.
        level_loaded = true;
        colorblind_on = true;
        for (const char* code : effect_codes) {
            const auto before = module_snapshot::take();
            EXPECT_EQ(request(code), vxpp::retry) << code;
            EXPECT_TRUE(module_snapshot::take() == before) << code;
            EXPECT_EQ(take_calls(), lines{}) << code;
        }
    }
}

// The effects that one edition has nothing to carry out with.
std::vector<std::string> not_carried_out(bool deluxe) {
    return deluxe ? std::vector<std::string>{"electrobolt"}
                  : std::vector<std::string>{"dapper", "lock_shot", "toggle_colorblind"};
}

// Turns the list of exceptions into a yes or no: electrobolt is false in Deluxe and true in
// Nights, dapper the other way round, and add_ball is true in both.
bool carried_out(bool deluxe, const std::string& code) {
    const auto missing = not_carried_out(deluxe);
    return std::find(missing.begin(), missing.end(), code) == missing.end();
}

TEST_P(immediate_test, every_handler_answers_success_while_the_window_is_open) {
    open_window();
    for (const char* code : effect_codes) {
        open_window(); // restart_board and hard_reset close it
        const auto status = carried_out(is_deluxe(), code) ? vxpp::success : vxpp::retry;
        EXPECT_EQ(request(code), status) << code;
    }
}

// The window is open here, so the refusal can come only from the edition. The snapshot shows that
// no counter went up for an effect that would never be carried out.
TEST_P(immediate_test, an_effect_this_edition_cannot_carry_out_is_refused_and_queues_nothing) {
    open_window();
    for (const std::string& code : not_carried_out(is_deluxe())) {
        const auto before = module_snapshot::take();
        EXPECT_EQ(request(code), vxpp::retry) << code;
        EXPECT_TRUE(module_snapshot::take() == before) << code;
        EXPECT_EQ(take_calls(), lines{}) << code;
    }
}

// The top is the largest 32-bit signed value. One more increment would overflow, which is
// undefined for a signed integer, so the handler has to refuse before it counts.
TEST_P(immediate_test, a_counter_at_its_top_refuses_and_stays_there) {
    std::map<std::string, std::int32_t*> counters{{"no_guide", &no_guide_pending},
                                                  {"offset_shoot", &offset_shoot_pending},
                                                  {"boulder_ball", &boulder_ball_pending},
                                                  {"feather_ball", &feather_ball_pending}};
    if (is_deluxe()) {
        // Nights refuses these two codes whatever their counters hold, so there they can't show
        // the limit. The loop below leaves out electrobolt in Deluxe for the same reason.
        counters.insert({{"dapper", &dapper_pending}, {"lock_shot", &lock_shot_pending}});
    }
    for (const auto& [code, counter] : powerup_codes) {
        if (carried_out(is_deluxe(), code)) {
            counters.insert({code, counter});
        }
    }
    open_window();
    for (const auto& [code, counter] : counters) {
        *counter = 2147483646;
        // From 2147483646 one request still fits and reaches 2147483647; the next must answer
        // retry and leave that value alone.
        EXPECT_EQ(request(code), vxpp::success) << code;
        EXPECT_EQ(*counter, 2147483647) << code;
        EXPECT_EQ(request(code), vxpp::retry) << code;
        EXPECT_EQ(*counter, 2147483647) << code;
        *counter = 0;
    }
}

// Deferred codes only count when requested; their game calls belong to a later turn start, shot or
// peg hit. An empty call record is therefore part of what is checked.
TEST_P(immediate_test, each_deferred_code_counts_on_its_own_counter_and_makes_no_game_call) {
    std::map<std::string, std::int32_t*> counters{{"dapper", &dapper_pending},
                                                  {"no_guide", &no_guide_pending},
                                                  {"offset_shoot", &offset_shoot_pending},
                                                  {"boulder_ball", &boulder_ball_pending},
                                                  {"feather_ball", &feather_ball_pending},
                                                  {"lock_shot", &lock_shot_pending}};
    counters.insert(powerup_codes.begin(), powerup_codes.end());
    // Six codes listed here plus eleven power-ups. A code present in both would be merged by the
    // map and make the count fall short.
    ASSERT_EQ(counters.size(), 17u);
    open_window();
    for (const auto& [code, counter] : counters) {
        if (!carried_out(is_deluxe(), code)) {
            continue;
        }
        // Taken before the two requests and compared after the counter is put back to 0, so any
        // remaining difference is a value the handler shouldn't have touched. aim_offset_x and
        // aim_offset_y are included: accepting offset_shoot must not change them.
        auto expected = module_snapshot::take();
        request(code, 2);
        EXPECT_EQ(*counter, 2) << code;
        *counter = 0;
        EXPECT_TRUE(module_snapshot::take() == expected) << code << " changed another value";
        EXPECT_EQ(take_calls(), lines{}) << code;
    }
}

// The count starts at 10, goes to 11 and comes back to 10. Both recorded sequences are compared
// whole, so the order of count, sound, text and gun reload matters as well.
TEST_P(immediate_test, add_ball_and_remove_ball_change_the_count_with_sound_and_text) {
    open_window();
    ASSERT_EQ(request("add_ball"), vxpp::success);
    EXPECT_EQ(take_calls(), lines{ball_line(1)} + sound_lines(1) + lines{text_line("Ball Added", "200")});
    EXPECT_EQ(standin::model().ball_count, 11);

    ASSERT_EQ(request("remove_ball"), vxpp::success);
    // Only a removal refreshes the gun display. Nights asks for the count again, now 10, and is
    // expected to show 9, one less than the count; Deluxe reloads through the board and the
    // interface without a number.
    const lines reload = is_deluxe() ? lines{"Sexy::Board::Reload()", "Sexy::InterfaceMgr::LoadGun()"}
                                     : lines{"SexyNights::LogicMgr::GetBallCount()",
                                             "SexyNights::InterfaceMgr::SetNumBalls(9)"};
    // The count is asked for before anything changes, because a removal is refused when no ball is
    // left.
    const lines removal = lines{ns() + "LogicMgr::GetBallCount()", ball_line(-1)} + sound_lines(2) +
                          lines{text_line("Ball Removed", "200")} + reload;
    EXPECT_EQ(take_calls(), removal);
    EXPECT_EQ(standin::model().ball_count, 10);
}

TEST_P(immediate_test, remove_ball_without_a_ball_answers_retry_after_only_asking) {
    open_window();
    standin::model().ball_count = 0;
    standin::model().texts_null = true; // a missing text never turns a success into a retry
    EXPECT_EQ(request("remove_ball"), vxpp::retry);
    // The question is the only call: no count change, sound or text may come before the refusal.
    EXPECT_EQ(take_calls(), lines{ns() + "LogicMgr::GetBallCount()"});
    // This request gets as far as creating its text, so it is the one that meets the missing text
    // set up above.
    EXPECT_EQ(request("add_ball"), vxpp::success);
}

// The limits are tested before the step, so 14 may still become 15 and 6 become 5, while a request
// at 15 or 5 is refused and leaves the value as it was.
TEST_P(immediate_test, balls_next_board_stays_within_5_and_15) {
    struct bound_case {
        const char* code;
        std::int32_t before;
        vxpp::status_t status;
        std::int32_t after;
    };
    const bound_case cases[] = {
        {"add_board", 10, vxpp::success, 11},  {"add_board", 14, vxpp::success, 15},
        {"add_board", 15, vxpp::retry, 15},    {"remove_board", 10, vxpp::success, 9},
        {"remove_board", 6, vxpp::success, 5}, {"remove_board", 5, vxpp::retry, 5},
    };
    open_window();
    for (const bound_case& c : cases) {
        balls_next_board = c.before;
        EXPECT_EQ(request(c.code), c.status) << c.code << " at " << c.before;
        EXPECT_EQ(balls_next_board, c.after) << c.code << " at " << c.before;
    }
    // Neither code touches the running game. The number waits in balls_next_board until a level
    // starts.
    EXPECT_EQ(take_calls(), lines{});
}

// restart_board leaves board_active set, so a ready turn is enough to reopen the window.
// hard_reset clears both flags, and then mark_turn_ready() alone doesn't help.
TEST_P(immediate_test, restart_board_closes_the_turn_and_hard_reset_the_board) {
    open_window();
    // Set by hand because Nights refuses toggle_colorblind. Both resets must clear the flag
    // without calling SetColorblind, as the single expected call shows.
    colorblind_on = true;
    ASSERT_EQ(request("restart_board"), vxpp::success);
    EXPECT_EQ(take_calls(), lines{ns() + "Board::Reset()"});
    EXPECT_TRUE(board_active);
    EXPECT_FALSE(turn_ready);
    EXPECT_FALSE(colorblind_on);
    EXPECT_EQ(request("add_ball"), vxpp::retry);

    // Reopens the window, since restart_board left the board active; otherwise hard_reset would be
    // refused.
    mark_turn_ready();
    colorblind_on = true;
    ASSERT_EQ(request("hard_reset"), vxpp::success);
    EXPECT_EQ(take_calls(), lines{ns() + "ThunderballApp::DoToMenu()"});
    EXPECT_FALSE(board_active || turn_ready || colorblind_on);
    mark_turn_ready(); // no board: only a turn start reopens the window
    EXPECT_EQ(request("add_ball"), vxpp::retry);
    // A turn start brings back the board flag and the ready turn together, so the request after it
    // is accepted.
    turn();
    EXPECT_EQ(request("add_board"), vxpp::success);
}

TEST_P(immediate_test, toggle_colorblind_switches_on_and_off) {
    open_window();
    if (!is_deluxe()) {
        // Zonkel Nights has no colour-blind operation: nothing would change, so nothing is taken.
        EXPECT_EQ(request("toggle_colorblind"), vxpp::retry);
        EXPECT_FALSE(colorblind_on);
        EXPECT_EQ(take_calls(), lines{});
        return;
    }
    ASSERT_EQ(request("toggle_colorblind"), vxpp::success);
    EXPECT_TRUE(colorblind_on);
    ASSERT_EQ(request("toggle_colorblind"), vxpp::success);
    EXPECT_FALSE(colorblind_on);
    // Taken once after both toggles, so the order is checked across them: each switch is followed
    // by its own SyncColorblind().
    EXPECT_EQ(take_calls(),
              (lines{"Sexy::ThunderballApp::SetColorblind(true)", "Sexy::Board::SyncColorblind()",
                     "Sexy::ThunderballApp::SetColorblind(false)", "Sexy::Board::SyncColorblind()"}));
}

// Effects whose carrying-out needs a start-up step answer retry, and change nothing, when the
// step failed: offset_shoot without the aim hook (not created, or not in force), and in Zonkel
// Deluxe add_board and remove_board without the ball-count jump (Zonkel Nights needs none).
TEST_P(immediate_test, effects_of_a_failed_start_up_step_are_refused) {
    // step points at the flag that the case turns off. refused_in_nights tells the hook, which
    // both editions need, from the ball-count jump, which only Deluxe needs.
    struct case_t {
        const char* code;
        bool* step;
        bool refused_in_nights;
    };
    // Stands for the second half of the aim hook's set-up, so that a hook created but not in force
    // can be told from one never created.
    bool in_force = true;
    for (const case_t c :
         {case_t{"offset_shoot", &aim_hook_created, true}, case_t{"offset_shoot", &in_force, true},
          case_t{"add_board", &ball_count_jump_in_place, false},
          case_t{"remove_board", &ball_count_jump_in_place, false}}) {
        // Undoes the flag cleared by the previous case. in_force is a local that this reset
        // doesn't reach, so it is set again separately, before the case's own flag is cleared,
        // because step may point at it.
        reset_module_state();
        open_window();
        in_force = true;
        *c.step = false;
        // Either half missing turns the hook off: created false with in_force true gives false,
        // and so does created true with in_force false.
        aim_hook_enabled = aim_hook_created && in_force;
        const bool refused = is_deluxe() || c.refused_in_nights;
        EXPECT_EQ(request(c.code), refused ? vxpp::retry : vxpp::success) << c.code;
        // A refusal leaves the 10 it started with, and offset_shoot never touches this number.
        // What remains is Nights without the jump, where add_board gives 11 and remove_board gives
        // 9.
        EXPECT_EQ(balls_next_board, refused || c.code == std::string("offset_shoot")
                                        ? 10
                                        : (c.code == std::string("add_board") ? 11 : 9))
            << c.code;
        EXPECT_EQ(offset_shoot_pending, 0) << c.code;
        // Every other code answers as before.
        for (const char* other : {"add_ball", "no_guide", "boulder_ball", "multiball"}) {
            EXPECT_EQ(request(other), vxpp::success) << c.code << " " << other;
        }
    }
}

// In Deluxe the number is drawn first although the flag is the first argument of the call.
// Swapping the draws would give other arguments from the same engine state.
TEST_P(immediate_test, add_jimmy_draws_number_then_flag_in_deluxe_and_only_the_flag_in_nights) {
    open_window();
    for (int i = 0; i < 8; ++i) {
        // A copy taken before the request predicts the draws without advancing the module's own
        // engine.
        auto engine = random_engine;
        int_range flag_range{0, 1}, number_range{0, 11};
        std::string expected;
        if (is_deluxe()) {
            const int number = number_range(engine);
            const bool flag = flag_range(engine) != 0;
            expected = std::string("Sexy::EffectMgr::AddJimmy(") + (flag ? "true" : "false") + ", " +
                       std::to_string(number) + ", 0)";
        } else {
            expected = std::string("SexyNights::EffectMgr::AddJimmy(") +
                       (flag_range(engine) ? "true" : "false") + ")";
        }
        ASSERT_EQ(request("add_jimmy"), vxpp::success);
        EXPECT_EQ(take_calls(), lines{expected});
        // After the predicted draws the copy must have caught up with the module's engine; an
        // extra draw in the handler would leave them apart.
        EXPECT_TRUE(random_engine == engine) << "draws beyond the expected ones";
    }
}

// Nights turns the difference from 10 into single ball calls: 15 gives five calls of +1 and then
// SetNumBalls(15), 5 gives five of -1 and then SetNumBalls(5). Deluxe makes no ball call at the
// turn start.
TEST_P(immediate_test, level_start_applies_balls_next_board_once_and_sets_it_back_to_10) {
    struct level_case {
        std::int32_t balls;
        int steps; // ball calls in Zonkel Nights: +1 each when positive, -1 each when negative
    };
    for (const level_case c : {level_case{15, 5}, level_case{10, 0}, level_case{5, -5}}) {
        balls_next_board = c.balls;
        // Set again for each case, because the ball calls of the one before have moved the count
        // in Nights.
        standin::model().ball_count = 10;
        standin::fire_level(GetParam(), "level");
        // Drops whatever the level load recorded, so the comparison below holds only the turn
        // start's calls.
        take_calls();
        turn();
        lines expected = hat_lines(0);
        if (!is_deluxe()) {
            for (int i = 0; i < std::abs(c.steps); ++i) {
                expected.push_back(ball_line(c.steps > 0 ? 1 : -1));
            }
            // Expected even when the difference is 0: at 10 Nights makes no ball call but still
            // asks for the count and sets the display to 10.
            expected.push_back("SexyNights::LogicMgr::GetBallCount()");
            expected.push_back("SexyNights::InterfaceMgr::SetNumBalls(" + std::to_string(10 + c.steps) + ")");
        }
        EXPECT_EQ(take_calls(), expected) << "balls_next_board " << c.balls;
        // Both editions set the number back, so a request counts for one level only and the next
        // add_board starts from 10 again.
        EXPECT_EQ(balls_next_board, 10);
        EXPECT_FALSE(level_loaded);
    }

    // Without a level load since the last turn start the step does nothing.
    balls_next_board = 12;
    turn();
    EXPECT_EQ(take_calls(), hat_lines(0));
    // The 12 is kept rather than lost; it stays until a turn start that follows a level load.
    EXPECT_EQ(balls_next_board, 12);
}

} // namespace
