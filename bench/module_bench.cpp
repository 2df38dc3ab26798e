// The module's costs inside the game, under Wine: the real zonkel-vx.dll in zonkel-sim, with a
// connected but silent service. For each edition the sim times, side by side in one run, the
// hooked aiming routine with no offset pending against an unhooked copy of it, and an idle
// on_tick (no request waiting, no board in play) against one bare non-blocking recv.
#include "tests/support/sim_process.h"
#include "tests/support/vextra_peer.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

bool run_edition(const std::string& edition, long aim_calls, long ticks) {
    vextra_peer peer;
    if (!peer.listening()) {
        std::puts("cannot listen on 127.0.0.1:43384");
        return false;
    }
    sim_process sim("--edition " + edition + " --tick-ms 0");
    if (!sim.running() || !peer.accept(20000) ||
        !sim.wait_for_prefix("[ INFO ][vxpp::initialize]: Connected to Vextra!", 20000)) {
        std::puts(("the module did not start in the " + edition + " sim").c_str());
        return false;
    }
    sim.run("sleep 200"); // the worker puts the hook in force right after connecting
    bool ok = true;
    for (const auto& command :
         {"bench-aim " + std::to_string(aim_calls), "bench-tick " + std::to_string(ticks)}) {
        bool reported = false;
        for (const auto& line : sim.run(command, 120000)) {
            if (line.rfind("bench ", 0) == 0) {
                std::printf("%-7s %s\n", edition.c_str(), line.c_str());
                reported = true;
            }
        }
        ok = ok && reported;
    }
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    const long aim_calls = argc > 1 ? std::atol(argv[1]) : 500000;
    const long ticks = argc > 2 ? std::atol(argv[2]) : 3000;
    bool ok = true;
    for (const char* edition : {"deluxe", "nights"}) {
        ok = run_edition(edition, aim_calls, ticks) && ok;
    }
    std::puts("goals: aim hooked/unhooked <= 1.5, on_tick/bare recv <= 1.3");
    return ok ? 0 : 1;
}
