// Shared by the host tests: every test starts from the state of a freshly loaded module and
// an empty stand-in SDK, with the edition under test detected.
#pragma once

#include "host/edition.h"
#include "host/game_state.h"
#include "sdk/driver.h"
#include "tests/support/module_state.h"

#include <gtest/gtest.h>

#include <string>

inline std::string edition_name(const testing::TestParamInfo<standin::edition>& info) {
    return info.param == standin::edition::deluxe ? "deluxe" : "nights";
}

struct host_test : testing::TestWithParam<standin::edition> {
    void SetUp() override {
        standin::reset();
        reset_module_state();
        game_version = is_deluxe() ? Trelvo::deluxe : Trelvo::nights;
    }
    void TearDown() override { standin::reset(); }

    bool is_deluxe() const { return GetParam() == standin::edition::deluxe; }
    std::string ns() const { return is_deluxe() ? "Sexy::" : "SexyNights::"; }
    std::string balls_text_call(int balls) const {
        return ns() + "LogicMgr::AddStandardText(\"Balls Next Board: " + std::to_string(balls) +
               "\", 120, 30, 14)";
    }
};
