// Edition detection: the title texts that tell Zonkel Deluxe from Zonkel Nights, and where in
// the game process each one sits. Trelvo::get_game_version (host/sdk.h) tests them in this
// order; game_version (host/edition.h) holds the answer from start-up on.
#pragma once

#include "host/sdk.h"

#include <cstdint>

struct edition_probe {
    std::uintptr_t address;
    const char* title; // compared with its terminating NUL, so a longer text does not match
    Trelvo::ZonkelVersion edition;
};

inline constexpr edition_probe edition_probes[] = {
    {0x5d675c, "Zonkel Deluxe ", Trelvo::deluxe},
    {0x6851d0, "Zonkel Nights", Trelvo::nights},
};
