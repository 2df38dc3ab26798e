/*
 * Plays the server end of a NUL-framed exchange over TCP on the loopback address. The constructor
 * binds and listens, accept waits for a client and hands its handle to a tcp_socket, and send and
 * read_reply then work through that connection. Until accept has succeeded, send returns false and
 * read_reply finds nothing. Bytes that arrive behind one reply stay in received_ for the next
 * call.
 */
#include "tests/robust/loopback_service.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

loopback_service::loopback_service() {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port is still zero here, which makes bind pick a free port; getsockname then writes the
    // chosen one into address. If a step fails, port_ stays 0.
    if (listener_ >= 0 && ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener_, 1) == 0 &&
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        port_ = ntohs(address.sin_port);
    }
}

loopback_service::~loopback_service() {
    if (listener_ >= 0) {
        ::close(listener_);
    }
}

bool loopback_service::accept(int timeout_ms) {
    pollfd waiting{listener_, POLLIN, 0};
    if (listener_ < 0 || ::poll(&waiting, 1, timeout_ms) <= 0) {
        return false;
    }
    const int handle = ::accept(listener_, nullptr, nullptr);
    if (handle < 0) {
        return false;
    }
    connection_ = std::make_unique<tcp_socket>(handle);
    return true;
}

bool loopback_service::send(std::string_view bytes) {
    // One send may take only part of the bytes, so the loop goes on with the rest.
    while (connection_ && !bytes.empty()) {
        const int n = connection_->send(bytes.data(), static_cast<int>(bytes.size()));
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return connection_ != nullptr;
}

std::optional<std::string> loopback_service::read_reply(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        const auto nul = received_.find('\0');
        if (nul != std::string::npos) {
            std::string reply = received_.substr(0, nul);
            received_.erase(0, nul + 1);
            return reply;
        }
        // All waits share one deadline, however many pieces a reply comes in. Once it has passed
        // the wait is 0, so a timeout of 0 still asks for bytes already waiting.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (!connection_ ||
            !connection_->wait_readable(left.count() > 0 ? static_cast<int>(left.count()) : 0)) {
            return std::nullopt;
        }
        const int n = connection_->receive(tcp_socket::buffer_size);
        if (n <= 0) {
            return std::nullopt;
        }
        received_.append(reinterpret_cast<const char*>(connection_->data()), static_cast<std::size_t>(n));
    }
}
