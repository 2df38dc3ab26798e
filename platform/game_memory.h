// The seam to the game's memory at its fixed addresses. In the module these are real reads
// and writes in the game process; tests link a stand-in with a small map of game bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Copies size bytes from a game address; false (and nothing copied) if any of them cannot be read.
bool read_game_memory(std::uintptr_t address, void* out, std::size_t size);

// Writes size bytes of code at a game address: the protection of exactly those bytes is changed to
// execute-read-write, the bytes are written and the previous protection is restored. If the
// protection cannot be changed, nothing is written and the result is false. A value of 1, 2 or
// 4 bytes within one cache line is written in one store, so that the game's thread, which may
// run the code holding it, never reads half of the old value and half of the new.
bool patch_game_memory(std::uintptr_t address, const void* bytes, std::size_t size);

// Writes size bytes of a data value at a game address: in one plain store when its page is
// writable as it is, else under a read-write protection change over exactly those bytes and back.
// A data page never becomes executable. False (nothing written) if the bytes are neither
// writable nor can be made so. The same store rules as patch_game_memory.
bool write_game_data(std::uintptr_t address, const void* bytes, std::size_t size);

// Writes an instruction of 3 to 8 bytes over code that the game's thread may be running, in the
// order of platform/live_code.h, under one protection change over exactly those bytes. False
// (nothing written) if the protection cannot be changed or the first two bytes would span two
// cache lines.
bool patch_live_code(std::uintptr_t address, const void* bytes, std::size_t size);

template <class T> bool patch_game_value(std::uintptr_t address, const T& value) {
    return patch_game_memory(address, &value, sizeof value);
}

template <class T> bool write_game_value(std::uintptr_t address, const T& value) {
    return write_game_data(address, &value, sizeof value);
}
