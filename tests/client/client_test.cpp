// The client against a real TCP peer on loopback: wire reading, dispatch, log lines, and
// the cases where the peer sends too much, too little, or goes away.
#include "client/vxpp.h"
#include "common/console_log.h"
#include "platform/tcp_socket.h"
#include "tests/support/listen_queue.h"
#include "tests/support/memory_socket.h"
#include "tests/support/new_count.h"
#include "tests/support/vextra_peer.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <thread>
#include <vector>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// The reply to the sentinel that answer_of sends behind each request. Reading it first means that
// the request itself got no answer.
constexpr const char* no_reply = R"({"id":"sentinel","status":0})";

struct wire_case {
    const char* request;
    const char* reply; // no_reply when the request must go unanswered
    // Counts add_ball's handler only. A 0 beside a real reply means that the request was of type 0
    // or named another code.
    int handler_calls;
};

struct client_test : testing::Test {
    vextra_peer peer;
    tcp_socket socket;
    vxpp client{socket};
    int calls = 0;

    void SetUp() override {
        ASSERT_TRUE(peer.listening());
        client.register_effect("add_ball", [this] {
            ++calls;
            return vxpp::success;
        });
        client.register_effect("busy", [] { return vxpp::retry; });
        client.register_effect("5", [] { return vxpp::success; });
        client.register_effect("a\\b", [] { return vxpp::success; });
        client.register_effect("tail\\\\", [] { return vxpp::success; }); // the code text of "tail\\"
        client.register_effect("sentinel", [] { return vxpp::success; });
    }

    void connect(vxpp& c) {
        c.initialize(false);
        ASSERT_TRUE(c.is_ready());
        ASSERT_TRUE(peer.accept());
    }
    void connect() { connect(client); }

    // Polls like the game's ticks until a reply arrives or the polls run out.
    std::optional<std::string> poll_reply(vxpp& c, int polls = 100) {
        // Returns with the reply before another update runs, so a test can check how many handlers
        // had been called when that reply arrived.
        for (int i = 0; i < polls; ++i) {
            c.update();
            if (auto reply = peer.read_reply(10)) {
                return reply;
            }
        }
        return std::nullopt;
    }
    std::optional<std::string> poll_reply(int polls = 100) { return poll_reply(client, polls); }

    // Sends a request and then a sentinel; returns the first reply that comes back, so a request
    // that gets no reply shows as the sentinel's reply.
    std::string answer_of(const std::string& request) {
        // Both texts go out before the first poll. TCP keeps their order, so the sentinel's reply
        // can only come first if the request was left unanswered.
        EXPECT_TRUE(peer.send(framed(request)));
        EXPECT_TRUE(peer.send(framed(R"({"id":"sentinel","type":1,"code":"sentinel"})")));
        auto reply = poll_reply();
        EXPECT_TRUE(reply.has_value());
        // After a real reply the sentinel's is still on its way. It is read here so that the next
        // call does not take it for its own answer.
        if (reply && *reply != R"({"id":"sentinel","status":0})") {
            EXPECT_EQ(poll_reply(), R"({"id":"sentinel","status":0})");
        }
        return reply.value_or("");
    }

    // Each case's request answered as the case says, its handler called as often.
    template <std::size_t N> void expect_answers(const wire_case (&cases)[N]) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.request);
            // One client and one connection serve the whole table, so the count starts afresh for
            // each case, and a case that upset the stream would make the following ones fail.
            calls = 0;
            EXPECT_EQ(answer_of(c.request), c.reply);
            EXPECT_EQ(calls, c.handler_calls);
        }
    }
};

TEST_F(client_test, answers_each_request_as_the_wire_rules_say) {
    // The type is cut to a whole number and then to 32 bits: 2.9 becomes 2 and runs the handler,
    // while 4294967296 becomes 0 and only asks whether the code is known. True and false act as 1
    // and 0, negative values run the handler, and 3, 1e300, a string, null or a missing type get
    // silence. A missing id is answered as null. Blanks around the object are accepted, but
    // trailing text, a comment, an outer array or invalid UTF-8 is not.
    const wire_case cases[] = {
        {R"({"id":7,"type":1,"code":"add_ball","viewer":""})", R"({"id":7,"status":0})", 1},
        {R"({"id":"7","type":0,"code":"add_ball"})", R"({"id":"7","status":0})", 0},
        {R"({"type":1,"code":"busy"})", R"({"id":null,"status":3})", 0},
        {R"({"id":1,"type":2.9,"code":"add_ball"})", R"({"id":1,"status":0})", 1},
        {R"({"id":2,"type":true,"code":"add_ball"})", R"({"id":2,"status":0})", 1},
        {R"({"id":3,"type":false,"code":"add_ball"})", R"({"id":3,"status":0})", 0},
        {R"({"id":4,"type":4294967296,"code":"add_ball"})", R"({"id":4,"status":0})", 0},
        {R"({"id":5,"type":-1,"code":"add_ball"})", R"({"id":5,"status":0})", 1},
        {R"({"id":6,"type":-2.5,"code":"add_ball"})", R"({"id":6,"status":0})", 1},
        {R"({"id":{"a":[1, 2]},"type":1,"code":5})", R"({"id":{"a":[1,2]},"status":0})", 0},
        {R"({"id":8,"type":1,"code":"a\"b"})", R"({"id":8,"status":0})", 0},
        {" \t\n{\"id\":9,\"type\":1,\"code\":\"busy\"}\r\n ", R"({"id":9,"status":3})", 0},
        {R"({"id":10,"type":"1","code":"add_ball"})", no_reply, 0},
        {R"({"id":11,"type":3,"code":"add_ball"})", no_reply, 0},
        {R"({"id":12,"type":1e300,"code":"add_ball"})", no_reply, 0},
        {R"({"id":13,"type":null,"code":"add_ball"})", no_reply, 0},
        {R"({"id":14,"code":"add_ball"})", no_reply, 0},
        {R"({"id":15,"type":1,"code":"Add_Ball"})", no_reply, 0},
        {R"({"id":16,"type":1,"code":"add_ball"} x)", no_reply, 0},
        {R"({"id":17,"type":1,"code":"add_ball"} // note)", no_reply, 0},
        {R"([{"id":18,"type":1,"code":"add_ball"}])", no_reply, 0},
        {"\"add_ball\"", no_reply, 0},
        {"", no_reply, 0},
        {"{\"id\":19,\"type\":1,\"code\":\"\xff\"}", no_reply, 0},
    };
    connect();
    expect_answers(cases);
}

