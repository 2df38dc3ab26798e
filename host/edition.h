// The two editions as types, so that one function body serves both: a callback is a template
// over deluxe or nights, and every place where the editions differ is one of the small
// helpers below or the edition's address table. game_version picks the edition at run time:
// 0 is Zonkel Deluxe, every other value Zonkel Nights. Trelvo::get_game_version
// (host/edition.cpp) detects it by the title in each table, Zonkel Deluxe first.
#pragma once

#include "host/game_addresses.h"
#include "host/sdk.h"

#include <string>

extern Trelvo::ZonkelVersion game_version;

struct deluxe {
    using LogicMgr = Sexy::LogicMgr;
    using InterfaceMgr = Sexy::InterfaceMgr;
    using Assets = Sexy::Assets;
    using SoundMgr = Sexy::SoundMgr;
    using Board = Sexy::Board;
    using ThunderballApp = Sexy::ThunderballApp;
    using EffectMgr = Sexy::EffectMgr;
    static constexpr bool is_deluxe = true;
    static constexpr const game_addresses& addresses = deluxe_addresses;
    using shot_start_callback = void (*)(Sexy::LogicMgr*, bool); // the game's arguments are not needed
    using turn_start_callback = void (*)(Sexy::LogicMgr*);
    static constexpr int feedback_text_kind = 48;             // the integer argument of feedback texts
    static constexpr const char* setup_name = "setup_deluxe"; // the set-up's log scope
};

struct nights {
    using LogicMgr = SexyNights::LogicMgr;
    using InterfaceMgr = SexyNights::InterfaceMgr;
    using Assets = SexyNights::Assets;
    using SoundMgr = SexyNights::SoundMgr;
    using Board = SexyNights::Board;
    using ThunderballApp = SexyNights::ThunderballApp;
    using EffectMgr = SexyNights::EffectMgr;
    static constexpr bool is_deluxe = false;
    static constexpr const game_addresses& addresses = nights_addresses;
    using shot_start_callback = void (*)();
    using turn_start_callback = void (*)();
    static constexpr int feedback_text_kind = 62;
    static constexpr const char* setup_name = "setup_nights";
};

// Calls f with the detected edition's tag: f(deluxe{}) or f(nights{}).
template <class F> decltype(auto) with_edition(F&& f) {
    if (game_version == Trelvo::deluxe) {
        return f(deluxe{});
    }
    return f(nights{});
}

// Plays the game's sound asset n.
template <class E> void play_asset(int n) {
    auto sound = E::Assets::get(static_cast<typename E::Assets::Asset>(n));
    if constexpr (E::is_deluxe) {
        E::SoundMgr::AddSound(sound, 0.0f, 0, 1, 1, 1.0f);
    } else {
        E::SoundMgr::AddSound(sound);
    }
}

// Shows a feedback text at x 330 (the return value is not used by any caller).
template <class E> void show_text(const std::string& text, float y) {
    E::LogicMgr::AddStandardText(text, 330.0f, y, E::feedback_text_kind);
}

// Changes the ball count by one: +1 goes with false, -1 with true.
template <class E> void step_balls(int delta) {
    const bool removing = delta < 0;
    if constexpr (E::is_deluxe) {
        E::LogicMgr::IncNumBalls(delta, 0, removing);
    } else {
        E::LogicMgr::IncNumBalls(delta, removing);
    }
}
