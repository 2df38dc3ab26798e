#include "tests/robust/robust_game.h"

#include "effects/aim_offset.h"
#include "effects/peg_powerups.h"
#include "effects/shot_modifiers.h"
#include "host/edition.h"
#include "host/game_state.h"
#include "sdk/memory.h"
#include "tests/support/module_state.h"

#include <cstdint>

namespace {

template <class E> void map_shot_values() {
    standin::map_game_memory(E::addresses.ball_gravity, 4);
    standin::map_game_memory(E::addresses.first_guide_byte, 4);
}

// The routine behind the aim hook: it only hands its arguments back.
std::uint64_t ZVX_FASTCALL unhooked_aim(void*, void*, float, float) {
    return 0;
}

// Types 14 and 17 share mark_turn_busy, so the window model must treat turn_busy and
// turn_busy_other alike.
void register_deluxe() {
    Sexy::callbacks::on(13, mark_board_ended);
    Sexy::callbacks::on(14, mark_turn_busy);
    Sexy::callbacks::on(15, mark_turn_ready);
    Sexy::callbacks::on(17, mark_turn_busy);
    Sexy::callbacks::after_begin_turn_2(on_turn_start_deluxe);
    Sexy::callbacks::on_begin_shot(on_shot_start_deluxe);
    Sexy::callbacks::on_peg_hit(grant_peg_powerups<deluxe>);
    Sexy::callbacks::on_load_level(mark_level_loaded<Sexy::Board>);
    offset_aim_trampoline<deluxe> = unhooked_aim;
}

// The same registrations on the other SDK namespace; a callback added to one edition usually needs
// its counterpart here.
void register_nights() {
    SexyNights::callbacks::on(13, mark_board_ended);
    SexyNights::callbacks::on(14, mark_turn_busy);
    SexyNights::callbacks::on(15, mark_turn_ready);
    SexyNights::callbacks::on(17, mark_turn_busy);
    SexyNights::callbacks::after_begin_turn_2(on_turn_start_nights);
    SexyNights::callbacks::on_begin_shot(on_shot_start_nights);
    SexyNights::callbacks::on_peg_hit(grant_peg_powerups<nights>);
    SexyNights::callbacks::on_load_level(mark_level_loaded<SexyNights::Board>);
    offset_aim_trampoline<nights> = unhooked_aim;
}

} // namespace

// The resets come first because they would undo the registrations and the edition chosen below.
void start_game(standin::edition edition) {
    standin::reset();
    standin::reset_game_memory();
    map_shot_values<deluxe>();
    map_shot_values<nights>();
    reset_module_state(); // the registrations below set the trampolines
    game_version = edition == standin::edition::deluxe ? Trelvo::deluxe : Trelvo::nights;
    if (edition == standin::edition::deluxe) {
        register_deluxe();
    } else {
        register_nights();
    }
}

void play_event(game_event event, standin::edition edition, window_model& model) {
    // Static, so each hit passes the same peg object and its address stays valid after the call
    // returns.
    static standin::peg hit_peg(310.0, 240.0);
    standin::game_model& game = standin::model();
    switch (event) {
    case game_event::turn_start:
        standin::fire_turn(edition);
        break;
    case game_event::shot_start:
        standin::fire_shot(edition);
        break;
    case game_event::peg_hit:
        standin::fire_peg(edition, hit_peg);
        break;
    case game_event::level_load:
        standin::fire_level(edition, "level");
        break;
    case game_event::board_ended:
        standin::fire_event(edition, 13);
        break;
    case game_event::turn_busy:
    case game_event::turn_busy_other:
        standin::fire_event(edition, event == game_event::turn_busy ? 14 : 17);
        break;
    case game_event::turn_open:
        standin::fire_event(edition, 15);
        break;
    case game_event::texts_fail:
    case game_event::texts_back:
        // No callback fires here; the flag only changes what the game answers from now on.
        game.texts_null = event == game_event::texts_fail;
        break;
    case game_event::state_change:
        // A toggle: 0 becomes 2 and 2 becomes 0.
        game.state = game.state == 2 ? 0 : 2;
        break;
    case game_event::balls_gone:
        game.ball_count = 0;
        break;
    case game_event::aim:
        if (edition == standin::edition::deluxe) {
            offset_aim_detour<deluxe>(nullptr, nullptr, 1.0f, 2.0f);
        } else {
            offset_aim_detour<nights>(nullptr, nullptr, 1.0f, 2.0f);
        }
        break;
    // The number of enumerators, not an event, so nothing is fired.
    case game_event::count:
        break;
    }
    // Runs for each event; those without a case of their own in apply, such as aim, leave the
    // model as it was.
    model.apply(event);
}
