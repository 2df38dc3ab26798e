// The game values the sim watches at the fixed addresses: the `memory` report, and the `mem`
// lines that tell every change since the last look. The laid-out edition's values go by plain
// names; the other edition's addresses are watched too (prefixed "deluxe." or "nights."), so a
// write into the wrong edition's memory shows.
#pragma once

#include "sim/layout.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class value_kind { gravity, byte, length, greeting, code };

struct watched_value {
    std::string name;
    std::uintptr_t address;
    value_kind kind;
    std::size_t size; // code only
};

struct memory_watch {
    std::vector<watched_value> values;
    std::vector<std::string> seen; // each value's text at the last look
};

memory_watch start_watch(game_edition edition);

// One "mem <name> <before> -> <after>" line per value that changed since the last look.
void report_changes(memory_watch& watch);

// Sets a byte or the gravity of the laid-out edition as the game itself would (the sim's own
// protection change, not reported), and takes it as seen: a test puts a value out of place to
// see the module write it again. False for another name or a value that does not parse.
bool poke_value(memory_watch& watch, const std::string& name, const std::string& value);

// The "memory ..." lines: the title text and each value of the laid-out edition, each with the
// protection of its page ("protect=0x20").
void report_memory(const memory_watch& watch);
