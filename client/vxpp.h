// vxpp: the client of the Vextra effect service. It holds the registry of effect handlers,
// connects to the service once at start-up, and on each poll handles at most one request:
// receive, read (client/wire.h), look up, call the handler, send the status reply. Once the
// connection is gone, no poll does anything more.
#pragma once

#include "client/inbox.h"
#include "client/request_reader.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

class tcp_socket;

class vxpp {
public:
    enum status_t : std::uint8_t {
        success = 0, // the effect was accepted (done now, or queued for a later game callback)
        retry = 3,   // not possible in the current game state; nothing was changed
    };
    using handler_t = std::function<status_t()>;

    static constexpr const char* service_host = "127.0.0.1";
    static constexpr std::uint16_t service_port = 43384;
    static constexpr int receive_size = 1024;

    explicit vxpp(tcp_socket& socket) : socket_(&socket) {}

    // Adds a handler under a code; a code that is already registered keeps its first handler.
    void register_effect(const std::string& code, handler_t handler);

    // Connects to the service (once; no retry). Polled mode (threaded false): the owner calls
    // update() from its loop and the socket never blocks. Threaded mode: a detached thread polls.
    void initialize(bool threaded);

    // One poll: returns promptly in polled mode and never lets a failure out.
    void update();
    void check_socket();

    std::atomic<bool> ready{false};
    std::atomic<bool> stop_requested{false};
    std::unordered_map<std::string, handler_t> effects;

    // Bytes one poll reads at most: a burst of requests is read whole, so the end of the
    // connection behind it is seen before the first of them is carried out, and junk (an
    // oversized request) drains quickly.
    static constexpr std::size_t receive_per_poll = 64 * 1024;

private:
    bool finish_reply();
    void receive_waiting();
    void dispatch(std::string_view text);
    // Sends what is left of unsent_reply_ (fresh: all of it, just written); true once all is out.
    bool send_unsent(bool fresh);

    tcp_socket* socket_;
    // Polled mode whose switch to non-blocking failed: every socket call is guarded by a
    // zero-time readiness check instead.
    bool guard_blocking_socket_ = false;
    // Threaded mode: the socket blocks, and only a poll with nothing to do may wait on it.
    bool threaded_ = false;
    // The connection is known to be gone (closed, reset, or a send failed): nothing more happens.
    bool gone_ = false;
    request_inbox inbox_;
    std::string log_room_; // an id or code with controls, as its log line shows it
    // The fields of the request in hand, and its reply (written here whole, then sent), kept with
    // their room from one request to the next, so handling a request does not allocate them anew.
    request_fields request_;
    std::string unsent_reply_;
};

// The module's one client (client/vextra_client.cpp), polled by the game's per-tick callback.
extern vxpp vextra_client;
