// request_fields: the three fields of a request that dispatch needs, as the readers of a
// request text fill them (client/request_reader.h, client/plain_request.h).
#pragma once

#include <cstdint>
#include <string>

// The strings keep their room from one request to the next, so a request whose code and id fit
// the room of the ones before allocates nothing for them.
struct request_fields {
    std::int32_t type = 0;
    std::string code; // the registry key (not read when type > 2)
    std::string id;   // the id's compact JSON text (not read when type > 2)
};
