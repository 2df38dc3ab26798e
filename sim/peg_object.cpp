// The game's peg object with a virtual table of marker entries; see peg_object.h.
#include "sim/peg_object.h"

#include "common/abi.h"

#include <utility>

namespace {

// The game's member routines take the object in ECX and return a double in ST0; a fastcall
// function of one pointer receives it in ECX as well and has no stack arguments to remove.
template <unsigned Index> double ZVX_FASTCALL entry(game_peg* peg) {
    if (peg->read_count < game_peg::max_reads) {
        peg->reads[peg->read_count++] = Index;
    }
    if (Index == peg_x_entry) {
        return peg->x;
    }
    if (Index == peg_y_entry) {
        return peg->y;
    }
    return 7000.0 + Index;
}

template <std::size_t... Index> constexpr auto make_table(std::index_sequence<Index...>) {
    using entry_fn = double(ZVX_FASTCALL*)(game_peg*);
    struct table {
        const void* entries[sizeof...(Index)];
    };
    return table{{reinterpret_cast<const void*>(static_cast<entry_fn>(&entry<Index>))...}};
}

const auto peg_table = make_table(std::make_index_sequence<peg_table_entries>{});

} // namespace

game_peg make_peg(double x, double y) {
    return game_peg{peg_table.entries, x, y, {}, 0};
}

std::string peg_reads_text(const game_peg& peg) {
    if (peg.read_count == 0) {
        return "nothing";
    }
    std::string text;
    for (std::size_t i = 0; i < peg.read_count; ++i) {
        const unsigned index = peg.reads[i];
        text += i == 0 ? "" : " ";
        text += index == peg_x_entry ? "x" : index == peg_y_entry ? "y" : "slot" + std::to_string(index);
    }
    return text;
}
