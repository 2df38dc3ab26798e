#include "platform/tcp_socket.h"

#if defined(_WIN32)
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstring>

// The few places where Winsock and POSIX sockets differ.
namespace {

#if defined(_WIN32)
using native_handle = SOCKET;
using address_length = int;
constexpr int send_flags = 0;
bool last_error_would_block() {
    return WSAGetLastError() == WSAEWOULDBLOCK;
}
void close_native(native_handle h) {
    closesocket(h);
}
bool set_blocking_mode(native_handle h, bool nonblocking) {
    u_long on = nonblocking ? 1 : 0;
    return ioctlsocket(h, FIONBIO, &on) == 0;
}
bool connect_pending() {
    return WSAGetLastError() == WSAEWOULDBLOCK;
}
long readable_bytes(native_handle h) {
    u_long count = 0;
    return ioctlsocket(h, FIONREAD, &count) == 0 ? static_cast<long>(count) : -1;
}
// Winsock reports a failed attempt in the exception set, not as writable.
bool wait_connected(native_handle h, int timeout_ms) {
    fd_set writable;
    fd_set failed;
    FD_ZERO(&writable);
    FD_ZERO(&failed);
    FD_SET(h, &writable);
    FD_SET(h, &failed);
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    return select(0, nullptr, &writable, &failed, &tv) > 0 && FD_ISSET(h, &writable) && !FD_ISSET(h, &failed);
}
bool wait_for(native_handle h, bool for_write, int timeout_ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(h, &set);
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    int n = for_write ? select(0, nullptr, &set, nullptr, &tv) : select(0, &set, nullptr, nullptr, &tv);
    return n > 0;
}
#else
using native_handle = int;
using address_length = socklen_t;
constexpr int send_flags = MSG_NOSIGNAL;
bool last_error_would_block() {
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; // nothing now: try again later
}
void close_native(native_handle h) {
    ::close(h);
}
bool set_blocking_mode(native_handle h, bool nonblocking) {
    int flags = fcntl(h, F_GETFL, 0);
    flags = nonblocking ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    return flags >= 0 && fcntl(h, F_SETFL, flags) == 0;
}
bool connect_pending() {
    return errno == EINPROGRESS;
}
long readable_bytes(native_handle h) {
    int count = 0;
    return ioctl(h, FIONREAD, &count) == 0 ? count : -1;
}
bool wait_connected(native_handle h, int timeout_ms) {
    using clock = std::chrono::steady_clock;
    const auto deadline = clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        pollfd p{h, POLLOUT, 0};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - clock::now());
        const int n = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (n >= 0 || errno != EINTR) {
            return n > 0;
        }
    }
}
bool wait_for(native_handle h, bool for_write, int timeout_ms) {
    pollfd p{h, static_cast<short>(for_write ? POLLOUT : POLLIN), 0};
    return ::poll(&p, 1, timeout_ms) > 0;
}
#endif

native_handle native(std::intptr_t h) {
    return static_cast<native_handle>(h);
}

bool make_nonblocking(native_handle h) {
    return set_blocking_mode(h, true);
}

bool same_end(const sockaddr_in& a, const sockaddr_in& b) {
    return a.sin_family == b.sin_family && a.sin_port == b.sin_port &&
           std::memcmp(&a.sin_addr, &b.sin_addr, sizeof a.sin_addr) == 0;
}

// A connection from a port to itself: with nothing listening on a port of the ephemeral range,
// the system may pick that very port as the local end and TCP's simultaneous open then
// "connects" the socket to itself. Nothing would ever answer on it.
bool connected_to_itself(native_handle h) {
    sockaddr_in local;
    sockaddr_in remote;
    std::memset(&local, 0, sizeof local);
    std::memset(&remote, 0, sizeof remote);
    address_length local_length = sizeof local;
    address_length remote_length = sizeof remote;
    if (::getsockname(h, reinterpret_cast<sockaddr*>(&local), &local_length) != 0 ||
        ::getpeername(h, reinterpret_cast<sockaddr*>(&remote), &remote_length) != 0) {
        return true; // not connected after all
    }
    return same_end(local, remote);
}

// The system's verdict on a finished attempt.
bool connect_succeeded(native_handle h) {
    int error = 0;
    address_length length = sizeof error;
    return ::getsockopt(h, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &length) == 0 && error == 0;
}

bool fill_address(sockaddr_in& address, const char* host, std::uint16_t port) {
    std::memset(&address, 0, sizeof address);
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    return inet_pton(AF_INET, host, &address.sin_addr) == 1;
}

std::intptr_t new_tcp_handle() {
    if (!start_socket_layer()) {
        return -1;
    }
    native_handle h = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
#if defined(_WIN32)
    if (h == INVALID_SOCKET) {
        return -1;
    }
#else
    if (h < 0) {
        return -1;
    }
#endif
    return static_cast<std::intptr_t>(h);
}

} // namespace

bool start_socket_layer() {
#if defined(_WIN32)
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
#else
    return true;
#endif
}

