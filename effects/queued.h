// The one body of every deferred effect: the request is only counted here, and a game
// callback (turn start, shot start or peg hit) carries it out later. Each instantiation is a
// plain handler function of its own counter, so the catalogue can hold it as a pointer.
#pragma once

#include "client/vxpp.h"
#include "effects/effect_window.h"

#include <cstdint>
#include <limits>

// A counter at its top takes no more: the request is refused (retry, nothing changed) rather
// than counted as nothing, for which the viewer would pay; it can be sent again once turns or
// hits have used some up.
template <std::int32_t& pending> vxpp::status_t count_request() {
    if (pending == std::numeric_limits<std::int32_t>::max()) {
        return vxpp::retry;
    }
    ++pending;
    return vxpp::success;
}

template <std::int32_t& pending> vxpp::status_t queue_request() {
    return in_window([](auto) { return count_request<pending>(); });
}

// A deferred effect that can only be carried out while possible() holds (a start-up step that
// succeeded, a game value the turn start can write): otherwise it answers retry and queues
// nothing, for the same reason.
template <std::int32_t& pending, bool (*possible)()> vxpp::status_t queue_request_when() {
    return in_window([](auto) { return possible() ? count_request<pending>() : vxpp::retry; });
}
