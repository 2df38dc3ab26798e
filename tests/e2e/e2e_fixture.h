// The real zonkel-vx.dll in the simulated game, with a test peer playing the Vextra service:
// the fixture starts the peer (unless a test wants the service absent), then the sim, and
// waits for the module's start-up to finish.
#pragma once

#include "tests/support/sim_process.h"
#include "tests/support/vextra_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using lines = std::vector<std::string>;

inline bool has_line(const lines& output, const std::string& line) {
    return std::find(output.begin(), output.end(), line) != output.end();
}

inline lines with_prefix(const lines& output, const std::string& prefix) {
    lines out;
    for (const auto& line : output) {
        if (line.rfind(prefix, 0) == 0) {
            out.push_back(line);
        }
    }
    return out;
}

// The lines, one a line, for a failure's message.
inline std::string printed(const lines& output) {
    std::string all = "the sim printed:\n";
    for (const auto& line : output) {
        all += "  " + line + "\n";
    }
    return all;
}

struct module_in_game {
    std::unique_ptr<vextra_peer> peer;
    std::unique_ptr<sim_process> sim;
    lines startup; // every line up to the end of the module's start-up

    // Starts the sim; with the service present, accepts the module's connection.
    void start(const std::string& edition, bool service = true) {
        if (service) {
            peer = std::make_unique<vextra_peer>();
            ASSERT_TRUE(peer->listening());
        }
        sim = std::make_unique<sim_process>("--edition " + edition + " --tick-ms 0");
        ASSERT_TRUE(sim->running());
        ASSERT_TRUE(sim->wait_for_prefix("ready", 20000, &startup)) << printed(startup);
        if (service) {
            ASSERT_TRUE(peer->accept(20000));
        }
        // The worker's last line: the outcome of the connection.
        const auto connected = [](const std::string& line) {
            return line.rfind("[ INFO ][vxpp::initialize]: Connected", 0) == 0 ||
                   line.rfind("[ ERROR ][vxpp::initialize]", 0) == 0;
        };
        if (!std::any_of(startup.begin(), startup.end(), connected)) {
            auto last = sim->wait_for(connected, 20000, &startup);
            ASSERT_TRUE(last);
            startup.push_back(*last);
        }
        // Hooks go in force right after; an echo round trip gives the worker time to end.
        auto rest = sim->run("sleep 100");
        startup.insert(startup.end(), rest.begin(), rest.end());
    }

    // Sends one request, lets the game tick once, and returns the reply (if any) and the
    // lines the tick printed.
    std::optional<std::string> request(const std::string& code, int id, lines* output = nullptr,
                                       int type = 1) {
        const std::string json = "{\"id\":" + std::to_string(id) + ",\"type\":" + std::to_string(type) +
                                 ",\"code\":\"" + code + "\",\"viewer\":\"tester\"}";
        EXPECT_TRUE(peer->send(framed(json)));
        // The bytes must be there before the tick polls: wait until the module could read them.
        sim->run("sleep 20");
        lines tick = sim->run("tick");
        if (output != nullptr) {
            *output = tick;
        }
        return peer->read_reply(2000);
    }

    static std::string reply(int id, int status) {
        return "{\"id\":" + std::to_string(id) + ",\"status\":" + std::to_string(status) + "}";
    }
};
