// The module's own side, natively, against the bare system calls it is built on: an idle poll
// and an idle tick in each game state against one bare recv, and a whole request (a short id
// and a 950-character one) against one bare recv and one bare send, with the module's log on a
// file. Only the module's calls are timed and counted; the service's side of each request
// (sending it, reading the reply, the same for both sides) runs between the timed calls.
// Run: scripts/bench (or build/bench/bench/client_bench [rounds]).
#include "bench/alloc_count.h"
#include "bench/bare_socket.h"
#include "bench/rounds.h"
#include "bench/serve.h"
#include "client/inbox.h"
#include "client/vxpp.h"
#include "host/edition.h"
#include "host/game_state.h"
#include "platform/tcp_socket.h"
#include "tests/support/vextra_peer.h"

#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

// The module's socket (client/vextra_client.cpp): the benchmark waits on it, untimed, until a
// request has arrived.
extern tcp_socket vextra_socket;

namespace {

std::FILE* figures = stdout;

// The module's thread and the service's each keep a processor of their own, as a game and a
// service in two processes would on a machine with cores to spare: a send that wakes the other
// side then never hands the module's processor to it in the middle of a timed call. The n-th processor the
// process may use; -1 when fewer.
int processor(int n) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return -1;
    }
    for (int cpu = 0, seen = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed) && seen++ == n) {
            return cpu;
        }
    }
    return -1;
}

void keep_to_processor(int n) {
    const int cpu = processor(n);
    if (cpu < 0 || processor(1) < 0) {
        return;
    }
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
}

constexpr int module_processor = 0, service_processor = 1;
int rounds = 21;
bool all_met = true;

// The module's standard output becomes a file of its own (in memory, on /dev/shm when there is
// one), emptied before each round; the figures keep the original standard output. A pipe would
// add its reader's wake-up to every write: the cost of the reader, which a terminal, a launcher
// or a log file each make different (docs/benchmarks.md has the figures with a pipe).
bool log_to_file() {
    char name[] = "/dev/shm/zvx-bench-log-XXXXXX";
    char fallback[] = "/tmp/zvx-bench-log-XXXXXX";
    int fd = ::mkstemp(name);
    const char* used = name;
    if (fd < 0) {
        fd = ::mkstemp(fallback);
        used = fallback;
    }
    const int original = ::dup(1);
    if (fd < 0 || original < 0 || ::dup2(fd, 1) < 0) {
        return false;
    }
    ::unlink(used);
    ::close(fd);
    figures = ::fdopen(original, "w");
    return figures != nullptr;
}

// Untimed, before each round of requests: the log starts empty again, so the file stays small.
void empty_log() {
    std::fflush(stdout);
    if (::ftruncate(STDOUT_FILENO, 0) != 0 || ::lseek(STDOUT_FILENO, 0, SEEK_SET) != 0) {
        std::fprintf(figures, "client_bench: the log file could not be emptied\n");
    }
}

void fail(const char* what) {
    std::fprintf(figures, "client_bench: %s\n", what);
    std::exit(1);
}

