// The edition set-ups against the stand-in SDK and game memory: what each writes into the game,
// the hook it asks for and the callbacks it registers, in order.
#include "effects/aim_offset.h"
#include "effects/shot_modifiers.h"
#include "hook/x86.h"
#include "host/ball_count_stub.h"
#include "host/edition.h"
#include "host/game_state.h"
#include "host/setup_outcome.h"
#include "sdk/driver.h"
#include "sdk/memory.h"
#include "tests/host/effect_setups.h"
#include "tests/support/hook_recorder.h"
#include "tests/support/module_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

// The greeting fields of each edition: address first, then length.
struct greeting_fields {
    void (*setup)();
    std::uintptr_t address_field, length_field;
};
constexpr greeting_fields deluxe_greeting{&setup_deluxe_module, 0x4a781b, 0x4a7819};
constexpr greeting_fields nights_greeting{&setup_nights_module, 0x4bfd00, 0x4bfcfe};

std::uint32_t word_at(std::uintptr_t address) {
    std::uint32_t value = 0;
    std::memcpy(&value, standin::game_bytes(address), sizeof value);
    return value;
}

struct setup_test : testing::Test {
    void SetUp() override {
        standin::reset();
        standin::reset_game_memory();
        recorded_hooks().clear();
        for (const greeting_fields& fields : {deluxe_greeting, nights_greeting}) {
            standin::map_game_memory(fields.length_field, 8);
        }
        standin::map_game_memory(0x45de5c, 16);
        std::memcpy(standin::game_bytes(0x45de5c), original_site, sizeof original_site);
    }

    std::vector<std::string> registration_lines() const {
        std::vector<std::string> out;
        for (const auto& r : standin::registrations()) {
            out.push_back(r.line);
        }
        return out;
    }

    // mov eax, 10 and the instruction after it.
    static constexpr std::uint8_t original_site[6] = {0xB8, 0x0A, 0x00, 0x00, 0x00, 0xC3};
};

TEST_F(setup_test, deluxe_registers_its_callbacks_in_order) {
    setup_deluxe_module();
    EXPECT_EQ(registration_lines(), (std::vector<std::string>{
                                        "Sexy::callbacks::on_peg_hit",
                                        "Sexy::callbacks::on_begin_shot",
                                        "Sexy::callbacks::after_begin_turn_2",
                                        "Sexy::callbacks::on(0)",
                                        "Sexy::callbacks::on_load_level",
                                        "Sexy::callbacks::on(15)",
                                        "Sexy::callbacks::on(17)",
                                        "Sexy::callbacks::on(14)",
                                        "Sexy::callbacks::on(13)",
                                    }));
}

TEST_F(setup_test, nights_registers_its_callbacks_in_order) {
    setup_nights_module();
    EXPECT_EQ(registration_lines(), (std::vector<std::string>{
                                        "SexyNights::callbacks::on_peg_hit",
                                        "SexyNights::callbacks::on_begin_shot",
                                        "SexyNights::callbacks::after_begin_turn_2",
                                        "SexyNights::callbacks::on(0)",
                                        "SexyNights::callbacks::on_load_level",
                                        "SexyNights::callbacks::on(15)",
                                        "SexyNights::callbacks::on(17)",
                                        "SexyNights::callbacks::on(14)",
                                        "SexyNights::callbacks::on(13)",
                                    }));
}

// The set-up registers the effects' own callbacks in their places: the turn start opens the
// effect window, the shot start takes a pending gun lock and the peg hit reads the peg.
TEST_F(setup_test, each_edition_registers_the_effects_turn_shot_and_peg_callbacks) {
    for (const auto& [setup, edition] : {std::pair{&setup_deluxe_module, standin::edition::deluxe},
                                         std::pair{&setup_nights_module, standin::edition::nights}}) {
        standin::reset();
        reset_module_state();
        game_version = edition == standin::edition::deluxe ? Trelvo::deluxe : Trelvo::nights;
        setup();
        standin::fire_turn(edition);
        EXPECT_TRUE(board_active && turn_ready);
        lock_shot_pending = 1;
        standin::fire_shot(edition);
        EXPECT_TRUE(gun_locked);
        EXPECT_EQ(lock_shot_pending, 0);
        standin::peg peg{1.0, 2.0};
        standin::fire_peg(edition, peg);
        EXPECT_EQ(peg.position_reads, 2);
    }
}

