// One run of vextra-local: listen on the service's port, wait for the module, send the effects
// (from the command line, a script or the prompt), check every reply, send again what is
// answered `retry`, and sum up. The program's main() only reads its arguments and calls this.
#pragma once

#include "tools/local_options.h"

#include <iosfwd>

// Returns the exit status (exit_status in local_options.h). in is read in interactive mode only.
int run_session(const local_options& options, std::istream& in, std::ostream& out, std::ostream& err);
