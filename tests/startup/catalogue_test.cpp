// The effect catalogue: its 25 codes in start-up order, each with a handler, and one registry
// entry per code.
#include "startup/catalogue.h"

#include "client/vxpp.h"
#include "platform/tcp_socket.h"
#include "tests/support/effect_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(catalogue, holds_the_25_codes_in_start_up_order_and_registers_each) {
    const std::vector<std::string> expected(effect_codes.begin(), effect_codes.end());
    std::vector<std::string> codes;
    for (const catalogue_entry& entry : effect_catalogue) {
        codes.push_back(entry.code);
        EXPECT_NE(entry.handler, nullptr) << entry.code;
    }
    EXPECT_EQ(codes, expected);

    tcp_socket socket;
    vxpp client{socket};
    register_catalogue(client);
    ASSERT_EQ(client.entry_count(), 25u);
    for (const char* code : effect_codes) {
        EXPECT_TRUE(client.has_entry(code)) << code;
    }
}

} // namespace
