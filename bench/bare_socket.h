// The baseline of the native benchmarks: a connected loopback TCP pair made with the plain POSIX
// calls, the module's end non-blocking with TCP_NODELAY as the module's own socket has it, so a
// bare recv or send here is the system call the client is built on and nothing more.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

struct bare_pair {
    int module_end = -1;  // non-blocking: where the bare recv and send run
    int service_end = -1; // blocking: the peer's end

    bare_pair() {
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener, 1) == 0 &&
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            module_end = ::socket(AF_INET, SOCK_STREAM, 0);
            if (::connect(module_end, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                service_end = ::accept(listener, nullptr, nullptr);
            }
        }
        ::close(listener);
        int on = 1;
        ::setsockopt(module_end, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::setsockopt(service_end, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::fcntl(module_end, F_SETFL, ::fcntl(module_end, F_GETFL, 0) | O_NONBLOCK);
    }
    ~bare_pair() {
        ::close(module_end);
        ::close(service_end);
    }
    bare_pair(const bare_pair&) = delete;
    bare_pair& operator=(const bare_pair&) = delete;

    bool connected() const { return service_end >= 0; }
};

// Waits until fd has bytes to read (untimed set-up between two timed calls).
inline bool wait_readable(int fd, int timeout_ms) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, timeout_ms) > 0;
}
