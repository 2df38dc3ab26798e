// The peg-hit callback: the order in which queued power-ups are granted, the per-turn limits,
// the texts at the peg, and the hit that ends early when its text cannot be created.
#include "tests/effects/effects_fixture.h"

#include "effects/peg_powerups.h"

#include <algorithm>

namespace {

using peg_powerups_test = effects_test;
INSTANTIATE_TEST_SUITE_P(editions, peg_powerups_test, both_editions, edition_name);

struct peg_powerups_lines {
    std::string ns;
    std::string grant(int powerup) const {
        return ns + "LogicMgr::DoPowerup(ball, peg, " + std::to_string(powerup) + ", 0)";
    }
    std::string text(const std::string& text) const {
        return ns + "LogicMgr::AddStandardText(\"" + text + "\", 250.5, 125.25, -1)";
    }
};

TEST_P(peg_powerups_test, a_hit_with_nothing_queued_only_reads_the_peg_position) {
    standin::peg peg{1.0, 2.0};
    hit(peg);
    EXPECT_EQ(peg.position_reads, 2);
    EXPECT_EQ(take_calls(), lines{});
}

TEST_P(peg_powerups_test, one_hit_grants_one_of_each_queued_kind_in_table_order) {
    open_window();
    for (const auto& [code, pending] : powerup_codes) {
        if (code == "electrobolt" && is_deluxe()) {
            electrobolt_pending = 2; // a deluxe request could not queue it: the row must still be left out
        } else {
            request(code, 2);
        }
    }
    standin::peg peg{250.5, 125.25};
    const peg_powerups_lines expect{ns()};
    lines expected{expect.grant(1), expect.grant(3),  expect.grant(4),  expect.grant(2),
                   expect.grant(6), expect.grant(13), expect.grant(12), expect.grant(7)};
    if (!is_deluxe()) {
        expected.push_back(expect.grant(14)); // after zen_ball, before timebomb
    }
    expected = expected + lines{expect.grant(11), expect.text("TimeBomb This Turn!"), expect.grant(10),
                                expect.text("Nudge This Turn!")};
    hit(peg);
    EXPECT_EQ(take_calls(), expected);
    EXPECT_EQ(peg.position_reads, 2);
    for (const auto& [code, pending] : powerup_codes) {
        // Zonkel Deluxe has no electrobolt row: its counter is never used up there.
        EXPECT_EQ(*pending, code == "electrobolt" && is_deluxe() ? 2 : 1) << code;
    }
    EXPECT_EQ(multiball_this_turn, 1);
    EXPECT_EQ(spooky_ball_this_turn, 1);
    EXPECT_EQ(lucky_spin_this_turn, 1);
}

TEST_P(peg_powerups_test, the_peg_texts_stand_at_the_peg_with_their_fields) {
    open_window();
    request("timebomb", 1);
    request("nudge", 1);
    standin::peg peg{250.5, 125.25};
    hit(peg);
    ASSERT_EQ(standin::texts().size(), 2u);
    const char* names[] = {"TimeBomb This Turn!", "Nudge This Turn!"};
    for (std::size_t i = 0; i < 2; ++i) {
        const standin::created_text& text = standin::texts()[i];
        EXPECT_EQ(text.text, names[i]);
        EXPECT_EQ(text.x, 250.5f);
        EXPECT_EQ(text.y, 125.25f);
        EXPECT_EQ(text.kind, -1);
        EXPECT_EQ(text.object->colour, 0x88FF88);
        EXPECT_EQ(text.object->life, 150);
        EXPECT_EQ(text.object->field_108, -35);
        EXPECT_EQ(text.object->field_120, 10);
        EXPECT_EQ(text.object->field_140, -0.5f);
    }
    EXPECT_EQ(timebomb_pending + nudge_pending, 0);
}

// The power-up is granted once DoPowerup is called: a missing text ends the hit, but the grant
// is counted, so the request is not granted again at the next hit.
TEST_P(peg_powerups_test, a_missing_peg_text_ends_the_hit_and_its_grant_still_counts) {
    open_window();
    request("timebomb", 1);
    request("nudge", 1);
    const peg_powerups_lines expect{ns()};
    standin::peg peg{250.5, 125.25};
    standin::model().texts_null = true;
    hit(peg);
    EXPECT_EQ(take_calls(), (lines{expect.grant(11), expect.text("TimeBomb This Turn!")}));
    EXPECT_EQ(timebomb_pending, 0);
    EXPECT_EQ(nudge_pending, 1);
    hit(peg);
    EXPECT_EQ(take_calls(), (lines{expect.grant(10), expect.text("Nudge This Turn!")}));
    EXPECT_EQ(nudge_pending, 0);

    standin::model().texts_null = false;
    hit(peg);
    EXPECT_EQ(take_calls(), lines{});
}

TEST_P(peg_powerups_test, limited_kinds_stop_at_their_per_turn_limit_and_go_on_next_turn) {
    struct limit_case {
        const char* code;
        int powerup;
        int requests;
        std::vector<int> grants_per_turn; // over six hits a turn
    };
    const limit_case cases[] = {
        {"multiball", 3, 6, {4, 2, 0}},
        {"spooky_ball", 6, 3, {2, 1, 0}},
        {"lucky_spin", 13, 2, {1, 1, 0}},
        {"fireball", 12, 7, {6, 1, 0}}, // no limit
    };
    const peg_powerups_lines expect{ns()};
    for (const limit_case& c : cases) {
        reset_module_state();
        open_window();
        request(c.code, c.requests);
        standin::peg peg{250.5, 125.25};
        for (const int grants : c.grants_per_turn) {
            turn();
            take_calls();
            for (int i = 0; i < 6; ++i) {
                hit(peg);
            }
            const lines calls = take_calls();
            EXPECT_EQ(std::count(calls.begin(), calls.end(), expect.grant(c.powerup)), grants) << c.code;
            EXPECT_EQ(calls.size(), static_cast<std::size_t>(grants)) << c.code;
        }
    }
}

} // namespace
