// The stand-in SDK's other face: what a test or the simulated game uses to drive it. It keeps
// a small model of the game, records every operation the module calls (one line each, in the
// form `Sexy::LogicMgr::AddStandardText("Ball Added", 330, 200, 48)`), holds the registered
// callbacks and fires them on request.
#pragma once

#include "host/sdk.h"
#include "sdk/standin_types.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace standin {

// A peg the simulated ball hits: its position comes back through the virtual-table entries
// the game uses.
class peg final : public trelvo_objects::PhysObj {
public:
    peg(double px, double py) : x_(px), y_(py) {}
    double x() override;
    double y() override;
    int position_reads = 0;

private:
    double x_, y_;
};

TRELVO_API game_model& model();
TRELVO_API std::vector<std::string>& calls();          // every operation, in order
TRELVO_API std::vector<registration>& registrations(); // every callback registration, in order
TRELVO_API std::vector<created_text>& texts();         // every text created, in order

// Receives each recorded line as it happens ("call ..." / "register ..."), e.g. to print it.
TRELVO_API void set_line_sink(std::function<void(const std::string&)> sink);

// Forgets callbacks, calls, texts, and resets the model.
TRELVO_API void reset();

// Call lines are recorded unless this turned them off (a program that never reads them, such as
// the fuzzer, saves their writing); reset() leaves the setting as it is.
TRELVO_API void record_calls(bool on);

// Forgets the calls and the texts recorded so far (freeing the texts); callbacks, the model and
// the line sink stay. A long-running game calls it once it has reported them, to stay flat.
TRELVO_API void forget_calls_and_texts();

// Fire the registered callbacks of one edition, in registration order.
TRELVO_API void fire_tick(edition e);            // callbacks::on(0, ...)
TRELVO_API void fire_event(edition e, int type); // callbacks::on(type, ...)
TRELVO_API void fire_turn(edition e);            // after_begin_turn_2
TRELVO_API void fire_shot(edition e);            // on_begin_shot
TRELVO_API void fire_peg(edition e, peg& hit);   // on_peg_hit with the game's ball
// The same with an object the caller built as the game does (its own virtual table).
TRELVO_API void fire_peg_object(edition e, void* game_object);
TRELVO_API void fire_level(edition e, const std::string& name);

// The functions registered with callbacks::on(type, ...), in registration order: a benchmark
// calls them straight, without the firing's copies.
TRELVO_API std::vector<void (*)()> event_callbacks(edition e, int type);

// Formats numbers as the call lines do: shortest exact form ("330", "0.5", "-0.02").
TRELVO_API std::string number_text(double value);

} // namespace standin
