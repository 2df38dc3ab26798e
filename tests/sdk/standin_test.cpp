// The stand-in SDK: the form of its call lines, its model, and the firing of callbacks. Every
// other test of the module reads these lines, so their form is pinned down here.
#include "sdk/driver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using standin::edition;

std::vector<std::string> fired;

class standin_sdk : public testing::Test {
protected:
    void SetUp() override {
        standin::reset();
        fired.clear();
    }
    // Recording is switched back on here because reset keeps that setting; a test that turned it
    // off would otherwise silence the tests after it.
    void TearDown() override {
        standin::record_calls(true);
        standin::reset();
    }
};

// Pairs a deferred SDK call with the exact line it must record, without the prefix that the sink
// adds.
struct line_case {
    std::function<void()> call;
    std::string line;
};

TEST_F(standin_sdk, each_operation_records_one_line_in_the_documented_form) {
    standin::peg hit{1, 2};
    // The cases cover escaped quotes, newline and backslash, whole floats printed without a
    // fraction, and both editions' namespaces. A pointer prints as null or as the word peg, not as
    // an address, so the lines are the same from run to run.
    const std::vector<line_case> cases = {
        {[] { Sexy::LogicMgr::AddStandardText("Ball Added", 330.0f, 200.0f, 48); },
         R"(Sexy::LogicMgr::AddStandardText("Ball Added", 330, 200, 48))"},
        {[] { SexyNights::LogicMgr::AddStandardText("say \"hi\"\n\\", 0.5f, -0.02f, -1); },
         R"(SexyNights::LogicMgr::AddStandardText("say \"hi\"\n\\", 0.5, -0.02, -1))"},
        // A float argument prints as the float's own shortest form, not its double widening.
        {[] { Sexy::LogicMgr::SetGunAngleDegrees(0.1f); }, "Sexy::LogicMgr::SetGunAngleDegrees(0.1)"},
        {[] { Sexy::LogicMgr::IncNumBalls(-1, 0, true); }, "Sexy::LogicMgr::IncNumBalls(-1, 0, true)"},
        {[] { SexyNights::LogicMgr::IncNumBalls(1, false); }, "SexyNights::LogicMgr::IncNumBalls(1, false)"},
        {[] { Sexy::SoundMgr::AddSound(103, 0.0f, 0, 1, 1, 1.0f); },
         "Sexy::SoundMgr::AddSound(103, 0, 0, 1, 1, 1)"},
        {[] { SexyNights::SoundMgr::AddSound(7); }, "SexyNights::SoundMgr::AddSound(7)"},
        {[] { Sexy::EffectMgr::AddJimmy(true, 11, 0); }, "Sexy::EffectMgr::AddJimmy(true, 11, 0)"},
        {[] { SexyNights::InterfaceMgr::SetNumBalls(12); }, "SexyNights::InterfaceMgr::SetNumBalls(12)"},
        {[] { Sexy::ThunderballApp::SetColorblind(false); }, "Sexy::ThunderballApp::SetColorblind(false)"},
        {[] { SexyNights::Board::Reset(); }, "SexyNights::Board::Reset()"},
        {[] { Sexy::LogicMgr::GetState(); }, "Sexy::LogicMgr::GetState()"},
        {[&hit] { SexyNights::LogicMgr::DoPowerup(nullptr, &hit, 3, 0); },
         "SexyNights::LogicMgr::DoPowerup(null, peg, 3, 0)"},
    };
    std::vector<std::string> sunk;
    standin::set_line_sink([&sunk](const std::string& line) { sunk.push_back(line); });
    std::vector<std::string> expected;
    // The expected list grows in call order, so comparing it whole also catches a missing, doubled
    // or reordered line.
    for (const auto& c : cases) {
        c.call();
        expected.push_back(c.line);
    }
    EXPECT_EQ(standin::calls(), expected);
    // This must stop the test on a mismatch, since the loop below indexes sunk by the size of
    // expected.
    ASSERT_EQ(sunk.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(sunk[i], "call " + expected[i]);
    }
}

TEST_F(standin_sdk, number_text_is_the_shortest_exact_form) {
    const std::vector<std::pair<double, std::string>> cases = {
        {330, "330"},   {0.5, "0.5"},   {-0.02, "-0.02"}, {0, "0"},
        {-200, "-200"}, {0.05, "0.05"}, {1e21, "1e+21"},
    };
    for (const auto& [value, text] : cases) {
        EXPECT_EQ(standin::number_text(value), text) << text;
    }
}

