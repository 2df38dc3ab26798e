/*
 * Parses a request strictly, throwing on bad input, and takes its code and id as compact JSON
 * text, a missing member reading as null. The reply is joined from text without building a JSON
 * value.
 */
#include "client/wire.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

using nlohmann::json;

namespace {

std::string compact_field(const json& request, const char* name) {
    auto field = request.find(name);
    return field == request.end() ? std::string("null") : field->dump();
}

} // namespace

json parse_request(std::string_view text) {
    json request = json::parse(text.begin(), text.end());
    if (!request.is_object()) {
        throw std::invalid_argument("request is not an object");
    }
    return request;
}

std::string read_code_text(const json& request) {
    std::string code = compact_field(request, "code");
    // Quotes inside the value go too, but their backslashes stay: a"b is dumped as "a\"b" and
    // becomes a\b.
    code.erase(std::remove(code.begin(), code.end(), '"'), code.end());
    return code;
}

std::string read_id_text(const json& request) {
    return compact_field(request, "id");
}

void write_reply(std::string& out, const std::string& id_text, unsigned status) {
    char digits[16];
    const int length = std::snprintf(digits, sizeof digits, "%u", status);
    out.assign("{\"id\":");
    // Goes in as it stands, so it must already be JSON text.
    out += id_text;
    out += ",\"status\":";
    out.append(digits, static_cast<std::size_t>(length));
    out += '}';
}
