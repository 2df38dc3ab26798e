// The edition set-ups. One body serves both editions; the addresses come from each edition's
// table, and the only step one edition lacks (the ball-count jump) is a blank site in the other.
#include "host/setup.h"

#include "common/console_log.h"
#include "common/random.h"
#include "hook/hook.h"
#include "hook/x86.h"
#include "host/ball_count_stub.h"
#include "host/edition.h"
#include "host/game_callbacks.h"
#include "host/game_state.h"
#include "host/setup_outcome.h"
#include "platform/game_memory.h"
#include "platform/live_code.h"

#include <cstring>

const std::array<const char*, 4> greetings = {
    "Welcome to Vextra!",
    "Preparing Chaos...",
    "You'll regret it soon enough",
    "I hope GlimGlam sees this",
};

namespace {

std::uintptr_t aim_hook_target = 0;

int_range greeting_range{0, static_cast<int>(greetings.size()) - 1};

// Game addresses are 32-bit: the module and the game share one 32-bit process.
std::uint32_t game_address(const void* p) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// The address goes in before the length, so the game never pairs a new length with the old
// text; a length that cannot follow takes the address back, so the game keeps its own pair.
bool choose_greeting(const game_addresses& sites) {
    const char* greeting = greetings[static_cast<std::size_t>(draw(greeting_range))];
    std::uint32_t old_address = 0;
    const bool known = read_game_memory(sites.greeting_address_field, &old_address, sizeof old_address);
    if (!patch_game_value(sites.greeting_address_field, game_address(greeting))) {
        return false;
    }
    if (patch_game_value(sites.greeting_length_field, static_cast<std::uint8_t>(std::strlen(greeting) + 1))) {
        return true;
    }
    if (known) {
        patch_game_value(sites.greeting_address_field, old_address);
    }
    return false;
}

// The game's thread may run the site while the worker writes it: the jump goes in as live code,
// so that no thread ever takes a half-written jump (platform/live_code.h).
bool patch_ball_count(const game_addresses& sites) {
    const auto jump =
        x86::jmp(static_cast<std::uint32_t>(sites.ball_count_site),
                 static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(ball_count_entry())));
    std::uint8_t bytes[sizeof jump];
    x86::put(bytes, jump);
    return patch_live_code(sites.ball_count_site, bytes, sizeof bytes);
}

template <class E> bool create_aim_hook(const game_addresses& sites, const game_callbacks<E>& effects) {
    // A failed create leaves the trampoline null and the routine unhooked.
    // Nearly every call of the routine finds the guard at 0: the hook's own compare then sends
    // it straight on, without a call through the detour.
    return hook_create_function(reinterpret_cast<offset_aim_function>(sites.aiming_routine),
                                effects.aim_detour, effects.aim_trampoline,
                                effects.aim_guard) == hook_status::ok;
}

static_assert(live_code_head_fits(deluxe_addresses.ball_count_site), "the jump's head is one store");
// The greeting's address is an operand in the game's code: written in one store (within one cache
// line), the game reads the old address or the new, never half of each.
static_assert(deluxe_addresses.greeting_address_field % 64 <= 60 &&
                  nights_addresses.greeting_address_field % 64 <= 60,
              "each greeting address is one store");

template <class E, class Sdk> void setup_edition(const game_callbacks<E>& effects) {
    constexpr const game_addresses& sites = E::addresses;
    greeting_patched = choose_greeting(sites);
    if (!greeting_patched) {
        console_log("[ WARNING ][%s]: Could not patch the greeting at 0x%x!\n", E::setup_name,
                    log_address(sites.greeting_address_field));
    }
    aim_hook_created = create_aim_hook(sites, effects);
    aim_hook_target = sites.aiming_routine;
    if (!aim_hook_created) {
        console_log("[ WARNING ][%s]: Could not create the aim hook at 0x%x!\n", E::setup_name,
                    log_address(sites.aiming_routine));
    }
    Sdk::on_peg_hit(effects.peg_hit);
    Sdk::on_begin_shot(effects.shot_start);
    Sdk::after_begin_turn_2(effects.turn_start);
    Sdk::on(0, &on_tick);
    Sdk::on_load_level(&mark_level_loaded<typename E::Board>);
    if constexpr (sites.ball_count_site != 0) {
        ball_count_jump_in_place = patch_ball_count(sites);
        if (!ball_count_jump_in_place) {
            console_log("[ WARNING ][%s]: Could not patch the ball-count jump at 0x%x!\n", E::setup_name,
                        log_address(sites.ball_count_site));
        }
    }
    Sdk::on(15, &mark_turn_ready);
    Sdk::on(17, &mark_turn_busy);
    Sdk::on(14, &mark_turn_busy);
    Sdk::on(13, &mark_board_ended);
}

// The registrations of each edition's SDK namespace, under one set of names.
struct deluxe_sdk {
    static void on_peg_hit(void (*f)(Sexy::Ball*, Sexy::PhysObj*, bool)) { Sexy::callbacks::on_peg_hit(f); }
    static void on_begin_shot(deluxe::shot_start_callback f) { Sexy::callbacks::on_begin_shot(f); }
    static void after_begin_turn_2(deluxe::turn_start_callback f) { Sexy::callbacks::after_begin_turn_2(f); }
    static void on(int type, void (*f)()) { Sexy::callbacks::on(type, f); }
    static void on_load_level(void (*f)(Sexy::Board*, const std::string&)) {
        Sexy::callbacks::on_load_level(f);
    }
};

struct nights_sdk {
    static void on_peg_hit(void (*f)(SexyNights::Ball*, SexyNights::PhysObj*, bool)) {
        SexyNights::callbacks::on_peg_hit(f);
    }
    static void on_begin_shot(nights::shot_start_callback f) { SexyNights::callbacks::on_begin_shot(f); }
    static void after_begin_turn_2(nights::turn_start_callback f) {
        SexyNights::callbacks::after_begin_turn_2(f);
    }
    static void on(int type, void (*f)()) { SexyNights::callbacks::on(type, f); }
    static void on_load_level(void (*f)(SexyNights::Board*, const std::string&)) {
        SexyNights::callbacks::on_load_level(f);
    }
};

} // namespace

void enable_aim_hook() {
    const hook_status status = hook_enable_all();
    if (!aim_hook_created) {
        return;
    }
    if (status != hook_status::ok) {
        console_log("[ WARNING ][enable_aim_hook]: Could not put the aim hook at 0x%x in force!\n",
                    log_address(aim_hook_target));
        return;
    }
    aim_hook_enabled.store(true, std::memory_order_release);
}

void setup_deluxe(const game_callbacks<deluxe>& effects) {
    setup_edition<deluxe, deluxe_sdk>(effects);
}

void setup_nights(const game_callbacks<nights>& effects) {
    setup_edition<nights, nights_sdk>(effects);
}