// A callback table of the test's own, as another composition would hand it over.
namespace given {
int turns = 0, shots = 0, pegs = 0;
std::int32_t guard = 0;
offset_aim_function trampoline = nullptr;
void turn(Sexy::LogicMgr*) {
    ++turns;
}
void shot(Sexy::LogicMgr*, bool) {
    ++shots;
}
void peg(trelvo_objects::Ball*, trelvo_objects::PhysObj*, bool) {
    ++pegs;
}
std::uint64_t ZVX_FASTCALL aim(void*, void*, float, float) {
    return 0;
}
} // namespace given

// The set-up registers and hooks what its caller gives it: it names no effect of its own.
TEST_F(setup_test, registers_and_hooks_the_callback_table_it_is_given) {
    const game_callbacks<deluxe> table{&given::peg, &given::shot,       &given::turn,
                                       &given::aim, &given::trampoline, &given::guard};
    setup_deluxe(table);
    standin::fire_turn(standin::edition::deluxe);
    standin::fire_shot(standin::edition::deluxe);
    standin::peg peg{1.0, 2.0};
    standin::fire_peg(standin::edition::deluxe, peg);
    EXPECT_EQ(given::turns, 1);
    EXPECT_EQ(given::shots, 1);
    EXPECT_EQ(given::pegs, 1);
    ASSERT_EQ(recorded_hooks().size(), 1u);
    EXPECT_EQ(recorded_hooks()[0].detour, reinterpret_cast<void*>(&given::aim));
    EXPECT_EQ(recorded_hooks()[0].trampoline, reinterpret_cast<void**>(&given::trampoline));
    EXPECT_EQ(recorded_hooks()[0].guard, &given::guard);
}

TEST_F(setup_test, each_edition_hooks_its_aiming_routine_with_its_own_detour) {
    setup_deluxe_module();
    setup_nights_module();
    ASSERT_EQ(recorded_hooks().size(), 2u);
    EXPECT_EQ(recorded_hooks()[0].target, reinterpret_cast<void*>(0x474e60));
    EXPECT_EQ(recorded_hooks()[0].detour, reinterpret_cast<void*>(&offset_aim_detour<deluxe>));
    EXPECT_EQ(recorded_hooks()[0].trampoline, reinterpret_cast<void**>(&offset_aim_trampoline<deluxe>));
    EXPECT_EQ(recorded_hooks()[0].guard, &offset_shoot_pending);
    EXPECT_EQ(recorded_hooks()[1].target, reinterpret_cast<void*>(0x492470));
    EXPECT_EQ(recorded_hooks()[1].detour, reinterpret_cast<void*>(&offset_aim_detour<nights>));
    EXPECT_EQ(recorded_hooks()[1].trampoline, reinterpret_cast<void**>(&offset_aim_trampoline<nights>));
    EXPECT_EQ(recorded_hooks()[1].guard, &offset_shoot_pending);
}

// The four greetings and their lengths with the NUL, as the game is to show them.
const std::map<std::string, int> greeting_lengths{{"Welcome to Vextra!", 19},
                                                  {"Preparing Chaos...", 19},
                                                  {"You'll regret it soon enough", 29},
                                                  {"I hope GlimGlam sees this", 26}};

