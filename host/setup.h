// The edition set-ups: what start-up puts into the running game once the edition is known. A
// greeting of the module's own, the hook of the aiming routine, the game callbacks and, in
// Zonkel Deluxe, the jump that makes new boards start with balls_next_board. Nothing of it is
// ever undone. A step that fails is logged once, as a warning, and start-up goes on; what each
// step achieved is kept in host/setup_outcome.h.
#pragma once

#include "host/edition.h"
#include "host/game_callbacks.h"

#include <array>
#include <cstdint>

// The module's greetings; the game keeps their addresses, so they live as long as the module.
extern const std::array<const char*, 4> greetings;

// Each runs once, on the start-up worker, for the detected edition, with the effects' callbacks
// of that edition (the caller's: the host names no effect).
void setup_deluxe(const game_callbacks<deluxe>& effects);
void setup_nights(const game_callbacks<nights>& effects);

// Puts the hooks the set-up created in force (the worker's last step), keeps the aim hook's
// outcome and logs its failure.
void enable_aim_hook();
