// Writing and reading back the one line per exchange.
#include "tools/exchange_line.h"

#include <charconv>

namespace {
constexpr std::string_view separator = " | ";
constexpr std::string_view late_reply = "late reply ";
} // namespace

// A line with an empty sent text has three fields instead of four. That is the form of a late
// reply, and parse_exchange tells it by how its second field begins.
std::string format_exchange(const exchange& line) {
    std::string text = "#" + std::to_string(line.id) + " " + line.code;
    if (!line.sent.empty()) {
        text += std::string(separator) + "sent " + line.sent;
    }
    return text + std::string(separator) + line.reply + std::string(separator) + line.meaning;
}

std::optional<read_exchange> parse_exchange(std::string_view line) {
    if (line.size() < 2 || line[0] != '#') {
        return std::nullopt;
    }
    read_exchange out;
    const auto id_end = line.find(' ');
    if (id_end == std::string_view::npos) {
        return std::nullopt;
    }
    // The number must fill everything between '#' and the first blank: "#3 add_ball" gives 3,
    // while "#3x add_ball" and "# add_ball" are no exchange lines.
    const auto parsed = std::from_chars(line.data() + 1, line.data() + id_end, out.id);
    if (parsed.ec != std::errc{} || parsed.ptr != line.data() + id_end) {
        return std::nullopt;
    }
    const auto first = line.find(separator, id_end);
    // The meaning is taken after the last separator, so a separator inside the sent or reply text
    // does not shift it.
    const auto last = line.rfind(separator);
    if (first == std::string_view::npos || last == std::string_view::npos) {
        return std::nullopt;
    }
    out.code = std::string(line.substr(id_end + 1, first - id_end - 1));
    out.meaning = std::string(line.substr(last + separator.size()));
    const auto second_field = line.substr(first + separator.size());
    if (second_field.rfind(late_reply, 0) == 0) {
        out.result = exchange_result::late;
    } else if (out.meaning == meaning_success) {
        out.result = exchange_result::accepted;
    } else if (out.meaning.rfind(meaning_retry_again, 0) == 0) {
        out.result = exchange_result::retrying;
    } else {
        // Whatever is neither late, success nor a promised retry counts as failed, including
        // retries used up, whose meaning lacks "again in".
        out.result = exchange_result::failed;
    }
    return out;
}
