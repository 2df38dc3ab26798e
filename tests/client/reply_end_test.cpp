// What the client says when the connection ends under a reply: a new reply that the closed
// connection took nothing of is reported, the rest of an earlier reply that it took in part goes
// silently (its request was answered as far as the service will ever see).
#include "client/vxpp.h"
#include "platform/tcp_socket.h"
#include "tests/support/vextra_peer.h"

#include <gtest/gtest.h>

#include <string>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Takes the first `taken` bytes of the first send (none: the connection is already gone), then
// the connection ends: every later send finds the socket closed.
struct ending_socket : tcp_socket {
    int taken = 0;
    int sends = 0;
    int send(const void* bytes, int count) override {
        if (sends++ == 0 && taken > 0) {
            return tcp_socket::send(bytes, taken < count ? taken : count);
        }
        close();
        return tcp_socket::send(bytes, count);
    }
};

const std::string warning = "[ WARNING ][vxpp::check_socket]: Did not send effect status \n";

TEST(reply_end, only_a_reply_the_closed_connection_took_nothing_of_is_reported) {
    const struct {
        int taken;
        bool reported;
    } cases[] = {{0, true}, {3, false}};
    for (const auto& c : cases) {
        vextra_peer peer;
        ASSERT_TRUE(peer.listening());
        ending_socket socket;
        socket.taken = c.taken;
        vxpp client{socket};
        client.register_effect("add_ball", [] { return vxpp::success; });
        client.initialize(false);
        ASSERT_TRUE(client.is_ready());
        ASSERT_TRUE(peer.accept());
        ASSERT_TRUE(peer.send(framed(R"({"id":1,"type":1,"code":"add_ball"})")));
        CaptureStdout();
        const int sends = c.taken == 0 ? 1 : 2; // the reply's, and the rest's
        for (int poll = 0; poll < 200 && socket.sends < sends; ++poll) {
            client.update();
        }
        for (int poll = 0; poll < 3; ++poll) {
            client.update();
        }
        const std::string out = GetCapturedStdout();
        EXPECT_EQ(socket.sends, sends) << "taken " << c.taken;
        EXPECT_EQ(out.find(warning) != std::string::npos, c.reported) << "taken " << c.taken << ":\n" << out;
    }
}

} // namespace
