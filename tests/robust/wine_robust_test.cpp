// The real zonkel-vx.dll inside zonkel-sim under Wine, against a service end of the test's own,
// under bad input, faults and load: the JSON conformance corpus over real TCP, texts that must
// never reach a format, a service that is absent, closes, resets, trickles or stalls, a game
// that gives no texts, reports state 2 or ends its board in the middle of every effect, and a
// soak with the sim's memory watched. Every tick's client lines and every reply are held
// against the request ledger and the window model (tests/robust/sim_run.h).
//
// ZVX_SOAK_REQUESTS sets the soak's length; the default is the short form.
#include "tests/robust/request_mix.h"
#include "tests/robust/sim_run.h"
#include "tests/support/effect_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#ifndef ZVX_JSON_CORPUS
#error "ZVX_JSON_CORPUS names the folder of the JSON conformance corpus"
#endif

namespace {

using lines = std::vector<std::string>;

const std::string not_ready =
    "[ ERROR ][vxpp::update]: vxpp is not ready! vxpp::initalize has not been ran yet!";

// A tick of the game must never wait for the network: a blocking receive (or a connection
// attempt) would hold it for as long as the service stalls, seconds or for ever. A tick that never
// ends fails its batch; one held for a while shows in the median. Each figure is a median of round
// trips through the sim's pipes, held against the median of a command that leaves the module alone
// (`echo`), measured in the same test, so a busy machine slows both alike.
constexpr double tick_ratio_bound = 20.0;
constexpr double tick_slack_ms = 20.0;

double median(std::vector<double> samples) {
    if (samples.empty()) {
        return 0;
    }
    std::nth_element(samples.begin(), samples.begin() + samples.size() / 2, samples.end());
    return samples[samples.size() / 2];
}

double timed_ms(sim_process& sim, const std::string& command) {
    const auto start = std::chrono::steady_clock::now();
    sim.run(command);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The median round trip of a command the module takes no part in.
double pipe_baseline_ms(sim_process& sim) {
    std::vector<double> samples;
    for (int i = 0; i < 15; ++i) {
        samples.push_back(timed_ms(sim, "echo baseline"));
    }
    return median(samples);
}

void expect_ticks_never_wait(const std::vector<double>& ticks, double baseline_ms, const char* what) {
    const double typical = median(ticks);
    EXPECT_LE(typical, tick_ratio_bound * baseline_ms + tick_slack_ms)
        << what << ": median tick " << typical << " ms against " << baseline_ms << " ms for a bare command";
    std::printf("%s: median tick %.2f ms, longest %.1f ms, bare command %.2f ms\n", what, typical,
                ticks.empty() ? 0.0 : *std::max_element(ticks.begin(), ticks.end()), baseline_ms);
}

lines client_lines(const lines& all) {
    lines mine;
    for (const std::string& line : all) {
        if (line.find("][vxpp::") != std::string::npos) {
            mine.push_back(line);
        }
    }
    return mine;
}

bool has_crash(const lines& all) {
    return std::any_of(all.begin(), all.end(),
                       [](const std::string& line) { return line.rfind("crash", 0) == 0; });
}

// The module in the sim, with (or without) the service listening on its fixed port.
struct module_under_test {
    std::unique_ptr<service_end> service;
    std::unique_ptr<sim_process> sim;
    std::unique_ptr<sim_run> run;
    lines startup;

    void start(const std::string& edition, bool with_service = true) {
        if (with_service) {
            service = std::make_unique<service_end>(43384);
            ASSERT_TRUE(service->listening());
        }
        sim = std::make_unique<sim_process>("--edition " + edition + " --tick-ms 0");
        ASSERT_TRUE(sim->running());
        ASSERT_TRUE(sim->wait_for_prefix("ready", 20000, &startup));
        if (with_service) {
            ASSERT_TRUE(service->accept(20000));
        }
        // The start-up worker's last line is the outcome of the connection; its hooks go in
        // force right after, which a short wait covers.
        const auto outcome = [](const std::string& line) {
            return line.rfind("[ INFO ][vxpp::initialize]: Connected", 0) == 0 ||
                   line.rfind("[ ERROR ][vxpp::initialize]", 0) == 0;
        };
        if (std::none_of(startup.begin(), startup.end(), outcome)) {
            auto last = sim->wait_for(outcome, 20000, &startup);
            ASSERT_TRUE(last);
            startup.push_back(*last);
        }
        lines rest = sim->run("sleep 100");
        startup.insert(startup.end(), rest.begin(), rest.end());
        ASSERT_FALSE(has_crash(startup));
        if (with_service) {
            run = std::make_unique<sim_run>(*sim, *service, edition == "deluxe");
        }
    }

    // The sim still takes and answers commands.
    bool alive() {
        const lines out = sim->run("echo alive", 10000);
        return std::find(out.begin(), out.end(), "echo alive") != out.end();
    }
};

std::string request(const std::string& code, const std::string& id, int type = 1) {
    return "{\"type\":" + std::to_string(type) + ",\"code\":\"" + code + "\",\"viewer\":\"v\",\"id\":" + id +
           "}" + std::string(1, '\0');
}

std::vector<std::string> all_codes() {
    const std::set<std::string> codes = catalogue_codes();
    return {codes.begin(), codes.end()};
}

// --- bad input ---------------------------------------------------------------------------------

TEST(wine_robust, every_file_of_the_json_corpus_goes_unanswered_and_the_next_request_is_answered) {
    module_under_test game;
    ASSERT_NO_FATAL_FAILURE(game.start("deluxe"));
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(ZVX_JSON_CORPUS)) {
        files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    ASSERT_GT(files.size(), 300u) << "the corpus is missing: " << ZVX_JSON_CORPUS;

    int oversize = 0;
    for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        oversize += bytes.size() > 1023;
        const std::size_t before = game.run->replies();
        game.run->send(bytes + std::string(1, '\0'));
        game.run->send(request("add_ball", "\"after " + file.filename().string() + "\"", 0));
        ASSERT_TRUE(game.run->drain(60000)) << file.filename() << ": " << game.run->fault();
        EXPECT_EQ(game.run->replies(), before + 1) << file.filename();
    }
    EXPECT_GE(oversize, 2);
    EXPECT_TRUE(game.alive());
    EXPECT_FALSE(has_crash(game.sim->transcript()));
    std::printf("corpus: %zu files, %d over 1023 bytes, %zu replies\n", files.size(), oversize,
                game.run->replies());
}

TEST(wine_robust, texts_from_outside_are_logged_and_answered_as_the_rules_say) {
    module_under_test game;
    ASSERT_NO_FATAL_FAILURE(game.start("nights"));
    const std::string long_code(1000, 'c'); // the request stays within 1023 bytes
    const std::string texts[] = {
        request("%n%n%n%n", "1"),
        request("%s%s%s%s%s%s", "2"),
        request("add_ball", "\"%n%s%x%p\""),
        request("add_ball\\u0000", "3"),
        request("add_ball", "\"\\u0000\""),
        request("add_ball", "\"nul \\u0000 inside %n\""),
        request("add_\xff\xfe_ball", "4"),
        request("add_ball", "\"\xc3\x28\""),
        "{\"type\":1,\"code\":\"" + long_code + "\"}" + std::string(1, '\0'),
        request("add_ball", "\"" + std::string(970, 'i') + "\""),  // a reply of 991 bytes
        request("add_ball", "\"" + std::string(1000, 'i') + "\""), // over 1023: dropped
    };
    ASSERT_TRUE(game.run->play({"level one", "turn"}));
    for (const std::string& text : texts) {
        game.run->send(text);
        ASSERT_TRUE(game.run->drain()) << game.run->fault();
    }
    EXPECT_EQ(game.run->replies(), 4u);
    EXPECT_FALSE(has_crash(game.sim->transcript()));
}

// --- faults of the service --------------------------------------------------------------------

TEST(wine_robust, without_the_service_every_tick_says_not_ready_and_none_waits) {
    module_under_test game;
    ASSERT_NO_FATAL_FAILURE(game.start("deluxe", false));
    EXPECT_EQ(client_lines(game.startup),
              (lines{"[ INFO ][vxpp::initialize]: Attempting to connect to Vextra...",
                     "[ ERROR ][vxpp::initialize]: Unable to connect to Vextra! Is Vextra open and ready?"}));
    const double baseline = pipe_baseline_ms(*game.sim);
    std::vector<double> ticks;
    for (int i = 0; i < 40; ++i) {
        const auto start = std::chrono::steady_clock::now();
        const lines tick = game.sim->run("tick");
        ticks.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        ASSERT_EQ(client_lines(tick), lines{not_ready});
    }
    expect_ticks_never_wait(ticks, baseline, "service absent");
    EXPECT_FALSE(has_crash(game.sim->transcript()));
}

struct service_fault : testing::Test {
    module_under_test game;
    double baseline = 0;
    std::vector<double> ticks;

    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(game.start("deluxe"));
        baseline = pipe_baseline_ms(*game.sim);
    }

