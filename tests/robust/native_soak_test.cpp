// The module's client and tick under load, natively: a client with the whole catalogue,
// connected over real TCP on loopback to a stand-in service (on a port of its own, so that no
// other program on the machine can meet it), and the stand-in game. A thousand requests in one
// send, and a soak of random requests in random cuts with random game events, each tick's log
// lines and each reply held against the request ledger and the window model.
//
// ZVX_SOAK_REQUESTS sets the soak's length (per edition); the default is the short form.
#include "client/vxpp.h"
#include "host/game_state.h"
#include "startup/catalogue.h"
#include "tests/robust/request_ledger.h"
#include "tests/robust/request_mix.h"
#include "tests/robust/robust_game.h"
#include "tests/robust/service_end.h"
#include "tests/robust/stdout_tap.h"
#include "tests/support/effect_codes.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

long soak_length() {
    const char* text = std::getenv("ZVX_SOAK_REQUESTS");
    return text ? std::atol(text) : 4000;
}

struct native_soak : testing::TestWithParam<standin::edition> {
    static inline std::unique_ptr<service_end> peer;
    static inline std::unique_ptr<redirected_socket> socket;
    static inline std::unique_ptr<vxpp> client;
    static inline std::vector<std::string> connect_lines;

    static void SetUpTestSuite() {
        // The module's own client is not connected here: its tick must not poll it.
        vextra_client.request_stop();
        peer = std::make_unique<service_end>(0);
        socket = std::make_unique<redirected_socket>(peer->port());
        client = std::make_unique<vxpp>(*socket);
        register_catalogue(*client);
        {
            stdout_tap tap;
            client->initialize(false);
            connect_lines = tap.take_lines();
        }
        ASSERT_TRUE(peer->accept());
    }
    static void TearDownTestSuite() {
        client.reset();
        socket.reset();
        peer.reset();
    }

    void SetUp() override {
        ASSERT_EQ(connect_lines,
                  (std::vector<std::string>{"[ INFO ][vxpp::initialize]: Attempting to connect to Vextra...",
                                            "[ INFO ][vxpp::initialize]: Connected to Vextra!"}));
        start_game(GetParam());
    }

    // One tick with the ledger's checks; empty when all is well.
    std::string checked_tick(stdout_tap& tap, request_ledger& ledger, window_model& model, int& replies) {
        const int balls = standin::model().ball_count;
        const bool texts_fail = standin::model().texts_null;
        client->update(); // the tick's poll
        on_tick();
        std::optional<std::string> due;
        std::string fault = ledger.tick(tap.take_lines(), model, balls, due);
        model.after_poll(texts_fail);
        if (standin::calls().size() > 4096) {
            standin::calls().clear();
            standin::texts().clear();
        }
        if (!fault.empty()) {
            return fault;
        }
        if (due) {
            ++replies;
            std::optional<std::string> reply = peer->read_reply(1000);
            if (reply != due) {
                return "reply " + reply.value_or("(none)") + " where " + *due + " was due";
            }
            if (!nlohmann::json::accept(*reply)) {
                return "reply " + *reply + " is not JSON";
            }
        }
        // Nothing beyond the reply due: a second reply would be waiting by now.
        if (auto extra = peer->read_reply(0)) {
            return "unexpected reply " + *extra;
        }
        return {};
    }
};

TEST_P(native_soak, a_thousand_requests_in_one_send_are_answered_one_per_tick_in_order) {
    std::mt19937 rng(8);
    window_model model;
    model.deluxe = GetParam() == standin::edition::deluxe;
    play_event(game_event::turn_start, GetParam(), model);
    request_ledger ledger(catalogue_codes());
    std::string burst;
    for (long id = 0; id < 1000; ++id) {
        burst += plain_request(effect_codes[rng() % effect_codes.size()], id);
    }
    ASSERT_TRUE(peer->send(burst));
    ledger.sent(burst);

    std::string fault;
    int replies = 0;
    {
        stdout_tap tap;
        for (int tick = 0; tick < 1010 && fault.empty(); ++tick) {
            const int before = replies;
            fault = checked_tick(tap, ledger, model, replies);
            if (fault.empty() && tick < 1000 && replies != before + 1) {
                fault = "tick " + std::to_string(tick) + " answered nothing";
            }
        }
    }
    EXPECT_EQ(fault, "");
    EXPECT_EQ(replies, 1000);
    EXPECT_EQ(ledger.outstanding(), 0u);
}

TEST_P(native_soak, random_requests_cuts_and_events_lose_nothing) {
    std::mt19937 rng(GetParam() == standin::edition::deluxe ? 11 : 12);
    window_model model;
    model.deluxe = GetParam() == standin::edition::deluxe;
    request_ledger ledger(catalogue_codes());
    const long requests = soak_length();
    std::string fault;
    int replies = 0;
    {
        stdout_tap tap;
        for (long index = 0; index < requests && fault.empty(); ++index) {
            const std::string request = random_request(rng, index);
            std::string_view request_bytes = request;
            while (!request_bytes.empty() && fault.empty()) {
                const std::size_t most = rng() % 4 == 0 ? 1100 : 24;
                const std::size_t cut = std::min<std::size_t>(request_bytes.size(), 1 + rng() % most);
                if (!peer->send(std::string(request_bytes.substr(0, cut)))) {
                    fault = "the service could not send";
                }
                ledger.sent(request_bytes.substr(0, cut));
                request_bytes.remove_prefix(cut);
                for (int ticks = static_cast<int>(rng() % 3); ticks > 0 && fault.empty(); --ticks) {
                    while (rng() % 4 == 0) {
                        play_event(random_event(rng), GetParam(), model);
                    }
                    fault = checked_tick(tap, ledger, model, replies);
                }
            }
        }
        // The last cuts may still be on their way.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (fault.empty() && ledger.outstanding() > 0 && std::chrono::steady_clock::now() < deadline) {
            fault = checked_tick(tap, ledger, model, replies);
        }
    }
    EXPECT_EQ(fault, "");
    EXPECT_EQ(ledger.outstanding(), 0u) << "next due: " << ledger.next_due();
    EXPECT_GT(replies, requests / 2);
    std::printf("soak: %ld requests, %zu framed, %d answered (%zu with 0)\n", requests, ledger.framed(),
                replies, ledger.accepted());
}

INSTANTIATE_TEST_SUITE_P(editions, native_soak,
                         testing::Values(standin::edition::deluxe, standin::edition::nights),
                         [](const testing::TestParamInfo<standin::edition>& param) {
                             return param.param == standin::edition::deluxe ? "deluxe" : "nights";
                         });

} // namespace
