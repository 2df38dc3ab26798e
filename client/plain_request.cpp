// The plain-form scanner. Every byte it does not expect ends the fast reading (return false);
// the parser then reads the text from the start, so the verdict on any text is the parser's.
#include "client/plain_request.h"

#include <cstdint>

namespace {

class scanner {
public:
    explicit scanner(std::string_view text) : at_(text.data()), end_(text.data() + text.size()) {}

    void skip_space() {
        while (at_ != end_ && (*at_ == ' ' || *at_ == '\t' || *at_ == '\n' || *at_ == '\r')) {
            ++at_;
        }
    }
    bool at_end() const { return at_ == end_; }
    bool take(char c) {
        if (at_ != end_ && *at_ == c) {
            ++at_;
            return true;
        }
        return false;
    }
    char peek() const { return at_ != end_ ? *at_ : '\0'; }

    // A string of printable ASCII without escapes; its value (between the quotes) in out.
    bool string(std::string_view& out) {
        if (!take('"')) {
            return false;
        }
        const char* start = at_;
        while (at_ != end_) {
            const auto c = static_cast<unsigned char>(*at_);
            if (c == '"') {
                out = std::string_view(start, static_cast<std::size_t>(at_ - start));
                ++at_;
                return true;
            }
            if (c < 0x20 || c >= 0x7f || c == '\\') {
                return false;
            }
            ++at_;
        }
        return false;
    }

    // -?(0|[1-9][0-9]*) of at most 18 digits, so it fits a 64-bit integer; "-0" is not plain
    // (the parser writes it back as 0).
    bool integer(std::string_view& text, std::int64_t& value) {
        const char* start = at_;
        const bool negative = take('-');
        const char* digits = at_;
        while (at_ != end_ && *at_ >= '0' && *at_ <= '9') {
            ++at_;
        }
        const auto count = at_ - digits;
        if (count == 0 || count > 18 || (count > 1 && *digits == '0') || (negative && *digits == '0')) {
            return false;
        }
        // A fraction or an exponent makes a floating-point number: for the parser to read.
        if (at_ != end_ && (*at_ == '.' || *at_ == 'e' || *at_ == 'E')) {
            return false;
        }
        value = 0;
        for (const char* d = digits; d != at_; ++d) {
            value = value * 10 + (*d - '0');
        }
        value = negative ? -value : value;
        text = std::string_view(start, static_cast<std::size_t>(at_ - start));
        return true;
    }

    bool literal(std::string_view word) {
        if (static_cast<std::size_t>(end_ - at_) < word.size() ||
            std::string_view(at_, word.size()) != word) {
            return false;
        }
        at_ += word.size();
        return true;
    }

    const char* position() const { return at_; }

private:
    const char* at_;
    const char* end_;
};

// A top-level member's value as far as the request needs it.
struct plain_value {
    enum kind_t { missing, string, integer, literal, nested } kind = missing;
    std::string_view text; // a string's value, an integer's or a literal's own text
    std::int64_t number = 0;
    bool truth = false; // for the literal true
};

bool value(scanner& in, plain_value& out, int depth);

bool members(scanner& in, int depth) {
    in.skip_space();
    if (in.take('}')) {
        return true;
    }
    while (true) {
        std::string_view name;
        plain_value ignored;
        in.skip_space();
        if (!in.string(name)) {
            return false;
        }
        in.skip_space();
        if (!in.take(':') || !value(in, ignored, depth + 1)) {
            return false;
        }
        in.skip_space();
        if (in.take('}')) {
            return true;
        }
        if (!in.take(',')) {
            return false;
        }
    }
}

bool elements(scanner& in, int depth) {
    in.skip_space();
    if (in.take(']')) {
        return true;
    }
    while (true) {
        plain_value ignored;
        if (!value(in, ignored, depth + 1)) {
            return false;
        }
        in.skip_space();
        if (in.take(']')) {
            return true;
        }
        if (!in.take(',')) {
            return false;
        }
    }
}

// One value; nesting beyond a depth that no request needs is left to the parser.
bool value(scanner& in, plain_value& out, int depth) {
    in.skip_space();
    const char* start = in.position();
    switch (in.peek()) {
    case '"':
        out.kind = plain_value::string;
        return in.string(out.text);
    case '{':
        out.kind = plain_value::nested;
        in.take('{');
        return depth < 64 && members(in, depth);
    case '[':
        out.kind = plain_value::nested;
        in.take('[');
        return depth < 64 && elements(in, depth);
    case 't':
    case 'f':
    case 'n':
        out.kind = plain_value::literal;
        out.truth = in.peek() == 't';
        if (!in.literal("true") && !in.literal("false") && !in.literal("null")) {
            return false;
        }
        out.text = std::string_view(start, static_cast<std::size_t>(in.position() - start));
        return true;
    default:
        out.kind = plain_value::integer;
        return in.integer(out.text, out.number);
    }
}

} // namespace

bool read_plain_request(std::string_view text, request_fields& out) {
    scanner in(text);
    in.skip_space();
    if (!in.take('{')) {
        return false;
    }
    // The top-level members, the last of each name counting, as in the parsed object.
    plain_value type, code, id;
    in.skip_space();
    if (!in.take('}')) {
        while (true) {
            std::string_view name;
            in.skip_space();
            if (!in.string(name)) {
                return false;
            }
            in.skip_space();
            plain_value member;
            if (!in.take(':') || !value(in, member, 1)) {
                return false;
            }
            if (name == "type") {
                type = member;
            } else if (name == "code") {
                code = member;
            } else if (name == "id") {
                id = member;
            }
            in.skip_space();
            if (in.take('}')) {
                break;
            }
            if (!in.take(',')) {
                return false;
            }
        }
    }
    in.skip_space();
    if (!in.at_end() || code.kind == plain_value::nested || id.kind == plain_value::nested) {
        return false;
    }
    // "type": an integer keeps its low 32 bits, true and false are 1 and 0; anything else (a
    // missing or ill-typed type included) is the parser's to judge.
    if (type.kind == plain_value::integer) {
        out.type =
            static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(type.number)));
    } else if (type.kind == plain_value::literal && type.text != "null") {
        out.type = type.truth ? 1 : 0;
    } else {
        return false;
    }
    if (out.type > 2) {
        return true;
    }
    // The code text is the compact text without double quotes; the id text the compact text.
    if (code.kind == plain_value::missing) {
        out.code.assign("null");
    } else {
        out.code.assign(code.text.data(), code.text.size());
    }
    if (id.kind == plain_value::missing) {
        out.id.assign("null");
    } else if (id.kind == plain_value::string) {
        out.id.assign(1, '"');
        out.id.append(id.text.data(), id.text.size());
        out.id.push_back('"');
    } else {
        out.id.assign(id.text.data(), id.text.size());
    }
    return true;
}