    void ticks_for(int ms) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        do {
            ticks.push_back(game.run->timed_tick());
        } while (std::chrono::steady_clock::now() < end);
    }
    // Once the connection is gone: ticks log nothing, nothing is answered, nothing reconnects.
    void expect_quiet_after_the_end() {
        ticks_for(300);
        EXPECT_EQ(game.run->fault(), "");
        EXPECT_FALSE(game.service->accept(300)) << "the module connected again";
        EXPECT_TRUE(game.alive());
        EXPECT_FALSE(has_crash(game.sim->transcript()));
        expect_ticks_never_wait(ticks, baseline, "after the end");
    }
};

TEST_F(service_fault, a_close_right_after_the_accept_leaves_ticks_silent) {
    game.service->close_connection();
    expect_quiet_after_the_end();
}

TEST_F(service_fault, a_close_in_the_middle_of_a_request_leaves_it_unhandled) {
    const std::string whole = request("add_ball", "1");
    game.run->send(whole.substr(0, whole.size() / 2));
    ticks_for(200);
    game.service->close_connection();
    expect_quiet_after_the_end();
    EXPECT_EQ(game.run->replies(), 0u);
}

TEST_F(service_fault, a_reset_connection_leaves_ticks_silent) {
    ASSERT_TRUE(game.run->play({"turn"}));
    game.run->send(request("add_board", "1"));
    ASSERT_TRUE(game.run->drain()) << game.run->fault();
    game.service->reset_connection();
    expect_quiet_after_the_end();
    EXPECT_EQ(game.run->replies(), 1u);
}

