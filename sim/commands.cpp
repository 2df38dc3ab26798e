// The commands of the sim: the game events it fires through the stand-in SDK, the settings of
// the game model, and the probes of the game's memory (`board`, `aim`, `memory`).
#include "sim/commands.h"

#include "common/abi.h"
#include "sim/bench.h"
#include "sim/board_runner.h"
#include "sim/output.h"
#include "sim/peg_object.h"
#include "sim/sections.h"

#include <windows.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <vector>

namespace {

using arguments = std::vector<std::string>;

// Succeeds only when the whole word is a number of T's kind: "12" passes, while "12x", "+5", an
// empty word and a value too large for T fail. On "12x" `out` has already been set to 12, so a
// caller must not use it after a false.
template <class T> bool parse_number(const std::string& text, T& out) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), out);
    return result.ec == std::errc{} && result.ptr == text.data() + text.size();
}

// Texts are printed before memory changes, so the lines after an event keep one fixed order.
void after_game_event(sim_session& session) {
    report_new_texts(session);
    report_changes(session.watch);
}

// With no argument it fires one tick, and `tick 0` fires none yet still counts as valid.
bool do_tick(sim_session& session, const arguments& args) {
    int count = 1;
    if (args.size() > 1 || (args.size() == 1 && (!parse_number(args[0], count) || count < 0))) {
        return false;
    }
    for (int i = 0; i < count; ++i) {
        // The pause falls between ticks only: `tick 3` with tick_ms 10 sleeps twice, and a single
        // tick does not wait at all.
        if (i > 0 && session.tick_ms > 0) {
            Sleep(static_cast<DWORD>(session.tick_ms));
        }
        standin::fire_tick(fired_edition(session.edition));
        // The module's start-up worker patches while the game ticks: look after every tick.
        after_game_event(session);
    }
    return true;
}

bool do_turn(sim_session& session, const arguments& args) {
    if (!args.empty()) {
        return false;
    }
    standin::fire_turn(fired_edition(session.edition));
    after_game_event(session);
    return true;
}

bool do_shot(sim_session& session, const arguments& args) {
    if (!args.empty()) {
        return false;
    }
    standin::fire_shot(fired_edition(session.edition));
    after_game_event(session);
    return true;
}

// The peg is a local that lives only for this command. Its reads are printed after the event has
// been fired with it, and before the texts and changes the event caused.
bool do_peg(sim_session& session, const arguments& args) {
    double x = 0;
    double y = 0;
    if (args.size() != 2 || !parse_number(args[0], x) || !parse_number(args[1], y)) {
        return false;
    }
    game_peg hit = make_peg(x, y);
    standin::fire_peg_object(fired_edition(session.edition), &hit);
    sim_line("peg read " + peg_reads_text(hit));
    after_game_event(session);
    return true;
}

bool do_event(sim_session& session, const arguments& args) {
    int type = 0;
    if (args.size() != 1 || !parse_number(args[0], type)) {
        return false;
    }
    standin::fire_event(fired_edition(session.edition), type);
    after_game_event(session);
    return true;
}

bool do_level(sim_session& session, const arguments& args) {
    if (args.empty()) {
        return false;
    }
    std::string name = args[0];
    // The line was split at white space, so a name of several words is put together again here
    // with single spaces; a run of spaces inside it shrinks to one.
    for (std::size_t i = 1; i < args.size(); ++i) {
        name += " " + args[i];
    }
    standin::fire_level(fired_edition(session.edition), name);
    after_game_event(session);
    return true;
}

// The game takes a new board's ball count by running the code at the site in the middle of
// its own; with the module's jump in place that goes through the module's stub and back.
// Besides the count, the line tells each register other than EAX, the flags and the stack
// pointer that the site left changed.
bool do_board(sim_session&, const arguments& args) {
    if (!args.empty()) {
        return false;
    }
    // The zeros are copied over the game's record first, so what is read back after the probe
    // cannot be left from an earlier run.
    std::uint32_t record[board_record_words] = {};
    std::memcpy(game_at(board_record), record, sizeof record);
    reinterpret_cast<void (*)()>(board_probe)();
    std::memcpy(record, game_at(board_record), sizeof record);
    std::string line = "board " + std::to_string(static_cast<std::int32_t>(record[board_found]));
    static const char* const names[] = {"eax", "ebx", "ecx", "edx", "esi", "edi", "ebp"};
    std::string registers;
    // Starts at 1 because slot 0 is EAX, already printed as the count. `names`, `board_registers`
    // and the slots from `board_found` on must keep the same register order.
    for (unsigned i = 1; i < 7; ++i) {
        if (record[board_found + i] != board_registers[i]) {
            registers += std::string(" ") + names[i] + "=" + hex_word(record[board_found + i]);
        }
    }
    line += registers.empty() ? " regs=ok" : registers;
    // Both sides are masked alike, so a difference in a bit outside `board_flags_compared` is
    // ignored, and a mismatch prints the masked value rather than the whole flags word.
    const std::uint32_t flags = record[board_flags_found] & board_flags_compared;
    line += flags == (board_flags & board_flags_compared) ? " flags=ok" : " flags=" + hex_word(flags);
    // The unsigned difference wraps and the cast gives it its sign: from 0x1000 to 0x0ffc is
    // 0xfffffffc, printed as esp=-4. Only a positive move needs its "+" added by hand.
    const auto moved = static_cast<std::int32_t>(record[board_esp_after] - record[board_esp_before]);
    line += moved == 0 ? " esp=ok" : " esp=" + std::string(moved > 0 ? "+" : "") + std::to_string(moved);
    sim_line(line);
    return true;
}