// The id text is the parser's compact text of the id whichever way the request is read: the
// plain form scanned at once, other forms through the parser's events or the parsed value.
TEST_F(client_test, the_id_text_is_the_compact_text_of_the_parsed_id) {
    const wire_case cases[] = {
        {R"({"id":-0,"type":1,"code":"add_ball"})", R"({"id":0,"status":0})", 1},
        {R"({"id":-12,"type":1,"code":"add_ball"})", R"({"id":-12,"status":0})", 1},
        {R"({"id":1.50,"type":1,"code":"add_ball"})", R"({"id":1.5,"status":0})", 1},
        {R"({"id":1e2,"type":1,"code":"add_ball"})", R"({"id":100.0,"status":0})", 1},
        {R"({"id":"a\/b\u0041","type":1,"code":"add_ball"})", R"({"id":"a/bA","status":0})", 1},
        {"{\"id\":\"tab\\there\",\"type\":1,\"code\":\"add_ball\"}", "{\"id\":\"tab\\there\",\"status\":0}",
         1},
        {R"({"id":12345678901234567890,"type":1,"code":"add_ball"})",
         R"({"id":12345678901234567890,"status":0})", 1},
        {R"({"id":123456789012345678901,"type":1,"code":"add_ball"})",
         R"({"id":1.2345678901234568e+20,"status":0})", 1},
        // 19 digits: one more than the plain scanner takes, still within 64 bits (or, negative
        // and past them, a floating-point number).
        {R"({"id":1234567890123456789,"type":1,"code":"add_ball"})",
         R"({"id":1234567890123456789,"status":0})", 1},
        {R"({"id":-9223372036854775808,"type":1,"code":"add_ball"})",
         R"({"id":-9223372036854775808,"status":0})", 1},
        {R"({"id":9999999999999999999,"type":1,"code":"add_ball"})",
         R"({"id":9999999999999999999,"status":0})", 1},
        {R"({"id":-9999999999999999999,"type":1,"code":"add_ball"})", R"({"id":-1e+19,"status":0})", 1},
        // A backslash is the only character that needs its escape: echoed with it, still JSON.
        {R"({"id":"tail\\","type":1,"code":"add_ball"})", R"({"id":"tail\\","status":0})", 1},
        {R"({"id":"a\\b","type":1,"code":"add_ball"})", R"({"id":"a\\b","status":0})", 1},
        {R"({"id":"\\","type":1,"code":"add_ball"})", R"({"id":"\\","status":0})", 1},
        {R"({"id":27,"type":1,"code":"tail\\"})", R"({"id":27,"status":0})", 0},
        {R"({"id":1,"id":"two","type":9,"type":1,"code":"x","code":"add_ball"})",
         R"({"id":"two","status":0})", 1},
        {R"({"id":1,"type":1,"code":"add_ball","id":{"b":1,"a":[true,null]}})",
         R"({"id":{"a":[true,null],"b":1},"status":0})", 1},
        {"\xEF\xBB\xBF{\"id\":20,\"type\":1,\"code\":\"add_ball\"}", R"({"id":20,"status":0})", 1},
        {R"({"\u0069d":21,"type":1,"code":"add_ball"})", R"({"id":21,"status":0})", 1},
        {"{\"id\":\"caf\\u00e9\",\"type\":1,\"code\":\"add_ball\",\"viewer\":\"Zo\xC3\xAB\"}",
         "{\"id\":\"caf\xC3\xA9\",\"status\":0}", 1},
        {R"({"id":22,"type":"1","type":1,"code":"add_ball"})", R"({"id":22,"status":0})", 1},
        {R"({"id":23,"type":1,"code":"add_ball","type":null})", no_reply, 0},
        {R"({"id":[],"type":-4294967295,"code":"add_ball"})", R"({"id":[],"status":0})", 1},
        {R"({"id":true,"type":1,"code":"add_ball","extra":[1,{"x":[2,3.5e1]},"\u00ff"]})",
         R"({"id":true,"status":0})", 1},
        {R"({"id":24,"type":1,"code":"add_ball","extra":[1,)", no_reply, 0},
        {R"({"id":25,"type":1,"code":"add_ball"}})", no_reply, 0},
        {R"({"id":07,"type":1,"code":"add_ball"})", no_reply, 0},
        {R"({"id":26,"type":1,"code":"add_ball","x":tru})", no_reply, 0},
    };
    connect();
    expect_answers(cases);
}

