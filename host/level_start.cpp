// The level-start step of each edition.
#include "host/level_start.h"

#include "host/edition.h"
#include "host/game_state.h"

template <class E> void apply_level_start() {
    if (!take_level_start()) {
        return;
    }
    if constexpr (!E::is_deluxe) {
        // Zonkel Deluxe takes balls_next_board itself through its ball-count patch; Zonkel
        // Nights gets the difference from the default one ball at a time.
        while (balls_next_board > balls_next_board_default) {
            --balls_next_board;
            step_balls<E>(1);
        }
        while (balls_next_board < balls_next_board_default) {
            ++balls_next_board;
            step_balls<E>(-1);
        }
        E::InterfaceMgr::SetNumBalls(E::LogicMgr::GetBallCount());
    }
    balls_next_board = balls_next_board_default;
}

template void apply_level_start<deluxe>();
template void apply_level_start<nights>();
