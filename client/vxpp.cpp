#include "client/vxpp.h"

#include "client/wire.h"
#include "common/console_log.h"
#include "common/log_text.h"
#include "platform/tcp_socket.h"

#include <chrono>
#include <thread>

void vxpp::register_effect(const std::string& code, handler_t handler) {
    effects.emplace(code, std::move(handler));
}

void vxpp::initialize(bool threaded) {
    if (!socket_->initialize()) {
        return;
    }
    console_log("[ INFO ][vxpp::initialize]: Attempting to connect to Vextra...\n");
    if (!socket_->open(service_host, service_port)) {
        console_log("[ ERROR ][vxpp::initialize]: Unable to connect to Vextra! Is Vextra open and ready?\n");
        return;
    }
    // The switch comes before ready is published, so that no poll on the game's thread can
    // find the client ready while the socket still blocks.
    bool nonblocking = threaded || socket_->set_nonblocking();
    guard_blocking_socket_ = !nonblocking;
    threaded_ = threaded;
    ready.store(true, std::memory_order_release);
    console_log("[ INFO ][vxpp::initialize]: Connected to Vextra!\n");

    if (threaded) {
        std::thread([this] {
            while (!stop_requested.load(std::memory_order_acquire)) {
                update();
                std::this_thread::sleep_for(std::chrono::milliseconds(16));
            }
        }).detach();
        return;
    }
    if (!nonblocking) {
        console_log("[ ERROR ][vxpp::initialize]: Failed to set socket to NonBlocking!\n");
    }
}

void vxpp::update() {
    if (stop_requested.load(std::memory_order_acquire)) {
        return;
    }
    if (!ready.load(std::memory_order_acquire)) {
        console_log("[ ERROR ][vxpp::update]: vxpp is not ready! vxpp::initalize has not been ran yet!\n");
        return;
    }
    check_socket();
}

void vxpp::check_socket() {
    // Once the connection is gone, nothing that waits is carried out: its reply could reach
    // nobody, and a service that gives back what went unanswered would give back effects that
    // were applied.
    if (gone_) {
        return;
    }
    // The poll's lines (the id, the handler's, the reply) reach the log in one write when the
    // poll ends, however it ends: under Wine each write to the game's output is a round trip
    // through the wineserver.
    console_hold(poll_lines_);
    struct release_at_end {
        ~release_at_end() { console_release(); }
    } release;
    // A reply that the socket took only in part goes out whole before anything else.
    if (!finish_reply()) {
        return;
    }
    receive_waiting();
    if (gone_) {
        inbox_clear(inbox_);
        return;
    }
    if (!inbox_has_request(inbox_)) {
        return;
    }
    // The request is read where it lies in the inbox and taken off it when the poll ends, however
    // it ends (nothing else touches the inbox meanwhile).
    struct pop_at_end {
        request_inbox& inbox;
        ~pop_at_end() { inbox_pop(inbox); }
    } pop{inbox_};
    try {
        dispatch(inbox_front(inbox_));
    } catch (...) {
        // An allocation failure, a failing handler or a rare request form that the wire functions
        // refuse ends this poll only (an invalid request never gets here: dispatch drops it): no
        // reply, and the client stays connected and ready. A failure comes before the reply is
        // sent, and the reply's buffer was empty when the request was taken: a reply written in
        // part must not go out with the next poll.
        unsent_reply_.clear();
    }
}

// Reads what the socket holds, whether or not requests already wait, straight into the inbox's
// free space: one receive, and another only when the first filled all the room it was given (so
// more may wait). A receive that comes back short took everything there was; the close of the
// connection behind it is seen by the next poll's receive.
void vxpp::receive_waiting() {
    std::size_t budget = receive_per_poll;
    for (bool first = true;; first = false) {
        std::size_t room = 0;
        char* space = inbox_space(inbox_, room);
        if (room > budget) {
            room = budget;
        }
        if (room == 0) {
            return;
        }
        // In threaded mode only the first receive of a poll with nothing to do waits for data.
        const bool may_wait = threaded_ && first && !inbox_has_request(inbox_);
        if ((guard_blocking_socket_ || (threaded_ && !may_wait)) && !socket_->wait_readable(0)) {
            return;
        }
        const int received = socket_->receive_into(space, static_cast<int>(room));
        if (received == 0 || (received < 0 && !socket_->would_block())) {
            gone_ = true; // closed by the service, reset, or failed
            return;
        }
        if (received < 0) {
            return; // nothing waiting
        }
        for (std::size_t dropped = inbox_commit(inbox_, static_cast<std::size_t>(received)); dropped > 0;
             --dropped) {
            console_log("[ WARNING ][vxpp::check_socket]: Dropped a request longer than 1023 bytes!\n");
        }
        budget -= static_cast<std::size_t>(received);
        if (static_cast<std::size_t>(received) < room) {
            return;
        }
    }
}

void vxpp::dispatch(std::string_view text) {
    if (!read_request(text, request_)) {
        return;
    }
    const std::int32_t type = request_.type;
    if (type > 2) {
        return;
    }
    const std::string& code = request_.code;
    const std::string& id = request_.id;
    console_log("[ INFO ][vxpp::check_socket]: %s\n", log_text(id, log_room_));

    auto entry = effects.find(code);
    if (entry == effects.end() || !entry->second) {
        console_log("[ WARNING ][vxpp::check_socket]: The code \"%s\" has not been registered!\n",
                    log_text(code, log_room_));
        return;
    }
    const status_t status = type == 0 ? success : entry->second();
    // Nothing of an earlier reply is left here: check_socket goes on only once that is all out.
    write_reply(unsent_reply_, id, status);
    console_log("[ INFO ][vxpp::check_socket]: %s\n", log_text(unsent_reply_, log_room_));
    unsent_reply_.push_back('\0');
    send_unsent(true);
}

bool vxpp::finish_reply() {
    return unsent_reply_.empty() || send_unsent(false);
}

bool vxpp::send_unsent(bool fresh) {
    if (guard_blocking_socket_ && !socket_->wait_writable(0)) {
        return false;
    }
    int sent = socket_->send(unsent_reply_.data(), static_cast<int>(unsent_reply_.size()));
    if (sent > 0) {
        unsent_reply_.erase(0, static_cast<std::size_t>(sent));
    } else if (!(sent < 0 && socket_->would_block())) {
        // The connection is gone: nothing will take the rest. Only a new reply that the closed
        // connection took nothing of is reported; the rest of an earlier one goes silently.
        if (sent == 0 && fresh) {
            console_log("[ WARNING ][vxpp::check_socket]: Did not send effect status \n");
        }
        unsent_reply_.clear();
        gone_ = true;
    }
    return unsent_reply_.empty();
}
