// sim_test_module.dll: a small plug-in for zonkel-sim's own tests. It detects the edition with
// the module's detection, registers one callback of every kind in that edition's namespace and
// makes each callback leave a mark the sim reports: SDK calls, a text with fields, log lines and
// writes into the game's memory. Unlike the real module it does all this inside DllMain, so
// that its lines come at a fixed place in the sim's output.
#include "common/abi.h"
#include "common/console_log.h"
#include "host/edition.h"
#include "platform/game_memory.h"

#include <windows.h>

#include <cstdint>
#include <type_traits>

namespace {

struct deluxe_memory {
    static constexpr std::uintptr_t gravity = 0x649d80;
    static constexpr std::uintptr_t guide1 = 0x4754ac;
    static constexpr std::uintptr_t guide2 = 0x4754af;
    static constexpr std::uintptr_t greeting_length = 0x4a7819;
    static constexpr std::uintptr_t greeting_field = 0x4a781b;
};

struct nights_memory {
    static constexpr std::uintptr_t gravity = 0x6c77cc;
    static constexpr std::uintptr_t guide1 = 0x49968c;
    static constexpr std::uintptr_t guide2 = 0x49968f;
    static constexpr std::uintptr_t greeting_length = 0x4bfcfe;
    static constexpr std::uintptr_t greeting_field = 0x4bfd00;
};

constexpr char greeting[] = "Hello from the test module";
int ticks = 0;

template <class E> void tick() {
    ++ticks;
    auto* text = E::LogicMgr::AddStandardText(ticks == 1 ? "First tick" : "Tick", 120.0f, 30.0f, 14);
    if (text == nullptr) {
        console_log("[ INFO ][test_module::tick]: no text\n");
        return;
    }
    text->colour = 0x00ff80;
    text->life = ticks;
    text->field_108 = -1;
    text->field_120 = 7;
    text->field_140 = 0.25f;
}

template <class E, class M> void turn() {
    patch_game_value(M::gravity, 0.5f);
    patch_game_value<std::uint8_t>(M::guide1, 0);
    patch_game_value<std::uint8_t>(M::guide2, 0);
    const int state = E::LogicMgr::GetState();
    const int balls = E::LogicMgr::GetBallCount();
    console_log("[ INFO ][test_module::turn]: state %i, %i balls\n", state, balls);
}

template <class E> void shot() {
    step_balls<E>(1);
}

// The 33rd entry of the game object's table, past the position: the sim's marker tells it.
double past_position(trelvo_objects::PhysObj* peg) {
    using entry_fn = double(ZVX_FASTCALL*)(trelvo_objects::PhysObj*);
    return (*reinterpret_cast<entry_fn* const*>(peg))[32](peg);
}

// Deluxe reads x, y and one entry too far; Nights reads y before x. The text gets its colour
// only, so the sim shows the other fields unset.
template <class E> void peg_hit(trelvo_objects::Ball* ball, trelvo_objects::PhysObj* peg, bool) {
    double x = 0, y = 0, past = 0;
    if (std::is_same<E, deluxe>::value) {
        x = peg->x();
        y = peg->y();
        past = past_position(peg);
    } else {
        y = peg->y();
        x = peg->x();
    }
    console_log("[ INFO ][test_module::peg_hit]: %g %g %g\n", x, y, past);
    E::LogicMgr::DoPowerup(ball, peg, 2, 0);
    if (auto* text = E::LogicMgr::AddStandardText("Peg", static_cast<float>(x), static_cast<float>(y), -1)) {
        text->colour = 0x123456;
    }
}

// A ball-count stub done wrong three ways: written as a call, it leaves the return address on
// the stack, clears ECX and so changes the flags. The sim's board probe must show all three.
// The stub goes into unused game code, so its address (and the call's bytes) are fixed.
void little_endian(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

void bad_ball_count_stub() {
    constexpr std::uint32_t stub = 0x45e000;
    std::uint8_t code[] = {0xb8, 0x0d, 0x00, 0x00, 0x00, // mov eax, 13
                           0x31, 0xc9,                   // xor ecx, ecx
                           0xe9, 0,    0,    0,    0};   // jmp 0x45de61
    little_endian(code + 8, 0x45de61 - (stub + sizeof code));
    patch_game_memory(stub, code, sizeof code);
    std::uint8_t call[] = {0xe8, 0, 0, 0, 0}; // call stub
    little_endian(call + 1, stub - 0x45de61);
    patch_game_memory(0x45de5c, call, sizeof call);
}

// Two bytes written where one was made writable: the sim must tell the byte outside.
void wide_guide_write() {
    auto* guide = reinterpret_cast<std::uint8_t*>(deluxe_memory::guide1);
    DWORD previous = 0;
    if (VirtualProtect(guide, 1, PAGE_EXECUTE_READWRITE, &previous)) {
        guide[0] = 0x11;
        guide[1] = 0x22;
        VirtualProtect(guide, 1, previous, &previous);
    }
}

// A protection change never put back: the sim's pages must show the page left writable.
void unrestored_protection() {
    DWORD previous = 0;
    VirtualProtect(reinterpret_cast<void*>(deluxe_memory::guide2), 1, PAGE_EXECUTE_READWRITE, &previous);
}

// A write into the other edition's memory, which the sim must show as stray.
template <class Other> void stray_write() {
    patch_game_value(Other::gravity, 0.5f);
}

void board_ended() {
    console_log("[ INFO ][test_module::board_ended]: board over\n");
}

template <class Board> void level(Board*, const std::string& name) {
    console_log("[ INFO ][test_module::level]: %s\n", name.c_str());
}

void deluxe_turn(Sexy::LogicMgr*) {
    turn<deluxe, deluxe_memory>();
}
void deluxe_shot(Sexy::LogicMgr*, bool) {
    shot<deluxe>();
}

template <class M> void patch_greeting() {
    patch_game_value(M::greeting_field, reinterpret_cast<std::uint32_t>(greeting));
    patch_game_value<std::uint8_t>(M::greeting_length, sizeof greeting);
}

void attach() {
    game_version = Trelvo::get_game_version();
    if (game_version == Trelvo::deluxe) {
        patch_greeting<deluxe_memory>();
        Sexy::callbacks::on(0, tick<deluxe>);
        Sexy::callbacks::on(13, board_ended);
        Sexy::callbacks::on(21, stray_write<nights_memory>);
        Sexy::callbacks::on(22, bad_ball_count_stub);
        Sexy::callbacks::on(23, wide_guide_write);
        Sexy::callbacks::on(24, unrestored_protection);
        Sexy::callbacks::after_begin_turn_2(deluxe_turn);
        Sexy::callbacks::on_begin_shot(deluxe_shot);
        Sexy::callbacks::on_peg_hit(peg_hit<deluxe>);
        Sexy::callbacks::on_load_level(level<Sexy::Board>);
        // A new board starts with 12 balls: mov eax, 12 in place of the game's mov eax, 10.
        const std::uint8_t mov_eax_12[] = {0xb8, 0x0c, 0x00, 0x00, 0x00};
        patch_game_memory(0x45de5c, mov_eax_12, sizeof mov_eax_12);
    } else if (game_version == Trelvo::nights) {
        patch_greeting<nights_memory>();
        SexyNights::callbacks::on(0, tick<nights>);
        SexyNights::callbacks::on(13, board_ended);
        SexyNights::callbacks::on(21, stray_write<deluxe_memory>);
        SexyNights::callbacks::after_begin_turn_2(turn<nights, nights_memory>);
        SexyNights::callbacks::on_begin_shot(shot<nights>);
        SexyNights::callbacks::on_peg_hit(peg_hit<nights>);
        SexyNights::callbacks::on_load_level(level<SexyNights::Board>);
    }
}

} // namespace

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    if (reason == DLL_PROCESS_ATTACH) {
        attach();
    }
    return TRUE;
}
