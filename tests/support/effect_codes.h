// The effect codes the service sends, in the order start-up registers them: the one list the
// tests expect, written out here so that a wrong or missing entry of the module's catalogue
// cannot agree with itself. Every test takes the codes, and their number, from here; so do the
// fuzz seeds and dictionary, which fuzz/make-seeds writes from this file at build time.
#pragma once

#include <array>

// clang-format off
inline constexpr std::array effect_codes{
    "add_ball",
    "remove_ball",
    "add_board",
    "remove_board",
    "dapper",
    "super_guide",
    "multiball",
    "pyramid",
    "flippers",
    "spooky_ball",
    "lucky_spin",
    "fireball",
    "zen_ball",
    "electrobolt",
    "timebomb",
    "nudge",
    "restart_board",
    "hard_reset",
    "toggle_colorblind",
    "add_jimmy",
    "boulder_ball",
    "feather_ball",
    "offset_shoot",
    "lock_shot",
    "no_guide",
};
// clang-format on
