// The start-up routine against the stand-in SDK, game memory and hook engine, with a real peer
// playing the service (or none): what each edition gets, what every edition gets, and a step
// that fails. The tests share the module's one client, so they run in this order.
#include "client/vxpp.h"
#include "host/edition.h"
#include "sdk/driver.h"
#include "sdk/memory.h"
#include "startup/startup.h"
#include "tests/support/effect_codes.h"
#include "tests/support/hook_recorder.h"
#include "tests/support/vextra_peer.h"
#include "tests/support/vxpp_seam.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

const std::string attempt_line = "[ INFO ][vxpp::initialize]: Attempting to connect to Vextra...\n";
const std::string connected_line = "[ INFO ][vxpp::initialize]: Connected to Vextra!\n";
const std::string unable_line =
    "[ ERROR ][vxpp::initialize]: Unable to connect to Vextra! Is Vextra open and ready?\n";

struct startup_test : testing::Test {
    void SetUp() override {
        standin::reset();
        standin::reset_game_memory();
        recorded_hooks().clear();
        hook_initialize_calls() = hook_enable_all_calls() = 0;
        vxpp_seam::forget_connection(vextra_client);
        // The set-ups' patch sites, so that their writes land somewhere.
        standin::map_game_memory(0x45de5c, 8);
        standin::map_game_memory(0x4a7819, 8);
        standin::map_game_memory(0x4bfcfe, 8);
    }

    static void put_title(std::uintptr_t address, const char* title) {
        standin::map_game_memory(address, 32);
        std::memcpy(standin::game_bytes(address), title, std::strlen(title) + 1);
    }

    static void expect_whole_catalogue() {
        EXPECT_EQ(vextra_client.entry_count(), effect_codes.size());
        for (const char* code : effect_codes) {
            EXPECT_TRUE(vextra_client.has_entry(code)) << code;
        }
    }
};

TEST_F(startup_test, unknown_edition_without_service_sets_nothing_up_but_fills_the_registry) {
    CaptureStdout();
    run_startup();
    EXPECT_EQ(GetCapturedStdout(), "[ TRELVO ]: Unable to detect game!\n" + attempt_line + unable_line);
    EXPECT_EQ(game_version, Trelvo::unknown);
    EXPECT_TRUE(standin::registrations().empty());
    EXPECT_TRUE(standin::protection_changes().empty());
    EXPECT_TRUE(recorded_hooks().empty());
    expect_whole_catalogue();
    EXPECT_FALSE(vextra_client.is_ready());
    EXPECT_EQ(hook_initialize_calls(), 1);
    EXPECT_EQ(hook_enable_all_calls(), 1);
}

TEST_F(startup_test, each_edition_is_set_up_before_the_client_connects) {
    struct case_t {
        std::uintptr_t title_address;
        const char* title;
        Trelvo::ZonkelVersion edition;
        const char* first_registration;
        std::uintptr_t hooked;
    };
    for (const auto& c :
         {case_t{0x5d675c, "Zonkel Deluxe ", Trelvo::deluxe, "Sexy::callbacks::on_peg_hit", 0x474e60},
          case_t{0x6851d0, "Zonkel Nights", Trelvo::nights, "SexyNights::callbacks::on_peg_hit", 0x492470}}) {
        SetUp();
        put_title(c.title_address, c.title);
        vextra_peer peer;
        ASSERT_TRUE(peer.listening());
        CaptureStdout();
        run_startup();
        EXPECT_EQ(GetCapturedStdout(), attempt_line + connected_line);
        EXPECT_TRUE(peer.accept());
        EXPECT_EQ(game_version, c.edition);
        ASSERT_EQ(standin::registrations().size(), 9u);
        EXPECT_EQ(standin::registrations()[0].line, c.first_registration);
        ASSERT_EQ(recorded_hooks().size(), 1u);
        EXPECT_EQ(recorded_hooks()[0].target, reinterpret_cast<void*>(c.hooked));
        expect_whole_catalogue();
        EXPECT_TRUE(vextra_client.is_ready());
    }
}

// A step that fails by an exception: the failure is logged, the hooks created so far are still
// put in force, and the client never becomes ready, so the module stays inert in the game.
TEST_F(startup_test, a_failing_step_is_logged_and_leaves_the_module_inert) {
    put_title(0x5d675c, "Zonkel Deluxe ");
    hook_create_throws() = "no memory for a trampoline";
    CaptureStdout();
    run_startup();
    hook_create_throws() = nullptr;
    EXPECT_EQ(GetCapturedStdout(),
              "[ ERROR ][startup_worker]: Start-up failed: no memory for a trampoline\n");
    EXPECT_FALSE(vextra_client.is_ready());
    EXPECT_EQ(hook_enable_all_calls(), 1);
}

} // namespace
