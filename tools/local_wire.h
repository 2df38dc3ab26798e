// The service's side of the wire: the requests vextra-local sends, the framing of the replies
// it reads, and the check of each reply before anything in it is believed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// {"id":N,"type":T,"code":"…","viewer":"…"}, without its NUL. Nothing when the viewer is not
// valid UTF-8.
std::optional<std::string> build_request(std::int64_t id, std::int32_t type, std::string_view code,
                                         std::string_view viewer);

// Splits the received bytes into NUL-terminated replies. Bytes that run past reply_bound
// without a NUL are reported once as too long and dropped up to the next NUL, so one broken
// reply cannot make the ones after it unreadable.
struct reply_framer {
    static constexpr std::size_t reply_bound = 1024;
    std::string pending;
    bool dropping = false;
};

struct framed_reply {
    bool too_long = false;
    std::string text; // the reply without its NUL; for a too-long one, its first bytes
};

void framer_add(reply_framer& framer, const char* bytes, std::size_t count);
std::optional<framed_reply> framer_next(reply_framer& framer);

enum class reply_kind {
    answer, // the reply to the request waited for
    late,   // a reply to an earlier request of this session whose time-out has passed
    broken, // not a reply that can be believed: see problem
};

struct reply_verdict {
    reply_kind kind = reply_kind::broken;
    std::int64_t id = 0;
    int status = 0;
    std::string problem;
};

// expected_id is the id of the request waited for; ids from 1 up to it were sent before.
reply_verdict check_reply(std::string_view text, std::int64_t expected_id);

// Bytes from outside made printable for one line of output: control characters as \xNN,
// and cut (with "...") after max_chars.
std::string printable(std::string_view bytes, std::size_t max_chars = 200);
