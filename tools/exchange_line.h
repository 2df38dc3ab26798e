// The one line vextra-local prints per exchange:
//   #3 add_ball | sent {"id":3,...} | reply {"id":3,"status":3} | retry: again in 1000 ms (1 of 10)
// and how a program that reads vextra-local's output (the demo) tells the outcomes apart.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class exchange_result {
    accepted, // the module answered success
    retrying, // answered retry; the effect is sent again
    failed,   // not accepted: retries used up, another status, no reply, a broken reply
    late,     // a reply to an earlier request that had timed out; it changes no result
};

struct exchange {
    std::int64_t id = 0;
    std::string code;
    std::string sent;  // the request text, or empty for a late reply
    std::string reply; // "reply …", "no reply" or "late reply …"
    std::string meaning;
};

std::string format_exchange(const exchange& line);

struct read_exchange {
    std::int64_t id = 0;
    std::string code;
    exchange_result result = exchange_result::failed;
    std::string meaning;
};
// Nothing when the line is not an exchange line (vextra-local's other messages).
std::optional<read_exchange> parse_exchange(std::string_view line);

// The meanings vextra-local writes.
inline constexpr std::string_view meaning_success = "success";
inline constexpr std::string_view meaning_retry_again = "retry: again in ";
