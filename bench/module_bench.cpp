// The module's costs inside the game, under Wine: the real zonkel-vx.dll in zonkel-sim, its
// output on a file that this program polls, as a game's under Wine goes to the Unix descriptor
// it was started with (platform/child_process.h says why not a pipe between the two). For each
// edition the sim times, side by side in alternating rounds (sim/bench.h): the hooked aiming
// routine with no offset pending against an unhooked copy; an idle tick in each game state (the
// gun locked in Zonkel Deluxe only, the one edition that holds it) against one bare recv; a tick
// that handles one request (a short id, a 950-character id) against one bare recv and send; a
// tick that drops a 64 KiB oversized request against a tick that handles one short request. This
// program plays the service (the same loop for both sides of a comparison), sets up the game
// states through the sim's commands, and turns the sim's per-round figures into medians
// (bench/rounds.h) beside their goals; exit 1 on a miss.
//   scripts/wine-run build/windows/bin/module_bench.exe [aim calls] [ticks] [requests] [junk ticks]
#include "bench/rounds.h"
#include "bench/serve.h"
#include "platform/tcp_socket.h"
#include "tests/support/sim_process.h"
#include "tests/support/vextra_peer.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

struct goals {
    double ratio = -1;       // the median ratio must be at most this (-1: no goal)
    double allocations = -1; // heap allocations per call of the module's side (-1: no goal)
};

bool all_met = true;

bool starts_with(const std::string& line, const std::string& prefix) {
    return line.rfind(prefix, 0) == 0;
}

std::vector<double> numbers_after(const std::string& line, int words) {
    std::istringstream in(line);
    std::string word;
    for (int i = 0; i < words; ++i) {
        in >> word;
    }
    std::vector<double> out;
    for (double value; in >> value;) {
        out.push_back(value);
    }
    return out;
}

// Reads one benchmark's lines (up to its bench-heap line) and prints its figures.
bool report(sim_process& sim, const std::string& what, const char* title, const char* a_name,
            const char* b_name, const goals& goal) {
    std::vector<std::string> lines;
    const auto heap = sim.wait_for(
        [&](const std::string& line) {
            return starts_with(line, "bench-heap " + what + " ") || starts_with(line, "bench ") ||
                   starts_with(line, "crash ");
        },
        600000, &lines);
    if (!heap || !starts_with(*heap, "bench-heap ")) {
        std::printf("  %s: %s\n", what.c_str(), heap ? heap->c_str() : "no figures");
        return false;
    }
    rounds_of_two r;
    for (const auto& line : lines) {
        if (starts_with(line, "bench-rounds " + what + " a ")) {
            r.a = numbers_after(line, 3);
        } else if (starts_with(line, "bench-rounds " + what + " b ")) {
            r.b = numbers_after(line, 3);
        }
    }
    const auto counts = numbers_after(*heap, 2);
    const double per_call = counts.size() == 2 && counts[1] > 0 ? counts[0] / counts[1] : -1;
    std::printf(" %s:\n", title);
    print_figure(stdout, a_name, spread_of(r.a), "ns");
    print_figure(stdout, b_name, spread_of(r.b), "ns");
    const spread ratio = spread_of(r.ratios());
    bool met = !r.a.empty() && r.a.size() == r.b.size() && per_call >= 0;
    if (goal.ratio >= 0) {
        met = print_goal(stdout, "ratio", ratio, goal.ratio, "") && met;
    } else {
        print_figure(stdout, "ratio", ratio, "");
    }
    const spread allocations{per_call, per_call, per_call};
    if (goal.allocations >= 0) {
        met = print_goal(stdout, "heap allocations per call", allocations, goal.allocations, "") && met;
    } else {
        print_figure(stdout, "heap allocations per call", allocations, "");
    }
    all_met = all_met && met;
    return met;
}

void set_up(sim_process& sim, const std::vector<std::string>& commands) {
    for (const auto& command : commands) {
        sim.run(command, 20000);
    }
}

// The service's side of bench-request: each request goes out as the reply to the one before
// arrives, as many as the sim says its ticks will handle. The bare side's service does the same
// on a connection of its own (to a listener of this program), so both sides of the comparison
// wake a service in another process that waits for their reply.
void request_figures(sim_process& sim, vextra_peer& peer, const std::string& label, const std::string& id,
                     long requests, const goals& goal) {
    tcp_listener bare_listener;
    if (!bare_listener.listen("127.0.0.1", 0)) {
        std::printf("  request:%s: no listener for the bare side\n", label.c_str());
        all_met = false;
        return;
    }
    sim.send("bench-request " + std::to_string(requests) + " " + label + " " + id + " " +
             std::to_string(bare_listener.port()));
    const std::intptr_t bare_handle = bare_listener.accept(20000);
    const auto expects = sim.wait_for_prefix("bench-expects ", 20000);
    if (!expects || bare_handle < 0) {
        std::printf("  request:%s: the sim did not start\n", label.c_str());
        all_met = false;
        return;
    }
    tcp_socket bare(bare_handle);
    const long total = std::atol(expects->c_str() + std::string("bench-expects ").size());
    const std::string request =
        framed("{\"id\":" + id + ",\"type\":1,\"code\":\"add_ball\",\"viewer\":\"bench\"}");
    const std::size_t reply_size = id.size() + std::string("{\"id\":,\"status\":3}").size() + 1;
    // Both sides' services run this same loop, each on its own connection.
    const auto serve = [&](tcp_socket* connection) {
        std::string reply;
        for (long i = 0;
             connection != nullptr && i < total && serve_one(*connection, request, reply_size, reply); ++i) {
        }
    };
    std::thread service(serve, peer.connection());
    std::thread bare_service(serve, &bare);
    const std::string title =
        "request, " + label + " id: a tick that handles it against one bare recv and send";
    report(sim, "request:" + label, title.c_str(), "module (on_tick)", "bare recv+send", goal);
    service.join();
    bare_service.join();
}

