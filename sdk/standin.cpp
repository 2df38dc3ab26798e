// The operations of trelvo-sdk.dll as the stand-in performs them: each records its call line,
// and the few whose results the module depends on read or change the game model.
#include "sdk/standin_state.h"

#include <cstring>
#include <memory>
#include <utility>

namespace standin {
namespace {

// Implements the game operations of both editions on top of shared helpers. Each edition's methods
// are thin wrappers that pass their edition and arguments to a helper or straight to record_call,
// and the few with a lasting effect then update or read the one game model, which the editions
// share. Registration wraps each callback that needs game objects in a function that supplies
// them, so the driver can fire either edition's list in the same way. List and log are changed
// under one hold of the lock.
trelvo_objects::FloatingText* add_text(edition e, const std::string& text, float x, float y, int kind) {
    // record_call makes the same check, but by then the argument strings would already be built;
    // asking first saves the JSON and number formatting.
    if (recording_calls()) {
        record_call(e, "LogicMgr::AddStandardText",
                    {text_arg(text), float_arg(x), float_arg(y), int_arg(kind)});
    }
    auto& st = state();
    // The call is already logged at this point, so a test of the null result still sees that the
    // text was asked for.
    if (st.model.texts_null) {
        return nullptr;
    }
    auto object = std::make_unique<trelvo_objects::FloatingText>();
    // The fill comes after construction, so it also overwrites whatever the constructor had set.
    std::memset(static_cast<void*>(object.get()), text_fill_byte, sizeof *object);
    st.texts.push_back(created_text{e, text, x, y, kind, std::move(object)});
    // The record owns the object on the heap, so this pointer survives growth of the texts list.
    // It ends when the texts are forgotten or the state is reset.
    return st.texts.back().object.get();
}

// The argument texts come from the caller because the editions take different parameters: three in
// one, two in the other.
void inc_balls(edition e, int delta, std::initializer_list<std::string> args) {
    record_call(e, "LogicMgr::IncNumBalls", args);
    // The sum is not limited: from 10, a delta of -1 gives 9, and enough negative deltas take it
    // below zero.
    state().model.ball_count += delta;
}

int ball_count(edition e) {
    record_call(e, "LogicMgr::GetBallCount");
    return state().model.ball_count;
}

float gun_angle(edition e) {
    record_call(e, "LogicMgr::GetGunAngleDegrees");
    return state().model.gun_angle;
}

int game_state(edition e) {
    record_call(e, "LogicMgr::GetState");
    return state().model.state;
}

// Leaves the model alone, so the call line is the only trace of a powerup.
void do_powerup(edition e, trelvo_objects::Ball* ball, trelvo_objects::PhysObj* peg, int powerup,
                int unknown) {
    record_call(e, "LogicMgr::DoPowerup", {ball_arg(ball), peg_arg(peg), int_arg(powerup), int_arg(unknown)});
}

int asset(edition e, int n) {
    record_call(e, "Assets::get", {int_arg(n)});
    // next_sound is a base that does not advance: with 100, asset 5 gives 105 on every call, so a
    // test can tell from a sound number which asset was asked for.
    return state().model.next_sound + n;
}

int reset_board(edition e) {
    record_call(e, "Board::Reset");
    return 0;
}

void register_on(edition e, int type, void (*callback)()) {
    // record_registration takes the same lock again, which works because it is recursive. Holding
    // it across both steps keeps the callback list and the registration log in the same order.
    const state_guard hold(state().lock);
    callbacks_of(e).on.emplace_back(type, callback);
    record_registration(e, "on(" + int_arg(type) + ")");
}

// The driver passes only the object that was hit; the wrapper adds the game's ball and a fixed
// false for the last parameter.
void register_peg_hit(edition e, void (*callback)(trelvo_objects::Ball*, trelvo_objects::PhysObj*, bool)) {
    const state_guard hold(state().lock);
    callbacks_of(e).peg_hit.emplace_back(
        [callback](trelvo_objects::PhysObj* hit) { callback(&game_ball(), hit, false); });
    record_registration(e, "on_peg_hit");
}

// The board type is a template parameter because each edition has its own Board class and callback
// signature.
template <class Board>
void register_level(edition e, Board& board, void (*callback)(Board*, const std::string&)) {
    const state_guard hold(state().lock);
    callbacks_of(e).level.emplace_back(
        [callback, &board](const std::string& name) { callback(&board, name); });
    record_registration(e, "on_load_level");
}

// The wrappers below name their edition with these two; the choice decides the line prefix and the
// callback list, not the model.
constexpr edition D = edition::deluxe;
constexpr edition N = edition::nights;

} // namespace
} // namespace standin

using namespace standin;

