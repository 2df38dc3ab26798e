// The edition set-ups. One body serves both editions; the addresses come from each edition's
// table, and the only step one edition lacks (the ball-count jump) is a blank site in the other.
#include "host/setup.h"

#include "common/random.h"
#include "effects/aim_offset.h"
#include "effects/peg_powerups.h"
#include "effects/shot_modifiers.h"
#include "hook/hook.h"
#include "host/ball_count_stub.h"
#include "host/edition.h"
#include "host/game_state.h"
#include "platform/game_memory.h"

#include <cstring>

const std::array<const char*, 4> greetings = {
    "Welcome to Vextra!",
    "Preparing Chaos...",
    "You'll regret it soon enough",
    "I hope GlimGlam sees this",
};

std::array<std::uint8_t, 5> near_jump(std::uintptr_t site, std::uintptr_t destination) {
    const auto displacement = static_cast<std::uint32_t>(destination - (site + 5));
    std::array<std::uint8_t, 5> bytes{0xE9};
    for (int i = 0; i < 4; ++i) {
        bytes[1 + i] = static_cast<std::uint8_t>(displacement >> (8 * i));
    }
    return bytes;
}

namespace {

int_range greeting_range{0, static_cast<int>(greetings.size()) - 1};

// Game addresses are 32-bit: the module and the game share one 32-bit process.
std::uint32_t game_address(const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

void choose_greeting(const game_addresses& sites) {
    const char* greeting = greetings[static_cast<std::size_t>(draw(greeting_range))];
    // The address goes in before the length, so the game never pairs a new length with the
    // old text.
    patch_game_value(sites.greeting_address_field, game_address(greeting));
    patch_game_value(sites.greeting_length_field, static_cast<std::uint8_t>(std::strlen(greeting) + 1));
}

// One protection change over the five bytes; the opcode byte is stored before the displacement.
void patch_ball_count(const game_addresses& sites) {
    const auto jump = near_jump(sites.ball_count_site, reinterpret_cast<std::uintptr_t>(ball_count_entry()));
    patch_game_memory(sites.ball_count_site, jump.data(), jump.size());
}

template <class E> void create_aim_hook(const game_addresses& sites) {
    // A failed create leaves the trampoline null and the routine unhooked; offset_shoot then
    // shows its texts and displaces nothing.
    hook_create(reinterpret_cast<void*>(sites.aiming_routine), reinterpret_cast<void*>(&offset_aim_detour<E>),
                reinterpret_cast<void**>(&offset_aim_trampoline<E>));
}

template <class E, class Callbacks> void setup_edition(const Callbacks& on) {
    constexpr const game_addresses& sites = E::addresses;
    choose_greeting(sites);
    create_aim_hook<E>(sites);
    on.peg_hit(&grant_peg_powerups<E>);
    on.begin_shot();
    on.begin_turn();
    on.event(0, &on_tick);
    on.load_level();
    if constexpr (sites.ball_count_site != 0) {
        patch_ball_count(sites);
    }
    on.event(15, &mark_turn_ready);
    on.event(17, &mark_turn_busy);
    on.event(14, &mark_turn_busy);
    on.event(13, &mark_board_ended);
}

// The registrations of each edition's SDK namespace, under one set of names.
struct deluxe_callbacks {
    static void peg_hit(void (*f)(Sexy::Ball*, Sexy::PhysObj*, bool)) { Sexy::callbacks::on_peg_hit(f); }
    static void begin_shot() { Sexy::callbacks::on_begin_shot(&on_shot_start_deluxe); }
    static void begin_turn() { Sexy::callbacks::after_begin_turn_2(&on_turn_start_deluxe); }
    static void event(int type, void (*f)()) { Sexy::callbacks::on(type, f); }
    static void load_level() { Sexy::callbacks::on_load_level(&mark_level_loaded<Sexy::Board>); }
};

struct nights_callbacks {
    static void peg_hit(void (*f)(SexyNights::Ball*, SexyNights::PhysObj*, bool)) {
        SexyNights::callbacks::on_peg_hit(f);
    }
    static void begin_shot() { SexyNights::callbacks::on_begin_shot(&on_shot_start_nights); }
    static void begin_turn() { SexyNights::callbacks::after_begin_turn_2(&on_turn_start_nights); }
    static void event(int type, void (*f)()) { SexyNights::callbacks::on(type, f); }
    static void load_level() { SexyNights::callbacks::on_load_level(&mark_level_loaded<SexyNights::Board>); }
};

} // namespace

void setup_deluxe() {
    setup_edition<deluxe>(deluxe_callbacks{});
}

void setup_nights() {
    setup_edition<nights>(nights_callbacks{});
}
