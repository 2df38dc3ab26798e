// The turn-start and shot-start callbacks, one template body each for both editions. The
// order of the steps is the game-visible contract: texts, sounds and writes come out in it.
#include "effects/shot_modifiers.h"

#include "common/console_log.h"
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

bool guide_writable = true;
bool gravity_writable = true;
std::array<std::uintptr_t, 3> warned_write_sites{};

namespace {

// True the first time a site fails; the sites are fixed game addresses, three of them.
bool first_failure_at(std::uintptr_t address) {
    for (std::uintptr_t& site : warned_write_sites) {
        if (site == address) {
            return false;
        }
        if (site == 0) {
            site = address;
            return true;
        }
    }
    return false;
}

// The guide bytes lie in the game's code: each one is written under its own protection change.
// They change together or not at all: a second byte that cannot follow takes the first back, so
// the game never shows half a guide.
template <class E> bool write_guide(std::uint8_t value) {
    const std::uintptr_t first = E::addresses.first_guide_byte;
    const std::uintptr_t second = E::addresses.second_guide_byte;
    std::uint8_t first_before = 0;
    const bool known = read_game_memory(first, &first_before, sizeof first_before);
    std::uintptr_t failed = first;
    if (patch_game_value(first, value)) {
        if (patch_game_value(second, value)) {
            guide_writable = true;
            return true;
        }
        failed = second;
        if (known) {
            patch_game_value(first, first_before);
        }
    }
    guide_writable = false;
    if (first_failure_at(failed)) {
        console_log("[ WARNING ][on_turn_start]: Could not write the guide bytes at 0x%x!\n",
                    log_address(failed));
    }
    return false;
}

// The gravity is a data value: written as data, never under a code bracket.
template <class E> bool write_ball_gravity(float gravity) {
    if (write_game_value(E::addresses.ball_gravity, gravity)) {
        gravity_writable = true;
        return true;
    }
    gravity_writable = false;
    if (first_failure_at(E::addresses.ball_gravity)) {
        console_log("[ WARNING ][on_turn_start]: Could not write the ball gravity at 0x%x!\n",
                    log_address(E::addresses.ball_gravity));
    }
    return false;
}

// Each announcement counts down the turns left, this one included; the last is plain.
template <class E>
void announce_turns(std::int32_t pending, const std::string& counted, const char* last, float y) {
    show_text<E>(pending > 1 ? counted : last, y);
}

// A ball modifier's turn: its gravity, its countdown, and its sound when it may play one. Without
// its gravity the turn is not the modifier's: nothing is announced and false comes back.
template <class E>
bool apply_ball(float gravity, std::int32_t pending, const std::string& counted, const char* last, int asset,
                bool sound) {
    if (!write_ball_gravity<E>(gravity)) {
        return false;
    }
    announce_turns<E>(pending, counted, last, 170.0f);
    if (sound) {
        play_asset<E>(asset);
    }
    return true;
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
        // A guide that cannot be hidden keeps the request for a later turn.
        if (write_guide<E>(guide_hidden)) {
            announce_turns<E>(no_guide_pending, format_text("No Guide %i Turns!", no_guide_pending),
                              "No Guide!", 230.0f);
            no_guide_applied = true;
        }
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
        boulder_ball_applied = apply_ball<E>(boulder_gravity, boulder_ball_pending,
                                             format_text("Boulder Ball %i Turns!", boulder_ball_pending),
                                             "Boulder Ball!", 3, ball_sound);
    } else if (feather_ball_pending > 0) {
        // Feather balls wait until no boulder ball is left.
        feather_ball_applied = apply_ball<E>(feather_gravity, feather_ball_pending,
                                             format_text("Feather Ball %i Turns!", feather_ball_pending),
                                             "Feather Ball!", 1, ball_sound);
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
