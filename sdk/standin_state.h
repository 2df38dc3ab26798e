// The stand-in SDK's inner state and the helpers that turn one operation into its call line.
// Shared by the operations (standin.cpp) and the driver (driver.cpp); nothing outside the
// stand-in includes it.
#pragma once

#include "sdk/standin_types.h"

#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace trelvo_objects {
// The game's ball: the module only passes its pointer back to the game.
class Ball {
public:
    int number = 1;
};
} // namespace trelvo_objects

namespace standin {

// The callbacks one edition has registered, each kind in registration order. The game objects
// a callback receives are bound at registration, so firing is the same for both editions.
struct callback_set {
    std::vector<std::pair<int, void (*)()>> on;
    std::vector<std::function<void()>> turn;
    std::vector<std::function<void()>> shot;
    std::vector<std::function<void(trelvo_objects::PhysObj*)>> peg_hit;
    std::vector<std::function<void(const std::string&)>> level;
};

// The module registers its callbacks from its start-up worker while the game's thread may
// already fire them, so registrations, the logs and the copies taken for firing hold `lock`.
// Everything else is the game thread's alone, as in the game.
struct sdk_state {
    std::recursive_mutex lock;
    game_model model;
    std::vector<std::string> calls;
    std::vector<registration> registrations;
    std::vector<created_text> texts;
    std::function<void(const std::string&)> sink;
    bool recording_calls = true;
    callback_set callbacks[2];
};

sdk_state& state();
using state_guard = std::lock_guard<std::recursive_mutex>;
callback_set& callbacks_of(edition e);

// The objects the game hands to callbacks; their addresses are what call lines name.
trelvo_objects::Ball& game_ball();
Sexy::LogicMgr& deluxe_logic();
Sexy::Board& deluxe_board();
SexyNights::Board& nights_board();

// Argument texts of a call line.
std::string text_arg(const std::string& text); // as a JSON string
std::string float_arg(float value);            // the float's shortest round-trip form
std::string int_arg(int value);
std::string bool_arg(bool value);
std::string ball_arg(const trelvo_objects::Ball* ball);     // ball (the game's), null or other
std::string peg_arg(const trelvo_objects::PhysObj* object); // peg or null

// Appends "<Sexy|SexyNights>::<operation>(<args>)" to the call log and passes it to the sink,
// unless call lines are off (an operation whose arguments cost to write asks first).
bool recording_calls();
void record_call(edition e, const char* operation, std::initializer_list<std::string> args = {});
// Appends "<Sexy|SexyNights>::callbacks::<what>" to the registrations and passes it on.
void record_registration(edition e, const std::string& what);

} // namespace standin
