// format_text: printf-style formatting of the module's own texts ("Balls Next Board: %i",
// "No Guide %i Turns!"). The result is cut to 511 characters; texts that carry outside input
// (the status reply) are built elsewhere and never cut.
#pragma once

#include "common/abi.h"

#include <string>

std::string format_text(const char* format, ...) ZVX_PRINTF(1, 2);
