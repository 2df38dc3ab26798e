// Benchmarks inside the simulated game. Each alternates rounds of the two sides and keeps each
// side's fastest round, so a slow moment of the machine does not land on one side only.
#include "sim/bench.h"

#include "common/abi.h"
#include "sim/commands.h"
#include "sim/layout.h"
#include "sim/output.h"

#include <windows.h>
#include <winsock2.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>

namespace {

constexpr int rounds = 21;

bool parse_count(const std::vector<std::string>& args, long& count) {
    if (args.size() != 1) {
        return false;
    }
    const auto& text = args[0];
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

// Nanoseconds per call of each side, the best of the rounds.
template <class A, class B> std::pair<double, double> side_by_side(long count, A&& a, B&& b) {
    double best_a = 1e300, best_b = 1e300;
    for (int round = 0; round < rounds; ++round) {
        double start = now_ns();
        for (long i = 0; i < count; ++i) {
            a();
        }
        best_a = std::min(best_a, (now_ns() - start) / static_cast<double>(count));
        start = now_ns();
        for (long i = 0; i < count; ++i) {
            b();
        }
        best_b = std::min(best_b, (now_ns() - start) / static_cast<double>(count));
    }
    return {best_a, best_b};
}

std::string figure(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

void report(const char* what, const char* a, double ns_a, const char* b, double ns_b) {
    char ratio[32];
    std::snprintf(ratio, sizeof ratio, "%.3f", ns_a / ns_b);
    sim_line(std::string("bench ") + what + ": " + a + " " + figure(ns_a) + " ns, " + b + " " + figure(ns_b) +
             " ns, ratio " + ratio);
}

using aim_routine = std::uint32_t(ZVX_FASTCALL*)(std::uintptr_t object, std::uint32_t edx, float x, float y);

} // namespace

bool bench_aim(sim_session& session, const std::vector<std::string>& args) {
    long count = 0;
    if (!parse_count(args, count)) {
        return false;
    }
    const auto& at = addresses_of(session.edition);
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
    const auto [ns_hooked, ns_unhooked] = side_by_side(
        count, [&] { sink = sink + hooked(aim_object, aim_edx, 1.0f, 2.0f); },
        [&] { sink = sink + unhooked(aim_object, aim_edx, 1.0f, 2.0f); });
    VirtualFree(copy, 0, MEM_RELEASE);
    report("aim", "hooked", ns_hooked, "unhooked", ns_unhooked);
    return true;
}

bool bench_tick(sim_session& session, const std::vector<std::string>& args) {
    long count = 0;
    if (!parse_count(args, count)) {
        return false;
    }
    const auto ticks = standin::event_callbacks(fired_edition(session.edition), 0);
    if (ticks.size() != 1) {
        sim_line("bench tick: " + std::to_string(ticks.size()) + " tick callbacks registered, need 1");
        return true;
    }
    // An idle connected non-blocking socket of the process's own, on loopback.
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    SOCKET listener = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    SOCKET client = INVALID_SOCKET, server = INVALID_SOCKET;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
        ::listen(listener, 1) == 0 &&
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) == 0) {
        client = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        if (connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            server = accept(listener, nullptr, nullptr);
        }
    }
    u_long on = 1;
    if (server == INVALID_SOCKET || ioctlsocket(client, FIONBIO, &on) != 0) {
        sim_line("bench tick: no loopback socket");
    } else {
        auto* on_tick = ticks.front();
        char buffer[1024];
        const auto [ns_tick, ns_recv] = side_by_side(
            count, [&] { on_tick(); }, [&] { recv(client, buffer, sizeof buffer, 0); });
        report("tick", "on_tick", ns_tick, "bare recv", ns_recv);
    }
    closesocket(client);
    closesocket(server);
    closesocket(listener);
    return true;
}
