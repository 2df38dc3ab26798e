// The request reader: one SAX pass that keeps the last value of each top-level "type", "code"
// and "id" member (a repeated member's last value wins, as in the parsed object).
#include "client/request_reader.h"

#include "client/plain_request.h"
#include "client/wire.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>

using nlohmann::json;

namespace {

// A member's last value as far as the reader needs it.
struct field {
    enum kind_t { missing, null, boolean, integer, unsigned_integer, floating, string, other } kind = missing;
    bool flag = false;
    std::int64_t integer_value = 0;
    std::uint64_t unsigned_value = 0;
    double float_value = 0;
    std::string* text = nullptr; // where a string value is kept (code and id only)
    bool plain = true;           // a string value that dump() writes as it stands
};

// A string's compact text is its value in quotes unless something in it must be escaped.
bool needs_escape(const std::string& value) {
    for (const char c : value) {
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) {
            return true;
        }
    }
    return false;
}

class reader_events {
public:
    reader_events(std::string& code_text, std::string& id_text) {
        code_.text = &code_text;
        id_.text = &id_text;
    }

    bool null() { return take(field::null); }
    bool boolean(bool value) {
        if (field* f = take_field(field::boolean)) {
            f->flag = value;
        }
        return true;
    }
    bool number_integer(json::number_integer_t value) {
        if (field* f = take_field(field::integer)) {
            f->integer_value = value;
        }
        return true;
    }
    bool number_unsigned(json::number_unsigned_t value) {
        if (field* f = take_field(field::unsigned_integer)) {
            f->unsigned_value = value;
        }
        return true;
    }
    bool number_float(json::number_float_t value, const json::string_t&) {
        if (field* f = take_field(field::floating)) {
            f->float_value = value;
        }
        return true;
    }
    bool string(json::string_t& value) {
        if (field* f = take_field(field::string); f != nullptr && f->text != nullptr) {
            f->plain = !needs_escape(value);
            f->text->assign(value);
        }
        return true;
    }
    bool binary(json::binary_t&) { return take(field::other); }
    bool start_object(std::size_t) { return open(true); }
    bool start_array(std::size_t) { return open(false); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }
    bool key(json::string_t& name) {
        if (depth_ == 1) {
            current_ = name == "type" ? &type_ : name == "code" ? &code_ : name == "id" ? &id_ : nullptr;
        }
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    bool top_is_object = false;
    field type_, code_, id_;

private:
    // The field a value at this depth belongs to (null for every other value).
    field* take_field(field::kind_t kind) {
        if (depth_ != 1 || current_ == nullptr) {
            return nullptr;
        }
        field* f = current_;
        f->kind = kind;
        f->plain = true;
        current_ = nullptr;
        return f;
    }
    bool take(field::kind_t kind) {
        take_field(kind);
        return true;
    }
    bool open(bool object) {
        if (depth_ == 0) {
            top_is_object = object;
        }
        take_field(field::other);
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        return true;
    }

    int depth_ = 0;
    field* current_ = nullptr;
};

std::int32_t low_32_bits(std::uint64_t value) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

// The request type from "type": integers keep their low 32 bits, floating-point numbers are cut
// toward zero, true and false are 1 and 0; "type" of any other kind, or a number too large to
// cut, makes the request invalid (false).
bool type_of(const field& type, std::int32_t& out) {
    switch (type.kind) {
    case field::boolean:
        out = type.flag ? 1 : 0;
        return true;
    case field::integer:
        out = low_32_bits(static_cast<std::uint64_t>(type.integer_value));
        return true;
    case field::unsigned_integer:
        out = low_32_bits(type.unsigned_value);
        return true;
    case field::floating: {
        const double cut = std::trunc(type.float_value);
        if (!(cut > -9.2e18 && cut < 9.2e18)) {
            return false;
        }
        out = low_32_bits(static_cast<std::uint64_t>(static_cast<std::int64_t>(cut)));
        return true;
    }
    default:
        return false;
    }
}

// The compact text of a field as dump() writes it, into its own string (a string value there
// already), its quotes left off when quoted is false; false when only the parsed value can tell
// (the caller then asks the wire functions).
bool write_compact(const field& f, std::string& out, bool quoted) {
    switch (f.kind) {
    case field::missing:
    case field::null:
        out.assign("null");
        return true;
    case field::boolean:
        out.assign(f.flag ? "true" : "false");
        return true;
    case field::integer:
    case field::unsigned_integer: {
        char digits[24];
        const int length =
            f.kind == field::integer
                ? std::snprintf(digits, sizeof digits, "%lld", static_cast<long long>(f.integer_value))
                : std::snprintf(digits, sizeof digits, "%llu",
                                static_cast<unsigned long long>(f.unsigned_value));
        out.assign(digits, static_cast<std::size_t>(length));
        return true;
    }
    case field::string:
        if (!f.plain) {
            return false;
        }
        if (quoted) {
            out.insert(out.begin(), '"');
            out.push_back('"');
        }
        return true;
    default:
        return false;
    }
}

} // namespace

bool read_request(std::string_view text, request_fields& out) {
    if (read_plain_request(text, out)) {
        return true;
    }
    reader_events events(out.code, out.id);
    if (!json::sax_parse(text.begin(), text.end(), &events) || !events.top_is_object ||
        !type_of(events.type_, out.type)) {
        return false;
    }
    if (out.type > 2) {
        return true;
    }
    // The code text is its compact text with every double quote removed: a plain string's value.
    const bool code_written = write_compact(events.code_, out.code, false);
    const bool id_written = write_compact(events.id_, out.id, true);
    if (code_written && id_written) {
        return true;
    }
    // Rare forms: the wire functions on the parsed value (which the events found valid).
    const json request = parse_request(text);
    out.code = read_code_text(request);
    out.id = read_id_text(request);
    return true;
}
