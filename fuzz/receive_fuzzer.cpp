// Fuzz target of the client's receive path. Arbitrary bytes from the service, cut into
// arbitrary chunks, reach a real vxpp holding the whole catalogue through a transport in
// memory behind the socket seam (tests/support/memory_socket.h: no system call, so a run is
// fast and the same input always takes the same path), on the stand-in SDK, while the game
// raises random events between polls. Beyond what
// the sanitizers catch, every answer is held against the test's own account
// (tests/robust/request_oracle.h): each request that must be answered is answered exactly once,
// in order, one per tick, with the exact reply and the status the window model predicts, and
// nothing else is answered.
//
// Input: bit 0 of byte 0 picks the edition, bytes 1 to 4 seed the cuts and the events, the rest
// is the byte stream the service sends. At the end the service closes: once a poll has seen
// that, nothing may be answered and no poll may read.
#include "client/vxpp.h"
#include "host/game_state.h"
#include "sdk/driver.h"
#include "startup/catalogue.h"
#include "tests/robust/request_oracle.h"
#include "tests/robust/robust_game.h"
#include "tests/support/memory_socket.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

[[noreturn]] void fault(const std::string& what) {
    std::fprintf(stderr, "receive fuzzer: %s\n", what.c_str());
    std::abort();
}

struct run {
    standin::edition edition;
    std::mt19937 rng;
    memory_socket& transport;
    vxpp& client;
    window_model model;
    std::size_t framed = 0;           // requests in the stream
    std::size_t trailing = 0;         // of them, those behind the last one that must be answered
    std::vector<request_outcome> due; // every reply the stream must bring, in order
    std::size_t answered = 0;
    std::size_t taken = 0; // reply bytes already checked

    // One tick of the game: the poll first, then the rest of the tick; then the replies.
    void tick() {
        const int balls = standin::model().ball_count;
        const bool texts_fail = standin::model().texts_null;
        client.update();
        on_tick();

        std::optional<std::string> reply;
        for (std::size_t nul; (nul = transport.sent.find('\0', taken)) != std::string::npos;
             taken = nul + 1) {
            if (reply) {
                fault("two replies in one tick");
            }
            reply = transport.sent.substr(taken, nul - taken);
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
        if (standin::texts().size() > 1024) {
            standin::forget_calls_and_texts();
        }
    }

    void maybe_events() {
        while (std::uniform_int_distribution<int>(0, 3)(rng) == 0) {
            play_event(random_event(rng), edition, model);
        }
    }

    void send_all(std::string_view stream) {
        while (!stream.empty()) {
            // Mostly small cuts, sometimes larger than one receive.
            const std::size_t most = std::uniform_int_distribution<int>(0, 1)(rng) ? 16 : 1100;
            std::size_t cut = std::uniform_int_distribution<std::size_t>(1, most)(rng);
            cut = std::min(cut, stream.size());
            transport.incoming.append(stream.substr(0, cut));
            stream.remove_prefix(cut);
            for (int ticks = std::uniform_int_distribution<int>(0, 3)(rng); ticks > 0; --ticks) {
                maybe_events();
                tick();
            }
        }
        // Every byte is read, then every request still held is handled, one a tick.
        for (std::size_t ticks = 0; transport.read < transport.incoming.size(); ++ticks) {
            if (ticks > 8 * (due.size() + 1000)) {
                fault("the client stopped reading");
            }
            tick();
        }
        // Then the requests still held, one a tick: up to the last one due, each due one answered
        // in its turn (a wrong answer before it shows as the wrong reply), and as many ticks
        // again as texts wait behind it, which must all go unanswered.
        for (std::size_t ticks = 0; answered < due.size() && ticks <= framed; ++ticks) {
            tick();
        }
        for (std::size_t ticks = trailing + 1; ticks > 0; --ticks) {
            tick();
        }
        if (answered != due.size()) {
            fault(std::to_string(due.size() - answered) + " of " + std::to_string(due.size()) +
                  " replies never came");
        }
        // The service goes: the next poll sees it, and after that no poll reads or answers, not
        // even bytes that a broken transport would still hand out.
        transport.closing = true;
        const std::size_t sent_before = transport.sent.size();
        tick();
        const long receives = transport.receive_calls;
        transport.incoming.append(std::string(R"({"type":1,"code":"add_ball","id":0})") + '\0');
        tick();
        if (transport.sent.size() != sent_before || transport.receive_calls != receives) {
            fault("the client went on after the service had gone");
        }
    }
};

// The test's account of a text depends on the text alone, and most texts of an input come
// unchanged from the input it was mutated from: each is worked out once and kept in a table
// made at start-up (one text per slot, the last one seen). A slot's strings start with room on
// the heap and are only ever copied into, so a run frees as many blocks as it allocates and
// libFuzzer's leak check has no reason to run it again.
struct remembered_outcome {
    std::string text;
    request_outcome outcome;
    bool filled = false;
};

constexpr std::size_t outcome_slots = 1 << 14;

std::vector<remembered_outcome>& outcome_table() {
    static std::vector<remembered_outcome> table = [] {
        std::vector<remembered_outcome> slots(outcome_slots);
        for (remembered_outcome& slot : slots) {
            slot.text.reserve(64);
            slot.outcome.code.reserve(32);
            slot.outcome.id.reserve(32);
        }
        return slots;
    }();
    return table;
}

const request_outcome& outcome_for(const std::string& text, const std::set<std::string>& registered) {
    remembered_outcome& slot = outcome_table()[std::hash<std::string>{}(text) % outcome_slots];
    if (!slot.filled || slot.text != text) {
        const request_outcome worked_out = outcome_of(text, registered);
        slot.text.assign(text);
        slot.outcome.kind = worked_out.kind;
        slot.outcome.code.assign(worked_out.code);
        slot.outcome.type_zero = worked_out.type_zero;
        slot.outcome.id.assign(worked_out.id);
        slot.filled = true;
    }
    return slot.outcome;
}

} // namespace

