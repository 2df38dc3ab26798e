// The effect catalogue: its codes in start-up order, each with a handler, one registry entry per
// code, and the kinds and editions the tools read. What a handler answers in an edition that
// does not carry its effect out: tests/effects/immediate_test.cpp.
#include "startup/catalogue.h"

#include "client/vxpp.h"
#include "platform/tcp_socket.h"
#include "tests/support/effect_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Comparing whole vectors checks order and length together, so a missing, extra, swapped or
// repeated code fails.
TEST(catalogue, holds_the_expected_codes_in_start_up_order_and_registers_each) {
    const std::vector<std::string> expected(effect_codes.begin(), effect_codes.end());
    std::vector<std::string> codes, row_codes;
    for (const catalogue_entry& entry : effect_catalogue) {
        codes.push_back(entry.row.code);
        // A non-fatal check lets the loop go on, so one run names each entry that lacks a handler.
        EXPECT_NE(entry.handler, nullptr) << entry.row.code;
    }
    // The rows are read through effect_rows as well and held to the same list, so the two tables
    // cannot drift apart unnoticed.
    for (const effect_row& row : effect_rows) {
        row_codes.push_back(row.code);
    }
    EXPECT_EQ(codes, expected);
    EXPECT_EQ(row_codes, expected);

    // Declared before the client, so it is destroyed after it.
    tcp_socket socket;
    vxpp client{socket};
    register_catalogue(client);
    // The lookups below would still pass with a surplus entry; the count catches that.
    ASSERT_EQ(client.entry_count(), effect_codes.size());
    for (const char* code : effect_codes) {
        EXPECT_TRUE(client.has_entry(code)) << code;
    }
}

TEST(catalogue, kinds_and_editions_are_the_effects_own) {
    struct expected_row {
        const char* code;
        effect_kind kind;
        effect_editions editions;
    };
    // A code left out of this table is not checked for its kind or editions here.
    const expected_row rows[] = {
        {"add_ball", effect_kind::immediate, effect_editions::both},
        {"dapper", effect_kind::turn_start, effect_editions::deluxe_only},
        {"super_guide", effect_kind::peg_hit, effect_editions::both},
        {"electrobolt", effect_kind::peg_hit, effect_editions::nights_only},
        {"add_jimmy", effect_kind::immediate, effect_editions::both},
        {"toggle_colorblind", effect_kind::immediate, effect_editions::deluxe_only},
        {"offset_shoot", effect_kind::turn_start, effect_editions::both},
        {"lock_shot", effect_kind::shot_start, effect_editions::deluxe_only},
        {"no_guide", effect_kind::turn_start, effect_editions::both},
    };
    for (const expected_row& want : rows) {
        const effect_row* found = nullptr;
        for (const effect_row& row : effect_rows) {
            // Converting to std::string compares characters, not pointers. The loop has no early
            // exit, so if a code occurred twice the last row would be used.
            found = std::string(row.code) == want.code ? &row : found;
        }
        // Must be fatal, since the next lines dereference found; a code without a row ends the
        // test and later rows go unchecked.
        ASSERT_NE(found, nullptr) << want.code;
        EXPECT_EQ(found->kind, want.kind) << want.code;
        EXPECT_EQ(found->editions, want.editions) << want.code;
    }
}

} // namespace
