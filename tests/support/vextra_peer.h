// vextra_peer: plays the Vextra service in tests. It listens on the service's fixed port,
// accepts the module's connection, sends raw bytes and reads NUL-terminated replies.
#pragma once

#include "platform/tcp_socket.h"

#include <memory>
#include <optional>
#include <string>

class vextra_peer {
public:
    vextra_peer(); // listens on 127.0.0.1:43384
    bool accept(int timeout_ms = 2000);
    bool send(const std::string& bytes);
    // The next reply without its NUL, or nothing when none is complete within timeout_ms.
    std::optional<std::string> read_reply(int timeout_ms = 1000);
    // Bytes that arrived but do not yet form a whole reply.
    const std::string& pending() const { return received_; }
    void close_connection();
    // Ends sending but goes on reading replies.
    void half_close();
    // Ends the connection with a reset instead of the orderly close.
    void reset_connection();
    void stop_listening() { listener_.close(); }
    bool listening() const { return listening_; }
    // The accepted connection (null before accept), for a benchmark that serves it with the
    // same loop as a connection of its own; nothing must be pending then.
    tcp_socket* connection() { return connection_.get(); }

private:
    tcp_listener listener_;
    bool listening_ = false;
    std::unique_ptr<tcp_socket> connection_;
    std::string received_;
};

// A request as the service sends it: the JSON text and its NUL.
inline std::string framed(const std::string& json) {
    return json + std::string(1, '\0');
}
