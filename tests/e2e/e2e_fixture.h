// The real zonkel-vx.dll in the simulated game, with a test peer playing the Vextra service:
// the fixture starts the peer (unless a test wants the service absent), then the sim, and
// waits for the module's start-up to finish.
#pragma once

#include "tests/support/sim_process.h"
#include "tests/support/vextra_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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

inline bool has_prefix_line(const lines& output, const std::string& prefix) {
    return !with_prefix(output, prefix).empty();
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

    // Starts the sim (with more options when given); with the service present, accepts the
    // module's connection. With the aiming routine's protection refused, start-up ends with the
    // hook's warning in place of its restored protection.
    void start(const std::string& edition, bool service = true, const std::string& options = "") {
        if (service) {
            peer = std::make_unique<vextra_peer>();
            ASSERT_TRUE(peer->listening());
        }
        sim = std::make_unique<sim_process>("--edition " + edition + " --tick-ms 0" +
                                            (options.empty() ? "" : " " + options));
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
        // The worker's very last act puts the aiming hook in force: its protection is restored
        // over the routine's first five bytes. The sim tells it at its next look, so look until
        // then; an edition it does not know gets no hook.
        const std::string aim_routine = edition == "deluxe" ? "0x00474e60" : "0x00492470";
        const bool hook_refused =
            options.find("--refuse-protect 0x" + aim_routine.substr(4)) != std::string::npos;
        const std::string hook_restored = edition != "deluxe" && edition != "nights" ? ""
                                          : hook_refused ? "[ WARNING ][enable_aim_hook]: "
                                                         : "protect " + aim_routine + " 5 0x20";
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            auto rest = sim->run("sleep 5");
            startup.insert(startup.end(), rest.begin(), rest.end());
        } while (!hook_restored.empty() && !has_prefix_line(startup, hook_restored) &&
                 std::chrono::steady_clock::now() < give_up);
        ASSERT_TRUE(hook_restored.empty() || has_prefix_line(startup, hook_restored)) << printed(startup);
    }

    // Sends one request and lets the game tick until the reply comes (a tick before the bytes
    // arrive polls nothing), at most max_ticks times; returns the reply (if any) and the lines
    // the ticks printed.
    std::optional<std::string> request(const std::string& code, int id, lines* output = nullptr, int type = 1,
                                       int max_ticks = 100) {
        const std::string json = "{\"id\":" + std::to_string(id) + ",\"type\":" + std::to_string(type) +
                                 ",\"code\":\"" + code + "\",\"viewer\":\"tester\"}";
        EXPECT_TRUE(peer->send(framed(json)));
        lines ticks;
        std::optional<std::string> answer;
        for (int tick = 0; tick < max_ticks && !answer; ++tick) {
            sim->run("sleep 2");
            lines one = sim->run("tick");
            ticks.insert(ticks.end(), one.begin(), one.end());
            answer = peer->read_reply(20);
        }
        if (output != nullptr) {
            *output = ticks;
        }
        return answer;
    }

    static std::string reply(int id, int status) {
        return "{\"id\":" + std::to_string(id) + ",\"status\":" + std::to_string(status) + "}";
    }
};
