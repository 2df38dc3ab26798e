// on_tick with the module's client connected to a stand-in service: the request's handler runs
// in the poll, before the rest of the same tick, so the tick already shows what it changed.
#include "client/vxpp.h"
#include "tests/host/host_fixture.h"
#include "tests/support/vextra_peer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

std::vector<std::string> seen; // the handlers' marks and the SDK's lines, in order

struct tick_client_test : host_test {
    static inline std::unique_ptr<vextra_peer> peer;

    static void SetUpTestSuite() {
        vextra_client.register_effect("raise_balls", [] {
            seen.push_back("handler raise_balls");
            ++balls_next_board;
            return vxpp::success;
        });
        vextra_client.register_effect("close_board", [] {
            seen.push_back("handler close_board");
            board_active = turn_ready = false;
            return vxpp::success;
        });
        peer = std::make_unique<vextra_peer>();
        testing::internal::CaptureStdout(); // the client's connection lines
        vextra_client.initialize(false);
        testing::internal::GetCapturedStdout();
    }
    static void TearDownTestSuite() { peer.reset(); }

    void SetUp() override {
        host_test::SetUp();
        ASSERT_TRUE(vextra_client.is_ready());
        if (!accepted) {
            ASSERT_TRUE(peer->accept());
            accepted = true;
        }
        seen.clear();
        standin::set_line_sink([](const std::string& line) { seen.push_back(line); });
    }

    // Ticks until the reply to the request comes back; the lines of those ticks.
    std::vector<std::string> tick_through(const std::string& code, const std::string& id) {
        EXPECT_TRUE(
            peer->send(framed(R"({"type":1,"code":")" + code + R"(","viewer":"v","id":)" + id + "}")));
        testing::internal::CaptureStdout(); // the client's id and reply lines
        std::optional<std::string> reply;
        for (int i = 0; i < 200 && !reply; ++i) {
            on_tick();
            reply = peer->read_reply(5);
        }
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(reply, R"({"id":)" + id + R"(,"status":0})");
        return seen;
    }

    static inline bool accepted = false;
};

// The lines from the handler's mark to the end of its tick.
std::vector<std::string> from_handler(const std::vector<std::string>& lines, const std::string& mark,
                                      std::size_t count) {
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i] == mark) {
            return std::vector<std::string>(
                lines.begin() + static_cast<std::ptrdiff_t>(i),
                lines.begin() + static_cast<std::ptrdiff_t>(std::min(lines.size(), i + count)));
        }
    }
    return {};
}

TEST_P(tick_client_test, the_text_of_the_handlers_tick_shows_its_change) {
    board_active = turn_ready = true;
    gun_locked = true;
    locked_gun_angle = 20.0f;
    const auto lines = tick_through("raise_balls", "41");
    std::vector<std::string> expected{"handler raise_balls"};
    if (is_deluxe()) {
        expected.push_back("call Sexy::LogicMgr::SetGunAngleDegrees(20)");
    }
    expected.push_back("call " + balls_text_call(11));
    EXPECT_EQ(from_handler(lines, "handler raise_balls", expected.size()), expected);
}

TEST_P(tick_client_test, a_handler_that_closes_the_window_stops_that_ticks_text) {
    board_active = turn_ready = true;
    gun_locked = true;
    locked_gun_angle = 5.5f;
    const auto lines = tick_through("close_board", "42");
    // The hold still runs in the handler's tick; the text does not.
    std::vector<std::string> expected{"handler close_board"};
    if (is_deluxe()) {
        expected.push_back("call Sexy::LogicMgr::SetGunAngleDegrees(5.5)");
    }
    EXPECT_EQ(from_handler(lines, "handler close_board", 10), expected);
}

INSTANTIATE_TEST_SUITE_P(editions, tick_client_test,
                         testing::Values(standin::edition::deluxe, standin::edition::nights), edition_name);

} // namespace
