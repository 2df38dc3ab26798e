// The effects' game callbacks of each edition (the table's shape: host/game_callbacks.h).
// Start-up hands the detected edition's table to its set-up, which registers them.
#pragma once

#include "host/game_callbacks.h"

extern const game_callbacks<deluxe> deluxe_effect_callbacks;
extern const game_callbacks<nights> nights_effect_callbacks;
