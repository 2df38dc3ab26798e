// Edition detection and the module-wide edition value.
#include "startup/edition.h"

#include "common/console_log.h"
#include "host/edition.h"
#include "platform/game_memory.h"

#include <cstring>

namespace {

bool title_at(const edition_probe& probe) {
    char bytes[32];
    const std::size_t size = std::strlen(probe.title) + 1;
    static_assert(sizeof bytes > sizeof "Zonkel Deluxe ", "room for the longest title and its NUL");
    // An unreadable probe address is simply not this edition.
    return read_game_memory(probe.address, bytes, size) && std::memcmp(bytes, probe.title, size) == 0;
}

} // namespace

// Written once by start-up before any game callback exists; nothing reads it earlier.
Trelvo::ZonkelVersion game_version = Trelvo::unknown;

Trelvo::ZonkelVersion Trelvo::get_game_version() {
    for (const auto& probe : edition_probes) {
        if (title_at(probe)) {
            return probe.edition;
        }
    }
    console_log("[ TRELVO ]: Unable to detect game!\n");
    return Trelvo::unknown;
}
