// fill_listen_queue: connection attempts to the service's port until one is no longer answered.
// With a listener there that accepts nothing, its queue is then full, and a connect without a
// bound would wait for minutes.
#pragma once

#include "platform/tcp_socket.h"

#include <memory>
#include <vector>

// True once an attempt went unanswered within 64; queued keeps the connections that hold the
// queue (and the last one, which failed).
inline bool fill_listen_queue(std::vector<std::unique_ptr<tcp_socket>>& queued) {
    while (queued.size() < 64) {
        queued.push_back(std::make_unique<tcp_socket>());
        queued.back()->set_connect_bound(200);
        if (!(queued.back()->initialize() && queued.back()->open("127.0.0.1", 43384))) {
            return true;
        }
    }
    return false;
}
