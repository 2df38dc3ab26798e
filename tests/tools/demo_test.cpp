// The demo's narration of the sim's lines, and its built-in session: what a person reads, and
// that the session asks for what the demo promises.
#include "tools/demo/demo_plan.h"
#include "tools/demo/narration.h"
#include "tools/effect_list.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <set>
#include <string>
#include <vector>

namespace {

using lines = std::vector<std::string>;

// Each case feeds one batch of sim lines to describe and compares the whole result, so an extra
// fact fails as surely as a missing or misplaced one. Lines such as "> tick", GetBallCount and the
// module's reply log must yield nothing.
TEST(demo_narration, says_what_the_game_did_and_leaves_out_the_rest) {
    // Several lines may make one fact: the AddStandardText call and the "text" line after it give
    // one text, and two guide addresses set to 0x00 give one "hidden". The displacement is what
    // the game gets minus what the player aimed at: 133 - 300 = -167 and 115 - 100 = 15.
    const struct {
        lines sim;
        lines facts;
    } cases[] = {
        {{"> tick", "call Sexy::LogicMgr::IncNumBalls(1, 0, false)", "call Sexy::Assets::get(1)",
          "call Sexy::SoundMgr::AddSound(101, 0, 0, 1, 1, 1)",
          "call Sexy::LogicMgr::AddStandardText(\"Ball Added\", 330, 200, 48)",
          "text \"Ball Added\" colour=0x000000 life=0 f108=0 f120=0 f140=0",
          "[ INFO ][vxpp::check_socket]: {\"id\":2,\"status\":0}"},
         {"ball count +1", "sound 1 plays", "text \"Ball Added\""}},
        {{"call SexyNights::LogicMgr::IncNumBalls(-1, true)", "call SexyNights::LogicMgr::GetBallCount()",
          "call SexyNights::InterfaceMgr::SetNumBalls(8)"},
         {"ball count -1", "the ball display shows 8"}},
        {{"call Sexy::LogicMgr::DoPowerup(ball, peg, 3, 0)",
          "call Sexy::LogicMgr::DoPowerup(ball, peg, 14, 0)",
          "call Sexy::LogicMgr::AddStandardText(\"Nudge \\\"This\\\" Turn!\", 12, 30, -1)"},
         {"power-up granted: multiball (3)", "power-up granted: electrobolt (14)",
          "text \"Nudge \"This\" Turn!\""}},
        {{"mem ball_gravity 0.05 -> 0.5", "mem guide1 0x28 -> 0x00", "mem guide2 0x28 -> 0x00",
          "mem nights.guide1 0x28 -> 0x00", "mem ball_gravity 0.5 -> 0.02", "mem guide1 0x00 -> 0x28"},
         {"ball gravity 0.05 -> 0.5 (a heavy ball)", "the aiming guide is hidden",
          "ball gravity 0.5 -> 0.02 (a light ball)", "the aiming guide is shown again"}},
        {{"aim 300 100 -> 133 115 ecx=ok edx=ok eax=ok", "aim 1.5 -2 -> 1.5 -2 ecx=ok edx=ok eax=ok",
          "aim 1 2 -> not reached eax=0x00000000", "board 11 regs=ok flags=ok esp=ok"},
         {"the player aims at (300, 100); the game gets (133, 115): displaced by (-167, 15)",
          "the player aims at (1.5, -2); the game gets (1.5, -2)",
          "the aim did not reach the game's aiming routine", "the new board starts with 11 balls"}},
        {{"call Sexy::LogicMgr::SetGunAngleDegrees(35)", "call Sexy::LogicMgr::SetGunAngleDegrees(35)",
          "call Sexy::ThunderballApp::DoToMenu()", "call Sexy::LogicMgr::SetGunAngleDegrees(35)"},
         {"the gun is held at 35 degrees", "the game goes back to its menu"}},
        {{"[ ERROR ][vxpp::update]: vxpp is not ready! vxpp::initalize has not been ran yet!",
          "crash 0xC0000005 at 0x0045de5c", "error unknown command: fly"},
         {"module log: [ ERROR ][vxpp::update]: vxpp is not ready! vxpp::initalize has not been ran yet!",
          "THE GAME CRASHED: crash 0xC0000005 at 0x0045de5c",
          "the sim refused a command: error unknown command: fly"}},
    };
    // A new narrator for each case keeps remembered state, such as a hidden guide or a held gun,
    // from swallowing facts of the next case.
    for (const auto& c : cases) {
        narrator story;
        // The first sim line names the failing case, so a case needs at least one line: front() on
        // an empty vector is undefined.
        EXPECT_EQ(describe(story, c.sim), c.facts) << c.sim.front();
    }
}

// One narrator serves all the calls here, because the demo also describes its output piece by
// piece and must not repeat what it already told.
TEST(demo_narration, keeps_state_across_chunks) {
    narrator story;
    const std::string text = "call Sexy::LogicMgr::AddStandardText(\"Balls Next Board: 10\", 120, 30, 14)";
    // The same text twice in one batch is told once, and a later batch with that text tells
    // nothing. A changed number, 10 to 11, makes it news again.
    EXPECT_EQ(describe(story, {text, text}), lines{"on screen: \"Balls Next Board: 10\""});
    EXPECT_EQ(describe(story, {text}), lines{});
    EXPECT_EQ(
        describe(story, {"call Sexy::LogicMgr::AddStandardText(\"Balls Next Board: 11\", 120, 30, 14)"}),
        lines{"on screen: \"Balls Next Board: 11\""});
    // The hat is told when it changes, not on every turn.
    EXPECT_EQ(describe(story, {"call Sexy::LogicMgr::SetWearHat(0)"}), lines{});
    // The SetWearHat(0) before this gave no fact, so a new narrator takes the hat to be off; from
    // here each change of value is told.
    EXPECT_EQ(describe(story, {"call Sexy::LogicMgr::SetWearHat(1)"}), lines{"the player's hat goes on"});
    EXPECT_EQ(describe(story, {"call Sexy::LogicMgr::SetWearHat(0)"}), lines{"the player's hat comes off"});
    EXPECT_EQ(describe(story, {"register Sexy::callbacks::on(0)", "register Sexy::callbacks::on_peg_hit"}),
              lines{});
    // Registrations give no facts but are counted in the narrator, which is where the demo reads
    // its number of callbacks.
    EXPECT_EQ(story.callbacks_registered, 2);
    // The demo stops ticking at the first line this accepts. A bare number from the same log
    // source must therefore not pass as a reply.
    EXPECT_TRUE(is_reply_log_line("[ INFO ][vxpp::check_socket]: {\"id\":3,\"status\":3}"));
    EXPECT_FALSE(is_reply_log_line("[ INFO ][vxpp::check_socket]: 3"));
}

// Checks the plan as data, without starting a process: a bad step shows up here and not in the
// middle of a demo run.
TEST(demo_session, streams_a_dozen_known_effects_of_every_kind_with_one_retry) {
    std::set<effect_kind> kinds;
    int retries = 0;
    const auto& steps = demo_session();
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const demo_step& step = steps[i];
        if (step.kind != step_kind::stream) {
            continue;
        }
        const effect_row* info = find_effect(step.what);
        // Has to stop the test, since the next statement reads through the pointer. An unknown
        // code gives null.
        ASSERT_NE(info, nullptr) << step.what;
        kinds.insert(info->kind);
        if (step.expect_retry) {
            ++retries;
            // The game moves on, then the same effect is accepted.
            ASSERT_LT(i + 2, steps.size());
            // A retry takes three steps in a row: the refused request, a game step that changes
            // the state, and the same effect again, now expected to be accepted. The size check
            // above keeps i + 2 inside the list.
            EXPECT_EQ(steps[i + 1].kind, step_kind::game);
            EXPECT_EQ(steps[i + 2].what, step.what);
            EXPECT_FALSE(steps[i + 2].expect_retry);
        } else {
            // The demo picks one of the two patterns by edition when it plays the step, so an
            // accepted step needs both filled in.
            EXPECT_FALSE(step.evidence_deluxe.empty()) << step.what;
            EXPECT_FALSE(step.evidence_nights.empty()) << step.what;
        }
    }
    EXPECT_EQ(retries, 1);
    // Equality of the sets asks for at least one streamed effect of each of these four kinds and
    // for no other kind.
    EXPECT_EQ(kinds, (std::set<effect_kind>{effect_kind::immediate, effect_kind::turn_start,
                                            effect_kind::shot_start, effect_kind::peg_hit}));
    EXPECT_GE(demo_codes(true).size(), 12u);
    // Zonkel Nights has no gun hold: the demo sends it no lock_shot.
    const auto nights = demo_codes(false);
    EXPECT_EQ(std::count(nights.begin(), nights.end(), "lock_shot"), 0);
    // The Nights list is exactly one code shorter. Another effect left out of one edition breaks
    // this count and needs the test changed with it.
    EXPECT_EQ(nights.size() + 1, demo_codes(true).size());
}

TEST(demo_session, evidence_counts_only_when_its_line_comes) {
    std::vector<evidence_watch> watches{{"multiball", "DoPowerup(ball, peg, 3, 0)"},
                                        {"nudge", "Nudge This Turn!"}};
    // The right call with the wrong power-up number, 12 where the pattern has 3, must not count.
    watch_lines(watches, {"call Sexy::LogicMgr::DoPowerup(ball, peg, 12, 0)"});
    EXPECT_FALSE(watches[0].found);
    watch_lines(watches, {"> peg 1 2", "call Sexy::LogicMgr::DoPowerup(ball, peg, 3, 0)"});
    EXPECT_TRUE(watches[0].found);
    // A line that satisfies one watch leaves the others as they were.
    EXPECT_FALSE(watches[1].found);
}

} // namespace
