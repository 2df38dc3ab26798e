/*
 * Builds NUL-terminated request texts for load runs by joining JSON fragments by hand.
 * random_request draws a kind and an id, then fills in a type and a code where that kind needs
 * them. Each random choice comes from the caller's generator, so the same seed repeats the run on
 * the same build. Fragments for ids and unknown codes are whole JSON values with their own quotes.
 */
#include "tests/robust/request_mix.h"

#include "tests/robust/request_oracle.h"

#include <array>
#include <string_view>
#include <vector>

namespace {

// Codes that must find no handler.
constexpr std::array<const char*, 7> strangers{"\"ADD_BALL\"", "\"add_ball \"",       "\"\"",          "5",
                                               "\"%n%s%n\"",   "\"add_ball\\u0000\"", "\"sp\\\"ooky\""};

// Texts that are no valid request.
constexpr std::array<const char*, 8> invalid{"",
                                             "{",
                                             "[1,2]",
                                             "{\"type\":1,\"code\":\"add_ball\"} trailing",
                                             "{\"type\":\"1\",\"code\":\"add_ball\"}",
                                             "{\"code\":\"add_ball\"}",
                                             "{\"type\":1,\"code\":\"\xc3\x28\"}",
                                             "{\"type\":1,/*no*/\"code\":\"add_ball\"}"};

template <class T, std::size_t N> T pick(std::mt19937& rng, const std::array<T, N>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, N - 1)(rng)];
}

// The list is built once, in the set's sorted order, so an index stands for the same code on every
// call.
const std::string& random_code(std::mt19937& rng) {
    static const std::vector<std::string> codes = [] {
        const auto all = catalogue_codes();
        return std::vector<std::string>(all.begin(), all.end());
    }();
    return codes[std::uniform_int_distribution<std::size_t>(0, codes.size() - 1)(rng)];
}

std::string random_id(std::mt19937& rng, long index) {
    const std::string n = std::to_string(index);
    switch (std::uniform_int_distribution<int>(0, 9)(rng)) {
    case 0:
        return "\"v-" + n + "\"";
    case 1:
        return "\"%n%s%x-" + n + "\"";
    case 2:
        return "\"\\u0000-" + n + "\"";
    case 3:
        return "[" + n + ",{\"k\":null}]";
    case 4:
        return "\"" + std::string(400, 'w') + n + "\"";
    case 5:
        return "null";
    default:
        return n;
    }
}

// Each of these reads as 2 or less under request_type (true as 1, 2.9 as 2), so none silences the
// request; 1 comes up in four of ten draws.
std::string random_type(std::mt19937& rng) {
    constexpr std::array<const char*, 10> types{"1", "1", "1", "1", "0", "2", "-7", "true", "2.9", "false"};
    return pick(rng, types);
}

std::string framed(std::string text) {
    text.push_back('\0');
    return text;
}

} // namespace

std::string plain_request(const std::string& code, long id) {
    return framed("{\"id\":" + std::to_string(id) + ",\"type\":1,\"code\":\"" + code +
                  "\",\"viewer\":\"soak\"}");
}

std::string random_request(std::mt19937& rng, long index) {
    // The bounds below split 100 values: 78 catalogue codes, 6 ignored types, 6 unknown codes, 8
    // invalid texts and 2 overlong requests.
    const int kind = std::uniform_int_distribution<int>(0, 99)(rng);
    const std::string id = random_id(rng, index);
    if (kind < 78) {
        return framed("{\"type\":" + random_type(rng) + ",\"code\":\"" + random_code(rng) +
                      "\",\"viewer\":\"v\",\"id\":" + id + "}");
    }
    if (kind < 84) {
        return framed("{\"type\":" + std::to_string(std::uniform_int_distribution<int>(3, 9)(rng)) +
                      ",\"code\":\"add_ball\",\"id\":" + id + "}");
    }
    if (kind < 90) {
        return framed("{\"id\":" + id + ",\"type\":1,\"code\":" + pick(rng, strangers) + "}");
    }
    if (kind < 98) {
        return framed(pick(rng, invalid));
    }
    // The fixed text around the id is 36 bytes, so the request has 1036 to 1536 bytes before its
    // NUL and is over the limit even at the shortest draw.
    return framed("{\"type\":1,\"code\":\"add_ball\",\"id\":\"" +
                  std::string(std::uniform_int_distribution<std::size_t>(1000, 1500)(rng), 'o') + "\"}");
}
