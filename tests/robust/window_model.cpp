/*
 * Predicts handler statuses from a few flags that game events, polls and the handlers themselves
 * change. Within a tick, handle must run before after_poll, so that a request is judged by the
 * window as it stood before failing texts close it.
 */
#include "tests/robust/window_model.h"

unsigned window_model::handle(const std::string& code, int ball_count) {
    constexpr unsigned success = 0;
    constexpr unsigned retry = 3;
    if (!open()) {
        return retry;
    }
    if (deluxe ? code == "electrobolt"
               : code == "dapper" || code == "lock_shot" || code == "toggle_colorblind") {
        return retry;
    }
    if (code == "add_board") {
        // From 10, five adds reach 15 and the sixth gets retry.
        return balls_next_board >= 15 ? retry : (++balls_next_board, success);
    }
    if (code == "remove_board") {
        return balls_next_board <= 5 ? retry : (--balls_next_board, success);
    }
    if (code == "remove_ball" && ball_count < 1) {
        return retry;
    }
    if (code == "restart_board") {
        // The board stays, so turn_open can reopen the window; after hard_reset only turn_start
        // can.
        turn = false;
    } else if (code == "hard_reset") {
        board = turn = false;
    }
    return success;
}

void window_model::after_poll(bool texts_fail) {
    if (open() && texts_fail) {
        board = turn = false;
    }
}

void window_model::apply(game_event event) {
    switch (event) {
    case game_event::turn_start:
        board = turn = true;
        // A level load takes effect here, so board changes made in between are lost.
        if (level_loaded) {
            level_loaded = false;
            balls_next_board = 10;
        }
        break;
    case game_event::level_load:
        level_loaded = true;
        break;
    case game_event::board_ended:
        board = turn = false;
        break;
    case game_event::turn_busy:
    case game_event::turn_busy_other:
        turn = false;
        break;
    case game_event::turn_open:
        turn = board;
        break;
    default:
        break; // no flag of the window changes
    }
}

game_event random_event(std::mt19937& rng) {
    // Weights in the order of game_event.
    static std::discrete_distribution<int> kind{8, 4, 4, 1, 2, 2, 6, 2, 1, 4, 2, 1, 2};
    // A new event fails this check until it is given a weight above.
    static_assert(static_cast<int>(game_event::count) == 13);
    return static_cast<game_event>(kind(rng));
}
