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

    explicit vxpp(tcp_socket& socket) : socket_(&socket) {}

    // Adds a handler under a code; a code that is already registered keeps its first handler.
    void register_effect(const std::string& code, handler_t handler);

    // Connects to the service (once; no retry). Polled mode (threaded false): the owner calls
    // update() from its loop and the socket never blocks. Threaded mode: a detached thread polls.
    void initialize(bool threaded);

    // One poll: returns promptly in polled mode and never lets a failure out.
    void update();

    // Whether initialize() connected (read with acquire ordering, as a poll reads it).
    bool is_ready() const { return ready.load(std::memory_order_acquire); }
    // From now on update() does nothing, and the polling thread of threaded mode ends.
    void request_stop() { stop_requested.store(true, std::memory_order_release); }
    // Whether a code has an entry (an empty handler counts here, not in dispatch); how many do.
    bool has_entry(const std::string& code) const { return effects.count(code) > 0; }
    std::size_t entry_count() const { return effects.size(); }

    // What one poll receives at most: a burst of requests is read whole in one receive, and junk
    // (an oversized request) drains quickly.
    static constexpr std::size_t receive_per_poll = request_inbox::capacity;

private:
    // Tests that must put the module's one client back to its state at load reach it here.
    friend struct vxpp_seam;

    void check_socket();
    bool finish_reply();
    void receive_waiting();
    void dispatch(std::string_view text);
    // Sends what is left of unsent_reply_ (fresh: all of it, just written); true once all is out.
    bool send_unsent(bool fresh);

    std::atomic<bool> ready{false};
    std::atomic<bool> stop_requested{false};
    std::unordered_map<std::string, handler_t> effects;

    tcp_socket* socket_;
    // Polled mode whose switch to non-blocking failed: every socket call is guarded by a
    // zero-time readiness check instead.
    bool guard_blocking_socket_ = false;
    // Threaded mode: the socket blocks, and only a poll with nothing to do may wait on it.
    bool threaded_ = false;
    // The connection is known to be gone (closed, reset, or a send failed): nothing more happens.
    bool gone_ = false;
    request_inbox inbox_;
    std::string log_room_;   // an id or code with controls, as its log line shows it
    std::string poll_lines_; // the lines of the poll under way, written at its end in one write
    // The fields of the request in hand, and its reply (written here whole, then sent), kept with
    // their room from one request to the next, so handling a request does not allocate them anew.
    request_fields request_;
    std::string unsent_reply_;
};

// The module's one client (client/vextra_client.cpp), polled by the game's per-tick callback.
extern vxpp vextra_client;
