// The detour of the aiming routine: it displaces x and y only while an offset turn is pending
// and the game is not in state 2, hands the object and EDX on, and returns what the unhooked
// routine returns.
#include "tests/effects/effects_fixture.h"

#include "effects/aim_offset.h"

namespace {

struct trampoline_call {
    void* object;
    void* edx;
    float x, y;
};
std::vector<trampoline_call> trampoline_calls;

std::uint64_t ZVX_FASTCALL recording_trampoline(void* object, void* edx, float x, float y) {
    trampoline_calls.push_back({object, edx, x, y});
    return 0x1122334455667788ull;
}

using aim_offset_test = effects_test;
INSTANTIATE_TEST_SUITE_P(editions, aim_offset_test, both_editions, edition_name);

TEST_P(aim_offset_test, displaces_only_while_an_offset_is_pending_outside_state_2) {
    struct detour_case {
        std::int32_t pending;
        int state;
        float x, y;      // what the trampoline receives from 100.5, 40.25
        bool asks_state; // the state is asked for only while an offset is pending
    };
    const detour_case cases[] = {
        {0, 0, 100.5f, 40.25f, false},
        {1, 0, 100.5f - 150.0f, 40.25f + 25.0f, true},
        {3, 1, 100.5f - 150.0f, 40.25f + 25.0f, true},
        {1, 2, 100.5f, 40.25f, true},
    };
    aim_offset_x = -150;
    aim_offset_y = 25;
    int object = 0;
    int edx = 0;
    offset_aim_trampoline<deluxe> = recording_trampoline;
    offset_aim_trampoline<nights> = recording_trampoline;
    const offset_aim_function detour = is_deluxe() ? &offset_aim_detour<deluxe> : &offset_aim_detour<nights>;
    for (const detour_case& c : cases) {
        offset_shoot_pending = c.pending;
        standin::model().state = c.state;
        trampoline_calls.clear();
        EXPECT_EQ(detour(&object, &edx, 100.5f, 40.25f), 0x1122334455667788ull);
        ASSERT_EQ(trampoline_calls.size(), 1u);
        const trampoline_call& call = trampoline_calls.front();
        EXPECT_EQ(call.object, &object);
        EXPECT_EQ(call.edx, &edx);
        EXPECT_EQ(call.x, c.x) << "pending " << c.pending << ", state " << c.state;
        EXPECT_EQ(call.y, c.y) << "pending " << c.pending << ", state " << c.state;
        EXPECT_EQ(take_calls(), c.asks_state ? lines{ns() + "LogicMgr::GetState()"} : lines{});
    }
}

TEST_P(aim_offset_test, a_request_mid_turn_displaces_at_once_with_the_last_offset) {
    offset_aim_trampoline<deluxe> = recording_trampoline;
    offset_aim_trampoline<nights> = recording_trampoline;
    const offset_aim_function detour = is_deluxe() ? &offset_aim_detour<deluxe> : &offset_aim_detour<nights>;
    trampoline_calls.clear();
    turn();
    aim_offset_x = 9;
    aim_offset_y = 4;
    request("offset_shoot", 1);
    detour(nullptr, nullptr, 1.0f, 2.0f);
    shot(); // not applied in this turn: not used up
    detour(nullptr, nullptr, 1.0f, 2.0f);
    turn();
    shot(); // the applied turn ends the displacement
    detour(nullptr, nullptr, 1.0f, 2.0f);
    ASSERT_EQ(trampoline_calls.size(), 3u);
    EXPECT_EQ(trampoline_calls[0].x, 10.0f);
    EXPECT_EQ(trampoline_calls[0].y, 6.0f);
    EXPECT_EQ(trampoline_calls[1].x, 10.0f);
    EXPECT_EQ(trampoline_calls[2].x, 1.0f);
    EXPECT_EQ(trampoline_calls[2].y, 2.0f);
    trampoline_calls.clear();
}

#if defined(__i386__)

// Calls a routine exactly as the game calls its aiming routine: x and y pushed, the object in
// ECX, EDX as the game left it. Returns the bytes the callee left on the stack (0 when it removed
// its 8) and stores EAX in *result. cdecl: routine, object, edx, x, y, result.
extern "C" int call_as_game(void* routine, void* object, std::uint32_t edx, float x, float y,
                            std::uint32_t* result) asm("zvx_test_call_as_game");
asm(R"(
    .text
    .globl zvx_test_call_as_game
zvx_test_call_as_game:
    push %ebp
    mov %esp, %ebp
    push %ebx
    push %esi
    push %edi
    mov %esp, %esi
    push 24(%ebp)
    push 20(%ebp)
    mov 12(%ebp), %ecx
    mov 16(%ebp), %edx
    call *8(%ebp)
    mov 28(%ebp), %ecx
    mov %eax, (%ecx)
    mov %esi, %eax
    sub %esp, %eax
    mov %esi, %esp
    pop %edi
    pop %esi
    pop %ebx
    pop %ebp
    ret
)");

TEST_P(aim_offset_test, takes_the_games_call_form_and_hands_ecx_edx_and_eax_through) {
    offset_aim_trampoline<deluxe> = recording_trampoline;
    offset_aim_trampoline<nights> = recording_trampoline;
    void* const detour = is_deluxe() ? reinterpret_cast<void*>(&offset_aim_detour<deluxe>)
                                     : reinterpret_cast<void*>(&offset_aim_detour<nights>);
    aim_offset_x = 3;
    aim_offset_y = 50;
    for (const std::int32_t pending : {0, 1}) {
        offset_shoot_pending = pending;
        trampoline_calls.clear();
        int object = 0;
        std::uint32_t eax = 0;
        EXPECT_EQ(call_as_game(detour, &object, 0xfeedf00d, 7.5f, -2.0f, &eax), 0) << "stack not balanced";
        EXPECT_EQ(eax, 0x55667788u);
        ASSERT_EQ(trampoline_calls.size(), 1u);
        EXPECT_EQ(trampoline_calls[0].object, &object);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(trampoline_calls[0].edx), 0xfeedf00du);
        EXPECT_EQ(trampoline_calls[0].x, pending ? 10.5f : 7.5f);
        EXPECT_EQ(trampoline_calls[0].y, pending ? 48.0f : -2.0f);
    }
}

#endif

} // namespace
