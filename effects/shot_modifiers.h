// The turn-start shot modifiers: dapper, no_guide, offset_shoot, boulder_ball, feather_ball
// and lock_shot. Their handlers only count requests (queue_request, effects/queued.h); the
// turn-start callback applies what is pending and announces it, the shot-start callback uses
// one turn of each applied effect up and takes or releases the gun lock.
//
// Registered forms (one template body behind each pair):
//   Zonkel Deluxe: after_begin_turn_2(on_turn_start_deluxe), on_begin_shot(on_shot_start_deluxe)
//   Zonkel Nights: after_begin_turn_2(on_turn_start_nights), on_begin_shot(on_shot_start_nights)
#pragma once

#include "host/edition.h"
#include "host/sdk.h"

#include <array>
#include <cstdint>

// Pending turns (for lock_shot: pending locks); never below 0, never reset. offset_shoot's
// counter is the aim offset's (effects/aim_offset.h).
extern std::int32_t dapper_pending;
extern std::int32_t no_guide_pending;
extern std::int32_t boulder_ball_pending;
extern std::int32_t feather_ball_pending;
extern std::int32_t lock_shot_pending;

// Set when a turn start applied the effect; only then does the shot use a turn up, so a
// request accepted mid-turn is kept for the next turn. A set flag implies a pending turn.
extern bool dapper_applied;
extern bool no_guide_applied;
extern bool offset_shoot_applied;
extern bool boulder_ball_applied;
extern bool feather_ball_applied;

// Whether the turn start's last write of each game value went in (true until one fails). A
// request that needs a value that cannot be written answers retry; one queued before the write
// failed waits, not used up, for a turn start at which the write succeeds.
extern bool guide_writable;
extern bool gravity_writable;
inline bool guide_can_be_written() {
    return guide_writable;
}
inline bool gravity_can_be_written() {
    return gravity_writable;
}

// The write sites whose failure has been logged: each is logged once, not at every turn.
extern std::array<std::uintptr_t, 3> warned_write_sites;

// The game values the turn start rewrites (at E::addresses, host/game_addresses.h).
constexpr std::uint8_t guide_shown = 0x28;
constexpr std::uint8_t guide_hidden = 0x00;
constexpr float normal_gravity = 0.05f;
constexpr float boulder_gravity = 0.5f;
constexpr float feather_gravity = 0.02f;

// The game's arguments are not needed.
void on_turn_start_deluxe(Sexy::LogicMgr*);
void on_turn_start_nights();
void on_shot_start_deluxe(Sexy::LogicMgr*, bool);
void on_shot_start_nights();
