// Hooks under Wine, in one process: real compiled functions and hand-assembled byte arrays
// (each instruction's disassembly beside its bytes) called through detour and trampoline,
// relocated branches with the trampoline above and below the target, the functions the engine
// must refuse (those it cannot move and those a hook would crash), a compiled jump table, the
// calls out of order, hand-made functions hooked live beside their neighbours (each hooked whole
// or refused), and other threads: parked on each instruction inside the patch, running
// elsewhere, and coming and going during the freeze.
#include "common/abi.h"
#include "hook/hook.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
// Where a parked thread ends: it keeps EAX and ends the thread.
volatile std::int32_t parked_result = 0;
__attribute__((used)) void park_finish() {
    ExitThread(0);
}
__attribute__((naked)) void park_exit() {
    asm("movl %eax, _parked_result\n\t"
        "call _park_finish\n\t");
}

// The pass-through detour of the live cases: it counts the call and goes on into the trampoline
// with every register and stack byte as the caller left them, whatever the convention.
volatile std::int32_t live_detour_calls = 0;
void* volatile live_trampoline = nullptr;
__attribute__((naked)) void live_detour() {
    asm("lock incl _live_detour_calls\n\t"
        "jmp *_live_trampoline\n\t");
}

// Calls fn with ECX and EDX set and one stack argument of 0, and puts ESP, EBX, ESI and EDI back
// after it, so a function may end in ret or in ret 4 alike: int live_call(fn, ecx, edx).
__attribute__((naked)) int live_call(void*, int, int) {
    asm("pushl %ebp\n\t"
        "movl %esp, %ebp\n\t"
        "pushl %ebx\n\t"
        "pushl %esi\n\t"
        "pushl %edi\n\t"
        "movl 12(%ebp), %ecx\n\t"
        "movl 16(%ebp), %edx\n\t"
        "pushl $0\n\t"
        "call *8(%ebp)\n\t"
        "leal -12(%ebp), %esp\n\t"
        "popl %edi\n\t"
        "popl %esi\n\t"
        "popl %ebx\n\t"
        "popl %ebp\n\t"
        "ret\n\t");
}
}

