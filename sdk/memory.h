// The stand-in for the game's memory at its fixed addresses, behind read_game_memory and
// patch_game_memory (platform/game_memory.h). A test maps the few regions it needs (zero
// bytes), fills or inspects them, and can make the protection change over an address fail (a
// data write there fails too: its page is taken as one that must be made writable first).
// Each successful patch is logged, so a test can tell one write of two bytes from two writes
// of one byte each, and each read is logged, so a test can tell which addresses were probed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace standin {

struct memory_range {
    std::uintptr_t address;
    std::size_t size;
    bool operator==(const memory_range& other) const {
        return address == other.address && size == other.size;
    }
};
using protection_change = memory_range;

// Maps size zero bytes at a game address (a region overlapping an earlier one replaces it).
void map_game_memory(std::uintptr_t address, std::size_t size);

// The mapped byte at a game address; throws std::out_of_range when it is not mapped.
std::uint8_t& game_byte(std::uintptr_t address);

// The mapped bytes from a game address to the end of its region, or null when not mapped.
std::uint8_t* game_bytes(std::uintptr_t address);

// While set, changing the protection of any range that contains this address fails.
void fail_protection_at(std::uintptr_t address, bool fail);

// Every successful patch, in order.
const std::vector<protection_change>& protection_changes();

// Every successful data write (write_game_data), in order: a data value needs no code bracket.
const std::vector<memory_range>& data_writes();

// The stores of every live code write (patch_live_code), in order.
struct code_store {
    std::uintptr_t address;
    std::vector<std::uint8_t> bytes;
    bool operator==(const code_store& other) const {
        return address == other.address && bytes == other.bytes;
    }
};
const std::vector<code_store>& code_stores();

// Every read asked for, mapped or not, in order.
const std::vector<memory_range>& game_reads();

// Unmaps everything, forgets the failing addresses and both logs.
void reset_game_memory();

} // namespace standin
