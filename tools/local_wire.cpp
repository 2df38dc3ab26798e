// Requests as the service writes them; replies split at their NULs and checked before use.
#include "tools/local_wire.h"

#include <nlohmann/json.hpp>

#include <cstdio>

std::optional<std::string> build_request(std::int64_t id, std::int32_t type, std::string_view code,
                                         std::string_view viewer) {
    // Field by field, so that they stand in the service's order.
    std::string viewer_text;
    // dump() throws on invalid UTF-8, which becomes the empty result. It also escapes control
    // characters, so a NUL inside the viewer cannot end the request early.
    try {
        viewer_text = nlohmann::json(std::string(viewer)).dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
    return "{\"id\":" + std::to_string(id) + ",\"type\":" + std::to_string(type) +
           ",\"code\":" + nlohmann::json(std::string(code)).dump() + ",\"viewer\":" + viewer_text + "}";
}

void framer_add(reply_framer& framer, const char* bytes, std::size_t count) {
    framer.pending.append(bytes, count);
}

// Hands out at most one reply per call, oldest first, so call it until it returns nothing after
// each framer_add.
std::optional<framed_reply> framer_next(reply_framer& framer) {
    const auto nul = framer.pending.find('\0');
    if (framer.dropping) {
        // Without a NUL, everything pending still belongs to the reply already reported, so it can
        // go.
        if (nul == std::string::npos) {
            framer.pending.clear();
            return std::nullopt;
        }
        framer.pending.erase(0, nul + 1);
        framer.dropping = false;
        // Recurses only once, since dropping is now false; the bytes after the NUL may already
        // hold a whole reply.
        return framer_next(framer);
    }
    if (nul != std::string::npos && nul <= reply_framer::reply_bound) {
        framed_reply reply{false, framer.pending.substr(0, nul)};
        framer.pending.erase(0, nul + 1);
        return reply;
    }
    // The end of the long reply is already here, so it is cut out whole and dropping stays false.
    if (nul != std::string::npos) {
        framed_reply reply{true, framer.pending.substr(0, 64)};
        framer.pending.erase(0, nul + 1);
        return reply;
    }
    // Exactly 1024 bytes may still be completed by a NUL in the next read; at 1025 no NUL can
    // bring the reply within the bound.
    if (framer.pending.size() > reply_framer::reply_bound) {
        framed_reply reply{true, framer.pending.substr(0, 64)};
        framer.pending.clear();
        framer.dropping = true;
        return reply;
    }
    return std::nullopt;
}

reply_verdict check_reply(std::string_view text, std::int64_t expected_id) {
    reply_verdict verdict;
    nlohmann::json reply;
    try {
        reply = nlohmann::json::parse(text.begin(), text.end());
    } catch (const nlohmann::json::exception&) {
        verdict.problem = "not JSON";
        return verdict;
    }
    if (!reply.is_object()) {
        verdict.problem = "not a JSON object";
        return verdict;
    }
    const auto id = reply.find("id");
    if (id == reply.end() || !id->is_number_integer()) {
        verdict.problem = "no whole-number \"id\"";
        return verdict;
    }
    const auto status = reply.find("status");
    // The range is tested on 64 bits, before the narrowing to int below.
    if (status == reply.end() || !status->is_number_integer() || status->get<std::int64_t>() < 0 ||
        status->get<std::int64_t>() > 255) {
        verdict.problem = "no \"status\" from 0 to 255";
        return verdict;
    }
    verdict.id = id->get<std::int64_t>();
    verdict.status = status->get<int>();
    // With expected_id 5, id 5 is the answer, 1 to 4 are late, and 0 or 6 stays broken.
    if (verdict.id == expected_id) {
        verdict.kind = reply_kind::answer;
    } else if (verdict.id >= 1 && verdict.id < expected_id) {
        verdict.kind = reply_kind::late;
    } else {
        verdict.problem = "id " + std::to_string(verdict.id) + ", expected " + std::to_string(expected_id);
    }
    return verdict;
}

std::string printable(std::string_view bytes, std::size_t max_chars) {
    std::string text;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // Counts output characters, not input bytes. An escape adds four at once, so 199
        // characters can grow to 203 before the cut.
        if (text.size() >= max_chars) {
            text += "...";
            break;
        }
        // Where char is signed, bytes from 0x80 up would be negative and get escaped, breaking
        // UTF-8 text.
        const auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
            text += escaped;
        } else {
            text += static_cast<char>(c);
        }
    }
    return text;
}