// ASan records no stack for each allocation and free: that bookkeeping cost about a tenth of a
// run's time, and a report still names the faulting access's stack. To see the allocation's and
// the free's stacks of a fault found, run its input again with
// ASAN_OPTIONS=malloc_context_size=30 (the environment overrides this).
extern "C" const char* __asan_default_options() {
    return "malloc_context_size=0";
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The module's log lines are of no interest here; the sanitizers and the faults report on
    // standard error. A stream that drops what it is given costs no system call per poll, as
    // writing to /dev/null would.
    cookie_io_functions_t drop{};
    drop.write = [](void*, const char*, std::size_t size) -> ssize_t { return static_cast<ssize_t>(size); };
    std::FILE* nowhere = fopencookie(nullptr, "w", drop);
    if (nowhere == nullptr) {
        std::abort();
    }
    stdout = nowhere;
    // Nothing here reads the stand-in's call lines.
    standin::record_calls(false);
    // The module's own client is never connected here: its tick must not poll it.
    vextra_client.request_stop();
    std::set<std::string> codes;
    for (const catalogue_entry& entry : effect_catalogue) {
        codes.insert(entry.row.code);
    }
    if (codes != catalogue_codes()) {
        fault("the test's list of codes is not the catalogue");
    }
    outcome_table();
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

    start_game(edition);
    memory_socket transport;
    vxpp client(transport);
    register_catalogue(client);
    client.initialize(false);
    if (!client.is_ready()) {
        fault("client not ready");
    }

    run state{edition, std::mt19937(seed), transport, client, {}, 0, 0, {}, 0, 0};
    transport.incoming.reserve(stream.size() + 64);
    state.model.deluxe = edition == standin::edition::deluxe;
    static const std::set<std::string> registered = catalogue_codes();
    const std::vector<framed_text> texts = frame_stream(stream);
    for (const framed_text& framed : texts) {
        // Each text but an empty one takes a tick of its own.
        state.framed += !framed.text.empty() || framed.dropped;
        if (framed.dropped) {
            ++state.trailing;
            continue;
        }
        const request_outcome& outcome = outcome_for(framed.text, registered);
        if (outcome.kind == request_outcome::answered) {
            state.due.push_back(outcome);
            state.trailing = 0;
        } else if (!framed.text.empty()) {
            ++state.trailing;
        }
    }
    state.send_all(stream);
    return 0;
}
