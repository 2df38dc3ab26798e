// Lookups in the catalogue's rows; the tools keep no table of their own.
#include "tools/effect_list.h"

// Walks effect_rows in order, either to find a row by its exact code or to join the codes into one
// text; the pointer returned is to the catalogue's own row.
const effect_row* find_effect(std::string_view code) {
    for (const effect_row& effect : effect_rows) {
        if (code == effect.code) {
            return &effect;
        }
    }
    return nullptr;
}

const char* kind_name(effect_kind kind) {
    switch (kind) {
    case effect_kind::immediate:
        return "immediate";
    case effect_kind::turn_start:
        return "turn start";
    case effect_kind::shot_start:
        return "shot start";
    case effect_kind::peg_hit:
        return "peg hit";
    }
    return "";
}

std::string known_codes_text() {
    std::string text;
    for (const effect_row& effect : effect_rows) {
        // The comma goes before each code but the first, so none trails.
        if (!text.empty()) {
            text += ", ";
        }
        text += effect.code;
    }
    return text;
}
