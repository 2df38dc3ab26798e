// The ball-count stub. It is entered by a jump inside the game's own code, with the game's
// registers live, so it is two instructions of hand-written code: one load, one jump.
#include "host/ball_count_stub.h"

#include "common/abi.h"
#include "host/edition.h"
#include "host/game_state.h"

#include <cstdint>

// Where the game goes on, as a value in memory for the stub's indirect jump.
extern "C" const std::uint32_t ball_count_resume = deluxe::addresses.ball_count_resume;

ZVX_LOAD_EAX_AND_JUMP(ball_count_stub, balls_next_board, ball_count_resume)

const void* ball_count_entry() {
    return reinterpret_cast<const void*>(&ball_count_stub);
}
