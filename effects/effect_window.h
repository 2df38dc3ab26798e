// in_window: the one guard of every effect handler. Outside the effect window a request is
// answered retry and nothing changes; inside it the handler's body runs with the detected
// edition's tag (host/edition.h), so the edition's game calls are picked once per request.
#pragma once

#include "client/vxpp.h"
#include "host/edition.h"
#include "host/game_state.h"

#include <type_traits>

// act(edition) returns the request's status, or nothing for an effect that always succeeds.
template <class Act> vxpp::status_t in_window(Act act) {
    if (!effect_window_open()) {
        return vxpp::retry;
    }
    return with_edition([&act](auto edition) {
        if constexpr (std::is_void_v<decltype(act(edition))>) {
            act(edition);
            return vxpp::success;
        } else {
            return act(edition);
        }
    });
}
