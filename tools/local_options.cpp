// Reading vextra-local's arguments and scripts: every number in its range, every code known.
#include "tools/local_options.h"

#include "tools/effect_list.h"
#include "tools/local_wire.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <iterator>

namespace {

// Takes the text only if all of it is a number within the inclusive bounds. from_chars skips no
// blanks and takes no plus sign, and the end check refuses "10ms". A number too big for long long
// fails through ec. On failure out keeps its old value.
bool parse_int(std::string_view text, long long low, long long high, long long& out) {
    long long value = 0;
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (result.ec != std::errc{} || result.ptr != text.data() + text.size() || value < low || value > high) {
        return false;
    }
    out = value;
    return true;
}

std::string unknown_code_message(const std::string& code) {
    return "unknown effect code \"" + code + "\"; the module knows: " + known_codes_text();
}

// One option with a whole-number value: its name with the dashes, its inclusive bounds, and the
// function that writes the checked number into its field.
struct number_option {
    const char* name;
    long long low;
    long long high;
    void (*store)(local_options&, long long);
};

// Both the test for known options and the storing loop read this table, so a new numeric option
// needs only a row here, besides its field and its usage text. Each range fits the type it is cast
// to, so the casts lose nothing.
const number_option number_options[] = {
    {"--type", INT32_MIN, INT32_MAX,
     [](local_options& o, long long v) { o.type = static_cast<std::int32_t>(v); }},
    {"--retry-ms", 0, 600000, [](local_options& o, long long v) { o.retry_ms = static_cast<int>(v); }},
    {"--retries", 0, 1000, [](local_options& o, long long v) { o.retries = static_cast<int>(v); }},
    {"--timeout-ms", 1, 600000, [](local_options& o, long long v) { o.timeout_ms = static_cast<int>(v); }},
    {"--wait-s", 1, 86400, [](local_options& o, long long v) { o.wait_s = static_cast<int>(v); }},
};

} // namespace

// Walks the words once, collecting options and codes, then checks what can be judged only when all
// are known. The first mistake ends the work. options is filled only at the very end, so a caller
// finds it empty after an error or a call for help.
parsed_arguments parse_arguments(const std::vector<std::string>& args) {
    parsed_arguments result;
    local_options options;
    bool script = false;
    bool interactive = false;
    std::vector<std::string> codes;

    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string word = args[i];
        // Help wins over whatever follows it, but a mistake in an earlier word has already
        // returned its error.
        if (word == "--help" || word == "-h") {
            result.help = true;
            return result;
        }
        // Everything without two leading dashes is taken for a code, and so is a bare "--". A word
        // such as "-x" is therefore reported later as an unknown code, not as an unknown option.
        if (word.rfind("--", 0) != 0 || word == "--") {
            codes.push_back(word);
            continue;
        }
        // --name=value or --name value
        std::string value;
        bool has_value = false;
        // Splits at the first equals sign, so "--viewer=a=b" gives the value "a=b". "--viewer="
        // has an empty value and does not take the next word.
        if (auto equals = word.find('='); equals != std::string::npos) {
            value = word.substr(equals + 1);
            word.erase(equals);
            has_value = true;
        }
        if (word == "--interactive") {
            if (has_value) {
                result.error = "--interactive takes no value";
                return result;
            }
            interactive = true;
            continue;
        }
        // Tested before a value is fetched, so a mistyped last option is called unknown instead of
        // being told that it needs a value.
        const bool known = word == "--script" || word == "--viewer" ||
                           std::any_of(std::begin(number_options), std::end(number_options),
                                       [&](const number_option& o) { return word == o.name; });
        if (!known) {
            result.error = "unknown option " + word;
            return result;
        }
        if (!has_value) {
            if (i + 1 >= args.size()) {
                result.error = word + " needs a value";
                return result;
            }
            // The next word is taken whatever it looks like, which lets "--type -5" work. It also
            // means that "--viewer --help" sets the viewer to "--help".
            value = args[++i];
        }
        if (word == "--script") {
            script = true;
            options.script_path = value;
            continue;
        }
        if (word == "--viewer") {
            options.viewer = value;
            continue;
        }
        // The value is stored at once, so when an option is repeated the last one counts.
        for (const number_option& o : number_options) {
            if (word == o.name) {
                long long number = 0;
                if (!parse_int(value, o.low, o.high, number)) {
                    result.error = word + " takes a whole number from " + std::to_string(o.low) + " to " +
                                   std::to_string(o.high) + ", not \"" + value + "\"";
                    return result;
                }
                o.store(options, number);
            }
        }
    }

    // All codes together count as one source. "add_ball dapper" gives 1 and passes; "add_ball
    // --interactive" gives 2 and is refused.
    const int sources = (codes.empty() ? 0 : 1) + (script ? 1 : 0) + (interactive ? 1 : 0);
    if (sources != 1) {
        result.error = sources == 0 ? "name the effects to send, or use --script FILE or --interactive"
                                    : "give effect codes, --script or --interactive, only one of them";
        return result;
    }
    // A trial request, built only to see whether the viewer name can be encoded; its result is
    // dropped. play_effect builds its requests with the same viewer and relies on this check
    // having passed.
    if (!build_request(1, options.type, "add_ball", options.viewer)) {
        result.error = "the viewer name is not valid UTF-8";
        return result;
    }
    // Codes are looked up after the options, so a mistake in an option is reported first, even
    // when a wrong code stands before it.
    for (const std::string& code : codes) {
        if (find_effect(code) == nullptr) {
            result.error = unknown_code_message(code);
            return result;
        }
        options.effects.push_back({code, 0});
    }
    options.mode = script ? input_mode::script : interactive ? input_mode::interactive : input_mode::codes;
    result.options = options;
    return result;
}

