// The seam to the game's memory at its fixed addresses. In the module these are real reads
// and writes in the game process; tests link a stand-in with a small map of game bytes.
#pragma once

#include <cstddef>
#include <cstdint>

// Copies size bytes from a game address; false (and nothing copied) if any of them cannot be read.
bool read_game_memory(std::uintptr_t address, void* out, std::size_t size);

// Writes size bytes at a game address: the protection of exactly those bytes is changed to
// execute-read-write, the bytes are written and the previous protection is restored. If the
// protection cannot be changed, nothing is written and the result is false.
bool patch_game_memory(std::uintptr_t address, const void* bytes, std::size_t size);

template <class T> bool patch_game_value(std::uintptr_t address, const T& value) {
    return patch_game_memory(address, &value, sizeof value);
}
