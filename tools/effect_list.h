// The 25 effect codes that zonkel-vx.dll knows, in its own order (the numbers the interactive
// prompt offers), each with the moment at which the game shows it. vextra-local refuses any
// other code before sending it.
#pragma once

#include <array>
#include <string>
#include <string_view>

enum class effect_kind {
    immediate,  // acts while the request is handled
    turn_start, // queued; carried out at the next turn start or shot
    peg_hit,    // queued; granted at the next peg hit
};

struct effect_info {
    const char* code;
    effect_kind kind;
};

extern const std::array<effect_info, 25> known_effects;

// The effect with this code, or null when the module does not know it.
const effect_info* find_effect(std::string_view code);

const char* kind_name(effect_kind kind);

// "add_ball, remove_ball, ...": every known code, in order, for error messages.
std::string known_codes_text();
