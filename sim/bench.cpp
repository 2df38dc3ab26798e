// Benchmarks inside the simulated game, with the real module. Each alternates rounds of the two
// sides and prints every round's figure, so the reader (bench/module_bench) takes medians over
// rounds of both sides that ran side by side. The module's heap allocations are counted at its
// own imports of the C runtime's allocator (its operator new allocates through them too), so
// the stand-in SDK's and the sim's own allocations never count.
//
// Lines: "bench-rounds <what> <side> <ns per call of each round ...>" for sides a and b, then
// "bench-heap <what> <allocations> <calls>" for the module's side; bench-request first prints
// "bench-expects <requests>", the number of requests its ticks will handle; bench-junk first
// prints "bench-expects-rounds <rounds with the warm-up> <ticks a round>".
#include "sim/bench.h"

#include "common/abi.h"
#include "sdk/driver.h"
#include "sim/layout.h"
#include "sim/output.h"
#include "sim/session.h"

#include <winsock2.h>

#include <windows.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int rounds = 21;

bool parse_count(const std::string& text, long& count) {
    const auto result = std::from_chars(text.data(), text.data() + text.size(), count);
    return result.ec == std::errc{} && result.ptr == text.data() + text.size() && count > 0;
}

double now_ns() {
    static const double ns_per_count = [] {
        LARGE_INTEGER frequency;
        QueryPerformanceFrequency(&frequency);
        return 1e9 / static_cast<double>(frequency.QuadPart);
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * ns_per_count;
}

// The module's allocator imports, each replaced by a counting one while a benchmark runs.
long allocations = 0;
void*(__cdecl* real_malloc)(size_t) = nullptr;
void*(__cdecl* real_calloc)(size_t, size_t) = nullptr;
void*(__cdecl* real_realloc)(void*, size_t) = nullptr;
char*(__cdecl* real_strdup)(const char*) = nullptr;
void* __cdecl counting_malloc(size_t size) {
    ++allocations;
    return real_malloc(size);
}
void* __cdecl counting_calloc(size_t n, size_t size) {
    ++allocations;
    return real_calloc(n, size);
}
void* __cdecl counting_realloc(void* p, size_t size) {
    allocations += size != 0;
    return real_realloc(p, size);
}
char* __cdecl counting_strdup(const char* text) {
    ++allocations;
    return real_strdup(text);
}

struct import_slot {
    const char* name;
    void* counting;
    void** real;
};
const import_slot counted_imports[] = {
    {"malloc", reinterpret_cast<void*>(&counting_malloc), reinterpret_cast<void**>(&real_malloc)},
    {"calloc", reinterpret_cast<void*>(&counting_calloc), reinterpret_cast<void**>(&real_calloc)},
    {"realloc", reinterpret_cast<void*>(&counting_realloc), reinterpret_cast<void**>(&real_realloc)},
    {"_strdup", reinterpret_cast<void*>(&counting_strdup), reinterpret_cast<void**>(&real_strdup)},
};

// Puts the counting functions into zonkel-vx.dll's import slots of msvcrt.dll (on), or the real
// ones back (off). Returns how many slots it changed.
int count_module_allocations(bool on) {
    auto* base = reinterpret_cast<std::uint8_t*>(GetModuleHandleA("zonkel-vx.dll"));
    if (base == nullptr) {
        return 0;
    }
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const auto& imports = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    int changed = 0;
    for (auto* entry = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + imports.VirtualAddress);
         imports.VirtualAddress != 0 && entry->Name != 0; ++entry) {
        if (_stricmp(reinterpret_cast<const char*>(base + entry->Name), "msvcrt.dll") != 0) {
            continue;
        }
        const auto* names = reinterpret_cast<const IMAGE_THUNK_DATA*>(base + entry->OriginalFirstThunk);
        auto* slots = reinterpret_cast<IMAGE_THUNK_DATA*>(base + entry->FirstThunk);
        for (; names->u1.AddressOfData != 0; ++names, ++slots) {
            if (IMAGE_SNAP_BY_ORDINAL(names->u1.Ordinal)) {
                continue;
            }
            const char* name =
                reinterpret_cast<const IMAGE_IMPORT_BY_NAME*>(base + names->u1.AddressOfData)->Name;
            for (const auto& counted : counted_imports) {
                if (std::strcmp(name, counted.name) != 0) {
                    continue;
                }
                DWORD previous = 0;
                VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, PAGE_READWRITE, &previous);
                if (on) {
                    *counted.real = reinterpret_cast<void*>(slots->u1.Function);
                    slots->u1.Function = reinterpret_cast<std::uintptr_t>(counted.counting);
                } else {
                    slots->u1.Function = reinterpret_cast<std::uintptr_t>(*counted.real);
                }
                VirtualProtect(&slots->u1.Function, sizeof slots->u1.Function, previous, &previous);
                ++changed;
            }
        }
    }
    return changed;
}

