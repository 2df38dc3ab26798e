// The aim offset and the detour. The detour runs on every call of the hooked routine, so it
// only compares, adds and calls through: no allocation, no lock.
#include "effects/aim_offset.h"

#include "host/edition.h"

std::int32_t offset_shoot_pending = 0;
std::int32_t aim_offset_x = 0;
std::int32_t aim_offset_y = 0;
int_range aim_offset_x_range{-200, 200};
int_range aim_offset_y_range{0, 50};

void draw_aim_offset() {
    aim_offset_x = draw(aim_offset_x_range);
    aim_offset_y = draw(aim_offset_y_range);
}

template <class E> std::uint64_t ZVX_FASTCALL offset_aim_detour(void* object, void* edx, float x, float y) {
    // Nearly every call finds no offset pending: it goes straight on, its arguments left in
    // place as the game pushed them (the compiler then neither stores them again nor rounds
    // them through a register).
    if (offset_shoot_pending <= 0) {
        return offset_aim_trampoline<E>(object, edx, x, y);
    }
    // The counter, not the applied flag: a request accepted mid-turn displaces the aim at once,
    // with the offset as last drawn. In game state 2 the aim is left alone.
    if (E::LogicMgr::GetState() != 2) {
        x += static_cast<float>(aim_offset_x);
        y += static_cast<float>(aim_offset_y);
    }
    return offset_aim_trampoline<E>(object, edx, x, y);
}

template std::uint64_t ZVX_FASTCALL offset_aim_detour<deluxe>(void*, void*, float, float);
template std::uint64_t ZVX_FASTCALL offset_aim_detour<nights>(void*, void*, float, float);
