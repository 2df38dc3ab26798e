// The turn-start and shot-start callbacks, one template body each for both editions. The
// order of the steps is the game-visible contract: texts, sounds and writes come out in it.
#include "effects/shot_modifiers.h"

#include "common/format_text.h"
#include "effects/aim_offset.h"
#include "effects/peg_powerups.h"
#include "host/edition.h"
#include "host/game_state.h"
#include "host/level_start.h"
#include "platform/game_memory.h"

std::int32_t dapper_pending = 0;
std::int32_t no_guide_pending = 0;
std::int32_t boulder_ball_pending = 0;
std::int32_t feather_ball_pending = 0;
std::int32_t lock_shot_pending = 0;

bool dapper_applied = false;
bool no_guide_applied = false;
bool offset_shoot_applied = false;
bool boulder_ball_applied = false;
bool feather_ball_applied = false;

namespace {

// The guide bytes lie in the game's code: each one is written under its own protection change,
// and a byte whose protection cannot be changed is left as it is.
template <class E> void write_guide(std::uint8_t value) {
    patch_game_value(E::addresses.first_guide_byte, value);
    patch_game_value(E::addresses.second_guide_byte, value);
}

template <class E> void write_ball_gravity(float gravity) {
    patch_game_value(E::addresses.ball_gravity, gravity);
}

// Each announcement counts down the turns left, this one included; the last is plain.
template <class E>
void announce_turns(std::int32_t pending, const std::string& counted, const char* last, float y) {
    show_text<E>(pending > 1 ? counted : last, y);
}

// A ball modifier's turn: its gravity, its countdown, and its sound when it may play one.
template <class E>
void apply_ball(float gravity, std::int32_t pending, const std::string& counted, const char* last, int asset,
                bool sound) {
    write_ball_gravity<E>(gravity);
    announce_turns<E>(pending, counted, last, 170.0f);
    if (sound) {
        play_asset<E>(asset);
    }
}

template <class E> void on_turn_start_for() {
    mark_turn_started();
    reset_powerup_turn_counts();

    if constexpr (E::is_deluxe) {
        if (dapper_pending > 0) {
            E::LogicMgr::SetWearHat(1);
            show_text<E>("Very Dapper!", 140.0f);
            dapper_applied = true;
        } else {
            E::LogicMgr::SetWearHat(0);
        }
    }

    if (no_guide_pending > 0) {
        write_guide<E>(guide_hidden);
        announce_turns<E>(no_guide_pending, format_text("No Guide %i Turns!", no_guide_pending), "No Guide!",
                          230.0f);
        no_guide_applied = true;
    } else {
        write_guide<E>(guide_shown);
    }

    if (offset_shoot_pending > 0) {
        // A dapper turn keeps the last offset and stays silent.
        if (!dapper_applied) {
            draw_aim_offset();
            play_asset<E>(0);
        }
        announce_turns<E>(offset_shoot_pending, format_text("Offset Shot %i Turns!", offset_shoot_pending),
                          "Offset Shot!", 200.0f);
        offset_shoot_applied = true;
    }

    // At most one turn-start sound: the ball's only when neither offset nor dapper played first.
    const bool ball_sound = !offset_shoot_applied && !dapper_applied;
    if (boulder_ball_pending > 0) {
        apply_ball<E>(boulder_gravity, boulder_ball_pending,
                      format_text("Boulder Ball %i Turns!", boulder_ball_pending), "Boulder Ball!", 3,
                      ball_sound);
        boulder_ball_applied = true;
    } else if (feather_ball_pending > 0) {
        // Feather balls wait until no boulder ball is left.
        apply_ball<E>(feather_gravity, feather_ball_pending,
                      format_text("Feather Ball %i Turns!", feather_ball_pending), "Feather Ball!", 1,
                      ball_sound);
        feather_ball_applied = true;
    } else {
        write_ball_gravity<E>(normal_gravity);
    }

    apply_level_start<E>();
}

// Uses one turn of an applied effect up; a request that came in after the turn start is kept.
bool use_up_turn(std::int32_t& pending, bool& applied) {
    if (pending > 0 && applied) {
        applied = false;
        --pending;
        return true;
    }
    return false;
}

template <class E> void on_shot_start_for() {
    use_up_turn(dapper_pending, dapper_applied);
    use_up_turn(offset_shoot_pending, offset_shoot_applied);
    use_up_turn(no_guide_pending, no_guide_applied);
    if (!use_up_turn(boulder_ball_pending, boulder_ball_applied)) {
        use_up_turn(feather_ball_pending, feather_ball_applied);
    }

    // A lock holds the aim after the shot that took it; the next shot releases it without
    // taking another, so queued locks fall on every other aim.
    if (lock_shot_pending > 0 && !gun_locked) {
        draw_aim_offset();
        play_asset<E>(0);
        show_text<E>("Lock Shot!", 200.0f);
        gun_locked = true;
        locked_gun_angle = E::LogicMgr::GetGunAngleDegrees();
        --lock_shot_pending;
    } else {
        gun_locked = false;
    }
}

} // namespace

void on_turn_start_deluxe(Sexy::LogicMgr*) {
    on_turn_start_for<deluxe>();
}

void on_turn_start_nights() {
    on_turn_start_for<nights>();
}

void on_shot_start_deluxe(Sexy::LogicMgr*, bool) {
    on_shot_start_for<deluxe>();
}

void on_shot_start_nights() {
    on_shot_start_for<nights>();
}
