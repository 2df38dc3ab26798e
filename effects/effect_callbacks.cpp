// The effects' game callbacks of each edition.
#include "effects/effect_callbacks.h"

#include "effects/aim_offset.h"
#include "effects/peg_powerups.h"
#include "effects/shot_modifiers.h"

// Gives each edition one constant table that pairs its aim detour with its own trampoline, passed
// by address because the hook engine fills it in only at set-up.
const game_callbacks<deluxe> deluxe_effect_callbacks{
    &grant_peg_powerups<deluxe>, &on_shot_start_deluxe,          &on_turn_start_deluxe,
    &offset_aim_detour<deluxe>,  &offset_aim_trampoline<deluxe>, &offset_shoot_pending,
};

// Detour and trampoline must name the same edition: offset_aim_detour<nights> calls through
// offset_aim_trampoline<nights>, which would stay null if another's address stood here.
const game_callbacks<nights> nights_effect_callbacks{
    &grant_peg_powerups<nights>, &on_shot_start_nights,          &on_turn_start_nights,
    &offset_aim_detour<nights>,  &offset_aim_trampoline<nights>, &offset_shoot_pending,
};
