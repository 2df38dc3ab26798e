// on_tick: the game's per-tick callback. It polls the Vextra client (so every effect runs on
// the game's thread, before the rest of the tick sees its changes), holds a locked gun, and
// shows balls_next_board while the effect window is open.
#include "client/vxpp.h"
#include "common/format_text.h"
#include "host/edition.h"
#include "host/game_state.h"

#include <cstdint>
#include <string>

namespace {

// The tick's text, kept from one tick to the next and written again only when the number
// changes. "Balls Next Board: 10" is 20 characters, past std::string's inline buffer: a new
// string every tick would be a heap allocation every tick. Its room (the longest number's text
// fits) is taken once, when the module loads.
struct balls_text {
    std::string text = std::string(sizeof "Balls Next Board: -2147483648", '\0');
    std::int32_t number = 0;
    bool made = false;
};
balls_text shown_balls;

const std::string& balls_next_board_text() {
    if (!shown_balls.made || shown_balls.number != balls_next_board) {
        format_text_into(shown_balls.text, "Balls Next Board: %i", balls_next_board);
        shown_balls.number = balls_next_board;
        shown_balls.made = true;
    }
    return shown_balls.text;
}

template <class E> void after_poll() {
    // Only Zonkel Deluxe can set the gun angle; the hold does not wait for a board.
    if constexpr (E::is_deluxe) {
        if (gun_locked) {
            E::LogicMgr::SetGunAngleDegrees(locked_gun_angle);
        }
    }
    if (!effect_window_open()) {
        return;
    }
    auto* shown = E::LogicMgr::AddStandardText(balls_next_board_text(), 120.0f, 30.0f, 14);
    if (shown == nullptr) {
        mark_out_of_board();
        return;
    }
    // A new text every tick, each lasting one tick, so the number never lags a change.
    shown->field_140 = 0.0f;
    shown->life = 1;
}

} // namespace

void on_tick() {
    vextra_client.update();
    with_edition([](auto edition) { after_poll<decltype(edition)>(); });
}
