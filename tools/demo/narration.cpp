// The rules that turn the sim's call, memory and probe lines into plain facts.
#include "tools/demo/narration.h"

#include <charconv>
#include <cstdio>
#include <string_view>

namespace {

// substr stops at the end of a shorter text, which then compares unequal, so any line may be
// tested without checking its length.
bool starts_with(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

// "call Sexy::LogicMgr::IncNumBalls(1, 0, false)" -> "LogicMgr::IncNumBalls", "1, 0, false"
bool split_call(std::string_view line, std::string_view& operation, std::string_view& arguments) {
    // On this and the other failure below, both outputs are left untouched; the caller may use
    // them only after true.
    if (!starts_with(line, "call ")) {
        return false;
    }
    line.remove_prefix(5);
    const auto open = line.find('(');
    const auto separator = line.find("::");
    // The two searches are tested before back(), which must not be called on an empty view. A bare
    // "call " is therefore turned away by the missing parenthesis.
    if (open == std::string_view::npos || separator == std::string_view::npos || line.back() != ')') {
        return false;
    }
    // Drops what stands before the first "::" and keeps the class. In
    // Sexy::LogicMgr::IncNumBalls(1, 0, false) the separator is at 4 and the parenthesis at 27, so
    // the operation is the 21 characters from 6 on, and the arguments are the 11 between the
    // parentheses. Both are views into the caller's line and must not outlive it.
    operation = line.substr(separator + 2, open - separator - 2);
    arguments = line.substr(open + 1, line.size() - open - 2);
    return true;
}

// Without a comma, find gives npos and substr returns the whole text, so a single argument works
// too. Quotes are not respected, so a text argument has to go through text_argument.
std::string first_argument(std::string_view arguments) {
    return std::string(arguments.substr(0, arguments.find(", ")));
}

// The first argument when it is a JSON string: "\"Ball Added\", 330, ..." -> "Ball Added".
std::string text_argument(std::string_view arguments) {
    if (arguments.empty() || arguments[0] != '"') {
        return {};
    }
    std::string text;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        // An escaped character is copied without its backslash, so a quote inside the text does
        // not end it.
        if (arguments[i] == '\\' && i + 1 < arguments.size()) {
            text += arguments[++i];
        } else if (arguments[i] == '"') {
            break;
        } else {
            text += arguments[i];
        }
    }
    return text;
}

// Numbers without a name share the default word. describe_call adds the number in brackets, so
// they can still be told apart.
const char* powerup_name(int number) {
    switch (number) {
    case 1:
        return "super guide";
    case 2:
        return "flippers";
    case 3:
        return "multiball";
    case 4:
        return "pyramid";
    case 6:
        return "spooky ball";
    case 7:
        return "zen ball";
    case 10:
        return "nudge";
    case 11:
        return "timebomb";
    case 12:
        return "fireball";
    case 13:
        return "lucky spin";
    case 14:
        return "electrobolt";
    default:
        return "power-up";
    }
}

// Compares the printed text, not the value, so the spellings must match the sim's output exactly:
// 0.50 would get no note.
std::string gravity_note(std::string_view value) {
    if (value == "0.5") {
        return " (a heavy ball)";
    }
    if (value == "0.02") {
        return " (a light ball)";
    }
    if (value == "0.05") {
        return " (normal)";
    }
    return "";
}

// Splits at every single space, so two in a row give an empty word between them, while a trailing
// space adds none. The words are views into the text passed in.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    while (!text.empty()) {
        const auto space = text.find(' ');
        words.push_back(text.substr(0, space));
        if (space == std::string_view::npos) {
            break;
        }
        text.remove_prefix(space + 1);
    }
    return words;
}

