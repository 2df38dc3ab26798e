// The module's values as it loads, before any game callback or test resets them: a program of
// its own, so that nothing has run before this test reads them.
#include "effects/aim_offset.h"
#include "effects/shot_modifiers.h"
#include "host/game_state.h"

#include <gtest/gtest.h>

namespace {

TEST(load_values, a_loaded_module_is_out_of_a_board_with_ten_balls_for_the_next) {
    EXPECT_EQ(balls_next_board, 10);
    EXPECT_FALSE(board_active);
    EXPECT_FALSE(turn_ready);
    EXPECT_FALSE(colorblind_on);
    EXPECT_FALSE(level_loaded);
    EXPECT_FALSE(gun_locked);
    EXPECT_EQ(offset_shoot_pending, 0);
    EXPECT_EQ(boulder_ball_pending, 0);
    EXPECT_EQ(feather_ball_pending, 0);
}

} // namespace
