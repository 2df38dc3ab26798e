// The sim's benchmark commands: the module's cost inside the game, side by side with what it
// is measured against, in one process and one run (bench/module_bench reads their lines).
//   bench-aim N                the hooked aiming routine (no offset pending) against an
//                              unhooked copy of it
//   bench-tick N LABEL         the module's idle on_tick in the game state the commands before
//                              it set up (LABEL names it) against one bare non-blocking recv
//   bench-request N LABEL ID   a tick that handles one request with that id (the service sends
//                              each as the last reply arrives) against one bare recv and send
#pragma once

#include <string>
#include <vector>

struct sim_session;

bool bench_aim(sim_session& session, const std::vector<std::string>& args);
bool bench_tick(sim_session& session, const std::vector<std::string>& args);
bool bench_request(sim_session& session, const std::vector<std::string>& args);
