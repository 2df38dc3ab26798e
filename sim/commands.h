// The sim's command language: one command a line, from a script or standard input, each one
// echoed as "> <command>" and followed by what it caused.
#pragma once

#include "sim/session.h"

#include <string>

// One "text ..." line per text the module created since the last report, with the fields it
// may have written ("unset" where it did not).
void report_new_texts(sim_session& session);

// Runs one line of input ("#" starts a comment; a blank line does nothing).
void run_command_line(sim_session& session, const std::string& line);
