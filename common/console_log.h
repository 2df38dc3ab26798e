// console_log: writes one formatted line to the process's standard output. The format carries
// the whole line ("[ INFO ][scope]: message\n"); nothing is added. The format is always one
// of the module's literals; outside text only ever fills a %s.
//
// A thread may hold its lines for a short while (the client does for one poll): from
// console_hold until console_release its lines gather, in order, and then reach the stream in
// one write. Other threads' lines are written as they come.
#pragma once

#include "common/abi.h"

#include <cstdint>
#include <string>

void console_log(const char* format, ...) ZVX_PRINTF(1, 2);

// A game address as the value of a line's "0x%x": addresses are 32-bit in the game's process.
inline unsigned log_address(std::uintptr_t address) {
    return static_cast<unsigned>(address);
}

// From now on the calling thread's lines gather in room (cleared first; its storage is kept
// from one hold to the next, so holding allocates nothing once room has grown).
void console_hold(std::string& room);

// Writes what the calling thread held in one write, flushed, and ends the hold.
void console_release();
