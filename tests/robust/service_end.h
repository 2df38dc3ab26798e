// service_end: the Vextra service's end of the connection in the robustness runs. It listens
// on 127.0.0.1 at a given port (0: one the system picks, for native runs that must not meet
// other programs on the service's fixed port), accepts the module's connection, sends raw
// bytes, reads replies, and can end the connection in the ways a service may: a close or a
// reset. redirected_socket is the module's client socket pointed at such a port.
#pragma once

#include "platform/tcp_socket.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class service_end {
public:
    explicit service_end(std::uint16_t port);
    ~service_end();
    service_end(const service_end&) = delete;
    service_end& operator=(const service_end&) = delete;

    bool listening() const { return port_ != 0; }
    std::uint16_t port() const { return port_; }
    bool accept(int timeout_ms = 2000);
    bool send(std::string_view bytes);
    // The next reply without its NUL, or nothing when none is complete within timeout_ms.
    std::optional<std::string> read_reply(int timeout_ms);
    // Bytes that arrived but do not form a whole reply.
    const std::string& pending() const { return received_; }
    void close_connection();
    // Ends the connection with a reset instead of an orderly close.
    void reset_connection();
    void stop_listening();

private:
    tcp_listener listener_;
    std::uint16_t port_ = 0;
    std::intptr_t connection_handle_ = -1;
    std::unique_ptr<tcp_socket> connection_;
    std::string received_;
};

class redirected_socket final : public tcp_socket {
public:
    explicit redirected_socket(std::uint16_t port) : port_(port) {}
    bool open(const char* host, std::uint16_t) override { return tcp_socket::open(host, port_); }

private:
    std::uint16_t port_;
};
