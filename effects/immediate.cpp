// The immediate effects, each a body under the effect window's guard (effects/effect_window.h).
#include "effects/immediate.h"

#include "effects/effect_window.h"
#include "host/edition.h"
#include "host/game_state.h"
#include "host/setup_outcome.h"

int_range jimmy_flag_range{0, 1};
int_range jimmy_number_range{0, 11};

namespace {

constexpr float ball_text_y = 200.0f;

// Zonkel Deluxe's new boards take balls_next_board only through the ball-count jump: without
// it a change would count for nothing. Zonkel Nights applies it at the level's first turn.
template <class E> bool next_board_reachable() {
    return !E::is_deluxe || ball_count_jump_in_place;
}

} // namespace

vxpp::status_t add_ball() {
    return in_window([](auto edition) {
        using E = decltype(edition);
        step_balls<E>(1);
        play_asset<E>(1);
        show_text<E>("Ball Added", ball_text_y);
    });
}

vxpp::status_t remove_ball() {
    return in_window([](auto edition) {
        using E = decltype(edition);
        if (E::LogicMgr::GetBallCount() < 1) {
            return vxpp::retry;
        }
        step_balls<E>(-1);
        play_asset<E>(2);
        show_text<E>("Ball Removed", ball_text_y);
        if constexpr (E::is_deluxe) {
            E::Board::Reload();
            E::InterfaceMgr::LoadGun();
        } else {
            // The count is read again: the removal above has already changed it.
            E::InterfaceMgr::SetNumBalls(E::LogicMgr::GetBallCount() - 1);
        }
        return vxpp::success;
    });
}

vxpp::status_t add_board() {
    return in_window([](auto edition) {
        if (!next_board_reachable<decltype(edition)>() || balls_next_board >= balls_next_board_max) {
            return vxpp::retry;
        }
        ++balls_next_board;
        return vxpp::success;
    });
}

vxpp::status_t remove_board() {
    return in_window([](auto edition) {
        if (!next_board_reachable<decltype(edition)>() || balls_next_board <= balls_next_board_min) {
            return vxpp::retry;
        }
        --balls_next_board;
        return vxpp::success;
    });
}

vxpp::status_t restart_board() {
    return in_window([](auto edition) {
        mark_board_restarted();
        decltype(edition)::Board::Reset();
    });
}

vxpp::status_t hard_reset() {
    return in_window([](auto edition) {
        mark_menu_returned();
        decltype(edition)::ThunderballApp::DoToMenu();
    });
}

vxpp::status_t toggle_colorblind() {
    return in_window([](auto edition) {
        using E = decltype(edition);
        // Zonkel Nights has no colour-blind operation: a success there would change nothing the
        // player sees, so the catalogue has Zonkel Deluxe alone carry it out.
        if constexpr (E::is_deluxe) {
            const bool on = switch_colorblind();
            E::ThunderballApp::SetColorblind(on);
            E::Board::SyncColorblind();
        }
    });
}

vxpp::status_t add_jimmy() {
    return in_window([](auto edition) {
        using E = decltype(edition);
        if constexpr (E::is_deluxe) {
            // Two statements: the number is drawn before the flag.
            const int number = draw(jimmy_number_range);
            const int flag = draw(jimmy_flag_range);
            E::EffectMgr::AddJimmy(flag != 0, number, 0);
        } else {
            E::EffectMgr::AddJimmy(draw(jimmy_flag_range) != 0);
        }
    });
}
