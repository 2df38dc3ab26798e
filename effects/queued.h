// The one body of every deferred effect: the request is only counted here, and a game
// callback (turn start, shot start or peg hit) carries it out later. Each instantiation is a
// plain handler function of its own counter, so the catalogue can hold it as a pointer.
#pragma once

#include "client/vxpp.h"
#include "effects/effect_window.h"

#include <cstdint>

template <std::int32_t& pending> vxpp::status_t queue_request() {
    return in_window([](auto) { ++pending; });
}
