// The game that the native robustness runs play (fuzzing, load and soak): the module's
// callbacks registered with the stand-in SDK as the set-up would, and the game events fired on
// it between polls.
#pragma once

#include "sdk/driver.h"
#include "tests/robust/window_model.h"

// Resets the stand-in SDK, the stand-in game memory and every module value to their load
// state, detects the edition and registers the game callbacks the set-up registers, except
// the tick, which each run calls itself (on_tick) right after its poll.
void start_game(standin::edition edition);

// Fires one game event and updates the model as the module is expected to react.
void play_event(game_event event, standin::edition edition, window_model& model);
