// on_tick: the game's per-tick callback. It polls the Vextra client (so every effect runs on
// the game's thread, before the rest of the tick sees its changes), holds a locked gun, and
// shows balls_next_board while the effect window is open.
#include "client/vxpp.h"
#include "common/format_text.h"
#include "host/edition.h"
#include "host/game_state.h"

namespace {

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
    const std::string text = format_text("Balls Next Board: %i", balls_next_board);
    auto* shown = E::LogicMgr::AddStandardText(text, 120.0f, 30.0f, 14);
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
