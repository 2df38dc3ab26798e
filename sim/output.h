// The simulated game's one writer of standard output, and the texts its lines are made of.
// Every line of the sim goes through sim_line; the module's own printf lines share the same
// C runtime stream, so both interleave line by line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes one line (the "\n" is added) and flushes it: a test reads the sim through a pipe and
// must never wait on a buffer. Safe from any thread (SDK registrations come from the module's
// start-up worker).
void sim_line(const std::string& line);

// The shortest text that reads back as the same float: "0.05", "12", "-138.5".
std::string float_text(float value);

// A text in double quotes with \" \\ and \xNN escapes, so that a line stays one line.
std::string quoted(const std::string& text);

// Bytes as upper-case hex pairs separated by blanks: "B8 0A 00 00 00".
std::string hex_bytes(const std::uint8_t* bytes, std::size_t size);

// "0x28"; "0x00649d80" for an address.
std::string hex_byte(std::uint8_t value);
std::string hex_word(std::uint32_t value);
// A page protection: "0x20", "0x140".
std::string protection_text(unsigned long value);
