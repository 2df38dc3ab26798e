// Edition detection and the module-wide edition value.
#include "host/edition.h"

#include "common/console_log.h"
#include "platform/game_memory.h"

#include <cstring>

namespace {

bool title_at(const game_addresses& addresses) {
    char bytes[32];
    const std::size_t size = std::strlen(addresses.title) + 1;
    static_assert(sizeof bytes > sizeof "Zonkel Deluxe ", "room for the longest title and its NUL");
    // An unreadable title address is simply not this edition.
    return read_game_memory(addresses.title_address, bytes, size) &&
           std::memcmp(bytes, addresses.title, size) == 0;
}

} // namespace

// Written once by start-up before any game callback exists; nothing reads it earlier.
Trelvo::ZonkelVersion game_version = Trelvo::unknown;

// Zonkel Deluxe is tested first.
Trelvo::ZonkelVersion Trelvo::get_game_version() {
    if (title_at(deluxe::addresses)) {
        return Trelvo::deluxe;
    }
    if (title_at(nights::addresses)) {
        return Trelvo::nights;
    }
    console_log("[ TRELVO ]: Unable to detect game!\n");
    return Trelvo::unknown;
}
