// log_text: the controls of outside text become \u escapes; everything else stays byte for byte.
#include "common/log_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct escape_case {
    std::string text;
    const char* logged;
};

TEST(LogText, ControlsBecomeEscapesAndTheRestStays) {
    const escape_case cases[] = {
        {"\"plain id\"", "\"plain id\""},
        {"%n%s", "%n%s"},
        {std::string("a\0b", 3), "a\\u0000b"},
        {"line\nforged\r", "line\\u000aforged\\u000d"},
        {"\x1b[2J\x1f", "\\u001b[2J\\u001f"},
        {"del\x7f", "del\\u007f"},
        {"\xc2\x80\xc2\x85\xc2\x9f", "\\u0080\\u0085\\u009f"},
        {"\xe2\x80\xa8 \xe2\x80\xa9", "\\u2028 \\u2029"},
        // Neighbours that are no controls: U+00A0, U+00E9, U+2027, U+202A, U+1F600.
        {"\xc2\xa0\xc3\xa9\xe2\x80\xa7\xe2\x80\xaa\xf0\x9f\x98\x80",
         "\xc2\xa0\xc3\xa9\xe2\x80\xa7\xe2\x80\xaa\xf0\x9f\x98\x80"},
        // A sequence cut off at the end of the text is kept as it is, not read past.
        {"\xc2", "\xc2"},
        {"\xe2\x80", "\xe2\x80"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(log_text(c.text), c.logged) << c.logged;
    }
}

} // namespace