// Cuts the text line by line and stops at the first mistake. Effects read before it stay in the
// result, so a caller must look at error before using them.
parsed_script parse_script(std::string_view text, const std::string& name) {
    parsed_script result;
    int line_number = 0;
    while (!text.empty()) {
        ++line_number;
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline must empty the text here: npos + 1 wraps to 0, and the
        // same line would be read forever.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // The comment is cut off before the words are split, so "dapper 500 # slow" yields two
        // words and "# slow" none.
        line = line.substr(0, line.find('#'));

        std::vector<std::string_view> words;
        // The carriage return counts as a blank, so scripts with Windows line ends read the same.
        constexpr std::string_view blanks = " \t\r";
        for (auto start = line.find_first_not_of(blanks); start != std::string_view::npos;
             start = line.find_first_not_of(blanks, start)) {
            const auto stop = line.find_first_of(blanks, start);
            // For "dapper 500" the first word runs from 0 to 6; the second starts at 7 and has no
            // blank after it, so it takes the rest of the line.
            words.push_back(line.substr(start, stop == std::string_view::npos ? stop : stop - start));
            start = stop;
            if (stop == std::string_view::npos) {
                break;
            }
        }
        // Blank lines were counted above, so the line numbers in messages match those in an
        // editor.
        if (words.empty()) {
            continue;
        }
        const std::string where = name + ":" + std::to_string(line_number) + ": ";
        if (words.size() > 2) {
            result.error = where + "expected CODE [wait-ms]";
            return result;
        }
        planned_effect effect{std::string(words[0]), 0};
        if (find_effect(effect.code) == nullptr) {
            result.error = where + unknown_code_message(effect.code);
            return result;
        }
        if (words.size() == 2) {
            long long wait = 0;
            // The upper bound is one hour and fits an int, which the cast below needs.
            if (!parse_int(words[1], 0, 3600000, wait)) {
                result.error = where +
                               "the wait must be a whole number of milliseconds from 0 to 3600000, not \"" +
                               std::string(words[1]) + "\"";
                return result;
            }
            effect.wait_ms = static_cast<int>(wait);
        }
        result.effects.push_back(effect);
    }
    // An empty file, or one with comments only, is an error; otherwise a run would send nothing
    // and still count as fully accepted.
    if (result.effects.empty()) {
        result.error = name + ": the script names no effect";
    }
    return result;
}

// The list of codes comes from the table, but the defaults and exit statuses are written out by
// hand and must be kept equal to those in local_options.h.
std::string usage_text() {
    return "usage: vextra-local [options] CODE...\n"
           "       vextra-local [options] --script FILE\n"
           "       vextra-local [options] --interactive\n"
           "\n"
           "Plays the Vextra desktop client for zonkel-vx.dll: listens on 127.0.0.1:43384, waits for\n"
           "the module to connect (start vextra-local first, then the game), sends each effect and\n"
           "prints every exchange on one line.\n"
           "\n"
           "  CODE...           the effects to send, in order\n"
           "  --script FILE     read `CODE [wait-ms]` lines from FILE (# starts a comment)\n"
           "  --interactive     a prompt: type a code or its number, `list` or `quit`\n"
           "  --type N          request type of every request (default 1; 0 is a test request)\n"
           "  --retry-ms MS     pause before an effect answered `retry` is sent again (default 1000)\n"
           "  --retries N       how often it is sent again at most (default 10)\n"
           "  --timeout-ms MS   how long a reply may take (default 3000)\n"
           "  --wait-s S        how long to wait for the module to connect (default 120)\n"
           "  --viewer NAME     the viewer named in each request (default vextra-local)\n"
           "\n"
           "Exit status: 0 every effect accepted; 1 an effect not accepted or the module went away;\n"
           "2 bad arguments; 3 the port is taken or no module connected.\n"
           "\n"
           "Effects: " +
           known_codes_text() + "\n";
}
