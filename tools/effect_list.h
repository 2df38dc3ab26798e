// Lookups in the module's effect catalogue (startup/catalogue.h) for vextra-local and the demo:
// the codes zonkel-vx.dll knows, in its own order (the numbers the interactive prompt offers),
// each with the moment at which the game shows it. vextra-local refuses any other code before
// sending it.
#pragma once

#include "startup/catalogue.h"

#include <string>
#include <string_view>

// The effect with this code, or null when the module does not know it.
const effect_row* find_effect(std::string_view code);

const char* kind_name(effect_kind kind);

// "add_ball, remove_ball, ...": every known code, in order, for error messages.
std::string known_codes_text();
