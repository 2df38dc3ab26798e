// The effect catalogue: every effect code the module registers, in the order start-up registers
// them, with its kind, the editions that carry it out and its handler. It is the one place the
// module spells the codes out; vextra-local and the demo take codes and kinds from it too.
//
// The rows stand once, in ZVX_EFFECT_CATALOGUE below; each user expands them with a row macro
// of its own, row(code, kind, editions, handler...), the handler last since its template
// arguments may hold a comma. The module's table (startup/catalogue.cpp) keeps the handler;
// effect_rows, below, drops it, so the tools read the codes without linking a single effect.
#pragma once

#include "client/vxpp.h"

#include <array>
#include <cstddef>

// When the game shows an effect.
enum class effect_kind {
    immediate,  // acts while its request is handled
    turn_start, // counted; carried out at the next turn start
    shot_start, // counted; carried out at the next shot
    peg_hit,    // counted; granted at the next peg hit
};

// The editions that carry an effect out. The code is registered in both: the other edition has
// nothing to do it with (no hat, no gun hold, no colour-blind mode, no such power-up) and
// answers retry, since a success would make the viewer pay for nothing.
enum class effect_editions {
    both,
    deluxe_only,
    nights_only,
};

// clang-format off
#define ZVX_EFFECT_CATALOGUE(row) \
    row("add_ball",          immediate,  both,        add_ball) \
    row("remove_ball",       immediate,  both,        remove_ball) \
    row("add_board",         immediate,  both,        add_board) \
    row("remove_board",      immediate,  both,        remove_board) \
    row("dapper",            turn_start, deluxe_only, queue_request<dapper_pending>) \
    row("super_guide",       peg_hit,    both,        queue_request<super_guide_pending>) \
    row("multiball",         peg_hit,    both,        queue_request<multiball_pending>) \
    row("pyramid",           peg_hit,    both,        queue_request<pyramid_pending>) \
    row("flippers",          peg_hit,    both,        queue_request<flippers_pending>) \
    row("spooky_ball",       peg_hit,    both,        queue_request<spooky_ball_pending>) \
    row("lucky_spin",        peg_hit,    both,        queue_request<lucky_spin_pending>) \
    row("fireball",          peg_hit,    both,        queue_request<fireball_pending>) \
    row("zen_ball",          peg_hit,    both,        queue_request<zen_ball_pending>) \
    row("electrobolt",       peg_hit,    nights_only, queue_request<electrobolt_pending>) \
    row("timebomb",          peg_hit,    both,        queue_request<timebomb_pending>) \
    row("nudge",             peg_hit,    both,        queue_request<nudge_pending>) \
    row("restart_board",     immediate,  both,        restart_board) \
    row("hard_reset",        immediate,  both,        hard_reset) \
    row("toggle_colorblind", immediate,  deluxe_only, toggle_colorblind) \
    row("add_jimmy",         immediate,  both,        add_jimmy) \
    row("boulder_ball",      turn_start, both,        queue_request_when<boulder_ball_pending, gravity_can_be_written>) \
    row("feather_ball",      turn_start, both,        queue_request_when<feather_ball_pending, gravity_can_be_written>) \
    row("offset_shoot",      turn_start, both,        queue_request_when<offset_shoot_pending, aim_hook_in_force>) \
    row("lock_shot",         shot_start, deluxe_only, queue_request<lock_shot_pending>) \
    row("no_guide",          turn_start, both,        queue_request_when<no_guide_pending, guide_can_be_written>)
// clang-format on

struct effect_row {
    const char* code;
    effect_kind kind;
    effect_editions editions;
};

#define ZVX_EFFECT_ROW(code, kind, editions, ...)                                                            \
    effect_row{code, effect_kind::kind, effect_editions::editions},
inline constexpr std::array effect_rows{ZVX_EFFECT_CATALOGUE(ZVX_EFFECT_ROW)};
#undef ZVX_EFFECT_ROW

inline constexpr bool carried_out_in(effect_editions editions, bool deluxe) {
    return editions == effect_editions::both || (editions == effect_editions::deluxe_only) == deluxe;
}

// The module's table: each row with its handler. The handler of an effect that only one edition
// carries out answers retry in the other, and changes nothing there.
using effect_handler = vxpp::status_t (*)();

struct catalogue_entry {
    effect_row row;
    effect_handler handler;
};

extern const std::array<catalogue_entry, effect_rows.size()> effect_catalogue;

// One register_effect call per entry, in catalogue order.
void register_catalogue(vxpp& client);
