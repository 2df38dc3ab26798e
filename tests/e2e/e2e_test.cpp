// The real zonkel-vx.dll in zonkel-sim under Wine, with a test peer as the Vextra service:
// start-up by itself in each edition, the patches and the hook doing their work in the game,
// every effect code served, and the module's behaviour without an edition or a service.
#include "tests/e2e/e2e_fixture.h"
#include "tests/support/effect_codes.h"
#include "tests/support/listen_queue.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <utility>
#include <vector>

namespace {

// "aim 100 100 -> 37 125 ecx=ok edx=ok eax=ok": the x and y the game's routine received.
bool received_aim(const lines& output, float& x, float& y) {
    for (const auto& line : output) {
        if (line.rfind("aim ", 0) == 0) {
            std::istringstream in(line.substr(line.find("->") + 2));
            return static_cast<bool>(in >> x >> y) && line.find("ecx=ok edx=ok eax=ok") != std::string::npos;
        }
    }
    return false;
}

// "memory greeting \"Welcome to Vextra!\" protect=0x20": the value, without its page's protection.
std::string memory_value(const lines& output, const std::string& name) {
    const std::string prefix = "memory " + name + " ";
    for (const auto& line : output) {
        if (line.rfind(prefix, 0) == 0) {
            return line.substr(prefix.size(), line.rfind(" protect=") - prefix.size());
        }
    }
    return "?";
}

// Waits (up to about a second of the sim's time) for the start-up worker's last act, the aim
// hook put in force: the routine's protection restored. The lines seen go to startup.
bool wait_for_hook(sim_process& sim, lines& startup) {
    for (int look = 0; look < 200; ++look) {
        const lines rest = sim.run("sleep 5");
        startup.insert(startup.end(), rest.begin(), rest.end());
        if (has_prefix_line(startup, "protect 0x00474e60 5 0x20")) {
            return true;
        }
    }
    return false;
}

struct edition_e2e : testing::TestWithParam<std::string> {
    module_in_game game;
    bool deluxe() const { return GetParam() == "deluxe"; }
    std::string ns() const { return deluxe() ? "Sexy::" : "SexyNights::"; }

    void SetUp() override { game.start(GetParam()); }

