// Edition detection against the stand-in game memory: exact title matches with their NUL,
// the near misses, unreadable probe addresses, the probe order and the one log line.
#include "host/edition.h"
#include "sdk/memory.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStdout;

namespace {

constexpr std::uintptr_t deluxe_address = 0x5d675c;
constexpr std::uintptr_t nights_address = 0x6851d0;
const std::string no_game_line = "[ TRELVO ]: Unable to detect game!\n";

// What lies at a probe address: nothing mapped, or these bytes followed by mapped zeros
// (unless the region ends right after them).
struct probe_bytes {
    bool mapped;
    std::string bytes;
    bool region_ends_after;
};

probe_bytes title(const std::string& bytes, bool region_ends_after = false) {
    return probe_bytes{true, bytes, region_ends_after};
}

struct detection_case {
    const char* name;
    probe_bytes deluxe;
    probe_bytes nights;
    Trelvo::ZonkelVersion expected;
};

void lay_out(std::uintptr_t address, const probe_bytes& probe) {
    if (!probe.mapped) {
        return;
    }
    standin::map_game_memory(address, probe.bytes.size() + (probe.region_ends_after ? 0 : 16));
    for (std::size_t i = 0; i < probe.bytes.size(); ++i) {
        standin::game_byte(address + i) = static_cast<std::uint8_t>(probe.bytes[i]);
    }
}

const probe_bytes unmapped{false, "", false};
const probe_bytes blank = title("");

class edition_detection : public testing::TestWithParam<detection_case> {
protected:
    void SetUp() override { standin::reset_game_memory(); }
    void TearDown() override { standin::reset_game_memory(); }
};

TEST_P(edition_detection, probes_in_order_and_logs_only_when_neither_matches) {
    const auto& c = GetParam();
    lay_out(deluxe_address, c.deluxe);
    lay_out(nights_address, c.nights);

    CaptureStdout();
    const auto version = Trelvo::get_game_version();
    const std::string output = GetCapturedStdout();

    EXPECT_EQ(version, c.expected);
    EXPECT_EQ(output, c.expected == Trelvo::unknown ? no_game_line : "");
    // The Nights address is read only when the Deluxe probe has failed; each probe reads the
    // title with its NUL.
    std::vector<standin::memory_range> expected_reads{{deluxe_address, 15}};
    if (c.expected != Trelvo::deluxe) {
        expected_reads.push_back({nights_address, 14});
    }
    EXPECT_EQ(standin::game_reads(), expected_reads);
}

INSTANTIATE_TEST_SUITE_P(
    probes, edition_detection,
    testing::Values(
        detection_case{"deluxe", title("Zonkel Deluxe "), unmapped, Trelvo::deluxe},
        detection_case{"deluxe_wins_over_nights", title("Zonkel Deluxe "), title("Zonkel Nights"),
                       Trelvo::deluxe},
        detection_case{"nights", blank, title("Zonkel Nights"), Trelvo::nights},
        detection_case{"nights_with_deluxe_unmapped", unmapped, title("Zonkel Nights"), Trelvo::nights},
        detection_case{"deluxe_without_blank_falls_to_nights", title("Zonkel Deluxe"), title("Zonkel Nights"),
                       Trelvo::nights},
        detection_case{"deluxe_with_further_word", title("Zonkel Deluxe Edition"), blank, Trelvo::unknown},
        detection_case{"deluxe_in_other_case", title("zonkel deluxe "), blank, Trelvo::unknown},
        detection_case{"nights_with_blank", blank, title("Zonkel Nights "), Trelvo::unknown},
        detection_case{"nights_short", blank, title("Zonkel Night"), Trelvo::unknown},
        // The title is there but its terminator is not readable: no match.
        detection_case{"deluxe_nul_unreadable", title("Zonkel Deluxe ", true), blank, Trelvo::unknown},
        detection_case{"nights_nul_unreadable", blank, title("Zonkel Nights", true), Trelvo::unknown},
        detection_case{"both_unmapped", unmapped, unmapped, Trelvo::unknown},
        detection_case{"both_blank", blank, blank, Trelvo::unknown}),
    [](const testing::TestParamInfo<detection_case>& param) { return std::string(param.param.name); });

} // namespace