// Reads the number at the start and ignores what follows, so "3," gives 3. Text that does not
// start with a number leaves the 0 set above.
double number_of(std::string_view text) {
    double value = 0;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// %g shows up to six significant digits and drops trailing zeros, so 12.0 is told as 12.
std::string number_text(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// "aim 300 100 -> 312 130 ecx=ok edx=ok eax=ok"
std::string describe_aim(std::string_view line) {
    const auto words = words_of(line);
    // Words 0 to 4 must be aim, X, Y, the arrow and the outcome. Any other form is passed on as it
    // stands, without the "aim " that the caller has already checked.
    if (words.size() < 5 || words[3] != "->") {
        return "aim: " + std::string(line.substr(4));
    }
    // A "not" in place of the first coordinate means that no aim arrived, so there are no numbers
    // to compare.
    if (words[4] == "not") {
        return "the aim did not reach the game's aiming routine";
    }
    const double x = number_of(words[1]), y = number_of(words[2]);
    const double got_x = number_of(words[4]), got_y = words.size() > 5 ? number_of(words[5]) : 0;
    std::string fact = "the player aims at (" + number_text(x) + ", " + number_text(y) +
                       "); the game gets (" + number_text(got_x) + ", " + number_text(got_y) + ")";
    // Exact comparison works here because equal texts parse to equal numbers. For 300 100 -> 312
    // 130 the fact ends with: displaced by (12, 30).
    if (got_x != x || got_y != y) {
        fact += ": displaced by (" + number_text(got_x - x) + ", " + number_text(got_y - y) + ")";
    }
    return fact;
}

// Turns one memory change into a fact, or into an empty string when it is not worth telling. For
// "mem ball_gravity 0.05 -> 0.5" the name is ball_gravity, before is 0.05 and after is 0.5, which
// gives "ball gravity 0.05 -> 0.5 (a heavy ball)".
std::string describe_memory(narrator&, std::string_view line) {
    // "mem NAME BEFORE -> AFTER"
    line.remove_prefix(4);
    const auto space = line.find(' ');
    const auto name = line.substr(0, space);
    const auto change = line.substr(space + 1);
    const auto arrow = change.find(" -> ");
    const auto before = change.substr(0, arrow);
    // The missing arrow needs its own case: npos + 4 would wrap round to 3 and cut a piece out of
    // the middle of the text.
    const auto after = arrow == std::string_view::npos ? std::string_view{} : change.substr(arrow + 4);
    if (name == "ball_gravity") {
        return "ball gravity " + std::string(before) + " -> " + std::string(after) + gravity_note(after);
    }
    if (name == "guide1") {
        return after == "0x00" ? "the aiming guide is hidden" : "the aiming guide is shown again";
    }
    if (name == "greeting") {
        return "the game's greeting " + std::string(change);
    }
    if (name == "ball_count_site") {
        return "the game now takes a new board's ball count from the module";
    }
    if (name == "aim_routine") {
        return "the game's aiming routine is hooked";
    }
    return {}; // the second guide byte, the greeting's length, the other edition's values
}

// Some facts need more than their own line, so the narrator carries the last asset, the last ball
// text and the hat's state from one call to the next. Lines must therefore be passed in the order
// in which the sim printed them.
std::string describe_call(narrator& state, std::string_view operation, std::string_view arguments) {
    if (operation == "LogicMgr::AddStandardText") {
        const std::string text = text_argument(arguments);
        if (starts_with(text, "Balls Next Board: ")) {
            // The same ball text may be put up repeatedly; it is told only when it differs from
            // the last one.
            if (text == state.last_balls_text) {
                return {};
            }
            state.last_balls_text = text;
            return "on screen: \"" + text + "\"";
        }
        return "text \"" + text + "\"";
    }
    if (operation == "Assets::get") {
        // Silent by itself. The number is kept because the sound line that follows is told with
        // the asset fetched last.
        state.last_asset = static_cast<int>(number_of(first_argument(arguments)));
        return {};
    }
    if (operation == "SoundMgr::AddSound") {
        return "sound " + std::to_string(state.last_asset) + " plays";
    }
    if (operation == "LogicMgr::IncNumBalls") {
        const std::string delta = first_argument(arguments);
        // A negative delta brings its own sign, so only the others get a plus: 1 becomes +1 and -1
        // stays as it is.
        return "ball count " + std::string(delta[0] == '-' ? "" : "+") + delta;
    }
    if (operation == "LogicMgr::DoPowerup") {
        // "ball, peg, 3, 0"
        const auto words = words_of(arguments);
        // The words keep their commas, so the third is "3,", and number_of stops at the comma.
        // With fewer than three words the number is 0, which gets the general name.
        const int number = words.size() >= 3 ? static_cast<int>(number_of(words[2])) : 0;
        return "power-up granted: " + std::string(powerup_name(number)) + " (" + std::to_string(number) + ")";
    }
    if (operation == "LogicMgr::SetWearHat") {
        const bool on = first_argument(arguments) == "1";
        // Setting the hat to the state it already has tells nothing, so only real changes appear.
        if (on == state.hat_on) {
            return {};
        }
        state.hat_on = on;
        return on ? "the player's hat goes on" : "the player's hat comes off";
    }
    if (operation == "ThunderballApp::SetColorblind") {
        return first_argument(arguments) == "true" ? "colour-blind mode on" : "colour-blind mode off";
    }
    if (operation == "EffectMgr::AddJimmy") {
        return "a Jimmy effect starts (" + std::string(arguments) + ")";
    }
    if (operation == "Board::Reset") {
        return "the board restarts";
    }
    if (operation == "Board::Reload") {
        return "the board reloads";
    }
    if (operation == "InterfaceMgr::LoadGun") {
        return "the gun reloads";
    }
    if (operation == "ThunderballApp::DoToMenu") {
        return "the game goes back to its menu";
    }
    if (operation == "LogicMgr::SetGunAngleDegrees") {
        return "the gun is held at " + first_argument(arguments) + " degrees";
    }
    if (operation == "InterfaceMgr::SetNumBalls") {
        return "the ball display shows " + first_argument(arguments);
    }
    return {}; // queries: GetState, GetBallCount, GetGunAngleDegrees, SyncColorblind
}

// Tests for a call first, then for the other line types by prefix. An empty result means that
// describe leaves the line out.
std::string describe_line(narrator& state, const std::string& line) {
    std::string_view operation, arguments;
    if (split_call(line, operation, arguments)) {
        return describe_call(state, operation, arguments);
    }
    if (starts_with(line, "mem ")) {
        return describe_memory(state, line);
    }
    if (starts_with(line, "aim ")) {
        return describe_aim(line);
    }
    // The count runs from position 6 to the next space: in "board 11 regs=ok" that space is at 8,
    // which leaves the two characters 11. Without a further space the rest of the line is taken.
    if (starts_with(line, "board ")) {
        // "board 11 regs=ok flags=ok esp=ok": the count, then what the site left changed.
        return "the new board starts with " + line.substr(6, line.find(' ', 6) - 6) + " balls";
    }
    if (starts_with(line, "register ")) {
        // Only counted here; the demo reports the total once, after the game has started.
        ++state.callbacks_registered;
        return {};
    }
    if (starts_with(line, "crash ")) {
        return "THE GAME CRASHED: " + line;
    }
    if (starts_with(line, "error ")) {
        return "the sim refused a command: " + line;
    }
    // Must come before the general "[ " test below, which would match these lines too and repeat
    // each exchange as a module log line.
    if (starts_with(line, "[ INFO ][vxpp::check_socket]")) {
        return {}; // the exchange itself is vextra-local's line
    }
    if (starts_with(line, "[ ")) {
        return "module log: " + line;
    }
    return {}; // the sim's own bookkeeping: commands, echoes, text fields
}

} // namespace

// Narrates one chunk of sim output and keeps its order. The narrator lives on between chunks, so a
// repeated ball text or hat state stays silent across them as well.
std::vector<std::string> describe(narrator& state, const std::vector<std::string>& sim_lines) {
    std::vector<std::string> facts;
    // Belongs to this call and not to the narrator, so a gun that is still held is told again in
    // the next chunk.
    bool gun_held_told = false;
    for (const std::string& line : sim_lines) {
        std::string fact = describe_line(state, line);
        if (fact.empty()) {
            continue;
        }
        // A held gun is set again on every tick: say it once per chunk.
        if (starts_with(fact, "the gun is held")) {
            if (gun_held_told) {
                continue;
            }
            gun_held_told = true;
        }
        facts.push_back(fact);
    }
    return facts;
}

// Marks the tick in which play_stream stops ticking. The match includes the start of the reply's
// JSON, so other messages logged by check_socket do not count as an answer.
bool is_reply_log_line(const std::string& line) {
    return starts_with(line, "[ INFO ][vxpp::check_socket]: {\"id\":");
}