namespace {

using bytes = std::vector<std::uint8_t>;
using fast_fn = int(ZVX_FASTCALL*)(int ecx, int edx);

void ensure_initialized() {
    const hook_status status = hook_initialize();
    ASSERT_TRUE(status == hook_status::ok || status == hook_status::already_initialized);
}

// The little "did the detour run" tracker: one hooked function at a time goes through it.
struct detour_tracker {
    int calls = 0;
    fast_fn original = nullptr;
};
detour_tracker tracker;

int ZVX_FASTCALL tracking_detour(int ecx, int edx) {
    ++tracker.calls;
    return tracker.original(ecx, edx);
}

// ---- executable memory for hand-assembled code ----

std::uint8_t* code_page_at(std::uintptr_t at) {
    return static_cast<std::uint8_t*>(
        VirtualAlloc(reinterpret_cast<void*>(at), 4096, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
}

std::uint8_t* code_page() {
    return code_page_at(0);
}

// The first free code page below (side < 0) or above (side > 0) pivot.
std::uint8_t* code_page_beside(std::uintptr_t pivot, int side) {
    constexpr std::uintptr_t step = 0x10000;
    std::uintptr_t at = (pivot & ~(step - 1)) + (side < 0 ? 0 - step : step);
    for (int tries = 0; tries < 2048 && at >= step; ++tries, at += side < 0 ? 0 - step : step) {
        if (std::uint8_t* page = code_page_at(at)) {
            return page;
        }
    }
    return nullptr;
}

void put_word(bytes& code, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        code[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

std::uint32_t address_of(const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

template <class F> std::uint32_t address_of_function(F* f) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(f));
}

// Copies code to page + offset; rel32 fields named in calls are made relative to their place.
fast_fn place(std::uint8_t* page, bytes code, std::size_t offset = 0) {
    std::memset(page, 0xCC, 64);
    std::memcpy(page + offset, code.data(), code.size());
    FlushInstructionCache(GetCurrentProcess(), page, 4096);
    return reinterpret_cast<fast_fn>(page + offset);
}

// Sets the rel32 at code[at] so that it reaches to, for code placed at base.
void put_rel32(bytes& code, std::size_t at, const std::uint8_t* base, std::uint32_t to) {
    put_word(code, at, to - (address_of(base) + static_cast<std::uint32_t>(at) + 4));
}

// ---- helpers the hand-assembled code calls or refers to ----

int ZVX_FASTCALL plus_hundred(int ecx, int) {
    return ecx + 100;
}

EXCEPTION_DISPOSITION __cdecl unused_handler(EXCEPTION_RECORD*, void*, CONTEXT*, void*) {
    return ExceptionContinueSearch;
}

std::int32_t absolute_value = 40;

// ---- the common check: unhooked results, then trampoline, then through the detour ----

struct inputs {
    int ecx, edx;
};

const std::vector<inputs> default_inputs = {{1, 2}, {7, 3}, {-5, 9}};

// Hooks fn and calls it through trampoline and detour; every call must give what fn gave
// unhooked. Returns the trampoline.
fast_fn hook_and_call(fast_fn fn, const std::vector<inputs>& args = default_inputs) {
    std::vector<int> expected;
    for (const auto& a : args) {
        expected.push_back(fn(a.ecx, a.edx));
    }
    fast_fn trampoline = nullptr;
    EXPECT_EQ(hook_create_function(fn, &tracking_detour, &trampoline), hook_status::ok);
    if (trampoline == nullptr) {
        ADD_FAILURE() << "no trampoline";
        return nullptr;
    }
    tracker = {0, trampoline};
    EXPECT_EQ(fn(args[0].ecx, args[0].edx), expected[0]);
    EXPECT_EQ(tracker.calls, 0) << "a created hook is not in force before hook_enable_all";
    for (std::size_t i = 0; i < args.size(); ++i) {
        EXPECT_EQ(trampoline(args[i].ecx, args[i].edx), expected[i]) << "through the trampoline, input " << i;
    }
    EXPECT_EQ(hook_enable_all(), hook_status::ok);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(fn)[0], 0xE9);
    for (std::size_t i = 0; i < args.size(); ++i) {
        EXPECT_EQ(fn(args[i].ecx, args[i].edx), expected[i]) << "through the detour, input " << i;
    }
    EXPECT_EQ(tracker.calls, static_cast<int>(args.size()));
    return trampoline;
}

// ---- the engine's calls out of order; this case must run first ----

TEST(hook_engine, answers_not_initialized_before_initialize) {
    std::uint8_t* page = code_page();
    const fast_fn fn = place(page, {0x8D, 0x04, 0x11, 0xC3, 0xCC, 0xCC}); // lea eax, [ecx+edx] ; ret
    fast_fn trampoline = nullptr;
    EXPECT_EQ(hook_create_function(fn, &tracking_detour, &trampoline), hook_status::not_initialized);
    EXPECT_EQ(hook_enable_all(), hook_status::not_initialized);
    EXPECT_EQ(trampoline, nullptr);
    EXPECT_EQ(hook_initialize(), hook_status::ok);
    EXPECT_EQ(hook_initialize(), hook_status::already_initialized);
}

TEST(hook_engine, refuses_bad_arguments) {
    ensure_initialized();
    std::uint8_t* page = code_page();
    const fast_fn fn = place(page, {0x8D, 0x04, 0x11, 0xC3, 0xCC, 0xCC}); // lea eax, [ecx+edx] ; ret
    fast_fn trampoline = nullptr;
    EXPECT_EQ(hook_create(nullptr, reinterpret_cast<void*>(&tracking_detour), nullptr),
              hook_status::invalid_argument);
    EXPECT_EQ(hook_create(reinterpret_cast<void*>(fn), nullptr, nullptr), hook_status::invalid_argument);

    static std::uint8_t data[64] = {0x8D, 0x04, 0x11, 0xC3}; // the same bytes, in data
    EXPECT_EQ(hook_create(data, reinterpret_cast<void*>(&tracking_detour), nullptr),
              hook_status::not_executable);
    EXPECT_EQ(hook_create(reinterpret_cast<void*>(fn), data, nullptr), hook_status::not_executable);

    EXPECT_EQ(hook_enable_all(), hook_status::ok) << "nothing pending";
    ASSERT_EQ(hook_create_function(fn, &tracking_detour, &trampoline), hook_status::ok);
    EXPECT_EQ(hook_create_function(fn, &tracking_detour, &trampoline), hook_status::already_created);
    EXPECT_EQ(hook_enable_all(), hook_status::ok);
    EXPECT_EQ(hook_enable_all(), hook_status::ok) << "enabling again changes nothing";
}

// ---- hand-assembled prologues ----

struct byte_case {
    const char* text;
    bytes code;
    std::size_t offset = 0; // where in its page the function starts
};

TEST(hook_engine, hooks_hand_assembled_prologues) {
    ensure_initialized();
    std::vector<byte_case> cases = {
        {"frame set-up",
         {
             0x55,             // push ebp
             0x8B, 0xEC,       // mov ebp, esp
             0x83, 0xEC, 0x08, // sub esp, 8
             0x89, 0x4D, 0xFC, // mov [ebp-4], ecx
             0x8B, 0x45, 0xFC, // mov eax, [ebp-4]
             0x01, 0xD0,       // add eax, edx
             0x8B, 0xE5,       // mov esp, ebp
             0x5D,             // pop ebp
             0xC3,             // ret
         }},
        {"hot-patch form after five int3",
         {
             0x8B, 0xFF,       // mov edi, edi
             0x55,             // push ebp
             0x8B, 0xEC,       // mov ebp, esp
             0x8D, 0x04, 0x11, // lea eax, [ecx+edx]
             0x5D,             // pop ebp
             0xC3,             // ret
         },
         5},
        {"SIB with disp8 and disp32",
         {
             0x51,                                     // push ecx
             0x8B, 0x44, 0x24, 0x00,                   // mov eax, [esp+0]      ; SIB, disp8
             0x03, 0x84, 0x24, 0x00, 0x00, 0x00, 0x00, // add eax, [esp+0]      ; SIB, disp32
             0x8D, 0x04, 0x50,                         // lea eax, [eax+edx*2]
             0x59,                                     // pop ecx
             0xC3,                                     // ret
         }},
        {"absolute disp32 operand",
         {
             0x8B, 0x05, 0x00, 0x00, 0x00, 0x00, // mov eax, [absolute_value]
             0x01, 0xC8,                         // add eax, ecx
             0xC3,                               // ret
         }},
        {"fs: prefix",
         {
             0x64, 0x8B, 0x05, 0x18, 0x00, 0x00, 0x00, // mov eax, fs:[18h]      ; the TEB's own address
             0x64, 0x3B, 0x05, 0x18, 0x00, 0x00, 0x00, // cmp eax, fs:[18h]
             0x75, 0x03,                               // jne +3                ; never taken
             0x8D, 0x04, 0x11,                         // lea eax, [ecx+edx]
             0xC3,                                     // ret
         }},
        {"F6 /0 ib",
         {
             0x51,                   // push ecx
             0xF6, 0x04, 0x24, 0x01, // test byte [esp], 1
             0x59,                   // pop ecx
             0x0F, 0x95, 0xC0,       // setnz al
             0x0F, 0xB6, 0xC0,       // movzx eax, al
             0xC3,                   // ret
         }},
        {"SEH frame after a frame set-up",
         {
             0x55,                                     // push ebp
             0x8B, 0xEC,                               // mov ebp, esp
             0x6A, 0xFF,                               // push -1
             0x68, 0x00, 0x00, 0x00, 0x00,             // push unused_handler
             0x64, 0xA1, 0x00, 0x00, 0x00, 0x00,       // mov eax, fs:[0]
             0x50,                                     // push eax
             0x64, 0x89, 0x25, 0x00, 0x00, 0x00, 0x00, // mov fs:[0], esp
             0x8D, 0x04, 0x11,                         // lea eax, [ecx+edx]
             0x8B, 0x4D, 0xF4,                         // mov ecx, [ebp-0Ch]
             0x64, 0x89, 0x0D, 0x00, 0x00, 0x00, 0x00, // mov fs:[0], ecx
             0x8B, 0xE5,                               // mov esp, ebp
             0x5D,                                     // pop ebp
             0xC3,                                     // ret
         }},
        {"SEH frame first",
         {
             0x6A, 0xFF,                               // push -1
             0x68, 0x00, 0x00, 0x00, 0x00,             // push unused_handler
             0x64, 0xA1, 0x00, 0x00, 0x00, 0x00,       // mov eax, fs:[0]
             0x50,                                     // push eax
             0x64, 0x89, 0x25, 0x00, 0x00, 0x00, 0x00, // mov fs:[0], esp
             0x8D, 0x04, 0x11,                         // lea eax, [ecx+edx]
             0x8B, 0x0C, 0x24,                         // mov ecx, [esp]
             0x64, 0x89, 0x0D, 0x00, 0x00, 0x00, 0x00, // mov fs:[0], ecx
             0x83, 0xC4, 0x0C,                         // add esp, 0Ch
             0xC3,                                     // ret
         }},
    };
    put_word(cases[3].code, 2, address_of(&absolute_value));
    put_word(cases[6].code, 6, address_of_function(&unused_handler));
    put_word(cases[7].code, 3, address_of_function(&unused_handler));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::uint8_t* page = code_page();
        ASSERT_NE(page, nullptr);
        hook_and_call(place(page, c.code, c.offset));
    }
}

// ---- relative branches, trampoline on either side ----

std::vector<byte_case> relocation_cases(const std::uint8_t* page) {
    std::vector<byte_case> cases = {
        {"E8 call",
         {
             0xE8, 0x00, 0x00, 0x00, 0x00, // call plus_hundred
             0xC3,                         // ret
         }},
        {"E9 jmp",
         {
             0xE9, 0x00, 0x00, 0x00, 0x00, // jmp plus_hundred
         }},
        {"EB jmp short over int3",
         {
             0xEB, 0x06,                         // jmp short +6
             0xCC, 0xCC, 0xCC, 0xCC, 0xCC, 0xCC, // int3 x6
             0x8D, 0x04, 0x11,                   // lea eax, [ecx+edx]
             0xC3,                               // ret
         }},
    };
    put_rel32(cases[0].code, 1, page, address_of_function(&plus_hundred));
    put_rel32(cases[1].code, 1, page, address_of_function(&plus_hundred));
    for (std::uint8_t cc = 0; cc < 16; ++cc) {
        cases.push_back({"70-7F Jcc rel8",
                         {
                             0x39, 0xD1,                           // cmp ecx, edx
                             static_cast<std::uint8_t>(0x70 | cc), // jcc short +4
                             0x04,                                 //
                             0x31, 0xC0,                           // xor eax, eax
                             0xC3,                                 // ret
                             0xCC,                                 // int3
                             0xB8, 0x01, 0x00, 0x00, 0x00,         // mov eax, 1
                             0xC3,                                 // ret
                         }});
        cases.push_back({"0F 80-8F Jcc rel32",
                         {
                             0x39, 0xD1,                                 // cmp ecx, edx
                             0x0F, static_cast<std::uint8_t>(0x80 | cc), // jcc near +3
                             0x03, 0x00, 0x00, 0x00,                     //
                             0x31, 0xC0,                                 // xor eax, eax
                             0xC3,                                       // ret
                             0xB8, 0x01, 0x00, 0x00, 0x00,               // mov eax, 1
                             0xC3,                                       // ret
                         }});
    }
    return cases;
}

// A guarded hook: the detour runs only while the guard is above 0; otherwise the hook's own
// compare sends the call on through the target's moved instructions, with the same result.
TEST(hook_engine, a_guarded_hook_enters_its_detour_only_while_the_guard_is_above_zero) {
    ensure_initialized();
    std::uint8_t* page = code_page();
    const fast_fn fn = place(page, {
                                       0x55,             // push ebp
                                       0x8B, 0xEC,       // mov ebp, esp
                                       0x8D, 0x04, 0x11, // lea eax, [ecx+edx]
                                       0x5D,             // pop ebp
                                       0xC3,             // ret
                                   });
    static std::int32_t guard = 0;
    fast_fn trampoline = nullptr;
    ASSERT_EQ(hook_create_function(fn, &tracking_detour, &trampoline, &guard), hook_status::ok);
    ASSERT_NE(trampoline, nullptr);
    tracker = {0, trampoline};
    ASSERT_EQ(hook_enable_all(), hook_status::ok);
    EXPECT_EQ(reinterpret_cast<const std::uint8_t*>(fn)[0], 0xE9);
    const struct {
        std::int32_t guard;
        int detour_calls;
    } steps[] = {{0, 0}, {-1, 0}, {INT32_MIN, 0}, {1, 1}, {5, 2}, {0, 2}};
    for (const auto& step : steps) {
        guard = step.guard;
        EXPECT_EQ(fn(3, 4), 7) << "guard " << step.guard;
        EXPECT_EQ(tracker.calls, step.detour_calls) << "guard " << step.guard;
    }
    EXPECT_EQ(trampoline(5, 6), 11);
    EXPECT_EQ(tracker.calls, 2) << "the trampoline itself is never guarded";
}

TEST(hook_engine, moves_relative_branches_with_the_trampoline_on_either_side) {
    ensure_initialized();
    // A target high in the address space, far from the other tests' code, gets a trampoline
    // block of its own near it; the cases below are placed on either side of that block, which
    // their trampolines share.
    auto* first = static_cast<std::uint8_t*>(
        VirtualAlloc(nullptr, 4096, MEM_RESERVE | MEM_COMMIT | MEM_TOP_DOWN, PAGE_EXECUTE_READWRITE));
    ASSERT_NE(first, nullptr);
    const fast_fn probe = place(first, {0x8D, 0x04, 0x11, 0xC3, 0xCC, 0xCC}); // lea eax, [ecx+edx] ; ret
    fast_fn probe_trampoline = nullptr;
    ASSERT_EQ(hook_create_function(probe, &tracking_detour, &probe_trampoline), hook_status::ok);
    const auto pivot = reinterpret_cast<std::uintptr_t>(probe_trampoline);
    const std::vector<inputs> flag_inputs = {{1, 2},  {2, 1},         {2, 2},         {-1, 1},
                                             {1, -1}, {INT32_MIN, 1}, {INT32_MAX, -1}};

    for (const int side : {-1, +1}) {
        for (std::size_t i = 0; i < relocation_cases(first).size(); ++i) {
            std::uint8_t* page = code_page_beside(pivot, side);
            ASSERT_NE(page, nullptr);
            const byte_case c = relocation_cases(page)[i];
            SCOPED_TRACE(std::string(c.text) + (side < 0 ? ", trampoline above" : ", trampoline below") +
                         ", case " + std::to_string(i));
            const fast_fn trampoline = hook_and_call(place(page, c.code), flag_inputs);
            ASSERT_NE(trampoline, nullptr);
            const auto t = reinterpret_cast<std::uintptr_t>(trampoline);
            EXPECT_TRUE(side < 0 ? t > reinterpret_cast<std::uintptr_t>(page)
                                 : t < reinterpret_cast<std::uintptr_t>(page));
        }
    }
}

// ---- branches that stay inside, call $+5, short functions ----

TEST(hook_engine, hooks_code_with_inner_branches_and_position_reads) {
    ensure_initialized();
    {
        SCOPED_TRACE("a loop back to the first instruction, inside the copied bytes");
        const fast_fn fn = place(code_page(), {
                                                  0x49,             // L: dec ecx
                                                  0x75, 0xFD,       // jnz L
                                                  0x8D, 0x41, 0x07, // lea eax, [ecx+7]
                                                  0xC3,             // ret
                                              });
        hook_and_call(fn, {{1, 0}, {5, 0}});
    }
    {
        SCOPED_TRACE("a jump forward inside the copied bytes");
        const fast_fn fn = place(code_page(), {
                                                  0xEB, 0x01, // jmp short +1
                                                  0xCC,       // int3
                                                  0x89, 0xC8, // mov eax, ecx
                                                  0x40,       // inc eax
                                                  0xC3,       // ret
                                              });
        hook_and_call(fn);
    }
    {
        SCOPED_TRACE("LOOP inside the copied bytes");
        const fast_fn fn = place(code_page(), {
                                                  0x31, 0xC0, // xor eax, eax
                                                  0x40,       // L: inc eax
                                                  0xE2, 0xFD, // loop L
                                                  0xC3,       // ret
                                              });
        hook_and_call(fn, {{1, 0}, {7, 0}});
    }
    {
        SCOPED_TRACE("call $+5 ; pop eax: the function reads its own address");
        std::uint8_t* page = code_page();
        const fast_fn fn = place(page, {
                                           0xE8, 0x00, 0x00, 0x00, 0x00, // call $+5
                                           0x58,                         // pop eax
                                           0x2D, 0x05, 0x00, 0x00, 0x00, // sub eax, 5
                                           0xC3,                         // ret
                                       });
        EXPECT_EQ(static_cast<std::uint32_t>(fn(0, 0)), address_of(page));
        hook_and_call(fn);
    }
    {
        SCOPED_TRACE("shorter than 5 bytes, int3 after it");
        const fast_fn fn = place(code_page(), {
                                                  0x8D, 0x41, 0x01, // lea eax, [ecx+1]
                                                  0xC3,             // ret
                                                  0xCC, 0xCC,       // int3 x2
                                              });
        hook_and_call(fn);
    }
}

TEST(hook_engine, refuses_what_it_cannot_move) {
    ensure_initialized();
    const byte_case cases[] = {
        {"shorter than 5 bytes, another function after it",
         {
             0x8D, 0x41, 0x01, // lea eax, [ecx+1]
             0xC3,             // ret
             0x8D, 0x41, 0x02, // next: lea eax, [ecx+2]
             0xC3,             //       ret
         }},
        {"JECXZ leaving the copied bytes",
         {
             0xE3, 0x03,       // jecxz +3
             0x8D, 0x41, 0x01, // lea eax, [ecx+1]
             0xC3,             // ret
         }},
        {"LOOP leaving the copied bytes",
         {
             0x31, 0xC0, // xor eax, eax
             0xE2, 0x02, // loop +2
             0x40,       // inc eax
             0xC3,       // ret
             0x48,       // dec eax
             0xC3,       // ret
         }},
        {"a later branch back into the patched bytes",
         {
             0x31, 0xC0, // xor eax, eax
             0x40,       // L: inc eax
             0x49,       // dec ecx
             0x90,       // nop
             0x90,       // nop
             0x75, 0xFA, // jnz L
             0xC3,       // ret
         }},
        {"an undefined instruction",
         {
             0x0F, 0x04, // (blank in the 0F map)
             0xC3,       // ret
             0xCC, 0xCC, //
         }},
        {"a VEX instruction",
         {
             0xC5, 0xF8, 0x77, // vzeroupper
             0xC3,             // ret
             0xCC,             //
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::uint8_t* page = code_page();
        const fast_fn fn = place(page, c.code);
        fast_fn trampoline = nullptr;
        EXPECT_EQ(hook_create_function(fn, &tracking_detour, &trampoline), hook_status::unsupported_function);
        EXPECT_EQ(trampoline, nullptr);
        EXPECT_EQ(hook_enable_all(), hook_status::ok);
        EXPECT_EQ(std::memcmp(page, c.code.data(), c.code.size()), 0)
            << "a refused function is left as it was";
    }
}

// ---- functions a hook would crash, refused through the public call ----

struct refusal_case {
    const char* text;
    bytes code;
    hook_status status;
};

void append(bytes& code, std::initializer_list<std::uint8_t> more) {
    code.insert(code.end(), more);
}

void append_word(bytes& code, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        code.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    }
}

// The cases for code placed at base, at the start of 16 KiB of int3.
std::vector<refusal_case> crash_cases(std::uint32_t base) {
    std::vector<refusal_case> cases = {
        {"a stub ending in ud2, the next function after it",
         {
             0x31, 0xC0,       // xor eax, eax
             0x0F, 0x0B,       // ud2
             0x8D, 0x41, 0x02, // next: lea eax, [ecx+2]
             0xC3,             //       ret
         },
         hook_status::unsupported_function},
        {"a stub of one int3, the next function after it",
         {
             0xCC,             // int3
             0x8D, 0x41, 0x02, // next: lea eax, [ecx+2]
             0xC3,             //       ret
         },
         hook_status::unsupported_function},
        {"a stub of one hlt, the next function after it",
         {
             0xF4,             // hlt
             0x8D, 0x41, 0x02, // next: lea eax, [ecx+2]
             0xC3,             //       ret
         },
         hook_status::unsupported_function},
        {"a call whose return address lies in the patch",
         {
             0xFF, 0xD1,       // call ecx
             0x8D, 0x40, 0x01, // lea eax, [eax+1]
             0xC3,             // ret
         },
         hook_status::unsupported_function},
        {"LOCK POPCNT in the patch",
         {
             0x90,                         // nop
             0xF0, 0xF3, 0x0F, 0xB8, 0xC0, // lock popcnt eax, eax (#UD)
             0xC3,                         // ret
         },
         hook_status::unsupported_function},
        {"a branch back past an instruction the decoder refuses",
         {
             0x31, 0xC0,                   // xor eax, eax
             0x40,                         // L: inc eax
             0x49,                         // dec ecx
             0x90,                         // nop
             0xF0, 0xF3, 0x0F, 0xB8, 0xC0, // lock popcnt eax, eax
             0x75, 0xF6,                   // jnz L
             0xC3,                         // ret
         },
         hook_status::undecided_function},
    };
    // A switch whose table sends case 2 to offset 2, inside the patch.
    bytes table_switch = {
        0x31, 0xC0,       // 0: xor eax, eax
        0x40,             // 2: inc eax
        0x83, 0xF9, 0x02, // 3: cmp ecx, 2
        0x77, 0x07,       // 6: ja 0Fh
        0xFF, 0x24, 0x8D, // 8: jmp [table + ecx*4]
    };
    append_word(table_switch, base + 0x10);
    append(table_switch, {0xC3}); // 0Fh: ret
    for (const std::uint32_t entry : {0x0Fu, 0x0Fu, 0x02u}) {
        append_word(table_switch, base + entry); // 10h: the table
    }
    cases.push_back({"a jump-table entry into the patch", table_switch, hook_status::unsupported_function});
    // The same with no cmp/ja before the jump: how many entries the table has is unknown.
    bytes unbounded = table_switch;
    std::fill(unbounded.begin() + 3, unbounded.begin() + 8, std::uint8_t{0x90}); // nop x5
    unbounded[0x18] = 0x0F; // every entry out of the patch (base is page-aligned)
    cases.push_back({"a jump table with no bound", unbounded, hook_status::undecided_function});
    // xor eax, eax ; L: inc eax ; dec ecx ; nop ; 5000 nops ; jnz near L ; ret
    bytes far_back = {0x31, 0xC0, 0x40, 0x49, 0x90};
    far_back.resize(5005, 0x90);
    append(far_back, {0x0F, 0x85});
    append_word(far_back, static_cast<std::uint32_t>(2 - (5005 + 6)));
    append(far_back, {0xC3});
    cases.push_back({"a branch back from 5000 bytes on", far_back, hook_status::unsupported_function});
    return cases;
}

TEST(hook_engine, refuses_functions_a_hook_would_crash) {
    ensure_initialized();
    const std::size_t count = crash_cases(0).size();
    for (std::size_t i = 0; i < count; ++i) {
        auto* page = static_cast<std::uint8_t*>(
            VirtualAlloc(nullptr, 0x4000, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
        ASSERT_NE(page, nullptr);
        const refusal_case c = crash_cases(address_of(page))[i];
        SCOPED_TRACE(c.text);
        std::memset(page, 0xCC, 0x4000);
        std::memcpy(page, c.code.data(), c.code.size());
        FlushInstructionCache(GetCurrentProcess(), page, 0x4000);
        const auto fn = reinterpret_cast<fast_fn>(page);
        fast_fn trampoline = nullptr;
        EXPECT_EQ(hook_create_function(fn, &tracking_detour, &trampoline), c.status);
        EXPECT_EQ(trampoline, nullptr);
        EXPECT_EQ(hook_enable_all(), hook_status::ok);
        EXPECT_EQ(std::memcmp(page, c.code.data(), c.code.size()), 0)
            << "a refused function is left as it was";
        VirtualFree(page, 0, MEM_RELEASE);
    }
}

// ---- real compiled functions ----

struct aim_record {
    void* object;
    void* edx;
    float x, y;
    int calls;
};
aim_record compiled_record;

// The shape of the game's aiming routine: object in ECX, EDX as the caller left it, x and y on
// the stack, removed by the callee.
__attribute__((noinline, noipa)) std::uint64_t ZVX_FASTCALL compiled_aim(void* object, void* edx, float x,
                                                                         float y) {
    compiled_record = {object, edx, x, y, compiled_record.calls + 1};
    return (std::uint64_t{address_of(edx)} << 32) | static_cast<std::uint32_t>(x * 10.0f + y);
}

using aim_fn = std::uint64_t(ZVX_FASTCALL*)(void* object, void* edx, float x, float y);
aim_fn compiled_aim_original = nullptr;
int aim_detour_calls = 0;

std::uint64_t ZVX_FASTCALL aim_detour(void* object, void* edx, float x, float y) {
    ++aim_detour_calls;
    return compiled_aim_original(object, edx, x + 1.0f, y + 2.0f);
}

__attribute__((noinline, noipa)) int compiled_sum_of_squares(int n) {
    int sum = 0;
    for (int i = 1; i <= n; ++i) {
        sum += i * i;
    }
    return sum;
}

using sum_fn = int (*)(int);
sum_fn compiled_sum_original = nullptr;
int sum_detour(int n) {
    return compiled_sum_original(n) + 1;
}

__attribute__((noinline, noipa)) int compiled_switch(int k) {
    switch (k) {
    case 0:
        return 11;
    case 1:
        return 23;
    case 2:
        return 37;
    case 3:
        return 41;
    case 4:
        return 53;
    case 5:
        return 67;
    case 6:
        return 71;
    default:
        return -1;
    }
}

sum_fn compiled_switch_original = nullptr;
int switch_detour(int k) {
    return compiled_switch_original(k) * 2;
}

int empty_calls = 0;
__attribute__((noinline, noipa)) void compiled_empty() {}
using empty_fn = void (*)();
empty_fn compiled_empty_original = nullptr;
void empty_detour() {
    ++empty_calls;
    compiled_empty_original();
}

TEST(hook_engine, hooks_real_compiled_functions) {
    ensure_initialized();
    ASSERT_EQ(hook_create_function(&compiled_aim, &aim_detour, &compiled_aim_original), hook_status::ok);
    ASSERT_EQ(hook_create_function(&compiled_sum_of_squares, &sum_detour, &compiled_sum_original),
              hook_status::ok);
    ASSERT_EQ(hook_create_function(&compiled_switch, &switch_detour, &compiled_switch_original),
              hook_status::ok);
    ASSERT_EQ(hook_create_function(&compiled_empty, &empty_detour, &compiled_empty_original),
              hook_status::ok);

    // Created, not yet in force: the routines run unchanged, the trampolines run them too.
    volatile aim_fn aim = &compiled_aim;
    auto* object = reinterpret_cast<void*>(0x6a0000);
    auto* edx = reinterpret_cast<void*>(0xc0ffee);
    EXPECT_EQ(aim(object, edx, 1.0f, 2.0f), (std::uint64_t{0xc0ffee} << 32) | 12u);
    EXPECT_EQ(compiled_aim_original(object, edx, 1.0f, 2.0f), (std::uint64_t{0xc0ffee} << 32) | 12u);
    EXPECT_EQ(aim_detour_calls, 0);
    EXPECT_EQ(compiled_sum_original(4), 30);

    ASSERT_EQ(hook_enable_all(), hook_status::ok);
    for (int i = 0; i < 1000; ++i) { // an unbalanced stack would not survive this
        ASSERT_EQ(aim(object, edx, 1.0f, 2.0f), (std::uint64_t{0xc0ffee} << 32) | 24u);
    }
    EXPECT_EQ(aim_detour_calls, 1000);
    EXPECT_EQ(compiled_record.object, object);
    EXPECT_EQ(compiled_record.edx, edx);
    EXPECT_EQ(compiled_record.x, 2.0f);
    EXPECT_EQ(compiled_record.y, 4.0f);

    volatile sum_fn sum = &compiled_sum_of_squares;
    EXPECT_EQ(sum(0), 1);
    EXPECT_EQ(sum(4), 31);
    EXPECT_EQ(sum(-3), 1);
    volatile sum_fn pick = &compiled_switch;
    const int expected[] = {11, 23, 37, 41, 53, 67, 71, -1};
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(pick(k), expected[k] * 2) << k;
    }
    volatile empty_fn empty = &compiled_empty;
    empty();
    EXPECT_EQ(empty_calls, 1);
}

// A switch the compiler turns into a jump table (cmp ; ja ; jmp [table + reg*4]): the look
// through the function reads the table and lets the hook be made.
__attribute__((noinline, noipa)) int compiled_jump_table(int k, int x) {
    switch (k) {
    case 0:
        return x * 3;
    case 1:
        return x + 17;
    case 2:
        return x ^ 0x55;
    case 3:
        return x - 9;
    case 4:
        return x << 2;
    case 5:
        return x / 3;
    case 6:
        return -x;
    case 7:
        return x * x;
    default:
        return 0;
    }
}

using table_fn = int (*)(int, int);
table_fn compiled_jump_table_original = nullptr;
int jump_table_detour_calls = 0;
int jump_table_detour(int k, int x) {
    ++jump_table_detour_calls;
    return compiled_jump_table_original(k, x);
}

TEST(hook_engine, hooks_a_compiled_jump_table) {
    ensure_initialized();
    volatile table_fn pick = &compiled_jump_table;
    std::vector<int> before;
    for (int k = -1; k < 9; ++k) {
        before.push_back(pick(k, 12));
    }
    ASSERT_EQ(hook_create_function(&compiled_jump_table, &jump_table_detour, &compiled_jump_table_original),
              hook_status::ok);
    ASSERT_EQ(hook_enable_all(), hook_status::ok);
    for (int k = -1; k < 9; ++k) {
        EXPECT_EQ(pick(k, 12), before[static_cast<std::size_t>(k + 1)]) << k;
    }
    EXPECT_EQ(jump_table_detour_calls, 10);
    EXPECT_EQ(before[1 + 2], 12 ^ 0x55);
}

// A routine of the system's own DLLs, compiled by someone else: MulDiv, which nothing here
// calls but this test.
using muldiv_fn = int(WINAPI*)(int, int, int);
muldiv_fn muldiv_original = nullptr;
int muldiv_detour_calls = 0;
int WINAPI muldiv_detour(int a, int b, int c) {
    ++muldiv_detour_calls;
    return muldiv_original(a, b, c);
}

TEST(hook_engine, hooks_a_system_routine) {
    ensure_initialized();
    HMODULE kernel = GetModuleHandleA("kernelbase.dll");
    if (kernel == nullptr) {
        kernel = GetModuleHandleA("kernel32.dll");
    }
    ASSERT_NE(kernel, nullptr);
    auto* muldiv = reinterpret_cast<muldiv_fn>(reinterpret_cast<void*>(GetProcAddress(kernel, "MulDiv")));
    ASSERT_NE(muldiv, nullptr);
    const int before[] = {muldiv(10, 20, 3), muldiv(-7, 5, 2), muldiv(1, 1, 0)};
    ASSERT_EQ(hook_create_function(muldiv, &muldiv_detour, &muldiv_original), hook_status::ok);
    ASSERT_EQ(hook_enable_all(), hook_status::ok);
    EXPECT_EQ(muldiv(10, 20, 3), before[0]);
    EXPECT_EQ(muldiv(-7, 5, 2), before[1]);
    EXPECT_EQ(muldiv(1, 1, 0), before[2]);
    EXPECT_EQ(muldiv_detour_calls, 3);
}

// ---- threads ----

std::atomic<bool> spin_stop{false};
std::atomic<int> spinning{0};

DWORD WINAPI spinner(void*) {
    spinning.fetch_add(1);
    while (!spin_stop.load(std::memory_order_relaxed)) {
    }
    return 0;
}

// Returns once the new thread spins. No bound on the wait: on a busy machine a thread may take
// long to be scheduled, and a thread that never starts is caught by the test's own timeout.
HANDLE start_spinner() {
    const int before = spinning.load();
    HANDLE thread = CreateThread(nullptr, 0, &spinner, nullptr, 0, nullptr);
    while (thread != nullptr && spinning.load() == before) {
        Sleep(1);
    }
    return thread;
}

struct park_case {
    const char* text;
    bytes code;
    std::size_t offset; // the instruction start the thread is parked on
    int ecx;
    int result;
};

TEST(hook_engine, moves_threads_parked_inside_the_patch_onto_the_trampoline) {
    ensure_initialized();
    const bytes with_branch = {
        0x85, 0xC9, // 0: test ecx, ecx
        0x74, 0x06, // 2: jz +6          ; widened in the trampoline, so offset 4 moves to 8
        0x41,       // 4: inc ecx
        0x41,       // 5: inc ecx
        0x89, 0xC8, // 6: mov eax, ecx
        0xC3,       // 8: ret
        0xCC,       // 9: int3
        0x31, 0xC0, // 10: xor eax, eax
        0xC3,       // 12: ret
    };
    const bytes one_byte_steps = {
        0x41,       // 0: inc ecx
        0x41,       // 1: inc ecx
        0x41,       // 2: inc ecx
        0x41,       // 3: inc ecx
        0x41,       // 4: inc ecx
        0x89, 0xC8, // 5: mov eax, ecx
        0xC3,       // 7: ret
    };
    std::vector<park_case> cases;
    for (std::size_t at : {0u, 2u, 4u}) {
        cases.push_back({"test; jz; inc", with_branch, at, 5, 7});
    }
    for (std::size_t at = 0; at < 5; ++at) {
        cases.push_back({"inc x5", one_byte_steps, at, 10, 10 + 5 - static_cast<int>(at)});
    }
    spin_stop = false;
    HANDLE bystander = start_spinner();
    ASSERT_NE(bystander, nullptr);

    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.text) + ", parked at offset " + std::to_string(c.offset));
        std::uint8_t* page = code_page();
        const fast_fn fn = place(page, c.code);
        fast_fn trampoline = nullptr;
        ASSERT_EQ(hook_create_function(fn, &tracking_detour, &trampoline), hook_status::ok);

        HANDLE parked = start_spinner();
        ASSERT_NE(parked, nullptr);
        ASSERT_NE(SuspendThread(parked), static_cast<DWORD>(-1));
        CONTEXT state{};
        state.ContextFlags = CONTEXT_CONTROL | CONTEXT_INTEGER;
        ASSERT_TRUE(GetThreadContext(parked, &state));
        const DWORD stack = (state.Esp - 256) & ~15u;
        *reinterpret_cast<DWORD*>(stack) = address_of_function(&park_exit);
        state.Esp = stack;
        state.Eip = address_of(page) + static_cast<DWORD>(c.offset);
        state.Ecx = static_cast<DWORD>(c.ecx);
        state.EFlags &= ~0x40u; // ZF clear: the jz is not taken
        ASSERT_TRUE(SetThreadContext(parked, &state));

        // The bystander, stopped elsewhere, must not move.
        ASSERT_NE(SuspendThread(bystander), static_cast<DWORD>(-1));
        CONTEXT before{};
        before.ContextFlags = CONTEXT_CONTROL;
        ASSERT_TRUE(GetThreadContext(bystander, &before));

        EXPECT_EQ(hook_enable_all(), hook_status::ok);

        CONTEXT moved{};
        moved.ContextFlags = CONTEXT_CONTROL;
        ASSERT_TRUE(GetThreadContext(parked, &moved));
        CONTEXT after{};
        after.ContextFlags = CONTEXT_CONTROL;
        ASSERT_TRUE(GetThreadContext(bystander, &after));
        EXPECT_EQ(after.Eip, before.Eip) << "a thread outside the patch stays where it is";
        ResumeThread(bystander);

        const std::size_t new_offset = c.code == with_branch && c.offset == 4 ? 8 : c.offset;
        EXPECT_EQ(moved.Eip, address_of_function(trampoline) + new_offset);

        parked_result = -1;
        ResumeThread(parked);
        ASSERT_EQ(WaitForSingleObject(parked, INFINITE), WAIT_OBJECT_0) << "the parked thread did not finish";
        CloseHandle(parked);
        EXPECT_EQ(parked_result, c.result) << "the moved thread ran the rest of the function";
    }
    spin_stop = true;
    EXPECT_EQ(WaitForSingleObject(bystander, INFINITE), WAIT_OBJECT_0);
    CloseHandle(bystander);
}

std::atomic<bool> churn_stop{false};
std::atomic<int> churned{0};

DWORD WINAPI short_lived(void*) {
    return 0;
}

// Keeps a few short-lived threads coming and going. It waits for the oldest before it starts one
// more, so on a busy machine threads never pile up faster than they end (each freeze would walk
// them all), and it waits for every one before it returns, so none is still ending while the
// process runs its static destructors at exit.
DWORD WINAPI churner(void*) {
    constexpr std::size_t in_flight = 8;
    HANDLE threads[in_flight] = {};
    std::size_t next = 0;
    while (!churn_stop.load()) {
        if (threads[next] != nullptr) {
            WaitForSingleObject(threads[next], INFINITE);
            CloseHandle(threads[next]);
        }
        threads[next] = CreateThread(nullptr, 0, &short_lived, nullptr, 0, nullptr);
        if (threads[next] != nullptr) {
            churned.fetch_add(1);
        }
        next = (next + 1) % in_flight;
    }
    for (HANDLE thread : threads) {
        if (thread != nullptr) {
            WaitForSingleObject(thread, INFINITE);
            CloseHandle(thread);
        }
    }
    return 0;
}

TEST(hook_engine, tolerates_threads_that_end_during_the_freeze) {
    ensure_initialized();
    churn_stop = false;
    HANDLE churn = CreateThread(nullptr, 0, &churner, nullptr, 0, nullptr);
    ASSERT_NE(churn, nullptr);
    // Counted in threads, not in time: however busy the machine, at least 20 threads have come
    // and gone before the first freeze and 20 more while the hooks are enabled.
    while (churned.load() < 20) {
        Sleep(1);
    }
    const int churned_before = churned.load();
    for (int i = 0; i < 30 || churned.load() < churned_before + 20; ++i) {
        const fast_fn fn = place(code_page(), {
                                                  0x55,             // push ebp
                                                  0x8B, 0xEC,       // mov ebp, esp
                                                  0x8D, 0x04, 0x11, // lea eax, [ecx+edx]
                                                  0x5D,             // pop ebp
                                                  0xC3,             // ret
                                              });
        fast_fn trampoline = nullptr;
        ASSERT_EQ(hook_create_function(fn, &tracking_detour, &trampoline), hook_status::ok);
        ASSERT_EQ(hook_enable_all(), hook_status::ok);
        tracker = {0, trampoline};
        EXPECT_EQ(fn(i, 1), i + 1);
        EXPECT_EQ(tracker.calls, 1);
    }
    churn_stop = true;
    EXPECT_EQ(WaitForSingleObject(churn, INFINITE), WAIT_OBJECT_0);
    CloseHandle(churn);
}

// ---- hand-made functions hooked live: the hooked function and its neighbours give what they
// gave unhooked, or the hook is refused and nothing changed ----

std::int32_t live_cell = 0; // the memory some cases read and write through ECX
void* plus_hundred_pointer = nullptr;

struct live_input {
    int ecx, edx;
    std::int32_t cell; // live_cell before the call
};

struct live_case {
    const char* text = nullptr;
    bytes code;                       // at the start of a page of int3; rel32 and addresses already set
    std::vector<std::size_t> entries; // entries[0] is hooked; the others are its neighbours
    std::vector<live_input> args;
    hook_status status;           // ok: hooked and called; otherwise the refusal
    bool ecx_is_cell = false;     // ECX is &live_cell, not args.ecx
    bool callable = true;         // false: a system-call stub, its verdict only
    std::size_t hidden_table = 0; // the table page's offset in the block while the hook is
                                  // made, unreadable then (0: none)
    bytes table;                  // at hidden_table
};

constexpr std::size_t live_block = 0x4000;

bytes operator+(bytes a, const bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

live_case& add(std::vector<live_case>& cases, const char* text, bytes code, std::vector<std::size_t> entries,
               std::vector<live_input> args, hook_status status) {
    live_case c;
    c.text = text;
    c.code = std::move(code);
    c.entries = std::move(entries);
    c.args = std::move(args);
    c.status = status;
    cases.push_back(std::move(c));
    return cases.back();
}

// The cases for code placed at base, the start of live_block bytes of int3.
std::vector<live_case> live_cases(std::uint32_t base) {
    const auto word = [](std::uint32_t value) {
        return bytes{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                     static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    };
    const auto at = [](bytes code, std::size_t offset, const bytes& more) {
        if (code.size() < offset) {
            code.resize(offset, 0xCC);
        }
        code.insert(code.begin() + static_cast<long>(offset), more.begin(), more.end());
        return code;
    };
    const auto rel = [&](std::size_t site_end, std::size_t to) {
        return word(static_cast<std::uint32_t>(to - site_end));
    };
    const std::vector<live_input> small = {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 7, 0}, {9, 2, 0}};
    std::vector<live_case> cases;

    // A function shorter than the jump before a neighbour with a patchable entry: the jump would
    // overwrite the neighbour's first bytes.
    add(cases, "a short function before one that starts with 90 90",
        {
            0x8D, 0x41, 0x01, // 0: lea eax, [ecx+1]
            0xC3,             // 3: ret
            0x90, 0x90,       // 4: next: nop ; nop
            0x8D, 0x41, 0x02, // 6: lea eax, [ecx+2]
            0xC3,             // 9: ret
        },
        {0, 4}, small, hook_status::unsupported_function);
    add(cases, "a short function before one that starts with 66 90",
        {
            0x8D, 0x41, 0x01, // 0: lea eax, [ecx+1]
            0xC3,             // 3: ret
            0x66, 0x90,       // 4: next: xchg ax, ax
            0x8D, 0x41, 0x02, // 6: lea eax, [ecx+2]
            0xC3,             // 9: ret
        },
        {0, 4}, small, hook_status::unsupported_function);
    add(cases, "control: a short function, nops up to the next function at 10h",
        at(bytes{0x8D, 0x41, 0x01, 0xC3} + bytes(12, 0x90), // lea eax, [ecx+1] ; ret ; nop x12
           0x10, {0x90, 0x90, 0x8D, 0x41, 0x02, 0xC3}),     // 10h: nop ; nop ; lea eax, [ecx+2] ; ret
        {0, 0x10}, small, hook_status::ok);
    add(cases, "control: ret 4, then padding up to the next function",
        {
            0x91,                               // 0: xchg eax, ecx
            0xC2, 0x04, 0x00,                   // 1: ret 4
            0x8D, 0xB6, 0x00, 0x00, 0x00, 0x00, // 4: lea esi, [esi+0]
            0x8D, 0xB6, 0x00, 0x00, 0x00, 0x00, // 0Ah: lea esi, [esi+0]
            0x8D, 0x41, 0x02,                   // 10h: next: lea eax, [ecx+2]
            0xC3,                               // 13h: ret
        },
        {0, 0x10}, small, hook_status::ok);

    // One indexed jump reached on two paths: the first with a bound of 2, the second of 3, whose
    // third entry leads into the patch.
    add(cases, "one indexed jump reached with two bounds",
        at(
            bytes{
                0x8D, 0x04, 0x11, // 0: lea eax, [ecx+edx]
                0x4A,             // 3: dec edx
                0x85, 0xC9,       // 4: test ecx, ecx
                0x75, 0x05,       // 6: jnz 0Dh
                0x83, 0xFA, 0x01, // 8: cmp edx, 1
                0x76, 0x07,       // 0Bh: jbe 14h
                0x83, 0xFA, 0x02, // 0Dh: cmp edx, 2
                0x76, 0x02,       // 10h: jbe 14h
                0xC3,             // 12h: ret
                0xCC,             // 13h: int3
                0xFF, 0x24, 0x95, // 14h: jmp [table + edx*4]
            } + word(base + 0x20),
            0x20, word(base + 0x12) + word(base + 0x12) + word(base + 3)), // 20h: the table
        {0}, {{0, 1, 0}, {0, 3, 0}, {1, 3, 0}, {1, 2, 0}, {5, 9, 0}}, hook_status::unsupported_function);

    // Calls whose callee reads or moves its return address.
    add(cases, "a call of a get-pc thunk",
        at(bytes{0xE8} + rel(5, 0x40) +            // 0: call 40h
               bytes{0x2D, 0x05, 0x00, 0x00, 0x00, // 5: sub eax, 5
                     0xC3},                        // 0Ah: ret
           0x40,
           {0x8B, 0x04, 0x24, // 40h: mov eax, [esp]
            0xC3}),           // 43h: ret
        {0}, small, hook_status::ok);
    add(cases, "a call over data, then pop",
        {
            0xE8, 0x04, 0x00, 0x00, 0x00, // 0: call 9
            0x90, 0x90, 0x90, 0x90,       // 5: data (reads as nops)
            0x58,                         // 9: pop eax
            0x2D, 0x05, 0x00, 0x00, 0x00, // 0Ah: sub eax, 5
            0x01, 0xC8,                   // 0Fh: add eax, ecx
            0xC3,                         // 11h: ret
        },
        {0}, small, hook_status::ok);
    add(cases, "a call of a callee that skips the data after the call",
        at(bytes{0xE8} + rel(5, 0x40) +      // 0: call 40h
               bytes{0xCC, 0xCC, 0xCC, 0xCC, // 5: data
                     0x8D, 0x41, 0x01,       // 9: lea eax, [ecx+1]
                     0xC3},                  // 0Ch: ret
           0x40,
           {0x83, 0x04, 0x24, 0x04, // 40h: add dword [esp], 4
            0xC3}),                 // 44h: ret
        {0}, small, hook_status::ok);
    add(cases, "call [mem] of a get-pc thunk",
        at(at(bytes{0x90, 0x90, 0x90, // 0: nop x3
                    0xFF, 0x15} +
                  word(base + 0x60) +                 // 3: call [60h]
                  bytes{0x2D, 0x09, 0x00, 0x00, 0x00, // 9: sub eax, 9
                        0xC3},                        // 0Eh: ret
              0x40, {0x8B, 0x04, 0x24, 0xC3}),        // 40h: mov eax, [esp] ; ret
           0x60, word(base + 0x40)),                  // 60h: the pointer
        {0}, small, hook_status::ok);

    // A push between the bound check and the load it bounds: [esp+4] is another slot after it.
    add(cases, "a push between the bound check on [esp+4] and its load",
        at(
            bytes{
                0x55,                         // 0: push ebp
                0x8B, 0xEC,                   // 1: mov ebp, esp
                0x52,                         // 3: push edx
                0x51,                         // 4: push ecx
                0x83, 0x7C, 0x24, 0x04, 0x01, // 5: cmp dword [esp+4], 1
                0x77, 0x0C,                   // 0Ah: ja 18h
                0x51,                         // 0Ch: push ecx
                0x8B, 0x54, 0x24, 0x04,       // 0Dh: mov edx, [esp+4]   ; ECX, not EDX
                0xFF, 0x24, 0x95,             // 11h: jmp [table + edx*4]
            } + word(base + 0x20) +
                bytes{0x8D, 0x04, 0x11,                                    // 18h: lea eax, [ecx+edx]
                      0x8B, 0xE5,                                          // 1Bh: mov esp, ebp
                      0x5D,                                                // 1Dh: pop ebp
                      0xC3},                                               // 1Eh: ret
            0x20, word(base + 0x18) + word(base + 0x18) + word(base + 3)), // 20h: the table
        {0}, {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {2, 1, 0}, {5, 7, 0}}, hook_status::undecided_function);

    // Jumps into the patch that no table or branch shows.
    add(cases, "push of an address in the patch, then ret",
        bytes{
            0x31, 0xC0, // 0: xor eax, eax
            0x40,       // 2: inc eax
            0x85, 0xC9, // 3: test ecx, ecx
            0x74, 0x06, // 5: jz 0Dh
            0x49,       // 7: dec ecx
            0x68,       // 8: push 2 (in the function)
        } + word(base + 2) +
            bytes{0xC3}, // 0Dh: ret
        {0}, small, hook_status::unsupported_function);
    add(cases, "mov of an address in the patch, then jmp through it",
        bytes{
            0x31, 0xC0, // 0: xor eax, eax
            0x40,       // 2: inc eax
            0x85, 0xC9, // 3: test ecx, ecx
            0x74, 0x08, // 5: jz 0Fh
            0x49,       // 7: dec ecx
            0xBA,       // 8: mov edx, 2 (in the function)
        } + word(base + 2) +
            bytes{0xFF, 0xE2, // 0Dh: jmp edx
                  0xC3},      // 0Fh: ret
        {0}, small, hook_status::unsupported_function);
    add(cases, "a table of offsets from the function's start",
        at(
            bytes{
                0x89, 0xC8,       // 0: mov eax, ecx
                0x49,             // 2: dec ecx
                0x83, 0xF9, 0x02, // 3: cmp ecx, 2
                0x77, 0x0F,       // 6: ja 17h
                0x8B, 0x14, 0x8D, // 8: mov edx, [table + ecx*4]
            } + word(base + 0x20) +
                bytes{0x81, 0xC2} + word(base) +      // 0Fh: add edx, (the function's start)
                bytes{0xFF, 0xE2,                     // 15h: jmp edx
                      0xC3},                          // 17h: ret
            0x20, word(0x17) + word(0x17) + word(2)), // 20h: the table of offsets
        {0}, small, hook_status::unsupported_function);

    // A jump table on a page that cannot be read while the hook is made.
    live_case& hidden = add(cases, "a jump table that cannot be read",
                            bytes{
                                0x89, 0xC8,       // 0: mov eax, ecx
                                0x49,             // 2: dec ecx
                                0x83, 0xF9, 0x02, // 3: cmp ecx, 2
                                0x77, 0x07,       // 6: ja 0Fh
                                0xFF, 0x24, 0x8D, // 8: jmp [table + ecx*4]
                            } + word(base + 0x3000) +
                                bytes{0xC3}, // 0Fh: ret
                            {0}, small, hook_status::undecided_function);
    hidden.hidden_table = 0x3000;
    hidden.table = word(base + 0x0F) + word(base + 0x0F) + word(base + 2);

    // A store into the compared place after the check: the bound says nothing of the index.
    live_case& store =
        add(cases, "a store into the compared place",
            bytes{
                0x31, 0xC0,       // 0: xor eax, eax
                0x4A,             // 2: dec edx
                0x83, 0x39, 0x02, // 3: cmp dword [ecx], 2
                0x77, 0x0B,       // 6: ja 13h
                0x89, 0x11,       // 8: mov [ecx], edx
                0x8B, 0x01,       // 0Ah: mov eax, [ecx]
                0xFF, 0x24, 0x85, // 0Ch: jmp [table + eax*4]
            } + word(base + 0x20) +
                bytes{0xC3}, // 13h: ret
            {0}, {{0, 1, 0}, {0, 2, 0}, {0, 3, 1}, {0, 3, 5}}, hook_status::undecided_function);
    store.ecx_is_cell = true;
    store.code = at(store.code, 0x20, word(base + 0x13) + word(base + 0x13) + word(base + 2));

    // Controls that stay hooked.
    add(cases, "control: jmp [ptr]",
        bytes{0xFF, 0x25} + word(static_cast<std::uint32_t>(
                                reinterpret_cast<std::uintptr_t>(&plus_hundred_pointer))), // jmp [ptr]
        {0}, small, hook_status::ok);
    add(cases, "control: hinted branches",
        {
            0x39, 0xD1,                         // 0: cmp ecx, edx
            0x3E, 0x74, 0x0D,                   // 2: jz 12h (hint: taken)
            0x2E, 0x0F, 0x82, 0x02, 0,    0, 0, // 5: jb 0Eh (hint: not taken)
            0x31, 0xC0,                         // 0Ch: xor eax, eax
            0x40,                               // 0Eh: inc eax
            0x40,                               // 0Fh: inc eax
            0xC3,                               // 10h: ret
            0xCC,                               // 11h: int3
            0xB8, 0x07, 0x00, 0x00, 0x00,       // 12h: mov eax, 7
            0xC3,                               // 17h: ret
        },
        {0}, {{1, 1, 0}, {1, 2, 0}, {3, 2, 0}}, hook_status::ok);
    add(cases, "control: 67 jcxz inside the copied bytes",
        {
            0x67, 0xE3, 0x01, // 0: jcxz 4
            0x41,             // 3: inc ecx
            0x89, 0xC8,       // 4: mov eax, ecx
            0xC3,             // 6: ret
        },
        {0}, {{0x10000, 0, 0}, {5, 0, 0}, {0, 0, 0}}, hook_status::ok);
    add(cases, "control: xacquire lock add",
        {
            0xF2, 0xF0, 0x01, 0x11, // 0: xacquire lock add [ecx], edx
            0x8B, 0x01,             // 4: mov eax, [ecx]
            0xC3,                   // 6: ret
        },
        {0}, {{0, 3, 4}, {0, -1, 10}}, hook_status::ok)
        .ecx_is_cell = true;
    live_case& int2e = add(cases, "control: an int 2e stub",
                           {
                               0xB8, 0x26, 0x00, 0x00, 0x00, // 0: mov eax, 26h
                               0x8D, 0x54, 0x24, 0x04,       // 5: lea edx, [esp+4]
                               0xCD, 0x2E,                   // 9: int 2Eh
                               0xC2, 0x0C, 0x00,             // 0Bh: ret 0Ch
                           },
                           {0}, {}, hook_status::ok);
    int2e.callable = false;
    live_case& sysenter = add(cases, "control: a sysenter stub",
                              {
                                  0xB8, 0x26, 0x00, 0x00, 0x00, // 0: mov eax, 26h
                                  0xBA, 0x00, 0x03, 0xFE, 0x7F, // 5: mov edx, 7FFE0300h
                                  0xFF, 0x12,                   // 0Ah: call [edx]
                                  0xC2, 0x0C, 0x00,             // 0Ch: ret 0Ch
                              },
                              {0}, {}, hook_status::ok);
    sysenter.callable = false;
    return cases;
}

struct live_result {
    int eax;
    std::int32_t cell;
    bool operator==(const live_result& o) const { return eax == o.eax && cell == o.cell; }
};

std::vector<live_result> live_calls(const live_case& c, std::uint8_t* block) {
    std::vector<live_result> out;
    if (!c.callable) {
        return out;
    }
    for (const std::size_t entry : c.entries) {
        for (const auto& a : c.args) {
            live_cell = a.cell;
            const int ecx = c.ecx_is_cell ? static_cast<int>(address_of(&live_cell)) : a.ecx;
            out.push_back({live_call(block + entry, ecx, a.edx), live_cell});
        }
    }
    return out;
}

TEST(hook_engine, hooks_hand_made_functions_whole_or_refuses_them) {
    ensure_initialized();
    plus_hundred_pointer = reinterpret_cast<void*>(&plus_hundred);
    const std::size_t count = live_cases(0).size();
    for (std::size_t i = 0; i < count; ++i) {
        auto* block = static_cast<std::uint8_t*>(
            VirtualAlloc(nullptr, live_block, MEM_RESERVE | MEM_COMMIT, PAGE_EXECUTE_READWRITE));
        ASSERT_NE(block, nullptr);
        const live_case c = live_cases(address_of(block))[i];
        SCOPED_TRACE(c.text);
        std::memset(block, 0xCC, live_block);
        std::memcpy(block, c.code.data(), c.code.size());
        if (!c.table.empty()) {
            std::memcpy(block + c.hidden_table, c.table.data(), c.table.size());
        }
        FlushInstructionCache(GetCurrentProcess(), block, live_block);
        const std::vector<live_result> unhooked = live_calls(c, block);

        DWORD old = 0;
        if (c.hidden_table != 0) {
            ASSERT_TRUE(VirtualProtect(block + c.hidden_table, 0x1000, PAGE_NOACCESS, &old));
        }
        void* trampoline = nullptr;
        const hook_status made =
            hook_create(block + c.entries[0], reinterpret_cast<void*>(&live_detour), &trampoline);
        if (c.hidden_table != 0) {
            ASSERT_TRUE(VirtualProtect(block + c.hidden_table, 0x1000, PAGE_EXECUTE_READWRITE, &old));
        }
        EXPECT_EQ(made, c.status);
        live_trampoline = trampoline;
        EXPECT_EQ(hook_enable_all(), hook_status::ok);
        if (made == hook_status::ok) {
            EXPECT_EQ(block[c.entries[0]], 0xE9);
        } else {
            EXPECT_EQ(trampoline, nullptr);
            EXPECT_EQ(std::memcmp(block, c.code.data(), c.code.size()), 0)
                << "a refused function is left as it was";
        }
        live_detour_calls = 0;
        const std::vector<live_result> hooked = live_calls(c, block);
        EXPECT_EQ(live_detour_calls, made == hook_status::ok ? static_cast<int>(c.args.size()) : 0);
        ASSERT_EQ(hooked.size(), unhooked.size());
        for (std::size_t k = 0; k < hooked.size(); ++k) {
            EXPECT_EQ(hooked[k].eax, unhooked[k].eax)
                << "entry " << c.entries[k / c.args.size()] << ", input " << k % c.args.size();
            EXPECT_EQ(hooked[k].cell, unhooked[k].cell);
        }
        // Left in place: a hook stays in force for the life of the process.
    }
}

} // namespace