// A request of the usual plain form is read, logged and answered without a heap allocation
// once the client has handled one of its size: the id, the code and the reply keep their room.
TEST_F(client_test, a_usual_request_allocates_nothing_once_one_of_its_size_was_handled) {
    connect();
    // With its quotes the id takes 950 bytes and the whole request 984, which is close to the 1023
    // allowed but still handled.
    const std::string long_id = "\"" + std::string(948, 'x') + "\"";
    const struct {
        std::string request, reply;
    } forms[] = {
        {R"({"id":7,"type":1,"code":"add_ball","viewer":"bench"})", R"({"id":7,"status":0})"},
        {R"({"id":"abc","type":0,"code":"add_ball"})", R"({"id":"abc","status":0})"},
        {R"({"id":-12,"type":2,"code":"busy","viewer":"someone with a long name"})",
         R"({"id":-12,"status":3})"},
        {"{\"id\":" + long_id + ",\"type\":1,\"code\":\"add_ball\"}",
         "{\"id\":" + long_id + ",\"status\":0}"},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.request);
        // The first round may allocate while the buffers grow to this size; only the second must
        // do without.
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(peer.send(framed(form.request)));
            long allocations = 0;
            std::optional<std::string> reply;
            for (int poll = 0; poll < 100 && !reply; ++poll) {
                // The counter is read just around update, so the strings that the peer builds for
                // its own reads are not charged to the client. Polls that find nothing yet are
                // counted too.
                const long before = new_calls();
                client.update();
                allocations += new_calls() - before;
                reply = peer.read_reply(10);
            }
            EXPECT_EQ(reply, form.reply);
            if (round == 1) {
                EXPECT_EQ(allocations, 0);
            }
        }
    }
}

// The poll's lines come in their order (the id, what the handler logs, the reply) and reach the
// output together when the poll ends: while the handler runs, none of them is out yet.
TEST_F(client_test, logs_the_id_then_the_reply_around_the_handler_in_one_piece) {
    std::string out_while_handling = "not called";
    client.register_effect("loud", [&out_while_handling] {
        console_log("[ INFO ][loud]: %s\n", "handler ran");
        out_while_handling = GetCapturedStdout();
        CaptureStdout();
        return vxpp::retry;
    });
    connect();
    peer.send(framed(R"({"id":"%n%s","type":1,"code":"loud"})"));
    CaptureStdout();
    auto reply = poll_reply();
    std::string log = GetCapturedStdout();
    EXPECT_EQ(reply, R"({"id":"%n%s","status":3})");
    EXPECT_EQ(out_while_handling, "");
    EXPECT_EQ(log, "[ INFO ][vxpp::check_socket]: \"%n%s\"\n"
                   "[ INFO ][loud]: handler ran\n"
                   "[ INFO ][vxpp::check_socket]: {\"id\":\"%n%s\",\"status\":3}\n");
}

TEST_F(client_test, an_unregistered_code_is_named_and_not_answered) {
    // An empty handler is treated like a code that was never registered, even for a type 0 request
    // that would not call it.
    client.register_effect("hollow", vxpp::handler_t{});
    connect();
    CaptureStdout();
    EXPECT_EQ(answer_of(R"({"id":1,"type":1,"code":"missing"})"), no_reply);
    EXPECT_EQ(answer_of(R"({"id":2,"type":0,"code":"hollow"})"), no_reply);
    std::string log = GetCapturedStdout();
    // The id is logged before the code is looked up, so the warning follows the line that tells
    // which request it belongs to.
    EXPECT_NE(log.find("[ INFO ][vxpp::check_socket]: 1\n"
                       "[ WARNING ][vxpp::check_socket]: The code \"missing\" has not been registered!\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("[ WARNING ][vxpp::check_socket]: The code \"hollow\" has not been registered!\n"),
              std::string::npos);
}

TEST_F(client_test, silent_requests_log_nothing) {
    connect();
    // One request has a type out of range, one is no JSON, and one has a string as its type and no
    // code. Each is dropped before the point where an id would be logged.
    for (const char* request : {R"({"id":1,"type":7,"code":"add_ball"})", "not json", R"({"type":"x"})"}) {
        peer.send(framed(request));
        CaptureStdout();
        for (int i = 0; i < 20; ++i) {
            client.update();
        }
        EXPECT_EQ(GetCapturedStdout(), "") << request;
    }
}

