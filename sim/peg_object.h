// A peg as the game hands it to a peg-hit callback: an object whose first word points at the
// game's virtual table. The sim builds that table itself, apart from the module's view of the
// SDK, so a slot the module counts wrong cannot agree with itself: the 31st and 32nd entries
// return the peg's x and y, every other entry returns 7000 plus its index from 0 (a position
// such as 7029 on screen tells the slot), and every entry notes that it was called, so the order of
// the reads shows too.
#pragma once

#include <cstddef>
#include <string>

struct game_peg {
    const void* const* table;
    double x;
    double y;
    static constexpr std::size_t max_reads = 8;
    unsigned reads[max_reads]; // table indexes, in call order
    std::size_t read_count;
};

constexpr std::size_t peg_table_entries = 40;
constexpr unsigned peg_x_entry = 30; // the 31st
constexpr unsigned peg_y_entry = 31; // the 32nd

game_peg make_peg(double x, double y);

// "x y" for a module that reads x and then y; "slot29 x" and so on otherwise; "nothing".
std::string peg_reads_text(const game_peg& peg);
