// The aim offset of offset_shoot: the drawn offset, and the detour of the game's aiming routine
// that adds it to the routine's x and y while an offset turn is pending.
#pragma once

#include "common/abi.h"
#include "common/random.h"

#include <cstdint>

extern std::int32_t aim_offset_x; // kept between draws; 0 until the first draw
extern std::int32_t aim_offset_y;
extern int_range aim_offset_x_range; // -200 to 200
extern int_range aim_offset_y_range; // 0 to 50

// Draws a new offset, x first.
void draw_aim_offset();

// The hooked routine is a thiscall member routine: the object in ECX, x and y on the stack,
// and the routine removes those 8 bytes itself. A fastcall function has the same shape: it
// receives ECX and EDX as its first two arguments and removes its stack arguments, so EDX
// reaches the trampoline as the game set it. The 64-bit result hands back EAX:EDX of the
// original untouched, whatever the routine really returns.
using offset_aim_function = std::uint64_t(ZVX_FASTCALL*)(void* object, void* edx, float x, float y);

// The unhooked routine of each edition, filled in by the hook engine at set-up (null until
// then, and for ever if the hook cannot be created). One per edition: deluxe, nights.
template <class E> inline offset_aim_function offset_aim_trampoline = nullptr;

// Takes the place of the edition's aiming routine; instantiated for deluxe and nights, so the
// set-up hooks &offset_aim_detour<E> with &offset_aim_trampoline<E>.
template <class E> std::uint64_t ZVX_FASTCALL offset_aim_detour(void* object, void* edx, float x, float y);
