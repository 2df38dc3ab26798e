// console_log writes each line whole: lines logged from two threads at once, beside the game's
// own output on the same stream (one fwrite a line), never break into one another.
#include "common/console_log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>
#include <thread>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

// Two threads log through console_log while the test's own thread writes to stdout, and the
// captured output is then tallied by line. Counting makes the check independent of how the threads
// interleave: a broken line shows up as an unexpected key and a lower count. Capturing must start
// before the threads do and end after both are joined.
std::map<std::string, int> count_lines(const std::string& output) {
    std::map<std::string, int> counts;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) {
        ++counts[line];
    }
    return counts;
}

TEST(console_log, lines_from_several_writers_stay_whole) {
    constexpr int each = 2000;
    const std::string id(200, 'i');
    const std::string worker_line = "[ INFO ][vxpp::check_socket]: " + id;
    const std::string tick_line =
        "[ ERROR ][vxpp::update]: vxpp is not ready! vxpp::initalize has not been ran yet!";
    const std::string game_line = "ready";

    CaptureStdout();
    std::thread worker([&] {
        for (int i = 0; i < each; ++i) {
            console_log("[ INFO ][vxpp::check_socket]: %s\n", id.c_str());
        }
    });
    // The loop bound is a constexpr whose value alone is read, so this lambda needs no capture,
    // unlike the worker's, which refers to id.
    std::thread tick([] {
        for (int i = 0; i < each; ++i) {
            console_log(
                "[ ERROR ][vxpp::update]: vxpp is not ready! vxpp::initalize has not been ran yet!\n");
        }
    });
    for (int i = 0; i < each; ++i) {
        // Six bytes, the newline included, go out in one call, so the stream's lock covers the
        // whole line.
        std::fwrite("ready\n", 1, 6, stdout);
        std::fflush(stdout);
    }
    worker.join();
    tick.join();
    const auto counts = count_lines(GetCapturedStdout());

    // The keys carry no newline because getline strips it. Comparing whole maps also rejects any
    // fourth kind of line.
    const std::map<std::string, int> expected{{worker_line, each}, {tick_line, each}, {game_line, each}};
    EXPECT_EQ(counts, expected);
}

TEST(console_log, a_line_longer_than_any_request_comes_out_whole) {
    // Any cut to a shorter fixed buffer would lose part of these 5000 characters or the final
    // newline and fail the comparison.
    const std::string what(5000, 'w');
    CaptureStdout();
    console_log("[ ERROR ][startup_worker]: Start-up failed: %s\n", what.c_str());
    EXPECT_EQ(GetCapturedStdout(), "[ ERROR ][startup_worker]: Start-up failed: " + what + "\n");
}

// A held thread's lines gather in order and come out together at the release, the room emptied
// for the next hold; another thread's lines meanwhile are written as they come.
TEST(console_log, held_lines_come_out_together_at_the_release) {
    std::string room = "left over";
    CaptureStdout();
    console_hold(room);
    console_log("[ INFO ][a]: %s\n", "one");
    console_log("[ INFO ][b]: %s\n", std::string(3000, 'x').c_str());
    std::thread([] { console_log("[ INFO ][worker]: as it comes\n"); }).join();
    EXPECT_EQ(GetCapturedStdout(), "[ INFO ][worker]: as it comes\n");
    EXPECT_EQ(room, "[ INFO ][a]: one\n[ INFO ][b]: " + std::string(3000, 'x') + "\n");
    CaptureStdout();
    console_release();
    console_log("[ INFO ][c]: after\n");
    EXPECT_EQ(GetCapturedStdout(),
              "[ INFO ][a]: one\n[ INFO ][b]: " + std::string(3000, 'x') + "\n[ INFO ][c]: after\n");
    EXPECT_EQ(room, "");
}

} // namespace