TEST_F(client_test, the_first_registration_of_a_code_stays) {
    // SetUp has already registered add_ball with a handler that succeeds. Had this one replaced
    // it, the status would be 3 and calls would stay 0.
    client.register_effect("add_ball", [] { return vxpp::retry; });
    connect();
    EXPECT_EQ(answer_of(R"({"id":1,"type":1,"code":"add_ball"})"), R"({"id":1,"status":0})");
    EXPECT_EQ(calls, 1);
}

TEST_F(client_test, requests_sent_together_are_all_answered_one_per_poll) {
    connect();
    std::string burst;
    for (int id = 1; id <= 5; ++id) {
        burst += framed(R"({"type":1,"code":"add_ball","id":)" + std::to_string(id) + "}");
    }
    // The five requests go out in one send, so a single receive can bring in several. The client
    // has to keep the rest for later polls.
    ASSERT_TRUE(peer.send(burst));
    for (int id = 1; id <= 5; ++id) {
        auto reply = poll_reply();
        EXPECT_EQ(reply, R"({"id":)" + std::to_string(id) + R"(,"status":0})");
        EXPECT_EQ(calls, id); // one request per poll: the reply of each came before the next ran
    }
}

TEST_F(client_test, a_request_in_pieces_is_put_together) {
    connect();
    std::string request = framed(R"({"id":"pieces","type":1,"code":"add_ball"})");
    // A poll follows each byte, so the client can meet the request cut at any point and has to
    // keep what it has so far. One call at the end shows that no part was handled twice.
    for (char byte : request) {
        peer.send(std::string(1, byte));
        client.update();
    }
    EXPECT_EQ(poll_reply(), R"({"id":"pieces","status":0})");
    EXPECT_EQ(calls, 1);
}

TEST_F(client_test, a_request_of_1023_bytes_is_handled_and_a_longer_one_dropped) {
    connect();
    auto padded = [](std::size_t size) {
        std::string head = R"({"id":1,"type":1,"code":"add_ball","pad":")";
        // The 2 stands for the closing quote and brace, so the text comes out at exactly the size
        // asked for.
        std::string text = head + std::string(size - head.size() - 2, 'x') + "\"}";
        EXPECT_EQ(text.size(), size);
        return text;
    };
    EXPECT_EQ(answer_of(padded(1023)), R"({"id":1,"status":0})");

    CaptureStdout();
    EXPECT_EQ(answer_of(padded(1024)), no_reply);
    EXPECT_EQ(answer_of(padded(5000)), no_reply);
    // Position 0 means that nothing was logged ahead of the warning: a dropped request does not
    // get an id line.
    EXPECT_EQ(GetCapturedStdout().find(
                  "[ WARNING ][vxpp::check_socket]: Dropped a request longer than 1023 bytes!\n"),
              0u);
    // The bytes of the dropped requests must be gone up to their ends, or this request would be
    // read as part of them.
    EXPECT_EQ(answer_of(R"({"id":2,"type":1,"code":"add_ball"})"), R"({"id":2,"status":0})");
}

TEST_F(client_test, a_long_reply_is_sent_whole) {
    connect();
    // With its quotes the id has 902 bytes, which makes a reply of 920, far longer than the usual
    // ones.
    std::string id = "\"" + std::string(900, 'i') + "\"";
    auto reply = answer_of(R"({"type":1,"code":"add_ball","id":)" + id + "}");
    EXPECT_EQ(reply, R"({"id":)" + id + R"(,"status":0})");
    EXPECT_TRUE(nlohmann::json::accept(reply));
}

// Takes a few bytes of each send, and refuses the first one outright as a full socket would.
struct trickle_socket : tcp_socket {
    int sends = 0;
    int send(const void* bytes, int count) override {
        // Only the first call is refused. Returning -1 with the would-block state set is how the
        // socket says "try again later" and not "the connection is lost".
        if (sends++ == 0) {
            set_would_block(true);
            return -1;
        }
        // At 3 bytes a call, the 19 characters of {"id":1,"status":0} need at least seven sends,
        // so the client must remember how far it has got.
        return tcp_socket::send(bytes, count < 3 ? count : 3);
    }
};

TEST_F(client_test, a_reply_taken_in_part_is_finished_before_the_next) {
    trickle_socket slow;
    vxpp c{slow};
    c.register_effect("add_ball", [] { return vxpp::success; });
    connect(c);
    // The second request already waits while the first reply is still going out. If its reply
    // started too early, the two texts would mix and neither comparison would hold.
    peer.send(framed(R"({"id":1,"type":1,"code":"add_ball"})") +
              framed(R"({"id":2,"type":1,"code":"add_ball"})"));
    EXPECT_EQ(poll_reply(c), R"({"id":1,"status":0})");
    EXPECT_EQ(poll_reply(c), R"({"id":2,"status":0})");
}

// Reports that the switch to non-blocking failed and leaves the socket blocking, so a receive with
// nothing waiting would not return.
struct stuck_blocking_socket : tcp_socket {
    bool set_nonblocking() override { return false; }
};

