// The two game-state flags a test expects, as one value that prints itself, and the three
// states they make: no board, a board whose turn is busy, and the open effect window.
#pragma once

#include <ostream>

struct flags {
    bool board;
    bool turn;
    bool operator==(const flags& other) const { return board == other.board && turn == other.turn; }
};

inline std::ostream& operator<<(std::ostream& out, const flags& f) {
    return out << "(board " << f.board << ", turn " << f.turn << ")";
}

constexpr flags no_board{false, false};
constexpr flags turn_busy{true, false};
constexpr flags window_open{true, true};
