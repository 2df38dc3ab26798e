#include "client/wire.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

using nlohmann::json;

namespace {

std::string compact_field(const json& request, const char* name) {
    auto field = request.find(name);
    return field == request.end() ? std::string("null") : field->dump();
}

std::int32_t low_32_bits(std::uint64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

} // namespace

json parse_request(std::string_view text) {
    json request = json::parse(text.begin(), text.end());
    if (!request.is_object()) {
        throw std::invalid_argument("request is not an object");
    }
    return request;
}

std::int32_t read_request_type(const json& request) {
    const json& type = request.at("type");
    switch (type.type()) {
    case json::value_t::boolean:
        return type.get<bool>() ? 1 : 0;
    case json::value_t::number_integer:
        return low_32_bits(static_cast<std::uint64_t>(type.get<std::int64_t>()));
    case json::value_t::number_unsigned:
        return low_32_bits(type.get<std::uint64_t>());
    case json::value_t::number_float: {
        double cut = std::trunc(type.get<double>());
        // Beyond 64 bits there are no low 32 bits to keep.
        if (!(cut > -9.2e18 && cut < 9.2e18)) {
            throw std::out_of_range("request type out of range");
        }
        return low_32_bits(static_cast<std::uint64_t>(static_cast<std::int64_t>(cut)));
    }
    default:
        throw std::invalid_argument("request type is not a number");
    }
}

std::string read_code_text(const json& request) {
    std::string code = compact_field(request, "code");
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
    out += id_text;
    out += ",\"status\":";
    out.append(digits, static_cast<std::size_t>(length));
    out += '}';
}