TEST_F(client_test, a_socket_left_blocking_never_blocks_a_poll) {
    stuck_blocking_socket stuck;
    vxpp c{stuck};
    c.register_effect("add_ball", [] { return vxpp::success; });
    CaptureStdout();
    connect(c);
    // The failed switch is logged as an error after the success line, yet the client still becomes
    // ready, which connect checks.
    EXPECT_EQ(GetCapturedStdout(), "[ INFO ][vxpp::initialize]: Attempting to connect to Vextra...\n"
                                   "[ INFO ][vxpp::initialize]: Connected to Vextra!\n"
                                   "[ ERROR ][vxpp::initialize]: Failed to set socket to NonBlocking!\n");
    // The idle polls run on a thread of their own, so one that blocks shows as a timeout here and
    // does not hang the whole test.
    auto idle = std::async(std::launch::async, [&] {
        for (int i = 0; i < 10; ++i) {
            c.update();
        }
    });
    bool returned = idle.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    if (!returned) {
        peer.send(framed("{}")); // unblock the stuck poll so the test can end
    }
    // Asserted only after the unblocking send, because the future from std::async waits for its
    // thread when it is destroyed and leaving earlier could hang.
    ASSERT_TRUE(returned);
    peer.send(framed(R"({"id":1,"type":1,"code":"add_ball"})"));
    EXPECT_EQ(poll_reply(c), R"({"id":1,"status":0})");
}

TEST_F(client_test, connecting_logs_attempt_and_success) {
    CaptureStdout();
    connect();
    EXPECT_EQ(GetCapturedStdout(), "[ INFO ][vxpp::initialize]: Attempting to connect to Vextra...\n"
                                   "[ INFO ][vxpp::initialize]: Connected to Vextra!\n");
}

TEST_F(client_test, without_the_service_every_poll_says_not_ready) {
    peer.stop_listening();
    CaptureStdout();
    client.initialize(false);
    client.update();
    client.update();
    EXPECT_FALSE(client.is_ready());
    EXPECT_EQ(GetCapturedStdout(),
              "[ INFO ][vxpp::initialize]: Attempting to connect to Vextra...\n"
              "[ ERROR ][vxpp::initialize]: Unable to connect to Vextra! Is Vextra open and ready?\n"
              "[ ERROR ][vxpp::update]: vxpp is not ready! vxpp::initalize has not been ran yet!\n"
              "[ ERROR ][vxpp::update]: vxpp is not ready! vxpp::initalize has not been ran yet!\n");
}

// Connects to itself: bound to the service's own address and port before the attempt.
struct self_bound_socket : tcp_socket {
    // The bind has to come after the socket is created and before it connects. TCP then allows a
    // connection whose two ends are the same address and port, and that looks like a success
    // although no service is there.
    bool initialize() override { return tcp_socket::initialize() && bind_local("127.0.0.1", 43384); }
};

constexpr const char* unable_to_connect =
    "[ INFO ][vxpp::initialize]: Attempting to connect to Vextra...\n"
    "[ ERROR ][vxpp::initialize]: Unable to connect to Vextra! Is Vextra open and ready?\n";

TEST_F(client_test, a_connection_to_itself_is_refused) {
    peer.stop_listening();
    self_bound_socket self;
    vxpp c{self};
    CaptureStdout();
    c.initialize(false);
    EXPECT_EQ(GetCapturedStdout(), unable_to_connect);
    EXPECT_FALSE(c.is_ready());
    EXPECT_FALSE(self.is_open()); // the port is given back at once
}

TEST_F(client_test, an_attempt_that_is_never_answered_gives_up_after_its_bound) {
    // A listener that accepts nothing, its queue full: further connection requests go unanswered.
    std::vector<std::unique_ptr<tcp_socket>> queued;
    ASSERT_TRUE(fill_listen_queue(queued));

    socket.set_connect_bound(300);
    CaptureStdout();
    const auto start = std::chrono::steady_clock::now();
    client.initialize(false);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(GetCapturedStdout(), unable_to_connect);
    EXPECT_FALSE(client.is_ready());
    // It did wait (the attempt was not simply refused); a clock's rounding may cut a little off.
    EXPECT_GE(waited, std::chrono::milliseconds(250));
}

TEST_F(client_test, after_the_peer_closes_polls_are_silent) {
    connect();
    peer.send(framed(R"({"id":1,"type":1,"code":"add_ball"})"));
    EXPECT_EQ(poll_reply(), R"({"id":1,"status":0})");
    peer.close_connection();
    CaptureStdout();
    for (int i = 0; i < 20; ++i) {
        client.update();
    }
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_TRUE(client.is_ready());
}

// Numbers the requests from 1 to count, and pad lengthens each one by that many bytes.
std::string add_ball_burst(int count, std::size_t pad = 0) {
    std::string burst;
    for (int id = 1; id <= count; ++id) {
        burst += framed(R"({"type":1,"code":"add_ball","pad":")" + std::string(pad, 'p') + R"(","id":)" +
                        std::to_string(id) + "}");
    }
    return burst;
}

