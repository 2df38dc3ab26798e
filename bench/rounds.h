// The benchmarks' own timing harness. Two sides of a comparison run in alternating rounds in
// one process (a, b, a, b, ...), so a slow moment of the machine falls on both; every figure is
// the median over the rounds, printed with the fastest and the slowest round beside it. A ratio
// is taken round by round (each a-round over the b-round next to it) and its median reported.
//
// Why not Google Benchmark: Debian's libbenchmark 1.7.1 is itself compiled without NDEBUG, so it
// warns on every run that the library was built as DEBUG, whatever our build type; and its
// adaptive iteration counts and per-benchmark runs do not give alternating rounds of two sides.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

struct spread {
    double median = 0, min = 0, max = 0;
};

inline spread spread_of(std::vector<double> values) {
    spread s;
    if (values.empty()) {
        return s;
    }
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    s.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    s.min = values.front();
    s.max = values.back();
    return s;
}

// The per-round figures of both sides and their per-round ratios a/b.
struct rounds_of_two {
    std::vector<double> a, b;
    std::vector<double> ratios() const {
        std::vector<double> r;
        for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
            r.push_back(b[i] > 0 ? a[i] / b[i] : 0);
        }
        return r;
    }
};

// Runs one warm-up round of each side, then `rounds` alternating rounds. A side is a callable
// that runs one round and returns its figure (nanoseconds per call, say).
template <class A, class B> rounds_of_two alternate(int rounds, A&& a, B&& b) {
    rounds_of_two out;
    a();
    b();
    for (int i = 0; i < rounds; ++i) {
        out.a.push_back(a());
        out.b.push_back(b());
    }
    return out;
}

// Nanoseconds per call of f over calls calls, on the steady clock.
template <class F> double ns_per_call(long calls, F&& f) {
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < calls; ++i) {
        f();
    }
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::nano>(end - start).count() / static_cast<double>(calls);
}

// Prints "  <name>  <median>  (min <min>, max <max>) <unit>" for a figure with no goal.
inline void print_figure(std::FILE* out, const char* name, const spread& s, const char* unit) {
    std::fprintf(out, "  %-40s %10.3f  (min %10.3f, max %10.3f) %s\n", name, s.median, s.min, s.max, unit);
    std::fflush(out);
}

// The same with its goal (the median must be at most goal) and the verdict; true when met.
inline bool print_goal(std::FILE* out, const char* name, const spread& s, double goal, const char* unit) {
    const bool met = s.median <= goal;
    std::fprintf(out, "  %-40s %10.3f  (min %10.3f, max %10.3f) %-7s goal <= %g  %s\n", name, s.median, s.min,
                 s.max, unit, goal, met ? "ok" : "MISSED");
    std::fflush(out);
    return met;
}
