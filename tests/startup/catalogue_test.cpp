// The effect catalogue: its 25 codes in start-up order, each with a handler, and one registry
// entry per code.
#include "startup/catalogue.h"

#include "client/vxpp.h"
#include "platform/tcp_socket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(catalogue, holds_the_25_codes_in_start_up_order_and_registers_each) {
    const std::vector<std::string> expected{
        "add_ball",     "remove_ball",   "add_board",    "remove_board",      "dapper",
        "super_guide",  "multiball",     "pyramid",      "flippers",          "spooky_ball",
        "lucky_spin",   "fireball",      "zen_ball",     "electrobolt",       "timebomb",
        "nudge",        "restart_board", "hard_reset",   "toggle_colorblind", "add_jimmy",
        "boulder_ball", "feather_ball",  "offset_shoot", "lock_shot",         "no_guide"};
    std::vector<std::string> codes;
    for (const catalogue_entry& entry : effect_catalogue) {
        codes.push_back(entry.code);
        EXPECT_NE(entry.handler, nullptr) << entry.code;
    }
    EXPECT_EQ(codes, expected);

    tcp_socket socket;
    vxpp client{socket};
    register_catalogue(client);
    ASSERT_EQ(client.effects.size(), 25u);
    for (const catalogue_entry& entry : effect_catalogue) {
        EXPECT_EQ(client.effects.count(entry.code), 1u) << entry.code;
    }
}

} // namespace