// The service sends a burst and goes: closed or reset, before the client's first poll or after
// it. A poll receives once and a receive that brings requests does not show the end behind them,
// so the first request may still be carried out (its reply goes nowhere); after it nothing of
// the burst is, and no later poll logs a line.
TEST_F(client_test, at_most_one_waiting_request_is_carried_out_once_the_service_has_gone) {
    struct end_case {
        bool reset;
        bool one_poll_first; // the first request is handled, and the rest of the burst waits
        int least, most;     // requests carried out in all
    };
    // A reset may take away what was not read yet, as Windows' does.
    for (const end_case& e : {end_case{false, false, 1, 1}, end_case{true, false, 0, 1},
                              end_case{false, true, 1, 1}, end_case{true, true, 1, 1}}) {
        SCOPED_TRACE(std::string(e.reset ? "reset" : "close") + (e.one_poll_first ? " after a poll" : ""));
        peer.stop_listening(); // the fixture's peer is not used here: one connection per case
        vextra_peer service;
        tcp_socket own;
        vxpp c{own};
        int ran = 0;
        c.register_effect("add_ball", [&ran] {
            ++ran;
            return vxpp::success;
        });
        ASSERT_TRUE(service.listening());
        c.initialize(false);
        ASSERT_TRUE(service.accept());
        ASSERT_TRUE(service.send(add_ball_burst(50)));
        ASSERT_TRUE(own.wait_readable(2000));
        if (e.one_poll_first) {
            c.update();
            ASSERT_EQ(service.read_reply(2000), R"({"id":1,"status":0})");
        }
        if (e.reset) {
            service.reset_connection();
        } else {
            service.close_connection();
        }
        c.update();
        const int after_first = ran;
        CaptureStdout();
        for (int i = 0; i < 100; ++i) {
            c.update();
        }
        EXPECT_EQ(GetCapturedStdout(), "");
        EXPECT_EQ(ran, after_first);
        EXPECT_GE(ran, e.least);
        EXPECT_LE(ran, e.most);
    }
}

// Refuses every send while blocked, as a socket whose peer reads nothing would.
struct blockable_socket : tcp_socket {
    bool blocked = false;
    int send(const void* bytes, int count) override {
        if (blocked) {
            set_would_block(true);
            return -1;
        }
        return tcp_socket::send(bytes, count);
    }
};

TEST_F(client_test, a_reset_while_a_reply_waits_to_go_ends_everything) {
    blockable_socket blockable;
    vxpp c{blockable};
    c.register_effect("add_ball", [this] {
        ++calls;
        return vxpp::success;
    });
    connect(c);
    ASSERT_TRUE(peer.send(add_ball_burst(5)));
    ASSERT_EQ(poll_reply(c), R"({"id":1,"status":0})");
    blockable.blocked = true;
    // The handler does run, so calls becomes 2 while its reply waits in the client. The other
    // three requests have not been carried out.
    c.update(); // the second reply cannot go
    EXPECT_EQ(calls, 2);
    peer.reset_connection();
    // Sending works again from here, so it is the reset and not the refused send that must stop
    // the remaining requests.
    blockable.blocked = false;
    CaptureStdout();
    for (int i = 0; i < 20; ++i) {
        c.update();
    }
    EXPECT_EQ(GetCapturedStdout(), "");
    // Still 2: the third request was not run, although it had been sent before the reset.
    EXPECT_EQ(calls, 2);
}

// A service that ends its sending but still reads is served until the end is seen, and only then
// taken as gone: requests beyond what one poll can read are handled and answered first.
TEST_F(client_test, a_half_closed_service_is_served_until_its_end_is_seen) {
    connect();
    constexpr int sent = 100; // about 100 KiB: more than one poll reads
    ASSERT_TRUE(peer.send(add_ball_burst(sent, 950)));
    // Ends only the peer's sending side; replies can still reach it and are counted below.
    peer.half_close();
    int replies = 0;
    // Twice as many polls as requests, so a client that served them all at one per poll would have
    // had enough turns.
    for (int i = 0; i < 2 * sent; ++i) {
        client.update();
        // The first polls wait longer so that data and replies can cross the connection; after
        // that, only what has already arrived is taken.
        while (peer.read_reply(i < 3 ? 200 : 0)) {
            ++replies;
        }
    }
    EXPECT_GT(replies, 0);
    // Fewer than were sent, because the requests still waiting when the end is seen are dropped.
    EXPECT_LT(replies, sent);
    // Each handler that ran has its reply delivered, so no effect took place without the service
    // being told.
    EXPECT_EQ(calls, replies);
}

// Polls counted on a transport in memory: what one poll gets through.
struct counted_polls : testing::Test {
    memory_socket transport;
    vxpp client{transport};