// The service's side of bench-junk: round by round, as the sim alternates them, a whole inbox of
// junk (an oversized request of 64 KiB with its NUL) for each tick of side a, sent back to back,
// then one short request for each tick of side b, each as the last reply arrives.
void junk_figures(sim_process& sim, vextra_peer& peer, long ticks) {
    sim.send("bench-junk " + std::to_string(ticks));
    const auto expects = sim.wait_for_prefix("bench-expects-rounds ", 20000);
    const auto numbers = expects ? numbers_after(*expects, 1) : std::vector<double>{};
    if (numbers.size() != 2) {
        std::puts("  junk: the sim did not start");
        all_met = false;
        return;
    }
    const std::string junk = framed(std::string(64 * 1024 - 1, 'j'));
    const std::string request = framed(R"({"id":7,"type":1,"code":"add_ball","viewer":"bench"})");
    const std::size_t reply_size = std::string(R"({"id":7,"status":3})").size() + 1;
    tcp_socket* connection = peer.connection();
    std::thread service(
        [&, round_count = static_cast<long>(numbers[0]), each = static_cast<long>(numbers[1])] {
            std::string reply;
            for (long round = 0; round < round_count; ++round) {
                for (long i = 0; i < each; ++i) {
                    if (!peer.send(junk)) {
                        return;
                    }
                }
                for (long i = 0; i < each; ++i) {
                    if (connection == nullptr || !serve_one(*connection, request, reply_size, reply)) {
                        return;
                    }
                }
            }
        });
    report(sim, "junk", "a tick that drops a 64 KiB request against a tick that handles one short request",
           "module, 64 KiB dropped", "module, one request", {2.0, -1});
    service.join();
    // A tick that did not find its bytes there makes the figures meaningless.
    const auto done = sim.wait_for(
        [](const std::string& line) {
            return starts_with(line, "bench junk:") || starts_with(line, "bench-done junk");
        },
        20000);
    if (!done || !starts_with(*done, "bench-done junk")) {
        std::printf("  junk: %s\n", done ? done->c_str() : "the sim did not finish");
        all_met = false;
    }
}

bool run_edition(const std::string& edition, long aim_calls, long ticks, long requests, long junk_ticks) {
    vextra_peer peer;
    if (!peer.listening()) {
        std::puts("cannot listen on 127.0.0.1:43384");
        return false;
    }
    sim_process sim("--edition " + edition + " --tick-ms 0", child_output::polled_file);
    if (!sim.running() || !peer.accept(20000) ||
        !sim.wait_for_prefix("[ INFO ][vxpp::initialize]: Connected to Vextra!", 20000)) {
        std::puts(("the module did not start in the " + edition + " sim").c_str());
        return false;
    }
    sim.run("sleep 200"); // the worker puts the hook in force right after connecting
    std::printf("Zonkel %s:\n", edition == "deluxe" ? "Deluxe" : "Nights");

    sim.send("bench-aim " + std::to_string(aim_calls));
    report(sim, "aim", "aiming routine, no offset pending", "hooked", "unhooked copy", {1.4, 0});

    const std::string tick = "bench-tick " + std::to_string(ticks);
    const auto idle_tick = [&](const char* label) {
        sim.send(tick + " " + label);
        const std::string title = std::string("idle tick, ") + label + ": on_tick against one bare recv";
        report(sim, std::string("tick:") + label, title.c_str(), "module (on_tick)", "bare recv", {-1, 0});
    };
    idle_tick("no-board");
    set_up(sim, {"turn"});
    idle_tick("board-in-play");
    set_up(sim, {"event 17"});
    idle_tick("turn-busy");
    // A lock_shot request in a new turn; the shot takes the lock and the turn is busy. Only
    // Zonkel Deluxe can hold the gun: Zonkel Nights answers lock_shot with retry.
    if (edition == "deluxe") {
        set_up(sim, {"turn"});
        peer.send(framed(R"({"id":1,"type":1,"code":"lock_shot","viewer":"bench"})"));
        set_up(sim, {"sleep 50", "tick", "shot", "event 17"});
        if (peer.read_reply(5000) != std::string(R"({"id":1,"status":0})")) {
            std::puts("  the lock_shot request was not accepted");
            all_met = false;
        }
        idle_tick("gun-locked");
    }
    set_up(sim, {"shot", "event 13"}); // the lock released, the board ended: add_ball answers 3

    request_figures(sim, peer, "short", "7", requests, {2.0, 6});
    request_figures(sim, peer, "950-character", "\"" + std::string(948, 'x') + "\"", requests, {2.0, -1});
    junk_figures(sim, peer, junk_ticks);
    return true;
}

} // namespace

int main(int argc, char** argv) {
    const long aim_calls = argc > 1 ? std::atol(argv[1]) : 10000000;
    const long ticks = argc > 2 ? std::atol(argv[2]) : 2000;
    const long requests = argc > 3 ? std::atol(argv[3]) : 100;
    const long junk_ticks = argc > 4 ? std::atol(argv[4]) : 20;
    std::puts("module_bench (zonkel-vx.dll in zonkel-sim under Wine; 21 alternating rounds, medians with "
              "min and max)");
    bool ok = true;
    for (const char* edition : {"deluxe", "nights"}) {
        ok = run_edition(edition, aim_calls, ticks, requests, junk_ticks) && ok;
    }
    ok = ok && all_met;
    std::printf("module_bench: %s\n", ok ? "every goal met" : "a goal was MISSED");
    return ok ? 0 : 1;
}
