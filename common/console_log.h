// console_log: writes one formatted line to the process's standard output. The format carries
// the whole line ("[ INFO ][scope]: message\n"); nothing is added. The format is always one
// of the module's literals; outside text only ever fills a %s.
#pragma once

#include "common/abi.h"

void console_log(const char* format, ...) ZVX_PRINTF(1, 2);
