// The turn-start and shot-start callbacks: countdown announcements, the guide bytes and the
// ball gravity, the one-sound rule, the turns used up only for applied effects, and the gun lock.
#include "tests/effects/effects_fixture.h"

#include "common/random.h"
#include "effects/shot_modifiers.h"

#include <cstdio>

namespace {

using shot_modifiers_test = effects_test;
// The TEST_P cases below run once for each edition in both_editions; where the editions differ, a
// case branches on is_deluxe() or builds its expected calls with ns().
INSTANTIATE_TEST_SUITE_P(editions, shot_modifiers_test, both_editions, edition_name);

TEST_P(shot_modifiers_test, a_turn_start_with_nothing_queued_shows_the_guide_and_normal_gravity) {
    // The two guide bytes start out different from each other and from 0x28, so finding 0x28 in
    // both later shows that the turn start wrote each of them.
    standin::game_byte(first_guide()) = 0x11;
    standin::game_byte(second_guide()) = 0x22;
    // The per-turn counts start above zero (4 + 2 + 1 = 7), so the sum of 0 checked after turn()
    // comes from a reset and not from untouched state.
    multiball_this_turn = 4;
    spooky_ball_this_turn = 2;
    lucky_spin_this_turn = 1;
    turn();
    EXPECT_TRUE(board_active && turn_ready);
    EXPECT_EQ(multiball_this_turn + spooky_ball_this_turn + lucky_spin_this_turn, 0);
    EXPECT_EQ(take_calls(), hat_lines(0));
    EXPECT_EQ(take_texts(), std::vector<std::string>{});
    EXPECT_EQ(guide(1), 0x28);
    EXPECT_EQ(guide(2), 0x28);
    EXPECT_EQ(gravity(), 0.05f);
    // Each guide byte under a code protection change of its own; the gravity is data, written
    // as data.
    const std::vector<standin::protection_change> expected{{first_guide(), 1}, {second_guide(), 1}};
    EXPECT_EQ(standin::protection_changes(), expected);
    EXPECT_EQ(standin::data_writes(), (std::vector<standin::memory_range>{{gravity_address(), 4}}));
}

// A site that cannot be written: the guide's two bytes change together or not at all (a second
// byte that fails takes the first back), the gravity keeps its value, the failure is logged
// once per site, and the effects that need the site answer retry until a write succeeds.
TEST_P(shot_modifiers_test, a_write_whose_protection_change_fails_is_skipped) {
    struct case_t {
        std::uintptr_t failing;
        bool guide; // else the gravity
    };
    for (const case_t c :
         {case_t{first_guide(), true}, case_t{second_guide(), true}, case_t{gravity_address(), false}}) {
        // The three failing sites share one test body, and the fixture's set-up does not run
        // between passes, so memory, mapped values and module state are all renewed here.
        // Otherwise bytes or counters left by one site would reach the checks of the next.
        standin::reset_game_memory();
        map_values();
        reset_module_state();
        standin::game_byte(first_guide()) = 0x77;
        standin::game_byte(second_guide()) = 0x77;
        // Only the first of the float's four bytes is preset. Writing 0.05f (0x3D4CCCCD,
        // little-endian) would leave 0xCD here, so 0x77 still standing after the turn shows that
        // the gravity write was skipped.
        standin::game_byte(gravity_address()) = 0x77;
        standin::fail_protection_at(c.failing, true);
        testing::internal::CaptureStdout();
        turn();
        turn(); // logged once per site
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(standin::game_byte(c.failing), 0x77) << std::hex << c.failing;
        EXPECT_EQ(guide(1), c.guide ? 0x77 : 0x28) << std::hex << c.failing;
        EXPECT_EQ(guide(2), c.guide ? 0x77 : 0x28) << std::hex << c.failing;
        // A failure at one site must not stop the other: with a guide byte failing the gravity
        // still becomes 0.05f, and with the gravity failing the ternaries above expect both guide
        // bytes at 0x28. The gravity cannot be compared as a float in its own failing case, where
        // its first byte holds the 0x77 marker.
        if (c.guide) {
            EXPECT_EQ(gravity(), 0.05f);
        }
        char line[128];
        // The expected line carries the address of the byte that failed, so a failure at the
        // second guide byte has to be logged with that address and not the first one's. Comparing
        // the whole captured output also proves that two turns gave one line.
        std::snprintf(line, sizeof line, "[ WARNING ][on_turn_start]: Could not write the %s at 0x%x!\n",
                      c.guide ? "guide bytes" : "ball gravity", static_cast<unsigned>(c.failing));
        EXPECT_EQ(log, line);
        open_window();
        // Each effect depends on the site it writes: no_guide on the guide bytes, boulder_ball and
        // feather_ball on the gravity. offset_shoot writes neither, so it is accepted whichever
        // site fails.
        EXPECT_EQ(request("no_guide"), c.guide ? vxpp::retry : vxpp::success) << std::hex << c.failing;
        EXPECT_EQ(request("boulder_ball"), c.guide ? vxpp::success : vxpp::retry) << std::hex << c.failing;
        EXPECT_EQ(request("feather_ball"), c.guide ? vxpp::success : vxpp::retry) << std::hex << c.failing;
        EXPECT_EQ(request("offset_shoot"), vxpp::success);
        // Once the site takes writes again, so do its effects.
        standin::fail_protection_at(c.failing, false);
        // The turn has to come before the requests: a successful write is what ends the retry
        // answers, and it is the turn start that writes these sites.
        turn();
        EXPECT_EQ(request("no_guide"), vxpp::success);
        EXPECT_EQ(request("boulder_ball"), vxpp::success);
    }
}

// A request queued before its site failed is not used up by a turn that could not carry it out:
// no text, no applied turn for the shot to use; the first turn whose write succeeds applies it.
TEST_P(shot_modifiers_test, a_queued_effect_whose_write_fails_waits_for_a_turn_that_writes_it) {
    struct case_t {
        const char* code;
        std::int32_t* pending;
        bool* applied;
        std::uintptr_t failing;
        std::string text;
    };
    for (const case_t& c :
         {case_t{"no_guide", &no_guide_pending, &no_guide_applied, second_guide(), "No Guide!@230"},
          case_t{"boulder_ball", &boulder_ball_pending, &boulder_ball_applied, gravity_address(),
                 "Boulder Ball!@170"},
          case_t{"feather_ball", &feather_ball_pending, &feather_ball_applied, gravity_address(),
                 "Feather Ball!@170"}}) {
        standin::reset_game_memory();
        map_values();
        reset_module_state();
        open_window();
        ASSERT_EQ(request(c.code), vxpp::success) << c.code;
        // The failure is set only after the request was accepted. The other way round, a turn that
        // had already failed on this site would make the request answer retry, and nothing would
        // be queued to wait.
        standin::fail_protection_at(c.failing, true);
        testing::internal::CaptureStdout();
        turn();
        // The captured warning is dropped here, as the test above already checks its wording.
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(*c.applied) << c.code;
        EXPECT_EQ(take_texts(), std::vector<std::string>{}) << c.code;
        // The shot uses up a turn only when the applied flag is set. Here the flag is false, so
        // pending stays at 1; after the next turn writes the site and sets the flag, the second
        // shot takes pending from 1 to 0.
        shot();
        EXPECT_EQ(*c.pending, 1) << c.code;
        standin::fail_protection_at(c.failing, false);
        turn();
        EXPECT_TRUE(*c.applied) << c.code;
        EXPECT_EQ(take_texts(), std::vector<std::string>{c.text}) << c.code;
        shot();
        EXPECT_EQ(*c.pending, 0) << c.code;
    }
}

TEST_P(shot_modifiers_test, n_requests_give_n_turns_counted_down_to_the_plain_text) {
    struct timed_case {
        const char* code;
        std::int32_t* pending;
        // The number after @ is the one text_line takes as its second argument: "Boulder
        // Ball!@170" here is text_line("Boulder Ball!", "170") in the sound test.
        std::vector<std::string> texts; // one turn each, three requests
    };
    std::vector<timed_case> cases{
        {"no_guide", &no_guide_pending, {"No Guide 3 Turns!@230", "No Guide 2 Turns!@230", "No Guide!@230"}},
        {"offset_shoot",
         &offset_shoot_pending,
         {"Offset Shot 3 Turns!@200", "Offset Shot 2 Turns!@200", "Offset Shot!@200"}},
        {"boulder_ball",
         &boulder_ball_pending,
         {"Boulder Ball 3 Turns!@170", "Boulder Ball 2 Turns!@170", "Boulder Ball!@170"}},
        {"feather_ball",
         &feather_ball_pending,
         {"Feather Ball 3 Turns!@170", "Feather Ball 2 Turns!@170", "Feather Ball!@170"}},
    };
    if (is_deluxe()) {
        // The dapper text carries no countdown, so its three turns read alike; that they are used
        // up shows only in the empty fourth turn and the pending count of 0.
        cases.push_back(
            {"dapper", &dapper_pending, {"Very Dapper!@140", "Very Dapper!@140", "Very Dapper!@140"}});
    }
    for (const timed_case& c : cases) {
        reset_module_state();
        open_window();
        request(c.code, 3);
        // Each round is a turn start followed by a shot. The text is made from the count before
        // the shot lowers it, so pending values of 3, 2 and 1 give "3 Turns!", "2 Turns!" and the
        // plain text. Without the shot the first text would repeat.
        for (const std::string& text : c.texts) {
            turn();
            EXPECT_EQ(take_texts(), std::vector<std::string>{text}) << c.code;
            shot();
        }
        turn();
        EXPECT_EQ(take_texts(), std::vector<std::string>{}) << c.code;
        EXPECT_EQ(*c.pending, 0) << c.code;
        take_calls();
    }
}

TEST_P(shot_modifiers_test, two_no_guide_turns_hide_both_guide_bytes_then_show_them) {
    open_window();
    request("no_guide", 2);
    // The third value is the turn after both requests are used up: the turn start must write 0x28
    // back, since nothing else restores the guide bytes in this loop.
    for (const std::uint8_t expected : std::initializer_list<std::uint8_t>{0x00, 0x00, 0x28}) {
        turn();
        EXPECT_EQ(guide(1), expected);
        EXPECT_EQ(guide(2), expected);
        shot();
    }
}

TEST_P(shot_modifiers_test, a_queued_boulder_ball_goes_before_a_feather_ball) {
    open_window();
    // The feather ball is queued first on purpose, so the result shows that the kind decides the
    // order and not the time of the request.
    request("feather_ball", 1);
    request("boulder_ball", 1);
    // Both effects write the same gravity value, so one turn can carry only one of them. The
    // boulder turn (0.5) must leave the feather count at 1, which the plain "Feather Ball!" text
    // of the second turn confirms, and the third turn returns to 0.05.
    const std::pair<float, std::vector<std::string>> turns[] = {
        {0.5f, {"Boulder Ball!@170"}}, {0.02f, {"Feather Ball!@170"}}, {0.05f, {}}};
    for (const auto& [expected_gravity, texts] : turns) {
        turn();
        EXPECT_EQ(gravity(), expected_gravity);
        EXPECT_EQ(take_texts(), texts);
        shot();
    }
}

TEST_P(shot_modifiers_test, a_request_accepted_mid_turn_is_not_used_up_by_that_turns_shot) {
    std::vector<std::pair<const char*, std::int32_t*>> cases{{"no_guide", &no_guide_pending},
                                                             {"offset_shoot", &offset_shoot_pending},
                                                             {"boulder_ball", &boulder_ball_pending},
                                                             {"feather_ball", &feather_ball_pending}};
    if (is_deluxe()) {
        cases.emplace_back("dapper", &dapper_pending);
    }
    for (const auto& [code, pending] : cases) {
        reset_module_state();
        // This turn starts with nothing queued, so no effect is applied. The request then raises
        // pending to 1, and the shot must leave it there; a shot that went by the pending count
        // alone would use up an effect the player never got.
        turn();
        request(code, 1);
        shot();
        EXPECT_EQ(*pending, 1) << code;
        turn();
        EXPECT_EQ(take_texts().size(), 1u) << code;
        shot();
        EXPECT_EQ(*pending, 0) << code;
    }
    // The guide of the turn in which no_guide came stays shown.
    reset_module_state();
    turn();
    request("no_guide", 1);
    EXPECT_EQ(guide(1), 0x28);
}

TEST_P(shot_modifiers_test, a_restart_or_level_load_mid_turn_does_not_use_a_turn_up) {
    open_window();
    request("boulder_ball", 2);
    turn();
    EXPECT_EQ(take_texts(), std::vector<std::string>{"Boulder Ball 2 Turns!@170"});
    // The restart must really be accepted, or the unchanged text after it would prove nothing,
    // hence ASSERT. Neither the restart nor the level load is a shot, so pending stays at 2 over
    // three turn starts and drops to 1 only at the shot below.
    ASSERT_EQ(request("restart_board"), vxpp::success);
    turn();
    EXPECT_EQ(take_texts(), std::vector<std::string>{"Boulder Ball 2 Turns!@170"});
    standin::fire_level(GetParam(), "next level");
    turn();
    EXPECT_EQ(take_texts(), std::vector<std::string>{"Boulder Ball 2 Turns!@170"});
    shot();
    turn();
    EXPECT_EQ(take_texts(), std::vector<std::string>{"Boulder Ball!@170"});
    EXPECT_EQ(gravity(), 0.5f);
}

TEST_P(shot_modifiers_test, at_most_one_turn_start_sound_plays) {
    struct sound_case {
        std::vector<const char*> codes;
        lines deluxe_calls;
        lines nights_calls;
    };
    const std::string boulder = text_line("Boulder Ball!", "170");
    const std::string feather = text_line("Feather Ball!", "170");
    const std::string offset = text_line("Offset Shot!", "200");
    const lines dapper = {"Sexy::LogicMgr::SetWearHat(1)", text_line("Very Dapper!", "140")};
    // The calls are compared in order. The offset sound comes before its text, while the boulder
    // and feather sounds follow theirs. An offset silences both of those, so offset with boulder
    // gives sound 0, the offset text and the boulder text, without sound 3. An applied dapper turn
    // silences all three.
    const sound_case cases[] = {
        {{"boulder_ball"}, hat_lines(0) + lines{boulder} + sound_lines(3), lines{boulder} + sound_lines(3)},
        {{"feather_ball"}, hat_lines(0) + lines{feather} + sound_lines(1), lines{feather} + sound_lines(1)},
        {{"offset_shoot", "boulder_ball"},
         hat_lines(0) + sound_lines(0) + lines{offset, boulder},
         sound_lines(0) + lines{offset, boulder}},
        // Zonkel Nights never applies a dapper turn, so there it silences nothing.
        {{"dapper", "boulder_ball"}, dapper + lines{boulder}, lines{boulder} + sound_lines(3)},
        {{"dapper", "offset_shoot"}, dapper + lines{offset}, sound_lines(0) + lines{offset}},
        {{"dapper", "offset_shoot", "feather_ball"},
         dapper + lines{offset, feather},
         sound_lines(0) + lines{offset, feather}},
    };
    for (const sound_case& c : cases) {
        reset_module_state();
        open_window();
        std::string name;
        for (const char* code : c.codes) {
            // Zonkel Nights has no hat: there dapper is refused and queues nothing.
            if (!is_deluxe() && std::string(code) == "dapper") {
                EXPECT_EQ(request(code), vxpp::retry);
            } else {
                request(code, 1);
            }
            name += std::string(code) + " ";
        }
        // Calls recorded while queuing are dropped, so the comparison covers the turn start alone.
        take_calls();
        turn();
        EXPECT_EQ(take_calls(), is_deluxe() ? c.deluxe_calls : c.nights_calls) << name;
    }
}

TEST_P(shot_modifiers_test, each_offset_turn_draws_a_new_offset_except_a_deluxe_dapper_turn) {
    open_window();
    request("offset_shoot", 2);
    // One dapper request against two offset requests makes the first Deluxe turn both dapper and
    // offset, and the second turn offset only.
    EXPECT_EQ(request("dapper"), is_deluxe() ? vxpp::success : vxpp::retry);
    aim_offset_x = 7;
    aim_offset_y = 8;
    for (int turn_number = 1; turn_number <= 2; ++turn_number) {
        // The expected values are drawn from a copy taken before the turn, which leaves
        // random_engine itself unmoved. x must be drawn before y, as the callback does, or both
        // values would come out different.
        auto engine = random_engine;
        int_range x_range{-200, 200}, y_range{0, 50};
        const bool keeps_offset = is_deluxe() && turn_number == 1;
        const int x = keeps_offset ? aim_offset_x : x_range(engine);
        const int y = keeps_offset ? aim_offset_y : y_range(engine);
        turn();
        EXPECT_EQ(aim_offset_x, x) << "turn " << turn_number;
        EXPECT_EQ(aim_offset_y, y) << "turn " << turn_number;
        // Equal engine states prove the number of draws too: two on a turn with a new offset, none
        // on the turn that keeps 7 and 8.
        EXPECT_TRUE(random_engine == engine) << "turn " << turn_number;
        shot();
    }
}

// Locks queued as a request would (in Zonkel Nights, where requests cannot queue them, the
// shot start still uses up what a counter holds).
void queue_locks(bool deluxe, int locks) {
    if (deluxe) {
        effects_test::request("lock_shot", locks);
    } else {
        lock_shot_pending = locks;
    }
}

TEST_P(shot_modifiers_test, queued_locks_hold_every_other_aim) {
    open_window();
    queue_locks(is_deluxe(), 2);
    take_calls();
    const lines lock =
        sound_lines(0) + lines{text_line("Lock Shot!", "200"), ns() + "LogicMgr::GetGunAngleDegrees()"};
    struct shot_case {
        float angle;
        bool locked;
        lines calls;
        std::int32_t pending;
    };
    // Two queued locks over five shots: the first locks (pending 2 to 1), the second releases
    // without using a lock, the third locks (1 to 0), the fourth releases, and the fifth finds
    // nothing queued. The unlocked shots make no calls at all.
    const shot_case shots[] = {{12.5f, true, lock, 1},
                               {20.0f, false, {}, 1},
                               {30.0f, true, lock, 0},
                               {40.0f, false, {}, 0},
                               {50.0f, false, {}, 0}};
    float held = 0.0f;
    for (const shot_case& s : shots) {
        standin::model().gun_angle = s.angle;
        // A shot that locks also draws a new aim offset, so the engine is copied before the shot
        // for the expected x and y to be drawn from the same state.
        auto engine = random_engine;
        shot();
        EXPECT_EQ(gun_locked, s.locked) << "at angle " << s.angle;
        EXPECT_EQ(take_calls(), s.calls) << "at angle " << s.angle;
        EXPECT_EQ(lock_shot_pending, s.pending) << "at angle " << s.angle;
        if (s.locked) {
            held = s.angle;
            int_range x_range{-200, 200}, y_range{0, 50};
            const int x = x_range(engine);
            EXPECT_EQ(aim_offset_x, x);
            EXPECT_EQ(aim_offset_y, y_range(engine));
        }
        // Releasing the gun leaves the stored angle alone: over the five shots it reads 12.5,
        // 12.5, 30, 30, 30. Whether the gun is held must therefore be read from gun_locked and not
        // from this value.
        EXPECT_EQ(locked_gun_angle, held);
    }
}

TEST_P(shot_modifiers_test, a_lock_holds_the_deluxe_gun_on_every_tick_until_the_next_shot) {
    // The tick as the set-up registers it; the client is not connected, so its poll only logs.
    if (is_deluxe()) {
        Sexy::callbacks::on(0, on_tick);
    } else {
        SexyNights::callbacks::on(0, on_tick);
    }
    // Fires one tick and keeps only the calls that set the gun angle, so other calls made by the
    // tick do not matter. take_calls() also empties the record, so two ticks in a row are counted
    // apart and each must set the angle exactly once.
    const auto tick_angles = [this] {
        standin::fire_tick(GetParam());
        lines angles;
        for (const std::string& call : take_calls()) {
            if (call.find("SetGunAngleDegrees") != std::string::npos) {
                angles.push_back(call);
            }
        }
        return angles;
    };
    // Only Zonkel Deluxe can set the gun; Zonkel Nights takes the lock but holds nothing.
    const lines held = is_deluxe() ? lines{"Sexy::LogicMgr::SetGunAngleDegrees(12.5)"} : lines{};

    open_window();
    queue_locks(is_deluxe(), 1);
    // A queued lock does not hold the gun by itself; the hold begins with the shot that takes the
    // lock and reads the angle, which is why 12.5 is set before shot().
    EXPECT_EQ(tick_angles(), lines{});
    standin::model().gun_angle = 12.5f;
    shot();
    ASSERT_TRUE(gun_locked);
    standin::model().gun_angle = -30.0f; // the player turns the gun; each tick turns it back
    EXPECT_EQ(tick_angles(), held);
    EXPECT_EQ(tick_angles(), held);
    mark_board_ended(); // the hold does not wait for a board
    EXPECT_EQ(tick_angles(), held);
    // With no lock left in the queue this shot only releases the gun, and the next tick must no
    // longer set the angle.
    shot();
    EXPECT_FALSE(gun_locked);
    EXPECT_EQ(tick_angles(), lines{});
}

} // namespace
