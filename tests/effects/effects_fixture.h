// The effects against the stand-in SDK and game memory, once per edition: the fixture maps the
// game values the effects write, registers the callbacks as the set-up would, starts every
// test from the load values, and spells the call lines an edition is expected to produce.
#pragma once

#include "effects/aim_offset.h"
#include "effects/peg_powerups.h"
#include "effects/shot_modifiers.h"
#include "host/edition.h"
#include "host/game_state.h"
#include "sdk/driver.h"
#include "sdk/memory.h"
#include "startup/catalogue.h"
#include "tests/support/module_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using lines = std::vector<std::string>;

// The peg-hit power-ups' codes and counters, in the order every peg hit examines them.
inline const std::vector<std::pair<std::string, std::int32_t*>> powerup_codes{
    {"super_guide", &super_guide_pending},
    {"multiball", &multiball_pending},
    {"pyramid", &pyramid_pending},
    {"flippers", &flippers_pending},
    {"spooky_ball", &spooky_ball_pending},
    {"lucky_spin", &lucky_spin_pending},
    {"fireball", &fireball_pending},
    {"zen_ball", &zen_ball_pending},
    {"electrobolt", &electrobolt_pending},
    {"timebomb", &timebomb_pending},
    {"nudge", &nudge_pending},
};

// Gives the name GoogleTest appends to each parameterised test, so a failing run names its edition
// rather than a parameter index.
inline std::string edition_name(const testing::TestParamInfo<standin::edition>& info) {
    return info.param == standin::edition::deluxe ? "deluxe" : "nights";
}

// The usual course of a test is to open the window, request codes, drive turns, shots or peg hits,
// and then compare take_calls() with lines built by the helpers below. The edition is the test
// parameter, so one test body serves both editions and the helpers choose what differs.
struct effects_test : testing::TestWithParam<standin::edition> {
    bool is_deluxe() const { return GetParam() == standin::edition::deluxe; }

    void SetUp() override {
        standin::reset();
        standin::reset_game_memory();
        map_values();
        reset_module_state();
        // The version and the callbacks registered below must name the same edition, which is why
        // both follow the test parameter.
        game_version = is_deluxe() ? Trelvo::deluxe : Trelvo::nights;
        if (is_deluxe()) {
            Sexy::callbacks::after_begin_turn_2(on_turn_start_deluxe);
            Sexy::callbacks::on_begin_shot(on_shot_start_deluxe);
            Sexy::callbacks::on_peg_hit(grant_peg_powerups<deluxe>);
            Sexy::callbacks::on_load_level(mark_level_loaded<Sexy::Board>);
        } else {
            SexyNights::callbacks::after_begin_turn_2(on_turn_start_nights);
            SexyNights::callbacks::on_begin_shot(on_shot_start_nights);
            SexyNights::callbacks::on_peg_hit(grant_peg_powerups<nights>);
            SexyNights::callbacks::on_load_level(mark_level_loaded<SexyNights::Board>);
        }
    }

    // Where each edition keeps the game values the turn start rewrites.
    struct game_values {
        std::uintptr_t gravity, first_guide, second_guide;
    };
    // In both editions the second guide byte lies 3 bytes after the first: 0x4754AC + 3 = 0x4754AF
    // here, 0x49968C + 3 = 0x49968F in the next line.
    static constexpr game_values deluxe_values{0x649D80, 0x4754AC, 0x4754AF};
    static constexpr game_values nights_values{0x6C77CC, 0x49968C, 0x49968F};

    // Maps the values of both editions, whichever is tested. The 4 bytes mapped from first_guide
    // reach the second guide byte too, so that one needs no mapping of its own.
    static void map_values() {
        for (const game_values& values : {deluxe_values, nights_values}) {
            standin::map_game_memory(values.gravity, 4);
            standin::map_game_memory(values.first_guide, 4);
        }
    }

