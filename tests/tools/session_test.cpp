// vextra-local against a scripted fake module: the test connects to it as the module would,
// reads each request and answers as each case needs: accepted, retry, broken, late, silent,
// or gone.
#include "platform/tcp_socket.h"
#include "tests/support/effect_codes.h"
#include "tests/tools/session_fixture.h"

#include <optional>
#include <thread>

namespace {

using namespace std::string_literals;

// The module's end of the connection. The session listens and this side connects, then requests
// come in and answers go out, both as JSON text ended by a NUL.
struct fake_module {
    tcp_socket socket;
    // Bytes read but not yet handed out. Whatever follows the first NUL stays here for the next
    // call of request().
    std::string received;

    // Connects once vextra-local listens.
    bool connect() {
        // The session starts on another thread and may not be listening yet, so a refused
        // connection is tried again: 200 attempts with 25 ms between them give it about 5 seconds.
        for (int attempt = 0; attempt < 200; ++attempt) {
            // The port is fixed, so two of these sessions cannot run at the same time on one
            // machine; the second could not listen.
            if (socket.initialize() && socket.open("127.0.0.1", 43384)) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    // The next request without its NUL.
    std::optional<std::string> request(int timeout_ms = 3000) {
        // One deadline covers the whole request, so a request that arrives in pieces does not get
        // the full time again for each piece.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
        while (true) {
            // Looks at the buffer before waiting, because an earlier receive may already have
            // brought the complete request.
            if (auto nul = received.find('\0'); nul != std::string::npos) {
                std::string text = received.substr(0, nul);
                // Removes the NUL along with the text; left in place, it would read as an empty
                // request next time.
                received.erase(0, nul + 1);
                return text;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  deadline - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0 || !socket.wait_readable(static_cast<int>(left))) {
                return std::nullopt;
            }
            const int n = socket.receive(tcp_socket::buffer_size);
            // A closed or failed connection looks the same to the caller as a time-out: no
            // request.
            if (n <= 0) {
                return std::nullopt;
            }
            received.append(reinterpret_cast<const char*>(socket.data()), static_cast<std::size_t>(n));
        }
    }

    void send(const std::string& bytes) {
        // A fatal assertion in a helper leaves only the helper. The test goes on, though the
        // failure is recorded.
        ASSERT_EQ(socket.send(bytes.data(), static_cast<int>(bytes.size())), static_cast<int>(bytes.size()));
    }
    void answer(int id, int status) {
        // The s suffix matters: a plain "\0" would be taken as an empty C string and add no byte,
        // and the session would wait for the end of the reply.
        send("{\"id\":" + std::to_string(id) + ",\"status\":" + std::to_string(status) + "}" + "\0"s);
    }
};

// Members are destroyed in reverse order, so the module goes before the run. The run's future
// comes from std::async and blocks on destruction until the session's thread is done, which keeps
// the streams alive as long as the thread writes to them.
struct vextra_local_session : testing::Test {
    session_run run;
    fake_module module;

    // Starts the session first, since connect() needs a listener. Callers wrap this in
    // ASSERT_NO_FATAL_FAILURE, because the assertion inside returns from this method and not from
    // the test.
    void start(local_options options, const std::string& typed = "") {
        run.start(std::move(options), typed);
        ASSERT_TRUE(module.connect());
    }
};

TEST_F(vextra_local_session, sends_each_effect_in_order_with_rising_ids) {
    ASSERT_NO_FATAL_FAILURE(start(quick_options({"add_ball", "no_guide", "multiball"})));
    for (int id = 1; id <= 3; ++id) {
        auto request = module.request();
        ASSERT_TRUE(request);
        const char* codes[] = {"add_ball", "no_guide", "multiball"};
        EXPECT_EQ(*request, request_text(id, codes[id - 1]));
        // The session sends the next effect after the answer to the last one, so leaving this out
        // would end in a time-out and not in a second request.
        module.answer(id, 0);
    }
    // The output is read only after finish(): until then the session's thread may still be writing
    // to the same streams.
    EXPECT_EQ(run.finish(), exit_all_accepted);
    const auto lines = run.exchanges();
    ASSERT_EQ(lines.size(), 3u);
    // Compares a complete exchange line, which fixes its format: id and code, the request sent,
    // the reply received, and the meaning.
    EXPECT_EQ(lines[0], "#1 add_ball | sent " + request_text(1, "add_ball") +
                            R"( | reply {"id":1,"status":0} | success)");
    EXPECT_NE(run.out.str().find("vextra-local: 3 of 3 effects accepted\n"), std::string::npos)
        << run.out.str();
}

TEST_F(vextra_local_session, a_script_pauses_after_an_answer_as_it_says) {
    auto options = quick_options({});
    options.mode = input_mode::script;
    // The wait belongs to the effect it follows: 300 ms after add_ball is answered, then nudge.
    options.effects = {{"add_ball", 300}, {"nudge", 0}};
    ASSERT_NO_FATAL_FAILURE(start(options));
    ASSERT_TRUE(module.request());
    // Taken before the answer goes out: the tool may read it, and start its pause, before
    // answer() returns here.
    const auto answering = std::chrono::steady_clock::now();
    module.answer(1, 0);
    auto second = module.request();
    ASSERT_TRUE(second);
    // Only a lower bound is checked. A busy machine may add to the pause but cannot shorten it.
    EXPECT_GE(std::chrono::steady_clock::now() - answering, std::chrono::milliseconds(300));
    EXPECT_EQ(*second, request_text(2, "nudge"));
    module.answer(2, 0);
    EXPECT_EQ(run.finish(), exit_all_accepted);
}

TEST_F(vextra_local_session, a_test_request_carries_its_type) {
    auto options = quick_options({"hard_reset"});
    options.type = 0;
    ASSERT_NO_FATAL_FAILURE(start(options));
    auto request = module.request();
    ASSERT_TRUE(request);
    // The request helper writes type 1 unless told otherwise, so the 0 here shows that the option
    // reached the request.
    EXPECT_EQ(*request, request_text(1, "hard_reset", 0));
    module.answer(1, 0);
    EXPECT_EQ(run.finish(), exit_all_accepted);
}

// A repeated request gets a new id and is not sent under its old one. Here add_board uses ids 1 to
// 3, so nudge is number 4.
TEST_F(vextra_local_session, sends_a_retry_again_until_it_is_accepted) {
    ASSERT_NO_FATAL_FAILURE(start(quick_options({"add_board", "nudge"})));
    const auto before = std::chrono::steady_clock::now();
    for (int id = 1; id <= 3; ++id) {
        auto request = module.request();
        ASSERT_TRUE(request);
        EXPECT_EQ(*request, request_text(id, "add_board"));
        // Status 3 asks for a retry, status 0 accepts: ids 1 and 2 are put off and id 3 goes
        // through.
        module.answer(id, id < 3 ? 3 : 0);
    }
    // Two pauses of --retry-ms went by.
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(20));
    auto last = module.request();
    ASSERT_TRUE(last);
    EXPECT_EQ(*last, request_text(4, "nudge"));
    module.answer(4, 0);
    EXPECT_EQ(run.finish(), exit_all_accepted);
    const auto lines = run.exchanges();
    // There is one line for each request sent, not for each effect: three for add_board and one
    // for nudge.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[0].find(R"(reply {"id":1,"status":3} | retry: again in 10 ms (1 of 10))"),
              std::string::npos);
    EXPECT_NE(lines[1].find("retry: again in 10 ms (2 of 10)"), std::string::npos);
    EXPECT_NE(lines[2].find("| success"), std::string::npos);
}

TEST_F(vextra_local_session, gives_up_after_the_last_retry) {
    auto options = quick_options({"add_ball", "dapper"});
    // Two retries mean three requests in all, the first one included, which is why the loop runs
    // to 3.
    options.retries = 2;
    ASSERT_NO_FATAL_FAILURE(start(options));
    for (int id = 1; id <= 3; ++id) {
        ASSERT_TRUE(module.request());
        module.answer(id, 3);
    }
    // The next effect is played all the same.
    auto next = module.request();
    ASSERT_TRUE(next);
    EXPECT_EQ(*next, request_text(4, "dapper"));
    module.answer(4, 0);
    // One effect given up decides the exit status, even though the effect after it was accepted.
    EXPECT_EQ(run.finish(), exit_not_all_accepted);
    const auto lines = run.exchanges();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_NE(lines[2].find("| retry: not accepted after 2 retries"), std::string::npos) << lines[2];
    EXPECT_NE(run.out.str().find("1 of 2 effects accepted; not accepted: add_ball (retry)"),
              std::string::npos);
}

TEST_F(vextra_local_session, reports_broken_replies_and_reads_on) {
    auto options = quick_options({"add_ball", "add_ball", "add_ball", "add_ball", "add_ball", "nudge"});
    // Short, because the fifth request runs into this time-out on purpose.
    options.timeout_ms = 300;
    ASSERT_NO_FATAL_FAILURE(start(options));
    // The s suffix keeps the NULs inside these strings. The third answer is 3000 bytes without a
    // NUL, over the 1024-byte limit, and the fourth begins with the NUL that ends it, so the
    // session has to drop the rest of the long reply before it reads id 4.
    const std::string answers[] = {
        "OK\0"s,                        // not JSON
        "{\"id\":9,\"status\":0}\0"s,   // an id never sent
        std::string(3000, '{'),         // no NUL in sight
        "\0{\"id\":4,\"status\":7}\0"s, // the long one's end, then a status nobody sends
        "{\"id\":5,\"status\":0}"s,     // no NUL: never complete
    };
    for (int id = 1; id <= 5; ++id) {
        auto request = module.request();
        ASSERT_TRUE(request) << id;
        module.send(answers[id - 1]);
    }
    // The unfinished reply is ended now: late, it changes nothing; the answer after it counts.
    auto request = module.request();
    ASSERT_TRUE(request);
    // The first NUL completes the reply to request 5, whose time-out has passed. Then comes the
    // full reply to request 6, which must be matched to its own request.
    module.send("\0{\"id\":6,\"status\":0}\0"s);
    EXPECT_EQ(run.finish(), exit_not_all_accepted);
    const auto lines = run.exchanges();
    // Six requests give six lines, and the late reply to request 5 adds the seventh, placed before
    // the line of request 6.
    ASSERT_EQ(lines.size(), 7u) << run.out.str();
    EXPECT_NE(lines[0].find("| reply OK | broken reply: not JSON"), std::string::npos) << lines[0];
    EXPECT_NE(lines[1].find("| broken reply: id 9, expected 2"), std::string::npos) << lines[1];
    EXPECT_NE(lines[2].find("| broken reply: no NUL within 1024 bytes"), std::string::npos) << lines[2];
    EXPECT_NE(lines[3].find("| status 7: not a status the module answers"), std::string::npos) << lines[3];
    EXPECT_NE(lines[4].find("| no reply | no reply within 300 ms"), std::string::npos) << lines[4];
    EXPECT_EQ(lines[5],
              R"(#5 add_ball | late reply {"id":5,"status":0} | came after its time-out; not counted)");
    EXPECT_NE(lines[6].find("#6 nudge | sent"), std::string::npos) << lines[6];
    EXPECT_NE(lines[6].find("| success"), std::string::npos) << lines[6];
    EXPECT_NE(run.out.str().find(
                  "1 of 6 effects accepted; not accepted: add_ball (broken reply), add_ball "
                  "(broken reply), add_ball (broken reply), add_ball (status 7), add_ball (no reply)"),
              std::string::npos)
        << run.out.str();
}

TEST_F(vextra_local_session, ends_clearly_when_the_module_goes_away) {
    ASSERT_NO_FATAL_FAILURE(start(quick_options({"add_ball", "fireball", "zen_ball"})));
    ASSERT_TRUE(module.request());
    module.answer(1, 0);
    ASSERT_TRUE(module.request());
    // Closes after request 2 was read and before it is answered, so the session is waiting for a
    // reply when the connection ends.
    module.socket.close();
    EXPECT_EQ(run.finish(), exit_not_all_accepted);
    const auto lines = run.exchanges();
    // The third effect has no exchange line because it was never sent; it appears in the summary
    // as "not sent".
    ASSERT_EQ(lines.size(), 2u) << run.out.str();
    EXPECT_NE(lines[1].find("#2 fireball | sent"), std::string::npos);
    EXPECT_NE(lines[1].find("| no reply | the module closed the connection"), std::string::npos) << lines[1];
    EXPECT_NE(run.err.str().find("vextra-local: the module closed the connection"), std::string::npos);
    EXPECT_NE(run.out.str().find("1 of 3 effects accepted; not accepted: fireball (connection closed), "
                                 "zen_ball (not sent)"),
              std::string::npos)
        << run.out.str();
}

// The typed text holds two ways to name an effect, a blank line, a name with spaces around it, two
// refused entries and the list command. Only three entries become requests.
TEST_F(vextra_local_session, the_prompt_takes_numbers_and_codes_and_refuses_the_rest) {
    auto options = quick_options({});
    options.mode = input_mode::interactive;
    // One number past the last, and the last.
    const std::string count = std::to_string(effect_codes.size());
    const std::string past = std::to_string(effect_codes.size() + 1);
    ASSERT_NO_FATAL_FAILURE(
        start(options, "1\n\n  no_guide  \nfly\n" + past + "\nlist\n" + count + "\nquit\nadd_ball\n"));
    // What the typed lines must turn into, in order: number 1, the trimmed code, and the highest
    // number. The refused entries use up no id, so the ids still run 1, 2, 3.
    const char* expected[] = {"add_ball", "no_guide", effect_codes.back()};
    for (int id = 1; id <= 3; ++id) {
        auto request = module.request();
        ASSERT_TRUE(request);
        EXPECT_EQ(*request, request_text(id, expected[id - 1]));
        module.answer(id, 0);
    }
    // Refused input is not an effect that failed, so it neither changes the exit status nor counts
    // in the summary's total.
    EXPECT_EQ(run.finish(), exit_all_accepted);
    const std::string out = run.out.str();
    EXPECT_NE(out.find("unknown effect \"fly\"; give a number from 1 to " + count + " or one of: add_ball,"),
              std::string::npos);
    EXPECT_NE(out.find("unknown effect \"" + past + "\""), std::string::npos);
    // The list shows every code with its number, twice (at the start and for `list`).
    for (std::size_t number = 1; number <= effect_codes.size(); ++number) {
        const std::string entry = std::to_string(number) + " " + effect_codes[number - 1];
        const auto first = out.find(entry);
        ASSERT_NE(first, std::string::npos) << entry;
        // Searching on from just past the first hit proves a second copy of the entry.
        EXPECT_NE(out.find(entry, first + 1), std::string::npos) << entry;
    }
    EXPECT_NE(out.find("3 of 3 effects accepted"), std::string::npos);
    EXPECT_EQ(module.request(200), std::nullopt); // nothing after quit
}

TEST(vextra_local_waiting, says_what_to_check_when_no_module_comes) {
    session_run run;
    auto options = quick_options({"add_ball"});
    // Overrides the 10 seconds of the quick options, so the test waits about one second for a
    // module that never comes.
    options.wait_s = 1;
    run.start(options);
    EXPECT_EQ(run.finish(), exit_no_module);
    // The notice of waiting goes to the normal output, the failure with its advice to the error
    // output.
    EXPECT_NE(run.out.str().find("waiting up to 1 s for zonkel-vx.dll to connect"), std::string::npos);
    EXPECT_NE(run.err.str().find("no module connected within 1 s. Check that zonkel-vx.dll is installed"),
              std::string::npos)
        << run.err.str();
}

TEST(vextra_local_waiting, says_so_when_the_port_is_taken) {
    tcp_listener other;
    // Held until the test ends, so the session cannot get the port. The exit status is the same as
    // when no module comes; the message on the error output tells the two apart.
    ASSERT_TRUE(other.listen("127.0.0.1", 43384));
    session_run run;
    run.start(quick_options({"add_ball"}));
    EXPECT_EQ(run.finish(), exit_no_module);
    EXPECT_NE(run.err.str().find("cannot listen on 127.0.0.1:43384"), std::string::npos) << run.err.str();
}

} // namespace