TEST_F(standin_sdk, model_answers_the_getters_and_follows_the_setters) {
    auto& model = standin::model();
    // The asset getter adds its index to next_sound, so asset 3 answers 203.
    model.next_sound = 200;
    model.state = 2;
    EXPECT_EQ(Sexy::Assets::get(static_cast<Sexy::Assets::Asset>(3)), 203);
    EXPECT_EQ(SexyNights::LogicMgr::GetState(), 2);

    // The model starts with 10 balls, so taking one leaves 9. Setting the displayed number to 40
    // must not change that count.
    SexyNights::LogicMgr::IncNumBalls(-1, true);
    SexyNights::InterfaceMgr::SetNumBalls(40); // the display only
    EXPECT_EQ(SexyNights::LogicMgr::GetBallCount(), 9);

    // -12.25 has an exact binary form, so the comparison needs no tolerance.
    Sexy::LogicMgr::SetGunAngleDegrees(-12.25f);
    EXPECT_EQ(Sexy::LogicMgr::GetGunAngleDegrees(), -12.25f);
    Sexy::LogicMgr::SetWearHat(1);
    Sexy::ThunderballApp::SetColorblind(true);
    EXPECT_EQ(model.wear_hat, 1);
    EXPECT_TRUE(model.colorblind);
    // Getters are recorded like other operations, so the asset lookup is the first line even
    // though it changes nothing.
    EXPECT_EQ(standin::calls().front(), "Sexy::Assets::get(3)");
}

TEST_F(standin_sdk, texts_are_marker_filled_and_owned_or_null_when_the_model_says_so) {
    auto* text = SexyNights::LogicMgr::AddStandardText("Nudge This Turn!", 12.5f, 30.0f, -1);
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(standin::texts().size(), 1u);
    const auto& created = standin::texts()[0];
    // The record holds the object and the caller gets a plain pointer to that same object, so the
    // caller must not free it.
    EXPECT_EQ(created.object.get(), text);
    EXPECT_EQ(created.from, edition::nights);
    EXPECT_EQ(created.text, "Nudge This Turn!");
    EXPECT_EQ(created.x, 12.5f);
    EXPECT_EQ(created.kind, -1);
    // Every byte holds 0xCD until written, so a field left unset is told from a written 0.
    EXPECT_EQ(text->colour, static_cast<std::int32_t>(0xcdcdcdcd));
    EXPECT_EQ(text->life, static_cast<std::int32_t>(0xcdcdcdcd));
    // The bytes are viewed as unsigned char because 0xcd is 205, which a signed char could not
    // equal. Counting over the whole object also covers padding and the fields not named above.
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    EXPECT_EQ(std::count(bytes, bytes + sizeof *text, 0xcd), static_cast<std::ptrdiff_t>(sizeof *text));

    // With this set, the call returns null and adds no text, so the list stays at one entry.
    standin::model().texts_null = true;
    EXPECT_EQ(Sexy::LogicMgr::AddStandardText("x", 1, 2, 3), nullptr);
    EXPECT_EQ(standin::texts().size(), 1u);
    EXPECT_EQ(standin::calls().size(), 2u); // the refused call is still recorded
}

TEST_F(standin_sdk, with_call_lines_off_the_game_still_works_and_nothing_is_recorded) {
    // Recording goes off before the reset so that the checks below also prove that reset leaves
    // the setting alone.
    standin::record_calls(false);
    standin::reset(); // keeps the setting
    std::vector<std::string> sunk;
    standin::set_line_sink([&](const std::string& line) { sunk.push_back(line); });
    // The model still moves from 10 to 12 although neither the list nor the sink receives a line.
    SexyNights::LogicMgr::IncNumBalls(2, true);
    EXPECT_EQ(SexyNights::LogicMgr::GetBallCount(), 12);
    auto* text = Sexy::LogicMgr::AddStandardText("Extra Ball!", 1, 2, 3);
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(standin::texts().size(), 1u);
    EXPECT_EQ(standin::texts()[0].object.get(), text);
    EXPECT_TRUE(standin::calls().empty());
    EXPECT_TRUE(sunk.empty());

    // Switching back on does not bring back the earlier calls: both lists then hold just the state
    // getter.
    standin::record_calls(true);
    Sexy::LogicMgr::GetState();
    EXPECT_EQ(standin::calls(), std::vector<std::string>{"Sexy::LogicMgr::GetState()"});
    EXPECT_EQ(sunk, std::vector<std::string>{"call Sexy::LogicMgr::GetState()"});
}

void on_a() {
    fired.push_back("a");
}
void on_b() {
    fired.push_back("b");
}
void on_c() {
    fired.push_back("c");
}
void nights_turn() {
    fired.push_back("nights turn");
}
// The mark differs for a null pointer, so the expected text further down also proves that firing
// passes a real object.
void deluxe_turn(Sexy::LogicMgr* logic) {
    fired.push_back(logic != nullptr ? "deluxe turn" : "deluxe turn without logic");
}
void deluxe_shot(Sexy::LogicMgr* logic, bool) {
    fired.push_back(logic != nullptr ? "deluxe shot" : "deluxe shot without logic");
}
// Reads x and y once each, which the test counts, then calls back into the SDK to show that a call
// made inside a callback is recorded too.
void peg_hit(trelvo_objects::Ball* ball, trelvo_objects::PhysObj* peg, bool) {
    fired.push_back("peg " + standin::number_text(peg->x()) + " " + standin::number_text(peg->y()) +
                    (ball != nullptr ? " with ball" : " without ball"));
    Sexy::LogicMgr::DoPowerup(ball, peg, 1, 0);
}
void level(SexyNights::Board* board, const std::string& name) {
    fired.push_back("level " + name + (board != nullptr ? "" : " without board"));
}

