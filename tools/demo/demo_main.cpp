// zonkel-demo: a whole stream session against the real zonkel-vx.dll. zonkel-sim plays the game
// (Zonkel Deluxe or Zonkel Nights) with the module loaded as the game's SDK would load it, and
// vextra-local plays the stream. The game moves on only when the demo says so, and ticks only
// while a request waits for its answer, so every effect meets the same game state in every run.
// Exit status 0 only when every effect was answered as planned and showed its effect.
#include "platform/child_process.h"
#include "tools/demo/demo_plan.h"
#include "tools/demo/narration.h"
#include "tools/effect_list.h"
#include "tools/exchange_line.h"

#include <windows.h>

#include <chrono>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace {

using lines = std::vector<std::string>;
using clock_type = std::chrono::steady_clock;

// How long the demo waits on zonkel-sim or vextra-local before it calls a step stuck. It only
// tells a hang: every step takes a small part of it, however busy the machine is.
constexpr int patience_ms = 120000;

// Position 0 limits rfind to the start of the text, so a long line is not searched through. An
// empty prefix always matches.
bool starts_with(const std::string& text, const std::string& prefix) {
    return text.rfind(prefix, 0) == 0;
}

// Flushed line by line, so a person or a pipe sees each step as it happens and a stuck step shows
// where the demo stands.
void say(const std::string& line) {
    std::cout << line << '\n' << std::flush;
}

void tell(const std::string& who, const std::string& what, const lines& facts) {
    // Pads the name to 8 columns: "game" gets 4 spaces and "stream" 2. A name of 8 or more
    // characters still gets one.
    say(who + std::string(who.size() < 8 ? 8 - who.size() : 1, ' ') + what);
    for (const std::string& fact : facts) {
        say("          " + fact);
    }
}

// Keeps the two processes in step and gathers what went wrong. Game output passes through run(),
// apart from the lines up to "ready". Failures do not throw; they are added to the problems, which
// main turns into the exit status. It is an aggregate that main fills by position, so the order of
// the fields matters.
struct demo {
    // Owned by main, which creates it before this object and so destroys it later.
    child_process& stream;
    // Null until load_module starts the sim, and still null if start_up fails.
    std::unique_ptr<child_process> game_process;
    bool deluxe;
    // One narrator for the whole session, so that unchanged state is not told again at every tick.
    narrator story;
    // One entry for each request expected to be accepted. run() checks all of them against every
    // batch of output, so evidence may also come in a later step than the request.
    std::vector<evidence_watch> watches;
    lines problems;
    int markers = 0;

    // Must not be called before load_module has created the process.
    child_process& game() { return *game_process; }

    // Runs a sim command and returns every line it printed (the sim echoes a marker after it).
    lines run(const std::string& command, int timeout_ms = patience_ms) {
        // The number makes each marker unique. If a command times out, its late marker does not
        // match the next one and cannot end that command early.
        const std::string marker = "echo demo-" + std::to_string(++markers);
        game().send(command);
        game().send(marker);
        lines out;
        const auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
        while (clock_type::now() < deadline) {
            // Waits in slices of 200 ms, so that the deadline is checked even while the game is
            // silent.
            auto line = game().next_line(200);
            if (!line) {
                continue;
            }
            if (*line == marker) {
                // The watches are fed here and on the time-out path below, so callers need not
                // pass lines on to them. The marker itself is not part of the output.
                watch_lines(watches, out);
                return out;
            }
            out.push_back(*line);
        }
        // A time-out is recorded and the lines received so far are returned; the caller goes on
        // with partial output.
        problems.push_back("the game did not finish \"" + command + "\" in time");
        watch_lines(watches, out);
        return out;
    }

    // The next exchange line of vextra-local that concludes a request.
    std::optional<read_exchange> next_exchange(int timeout_ms) {
        const auto deadline = clock_type::now() + std::chrono::milliseconds(timeout_ms);
        while (clock_type::now() < deadline) {
            auto line = stream.next_line(200);
            if (!line) {
                continue;
            }
            auto read = parse_exchange(*line);
            if (!read) {
                // Lines that are no exchange are shown as they come and skipped, so they are not
                // lost to the reader.
                say("stream  " + *line);
                continue;
            }
            // A late reply belongs to a request that was already concluded. Returning it would
            // pair it with the wrong step.
            if (read->result != exchange_result::late) {
                return read;
            }
            say("stream  " + *line);
        }
        return std::nullopt;
    }

    void play_game(const demo_step& step) {
        lines facts = describe(story, run(step.what));
        if (facts.empty()) {
            // Tells the reader that the step ran, where an empty list could look like missing
            // output.
            facts.push_back("(nothing the module does)");
        }
        tell("game", step.caption, facts);
    }

