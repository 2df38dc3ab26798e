// The table of the 25 codes, in the module's registration order, and lookups in it.
#include "tools/effect_list.h"

// The order is part of the interface: the prompt lists each effect under its index plus one, so
// add_ball is 1 and no_guide is 25, and moving a row changes what a typed number sends. The kind
// decides only the group an effect is listed under.
const std::array<effect_info, 25> known_effects{{
    {"add_ball", effect_kind::immediate},
    {"remove_ball", effect_kind::immediate},
    {"add_board", effect_kind::immediate},
    {"remove_board", effect_kind::immediate},
    {"dapper", effect_kind::turn_start},
    {"super_guide", effect_kind::peg_hit},
    {"multiball", effect_kind::peg_hit},
    {"pyramid", effect_kind::peg_hit},
    {"flippers", effect_kind::peg_hit},
    {"spooky_ball", effect_kind::peg_hit},
    {"lucky_spin", effect_kind::peg_hit},
    {"fireball", effect_kind::peg_hit},
    {"zen_ball", effect_kind::peg_hit},
    {"electrobolt", effect_kind::peg_hit},
    {"timebomb", effect_kind::peg_hit},
    {"nudge", effect_kind::peg_hit},
    {"restart_board", effect_kind::immediate},
    {"hard_reset", effect_kind::immediate},
    {"toggle_colorblind", effect_kind::immediate},
    {"add_jimmy", effect_kind::immediate},
    {"boulder_ball", effect_kind::turn_start},
    {"feather_ball", effect_kind::turn_start},
    {"offset_shoot", effect_kind::turn_start},
    {"lock_shot", effect_kind::turn_start},
    {"no_guide", effect_kind::turn_start},
}};

// Compares the whole code and its case, so "Add_ball" or "add" finds nothing. The result points
// into the static table, so it stays valid for the whole run and the caller must not free it.
const effect_info* find_effect(std::string_view code) {
    for (const effect_info& effect : known_effects) {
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
    case effect_kind::peg_hit:
        return "peg hit";
    }
    // Reached only by a value outside the three enumerators; it keeps the function from ending
    // without a result.
    return "";
}

std::string known_codes_text() {
    std::string text;
    for (const effect_info& effect : known_effects) {
        if (!text.empty()) {
            text += ", ";
        }
        text += effect.code;
    }
    return text;
}
