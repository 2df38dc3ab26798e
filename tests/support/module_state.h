// Sets the module's plain values back to what a freshly loaded module has, for tests that run
// many game sessions in one process: flags, balls_next_board, the gun lock, every pending
// counter and applied flag, the per-turn grant counts, the aim offset and its trampolines, and
// a fixed seed for the random source. The set-up's outcome is that of a set-up whose every step
// succeeded (the hook in force too), and every turn-start write site is taken as writable: the
// tests of a failed step say which one fails.
#pragma once

#include "common/random.h"
#include "effects/aim_offset.h"
#include "effects/peg_powerups.h"
#include "effects/shot_modifiers.h"
#include "host/edition.h"
#include "host/game_state.h"
#include "host/setup_outcome.h"

#include <cstdint>

inline void reset_module_state() {
    board_active = turn_ready = colorblind_on = level_loaded = false;
    balls_next_board = 10;
    gun_locked = false;
    locked_gun_angle = 0.0f;
    for (std::int32_t* counter : {&dapper_pending, &no_guide_pending, &offset_shoot_pending,
                                  &boulder_ball_pending, &feather_ball_pending, &lock_shot_pending}) {
        *counter = 0;
    }
    dapper_applied = no_guide_applied = offset_shoot_applied = boulder_ball_applied = feather_ball_applied =
        false;
    for (const powerup_row& row : powerup_rows) {
        *row.pending = 0;
    }
    reset_powerup_turn_counts();
    aim_offset_x = aim_offset_y = 0;
    offset_aim_trampoline<deluxe> = nullptr;
    offset_aim_trampoline<nights> = nullptr;
    random_engine.seed(2024);
    greeting_patched = ball_count_jump_in_place = aim_hook_created = true;
    aim_hook_enabled = true;
    guide_writable = gravity_writable = true;
    warned_write_sites = {};
}