    // Game values of the tested edition.
    const game_values& values() const { return is_deluxe() ? deluxe_values : nights_values; }
    std::uintptr_t gravity_address() const { return values().gravity; }
    std::uintptr_t first_guide() const { return values().first_guide; }
    std::uintptr_t second_guide() const { return values().second_guide; }
    // Copies the bytes out instead of casting the pointer, which keeps the read free of alignment
    // and aliasing trouble.
    float gravity() const {
        float value = 0.0f;
        std::memcpy(&value, standin::game_bytes(gravity_address()), sizeof value);
        return value;
    }
    // 1 selects the first guide byte; any other number selects the second.
    std::uint8_t guide(int which) const {
        return standin::game_byte(which == 1 ? first_guide() : second_guide());
    }

    // Drives the game as the stand-in would.
    void turn() const { standin::fire_turn(GetParam()); }
    void shot() const { standin::fire_shot(GetParam()); }
    void hit(standin::peg& peg) const { standin::fire_peg(GetParam(), peg); }

    // Calls the catalogue's handler directly and returns its status. An unknown code fails the
    // test but still returns retry, so a loop over codes goes on to the next one.
    static vxpp::status_t request(const std::string& code) {
        for (const catalogue_entry& entry : effect_catalogue) {
            if (entry.row.code == code) {
                return entry.handler();
            }
        }
        ADD_FAILURE() << "no catalogue entry " << code;
        return vxpp::retry;
    }
    // For requests that must be accepted. The ASSERT leaves only this helper, so after a refusal
    // the calling test continues with fewer requests queued than it asked for.
    static void request(const std::string& code, int times) {
        for (int i = 0; i < times; ++i) {
            ASSERT_EQ(request(code), vxpp::success) << code;
        }
    }
    // Sets the two flags by hand instead of firing a turn start, so nothing queued is applied and
    // no game call is recorded.
    static void open_window() { board_active = turn_ready = true; }

    // Expected call lines of the tested edition.
    std::string ns() const { return is_deluxe() ? "Sexy::" : "SexyNights::"; }
    int kind() const { return is_deluxe() ? 48 : 62; }
    std::string text_line(const std::string& text, const std::string& y) const {
        return ns() + "LogicMgr::AddStandardText(\"" + text + "\", 330, " + y + ", " +
               std::to_string(kind()) + ")";
    }
    // The sound id is expected to be 100 plus the asset number: asset 1 gives Assets::get(1), then
    // AddSound(101, 0, 0, 1, 1, 1) in Deluxe or AddSound(101) in Nights.
    lines sound_lines(int asset) const {
        const std::string id = std::to_string(100 + asset);
        return {ns() + "Assets::get(" + std::to_string(asset) + ")",
                ns() + "SoundMgr::AddSound(" + id + (is_deluxe() ? ", 0, 0, 1, 1, 1)" : ")")};
    }
    // The last argument is true only for a removal. For -1 the line ends in IncNumBalls(-1, 0,
    // true) in Deluxe and in IncNumBalls(-1, true) in Nights.
    std::string ball_line(int delta) const {
        const std::string flag = delta < 0 ? "true" : "false";
        return ns() + "LogicMgr::IncNumBalls(" + std::to_string(delta) + (is_deluxe() ? ", 0, " : ", ") +
               flag + ")";
    }
    // The hat call every Zonkel Deluxe turn start makes first.
    lines hat_lines(int on) const {
        // Empty for Nights, so a test can put this in front of its expected lines without asking
        // for the edition.
        return is_deluxe() ? lines{"Sexy::LogicMgr::SetWearHat(" + std::to_string(on) + ")"} : lines{};
    }

    // Empties the record as it reads it, so the next comparison covers only calls made after this
    // one. Steps whose calls don't matter are dropped by ignoring the result.
    static lines take_calls() {
        lines taken = standin::calls();
        standin::calls().clear();
        return taken;
    }
    // The texts created since the last call, as "text@y".
    static std::vector<std::string> take_texts() {
        // Texts have a record of their own, separate from the calls, so taking one leaves the
        // other in place.
        std::vector<std::string> taken;
        for (const auto& text : standin::texts()) {
            taken.push_back(text.text + "@" + standin::number_text(text.y));
        }
        standin::texts().clear();
        return taken;
    }
};

inline lines operator+(lines a, const lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Passed to INSTANTIATE_TEST_SUITE_P by the suites built on this fixture, which makes each of
// their tests run twice.
inline const auto both_editions = testing::Values(standin::edition::deluxe, standin::edition::nights);