TEST_F(standin_sdk, registrations_are_recorded_and_fired_per_edition_in_order) {
    std::vector<std::string> sunk;
    standin::set_line_sink([&sunk](const std::string& line) { sunk.push_back(line); });
    // Event 15 is registered in both editions and on_c is used in both, so a mix-up of editions or
    // of order changes the list of marks.
    Sexy::callbacks::on(15, on_a);
    Sexy::callbacks::on(0, on_b);
    SexyNights::callbacks::on(15, on_c);
    Sexy::callbacks::on(15, on_c);
    Sexy::callbacks::after_begin_turn_2(deluxe_turn);
    SexyNights::callbacks::after_begin_turn_2(nights_turn);
    Sexy::callbacks::on_begin_shot(deluxe_shot);
    Sexy::callbacks::on_peg_hit(peg_hit);
    SexyNights::callbacks::on_load_level(level);

    std::vector<std::string> lines;
    // Only the numbered events carry a number in their line; the named hooks are recorded by name
    // alone.
    for (const auto& r : standin::registrations()) {
        lines.push_back(r.line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "Sexy::callbacks::on(15)", "Sexy::callbacks::on(0)", "SexyNights::callbacks::on(15)",
                         "Sexy::callbacks::on(15)", "Sexy::callbacks::after_begin_turn_2",
                         "SexyNights::callbacks::after_begin_turn_2", "Sexy::callbacks::on_begin_shot",
                         "Sexy::callbacks::on_peg_hit", "SexyNights::callbacks::on_load_level"}));
    EXPECT_EQ(standin::registrations()[2].from, edition::nights);
    EXPECT_EQ(sunk.front(), "register Sexy::callbacks::on(15)");

    standin::peg hit{12, -30.5};
    // Deluxe event 15 runs a then c, in registration order and skipping on_b, which sits on event
    // 0. The tick fires event 0 and gives b, and Nights event 15 gives its own c. The Nights shot,
    // Nights peg and Deluxe level have no callback and leave no mark.
    standin::fire_event(edition::deluxe, 15);
    standin::fire_tick(edition::deluxe);
    standin::fire_event(edition::nights, 15);
    standin::fire_tick(edition::nights); // nothing registered
    standin::fire_turn(edition::deluxe);
    standin::fire_turn(edition::nights);
    standin::fire_shot(edition::deluxe);
    standin::fire_shot(edition::nights);
    standin::fire_peg(edition::deluxe, hit);
    standin::fire_peg(edition::nights, hit);
    standin::fire_level(edition::nights, "Level 3");
    standin::fire_level(edition::deluxe, "Level 4");
    EXPECT_EQ(fired, (std::vector<std::string>{"a", "c", "b", "c", "deluxe turn", "nights turn",
                                               "deluxe shot", "peg 12 -30.5 with ball", "level Level 3"}));
    // Two reads are the Deluxe callback's x and y. Firing the peg for Nights, where nothing is
    // registered, must not read the position.
    EXPECT_EQ(hit.position_reads, 2);
    EXPECT_EQ(standin::calls().back(), "Sexy::LogicMgr::DoPowerup(ball, peg, 1, 0)");

    // The marks are cleared as well, so that an empty list after firing event 15 again can only
    // mean that the registrations are gone.
    standin::reset();
    fired.clear();
    standin::fire_event(edition::deluxe, 15);
    EXPECT_TRUE(fired.empty());
    EXPECT_TRUE(standin::registrations().empty());
    EXPECT_TRUE(standin::calls().empty());
    EXPECT_EQ(standin::model().ball_count, 10);
}

// The callback takes no argument, so its count lives outside the test and has to be zeroed before
// each use.
std::atomic<int> ticks_seen{0};
void count_tick() {
    ++ticks_seen;
}

// The module registers from its start-up worker while the game's thread already ticks.
TEST_F(standin_sdk, registering_while_the_game_fires_is_safe) {
    ticks_seen = 0;
    constexpr int registrations = 2000;
    // Atomic because the worker sets it while the main thread polls it.
    std::atomic<bool> registered{false};
    // Registers the same function 2000 times; duplicates are kept as separate registrations, which
    // the final count relies on.
    std::thread worker([&registered] {
        for (int i = 0; i < registrations; ++i) {
            Sexy::callbacks::on(0, count_tick);
        }
        registered = true;
    });
    // Ticks overlap with registrations here. How many callbacks each one reaches depends on
    // timing, so nothing is checked inside the loop.
    while (!registered) {
        standin::fire_tick(edition::deluxe);
    }
    // The join ends the worker before its thread object is destroyed, which would otherwise
    // terminate the program.
    worker.join();
    // Drops the timing-dependent count from the loop, so that one more tick must reach exactly
    // 2000 callbacks; a lost registration would show as a smaller number.
    ticks_seen = 0;
    standin::fire_tick(edition::deluxe);
    EXPECT_EQ(ticks_seen.load(), registrations);
    EXPECT_EQ(standin::registrations().size(), static_cast<std::size_t>(registrations));
}

} // namespace
