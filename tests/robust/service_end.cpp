/*
 * Plays the service over a real TCP socket. The constructor listens, accept takes a connection,
 * and send and read_reply then work on it, with received_ holding bytes between reads because a
 * receive need not end where a reply does. The raw handle is kept beside the socket object for the
 * reset.
 */
#include "tests/robust/service_end.h"

#if defined(_WIN32)
#include <winsock2.h>
using native_handle = SOCKET;
#else
#include <sys/socket.h>
using native_handle = int;
#endif

#include <chrono>
#include <thread>

// Up to 50 tries with 100 ms between them, about 5 seconds; if all fail, port_ stays 0 and
// listening() is false.
service_end::service_end(std::uint16_t port) {
    // A fixed port that a run before this one has just left may need a moment.
    for (int attempt = 0; attempt < 50 && port_ == 0; ++attempt) {
        // Asks the listener for its port, since a requested 0 gets a different number.
        port_ = listener_.listen("127.0.0.1", port) ? listener_.port() : 0;
        if (port_ == 0) {
            listener_.close();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

service_end::~service_end() {
    close_connection();
    stop_listening();
}

bool service_end::accept(int timeout_ms) {
    const std::intptr_t handle = listener_.accept(timeout_ms);
    if (handle < 0) {
        return false;
    }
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
        // A send may take only part: if 4 of 10 bytes went, the loop goes on with the other 6.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return connection_ != nullptr;
}

std::optional<std::string> service_end::read_reply(int timeout_ms) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        // Buffered bytes come first, so two replies from one receive are returned by two calls.
        const auto nul = received_.find('\0');
        if (nul != std::string::npos) {
            std::string reply = received_.substr(0, nul);
            received_.erase(0, nul + 1);
            return reply;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Once the time is up the wait is 0, so a timeout of 0 still picks up bytes that are
        // already there.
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
        // Must precede close_connection, which destroys the socket and forgets the handle.
        setsockopt(static_cast<native_handle>(connection_handle_), SOL_SOCKET, SO_LINGER,
                   reinterpret_cast<const char*>(&abort_close), sizeof abort_close);
    }
    close_connection();
}

void service_end::stop_listening() {
    listener_.close();
}