// The greeting's address goes in before its length, each under its own protection change,
// and the length counts the NUL. The module's list only turns the address back into its text.
TEST_F(setup_test, greeting_fields_name_one_greeting_and_its_length) {
    for (const greeting_fields& fields : {deluxe_greeting, nights_greeting}) {
        standin::reset();
        standin::reset_game_memory();
        standin::map_game_memory(fields.length_field, 8);
        standin::map_game_memory(0x45de5c, 16);
        fields.setup();
        const std::uint32_t address = word_at(fields.address_field);
        const char* chosen = nullptr;
        for (const char* greeting : greetings) {
            if (static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(greeting)) == address) {
                chosen = greeting;
            }
        }
        ASSERT_NE(chosen, nullptr);
        ASSERT_EQ(greeting_lengths.count(chosen), 1u) << chosen;
        EXPECT_EQ(standin::game_byte(fields.length_field), greeting_lengths.at(chosen)) << chosen;
        ASSERT_GE(standin::protection_changes().size(), 2u);
        EXPECT_EQ(standin::protection_changes()[0], (standin::protection_change{fields.address_field, 4}));
        EXPECT_EQ(standin::protection_changes()[1], (standin::protection_change{fields.length_field, 1}));
    }
}

TEST_F(setup_test, every_greeting_is_chosen_about_a_quarter_of_the_time) {
    std::map<std::uint32_t, int> seen;
    for (int run = 0; run < 400; ++run) {
        standin::reset();
        setup_nights_module();
        ++seen[word_at(nights_greeting.address_field)];
    }
    ASSERT_EQ(seen.size(), 4u);
    for (const auto& [address, count] : seen) {
        EXPECT_GT(count, 60) << address; // 100 expected; 60 is far in the tail
    }
}

TEST_F(setup_test, deluxe_jumps_from_the_ball_count_site_to_the_stub) {
    setup_deluxe_module();
    const auto stub = reinterpret_cast<std::uintptr_t>(ball_count_entry());
    EXPECT_EQ(standin::game_byte(0x45de5c), 0xE9);
    EXPECT_EQ(word_at(0x45de5d), static_cast<std::uint32_t>(stub - 0x45de61));
    EXPECT_EQ(standin::game_byte(0x45de61), 0xC3); // the next instruction stays
    // A thread running past the site meets the old load, a jump to itself or the whole new jump:
    // the head becomes EB FE, then the tail goes in, then the head.
    const auto d = static_cast<std::uint32_t>(stub - 0x45de61);
    const std::vector<standin::code_store> stores = {
        {0x45de5c, {0xEB, 0xFE}},
        {0x45de5e,
         {static_cast<std::uint8_t>(d >> 8), static_cast<std::uint8_t>(d >> 16),
          static_cast<std::uint8_t>(d >> 24)}},
        {0x45de5c, {0xE9, static_cast<std::uint8_t>(d)}},
    };
    EXPECT_EQ(standin::code_stores(), stores);
    // One protection change over exactly the five bytes.
    const auto& changes = standin::protection_changes();
    EXPECT_NE(std::find(changes.begin(), changes.end(), standin::protection_change{0x45de5c, 5}),
              changes.end());
}

TEST_F(setup_test, nights_leaves_the_ball_count_site_alone) {
    setup_nights_module();
    EXPECT_EQ(std::memcmp(standin::game_bytes(0x45de5c), original_site, sizeof original_site), 0);
}