void print_rounds(const std::string& what, const char* side, const double* figures) {
    std::string line = "bench-rounds " + what + " " + side;
    for (int i = 0; i < rounds; ++i) {
        char text[32];
        std::snprintf(text, sizeof text, " %.2f", figures[i]);
        line += text;
    }
    sim_line(line);
}

// One warm-up round of each side, then alternating rounds; a side returns its round's figure.
// The module's allocations are counted over the module's rounds.
template <class A, class B> void side_by_side(const std::string& what, long calls, A&& a, B&& b) {
    if (count_module_allocations(true) != static_cast<int>(std::size(counted_imports))) {
        count_module_allocations(false);
        sim_line("bench " + what + ": the module's allocator imports are not where they were expected");
        return;
    }
    double figures_a[rounds], figures_b[rounds];
    long counted = 0;
    a();
    b();
    for (int i = 0; i < rounds; ++i) {
        const long before = allocations;
        figures_a[i] = a();
        counted += allocations - before;
        figures_b[i] = b();
    }
    count_module_allocations(false);
    print_rounds(what, "a", figures_a);
    print_rounds(what, "b", figures_b);
    sim_line("bench-heap " + what + " " + std::to_string(counted) + " " + std::to_string(calls * rounds));
}

template <class F> double ns_per_call(long calls, F&& f) {
    const double start = now_ns();
    for (long i = 0; i < calls; ++i) {
        f();
    }
    return (now_ns() - start) / static_cast<double>(calls);
}

using aim_routine = std::uint32_t(ZVX_FASTCALL*)(std::uintptr_t object, std::uint32_t edx, float x, float y);

// A connected loopback pair of the process's own: the baseline's socket, non-blocking as the
// module's is.
struct loopback_pair {
    SOCKET listener = INVALID_SOCKET, client = INVALID_SOCKET, server = INVALID_SOCKET;
    loopback_pair() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
            client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
            if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
                server = accept(listener, nullptr, nullptr);
            }
        }
        BOOL on = TRUE;
        setsockopt(client, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        setsockopt(server, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        u_long nonblocking = 1;
        if (ioctlsocket(client, FIONBIO, &nonblocking) != 0) {
            closesocket(server);
            server = INVALID_SOCKET;
        }
    }
    ~loopback_pair() {
        closesocket(client);
        closesocket(server);
        closesocket(listener);
    }
    bool ok() const { return server != INVALID_SOCKET; }
};

// A connection to the bare side's service at 127.0.0.1:port, non-blocking with TCP_NODELAY as
// the module's socket is.
SOCKET connect_bare(std::uint16_t port) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    BOOL on = TRUE;
    u_long nonblocking = 1;
    if (s == INVALID_SOCKET || connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on) != 0 ||
        ioctlsocket(s, FIONBIO, &nonblocking) != 0) {
        if (s != INVALID_SOCKET) {
            closesocket(s);
        }
        return INVALID_SOCKET;
    }
    return s;
}

bool wait_readable(SOCKET s, int timeout_ms) {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s, &set);
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    return select(0, &set, nullptr, nullptr, &tv) > 0;
}

