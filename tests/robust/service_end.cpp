#include "tests/robust/service_end.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstring>
#include <thread>

namespace {

#if defined(_WIN32)
using native_handle = SOCKET;
using address_length = int;
void close_native(std::intptr_t h) {
    closesocket(static_cast<SOCKET>(h));
}
bool readable(std::intptr_t h, int timeout_ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(static_cast<SOCKET>(h), &set);
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    return select(0, &set, nullptr, nullptr, &tv) > 0;
}
#else
using native_handle = int;
using address_length = socklen_t;
void close_native(std::intptr_t h) {
    ::close(static_cast<int>(h));
}
bool readable(std::intptr_t h, int timeout_ms) {
    pollfd waiting{static_cast<int>(h), POLLIN, 0};
    return ::poll(&waiting, 1, timeout_ms) > 0;
}
#endif

native_handle native(std::intptr_t h) {
    return static_cast<native_handle>(h);
}

// Listens on 127.0.0.1:port; the port it got, or 0.
std::uint16_t listen_on(std::intptr_t handle, std::uint16_t port) {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address_length length = sizeof address;
    if (::bind(native(handle), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(native(handle), 4) != 0 ||
        ::getsockname(native(handle), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

} // namespace

service_end::service_end(std::uint16_t port) {
    start_socket_layer();
    // A fixed port that a run before this one has just left may need a moment.
    for (int attempt = 0; attempt < 50 && port_ == 0; ++attempt) {
        listener_ = static_cast<std::intptr_t>(::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
        port_ = listener_ >= 0 ? listen_on(listener_, port) : 0;
        if (port_ == 0) {
            stop_listening();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

service_end::~service_end() {
    close_connection();
    stop_listening();
}

bool service_end::accept(int timeout_ms) {
    if (listener_ < 0 || !readable(listener_, timeout_ms)) {
        return false;
    }
    const auto handle = static_cast<std::intptr_t>(::accept(native(listener_), nullptr, nullptr));
#if defined(_WIN32)
    if (native(handle) == INVALID_SOCKET) {
        return false;
    }
#else
    if (handle < 0) {
        return false;
    }
#endif
    connection_handle_ = handle;
    connection_ = std::make_unique<tcp_socket>(handle);
    return true;
}

bool service_end::send(std::string_view bytes) {
    while (connection_ && !bytes.empty()) {
        const int n = connection_->send(bytes.data(), static_cast<int>(bytes.size()));
        if (n <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return connection_ != nullptr;
}

std::optional<std::string> service_end::read_reply(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        const auto nul = received_.find('\0');
        if (nul != std::string::npos) {
            std::string reply = received_.substr(0, nul);
            received_.erase(0, nul + 1);
            return reply;
        }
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

void service_end::close_connection() {
    connection_.reset();
    connection_handle_ = -1;
}

void service_end::reset_connection() {
    if (connection_) {
        // A zero linger time turns the close into a reset.
        linger abort_close{1, 0};
        setsockopt(native(connection_handle_), SOL_SOCKET, SO_LINGER,
                   reinterpret_cast<const char*>(&abort_close), sizeof abort_close);
    }
    close_connection();
}

void service_end::stop_listening() {
    if (listener_ >= 0) {
        close_native(listener_);
        listener_ = -1;
    }
}