TEST_F(service_fault, a_request_one_byte_per_tick_is_answered_once_after_its_nul) {
    ASSERT_TRUE(game.run->play({"turn"}));
    const std::string whole = request("add_ball", "\"slow\"");
    for (char byte : whole) {
        game.run->send(std::string(1, byte));
        game.run->play({"sleep 1"});
        ticks.push_back(game.run->timed_tick());
    }
    ASSERT_TRUE(game.run->drain()) << game.run->fault();
    EXPECT_EQ(game.run->replies(), 1u);
    expect_ticks_never_wait(ticks, baseline, "one byte a tick");
}

TEST_F(service_fault, a_service_stalling_for_seconds_never_holds_a_tick) {
    ASSERT_TRUE(game.run->play({"turn"}));
    const std::string whole = request("add_ball", "\"stalled\"");
    game.run->send(whole.substr(0, 20));
    ticks_for(3000);
    game.run->send(whole.substr(20));
    ASSERT_TRUE(game.run->drain()) << game.run->fault();
    EXPECT_EQ(game.run->replies(), 1u);
    expect_ticks_never_wait(ticks, baseline, "stalled service");
}

// The service sends a burst and goes before the next tick. A tick receives once, and a receive
// that brings requests does not show the end behind them: the first request is carried out by
// that tick (a reset may take the unread bytes away first, as Windows' does), and nothing after
// it; no later tick logs a line.
// With one tick first, the first request is handled and the rest waits when the service goes.
void expect_burst_not_carried_out(module_under_test& game, bool reset, bool one_tick_first = false) {
    ASSERT_TRUE(game.run->play({"turn"}));
    std::string burst;
    for (int id = 1; id <= 50; ++id) {
        burst += request("add_ball", std::to_string(id));
    }
    ASSERT_TRUE(game.service->send(burst));
    const lines first{"[ INFO ][vxpp::check_socket]: 1",
                      "[ INFO ][vxpp::check_socket]: {\"id\":1,\"status\":0}"};
    game.sim->run("sleep 100");
    if (one_tick_first) {
        EXPECT_EQ(client_lines(game.sim->run("tick")), first);
        EXPECT_EQ(game.service->read_reply(2000), "{\"id\":1,\"status\":0}");
    }
    if (reset) {
        game.service->reset_connection();
    } else {
        game.service->close_connection();
    }
    game.sim->run("sleep 100");
    const lines after_end = client_lines(game.sim->run("tick"));
    if (one_tick_first || (reset && after_end.empty())) {
        EXPECT_EQ(after_end, lines{});
    } else {
        EXPECT_EQ(after_end, first);
    }
    const lines out = game.sim->run("tick 100");
    EXPECT_EQ(client_lines(out), lines{});
    EXPECT_EQ(
        std::count_if(out.begin(), out.end(),
                      [](const std::string& line) { return line.find("IncNumBalls") != std::string::npos; }),
        0);
}