    void play_stream(const demo_step& step) {
        if (!step.expect_retry) {
            // Must come before the first tick, because run() checks the watches as the lines
            // arrive. A step that expects a retry gets no watch, as its effect should not show
            // yet.
            watches.push_back({step.what, deluxe ? step.evidence_deluxe : step.evidence_nights});
        }
        // The game ticks until the tick in which the module answers.
        lines ticks;
        bool answered = false;
        const auto deadline = clock_type::now() + std::chrono::milliseconds(patience_ms);
        while (!answered && clock_type::now() < deadline) {
            lines tick = run("tick");
            for (const std::string& line : tick) {
                // Every line of the tick is looked at and kept, also those after the reply, since
                // the effect's own lines may stand on either side of it.
                answered = answered || is_reply_log_line(line);
            }
            ticks.insert(ticks.end(), tick.begin(), tick.end());
            if (!answered) {
                // The request comes from another process. A short pause gives it time to arrive
                // and keeps the loop from running at full speed.
                Sleep(5);
            }
        }
        const lines facts = describe(story, ticks);
        if (!answered) {
            problems.push_back(step.what + ": the module answered nothing");
            tell("stream", step.what + ": no answer from the module", facts);
            return;
        }
        // The reply seen in the game's log says that the module answered. vextra-local reports its
        // view through its own output, a little later, so it is read separately.
        const auto exchange = next_exchange(patience_ms);
        if (!exchange) {
            problems.push_back(step.what + ": vextra-local reported nothing");
            tell("stream", step.what + ": vextra-local reported nothing", facts);
            return;
        }
        const auto want = step.expect_retry ? exchange_result::retrying : exchange_result::accepted;
        // The code is compared too: a right result for another effect would mean that plan and
        // stream are out of step. The mismatch is recorded and the step is still told.
        if (exchange->code != step.what || exchange->result != want) {
            problems.push_back(step.what + ": expected " + (step.expect_retry ? "retry" : "success") +
                               ", got #" + std::to_string(exchange->id) + " " + exchange->code + ": " +
                               exchange->meaning);
        }
        const effect_row* info = find_effect(exchange->code);
        // A code missing from the list is shown without its kind, which keeps the null pointer
        // from being read.
        const std::string kind = info != nullptr ? std::string(" [") + kind_name(info->kind) + "]" : "";
        tell("stream",
             "#" + std::to_string(exchange->id) + " " + exchange->code + kind + ": " + exchange->meaning +
                 " (" + step.caption + ")",
             facts);
    }

    bool start_up() {
        // The module connects once, as the game starts: the stream must listen first.
        std::optional<std::string> line;
        while ((line = stream.next_line(patience_ms))) {
            say("stream  " + *line);
            if (starts_with(*line, "vextra-local: listening")) {
                break;
            }
        }
        // The loop above ends in two ways: with the listening line still held, or with nothing
        // because no line came. Only the second is a failure.
        if (!line) {
            problems.push_back("vextra-local did not start listening");
            return false;
        }
        return true;
    }

    // Needs start_up to have succeeded. It goes through four stages: start the sim, wait for
    // "ready", wait for the module's log to tell how its connection went, and wait for
    // vextra-local to confirm it from the other side.
    bool load_module() {
        game_process = std::make_unique<child_process>(
            "zonkel-sim.exe", std::string("--edition ") + (deluxe ? "deluxe" : "nights") + " --tick-ms 0");
        if (!game().running()) {
            problems.push_back("zonkel-sim.exe could not be started");
            return false;
        }
        lines startup;
        bool ready = false;
        // Reads lines directly and not through run(), because the sim has not yet said that it is
        // ready for commands.
        for (auto line = game().next_line(patience_ms); line; line = game().next_line(patience_ms)) {
            startup.push_back(*line);
            if (*line == "ready") {
                ready = true;
                break;
            }
        }
        if (!ready) {
            problems.push_back("the game did not start");
            tell("game", "The game does not start", startup);
            return false;
        }
        // The module's start-up worker runs beside the game: wait for its connection's outcome.
        const auto deadline = clock_type::now() + std::chrono::milliseconds(patience_ms);
        bool connected = false;
        bool failed = false;
        while (!connected && !failed && clock_type::now() < deadline) {
            // Each turn lets the sim run for 50 ms and collects what was logged meanwhile. A
            // connected line or an error line ends the wait; otherwise the deadline does.
            for (const std::string& l : run("sleep 50")) {
                startup.push_back(l);
                connected = connected || starts_with(l, "[ INFO ][vxpp::initialize]: Connected to Vextra!");
                failed = failed || starts_with(l, "[ ERROR ][vxpp::initialize]");
            }
        }
        // The hook goes in force right after the connection.
        const lines rest = run("sleep 100");
        startup.insert(startup.end(), rest.begin(), rest.end());
        // describe has to run before the next statement, since it is what counts the registrations
        // in the narrator.
        lines facts = describe(story, startup);
        facts.push_back(std::to_string(story.callbacks_registered) +
                        " game callbacks registered by the module");
        tell("game",
             std::string("Zonkel ") + (deluxe ? "Deluxe" : "Nights") + " starts and loads zonkel-vx.dll",
             facts);
        // Checked after the start has been told, so a failed connection still leaves its log lines
        // on the screen.
        if (!connected) {
            problems.push_back("the module did not connect to vextra-local");
            return false;
        }
        for (auto line = stream.next_line(patience_ms); line; line = stream.next_line(patience_ms)) {
            say("stream  " + *line);
            if (starts_with(*line, "vextra-local: the module connected")) {
                return true;
            }
        }
        problems.push_back("vextra-local did not see the module connect");
        return false;
    }
};

