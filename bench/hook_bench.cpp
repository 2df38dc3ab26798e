// Cost of a hook: calls of a member routine in the aiming routine's form (object in ECX, x and
// y on the stack, removed by the routine) against calls of an identical unhooked copy, timed in
// alternating rounds in one run (bench/rounds.h): once through a hook whose detour only forwards
// to the trampoline (the engine's cost when the detour is entered), once through a guarded hook
// whose guard stays 0 (the module's aim hook on nearly every call: a compare, then the routine's
// own moved instructions). Prints each side and each ratio as a median with its min and max, and
// exits 1 when the guarded ratio misses its goal. Run under Wine:
//   scripts/wine-run <build>/bin/hook_bench.exe [calls per round]
#include "bench/rounds.h"
#include "common/abi.h"
#include "hook/hook.h"

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using aim_routine = std::uint64_t(ZVX_FASTCALL*)(void* object, void* edx, float x, float y);

constexpr std::uint32_t routine_result = 0x1234;

// The routine keeps what it got (ECX, EDX, x, y) and a call count in its record.
std::vector<std::uint8_t> routine_bytes(std::uint32_t* record) {
    const auto at = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(record));
    std::vector<std::uint8_t> code;
    auto put = [&code](std::initializer_list<std::uint8_t> bytes) { code.insert(code.end(), bytes); };
    auto word = [&code](std::uint32_t value) {
        for (int i = 0; i < 4; ++i) {
            code.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
        }
    };
    put({0x55});             // push ebp
    put({0x8B, 0xEC});       // mov ebp, esp
    put({0x8B, 0x45, 0x08}); // mov eax, [ebp+8]         ; x
    put({0xA3});             // mov [record+8], eax
    word(at + 8);
    put({0x8B, 0x45, 0x0C}); // mov eax, [ebp+0Ch]       ; y
    put({0xA3});             // mov [record+12], eax
    word(at + 12);
    put({0x89, 0x0D}); // mov [record], ecx
    word(at);
    put({0x89, 0x15}); // mov [record+4], edx
    word(at + 4);
    put({0xFF, 0x05}); // inc dword ptr [record+16]
    word(at + 16);
    put({0xB8}); // mov eax, routine_result
    word(routine_result);
    put({0x5D});             // pop ebp
    put({0xC2, 0x08, 0x00}); // ret 8
    put({0xCC, 0xCC, 0xCC}); // int3 padding
    return code;
}

aim_routine place_routine(std::uint32_t* record) {
    const std::vector<std::uint8_t> code = routine_bytes(record);
    void* at = VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE);
    if (at == nullptr) {
        std::fprintf(stderr, "hook_bench: no executable memory\n");
        std::exit(1);
    }
    std::memcpy(at, code.data(), code.size());
    DWORD previous = 0;
    VirtualProtect(at, 4096, PAGE_EXECUTE_READ, &previous);
    FlushInstructionCache(GetCurrentProcess(), at, code.size());
    return reinterpret_cast<aim_routine>(at);
}

aim_routine original = nullptr;

std::uint64_t ZVX_FASTCALL forwarding_detour(void* object, void* edx, float x, float y) {
    return original(object, edx, x, y);
}

constexpr double ratio_goal = 1.4;

// Nanoseconds per call of routine over calls calls. The pointer is read through a volatile so
// every call is a real indirect call, as the game makes it.
double time_calls(aim_routine routine, long calls) {
    volatile aim_routine call = routine;
    auto* object = reinterpret_cast<void*>(0x6a0000);
    auto* edx = reinterpret_cast<void*>(0xc0ffee);
    std::uint64_t sink = 0;
    const double ns = ns_per_call(calls, [&] { sink += call(object, edx, 1.5f, 2.5f); });
    // Only EAX is the routine's result: compare the low halves.
    if (static_cast<std::uint32_t>(sink) != static_cast<std::uint32_t>(calls * routine_result)) {
        std::fprintf(stderr, "hook_bench: the routine returned something else\n");
        std::exit(1);
    }
    return ns;
}

} // namespace

// Times hooked against plain in alternating rounds and prints the figures; false when the two
// did not run the same number of times.
bool compare(const char* name, aim_routine hooked, const std::uint32_t* hooked_record, aim_routine plain,
             const std::uint32_t* plain_record, long calls, int rounds, rounds_of_two& r) {
    r = alternate(
        rounds, [&] { return time_calls(hooked, calls); }, [&] { return time_calls(plain, calls); });
    if (hooked_record[4] != plain_record[4]) {
        std::fprintf(stderr, "hook_bench: the hooked routine ran %u times, the plain one %u\n",
                     hooked_record[4], plain_record[4]);
        return false;
    }
    print_figure(stdout, name, spread_of(r.a), "ns");
    print_figure(stdout, "unhooked routine", spread_of(r.b), "ns");
    return true;
}

int main(int argc, char** argv) {
    // Many short rounds: a busy machine's slow spells (another thread on the same core, say) last
    // milliseconds, so each falls on a few neighbouring rounds of both sides, not on one side.
    const long calls = argc > 1 ? std::atol(argv[1]) : 2000000;
    constexpr int rounds = 51;
    static std::uint32_t forwarded_record[5], guarded_record[5], plain_record[5], plain_record_2[5];
    const aim_routine forwarded = place_routine(forwarded_record);
    const aim_routine guarded = place_routine(guarded_record);
    const aim_routine plain = place_routine(plain_record);
    const aim_routine plain_2 = place_routine(plain_record_2);
    // The guard stays 0, as offset_shoot_pending does on nearly every call in the game.
    static std::int32_t guard = 0;
    static aim_routine guarded_original = nullptr;

    if (hook_initialize() != hook_status::ok ||
        hook_create_function(forwarded, &forwarding_detour, &original) != hook_status::ok ||
        hook_create_function(guarded, &forwarding_detour, &guarded_original, &guard) != hook_status::ok ||
        hook_enable_all() != hook_status::ok) {
        std::fprintf(stderr, "hook_bench: the hooks could not be put in force\n");
        return 1;
    }

    std::printf("hook_bench (under Wine; %d alternating rounds of %ld calls, medians with min and max)\n",
                rounds, calls);
    rounds_of_two r;
    if (!compare("hooked routine, forwarding detour", forwarded, forwarded_record, plain, plain_record, calls,
                 rounds, r)) {
        return 1;
    }
    // The engine's cost of a detour that is entered: three jumps more than the routine's own call.
    print_figure(stdout, "ratio", spread_of(r.ratios()), "");
    if (!compare("hooked routine, guard at 0", guarded, guarded_record, plain_2, plain_record_2, calls,
                 rounds, r)) {
        return 1;
    }
    return print_goal(stdout, "ratio", spread_of(r.ratios()), ratio_goal, "") ? 0 : 1;
}
