// ball_count_stub: where the Zonkel Deluxe ball-count jump leads. It gives the game's EAX the
// current balls_next_board and goes on at the instruction after the patched one, touching no
// other register, no flag and no stack byte. It has no frame and never returns to a caller.
#pragma once

// The address the set-up writes the jump to.
const void* ball_count_entry();
