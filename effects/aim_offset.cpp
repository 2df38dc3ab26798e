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

namespace {

// The counter, not the applied flag: a request accepted mid-turn displaces the aim at once,
// with the offset as last drawn. In game state 2 the aim is left alone.
template <class E>
ZVX_NOINLINE std::uint64_t ZVX_FASTCALL displaced_aim(void* object, void* edx, float x, float y) {
    if (E::LogicMgr::GetState() != 2) {
        x += static_cast<float>(aim_offset_x);
        y += static_cast<float>(aim_offset_y);
    }
    return offset_aim_trampoline<E>(object, edx, x, y);
}

} // namespace

template <class E> std::uint64_t ZVX_FASTCALL offset_aim_detour(void* object, void* edx, float x, float y) {
    // Nearly every call finds no offset pending. Both ways on are jumps with the arguments left
    // in place as the game pushed them (same signature, so the compiler makes them tail jumps);
    // with the displacement in a function of its own, the common way is a compare and a jump,
    // and the floats are not even loaded.
    if (offset_shoot_pending > 0) {
        return displaced_aim<E>(object, edx, x, y);
    }
    return offset_aim_trampoline<E>(object, edx, x, y);
}

template std::uint64_t ZVX_FASTCALL offset_aim_detour<deluxe>(void*, void*, float, float);
template std::uint64_t ZVX_FASTCALL offset_aim_detour<nights>(void*, void*, float, float);
