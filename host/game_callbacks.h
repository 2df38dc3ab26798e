// The shape of the game callbacks the effects bring, one table per edition: the effects fill
// them (effects/effect_callbacks.h), start-up hands the detected edition's table to the set-up,
// and the set-up registers what it holds (host/setup.cpp), so the host names no effect. The
// game-state callbacks are the host's own (host/game_state.h).
#pragma once

#include "common/abi.h"
#include "host/edition.h"

#include <cstdint>

// The hooked routine is a thiscall member routine: the object in ECX, x and y on the stack,
// and the routine removes those 8 bytes itself. A fastcall function has the same shape: it
// receives ECX and EDX as its first two arguments and removes its stack arguments, so EDX
// reaches the trampoline as the game set it. The 64-bit result hands back EAX:EDX of the
// original untouched, whatever the routine really returns.
using offset_aim_function = std::uint64_t(ZVX_FASTCALL*)(void* object, void* edx, float x, float y);

template <class E> struct game_callbacks {
    void (*peg_hit)(trelvo_objects::Ball*, trelvo_objects::PhysObj*, bool);
    typename E::shot_start_callback shot_start;
    typename E::turn_start_callback turn_start;
    offset_aim_function aim_detour;      // takes the place of the edition's aiming routine
    offset_aim_function* aim_trampoline; // the unhooked routine, filled in by the hook engine
    const std::int32_t* aim_guard;       // the detour is entered only while this is above 0
};
