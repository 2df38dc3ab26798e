// The game objects' own code. Linked into whatever program constructs them (a test or the
// simulated game), so their virtual tables live beside the objects and never cross the
// boundary of trelvo-sdk.dll.
#include "sdk/driver.h"

namespace trelvo_objects {

// The entries before x and y belong to the game; the stand-in's objects never use them.
void PhysObj::game_slot_00() {}
void PhysObj::game_slot_01() {}
void PhysObj::game_slot_02() {}
void PhysObj::game_slot_03() {}
void PhysObj::game_slot_04() {}
void PhysObj::game_slot_05() {}
void PhysObj::game_slot_06() {}
void PhysObj::game_slot_07() {}
void PhysObj::game_slot_08() {}
void PhysObj::game_slot_09() {}
void PhysObj::game_slot_10() {}
void PhysObj::game_slot_11() {}
void PhysObj::game_slot_12() {}
void PhysObj::game_slot_13() {}
void PhysObj::game_slot_14() {}
void PhysObj::game_slot_15() {}
void PhysObj::game_slot_16() {}
void PhysObj::game_slot_17() {}
void PhysObj::game_slot_18() {}
void PhysObj::game_slot_19() {}
void PhysObj::game_slot_20() {}
void PhysObj::game_slot_21() {}
void PhysObj::game_slot_22() {}
void PhysObj::game_slot_23() {}
void PhysObj::game_slot_24() {}
void PhysObj::game_slot_25() {}
void PhysObj::game_slot_26() {}
void PhysObj::game_slot_27() {}
void PhysObj::game_slot_28() {}
void PhysObj::game_slot_29() {}

} // namespace trelvo_objects

namespace standin {

double peg::x() {
    ++position_reads;
    return x_;
}

double peg::y() {
    ++position_reads;
    return y_;
}

} // namespace standin
