// tcp_socket: the module's TCP client socket, and tcp_listener, the listening side used by the
// local tools and the tests. A thin layer over Winsock (Windows) or POSIX sockets.
//
// receive() reads into the socket's own buffer: it returns the number of bytes received, 0 when
// the peer has closed the connection or the socket is not open, and -1 on an error, which on a
// non-blocking socket includes "nothing waiting"; after an error data() is null. send() returns
// the number of bytes taken, 0 when the socket is not open and -1 on an error (would_block()
// then tells whether the socket was only full). receive_into() is the same receive into the
// caller's memory, of any size: data() is left alone. The destructor closes the socket.
//
// open() is one bounded attempt: it gives up after connect_bound_ms (10 s unless changed), and
// it refuses a connection whose local and remote ends are the same address and port, which TCP
// makes when nothing listens on a port inside the system's ephemeral range (the socket then
// "connects" to itself). On either failure the system socket is closed.
//
// The operations are virtual so that tests can put faults between the client and the network.
#pragma once

#include <cstddef>
#include <cstdint>

class tcp_socket {
public:
    static constexpr int buffer_size = 1024;
    static constexpr int default_connect_bound_ms = 10000;

    tcp_socket() = default;
    explicit tcp_socket(std::intptr_t connected_handle) : handle_(connected_handle) {}
    tcp_socket(const tcp_socket&) = delete;
    tcp_socket& operator=(const tcp_socket&) = delete;
    virtual ~tcp_socket();

    virtual bool initialize();
    virtual bool open(const char* host, std::uint16_t port);
    virtual bool set_nonblocking();
    virtual int receive(int max_bytes);
    virtual int receive_into(void* bytes, int max_bytes);
    virtual int send(const void* bytes, int count);
    void close();
    // Ends the sending direction only: the peer reads the end, and this side can still read.
    void shutdown_send();
    // Closes at once with a reset instead of the orderly end.
    void reset();

    // How long open() waits for the connection; tests shorten it.
    void set_connect_bound(int milliseconds) { connect_bound_ms_ = milliseconds; }
    // Binds the system socket to a local address before open(); false when that is taken.
    // Only tests need it, to build the connection to itself that open() must refuse.
    bool bind_local(const char* host, std::uint16_t port);

    const std::uint8_t* data() const { return has_data_ ? buffer_ : nullptr; }
    bool is_open() const { return handle_ != invalid_handle; }
    bool would_block() const { return would_block_; }

    // Waits up to timeout_ms (0: not at all) for the socket to become readable or writable.
    bool wait_readable(int timeout_ms) const;
    bool wait_writable(int timeout_ms) const;
    // Bytes received by the system and not read yet (-1 when not known). Only benchmarks need
    // it, to start a timed poll once a whole burst is there.
    long bytes_waiting() const;

protected:
    void set_would_block(bool value) { would_block_ = value; }

private:
    static constexpr std::intptr_t invalid_handle = -1;
    std::intptr_t handle_ = invalid_handle;
    bool has_data_ = false;
    bool would_block_ = false;
    int connect_bound_ms_ = default_connect_bound_ms;
    std::uint8_t buffer_[buffer_size] = {};
};

class tcp_listener {
public:
    tcp_listener() = default;
    tcp_listener(const tcp_listener&) = delete;
    tcp_listener& operator=(const tcp_listener&) = delete;
    ~tcp_listener();

    // Listens on host:port (address reuse on, so a test can listen again at once).
    bool listen(const char* host, std::uint16_t port);
    // The port it listens on (the one the system picked when asked for 0), or 0 when not listening.
    std::uint16_t port() const;
    // The handle of the next connection, or -1 when none came within timeout_ms.
    std::intptr_t accept(int timeout_ms);
    void close();

private:
    std::intptr_t handle_ = -1;
};

// Starts the system's socket layer once per process (Winsock); a no-op elsewhere.
bool start_socket_layer();