namespace Sexy {

FloatingText* LogicMgr::AddStandardText(const std::string& text, float x, float y, int kind) {
    return add_text(D, text, x, y, kind);
}
// The last two arguments only reach the call line; the count depends on delta alone.
void LogicMgr::IncNumBalls(int delta, int unknown, bool flag) {
    inc_balls(D, delta, {int_arg(delta), int_arg(unknown), bool_arg(flag)});
}
int LogicMgr::GetBallCount() {
    return ball_count(D);
}
float LogicMgr::GetGunAngleDegrees() {
    return gun_angle(D);
}
void LogicMgr::SetGunAngleDegrees(float degrees) {
    record_call(D, "LogicMgr::SetGunAngleDegrees", {float_arg(degrees)});
    // GetGunAngleDegrees returns this value until a test or another call changes it, with no
    // wrapping or range limit.
    state().model.gun_angle = degrees;
}
void LogicMgr::SetWearHat(int on) {
    record_call(D, "LogicMgr::SetWearHat", {int_arg(on)});
    state().model.wear_hat = on;
}
LogicMgr::State LogicMgr::GetState() {
    // The model holds the state as a plain int, so each edition casts it to its own State type; a
    // number without a named state passes through unchanged.
    return static_cast<State>(game_state(D));
}
void LogicMgr::DoPowerup(Ball* ball, PhysObj* peg, int powerup, int unknown) {
    do_powerup(D, ball, peg, powerup, unknown);
}

bool InterfaceMgr::LoadGun() {
    record_call(D, "InterfaceMgr::LoadGun");
    // Loading succeeds on every call and changes nothing in the model.
    return true;
}

int Assets::get(Asset n) {
    return asset(D, static_cast<int>(n));
}

void SoundMgr::AddSound(int sound, float volume, int a, int b, int c, float pitch) {
    record_call(D, "SoundMgr::AddSound",
                {int_arg(sound), float_arg(volume), int_arg(a), int_arg(b), int_arg(c), float_arg(pitch)});
}

int Board::Reset() {
    return reset_board(D);
}
void Board::Reload() {
    record_call(D, "Board::Reload");
}
void Board::SyncColorblind() {
    record_call(D, "Board::SyncColorblind");
}

void ThunderballApp::SetColorblind(bool on) {
    record_call(D, "ThunderballApp::SetColorblind", {bool_arg(on)});
    state().model.colorblind = on;
}
void ThunderballApp::DoToMenu() {
    record_call(D, "ThunderballApp::DoToMenu");
}

void EffectMgr::AddJimmy(bool flag, int number, int unknown) {
    record_call(D, "EffectMgr::AddJimmy", {bool_arg(flag), int_arg(number), int_arg(unknown)});
}

namespace callbacks {
void on(int type, void (*callback)()) {
    register_on(D, type, callback);
}
void on_peg_hit(void (*callback)(Ball*, PhysObj*, bool)) {
    register_peg_hit(D, callback);
}
void on_begin_shot(void (*callback)(LogicMgr*, bool)) {
    const state_guard hold(state().lock);
    // Captures the plain function pointer by value and supplies the logic object and false on each
    // firing, so the stored function takes no arguments.
    callbacks_of(D).shot.emplace_back([callback] { callback(&deluxe_logic(), false); });
    record_registration(D, "on_begin_shot");
}
void after_begin_turn_2(void (*callback)(LogicMgr*)) {
    const state_guard hold(state().lock);
    // Runs when the driver fires a turn, with the same logic object that shot callbacks receive.
    callbacks_of(D).turn.emplace_back([callback] { callback(&deluxe_logic()); });
    record_registration(D, "after_begin_turn_2");
}
void on_load_level(void (*callback)(Board*, const std::string&)) {
    register_level(D, deluxe_board(), callback);
}
} // namespace callbacks

} // namespace Sexy

namespace SexyNights {

FloatingText* LogicMgr::AddStandardText(const std::string& text, float x, float y, int kind) {
    return add_text(N, text, x, y, kind);
}
void LogicMgr::IncNumBalls(int delta, bool flag) {
    // This edition has one parameter fewer, so its line reads IncNumBalls(1, true) where the other
    // prints three arguments.
    inc_balls(N, delta, {int_arg(delta), bool_arg(flag)});
}
int LogicMgr::GetBallCount() {
    return ball_count(N);
}
float LogicMgr::GetGunAngleDegrees() {
    return gun_angle(N);
}
LogicMgr::State LogicMgr::GetState() {
    // Reads the same model field as the other edition, so a test sets the state once for both.
    return static_cast<State>(game_state(N));
}
void LogicMgr::DoPowerup(Ball* ball, PhysObj* peg, int powerup, int unknown) {
    do_powerup(N, ball, peg, powerup, unknown);
}

// Only the display: the count itself changes through IncNumBalls.
void InterfaceMgr::SetNumBalls(int balls) {
    record_call(N, "InterfaceMgr::SetNumBalls", {int_arg(balls)});
}

int Assets::get(Asset n) {
    return asset(N, static_cast<int>(n));
}

void SoundMgr::AddSound(int sound) {
    record_call(N, "SoundMgr::AddSound", {int_arg(sound)});
}

int Board::Reset() {
    return reset_board(N);
}

void ThunderballApp::DoToMenu() {
    record_call(N, "ThunderballApp::DoToMenu");
}

void EffectMgr::AddJimmy(bool flag) {
    record_call(N, "EffectMgr::AddJimmy", {bool_arg(flag)});
}

namespace callbacks {
void on(int type, void (*callback)()) {
    register_on(N, type, callback);
}
void on_peg_hit(void (*callback)(Ball*, PhysObj*, bool)) {
    register_peg_hit(N, callback);
}
void on_begin_shot(void (*callback)()) {
    const state_guard hold(state().lock);
    // These callbacks take no arguments, so the function pointer goes into the list without a
    // wrapper; the turn callbacks below do the same.
    callbacks_of(N).shot.emplace_back(callback);
    record_registration(N, "on_begin_shot");
}
void after_begin_turn_2(void (*callback)()) {
    const state_guard hold(state().lock);
    callbacks_of(N).turn.emplace_back(callback);
    record_registration(N, "after_begin_turn_2");
}
void on_load_level(void (*callback)(Board*, const std::string&)) {
    // Binds this edition's own board, so the callback receives the same board address on every
    // firing.
    register_level(N, nights_board(), callback);
}
} // namespace callbacks

} // namespace SexyNights