// The module's one connection: the socket of this process whose peer is the service's port.
SOCKET module_connection() {
    for (std::uintptr_t handle = 4; handle < 0x10000; handle += 4) {
        sockaddr_in peer{};
        int size = sizeof peer;
        if (getpeername(static_cast<SOCKET>(handle), reinterpret_cast<sockaddr*>(&peer), &size) == 0 &&
            peer.sin_family == AF_INET && ntohs(peer.sin_port) == 43384) {
            return static_cast<SOCKET>(handle);
        }
    }
    return INVALID_SOCKET;
}

// The module's tick callback, as the edition's game fires it (`unknown` runs Deluxe's).
void (*tick_callback(game_edition edition))() {
    const auto fired = edition == game_edition::nights ? standin::edition::nights : standin::edition::deluxe;
    const auto ticks = standin::event_callbacks(fired, 0);
    if (ticks.size() != 1) {
        sim_line("bench tick: " + std::to_string(ticks.size()) + " tick callbacks registered, need 1");
        return nullptr;
    }
    return ticks.front();
}

// The stand-in SDK prints and keeps every call; a benchmark's thousands of texts would flood
// the output, so the sink is off while it runs and what it kept is dropped after each round.
struct quiet_sdk {
    quiet_sdk() { standin::set_line_sink(nullptr); }
    ~quiet_sdk() {
        standin::forget_calls_and_texts();
        standin::set_line_sink(sim_line);
    }
};

} // namespace

bool bench_aim(game_edition edition, const std::vector<std::string>& args) {
    long count = 0;
    if (args.size() != 1 || !parse_count(args[0], count)) {
        return false;
    }
    const auto& at = addresses_of(edition);
    auto* copy = static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, aim_routine_size, MEM_COMMIT | MEM_RESERVE, PAGE_EXECUTE_READWRITE));
    if (copy == nullptr) {
        sim_line("bench aim: no memory for the unhooked copy");
        return true;
    }
    lay_out_aim_routine(at, copy);
    FlushInstructionCache(GetCurrentProcess(), copy, aim_routine_size);
    const auto hooked = reinterpret_cast<aim_routine>(at.aim_routine);
    const auto unhooked = reinterpret_cast<aim_routine>(copy);
    volatile std::uint32_t sink = 0;
    side_by_side(
        "aim", count,
        [&] { return ns_per_call(count, [&] { sink = sink + hooked(aim_object, aim_edx, 1.0f, 2.0f); }); },
        [&] { return ns_per_call(count, [&] { sink = sink + unhooked(aim_object, aim_edx, 1.0f, 2.0f); }); });
    VirtualFree(copy, 0, MEM_RELEASE);
    return true;
}

bool bench_tick(game_edition edition, const std::vector<std::string>& args) {
    long count = 0;
    if (args.size() != 2 || !parse_count(args[0], count)) {
        return false;
    }
    auto* on_tick = tick_callback(edition);
    loopback_pair bare;
    if (on_tick == nullptr || !bare.ok()) {
        sim_line("bench tick: no tick callback or no loopback socket");
        return true;
    }
    char buffer[1024];
    side_by_side(
        "tick:" + args[1], count,
        [&] {
            const quiet_sdk quiet;
            return ns_per_call(count, on_tick);
        },
        [&] { return ns_per_call(count, [&] { recv(bare.client, buffer, sizeof buffer, 0); }); });
    return true;
}

