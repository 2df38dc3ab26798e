/*
 * Works out, independently of the module, what a byte stream must lead to. frame_stream cuts it at
 * NULs, outcome_of parses and classes each text that was not dropped, and log_lines_of and
 * reply_to spell out the exact text due. The status comes from the caller, since the request alone
 * does not settle it. No state is kept between calls, so a caller must hold back the bytes of a
 * partial request itself.
 */
#include "tests/robust/request_oracle.h"

#include "tests/support/effect_codes.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

using nlohmann::json;

namespace {

constexpr std::size_t longest_request = 1023;

// The request type as the wire rules read it, or nothing when "type" makes the request invalid.
std::optional<std::int32_t> request_type(const json& request) {
    auto type = request.find("type");
    if (type == request.end()) {
        return std::nullopt;
    }
    std::uint64_t bits = 0;
    if (type->is_boolean()) {
        bits = type->get<bool>() ? 1 : 0;
    } else if (type->is_number_unsigned()) {
        // Tested before the signed branch because is_number_integer is true for unsigned values as
        // well.
        bits = type->get<std::uint64_t>();
    } else if (type->is_number_integer()) {
        bits = static_cast<std::uint64_t>(type->get<std::int64_t>());
    } else if (type->is_number_float()) {
        const double cut = std::trunc(type->get<double>());
        // The bound lies just under 2^63 (about 9.223e18), past which the cast to int64 is
        // undefined; the negated comparison turns a NaN away too.
        if (!(std::fabs(cut) < 9.2e18)) {
            return std::nullopt; // no 64-bit value to take the low bits of
        }
        bits = static_cast<std::uint64_t>(static_cast<std::int64_t>(cut));
    } else {
        return std::nullopt;
    }
    // Keeps the low 32 bits: 4294967297 (2^32 + 1) reads as type 1, and 2147483648 turns negative,
    // which outcome_of accepts because it refuses only types above 2.
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(bits));
}

} // namespace

std::vector<framed_text> frame_stream(std::string_view stream) {
    std::vector<framed_text> texts;
    std::size_t start = 0;
    for (std::size_t nul = stream.find('\0'); nul != std::string_view::npos; nul = stream.find('\0', start)) {
        // The length leaves out the NUL, so 1023 bytes pass and 1024 are dropped. Two NULs in a
        // row give an empty text, which later parses as invalid and stays silent.
        texts.push_back({std::string(stream.substr(start, nul - start)), nul - start > longest_request});
        start = nul + 1;
    }
    return texts;
}

request_outcome outcome_of(std::string_view text, const std::set<std::string>& registered) {
    request_outcome outcome;
    const json request = json::parse(text.begin(), text.end(), nullptr, false);
    if (request.is_discarded() || !request.is_object()) {
        return outcome;
    }
    const auto type = request_type(request);
    if (!type || *type > 2) {
        return outcome;
    }
    outcome.code = request.contains("code") ? request["code"].dump() : "null";
    // Removes the quotes dump puts around a string, and inner ones too: a\"b becomes a\b. A
    // numeric code 5 becomes the key 5.
    outcome.code.erase(std::remove(outcome.code.begin(), outcome.code.end(), '"'), outcome.code.end());
    outcome.id = request.contains("id") ? request["id"].dump() : "null";
    outcome.type_zero = *type == 0;
    outcome.kind = registered.count(outcome.code) ? request_outcome::answered : request_outcome::unregistered;
    return outcome;
}

std::set<std::string> catalogue_codes() {
    return {effect_codes.begin(), effect_codes.end()};
}

std::string reply_to(const request_outcome& outcome, unsigned status) {
    return "{\"id\":" + outcome.id + ",\"status\":" + std::to_string(status) + "}";
}

std::vector<std::string> log_lines_of(const framed_text& framed, const request_outcome& outcome,
                                      unsigned status) {
    const std::string scope = "][vxpp::check_socket]: ";
    if (framed.dropped) {
        return {"[ WARNING " + scope + "Dropped a request longer than 1023 bytes!"};
    }
    switch (outcome.kind) {
    case request_outcome::silent:
        return {};
    case request_outcome::unregistered:
        return {"[ INFO " + scope + outcome.id,
                "[ WARNING " + scope + "The code \"" + outcome.code + "\" has not been registered!"};
    case request_outcome::answered:
        break;
    }
    // The id line does not depend on status, so request_ledger::tick can match it with a
    // provisional 0 before asking the window model.
    return {"[ INFO " + scope + outcome.id, "[ INFO " + scope + reply_to(outcome, status)};
}

std::string reply_fault(const std::string& reply, const request_outcome& expected, unsigned status) {
    // The reply due is a JSON object of two members by construction (the id is the JSON
    // library's own compact text), so the exact bytes are the whole check.
    const std::string exact = reply_to(expected, status);
    if (reply != exact) {
        return "reply " + reply + " where " + exact + " was due";
    }
    return {};
}
