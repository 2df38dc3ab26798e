// format_text: printf-style formatting of the module's own texts ("Balls Next Board: %i",
// "No Guide %i Turns!"). The result is cut to 511 characters; texts that carry outside input
// (the status reply) are built elsewhere and never cut.
#pragma once

#include "common/abi.h"

#include <string>

std::string format_text(const char* format, ...) ZVX_PRINTF(1, 2);

// The same text written into out, in the room out already has: no allocation when that room
// is enough (a text the game is shown on every tick is kept and rewritten this way).
void format_text_into(std::string& out, const char* format, ...) ZVX_PRINTF(2, 3);