bool bench_request(game_edition edition, const std::vector<std::string>& args) {
    long count = 0;
    long bare_port = 0;
    if (args.size() != 4 || !parse_count(args[0], count) || !parse_count(args[3], bare_port) ||
        bare_port > 65535) {
        return false;
    }
    auto* on_tick = tick_callback(edition);
    const SOCKET module = module_connection();
    const SOCKET bare = connect_bare(static_cast<std::uint16_t>(bare_port));
    if (on_tick == nullptr || module == INVALID_SOCKET || bare == INVALID_SOCKET) {
        sim_line("bench request: no tick callback, no module connection or no connection for the bare side");
        if (bare != INVALID_SOCKET) {
            closesocket(bare);
        }
        return true;
    }
    // The bare side gets a request and sends a reply of the sizes the module's have.
    const std::string request =
        "{\"id\":" + args[2] + ",\"type\":1,\"code\":\"add_ball\",\"viewer\":\"bench\"}";
    const std::string reply = "{\"id\":" + args[2] + ",\"status\":3}";
    bool lost = false;
    // The service (bench/module_bench) sends the next request as soon as the module's reply
    // comes: each timed tick finds one waiting.
    auto module_round = [&] {
        double total = 0;
        for (long i = 0; i < count; ++i) {
            lost = lost || !wait_readable(module, 5000);
            const double start = now_ns();
            on_tick();
            total += now_ns() - start;
        }
        return total / static_cast<double>(count);
    };
    // The bare side's service (bench/module_bench, a process of its own, as the module's service
    // is) sends each request as the last reply arrives, on a connection of its own.
    auto bare_round = [&] {
        double total = 0;
        char buffer[1024];
        for (long i = 0; i < count; ++i) {
            lost = lost || !wait_readable(bare, 5000);
            const double start = now_ns();
            recv(bare, buffer, sizeof buffer, 0);
            send(bare, reply.c_str(), static_cast<int>(reply.size() + 1), 0);
            total += now_ns() - start;
        }
        return total / static_cast<double>(count);
    };
    // The service sends exactly as many requests as the module's rounds (and the warm-up) tick.
    sim_line("bench-expects " + std::to_string((rounds + 1) * count));
    side_by_side("request:" + args[1], count, module_round, bare_round);
    closesocket(bare);
    if (lost) {
        sim_line("bench request: a request or a reply went missing");
    }
    return true;
}

bool bench_junk(game_edition edition, const std::vector<std::string>& args) {
    long count = 0;
    if (args.size() != 1 || !parse_count(args[0], count)) {
        return false;
    }
    auto* on_tick = tick_callback(edition);
    const SOCKET module = module_connection();
    if (on_tick == nullptr || module == INVALID_SOCKET) {
        sim_line("bench junk: no tick callback or no module connection");
        return true;
    }
    // Room for more than a whole inbox in the system's buffer: with the default, a busy machine's
    // small segments can fill it (by their overhead) before 64 KiB are there, and the timed tick
    // would wait for ever.
    const int room = 1 << 20;
    setsockopt(module, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&room), sizeof room);
    bool lost = false;
    // Each timed tick starts once all it is to read has arrived: a whole oversized request of
    // 64 KiB (side a), or one short request (side b). The service sends side a's requests
    // back to back and side b's each as the last reply arrives, round by round as they alternate.
    auto ticks_once_there = [&](u_long bytes) {
        double total = 0;
        for (long i = 0; i < count; ++i) {
            const double give_up = now_ns() + 10e9;
            // The wait sleeps: to the scheduler a thread that spins between ticks never sleeps,
            // and on a busy machine it then waits for a processor inside the timed tick.
            for (u_long waiting = 0; !lost;) {
                lost = ioctlsocket(module, FIONREAD, &waiting) != 0 || now_ns() > give_up;
                if (lost || waiting >= bytes) {
                    break;
                }
                if (waiting == 0) {
                    wait_readable(module, 10);
                } else {
                    Sleep(1);
                }
            }
            const double start = now_ns();
            on_tick();
            total += now_ns() - start;
        }
        return total / static_cast<double>(count);
    };
    const std::string short_request = "{\"id\":7,\"type\":1,\"code\":\"add_ball\",\"viewer\":\"bench\"}";
    sim_line("bench-expects-rounds " + std::to_string(rounds + 1) + " " + std::to_string(count));
    side_by_side(
        "junk", count, [&] { return ticks_once_there(64 * 1024); },
        [&] { return ticks_once_there(static_cast<u_long>(short_request.size() + 1)); });
    sim_line(lost ? "bench junk: the service's bytes did not arrive" : "bench-done junk");
    return true;
}
