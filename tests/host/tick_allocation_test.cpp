// The per-tick pump allocates nothing, in every game state: the game calls it on every tick, and
// its text ("Balls Next Board: 10", 20 characters, past a string's inline buffer) must not be a
// new string each time. The SDK here is silent (bench/quiet_sdk.cpp): the tests' recording
// stand-in allocates for its own records.
#include "host/edition.h"
#include "host/game_state.h"
#include "tests/support/new_count.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

struct tick_state {
    const char* name;
    bool board, turn, gun;
};

TEST(tick_allocation, no_tick_allocates_in_any_game_state) {
    testing::internal::CaptureStdout(); // the client is not ready: every tick logs that
    const tick_state states[] = {
        {"no board", false, false, false},
        {"board in play", true, true, false},
        {"turn busy", true, false, false},
        {"gun locked", true, false, true},
    };
    for (const Trelvo::ZonkelVersion edition : {Trelvo::deluxe, Trelvo::nights}) {
        game_version = edition;
        for (const auto& state : states) {
            board_active = state.board;
            turn_ready = state.turn;
            gun_locked = state.gun;
            // A number that changes between ticks too: its text is rewritten in place.
            for (const std::int32_t balls : {10, 10, 15, 5, 10}) {
                balls_next_board = balls;
                const long before = new_calls();
                on_tick();
                EXPECT_EQ(new_calls() - before, 0) << state.name << ", edition " << edition << ", " << balls;
            }
        }
    }
    testing::internal::GetCapturedStdout();
    board_active = turn_ready = gun_locked = false;
    balls_next_board = 10;
}

} // namespace