TEST_F(service_fault, a_burst_then_a_close_carries_out_its_first_request_only) {
    ASSERT_NO_FATAL_FAILURE(expect_burst_not_carried_out(game, false));
    expect_quiet_after_the_end();
}

TEST_F(service_fault, a_burst_then_a_reset_carries_out_at_most_its_first_request) {
    ASSERT_NO_FATAL_FAILURE(expect_burst_not_carried_out(game, true));
    expect_quiet_after_the_end();
}

TEST_F(service_fault, the_rest_of_a_burst_is_not_carried_out_after_a_close) {
    ASSERT_NO_FATAL_FAILURE(expect_burst_not_carried_out(game, false, true));
    expect_quiet_after_the_end();
}

TEST_F(service_fault, the_rest_of_a_burst_is_not_carried_out_after_a_reset) {
    ASSERT_NO_FATAL_FAILURE(expect_burst_not_carried_out(game, true, true));
    expect_quiet_after_the_end();
}

TEST_F(service_fault, nul_padding_between_requests_costs_no_tick) {
    ASSERT_TRUE(game.run->play({"turn"}));
    game.run->send(request("add_ball", "1") + std::string(983, '\0') + request("add_ball", "2"));
    ASSERT_TRUE(game.run->play({"sleep 100", "tick"})) << game.run->fault();
    EXPECT_EQ(game.run->replies(), 1u);
    ASSERT_TRUE(game.run->play({"tick"})) << game.run->fault();
    EXPECT_EQ(game.run->replies(), 2u);
}

TEST_F(service_fault, an_oversized_request_drains_in_few_ticks) {
    ASSERT_TRUE(game.run->play({"turn"}));
    // A request of 512 KiB, then a good one. At 1 KiB a tick that takes 512 ticks at least; half
    // of that is far more than a poll that reads up to 64 KiB needs, whatever the machine's pace.
    std::thread sender([this] {
        game.service->send(std::string(512 * 1024, 'x') + std::string(1, '\0') + request("add_ball", "1"));
    });
    const std::string reply_line = "[ INFO ][vxpp::check_socket]: {\"id\":1,\"status\":0}";
    int taken = 0;
    bool answered = false;
    while (!answered && taken < 256) {
        ++taken;
        const lines out = game.sim->run("tick");
        answered = std::find(out.begin(), out.end(), reply_line) != out.end();
    }
    sender.join();
    EXPECT_TRUE(answered) << "no answer within " << taken << " ticks";
    std::printf("oversized: 512 KiB drained and the request after it answered in %d ticks\n", taken);
}

