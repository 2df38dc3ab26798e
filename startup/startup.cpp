// startup_main and the worker's body. The order matters to the game's thread, which may call a
// registered callback while this still runs: the registry is complete before the client can
// become ready, and the client's ready flag (released by initialize, acquired by every poll) is
// the hand-over.
#include "startup/startup.h"

#include "client/vxpp.h"
#include "common/console_log.h"
#include "effects/effect_callbacks.h"
#include "hook/hook.h"
#include "host/edition.h"
#include "host/setup.h"
#include "startup/catalogue.h"

#include <exception>

void startup_main() {
    game_version = Trelvo::get_game_version();
    if (game_version == Trelvo::deluxe) {
        setup_deluxe(deluxe_effect_callbacks);
    } else if (game_version == Trelvo::nights) {
        setup_nights(nights_effect_callbacks);
    }
    register_catalogue(vextra_client);
    vextra_client.initialize(false);
}

void run_startup() {
    hook_initialize();
    // Whatever a step has put into the game stays: patches and callbacks point into this module,
    // so it is never released. The client then simply never becomes ready.
    try {
        startup_main();
    } catch (const std::exception& failure) {
        console_log("[ ERROR ][startup_worker]: Start-up failed: %s\n", failure.what());
    } catch (...) {
        console_log("[ ERROR ][startup_worker]: Start-up failed!\n");
    }
    enable_aim_hook();
}
