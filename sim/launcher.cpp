// zonkel-sim.exe: owns the simulated game's address space and nothing else.
//
// The module writes at the game's fixed addresses (from the page of 0x45de5c up to 0x6d0000),
// and memory that Wine maps after start is not free there, so that range has to be part of this
// program's own image: the exe is linked at 0x400000 without relocations, and game_space below, a zero-filled
// .bss array, spans the range. Everything placed before .bss (code, data) must stay small, so
// this file uses nothing of the C++ library; the game itself lives in zonkel-game.dll.
#include <windows.h>

#include <cstdint>
#include <cstdio>

constexpr std::uintptr_t game_space_first = 0x45d000; // the page of the ball-count site
constexpr std::uintptr_t game_space_end = 0x6d0000;

// Sized to reach game_space_end from the image base; the check in main proves where it lies.
static unsigned char game_space[game_space_end - 0x400000];

using game_main_fn = int (*)(int argc, char** argv);

static int fail(const char* what, unsigned long code) {
    std::fprintf(stderr, "zonkel-sim: %s (error %lu)\n", what, code);
    std::fflush(stderr);
    return 70;
}

int main(int argc, char** argv) {
    const auto first = reinterpret_cast<std::uintptr_t>(game_space);
    const auto end = first + sizeof game_space;
    if (first > game_space_first || end < game_space_end) {
        std::fprintf(
            stderr, "zonkel-sim: the game space lies at 0x%08lx..0x%08lx, short of 0x%08lx..0x%08lx\n",
            static_cast<unsigned long>(first), static_cast<unsigned long>(end),
            static_cast<unsigned long>(game_space_first), static_cast<unsigned long>(game_space_end));
        std::fflush(stderr);
        return 70;
    }
    // Writable for the layout; the game then gives each of its sections its own protection.
    DWORD old_protection;
    if (!VirtualProtect(game_space, sizeof game_space, PAGE_EXECUTE_READWRITE, &old_protection)) {
        return fail("cannot make the game space executable", GetLastError());
    }
    // The game's loader brings in the SDK before any plug-in module.
    if (!LoadLibraryA("trelvo-sdk.dll")) {
        return fail("cannot load trelvo-sdk.dll", GetLastError());
    }
    HMODULE game = LoadLibraryA("zonkel-game.dll");
    if (!game) {
        return fail("cannot load zonkel-game.dll", GetLastError());
    }
    auto entry = reinterpret_cast<void (*)()>(GetProcAddress(game, "zonkel_game_main"));
    auto game_main = reinterpret_cast<game_main_fn>(entry);
    if (!game_main) {
        return fail("zonkel-game.dll has no zonkel_game_main", GetLastError());
    }
    return game_main(argc, argv);
}