TEST_F(service_fault, controls_in_an_id_or_code_are_escaped_in_log_lines_only) {
    ASSERT_TRUE(game.run->play({"turn"}));
    const std::string id = "\"a\x7f"
                           "b\xc2\x85"
                           "c\xe2\x80\xa8"
                           "d\"";
    ASSERT_TRUE(game.service->send(request("add_ball", id) + request("x\xe2\x80\xa9", "2")));
    game.sim->run("sleep 100");
    lines out = game.sim->run("tick");
    const lines second = game.sim->run("tick");
    out.insert(out.end(), second.begin(), second.end());
    EXPECT_EQ(client_lines(out),
              (lines{"[ INFO ][vxpp::check_socket]: \"a\\u007fb\\u0085c\\u2028d\"",
                     "[ INFO ][vxpp::check_socket]: {\"id\":\"a\\u007fb\\u0085c\\u2028d\",\"status\":0}",
                     "[ INFO ][vxpp::check_socket]: 2",
                     "[ WARNING ][vxpp::check_socket]: The code \"x\\u2029\" has not been registered!"}));
    EXPECT_EQ(game.service->read_reply(2000), "{\"id\":" + id + ",\"status\":0}");
}

// --- faults of the game ------------------------------------------------------------------------

struct game_fault : testing::TestWithParam<std::string> {
    module_under_test game;
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(game.start(GetParam())); }

    void request_all(const std::vector<std::string>& after_each) {
        long id = 0;
        for (const std::string& code : all_codes()) {
            game.run->send(request(code, std::to_string(++id)));
            ASSERT_TRUE(game.run->drain()) << code << ": " << game.run->fault();
            ASSERT_TRUE(game.run->play(after_each)) << code << ": " << game.run->fault();
        }
    }
};

TEST_P(game_fault, no_text_from_the_game_throughout) {
    ASSERT_TRUE(game.run->play({"text-null on", "level one", "turn"}));
    ASSERT_NO_FATAL_FAILURE(request_all({"turn", "shot", "peg 300 200", "aim 100 100", "tick"}));
    EXPECT_EQ(game.run->replies(), effect_codes.size());
    EXPECT_FALSE(has_crash(game.sim->transcript()));
}

TEST_P(game_fault, game_state_2_throughout) {
    ASSERT_TRUE(game.run->play({"state 2", "level one", "turn"}));
    ASSERT_NO_FATAL_FAILURE(request_all({"turn", "aim 100 100", "shot", "peg 300 200", "event 15"}));
    // With an offset shot pending, the aim is left alone in state 2 and moved in any other.
    game.run->send(request("offset_shoot", "\"offset\""));
    ASSERT_TRUE(game.run->drain()) << game.run->fault();
    const auto aimed_at = [&](const lines& commands) {
        EXPECT_TRUE(game.run->play(commands)) << game.run->fault();
        for (const std::string& line : game.run->last_lines()) {
            if (line.rfind("aim 100 100 -> ", 0) == 0) {
                return line.substr(15, line.find(" ecx") - 15);
            }
        }
        return std::string("(no aim line)");
    };
    EXPECT_EQ(aimed_at({"turn", "aim 100 100"}), "100 100");
    EXPECT_NE(aimed_at({"state 0", "aim 100 100"}), "100 100");
    EXPECT_FALSE(has_crash(game.sim->transcript()));
}

TEST_P(game_fault, the_board_ends_in_the_middle_of_every_effect) {
    ASSERT_TRUE(game.run->play({"level one", "turn"}));
    // Accepted, then the board ends before the effect is carried out; the game goes on with
    // the calls it may still make, and a new board begins.
    ASSERT_NO_FATAL_FAILURE(request_all({"event 13", "shot", "peg 300 200", "aim 100 100", "tick", "board",
                                         "level two", "turn", "shot", "peg 310 240", "aim 100 100"}));
    EXPECT_EQ(game.run->replies(), effect_codes.size());
    EXPECT_TRUE(game.alive());
    EXPECT_FALSE(has_crash(game.sim->transcript()));
}

