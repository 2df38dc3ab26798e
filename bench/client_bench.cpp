// The client's cost per poll, side by side with the bare socket calls it is built on, on a
// connected loopback socket. Run: scripts/bench (prints the ratios at the end).
#include "client/vxpp.h"
#include "platform/tcp_socket.h"
#include "tests/support/vextra_peer.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <new>

namespace {
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}

namespace {

const std::string request = framed(R"({"id":7,"type":1,"code":"add_ball","viewer":"bench"})");
const std::string reply = framed(R"({"id":7,"status":0})");

// One connected pair: the module's side (client or bare socket) and the service's side.
struct link {
    vextra_peer peer;
    tcp_socket socket;
    vxpp client{socket};

    explicit link(bool through_client) {
        client.register_effect("add_ball", [] { return vxpp::success; });
        if (through_client) {
            client.initialize(false);
        } else {
            socket.initialize();
            socket.open("127.0.0.1", 43384);
            socket.set_nonblocking();
        }
        peer.accept();
    }
};

void idle_update(benchmark::State& state) {
    link l(true);
    std::fflush(stdout);
    long before = allocations.load();
    for (auto _ : state) {
        l.client.update();
    }
    state.counters["allocs_per_poll"] =
        static_cast<double>(allocations.load() - before) / static_cast<double>(state.iterations());
}

void idle_bare_recv(benchmark::State& state) {
    link l(false);
    for (auto _ : state) {
        benchmark::DoNotOptimize(l.socket.receive(1024));
    }
}

void whole_request(benchmark::State& state) {
    link l(true);
    for (auto _ : state) {
        l.peer.send(request);
        while (!l.peer.read_reply(0)) {
            l.client.update();
        }
    }
}

void bare_recv_send(benchmark::State& state) {
    link l(false);
    for (auto _ : state) {
        l.peer.send(request);
        while (l.socket.receive(1024) <= 0) {
        }
        l.socket.send(reply.data(), static_cast<int>(reply.size()));
        while (!l.peer.read_reply(0)) {
        }
    }
}

} // namespace

BENCHMARK(idle_update);
BENCHMARK(idle_bare_recv);
BENCHMARK(whole_request);
BENCHMARK(bare_recv_send);

// Prints the usual table, then the two ratios the client is held to.
class ratio_reporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            times_[run.benchmark_name()] = run.GetAdjustedCPUTime();
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        auto ratio = [&](const char* a, const char* b) { return times_[a] / times_[b]; };
        GetOutputStream() << "\nidle poll / bare recv:          " << ratio("idle_update", "idle_bare_recv")
                          << " (goal <= 1.3)\nwhole request / bare recv+send: "
                          << ratio("whole_request", "bare_recv_send") << " (goal <= 3)\n";
    }

private:
    std::map<std::string, double> times_;
};

int main(int argc, char** argv) {
    // The client logs every request it handles; the figures go to stderr, the log lines nowhere.
    if (!std::freopen("/dev/null", "w", stdout)) {
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    ratio_reporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    return 0;
}
