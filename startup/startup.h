// The start-up routine: detect the edition, set it up, fill the effect registry, connect the
// Vextra client. It runs once, on the start-up worker (startup/dll_main.cpp).
#pragma once

void startup_main();

// The worker's body around startup_main: the hook engine is initialised before and every
// created hook put in force after. A failure that escapes a step is logged, and the module
// stays in the game, inert.
void run_startup();
