// loopback_service: a stand-in service on a port of its own, chosen by the system, for native
// runs that must not meet other programs on the service's fixed port (POSIX); and
// redirected_socket, the module's client socket pointed at that port instead of the fixed one.
#pragma once

#include "platform/tcp_socket.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class loopback_service {
public:
    loopback_service();
    ~loopback_service();
    loopback_service(const loopback_service&) = delete;
    loopback_service& operator=(const loopback_service&) = delete;

    std::uint16_t port() const { return port_; }
    bool accept(int timeout_ms = 2000);
    bool send(std::string_view bytes);
    // The next reply without its NUL, or nothing when none is complete within timeout_ms.
    std::optional<std::string> read_reply(int timeout_ms);

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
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
