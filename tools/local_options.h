// vextra-local's command line and script files: what to send, how, and the limits of waiting.
// Everything is checked before a socket is opened, so a typing error never reaches the game.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class input_mode { codes, script, interactive };

struct planned_effect {
    std::string code;
    int wait_ms = 0; // pause after its answer, before the next effect
};

struct local_options {
    input_mode mode = input_mode::codes;
    std::vector<planned_effect> effects; // codes from the command line; a script's after reading it
    std::string script_path;
    std::int32_t type = 1; // request type of every request sent
    int retry_ms = 1000;   // pause before an effect answered `retry` is sent again
    int retries = 10;      // how often it is sent again at most
    int timeout_ms = 3000; // how long a reply may take
    int wait_s = 120;      // how long to wait for the module to connect
    std::string viewer = "vextra-local";
};

struct parsed_arguments {
    std::optional<local_options> options; // none: see error, or help was asked for
    bool help = false;
    std::string error;
};

// args are the words after the program name.
parsed_arguments parse_arguments(const std::vector<std::string>& args);

// Reads a script: one `CODE [wait-ms]` a line, `#` starts a comment, blank lines are skipped.
// name is used in error messages ("name:line: ...").
struct parsed_script {
    std::vector<planned_effect> effects;
    std::string error; // empty when the script is good
};
parsed_script parse_script(std::string_view text, const std::string& name);

std::string usage_text();

// Exit statuses of vextra-local.
enum exit_status : int {
    exit_all_accepted = 0,
    exit_not_all_accepted =
        1,              // an effect was refused, unanswered or answered wrongly, or the module went away
    exit_usage = 2,     // bad option, unknown code, unreadable script
    exit_no_module = 3, // the port was taken, or no module connected in time
};
