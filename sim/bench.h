// The sim's benchmark commands: the module's cost inside the game, side by side with what it
// is measured against, in one process and one run (bench/module_bench reads their lines).
//   bench-aim N                the hooked aiming routine (no offset pending) against an
//                              unhooked copy of it
//   bench-tick N LABEL         the module's idle on_tick in the game state the commands before
//                              it set up (LABEL names it) against one bare non-blocking recv
//   bench-request N LABEL ID PORT  a tick that handles one request with that id (the service
//                              sends each as the last reply arrives) against one bare recv and
//                              send on a connection to 127.0.0.1:PORT, whose service does the same
//   bench-junk N               a tick that drops an oversized request of 64 KiB (the service
//                              sends it whole) against a tick that handles one short request
#pragma once

#include "sim/layout.h"

#include <string>
#include <vector>

// Each takes the edition whose game runs and the command's words; false on a usage error.
bool bench_aim(game_edition edition, const std::vector<std::string>& args);
bool bench_tick(game_edition edition, const std::vector<std::string>& args);
bool bench_request(game_edition edition, const std::vector<std::string>& args);
bool bench_junk(game_edition edition, const std::vector<std::string>& args);
