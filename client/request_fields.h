// The fields of one request that dispatch needs, as both ways of reading a request fill them
// (client/request_reader.h, client/plain_request.h).
#pragma once

#include <cstdint>
#include <string>

// The fields of one request. The strings keep their room from one request to the next, so a
// request whose code and id fit the room of the ones before allocates nothing here.
struct request_fields {
    std::int32_t type = 0;
    std::string code; // the registry key (not read when type > 2)
    std::string id;   // the id's compact JSON text (not read when type > 2)
};
