// The peg-hit power-ups: eleven effects whose handlers only count requests
// (queue_request, effects/queued.h) and which the peg-hit callback grants, one of each kind
// per hit, in the order of powerup_rows, three kinds within a per-turn limit.
//
// Registered form: callbacks::on_peg_hit(grant_peg_powerups<deluxe>) in Zonkel Deluxe,
// callbacks::on_peg_hit(grant_peg_powerups<nights>) in Zonkel Nights.
#pragma once

#include "host/sdk.h"

#include <array>
#include <cstdint>

// Queued power-ups; never below 0, never reset (they outlive boards, levels and the menu).
extern std::int32_t super_guide_pending;
extern std::int32_t multiball_pending;
extern std::int32_t pyramid_pending;
extern std::int32_t flippers_pending;
extern std::int32_t spooky_ball_pending;
extern std::int32_t lucky_spin_pending;
extern std::int32_t fireball_pending;
extern std::int32_t zen_ball_pending;
extern std::int32_t electrobolt_pending;
extern std::int32_t timebomb_pending;
extern std::int32_t nudge_pending;

// Grants of the limited kinds in the current turn; every turn start sets them back to 0.
extern std::int32_t multiball_this_turn;
extern std::int32_t spooky_ball_this_turn;
extern std::int32_t lucky_spin_this_turn;

struct powerup_row {
    std::int32_t* pending;
    int powerup;             // the game's DoPowerup number
    std::int32_t* this_turn; // null: no per-turn limit
    int per_turn_limit;      // grants per turn while this_turn is set
    const char* peg_text;    // null: the grant is not announced
    bool nights_only;        // Zonkel Deluxe has no such power-up
};

// In the order every peg hit examines them.
extern const std::array<powerup_row, 11> powerup_rows;

// Called by the turn start (effects/shot_modifiers.cpp) to open the per-turn limits again.
void reset_powerup_turn_counts();

// The ball and the peg are handed on to the game as received; the flag is not needed.
template <class E> void grant_peg_powerups(trelvo_objects::Ball* ball, trelvo_objects::PhysObj* peg, bool);