std::string joined(const std::vector<std::string>& words) {
    std::string text;
    for (const auto& word : words) {
        // The space goes before each word but the first, which leaves none at the ends. No words
        // give an empty text.
        text += (text.empty() ? "" : " ") + word;
    }
    return text;
}

} // namespace

// Returns 2 for wrong arguments, 1 when anything went wrong and 0 when the problem list stayed
// empty.
int main(int argc, char** argv) {
    std::string edition = "deluxe";
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Without a value after it, "--edition" falls through to the last branch and ends in the
        // usage message. If the option is given twice, the later one counts.
        if (arg == "--edition" && i + 1 < argc) {
            edition = argv[++i];
        } else if (starts_with(arg, "--edition=")) {
            // "--edition=" is 10 characters long, so the value starts at index 10.
            edition = arg.substr(10);
        } else {
            edition = "";
            break;
        }
    }
    if (edition != "deluxe" && edition != "nights") {
        std::cerr << "usage: zonkel-demo [--edition deluxe|nights]\n";
        return 2;
    }
    const bool deluxe = edition == "deluxe";
    say(std::string("zonkel-vx demo: Zonkel ") + (deluxe ? "Deluxe" : "Nights") +
        ". zonkel-sim plays the game with the real zonkel-vx.dll; vextra-local plays the stream.");
    say("");

    // All effects are given at the start, and vextra-local sends them one by one as answers come.
    // Its order must therefore match the steps played below. The time-out equals the demo's own
    // patience, 120000 ms, and the wait for the module is the same in seconds, 120.
    child_process stream("vextra-local.exe", "--retry-ms 400 --timeout-ms " + std::to_string(patience_ms) +
                                                 " --wait-s " + std::to_string(patience_ms / 1000) + " " +
                                                 joined(demo_codes(deluxe)));
    if (!stream.running()) {
        say("demo: vextra-local.exe could not be started");
        return 1;
    }
    demo session{stream, nullptr, deluxe, {}, {}, {}, 0};
    // The order is fixed by the short circuit: the game is not started unless the stream is
    // listening, and no step is played unless the module is connected.
    if (session.start_up() && session.load_module()) {
        say("");
        for (const demo_step& step : demo_session()) {
            // The same test must leave out here what demo_codes leaves out of the command line, or
            // the steps and the requests would no longer match.
            if (!played_in(step, deluxe)) {
                continue;
            }
            if (step.kind == step_kind::game) {
                session.play_game(step);
            } else {
                session.play_stream(step);
            }
        }
    }
    // The game may never have been created, and game() would then go through a null pointer.
    if (session.game_process) {
        session.game().send("quit");
        session.game().wait_exit(10000);
    }

    // vextra-local ends by itself after the last answer, with its summary.
    say("");
    const auto stream_status = stream.wait_exit(patience_ms);
    // Reads what is left after the exit, such as the summary, until no line comes for 500 ms.
    for (auto line = stream.next_line(500); line; line = stream.next_line(500)) {
        say("stream  " + *line);
    }
    // No status means it was still running when the patience ran out. A status other than 0 is a
    // separate problem.
    if (!stream_status) {
        session.problems.push_back("vextra-local did not end");
    } else if (*stream_status != 0) {
        session.problems.push_back("vextra-local ended with status " + std::to_string(*stream_status));
    }
    int shown = 0;
    // Judged at the very end, so that an effect which waits for a later turn, shot or peg hit had
    // the whole session to show itself.
    for (const evidence_watch& watch : session.watches) {
        if (watch.found) {
            ++shown;
        } else {
            session.problems.push_back(watch.code + " showed no effect (looked for: " + watch.pattern + ")");
        }
    }
    // The total counts the watches, so a request that was planned to be put off is not in it.
    say("demo: " + std::to_string(session.watches.size()) + " effects requested, " + std::to_string(shown) +
        " showed their effect in the game");
    for (const std::string& problem : session.problems) {
        say("demo: FAILED: " + problem);
    }
    if (session.problems.empty()) {
        say("demo: every effect of the session was accepted and showed its effect.");
    }
    return session.problems.empty() ? 0 : 1;
}
