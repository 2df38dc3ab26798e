// vextra-local: a local stand-in for the Vextra desktop client, to check zonkel-vx.dll in the
// game before going live and to try effects without a Vextra account.
#include "tools/local_options.h"
#include "tools/local_session.h"

#include <fstream>
#include <iostream>
#include <sstream>

int main(int argc, char** argv) {
    const parsed_arguments parsed = parse_arguments(std::vector<std::string>(argv + 1, argv + argc));
    if (parsed.help) {
        std::cout << usage_text();
        return exit_all_accepted;
    }
    if (!parsed.options) {
        std::cerr << "vextra-local: " << parsed.error << "\n(vextra-local --help shows the usage)\n";
        return exit_usage;
    }
    local_options options = *parsed.options;
    if (options.mode == input_mode::script) {
        std::ifstream file(options.script_path, std::ios::binary);
        std::stringstream text;
        if (file.is_open()) {
            text << file.rdbuf();
        }
        if (!file.is_open() || file.bad()) {
            std::cerr << "vextra-local: cannot read the script " << options.script_path << "\n";
            return exit_usage;
        }
        const parsed_script script = parse_script(text.str(), options.script_path);
        if (!script.error.empty()) {
            std::cerr << "vextra-local: " << script.error << "\n";
            return exit_usage;
        }
        options.effects = script.effects;
    }
    return run_session(options, std::cin, std::cout, std::cerr);
}