tcp_socket::~tcp_socket() {
    close();
}

bool tcp_socket::initialize() {
    close();
    handle_ = new_tcp_handle();
    return is_open();
}

bool tcp_socket::bind_local(const char* host, std::uint16_t port) {
    sockaddr_in address;
    return is_open() && fill_address(address, host, port) &&
           ::bind(native(handle_), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool tcp_socket::open(const char* host, std::uint16_t port) {
    sockaddr_in address;
    if (!is_open() || !fill_address(address, host, port)) {
        return false;
    }
    // A blocking connect can wait for minutes, or (under Wine, with the service's listen queue
    // full) for ever, and start-up cannot put its hooks in force before it returns. So the attempt
    // runs non-blocking under a bound, and the socket is switched back to blocking afterwards:
    // the caller chooses the mode it polls in.
    const native_handle h = native(handle_);
    bool connected = make_nonblocking(h);
    if (connected && ::connect(h, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        connected = connect_pending() && wait_connected(h, connect_bound_ms_) && connect_succeeded(h);
    }
    connected = connected && set_blocking_mode(h, false);
    if (connected && connected_to_itself(h)) {
        // Reset rather than close: a closing connection to itself would hold the service's
        // port for minutes, and the service could not listen on it when it starts.
        reset();
        return false;
    }
    if (!connected) {
        close();
        return false;
    }
    // Requests and replies are small and answered at once: do not hold them back.
    int on = 1;
    setsockopt(native(handle_), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
    return true;
}

bool tcp_socket::set_nonblocking() {
    return is_open() && make_nonblocking(native(handle_));
}

int tcp_socket::receive(int max_bytes) {
    has_data_ = false;
    const int n = receive_into(buffer_, max_bytes < buffer_size ? max_bytes : buffer_size);
    has_data_ = n > 0;
    return n;
}

int tcp_socket::receive_into(void* bytes, int max_bytes) {
    would_block_ = false;
    if (!is_open()) {
        return 0;
    }
    auto n = ::recv(native(handle_), static_cast<char*>(bytes), max_bytes, 0);
    if (n < 0) {
        would_block_ = last_error_would_block();
        return -1;
    }
    return static_cast<int>(n);
}

int tcp_socket::send(const void* bytes, int count) {
    would_block_ = false;
    if (!is_open()) {
        return 0;
    }
    auto n = ::send(native(handle_), static_cast<const char*>(bytes), count, send_flags);
    if (n < 0) {
        would_block_ = last_error_would_block();
        return -1;
    }
    return static_cast<int>(n);
}

void tcp_socket::close() {
    if (is_open()) {
        close_native(native(handle_));
        handle_ = invalid_handle;
    }
    has_data_ = false;
}

void tcp_socket::shutdown_send() {
    if (is_open()) {
#if defined(_WIN32)
        ::shutdown(native(handle_), SD_SEND);
#else
        ::shutdown(native(handle_), SHUT_WR);
#endif
    }
}

void tcp_socket::reset() {
    if (is_open()) {
        linger at_once{1, 0};
        setsockopt(native(handle_), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&at_once),
                   sizeof at_once);
    }
    close();
}

bool tcp_socket::wait_readable(int timeout_ms) const {
    return is_open() && wait_for(native(handle_), false, timeout_ms);
}

long tcp_socket::bytes_waiting() const {
    return is_open() ? readable_bytes(native(handle_)) : -1;
}

bool tcp_socket::wait_writable(int timeout_ms) const {
    return is_open() && wait_for(native(handle_), true, timeout_ms);
}

tcp_listener::~tcp_listener() {
    close();
}

bool tcp_listener::listen(const char* host, std::uint16_t port) {
    close();
    sockaddr_in address;
    if (!fill_address(address, host, port)) {
        return false;
    }
    handle_ = new_tcp_handle();
    if (handle_ < 0) {
        return false;
    }
    int on = 1;
#if defined(_WIN32)
    // Winsock's SO_REUSEADDR would let two listeners share the port; exclusive use is the default.
    (void)on;
#else
    setsockopt(native(handle_), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
#endif
    if (::bind(native(handle_), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(native(handle_), 4) != 0) {
        close();
        return false;
    }
    return true;
}

std::intptr_t tcp_listener::accept(int timeout_ms) {
    if (handle_ < 0 || !wait_for(native(handle_), false, timeout_ms)) {
        return -1;
    }
    auto h = ::accept(native(handle_), nullptr, nullptr);
#if defined(_WIN32)
    return h == INVALID_SOCKET ? -1 : static_cast<std::intptr_t>(h);
#else
    return h < 0 ? -1 : static_cast<std::intptr_t>(h);
#endif
}

std::uint16_t tcp_listener::port() const {
    sockaddr_in address;
    std::memset(&address, 0, sizeof address);
    address_length length = sizeof address;
    if (handle_ < 0 || ::getsockname(native(handle_), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

void tcp_listener::close() {
    if (handle_ >= 0) {
        close_native(native(handle_));
        handle_ = -1;
    }
}
