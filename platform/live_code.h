// live_code: the order of the stores that put a new instruction over code that another thread may
// be running at the same time, so that no thread ever runs a mix of the old bytes and the new.
//
// Why this order: a 5-byte jump can be one store only when it lies in one aligned 8-byte block
// (one locked 8-byte store of the block, its other bytes kept). The Zonkel Deluxe ball-count
// site, 0x45de5c..0x45de60, crosses the 8-byte boundary at 0x45de60, so a plain copy is two
// stores or more, and a thread that ran the site between them would take the jump's opcode with
// a half-old displacement: a jump to a wrong address. Instead:
//   1. the first two bytes become EB FE, a short jump to itself, in one 2-byte store: a thread
//      that reaches the site from now on waits there, one that was past it has left the old
//      instruction whole;
//   2. the bytes after the first two are written: no thread runs them now;
//   3. the first two bytes get their new value in one 2-byte store, which lets the waiting
//      thread go on into the new instruction, whole.
// This needs the first two bytes within one cache line (a 2-byte store there is atomic), an old
// instruction at least as long as the new one starting at the address, and no jump into its
// middle: true of the one instruction the ball-count jump replaces.
#pragma once

#include <cstddef>
#include <cstdint>

// store(offset, bytes, count) writes count bytes at the site's offset; count 2 must be one store.
template <class Store> void store_live_code(const std::uint8_t* bytes, std::size_t size, Store&& store) {
    static constexpr std::uint8_t self_jump[2] = {0xEB, 0xFE}; // EB FE: JMP -2 (to itself)
    store(0, self_jump, 2);
    store(2, bytes + 2, size - 2);
    store(0, bytes, 2);
}

// Whether the first two bytes at address lie in one 64-byte cache line.
constexpr bool live_code_head_fits(std::uintptr_t address) {
    return address % 64 != 63;
}