using aim_routine = std::uint32_t(ZVX_FASTCALL*)(std::uintptr_t object, std::uint32_t edx, float x, float y);

// Gives "ok" on a match and otherwise the value found, so a failing line shows what the register
// really held.
std::string register_text(std::uint32_t got, std::uint32_t expected) {
    return got == expected ? "ok" : hex_word(got);
}

bool do_aim(sim_session& session, const arguments& args) {
    float x = 0;
    float y = 0;
    if (args.size() != 2 || !parse_number(args[0], x) || !parse_number(args[1], y)) {
        return false;
    }
    const auto& at = addresses_of(session.edition);
    // Words 0 and 1 are compared with the ECX and EDX passed in, words 2 and 3 hold x and y as
    // float bits, and word 4 counts calls. Clearing the count before the call is what lets a zero
    // afterwards mean "not reached".
    std::uint32_t record[5] = {};
    std::memcpy(game_at(at.aim_record), record, sizeof record);
    // A fastcall routine gets its first two arguments in ECX and EDX and the rest on the stack,
    // removing those itself: the game's member routine of (x, y) in the same registers.
    const auto routine = reinterpret_cast<aim_routine>(at.aim_routine);
    const std::uint32_t result = routine(aim_object, aim_edx, x, y);
    std::memcpy(record, game_at(at.aim_record), sizeof record);
    std::string line = "aim " + float_text(x) + " " + float_text(y) + " -> ";
    if (record[4] == 0) {
        line += "not reached";
    } else {
        float got_x;
        float got_y;
        // The words hold the floats' bits, so they are copied, not converted: 1.0 is stored as
        // 0x3f800000, which a conversion would turn into 1065353216.
        std::memcpy(&got_x, &record[2], sizeof got_x);
        std::memcpy(&got_y, &record[3], sizeof got_y);
        line += float_text(got_x) + " " + float_text(got_y);
        line += " ecx=" + register_text(record[0], static_cast<std::uint32_t>(aim_object));
        line += " edx=" + register_text(record[1], aim_edx);
        // One call is the normal case and stays silent; any other count is shown, so a routine
        // entered twice gives calls=2.
        if (record[4] != 1) {
            line += " calls=" + std::to_string(record[4]);
        }
    }
    // The returned value is checked even when the record was not reached.
    line += " eax=" + register_text(result, aim_result);
    sim_line(line);
    return true;
}

bool do_memory(sim_session& session, const arguments& args) {
    if (!args.empty()) {
        return false;
    }
    report_memory(session.watch);
    return true;
}

bool do_poke(sim_session& session, const arguments& args) {
    return args.size() == 2 && poke_value(session.watch, args[0], args[1]);
}

bool do_pages(sim_session&, const arguments& args) {
    if (!args.empty()) {
        return false;
    }
    report_pages();
    return true;
}

// Shared by the commands that set one whole number of the model; the member pointer picks the
// field. Negative values are accepted, and a usage error leaves the model as it was.
bool set_model_number(int standin::game_model::*field, const arguments& args) {
    int value = 0;
    if (args.size() != 1 || !parse_number(args[0], value)) {
        return false;
    }
    standin::model().*field = value;
    return true;
}

bool do_balls(sim_session&, const arguments& args) {
    return set_model_number(&standin::game_model::ball_count, args);
}

bool do_state(sim_session&, const arguments& args) {
    return set_model_number(&standin::game_model::state, args);
}

bool do_angle(sim_session&, const arguments& args) {
    float degrees = 0;
    if (args.size() != 1 || !parse_number(args[0], degrees)) {
        return false;
    }
    standin::model().gun_angle = degrees;
    return true;
}

bool do_text_null(sim_session&, const arguments& args) {
    if (args.size() != 1 || (args[0] != "on" && args[0] != "off")) {
        return false;
    }
    standin::model().texts_null = args[0] == "on";
    return true;
}

// Only the calling thread waits. What other threads change meanwhile is reported by
// run_command_line once this returns.
bool do_sleep(sim_session&, const arguments& args) {
    int ms = 0;
    if (args.size() != 1 || !parse_number(args[0], ms) || ms < 0) {
        return false;
    }
    Sleep(static_cast<DWORD>(ms));
    return true;
}

// Prints its words back: a test that pipes commands in knows that every line of the commands
// before it has been printed once this one appears.
bool do_echo(sim_session&, const arguments& args) {
    std::string line = "echo";
    for (const auto& word : args) {
        line += " " + word;
    }
    sim_line(line);
    return true;
}