double now_ns() {
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// One round of the module's side, its allocations per call kept beside its time.
template <class F> double counted_round(long calls, std::vector<double>& allocations, F&& f) {
    const long before = heap_allocations();
    const double ns = ns_per_call(calls, f);
    allocations.push_back(static_cast<double>(heap_allocations() - before) / static_cast<double>(calls));
    return ns;
}

void idle_figures(const char* name, bare_pair& bare, void (*module_call)()) {
    constexpr long calls = 100000;
    char buffer[1024];
    std::vector<double> allocations;
    const auto r = alternate(
        rounds, [&] { return counted_round(calls, allocations, module_call); },
        [&] {
            return ns_per_call(calls, [&] { return ::recv(bare.module_end, buffer, sizeof buffer, 0); });
        });
    std::fprintf(figures, "%s, against one bare recv (ns per call):\n", name);
    print_figure(figures, "module", spread_of(r.a), "ns");
    print_figure(figures, "bare recv", spread_of(r.b), "ns");
    all_met = print_goal(figures, "ratio", spread_of(r.ratios()), 1.3, "") && all_met;
    allocations.erase(allocations.begin()); // the warm-up round's
    all_met = print_goal(figures, "heap allocations per call", spread_of(allocations), 0, "") && all_met;
}

void poll_client() {
    vextra_client.update();
}

// One game state for the tick: the flags the game's callbacks would have set.
struct tick_state {
    const char* name;
    bool board, turn, gun;
};

// One round of requests. The service is a thread of its own, as the real one is a process of
// its own: it sends each request once the reply to the one before is in, and waits for the
// reply in a blocking read, so a reply's send wakes it as it would wake the service. The module's
// side waits (untimed) until the request is there, then only its own calls are timed.
template <class Serve, class Handle> double request_round(long requests, Serve&& serve, Handle&& handle) {
    empty_log();
    std::thread service([&] {
        keep_to_processor(service_processor);
        for (long i = 0; i < requests; ++i) {
            serve();
        }
    });
    double total = 0;
    for (long i = 0; i < requests; ++i) {
        total += handle();
    }
    service.join();
    return total / static_cast<double>(requests);
}

// One timed request's service (bench/serve.h), its reply checked.
void serve_checked(tcp_socket& connection, const std::string& request, const std::string& reply) {
    std::string got;
    if (!serve_one(connection, request, reply.size(), got)) {
        fail("the request or its reply did not go through");
    }
    if (got != reply) {
        fail("the reply was not the one expected");
    }
}

void request_figures(const char* name, bare_pair& bare, vextra_peer& peer, const std::string& id,
                     double time_goal, double allocation_goal) {
    constexpr long requests = 1000;
    tcp_socket bare_service(::dup(bare.service_end)); // its own descriptor: both close theirs
    const std::string request =
        framed("{\"id\":" + id + ",\"type\":1,\"code\":\"add_ball\",\"viewer\":\"bench\"}");
    const std::string reply = "{\"id\":" + id + ",\"status\":0}";
    const std::string reply_bytes = reply + std::string(1, '\0');
    std::vector<double> allocations;
    auto module_round = [&] {
        long counted = 0;
        const double ns = request_round(
            requests, [&] { serve_checked(*peer.connection(), request, reply_bytes); },
            [&] {
                if (!vextra_socket.wait_readable(5000)) {
                    fail("the request did not reach the client");
                }
                const long before = heap_allocations();
                const double start = now_ns();
                vextra_client.update();
                const double took = now_ns() - start;
                counted += heap_allocations() - before;
                return took;
            });
        allocations.push_back(static_cast<double>(counted) / requests);
        return ns;
    };
    auto bare_round = [&] {
        char buffer[1024];
        return request_round(
            requests, [&] { serve_checked(bare_service, request, reply_bytes); },
            [&] {
                if (!wait_readable(bare.module_end, 5000)) {
                    fail("the bare request did not arrive");
                }
                const double start = now_ns();
                const auto got = ::recv(bare.module_end, buffer, sizeof buffer, 0);
                const auto sent =
                    ::send(bare.module_end, reply_bytes.data(), reply_bytes.size(), MSG_NOSIGNAL);
                const double took = now_ns() - start;
                if (got != static_cast<ssize_t>(request.size()) ||
                    sent != static_cast<ssize_t>(reply_bytes.size())) {
                    fail("the bare request went astray");
                }
                return took;
            });
    };
    const auto r = alternate(rounds, module_round, bare_round);
    allocations.erase(allocations.begin()); // the warm-up round's
    std::fprintf(figures, "%s, against one bare recv and send (ns per request, module's side only):\n", name);
    print_figure(figures, "module", spread_of(r.a), "ns");
    print_figure(figures, "bare recv+send", spread_of(r.b), "ns");
    all_met = print_goal(figures, "ratio", spread_of(r.ratios()), time_goal, "") && all_met;
    if (allocation_goal >= 0) {
        all_met = print_goal(figures, "heap allocations per request", spread_of(allocations), allocation_goal,
                             "") &&
                  all_met;
    } else {
        print_figure(figures, "heap allocations per request", spread_of(allocations), "");
    }
}

// Waits, untimed, until the module's socket holds at least count bytes, asking the system over
// and over (a wait on the socket would wake at its first byte). Before a timed tick it sleeps
// between asks: to the scheduler a thread that spins never sleeps, and on a busy machine it then
// waits for a processor inside the timed call. The system-call count's stretch asks without
// sleeping, so that the asks (ioctl) are its only calls besides the module's.
void wait_for_bytes(std::size_t count, bool sleep_between = true) {
    const double give_up = now_ns() + 10e9;
    for (long waiting; (waiting = vextra_socket.bytes_waiting()) < static_cast<long>(count);) {
        if (now_ns() > give_up) {
            fail("the service's bytes did not arrive");
        }
        if (sleep_between && waiting <= 0) {
            vextra_socket.wait_readable(10);
        } else if (sleep_between) {
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }
}

// Room for more than a whole inbox in the system's buffer of the module's socket (found by its
// peer, the service's port): with the default, a busy machine's small segments can fill it (by
// their overhead) before 64 KiB are there, and the timed tick would wait for ever.
void widen_module_receive_buffer() {
    for (int fd = 3; fd < 1024; ++fd) {
        sockaddr_in peer{};
        socklen_t size = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 && peer.sin_family == AF_INET &&
            ntohs(peer.sin_port) == vxpp::service_port) {
            const int room = 1 << 20;
            ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
        }
    }
}

// A tick that drops one oversized request of a whole inbox (64 KiB with its NUL, all of it
// waiting) against a tick that handles one short request: both on_tick with no board.
void junk_figures(vextra_peer& peer) {
    constexpr long ticks = 200;
    const std::string junk = framed(std::string(request_inbox::capacity - 1, 'j'));
    const std::string request = framed(R"({"id":7,"type":1,"code":"add_ball","viewer":"bench"})");
    const std::string reply = framed(R"({"id":7,"status":0})");
    widen_module_receive_buffer();
    auto timed_tick = [] {
        const double start = now_ns();
        on_tick();
        return now_ns() - start;
    };
    auto junk_round = [&] {
        return request_round(
            ticks,
            [&] {
                if (!peer.send(junk)) {
                    fail("the junk was not sent");
                }
            },
            [&] {
                wait_for_bytes(junk.size());
                return timed_tick();
            });
    };
    auto request_round_of_ticks = [&] {
        return request_round(
            ticks, [&] { serve_checked(*peer.connection(), request, reply); },
            [&] {
                wait_for_bytes(request.size());
                return timed_tick();
            });
    };
    const auto r = alternate(rounds, junk_round, request_round_of_ticks);
    std::fprintf(figures,
                 "tick that drops a 64 KiB request, against a tick that handles one (ns per tick):\n");
    print_figure(figures, "64 KiB dropped", spread_of(r.a), "ns");
    print_figure(figures, "one request", spread_of(r.b), "ns");
    all_met = print_goal(figures, "ratio", spread_of(r.ratios()), 2.0, "") && all_met;
}

// The system calls of the module's thread, for scripts/bench to count under strace: idle ticks,
// then ticks that each handle one request, each stretch between two getppid calls (which the
// module never makes). The thread's own waits for the service's bytes are ioctl calls, which
// the count leaves out.
int syscall_stretches(vextra_peer& peer, long ticks) {
    std::fprintf(figures, "client_bench: module thread %ld\n", static_cast<long>(::syscall(SYS_gettid)));
    std::fflush(figures);
    ::getppid();
    for (long i = 0; i < ticks; ++i) {
        on_tick();
    }
    ::getppid();
    const std::string request = framed(R"({"id":7,"type":1,"code":"add_ball","viewer":"bench"})");
    std::thread service([&] {
        for (long i = 0; i < ticks; ++i) {
            if (!peer.send(request) || !peer.read_reply(10000)) {
                fail("the client did not answer");
            }
        }
    });
    ::getppid();
    for (long i = 0; i < ticks; ++i) {
        wait_for_bytes(request.size(), false);
        on_tick();
    }
    ::getppid();
    service.join();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    long syscall_ticks = 0;
    if (argc > 2 && std::string(argv[1]) == "--syscalls") {
        syscall_ticks = std::atol(argv[2]);
    } else if (argc > 1) {
        rounds = std::atoi(argv[1]);
    }
    keep_to_processor(module_processor);
    if (!log_to_file()) {
        fail("no file for the log");
    }
    if (!heap_counter_works()) {
        fail("the allocation counter does not see operator new, malloc and calloc");
    }
    vextra_peer peer;
    if (!peer.listening()) {
        fail("cannot listen on 127.0.0.1:43384");
    }
    vextra_client.register_effect("add_ball", [] { return vxpp::success; });
    vextra_client.initialize(false);
    bare_pair bare;
    if (!peer.accept(5000) || !vextra_client.is_ready() || !bare.connected()) {
        fail("no connection");
    }
    game_version = Trelvo::deluxe;
    if (syscall_ticks > 0) {
        return syscall_stretches(peer, syscall_ticks);
    }
    std::fprintf(figures, "client_bench (native, Release; %d alternating rounds, medians with min and max)\n",
                 rounds);

    idle_figures("idle poll (vxpp::update, nothing waiting)", bare, poll_client);
    for (const tick_state& state :
         {tick_state{"no board", false, false, false}, tick_state{"board in play", true, true, false},
          tick_state{"turn busy", true, false, false}, tick_state{"gun locked", true, false, true}}) {
        board_active = state.board;
        turn_ready = state.turn;
        gun_locked = state.gun;
        const std::string name = std::string("idle tick, ") + state.name + " (Zonkel Deluxe)";
        idle_figures(name.c_str(), bare, on_tick);
    }
    board_active = turn_ready = gun_locked = false;

    request_figures("whole request, short id", bare, peer, "7", 2.0, 6);
    request_figures("whole request, 950-character id", bare, peer, "\"" + std::string(948, 'x') + "\"", 3.0,
                    -1);
    junk_figures(peer);
    std::fprintf(figures, "client_bench: %s\n", all_met ? "every goal met" : "a goal was MISSED");
    return all_met ? 0 : 1;
}
