// vextra-local against the module's own client: a vxpp with a small registry, polled like the
// game's ticks, answers what vextra-local sends, including a retry that is accepted later.
#include "client/vxpp.h"
#include "platform/tcp_socket.h"
#include "tests/tools/session_fixture.h"

#include <memory>
#include <thread>

namespace {

struct module_client {
    tcp_socket socket;
    vxpp client{socket};
};

// The client connects once, as in the game; until vextra-local listens, start a new one.
std::unique_ptr<module_client> connected_client(void (*fill)(vxpp&)) {
    for (int attempt = 0; attempt < 200; ++attempt) {
        auto module = std::make_unique<module_client>();
        fill(module->client);
        module->client.initialize(false);
        if (module->client.is_ready()) {
            return module;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return nullptr;
}

int add_ball_calls = 0;
int busy_polls_left = 0;

void small_registry(vxpp& client) {
    client.register_effect("add_ball", [] {
        ++add_ball_calls;
        return vxpp::success;
    });
    // Closed until a few retries have come in, as when no board is in play.
    client.register_effect("no_guide", [] { return busy_polls_left-- > 0 ? vxpp::retry : vxpp::success; });
    client.register_effect("nudge", [] { return vxpp::success; });
}

struct vextra_local_and_client : testing::Test {
    session_run run;

    void SetUp() override {
        add_ball_calls = 0;
        busy_polls_left = 2;
    }

    // Polls like game ticks until the session has ended.
    int play(local_options options) {
        testing::internal::CaptureStdout();
        run.start(std::move(options));
        auto module = connected_client(small_registry);
        EXPECT_TRUE(module);
        while (module && run.status.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
            module->client.update();
        }
        log = testing::internal::GetCapturedStdout();
        return run.finish();
    }
    std::string log;
};

TEST_F(vextra_local_and_client, every_effect_is_answered_and_a_retry_accepted_later) {
    auto options = quick_options({"add_ball", "no_guide", "nudge"});
    options.retry_ms = 30;
    EXPECT_EQ(play(options), exit_all_accepted);
    EXPECT_EQ(add_ball_calls, 1);
    const auto lines = run.exchanges();
    ASSERT_EQ(lines.size(), 5u) << run.out.str();
    EXPECT_EQ(lines[0], "#1 add_ball | sent " + request_text(1, "add_ball") +
                            R"( | reply {"id":1,"status":0} | success)");
    EXPECT_NE(lines[1].find(R"(#2 no_guide | sent )"), std::string::npos);
    EXPECT_NE(lines[1].find(R"(| reply {"id":2,"status":3} | retry: again in 30 ms (1 of 10))"),
              std::string::npos);
    EXPECT_NE(lines[3].find(R"(#4 no_guide | sent )"), std::string::npos);
    EXPECT_NE(lines[3].find(R"(| reply {"id":4,"status":0} | success)"), std::string::npos);
    EXPECT_NE(lines[4].find("#5 nudge"), std::string::npos);
    // The module logged each request and its reply.
    EXPECT_NE(log.find("[ INFO ][vxpp::check_socket]: {\"id\":4,\"status\":0}\n"), std::string::npos) << log;
}

TEST_F(vextra_local_and_client, a_test_request_is_answered_without_the_effect) {
    auto options = quick_options({"add_ball", "add_ball"});
    options.type = 0;
    EXPECT_EQ(play(options), exit_all_accepted);
    EXPECT_EQ(add_ball_calls, 0);
}

TEST_F(vextra_local_and_client, an_effect_the_module_lacks_goes_unanswered) {
    // Known to vextra-local, missing from this registry: the client warns and does not reply.
    auto options = quick_options({"fireball", "add_ball"});
    options.timeout_ms = 300;
    EXPECT_EQ(play(options), exit_not_all_accepted);
    const auto lines = run.exchanges();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("| no reply | no reply within 300 ms"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("| success"), std::string::npos);
    EXPECT_NE(log.find("[ WARNING ][vxpp::check_socket]: The code \"fireball\" has not been registered!"),
              std::string::npos);
}

} // namespace
