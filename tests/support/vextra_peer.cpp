/*
 * Plays the service's side of one connection at a time over blocking-style calls with time limits.
 * The constructor opens the listener, accept then takes a connection, and send and read_reply work
 * on it, failing when there is none. Received bytes collect in one buffer that read_reply cuts at
 * each NUL; closing the connection does not empty it, so replies already received can still be
 * read.
 */
#include "tests/support/vextra_peer.h"

#include <chrono>
#include <thread>

// Up to 50 attempts with 100 ms pauses, about five seconds; if all fail, only listening() tells.
vextra_peer::vextra_peer() {
    // A port left in TIME_WAIT or held by a test that just ended may need a moment.
    for (int attempt = 0; attempt < 50 && !listening_; ++attempt) {
        listening_ = listener_.listen("127.0.0.1", 43384);
        if (!listening_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
}

bool vextra_peer::accept(int timeout_ms) {
    auto handle = listener_.accept(timeout_ms);
    if (handle < 0) {
        return false;
    }
    connection_ = std::make_unique<tcp_socket>(handle);
    return true;
}

bool vextra_peer::send(const std::string& bytes) {
    std::size_t done = 0;
    // One send may take only part of the bytes, so the loop goes on from done.
    while (connection_ && done < bytes.size()) {
        int n = connection_->send(bytes.data() + done, static_cast<int>(bytes.size() - done));
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return connection_ && done == bytes.size();
}

std::optional<std::string> vextra_peer::read_reply(int timeout_ms) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        // The buffer is searched before the socket is touched: if one receive brought "a", NUL,
        // "b", this call returns "a" and "b" stays for the next one.
        auto nul = received_.find('\0');
        if (nul != std::string::npos) {
            std::string reply = received_.substr(0, nul);
            received_.erase(0, nul + 1);
            return reply;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        // A zero timeout still takes what has already arrived.
        int wait_ms = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        if (!connection_ || !connection_->wait_readable(wait_ms)) {
            return std::nullopt;
        }
        int n = connection_->receive(tcp_socket::buffer_size);
        if (n <= 0) {
            return std::nullopt;
        }
        received_.append(reinterpret_cast<const char*>(connection_->data()), static_cast<std::size_t>(n));
    }
}

void vextra_peer::close_connection() {
    connection_.reset();
}

void vextra_peer::half_close() {
    if (connection_) {
        connection_->shutdown_send();
    }
}

void vextra_peer::reset_connection() {
    if (connection_) {
        // This resets the socket itself; the call after the block destroys the object that owns
        // it.
        connection_->reset();
    }
    connection_.reset();
}
