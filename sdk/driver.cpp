// The stand-in SDK's driver: the state behind the operations, the call-line texts, and the
// firing of registered callbacks on behalf of a test or the simulated game.
#include "sdk/driver.h"

#include "sdk/standin_state.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <system_error>

namespace standin {
namespace {

// Keeps the single shared state of the simulated game and turns operations into logged text lines.
// An operation formats its arguments with the small text helpers and hands them to record_call,
// which builds the line, stores it under the lock and passes it to the sink; registrations take a
// similar route. Firing runs the other way: the edition's callback list is copied under the lock,
// which is released before the copies are called.
const char* prefix(edition e) {
    return e == edition::deluxe ? "Sexy::" : "SexyNights::";
}

// Both callers hold the state lock here, so the sink runs inside it. The lock is recursive, so a
// sink that records something on the same thread does not block itself.
void emit(const std::string& line, const char* kind) {
    auto& st = state();
    if (st.sink) {
        st.sink(std::string(kind) + " " + line);
    }
}

// std::to_chars without a precision gives the shortest text that reads back as the same value.
template <class T> std::string shortest(T value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminator, so the string is built from the written range; 330.0f gives
    // "330".
    return result.ec == std::errc{} ? std::string(buffer, result.ptr) : std::string("?");
}

// The returned copy is complete before the guard releases the lock, so the lock covers the copying
// but not the calls that follow.
template <class List> List copy_of(const List& list) {
    const state_guard hold(state().lock);
    return list;
}

// Copies so that a callback registering or firing another one cannot disturb the loop.
template <class List, class... Args> void fire_all(const List& list, Args&&... args) {
    const auto copy = copy_of(list);
    for (const auto& callback : copy) {
        // The arguments are passed as they are rather than forwarded, so no callback can receive a
        // value that an earlier one moved from.
        callback(args...);
    }
}

} // namespace

// Built on first use, so the order in which other static objects start up does not matter.
sdk_state& state() {
    static sdk_state instance;
    return instance;
}

callback_set& callbacks_of(edition e) {
    return state().callbacks[e == edition::deluxe ? 0 : 1];
}

trelvo_objects::Ball& game_ball() {
    static trelvo_objects::Ball ball;
    return ball;
}

Sexy::LogicMgr& deluxe_logic() {
    static Sexy::LogicMgr logic;
    return logic;
}

Sexy::Board& deluxe_board() {
    static Sexy::Board board;
    return board;
}

SexyNights::Board& nights_board() {
    static SexyNights::Board board;
    return board;
}

// JSON escapes quotes and line breaks, so a text of several lines still takes one log line, and a
// comma inside it cannot be taken for an argument separator.
std::string text_arg(const std::string& text) {
    // Replacing invalid UTF-8 keeps a malformed text from throwing inside a game call.
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string float_arg(float value) {
    // The value must stay a float: 0.1f prints as "0.1", but widened to double it would print as
    // 0.10000000149011612.
    return shortest(value);
}

std::string int_arg(int value) {
    return std::to_string(value);
}

std::string bool_arg(bool value) {
    return value ? "true" : "false";
}

std::string ball_arg(const trelvo_objects::Ball* ball) {
    if (ball == nullptr) {
        return "null";
    }
    // Identity is decided by address, so another ball with an equal number still prints as
    // other_ball.
    return ball == &game_ball() ? "ball" : "other_ball";
}

std::string peg_arg(const trelvo_objects::PhysObj* object) {
    return object == nullptr ? "null" : "peg";
}

bool recording_calls() {
    return state().recording_calls;
}

void record_call(edition e, const char* operation, std::initializer_list<std::string> args) {
    if (!recording_calls()) {
        return;
    }
    std::string line = prefix(e);
    line += operation;
    line += '(';
    // Empty before the first argument only: "1", "0", "true" become (1, 0, true), and no arguments
    // give ().
    const char* separator = "";
    for (const auto& arg : args) {
        line += separator;
        line += arg;
        separator = ", ";
    }
    line += ')';
    const state_guard hold(state().lock);
    state().calls.push_back(line);
    emit(line, "call");
}

// Registrations are kept even when call lines are turned off.
void record_registration(edition e, const std::string& what) {
    std::string line = std::string(prefix(e)) + "callbacks::" + what;
    const state_guard hold(state().lock);
    state().registrations.push_back(registration{e, line});
    emit(line, "register");
}

game_model& model() {
    return state().model;
}

std::vector<std::string>& calls() {
    return state().calls;
}

std::vector<registration>& registrations() {
    return state().registrations;
}

std::vector<created_text>& texts() {
    return state().texts;
}

void set_line_sink(std::function<void(const std::string&)> sink) {
    state().sink = std::move(sink);
}

void record_calls(bool on) {
    state().recording_calls = on;
}

void forget_calls_and_texts() {
    auto& st = state();
    const state_guard hold(st.lock);
    st.calls.clear();
    // Destroys the text objects too, so pointers handed out by AddStandardText must not be used
    // afterwards.
    st.texts.clear();
}

void reset() {
    auto& st = state();
    const state_guard hold(st.lock);
    // The members are reset one by one because the state holds the mutex locked here, which cannot
    // be assigned.
    st.model = game_model{};
    st.calls.clear();
    st.registrations.clear();
    st.texts.clear();
    st.sink = nullptr;
    for (auto& set : st.callbacks) {
        set = callback_set{};
    }
}

void fire_tick(edition e) {
    fire_event(e, 0);
}

void fire_event(edition e, int type) {
    const auto copy = copy_of(callbacks_of(e).on);
    for (const auto& [registered_type, callback] : copy) {
        if (registered_type == type) {
            callback();
        }
    }
}

std::vector<void (*)()> event_callbacks(edition e, int type) {
    std::vector<void (*)()> out;
    for (const auto& [registered_type, callback] : copy_of(callbacks_of(e).on)) {
        if (registered_type == type) {
            out.push_back(callback);
        }
    }
    return out;
}

void fire_turn(edition e) {
    fire_all(callbacks_of(e).turn);
}

void fire_shot(edition e) {
    fire_all(callbacks_of(e).shot);
}

void fire_peg(edition e, peg& hit) {
    fire_all(callbacks_of(e).peg_hit, static_cast<trelvo_objects::PhysObj*>(&hit));
}

void fire_peg_object(edition e, void* game_object) {
    // A cast from void* adjusts nothing, so the pointer must be the address of the PhysObj part
    // itself.
    fire_all(callbacks_of(e).peg_hit, static_cast<trelvo_objects::PhysObj*>(game_object));
}

void fire_level(edition e, const std::string& name) {
    fire_all(callbacks_of(e).level, name);
}

std::string number_text(double value) {
    return shortest(value);
}

} // namespace standin
