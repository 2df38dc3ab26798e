// The registry is complete before the client reaches for the service: the game's thread may
// poll while the start-up worker still runs, and from the moment the connection can exist a
// request must find every code. The worker is held still right after it has logged its attempt
// to connect: its standard output is a one-page pipe filled so that the lines up to that one fit
// and the next one waits. What the registry holds then is what a request would have met.
#include "client/vxpp.h"
#include "startup/startup.h"
#include "tests/support/effect_codes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

namespace {

// No title is mapped, so the edition is unknown; nothing listens on the port in this test's
// network, so the attempt fails at once and its failure line is the one that waits.
const std::string detect_line = "[ TRELVO ]: Unable to detect game!\n";
const std::string attempt_line = "[ INFO ][vxpp::initialize]: Attempting to connect to Vextra...\n";
const std::string unable_line =
    "[ ERROR ][vxpp::initialize]: Unable to connect to Vextra! Is Vextra open and ready?\n";

TEST(startup_order, the_registry_is_complete_when_the_client_first_reaches_for_the_service) {
    ASSERT_EQ(vextra_client.entry_count(), 0u);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const int page = fcntl(out[1], F_SETPIPE_SZ, 4096);
    ASSERT_EQ(page, 4096);
    const std::string filler(static_cast<std::size_t>(page) - detect_line.size() - attempt_line.size(), '.');
    ASSERT_EQ(write(out[1], filler.data(), filler.size()), static_cast<ssize_t>(filler.size()));

    std::fflush(stdout);
    const int saved_stdout = dup(1);
    ASSERT_GE(saved_stdout, 0);
    ASSERT_EQ(dup2(out[1], 1), 1);

    // Nothing below writes to standard output until it is back.
    std::thread worker(run_startup);
    int waiting = 0;
    while (ioctl(out[0], FIONREAD, &waiting) == 0 && waiting < page) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const std::size_t registered_then = vextra_client.entry_count();

    std::string output;
    char chunk[4096];
    auto drain = [&] {
        int left = 0;
        while (ioctl(out[0], FIONREAD, &left) == 0 && left > 0) {
            const ssize_t got = read(out[0], chunk, sizeof chunk);
            if (got <= 0) {
                break;
            }
            output.append(chunk, static_cast<std::size_t>(got));
        }
    };
    // The worker goes on as room comes: its last line, then it ends.
    while (output.size() < filler.size() + detect_line.size() + attempt_line.size() + unable_line.size()) {
        drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
    drain();
    std::fflush(stdout);
    dup2(saved_stdout, 1);
    close(saved_stdout);
    close(out[0]);
    close(out[1]);

    EXPECT_EQ(waiting, page);
    EXPECT_EQ(output, filler + detect_line + attempt_line + unable_line);
    EXPECT_EQ(registered_then, effect_codes.size());
    EXPECT_EQ(vextra_client.entry_count(), effect_codes.size());
}

} // namespace
