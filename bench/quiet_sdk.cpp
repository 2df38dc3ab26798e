// A silent stand-in of the game's SDK for the native benchmarks: the few operations the per-tick
// pump calls, doing what the game would need of them and nothing else. The tests' stand-in
// (sdk/) records every call and copies every text, which would put its own allocations and
// formatting into the module's figures.
#include "host/sdk.h"

namespace {
trelvo_objects::FloatingText shown_text;
float gun_angle = 0.0f;
} // namespace

namespace Sexy {
FloatingText* LogicMgr::AddStandardText(const std::string&, float, float, int) {
    return &shown_text;
}
void LogicMgr::SetGunAngleDegrees(float degrees) {
    gun_angle = degrees;
}
} // namespace Sexy

namespace SexyNights {
FloatingText* LogicMgr::AddStandardText(const std::string&, float, float, int) {
    return &shown_text;
}
} // namespace SexyNights
