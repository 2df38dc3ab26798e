// One session of the sim: the edition laid out, the pause between ticks, the watch over the
// game's memory, and whether the session has ended. The commands and the benchmarks share it.
#pragma once

#include "sim/watch.h"

#include "sdk/driver.h"

struct sim_session {
    game_edition edition = game_edition::deluxe;
    int tick_ms = 10;
    memory_watch watch;
    bool done = false;
};

// Whose callbacks the game fires: `unknown` runs Deluxe's layout, so Deluxe's.
inline standin::edition fired_edition(game_edition edition) {
    return edition == game_edition::nights ? standin::edition::nights : standin::edition::deluxe;
}
