// What the edition set-up achieved, step by step. An effect whose carrying-out needs a step
// that failed answers retry rather than a success the game never shows: the viewer would pay
// for nothing. False at load: nothing is in the game before the set-up has run.
#pragma once

#include <atomic>

// Written on the start-up worker before the client becomes ready (the client's ready flag
// publishes them); read by the effect handlers on the game's thread.
extern bool greeting_patched;
extern bool ball_count_jump_in_place; // Zonkel Deluxe only: balls_next_board reaches new boards
extern bool aim_hook_created;

// The aim hook is created and in force: offset_shoot can displace the aim. The worker puts it in
// force after the client may already be ready, so this one is published on its own.
extern std::atomic<bool> aim_hook_enabled;
inline bool aim_hook_in_force() {
    return aim_hook_enabled.load(std::memory_order_acquire);
}