// Only sets the flag: the main loop tests it before reading another line, so this command's own
// reports are still printed.
bool do_quit(sim_session& session, const arguments& args) {
    if (!args.empty()) {
        return false;
    }
    session.done = true;
    return true;
}

// `run` returns false for a usage error and has then to leave the printing of `usage` to
// run_command_line.
struct command {
    const char* name;
    const char* usage;
    bool (*run)(sim_session&, const arguments&);
};

// Names are compared whole, so "aim" and "bench-aim" cannot be confused and the order is free. The
// lambdas capture nothing, which lets them convert to plain function pointers; the bench ones pass
// on just the edition.
const command commands[] = {
    {"tick", "tick [N]", do_tick},
    {"turn", "turn", do_turn},
    {"shot", "shot", do_shot},
    {"peg", "peg X Y", do_peg},
    {"event", "event N", do_event},
    {"level", "level NAME", do_level},
    {"board", "board", do_board},
    {"board-runner", "board-runner",
     [](sim_session&, const arguments& a) {
         if (!a.empty()) {
             return false;
         }
         sim_line(board_runner_report());
         return true;
     }},
    {"aim", "aim X Y", do_aim},
    {"memory", "memory", do_memory},
    {"pages", "pages", do_pages},
    {"poke", "poke ball_gravity|guide1|guide2 VALUE", do_poke},
    {"balls", "balls N", do_balls},
    {"state", "state N", do_state},
    {"angle", "angle DEGREES", do_angle},
    {"text-null", "text-null on|off", do_text_null},
    {"sleep", "sleep MS", do_sleep},
    {"echo", "echo TEXT", do_echo},
    {"bench-aim", "bench-aim N", [](sim_session& s, const arguments& a) { return bench_aim(s.edition, a); }},
    {"bench-tick", "bench-tick N LABEL",
     [](sim_session& s, const arguments& a) { return bench_tick(s.edition, a); }},
    {"bench-request", "bench-request N LABEL ID PORT",
     [](sim_session& s, const arguments& a) { return bench_request(s.edition, a); }},
    {"bench-junk", "bench-junk N",
     [](sim_session& s, const arguments& a) { return bench_junk(s.edition, a); }},
    {"quit", "quit", do_quit},
};

// "  tick 3 # go" is cut at the "#" and trimmed from index 2 to 7, giving "tick 3". A "#" inside
// an argument cuts the line as well, so a level name cannot contain one.
std::string without_comment(const std::string& line) {
    const auto text = line.substr(0, line.find('#'));
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

namespace {

// A field the module never wrote still holds the stand-in's fill.
bool unset(const void* field) {
    // Looks at exactly four bytes, the size of each field passed in; a single byte that differs
    // from the fill counts as written.
    const auto* bytes = static_cast<const unsigned char*>(field);
    return bytes[0] == standin::text_fill_byte && bytes[1] == standin::text_fill_byte &&
           bytes[2] == standin::text_fill_byte && bytes[3] == standin::text_fill_byte;
}

std::string int_field(const std::int32_t& field) {
    return unset(&field) ? "unset" : std::to_string(field);
}

std::string colour_field(const std::int32_t& field) {
    if (unset(&field)) {
        return "unset";
    }
    char colour[16];
    // Pads to at least six digits, so 0xff00 prints as 0x00ff00. A value using all 32 bits takes
    // eight, which still fits the buffer.
    std::snprintf(colour, sizeof colour, "0x%06lx", static_cast<unsigned long>(field));
    return colour;
}

std::string float_field(const float& field) {
    return unset(&field) ? "unset" : float_text(field);
}

} // namespace

void report_new_texts(sim_session&) {
    for (const auto& made : standin::texts()) {
        const auto& object = *made.object;
        sim_line("text " + quoted(made.text) + " colour=" + colour_field(object.colour) +
                 " life=" + int_field(object.life) + " f108=" + int_field(object.field_108) +
                 " f120=" + int_field(object.field_120) + " f140=" + float_field(object.field_140));
    }
    // Reported texts and calls are of no further use, and a long session must not pile them up.
    standin::forget_calls_and_texts();
}

// Echoes the command, reports earlier changes, then splits the text and runs the first table entry
// of that name. A bad command only prints an error line, and the session goes on.
void run_command_line(sim_session& session, const std::string& line) {
    const auto text = without_comment(line);
    if (text.empty()) {
        return;
    }
    sim_line("> " + text);
    // What the module's own threads changed while the sim waited for this command.
    report_changes(session.watch);
    std::istringstream words(text);
    std::string name;
    words >> name;
    arguments args;
    for (std::string word; words >> word;) {
        args.push_back(word);
    }
    for (const auto& known : commands) {
        if (name == known.name) {
            if (!known.run(session, args)) {
                sim_line(std::string("error usage: ") + known.usage);
            }
            // Needed for commands such as `sleep`, `board` and `aim`, which do not call
            // after_game_event; it also runs after a usage error.
            report_changes(session.watch);
            return;
        }
    }
    sim_line("error unknown command: " + name);
}
