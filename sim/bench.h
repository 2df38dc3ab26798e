// The sim's benchmark commands: the module's cost inside the game, side by side with what it
// is measured against, in one process and one run.
//   bench-aim N   the hooked aiming routine (no offset pending) against an unhooked copy
//   bench-tick N  the module's idle on_tick against one bare non-blocking recv
#pragma once

#include <string>
#include <vector>

struct sim_session;

bool bench_aim(sim_session& session, const std::vector<std::string>& args);
bool bench_tick(sim_session& session, const std::vector<std::string>& args);