    // A level, and the first turn of its board: the effect window opens.
    void begin_board(const std::string& level = "level-1") {
        game.sim->run("level " + level);
        game.sim->run("turn");
    }
};

TEST_P(edition_e2e, starts_by_itself_and_registers_every_callback_in_order) {
    const std::string n = ns() + "callbacks::";
    EXPECT_EQ(with_prefix(game.startup, "register "),
              (lines{"register " + n + "on_peg_hit", "register " + n + "on_begin_shot",
                     "register " + n + "after_begin_turn_2", "register " + n + "on(0)",
                     "register " + n + "on_load_level", "register " + n + "on(15)",
                     "register " + n + "on(17)", "register " + n + "on(14)", "register " + n + "on(13)"}));
    EXPECT_TRUE(has_line(game.startup, "[ INFO ][vxpp::initialize]: Attempting to connect to Vextra..."));
    EXPECT_TRUE(has_line(game.startup, "[ INFO ][vxpp::initialize]: Connected to Vextra!"));
    EXPECT_TRUE(with_prefix(game.startup, "crash").empty());
}

TEST_P(edition_e2e, greeting_fields_point_at_one_of_the_module_greetings) {
    lines memory = game.sim->run("memory");
    const std::string greeting = memory_value(memory, "greeting");
    const std::string length = memory_value(memory, "greeting_length");
    bool known = false;
    for (const char* text : {"Welcome to Vextra!", "Preparing Chaos...", "You'll regret it soon enough",
                             "I hope GlimGlam sees this"}) {
        if (greeting == "\"" + std::string(text) + "\"") {
            known = true;
            EXPECT_EQ(length, std::to_string(std::string(text).size() + 1));
        }
    }
    EXPECT_TRUE(known) << greeting;
}

TEST_P(edition_e2e, new_boards_start_with_balls_next_board) {
    EXPECT_TRUE(has_line(game.sim->run("board"), "board 10 regs=ok flags=ok esp=ok"));
    begin_board();
    EXPECT_EQ(game.request("add_board", 1), module_in_game::reply(1, 0));
    // Deluxe takes the value through the jump at the ball-count site; Nights' site is untouched
    // and the value reaches the game at the next level's first turn instead.
    EXPECT_TRUE(has_line(game.sim->run("board"),
                         deluxe() ? "board 11 regs=ok flags=ok esp=ok" : "board 10 regs=ok flags=ok esp=ok"));
    begin_board("level-2");
    EXPECT_TRUE(has_line(game.sim->run("board"), "board 10 regs=ok flags=ok esp=ok"));
    const std::string site = memory_value(game.sim->run("memory"), "ball_count_site");
    if (deluxe()) {
        EXPECT_EQ(site.substr(0, 2), "E9");
    } else {
        EXPECT_EQ(site, "B8 0A 00 00 00");
    }
}

TEST_P(edition_e2e, offset_shoot_displaces_the_aim_until_its_turn_is_shot) {
    float x = 0, y = 0;
    ASSERT_TRUE(received_aim(game.sim->run("aim 100 100"), x, y));
    EXPECT_EQ(x, 100.0f);
    EXPECT_EQ(y, 100.0f);
    begin_board();
    EXPECT_EQ(game.request("offset_shoot", 7), module_in_game::reply(7, 0));
    game.sim->run("turn"); // applies it and draws an offset
    ASSERT_TRUE(received_aim(game.sim->run("aim 100 100"), x, y));
    EXPECT_GE(x, -100.0f);
    EXPECT_LE(x, 300.0f);
    EXPECT_GE(y, 100.0f);
    EXPECT_LE(y, 150.0f);
    game.sim->run("shot");
    game.sim->run("turn");
    ASSERT_TRUE(received_aim(game.sim->run("aim 100 100"), x, y));
    EXPECT_EQ(x, 100.0f);
    EXPECT_EQ(y, 100.0f);
}

TEST_P(edition_e2e, boulder_ball_and_no_guide_write_the_game_values) {
    begin_board();
    EXPECT_EQ(game.request("boulder_ball", 1), module_in_game::reply(1, 0));
    EXPECT_EQ(game.request("no_guide", 2), module_in_game::reply(2, 0));
    lines turn = game.sim->run("turn");
    EXPECT_TRUE(has_line(turn, "mem ball_gravity 0.05 -> 0.5")) << testing::PrintToString(turn);
    EXPECT_TRUE(has_line(turn, "mem guide1 0x28 -> 0x00"));
    EXPECT_TRUE(has_line(turn, "mem guide2 0x28 -> 0x00"));
    game.sim->run("shot");
    lines next = game.sim->run("turn");
    EXPECT_TRUE(has_line(next, "mem ball_gravity 0.5 -> 0.05"));
    EXPECT_TRUE(has_line(next, "mem guide1 0x00 -> 0x28"));
}

TEST_P(edition_e2e, every_code_is_answered_as_the_effect_window_says) {
    int id = 100;
    // No board yet: the window is closed and every effect asks to be sent again.
    for (const char* code : effect_codes) {
        ++id;
        EXPECT_EQ(game.request(code, id), module_in_game::reply(id, 3)) << code;
    }
    for (const char* code : effect_codes) {
        begin_board(); // some effects (restart_board, hard_reset) close the window
        ++id;
        // The effects this edition has nothing to carry out with are refused even then.
        const std::string c = code;
        const bool refused =
            deluxe() ? c == "electrobolt" : c == "dapper" || c == "lock_shot" || c == "toggle_colorblind";
        EXPECT_EQ(game.request(code, id), module_in_game::reply(id, refused ? 3 : 0)) << code;
    }
    EXPECT_TRUE(with_prefix(game.sim->transcript(), "crash").empty());
}

INSTANTIATE_TEST_SUITE_P(editions, edition_e2e, testing::Values("deluxe", "nights"),
                         [](const testing::TestParamInfo<std::string>& edition) { return edition.param; });

TEST(unknown_edition_e2e, connects_but_never_answers_and_patches_nothing) {
    module_in_game game;
    game.start("unknown");
    EXPECT_TRUE(has_line(game.startup, "[ TRELVO ]: Unable to detect game!"));
    EXPECT_TRUE(has_line(game.startup, "[ INFO ][vxpp::initialize]: Connected to Vextra!"));
    EXPECT_TRUE(with_prefix(game.startup, "register ").empty());
    EXPECT_TRUE(with_prefix(game.startup, "mem ").empty());
    EXPECT_EQ(game.request("add_ball", 1, nullptr, 1, 25), std::nullopt);
    game.sim->run("tick 5");
    EXPECT_EQ(game.peer->read_reply(200), std::nullopt);
    EXPECT_TRUE(with_prefix(game.sim->transcript(), "mem ").empty());
}

// A service whose listen queue is full answers no connection request; a connect without a bound
// would wait for minutes (under Wine, for ever), and start-up would never put its hooks in
// force. The attempt gives up after its bound with the line for an absent service.
// A thread of the game runs the ball-count site over and over while the module's start-up writes
// its jump there. No run may take a half-written jump (a wrong count, a crash, or a thread stuck
// for good), and once start-up is over the site holds the whole jump and the thread goes on.
TEST(live_code_e2e, a_thread_running_the_ball_count_site_through_start_up_never_sees_half_a_jump) {
    vextra_peer service;
    ASSERT_TRUE(service.listening());
    sim_process sim("--edition deluxe --tick-ms 0 --board-runner on");
    ASSERT_TRUE(sim.running());
    lines startup;
    ASSERT_TRUE(sim.wait_for_prefix("ready", 20000, &startup)) << printed(startup);
    ASSERT_TRUE(service.accept(20000));
    const bool hooked = wait_for_hook(sim, startup);
    ASSERT_TRUE(hooked) << printed(startup);
    EXPECT_EQ(memory_value(sim.run("memory"), "ball_count_site").substr(0, 2), "E9");

    const auto report = [&sim] {
        long runs = -1;
        long wrong = -1;
        for (const std::string& line : sim.run("board-runner")) {
            std::sscanf(line.c_str(), "board-runner runs %ld wrong %ld", &runs, &wrong);
        }
        return std::make_pair(runs, wrong);
    };
    const auto first = report();
    sim.run("sleep 50");
    const auto later = report();
    EXPECT_GT(first.first, 0);
    EXPECT_GT(later.first, first.first); // not stuck on the self-jump
    EXPECT_EQ(later.second, 0);
    EXPECT_TRUE(with_prefix(sim.transcript(), "crash").empty());
}

TEST(service_absent_e2e, an_attempt_never_answered_gives_up_and_start_up_completes) {
    vextra_peer never_accepting;
    ASSERT_TRUE(never_accepting.listening());
    std::vector<std::unique_ptr<tcp_socket>> queued;
    ASSERT_TRUE(fill_listen_queue(queued));

    sim_process sim("--edition deluxe --tick-ms 0");
    ASSERT_TRUE(sim.running());
    lines startup;
    // No time is held against the bound here: only that the attempt ends, whenever that is.
    const auto outcome = sim.wait_for(
        [](const std::string& line) {
            return line.rfind("[ ERROR ][vxpp::initialize]", 0) == 0 ||
                   line.rfind("[ INFO ][vxpp::initialize]: Connected", 0) == 0;
        },
        120000, &startup);
    ASSERT_TRUE(outcome) << printed(startup);
    EXPECT_EQ(*outcome,
              "[ ERROR ][vxpp::initialize]: Unable to connect to Vextra! Is Vextra open and ready?");
    const bool hooked = wait_for_hook(sim, startup);
    EXPECT_TRUE(hooked) << printed(startup);
    EXPECT_EQ(with_prefix(sim.run("tick"), "[ ERROR ][vxpp::update]"),
              lines{"[ ERROR ][vxpp::update]: vxpp is not ready! vxpp::initalize has not been ran yet!"});
}

TEST(service_absent_e2e, start_up_completes_and_every_tick_says_not_ready) {
    module_in_game game;
    game.start("deluxe", false);
    EXPECT_EQ(with_prefix(game.startup, "[ INFO ][vxpp::initialize]"),
              lines{"[ INFO ][vxpp::initialize]: Attempting to connect to Vextra..."});
    EXPECT_EQ(with_prefix(game.startup, "[ ERROR ][vxpp::initialize]"),
              lines{"[ ERROR ][vxpp::initialize]: Unable to connect to Vextra! Is Vextra open and ready?"});
    EXPECT_EQ(with_prefix(game.startup, "register ").size(), 9u);
    lines ticks = game.sim->run("tick 3");
    EXPECT_EQ(with_prefix(ticks,
                          "[ ERROR ][vxpp::update]: vxpp is not ready! vxpp::initalize has not been ran yet!")
                  .size(),
              3u);
}

// The benchmarks take the sim's output through a file they poll (child_output::polled_file):
// there a poll's lines arrive whole and in order, as through the pipe, and the reader sees the
// end of the output once the sim has ended.
TEST(polled_output_e2e, a_request_logs_the_same_lines_through_a_file_as_through_a_pipe) {
    for (const child_output output : {child_output::pipe, child_output::polled_file}) {
        SCOPED_TRACE(output == child_output::pipe ? "pipe" : "polled file");
        vextra_peer peer;
        ASSERT_TRUE(peer.listening());
        sim_process sim("--edition deluxe --tick-ms 0", output);
        ASSERT_TRUE(sim.running());
        ASSERT_TRUE(peer.accept(20000));
        ASSERT_TRUE(sim.wait_for_prefix("[ INFO ][vxpp::initialize]: Connected to Vextra!", 20000));
        sim.run("level level-1");
        sim.run("turn");
        ASSERT_TRUE(peer.send(framed(R"({"id":5,"type":1,"code":"add_ball","viewer":"t"})")));
        lines logged;
        for (int tick = 0; tick < 100 && logged.empty(); ++tick) {
            logged = with_prefix(sim.run("tick"), "[ INFO ][vxpp::check_socket]");
        }
        EXPECT_EQ(logged, (lines{"[ INFO ][vxpp::check_socket]: 5",
                                 "[ INFO ][vxpp::check_socket]: {\"id\":5,\"status\":0}"}));
        EXPECT_EQ(peer.read_reply(5000), std::optional<std::string>(R"({"id":5,"status":0})"));
        sim.send("quit");
        ASSERT_TRUE(sim.wait_exit(20000));
        // Whatever is left comes out, then the end: no line after it, and no wait for one.
        while (sim.next_line(20000)) {
        }
        EXPECT_FALSE(sim.next_line(0));
    }
}

} // namespace
