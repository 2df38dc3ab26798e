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
        // The marks that reorder a line as it is shown, at both ends of each range, and U+FEFF.
        {"\xe2\x80\x8e\xe2\x80\x8f\xd8\x9c", "\\u200e\\u200f\\u061c"},
        {"id\xe2\x80\xaa\xe2\x80\xae"
         "di",
         "id\\u202a\\u202edi"},
        {"\xe2\x81\xa6\xe2\x81\xa9", "\\u2066\\u2069"},
        {"\xef\xbb\xbf"
         "7",
         "\\ufeff7"},
        // Neighbours that are none of those: U+00A0, U+00E9, U+200D, U+2027, U+202F, U+2065,
        // U+206A, U+061B, U+061D, U+FEFE, U+FFBF, U+1F600.
        {"\xc2\xa0\xc3\xa9\xe2\x80\x8d\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xd8\x9b\xd8\x9d"
         "\xef\xbb\xbe\xef\xbe\xbf\xf0\x9f\x98\x80",
         "\xc2\xa0\xc3\xa9\xe2\x80\x8d\xe2\x80\xa7\xe2\x80\xaf\xe2\x81\xa5\xe2\x81\xaa\xd8\x9b\xd8\x9d"
         "\xef\xbb\xbe\xef\xbe\xbf\xf0\x9f\x98\x80"},
        // A sequence cut off at the end of the text is kept as it is, not read past.
        {"\xc2", "\xc2"},
        {"\xe2\x80", "\xe2\x80"},
        {"\xef\xbb", "\xef\xbb"},
        {"\xd8", "\xd8"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(log_text(c.text), c.logged) << c.logged;
    }
}

} // namespace