INSTANTIATE_TEST_SUITE_P(editions, game_fault, testing::Values("deluxe", "nights"),
                         [](const testing::TestParamInfo<std::string>& param) { return param.param; });

// --- load and soak ------------------------------------------------------------------------------

TEST(wine_robust, a_thousand_requests_in_one_send_are_answered_one_per_tick_in_order) {
    module_under_test game;
    ASSERT_NO_FATAL_FAILURE(game.start("nights"));
    ASSERT_TRUE(game.run->play({"level one", "turn"}));
    std::mt19937 rng(1000);
    const std::vector<std::string> codes = all_codes();
    std::string burst;
    for (long id = 0; id < 1000; ++id) {
        burst += plain_request(codes[rng() % codes.size()], id);
    }
    game.run->send(burst);
    // All of it is in the module's socket before the first tick; then each tick takes one.
    ASSERT_TRUE(game.run->play({"sleep 200"}));
    for (int batch = 0; batch < 10; ++batch) {
        const std::size_t before = game.run->ledger().answered();
        ASSERT_TRUE(game.run->play(std::vector<std::string>(100, "tick"))) << game.run->fault();
        ASSERT_EQ(game.run->ledger().answered(), before + 100) << "a tick without its reply";
    }
    ASSERT_TRUE(game.run->drain()) << game.run->fault();
    EXPECT_EQ(game.run->replies(), 1000u);
}

long soak_length() {
    const char* text = std::getenv("ZVX_SOAK_REQUESTS");
    return text ? std::atol(text) : 3000;
}

TEST(wine_robust, soak_of_random_requests_cuts_and_events_loses_nothing_and_memory_stays_flat) {
    module_under_test game;
    ASSERT_NO_FATAL_FAILURE(game.start("deluxe"));
    std::mt19937 rng(2024);
    const long requests = soak_length();
    const long warm_up = std::max(200L, requests / 10);
    std::size_t warm_set = 0;
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> commands;
    for (long index = 0; index < requests && game.run->fault().empty(); ++index) {
        const std::string text = random_request(rng, index);
        std::string_view rest = text;
        while (!rest.empty()) {
            const std::size_t most = rng() % 4 == 0 ? 1100 : 24;
            const std::size_t cut = std::min<std::size_t>(rest.size(), 1 + rng() % most);
            game.run->send(rest.substr(0, cut));
            rest.remove_prefix(cut);
            for (int ticks = static_cast<int>(rng() % 3); ticks > 0; --ticks) {
                while (rng() % 4 == 0) {
                    const game_event event = random_event(rng);
                    commands.push_back(event == game_event::state_change ? (rng() % 2 ? "state 2" : "state 0")
                                                                         : command_of(event));
                }
                commands.push_back("tick");
            }
        }
        if (commands.size() > 400) {
            game.run->play(commands);
            commands.clear();
        }
        if (index == warm_up) {
            warm_set = working_set(game.sim->process_handle());
        }
    }
    game.run->play(commands);
    game.run->drain(60000);
    const std::size_t end_set = working_set(game.sim->process_handle());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    EXPECT_EQ(game.run->fault(), "");
    EXPECT_GT(game.run->replies(), static_cast<std::size_t>(requests / 2));
    EXPECT_FALSE(has_crash(game.sim->transcript()));
    ASSERT_GT(warm_set, 0u);
    // Flat: within 2 MiB or 5 % of the level after warm-up, whichever is larger.
    const std::size_t margin = std::max<std::size_t>(2u << 20, warm_set / 20);
    EXPECT_LE(end_set, warm_set + margin)
        << "working set " << warm_set << " after warm-up, " << end_set << " at the end";
    std::printf(
        "soak: %ld requests, %zu framed, %zu answered (%zu with 0) in %.0f s; working set %zu KiB after "
        "warm-up, %zu KiB at the end\n",
        requests, game.run->ledger().framed(), game.run->replies(), game.run->ledger().accepted(), seconds,
        warm_set / 1024, end_set / 1024);
}

} // namespace