    void SetUp() override {
        client.register_effect("add_ball", [] { return vxpp::success; });
        // The client is connected here already, so a test fills transport.incoming before its
        // first poll.
        client.initialize(false);
    }
    // Polls until the client has sent text, or the polls run out; the number of polls taken.
    int polls_until_sent(const std::string& text, int most = 100000) {
        // Counting starts at 1 in each call, so a second wait measures only the polls since the
        // first one ended. The text is looked for in everything sent so far and therefore has to
        // be unique within the test.
        for (int poll = 1; poll <= most; ++poll) {
            client.update();
            if (transport.sent.find(text) != std::string::npos) {
                return poll;
            }
        }
        return -1;
    }
};

TEST_F(counted_polls, empty_texts_between_requests_take_no_poll) {
    // The 983 NUL bytes are as many empty texts between two requests. The poll that answers the
    // second request has to pass over all of them, or the count would be above 1.
    transport.incoming = framed(R"({"id":1,"type":1,"code":"add_ball"})") + std::string(983, '\0') +
                         framed(R"({"id":2,"type":1,"code":"add_ball"})");
    EXPECT_EQ(polls_until_sent(framed(R"({"id":1,"status":0})")), 1);
    EXPECT_EQ(polls_until_sent(framed(R"({"id":2,"status":0})")), 1);
}

TEST_F(counted_polls, an_oversized_request_drains_at_64_kib_a_poll) {
    transport.incoming =
        framed(std::string(1024 * 1024, 'x')) + framed(R"({"id":1,"type":1,"code":"add_ball"})");
    CaptureStdout();
    // 16 polls of 64 KiB throw the megabyte away; the 17th reads the request after it.
    EXPECT_EQ(polls_until_sent(framed(R"({"id":1,"status":0})")), 17);
    EXPECT_EQ(transport.receive_calls, 17); // each poll one receive, each of the first 16 full
    EXPECT_EQ(GetCapturedStdout(),
              "[ WARNING ][vxpp::check_socket]: Dropped a request longer than 1023 bytes!\n"
              "[ INFO ][vxpp::check_socket]: 1\n"
              "[ INFO ][vxpp::check_socket]: {\"id\":1,\"status\":0}\n");
}

TEST_F(counted_polls, each_oversized_request_of_one_receive_is_named) {
    transport.incoming = framed(std::string(2000, 'x')) + framed(std::string(1024, 'y')) +
                         framed(R"({"id":1,"type":1,"code":"add_ball"})");
    CaptureStdout();
    client.update();
    EXPECT_EQ(GetCapturedStdout(),
              "[ WARNING ][vxpp::check_socket]: Dropped a request longer than 1023 bytes!\n"
              "[ WARNING ][vxpp::check_socket]: Dropped a request longer than 1023 bytes!\n"
              "[ INFO ][vxpp::check_socket]: 1\n"
              "[ INFO ][vxpp::check_socket]: {\"id\":1,\"status\":0}\n");
}

TEST_F(counted_polls, one_request_a_poll_still_holds_and_a_poll_with_nothing_costs_one_receive) {
    transport.incoming =
        framed(R"({"id":1,"type":1,"code":"add_ball"})") + framed(R"({"id":2,"type":1,"code":"add_ball"})");
    client.update();
    EXPECT_EQ(transport.sent, framed(R"({"id":1,"status":0})"));
    EXPECT_EQ(transport.receive_calls, 1); // it came back short: nothing more waited
    client.update();
    EXPECT_EQ(transport.sent, framed(R"({"id":1,"status":0})") + framed(R"({"id":2,"status":0})"));
    const long before = transport.receive_calls;
    client.update();
    EXPECT_EQ(transport.receive_calls, before + 1);
}

TEST_F(counted_polls, a_close_behind_the_requests_is_seen_by_the_next_poll) {
    transport.incoming =
        framed(R"({"id":1,"type":1,"code":"add_ball"})") + framed(R"({"id":2,"type":1,"code":"add_ball"})");
    transport.closing = true;
    client.update();
    EXPECT_EQ(transport.receive_calls, 1);
    EXPECT_EQ(transport.sent, framed(R"({"id":1,"status":0})"));
    CaptureStdout();
    client.update();
    EXPECT_EQ(GetCapturedStdout(), "");
    EXPECT_EQ(transport.sent, framed(R"({"id":1,"status":0})"));
    const long before = transport.receive_calls;
    client.update();
    EXPECT_EQ(transport.receive_calls, before); // a poll after the end touches nothing
}

