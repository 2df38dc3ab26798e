// Fuzz target of the client's receive path. Arbitrary bytes from the service, cut into
// arbitrary chunks, reach a real vxpp holding the 25-code catalogue over a connected socket
// pair, on the stand-in SDK, while the game raises random events between polls. Beyond what
// the sanitizers catch, every answer is held against the test's own account
// (tests/robust/request_oracle.h): each request that must be answered is answered exactly once,
// in order, one per tick, with the exact reply and the status the window model predicts, and
// nothing else is answered.
//
// Input: bit 0 of byte 0 picks the edition, bytes 1 to 4 seed the cuts and the events, the rest
// is the byte stream the service sends.
#include "client/vxpp.h"
#include "host/game_state.h"
#include "platform/tcp_socket.h"
#include "sdk/driver.h"
#include "startup/catalogue.h"
#include "tests/robust/request_oracle.h"
#include "tests/robust/robust_game.h"

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The client's end of the pair: "connecting" keeps the pair instead of opening a new socket.
class paired_socket final : public tcp_socket {
public:
    explicit paired_socket(int handle) : tcp_socket(handle) {}
    bool initialize() override { return true; }
    bool open(const char*, std::uint16_t) override { return true; }
};

[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "receive fuzzer: %s\n", what.c_str());
    std::abort();
}

struct run {
    standin::edition edition;
    std::mt19937 rng;
    int service; // the service's end of the pair
    vxpp& client;
    window_model model;
    std::size_t framed = 0;           // requests in the stream
    std::vector<request_outcome> due; // every reply the stream must bring, in order
    std::size_t answered = 0;
    std::string received; // reply bytes not yet taken

    // One tick of the game: the poll first, then the rest of the tick; then the replies.
    void tick() {
        const int balls = standin::model().ball_count;
        const bool texts_fail = standin::model().texts_null;
        client.update();
        on_tick();

        char buffer[4096];
        for (ssize_t n; (n = ::recv(service, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;) {
            received.append(buffer, static_cast<std::size_t>(n));
        }
        std::optional<std::string> reply;
        for (std::size_t nul; (nul = received.find('\0')) != std::string::npos; received.erase(0, nul + 1)) {
            if (reply) {
                fault("two replies in one tick");
            }
            reply = received.substr(0, nul);
        }
        if (reply) {
            if (answered == due.size()) {
                fault("reply " + *reply + " to a request that must go unanswered");
            }
            const request_outcome& expected = due[answered++];
            const unsigned status = expected.type_zero ? 0 : model.handle(expected.code, balls);
            const std::string wrong = reply_fault(*reply, expected, status);
            if (!wrong.empty()) {
                fault(wrong);
            }
        }
        model.after_poll(texts_fail);
        if (standin::calls().size() > 4096) {
            standin::calls().clear();
            standin::texts().clear();
        }
    }

    void maybe_events() {
        while (std::uniform_int_distribution<int>(0, 3)(rng) == 0) {
            play_event(random_event(rng), edition, model);
        }
    }

    bool unread_bytes(int handle) const {
        int waiting = 0;
        return ::ioctl(handle, FIONREAD, &waiting) == 0 && waiting > 0;
    }

    void send_all(std::string_view stream, int client_handle) {
        while (!stream.empty()) {
            // Mostly small cuts, sometimes larger than one receive.
            const std::size_t most = std::uniform_int_distribution<int>(0, 1)(rng) ? 16 : 1100;
            std::size_t cut = std::uniform_int_distribution<std::size_t>(1, most)(rng);
            cut = std::min(cut, stream.size());
            const ssize_t sent = ::send(service, stream.data(), cut, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (sent > 0) {
                stream.remove_prefix(static_cast<std::size_t>(sent));
            } else if (errno != EAGAIN && errno != EWOULDBLOCK) {
                fault(std::string("send failed: ") + std::strerror(errno));
            }
            for (int ticks = std::uniform_int_distribution<int>(sent > 0 ? 0 : 1, 3)(rng); ticks > 0;
                 --ticks) {
                maybe_events();
                tick();
            }
        }
        // Every byte is read, then every request still held is handled, one a tick.
        for (std::size_t ticks = 0; unread_bytes(client_handle); ++ticks) {
            if (ticks > 8 * (due.size() + 1000)) {
                fault("the client stopped reading");
            }
            tick();
        }
        // Each of these ticks handles one held request, if any is left.
        for (std::size_t ticks = framed + 2; ticks > 0; --ticks) {
            tick();
        }
        if (answered != due.size()) {
            fault(std::to_string(due.size() - answered) + " of " + std::to_string(due.size()) +
                  " replies never came");
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The module's log lines are of no interest here; the sanitizers and the faults report on
    // standard error.
    if (std::freopen("/dev/null", "w", stdout) == nullptr) {
        std::abort();
    }
    // The module's own client is never connected here: its tick must not poll it.
    vextra_client.stop_requested.store(true);
    std::set<std::string> codes;
    for (const catalogue_entry& entry : effect_catalogue) {
        codes.insert(entry.code);
    }
    if (codes != catalogue_codes()) {
        fault("the test's list of codes is not the catalogue");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 5) {
        return 0;
    }
    const auto edition = (data[0] & 1) ? standin::edition::nights : standin::edition::deluxe;
    std::uint32_t seed = 0;
    std::memcpy(&seed, data + 1, sizeof seed);
    const std::string_view stream(reinterpret_cast<const char*>(data + 5), size - 5);

    int pair[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pair) != 0) {
        fault("no socket pair");
    }
    start_game(edition);
    paired_socket socket(pair[0]);
    vxpp client(socket);
    register_catalogue(client);
    client.initialize(false);
    if (!client.ready.load()) {
        fault("client not ready");
    }

    run state{edition, std::mt19937(seed), pair[1], client, {}, 0, {}, 0, {}};
    state.model.deluxe = edition == standin::edition::deluxe;
    static const std::set<std::string> registered = catalogue_codes();
    const std::vector<framed_text> texts = frame_stream(stream);
    state.framed = texts.size();
    for (const framed_text& framed : texts) {
        request_outcome outcome = framed.dropped ? request_outcome{} : outcome_of(framed.text, registered);
        if (outcome.kind == request_outcome::answered) {
            state.due.push_back(std::move(outcome));
        }
    }
    state.send_all(stream, pair[0]);
    ::close(pair[1]);
    return 0;
}
