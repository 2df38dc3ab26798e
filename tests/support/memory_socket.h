// memory_socket: the client's transport in memory, behind the socket seam. It hands the client
// the bytes of incoming, at most what a receive asks for, then reports "nothing waiting" (or,
// once closing is set, the service's close), and keeps every byte the client sends. Polls can
// then be counted exactly, with no network and no timing in between.
#pragma once

#include "platform/tcp_socket.h"

#include <algorithm>
#include <cstring>
#include <string>

class memory_socket : public tcp_socket {
public:
    std::string incoming; // what the service has sent
    std::size_t read = 0; // how much of it the client has read
    bool closing = false; // the service closes once incoming is read
    std::string sent;     // what the client sent
    long receive_calls = 0;

    bool initialize() override { return true; }
    bool open(const char*, std::uint16_t) override { return true; }
    bool set_nonblocking() override { return true; }

    int receive_into(void* bytes, int max_bytes) override {
        ++receive_calls;
        set_would_block(false);
        const auto count = static_cast<int>(
            std::min<std::size_t>(incoming.size() - read, static_cast<std::size_t>(max_bytes)));
        if (count == 0) {
            if (closing) {
                return 0;
            }
            set_would_block(true);
            return -1;
        }
        std::memcpy(bytes, incoming.data() + read, static_cast<std::size_t>(count));
        read += static_cast<std::size_t>(count);
        return count;
    }

    int send(const void* bytes, int count) override {
        set_would_block(false);
        sent.append(static_cast<const char*>(bytes), static_cast<std::size_t>(count));
        return count;
    }
};
