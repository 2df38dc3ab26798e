// The aim offset of offset_shoot: the drawn offset, and the detour of the game's aiming routine
// that adds it to the routine's x and y while an offset turn is pending.
#pragma once

#include "common/abi.h"
#include "common/random.h"
#include "host/game_callbacks.h"

#include <cstdint>

// Pending offset_shoot turns; never below 0, never reset. The detour displaces while it is above 0.
extern std::int32_t offset_shoot_pending;

extern std::int32_t aim_offset_x; // kept between draws; 0 until the first draw
extern std::int32_t aim_offset_y;
extern int_range aim_offset_x_range; // -200 to 200
extern int_range aim_offset_y_range; // 0 to 50

// Draws a new offset, x first.
void draw_aim_offset();

// The unhooked routine of each edition, filled in by the hook engine at set-up (null until
// then, and for ever if the hook cannot be created). One per edition: deluxe, nights.
template <class E> inline offset_aim_function offset_aim_trampoline = nullptr;

// Takes the place of the edition's aiming routine (offset_aim_function, host/game_callbacks.h);
// instantiated for deluxe and nights, so the set-up hooks &offset_aim_detour<E> with
// &offset_aim_trampoline<E>.
template <class E> std::uint64_t ZVX_FASTCALL offset_aim_detour(void* object, void* edx, float x, float y);
