// board_runner: a thread of the game that runs the ball-count site over and over from before the
// module loads, as the game's own thread may while the module's start-up worker writes its jump
// there. Each run must give the count the game's code or the module's stub gives (10 for a
// fresh module); a half-written jump would give another value, stop the thread for good or
// crash the game (the sim's crash line). It runs the site through board_probe, whose record it
// then owns: the `board` command is not for a session with the runner on.
#pragma once

#include <string>

void start_board_runner();

// "board-runner runs N wrong W", or "board-runner off" when it was not started.
std::string board_runner_report();