// The log lines of requests that the one-pass scanner leaves to the parser (an escape, a
// floating-point number, an object): a missing field is named null, a code that is an array or
// an object by its compact text without its quotes, as the wire rule makes every code text.
TEST_F(counted_polls, requests_of_rare_forms_log_their_fields_as_the_plain_form_does) {
    const struct {
        std::string request, log;
    } cases[] = {
        {R"({"type":1,"code":"add_ball","viewer":"\u0041"})",
         "[ INFO ][vxpp::check_socket]: null\n[ INFO ][vxpp::check_socket]: {\"id\":null,\"status\":0}\n"},
        {R"({"id":"x\n","type":1})",
         "[ INFO ][vxpp::check_socket]: \"x\\n\"\n"
         "[ WARNING ][vxpp::check_socket]: The code \"null\" has not been registered!\n"},
        {R"({"id":1.50,"type":1})",
         "[ INFO ][vxpp::check_socket]: 1.5\n"
         "[ WARNING ][vxpp::check_socket]: The code \"null\" has not been registered!\n"},
        {R"({"type":1,"code":[ "add_ball" ]})",
         "[ INFO ][vxpp::check_socket]: null\n"
         "[ WARNING ][vxpp::check_socket]: The code \"[add_ball]\" has not been registered!\n"},
        {R"({"id":2,"type":1,"code":{"a" : 1}})",
         "[ INFO ][vxpp::check_socket]: 2\n"
         "[ WARNING ][vxpp::check_socket]: The code \"{a:1}\" has not been registered!\n"},
        {R"({"id":3,"type":1,"code":["a\\b",{"k":[1,2.0]}]})",
         "[ INFO ][vxpp::check_socket]: 3\n"
         "[ WARNING ][vxpp::check_socket]: The code \"[a\\\\b,{k:[1,2.0]}]\" has not been registered!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        transport.incoming += framed(c.request);
        CaptureStdout();
        client.update();
        EXPECT_EQ(GetCapturedStdout(), c.log);
    }
}

// Controls from outside reach a log line as escapes; the reply keeps the request's JSON bytes.
TEST_F(counted_polls, ids_and_codes_with_controls_are_logged_escaped_and_echoed_as_sent) {
    client.register_effect("c\xc2\x85", [] { return vxpp::success; });
    transport.incoming = framed("{\"id\":\"a\x7f"
                                "b\xc2\x85"
                                "c\xe2\x80\xa8"
                                "d\\n\",\"type\":1,\"code\":\"add_ball\"}") +
                         framed("{\"id\":2,\"type\":1,\"code\":\"x\xe2\x80\xa9\"}") +
                         framed("{\"id\":\"\xef\xbb\xbf"
                                "3\xe2\x80\xae\",\"type\":1,\"code\":\"add_ball\"}") +
                         framed("{\"id\":4,\"type\":1,\"code\":\"\xe2\x81\xa6y\"}");
    CaptureStdout();
    for (int i = 0; i < 4; ++i) {
        client.update();
    }
    EXPECT_EQ(GetCapturedStdout(),
              "[ INFO ][vxpp::check_socket]: \"a\\u007fb\\u0085c\\u2028d\\n\"\n"
              "[ INFO ][vxpp::check_socket]: {\"id\":\"a\\u007fb\\u0085c\\u2028d\\n\",\"status\":0}\n"
              "[ INFO ][vxpp::check_socket]: 2\n"
              "[ WARNING ][vxpp::check_socket]: The code \"x\\u2029\" has not been registered!\n"
              "[ INFO ][vxpp::check_socket]: \"\\ufeff3\\u202e\"\n"
              "[ INFO ][vxpp::check_socket]: {\"id\":\"\\ufeff3\\u202e\",\"status\":0}\n"
              "[ INFO ][vxpp::check_socket]: 4\n"
              "[ WARNING ][vxpp::check_socket]: The code \"\\u2066y\" has not been registered!\n");
    EXPECT_EQ(transport.sent, framed("{\"id\":\"a\x7f"
                                     "b\xc2\x85"
                                     "c\xe2\x80\xa8"
                                     "d\\n\",\"status\":0}") +
                                  framed("{\"id\":\"\xef\xbb\xbf"
                                         "3\xe2\x80\xae\",\"status\":0}"));
}

// A failing handler costs its reply only; what the poll logged before the failure still comes out.
TEST_F(client_test, a_failing_handler_costs_only_its_reply) {
    client.register_effect("throws", []() -> vxpp::status_t {
        console_log("[ INFO ][throws]: about to fail\n");
        throw std::runtime_error("boom");
    });
    connect();
    peer.send(framed(R"({"id":1,"type":1,"code":"throws"})"));
    ASSERT_TRUE(socket.wait_readable(2000));
    CaptureStdout();
    client.update();
    EXPECT_EQ(GetCapturedStdout(), "[ INFO ][vxpp::check_socket]: 1\n[ INFO ][throws]: about to fail\n");
    EXPECT_EQ(answer_of(R"({"id":1,"type":1,"code":"throws"})"), no_reply);
    EXPECT_EQ(answer_of(R"({"id":2,"type":1,"code":"add_ball"})"), R"({"id":2,"status":0})");
}

TEST_F(client_test, threaded_mode_polls_by_itself) {
    // The polling thread is detached and may outlive the test body: its client must not die first.
    static auto* own_socket = new tcp_socket;
    static auto* threaded = new vxpp{*own_socket};
    threaded->register_effect("busy", [] { return vxpp::retry; });
    threaded->initialize(true);
    ASSERT_TRUE(peer.accept());
    peer.send(framed(R"({"id":1,"type":1,"code":"busy"})"));
    EXPECT_EQ(peer.read_reply(3000), R"({"id":1,"status":3})");
    threaded->request_stop();
    peer.close_connection(); // wakes the blocking receive so the thread sees the stop and ends
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

} // namespace
