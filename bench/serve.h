// The service's side of one timed request in the benchmarks, natively and under Wine: the
// request out, then reply_size bytes read back into reply by blocking receives; false when the
// connection failed. Both sides of a comparison are served by it: how a service waits changes
// what the system does while the timed call runs (docs/benchmarks.md).
#pragma once

#include "platform/tcp_socket.h"

#include <cstddef>
#include <string>

inline bool serve_one(tcp_socket& connection, const std::string& request, std::size_t reply_size,
                      std::string& reply) {
    reply.clear();
    if (connection.send(request.data(), static_cast<int>(request.size())) !=
        static_cast<int>(request.size())) {
        return false;
    }
    char back[2048];
    while (reply.size() < reply_size) {
        const int n = connection.receive_into(back, sizeof back);
        if (n <= 0) {
            return false;
        }
        reply.append(back, static_cast<std::size_t>(n));
    }
    return true;
}
