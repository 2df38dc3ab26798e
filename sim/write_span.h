// Which bytes a write inside a protection bracket changed. A protection change that makes a
// range writable opens a bracket (a copy of the pages it touches); the change that sets the
// same range back closes it and tells the span of bytes that differ from the copy. A span that
// reaches past the bracket is a write over more bytes than were made writable, which faults
// in the real game only when it crosses into another page.
#pragma once

#include <cstdint>

struct write_span {
    std::uint32_t first = 0;
    std::uint32_t end = 0; // first == end: nothing changed
};

// Not thread-safe: the observer calls both under its own lock.
void open_write_bracket(std::uint32_t address, std::uint32_t size);
// False when no bracket over exactly this range is open.
bool close_write_bracket(std::uint32_t address, std::uint32_t size, write_span& changed);
