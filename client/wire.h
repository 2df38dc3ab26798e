// The wire format of the Vextra service: requests are JSON objects, replies are
// {"id":<id>,"status":<n>}; both directions end each message with a NUL.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>

// Parses a request text strictly (one JSON value, valid UTF-8, no comments). Throws on
// anything that is not a JSON object.
nlohmann::json parse_request(std::string_view text);

// The registry key from "code": its compact JSON text with every double quote removed
// ("null" when missing).
std::string read_code_text(const nlohmann::json& request);

// The id from "id", as its compact JSON text ("null" when missing).
std::string read_id_text(const nlohmann::json& request);

// The reply text, without its NUL, written into out (in the room out already has). Never cut:
// the id is echoed whole, whatever its length.
void write_reply(std::string& out, const std::string& id_text, unsigned status);
