// zonkel-game.dll: the simulated game that zonkel-sim.exe hands over to once the game space is
// reserved. It lays out the edition's memory, loads the module as the game's loader would,
// then runs the commands of a script or standard input.
#include "common/abi.h"
#include "sim/board_runner.h"
#include "sim/commands.h"
#include "sim/layout.h"
#include "sim/output.h"
#include "sim/protect_watch.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct sim_options {
    game_edition edition = game_edition::deluxe;
    std::string module; // empty: zonkel-vx.dll beside the exe
    std::string script; // empty: standard input
    int tick_ms = 10;
    bool board_runner = false; // a thread runs the ball-count site throughout, from before the load
};

const char usage[] =
    "usage: zonkel-sim [--edition deluxe|nights|unknown] [--module PATH|none] [--script FILE] "
    "[--tick-ms MS] [--board-runner on|off] [--refuse-protect ADDR]...\n";

bool parse_edition(const std::string& text, game_edition& out) {
    if (text == "deluxe") {
        out = game_edition::deluxe;
    } else if (text == "nights") {
        out = game_edition::nights;
    } else if (text == "unknown") {
        out = game_edition::unknown;
    } else {
        return false;
    }
    return true;
}

bool parse_options(int argc, char** argv, sim_options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            return false;
        }
        const std::string value = argv[++i];
        if (option == "--edition") {
            if (!parse_edition(value, options.edition)) {
                return false;
            }
        } else if (option == "--module") {
            options.module = value;
        } else if (option == "--script") {
            options.script = value;
        } else if (option == "--board-runner") {
            if (value != "on" && value != "off") {
                return false;
            }
            options.board_runner = value == "on";
        } else if (option == "--refuse-protect") {
            // Decimal or 0x-hex; refused from before the module loads, for the whole session.
            char* end = nullptr;
            const unsigned long address = std::strtoul(value.c_str(), &end, 0);
            if (value.empty() || *end != '\0' || address == 0 || value[0] == '-' ||
                !refuse_protect(static_cast<std::uint32_t>(address))) {
                return false;
            }
        } else if (option == "--tick-ms") {
            char* end = nullptr;
            const long ms = std::strtol(value.c_str(), &end, 10);
            if (value.empty() || *end != '\0' || ms < 0 || ms > 60000) {
                return false;
            }
            options.tick_ms = static_cast<int>(ms);
        } else {
            return false;
        }
    }
    return true;
}

const char* edition_name(game_edition edition) {
    switch (edition) {
    case game_edition::deluxe:
        return "deluxe";
    case game_edition::nights:
        return "nights";
    case game_edition::unknown:
        return "unknown";
    }
    return "?";
}

std::string module_beside_exe() {
    char path[MAX_PATH];
    const DWORD size = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string dir(path, size < sizeof path ? size : 0);
    return dir.substr(0, dir.find_last_of("\\/") + 1) + "zonkel-vx.dll";
}

// A fault in the module's patches or hook would otherwise end the process without a word.
LONG WINAPI report_crash(EXCEPTION_POINTERS* info) {
    const auto* record = info->ExceptionRecord;
    sim_line(
        "crash " + hex_word(static_cast<std::uint32_t>(record->ExceptionCode)) + " at " +
        hex_word(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(record->ExceptionAddress))));
    return EXCEPTION_EXECUTE_HANDLER;
}

void load_module(const sim_options& options) {
    if (options.module == "none") {
        sim_line("module none");
        return;
    }
    const std::string path = options.module.empty() ? module_beside_exe() : options.module;
    const bool observing = begin_observed_load();
    HMODULE module = LoadLibraryA(path.c_str());
    const DWORD error = GetLastError();
    end_observed_load();
    if (module == nullptr) {
        // The game starts without a plug-in it cannot load, and so does the sim.
        sim_line("module missing " + path + " (error " + std::to_string(error) + ")");
        return;
    }
    report_protection_changes();
    sim_line("module loaded " + (options.module.empty() ? std::string("zonkel-vx.dll") : path));
    if (!observing || !module_observed(module)) {
        sim_line("protect unobserved: the module's VirtualProtect import does not reach the sim");
    }
}

bool read_line(std::FILE* in, std::string& line) {
    line.clear();
    char chunk[256];
    while (std::fgets(chunk, sizeof chunk, in) != nullptr) {
        line += chunk;
        if (!line.empty() && line.back() == '\n') {
            return true;
        }
    }
    return !line.empty();
}

} // namespace

extern "C" ZVX_EXPORT int zonkel_game_main(int argc, char** argv) {
    sim_options options;
    if (!parse_options(argc, argv, options)) {
        std::fputs(usage, stderr);
        return 2;
    }
    std::FILE* in = stdin;
    if (!options.script.empty()) {
        in = std::fopen(options.script.c_str(), "r");
        if (in == nullptr) {
            std::fprintf(stderr, "zonkel-sim: cannot open %s\n", options.script.c_str());
            return 2;
        }
    }
    SetUnhandledExceptionFilter(report_crash);
    // Every line ends in "\n" alone, the module's too (it writes to the same C runtime stream).
    _setmode(_fileno(stdout), _O_BINARY);

    if (!lay_out_game_memory(options.edition)) {
        // Without the sections' protections the sim would forgive writes the game punishes.
        std::fprintf(stderr, "zonkel-sim: cannot protect the game's sections (error %lu)\n", GetLastError());
        return 70;
    }
    sim_session session;
    session.edition = options.edition;
    session.tick_ms = options.tick_ms;
    session.watch = start_watch(options.edition);
    sim_line(std::string("sim edition ") + edition_name(options.edition));

    // A registration from the module's worker comes after the protection changes it made
    // before it, so those are told first.
    standin::set_line_sink([](const std::string& line) {
        report_protection_changes();
        sim_line(line);
    });
    if (options.board_runner) {
        start_board_runner();
    }
    load_module(options);
    report_new_texts(session);
    report_changes(session.watch);
    sim_line("ready");

    for (std::string line; !session.done && read_line(in, line);) {
        run_command_line(session, line);
    }
    sim_line("bye");
    if (in != stdin) {
        std::fclose(in);
    }
    return 0;
}