// Each start-up step that fails is logged once as a warning naming it and its address, its
// outcome is kept for the effects that need it, and the set-up goes on with the rest.
TEST_F(setup_test, a_failed_step_is_logged_kept_and_skipped_alone) {
    struct case_t {
        void (*setup)();
        std::uintptr_t refused;     // protection refused here (0: none)
        hook_status create, enable; // the hook engine's answers
        const char* warning;
        bool greeting, jump, created, in_force;
    };
    const case_t cases[] = {
        {&setup_deluxe_module, 0x4a781b, hook_status::ok, hook_status::ok,
         "[ WARNING ][setup_deluxe]: Could not patch the greeting at 0x4a781b!\n", false, true, true, true},
        // The length cannot follow the address: the address goes back, the game keeps its pair.
        {&setup_deluxe_module, 0x4a7819, hook_status::ok, hook_status::ok,
         "[ WARNING ][setup_deluxe]: Could not patch the greeting at 0x4a781b!\n", false, true, true, true},
        {&setup_nights_module, 0x4bfd00, hook_status::ok, hook_status::ok,
         "[ WARNING ][setup_nights]: Could not patch the greeting at 0x4bfd00!\n", false, false, true, true},
        {&setup_deluxe_module, 0x45de5c, hook_status::ok, hook_status::ok,
         "[ WARNING ][setup_deluxe]: Could not patch the ball-count jump at 0x45de5c!\n", true, false, true,
         true},
        {&setup_deluxe_module, 0, hook_status::memory_alloc, hook_status::ok,
         "[ WARNING ][setup_deluxe]: Could not create the aim hook at 0x474e60!\n", true, true, false, false},
        {&setup_nights_module, 0, hook_status::not_initialized, hook_status::ok,
         "[ WARNING ][setup_nights]: Could not create the aim hook at 0x492470!\n", true, false, false,
         false},
        {&setup_deluxe_module, 0, hook_status::ok, hook_status::memory_protect,
         "[ WARNING ][enable_aim_hook]: Could not put the aim hook at 0x474e60 in force!\n", true, true, true,
         false},
        {&setup_nights_module, 0, hook_status::ok, hook_status::memory_protect,
         "[ WARNING ][enable_aim_hook]: Could not put the aim hook at 0x492470 in force!\n", true, false,
         true, false},
        {&setup_deluxe_module, 0, hook_status::ok, hook_status::ok, "", true, true, true, true},
    };
    for (const case_t& c : cases) {
        standin::reset();
        SetUp();
        greeting_patched = ball_count_jump_in_place = aim_hook_created = false;
        aim_hook_enabled = false;
        const std::uint32_t game_greeting = 0x00c0ffee;
        for (const greeting_fields& fields : {deluxe_greeting, nights_greeting}) {
            std::memcpy(standin::game_bytes(fields.address_field), &game_greeting, sizeof game_greeting);
            standin::game_byte(fields.length_field) = 24;
        }
        hook_create_result() = c.create;
        hook_enable_all_result() = c.enable;
        if (c.refused != 0) {
            standin::fail_protection_at(c.refused, true);
        }
        testing::internal::CaptureStdout();
        c.setup();
        EXPECT_FALSE(aim_hook_in_force()) << c.warning; // not before the worker's last step
        enable_aim_hook();
        const std::string log = testing::internal::GetCapturedStdout();
        hook_create_result() = hook_enable_all_result() = hook_status::ok;
        standin::fail_protection_at(c.refused, false);
        EXPECT_EQ(log, c.warning);
        EXPECT_EQ(greeting_patched, c.greeting) << c.warning;
        EXPECT_EQ(ball_count_jump_in_place, c.jump) << c.warning;
        EXPECT_EQ(aim_hook_created, c.created) << c.warning;
        EXPECT_EQ(aim_hook_in_force(), c.in_force) << c.warning;
        EXPECT_EQ(standin::registrations().size(), 9u) << c.warning; // the later steps still ran
        const greeting_fields& fields = c.setup == &setup_deluxe_module ? deluxe_greeting : nights_greeting;
        if (!c.greeting) {
            EXPECT_EQ(word_at(fields.address_field), game_greeting) << c.warning;
            EXPECT_EQ(standin::game_byte(fields.length_field), 24) << c.warning;
        }
        if (c.setup == &setup_deluxe_module && !c.jump) {
            EXPECT_EQ(std::memcmp(standin::game_bytes(0x45de5c), original_site, sizeof original_site), 0);
        }
    }
}

TEST(ball_count_jump, displacement_is_signed_from_the_end_of_the_jump) {
    struct case_t {
        std::uintptr_t site, destination;
        std::array<std::uint8_t, 5> bytes;
    };
    for (const auto& c : {
             case_t{0x45de5c, 0x45de61, {0xE9, 0x00, 0x00, 0x00, 0x00}},
             case_t{0x45de5c, 0x6a001000, {0xE9, 0x9f, 0x31, 0xba, 0x69}},
             case_t{0x45de5c, 0x401000, {0xE9, 0x9f, 0x31, 0xfa, 0xff}},
         }) {
        std::array<std::uint8_t, 5> bytes{};
        x86::put(bytes.data(),
                 x86::jmp(static_cast<std::uint32_t>(c.site), static_cast<std::uint32_t>(c.destination)));
        EXPECT_EQ(bytes, c.bytes) << std::hex << c.destination;
    }
}

} // namespace
