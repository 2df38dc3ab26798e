// After start-up the client is polled only by the game's ticks: nothing of the module answers a
// request on a thread of its own, so every effect runs on the game's thread. The wait below only
// gives a thread that should not exist the time to show itself; the module passes however long
// it takes.
#include "client/vxpp.h"
#include "startup/startup.h"
#include "tests/support/vextra_peer.h"

#include <gtest/gtest.h>

namespace {

TEST(startup_thread, a_request_waits_for_the_games_poll) {
    vextra_peer peer;
    ASSERT_TRUE(peer.listening());
    run_startup();
    ASSERT_TRUE(vextra_client.is_ready());
    ASSERT_TRUE(peer.accept());
    ASSERT_TRUE(peer.send(framed(R"({"id":1,"type":0,"code":"add_ball"})")));
    // Thirty of the threaded client's 16 ms rounds.
    EXPECT_EQ(peer.read_reply(500), std::nullopt);
    std::optional<std::string> reply;
    for (int poll = 0; poll < 100 && !reply; ++poll) {
        vextra_client.update();
        reply = peer.read_reply(10);
    }
    EXPECT_EQ(reply, R"({"id":1,"status":0})");
    // Ends a thread that should not exist, so that a failing run still ends.
    vextra_client.request_stop();
}

} // namespace
