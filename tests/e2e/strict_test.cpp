// The real zonkel-vx.dll in the strict zonkel-sim: every write into game code inside an exact
// protection bracket and in the set-up's order, code read-execute again after start-up, the
// turn-start writes made at every turn even when in place, the peg read through the right
// table entries in order, the text fields the module must set, and each event type's binding.
// Addresses, bytes and texts are the game's, written out here.
#include "tests/e2e/e2e_fixture.h"

#include <ostream>
#include <string>

namespace {

// A page that was made 0x40 reads back under Wine as 0x80; what the module restores is what
// matters, so that reading is left out.
lines protections(const lines& output) {
    lines out;
    for (auto line : with_prefix(output, "protect ")) {
        const auto wine_reading = line.find(" from 0x80");
        if (wine_reading != std::string::npos && wine_reading + 10 == line.size()) {
            line.erase(wine_reading);
        }
        out.push_back(line);
    }
    return out;
}

// The two lines of a write into code: 0x40 over exactly the bytes, then back to read-execute.
lines code_bracket(const std::string& address, int size) {
    const std::string range = "protect " + address + " " + std::to_string(size) + " ";
    return {range + "0x40 from 0x20", range + "0x20"};
}

lines joined(std::initializer_list<lines> parts) {
    lines out;
    for (const auto& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

struct edition_values {
    const char* name;
    const char* ns;
    const char* greeting_field;
    const char* greeting_length;
    const char* aim_routine;
    const char* guide1;
    const char* guide2;
    const char* gravity;
};

const edition_values deluxe_values = {"deluxe",     "Sexy::",     "0x004a781b", "0x004a7819",
                                      "0x00474e60", "0x004754ac", "0x004754af", "0x00649d80"};
const edition_values nights_values = {"nights",     "SexyNights::", "0x004bfd00", "0x004bfcfe",
                                      "0x00492470", "0x0049968c",   "0x0049968f", "0x006c77cc"};

void PrintTo(const edition_values& values, std::ostream* out) {
    *out << values.name;
}

struct strict_e2e : testing::TestWithParam<edition_values> {
    module_in_game game;
    const edition_values& at() const { return GetParam(); }
    bool deluxe() const { return std::string(at().name) == "deluxe"; }

    void SetUp() override { game.start(at().name); }

    void begin_board() {
        game.sim->run("level level-1");
        game.sim->run("turn");
    }
    void accept(const std::string& code, int id) {
        ASSERT_EQ(game.request(code, id), module_in_game::reply(id, 0)) << code;
    }
    lines protections_of(const std::string& command) { return protections(game.sim->run(command)); }
};

TEST_P(strict_e2e, set_up_writes_code_in_exact_brackets_in_its_order_and_leaves_code_read_execute) {
    const std::string n = std::string("register ") + at().ns + "callbacks::";
    const lines greeting =
        joined({code_bracket(at().greeting_field, 4), code_bracket(at().greeting_length, 1)});
    const lines first_callbacks = {n + "on_peg_hit", n + "on_begin_shot", n + "after_begin_turn_2",
                                   n + "on(0)", n + "on_load_level"};
    const lines state_callbacks = {n + "on(15)", n + "on(17)", n + "on(14)", n + "on(13)"};
    // Deluxe's ball-count jump comes between the level callback and the state callbacks.
    const lines ball_count = deluxe() ? code_bracket("0x0045de5c", 5) : lines{};
    const lines expected =
        joined({greeting, first_callbacks, ball_count, state_callbacks, code_bracket(at().aim_routine, 5)});
    lines seen;
    for (const auto& line : game.startup) {
        if (line.rfind("protect ", 0) == 0 || line.rfind("register ", 0) == 0) {
            seen.push_back(protections({line}).empty() ? line : protections({line})[0]);
        }
    }
    EXPECT_EQ(seen, expected) << printed(game.startup);

    EXPECT_EQ(with_prefix(game.sim->run("pages"), "pages "),
              (lines{"pages 0x0045d000-0x004c0000 code 0x20", "pages 0x004c0000-0x00649000 rdata 0x02",
                     "pages 0x00649000-0x0064a000 data 0x08", "pages 0x0064a000-0x006c7000 rdata 0x02",
                     "pages 0x006c7000-0x006d0000 data 0x08"}));
    EXPECT_TRUE(with_prefix(game.startup, "crash").empty());
}

TEST_P(strict_e2e, every_turn_start_writes_both_guide_bytes_and_the_gravity_even_when_in_place) {
    // The gravity is data on a writable page: written plainly, with no protection change at all
    // (a code bracket there would make a data page executable twice a turn).
    const lines turn_writes = joined({code_bracket(at().guide1, 1), code_bracket(at().guide2, 1)});
    begin_board();
    // Nothing queued, the values already in place: written all the same.
    EXPECT_EQ(protections_of("turn"), turn_writes);
    game.sim->run("poke ball_gravity 1");
    game.sim->run("poke guide1 0x00");
    game.sim->run("poke guide2 0x11");
    lines turn = game.sim->run("turn");
    EXPECT_TRUE(has_line(turn, "mem ball_gravity 1 -> 0.05")) << printed(turn);
    EXPECT_TRUE(has_line(turn, "mem guide1 0x00 -> 0x28"));
    EXPECT_TRUE(has_line(turn, "mem guide2 0x11 -> 0x28"));

    // Two turns of each: the second turn finds 0x00 and 0.5 in place and writes them again.
    accept("no_guide", 1);
    accept("no_guide", 2);
    accept("boulder_ball", 3);
    accept("boulder_ball", 4);
    EXPECT_EQ(protections_of("turn"), turn_writes);
    game.sim->run("shot");
    EXPECT_EQ(protections_of("turn"), turn_writes);
    game.sim->run("poke ball_gravity 1");
    turn = game.sim->run("turn");
    EXPECT_EQ(protections(turn), turn_writes);
    EXPECT_TRUE(has_line(turn, "mem ball_gravity 1 -> 0.5")) << printed(turn);
    EXPECT_TRUE(with_prefix(turn, "mem guide").empty());
}

TEST_P(strict_e2e, a_peg_hit_reads_x_then_y_and_sets_every_field_of_its_text) {
    begin_board();
    accept("timebomb", 1);
    lines hit = game.sim->run("peg 250.5 125.25");
    EXPECT_EQ(with_prefix(hit, "peg read"), lines{"peg read x y"});
    EXPECT_TRUE(has_line(hit, std::string("call ") + at().ns +
                                  "LogicMgr::AddStandardText(\"TimeBomb This Turn!\", 250.5, 125.25, -1)"))
        << printed(hit);
    EXPECT_EQ(with_prefix(hit, "text "),
              lines{"text \"TimeBomb This Turn!\" colour=0x88ff88 life=150 f108=-35 f120=10 f140=-0.5"});
    // The tick's text: only its life and the float at 140 are the module's.
    lines tick = game.sim->run("tick");
    EXPECT_EQ(with_prefix(tick, "text "),
              lines{"text \"Balls Next Board: 10\" colour=unset life=1 f108=unset f120=unset f140=0"});
}

TEST_P(strict_e2e, the_ball_count_site_keeps_every_register_but_eax_the_flags_and_the_stack) {
    begin_board();
    accept("add_board", 1);
    EXPECT_EQ(with_prefix(game.sim->run("board"), "board "),
              lines{deluxe() ? "board 11 regs=ok flags=ok esp=ok" : "board 10 regs=ok flags=ok esp=ok"});
}

// 15 opens the turn, 17 and 14 close it, 13 ends the board so that 15 cannot reopen it: each
// binding gives its own row of answers.
TEST_P(strict_e2e, each_event_type_reaches_its_own_state_callback) {
    begin_board();
    const struct {
        const char* event;
        int status;
    } steps[] = {{"event 17", 3}, {"event 15", 0}, {"event 14", 3}, {"event 15", 0},
                 {"event 13", 3}, {"event 15", 3}, {"turn", 0}};
    int id = 10;
    for (const auto& step : steps) {
        game.sim->run(step.event);
        ++id;
        EXPECT_EQ(game.request("add_ball", id), module_in_game::reply(id, step.status))
            << "after " << step.event;
    }
}

INSTANTIATE_TEST_SUITE_P(editions, strict_e2e, testing::Values(deluxe_values, nights_values),
                         [](const testing::TestParamInfo<edition_values>& edition) {
                             return std::string(edition.param.name);
                         });

} // namespace
