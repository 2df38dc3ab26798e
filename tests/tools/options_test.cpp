// vextra-local's command line, its script files, and its list of codes: the module's own.
#include "tests/support/effect_codes.h"
#include "tools/effect_list.h"
#include "tools/local_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using words = std::vector<std::string>;

// The order counts as well as the names, because the interactive prompt lets a person pick an
// effect by its number. A code added to one list must go to the same place in the other.
TEST(vextra_local_codes, are_the_modules_catalogue_in_its_order) {
    // Stops at a size mismatch, so the loop never indexes past the shorter list.
    ASSERT_EQ(effect_rows.size(), effect_codes.size());
    for (std::size_t i = 0; i < effect_rows.size(); ++i) {
        EXPECT_STREQ(effect_rows[i].code, effect_codes[i]) << "entry " << i + 1;
    }
    // Lookup is by exact spelling: different case or an empty code gives null and not a near
    // match.
    EXPECT_EQ(find_effect("Add_Ball"), nullptr);
    EXPECT_EQ(find_effect(""), nullptr);
    ASSERT_NE(find_effect("nudge"), nullptr);
    EXPECT_EQ(find_effect("nudge")->kind, effect_kind::peg_hit);
}

// Mixes "--name value" with "--name=value" and puts codes between the options. The codes must keep
// their order, and an option's value must not be taken for a code.
TEST(vextra_local_arguments, read_codes_and_options_in_either_form) {
    const auto parsed =
        parse_arguments({"--retry-ms", "250", "add_ball", "--retries=3", "--type", "0", "no_guide",
                         "--timeout-ms=40", "--wait-s", "5", "--viewer", "Émile"});
    // The options are absent when parsing fails, so this must hold before they are dereferenced;
    // the error text then tells why.
    ASSERT_TRUE(parsed.options) << parsed.error;
    const local_options& o = *parsed.options;
    EXPECT_EQ(o.mode, input_mode::codes);
    ASSERT_EQ(o.effects.size(), 2u);
    EXPECT_EQ(o.effects[0].code, "add_ball");
    EXPECT_EQ(o.effects[1].code, "no_guide");
    EXPECT_EQ(o.retry_ms, 250);
    EXPECT_EQ(o.retries, 3);
    EXPECT_EQ(o.type, 0);
    EXPECT_EQ(o.timeout_ms, 40);
    EXPECT_EQ(o.wait_s, 5);
    EXPECT_EQ(o.viewer, "Émile");

    const auto defaults = parse_arguments({"--interactive"});
    ASSERT_TRUE(defaults.options);
    EXPECT_EQ(defaults.options->mode, input_mode::interactive);
    // These defaults apply when an option is not given: type 1, 1000 ms between retries, 10
    // retries.
    EXPECT_EQ(defaults.options->type, 1);
    EXPECT_EQ(defaults.options->retry_ms, 1000);
    EXPECT_EQ(defaults.options->retries, 10);

    const auto script = parse_arguments({"--script", "stream.txt"});
    ASSERT_TRUE(script.options);
    EXPECT_EQ(script.options->mode, input_mode::script);
    EXPECT_EQ(script.options->script_path, "stream.txt");

    // The lowest 32-bit value is still accepted. Its counterpart among the refused cases is
    // 2147483648, one above the highest.
    EXPECT_EQ(parse_arguments({"--type", "-2147483648", "add_ball"}).options->type, INT32_MIN);
    // Help is reported even when effects are named beside it.
    EXPECT_TRUE(parse_arguments({"add_ball", "--help"}).help);
}

// The cases sit at the edges of what is allowed: -1 retries is one below the range, a time-out of
// 0 is one below its minimum of 1, 1e3 is a number but not in whole-number form, and the byte 0xff
// never occurs in valid UTF-8.
TEST(vextra_local_arguments, refuse_what_cannot_be_sent_before_anything_is) {
    const struct {
        words args;
        const char* error_part;
    } cases[] = {
        {{}, "name the effects"},
        {{"add_ball", "--interactive"}, "only one of them"},
        {{"--script", "a", "--interactive"}, "only one of them"},
        {{"add_ball", "extra_ball"},
         "unknown effect code \"extra_ball\"; the module knows: add_ball, remove_ball"},
        {{"ADD_BALL"}, "unknown effect code"},
        {{"--retries"}, "--retries needs a value"},
        {{"--retries", "-1", "add_ball"}, "--retries takes a whole number from 0 to 1000"},
        {{"--retry-ms", "1e3", "add_ball"}, "--retry-ms takes a whole number"},
        {{"--timeout-ms", "0", "add_ball"}, "--timeout-ms takes a whole number from 1"},
        {{"--type", "2147483648", "add_ball"}, "--type takes a whole number"},
        {{"--port", "1", "add_ball"}, "unknown option --port"},
        {{"--interactive=yes"}, "takes no value"},
        {{"--viewer", "\xff", "add_ball"}, "not valid UTF-8"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_arguments(c.args);
        // A refusal has two sides: no options to act on, and a message holding the given part.
        // Only a part is compared, so the rest of the wording may change.
        EXPECT_FALSE(parsed.options) << c.error_part;
        EXPECT_NE(parsed.error.find(c.error_part), std::string::npos) << parsed.error;
    }
}

// The text mixes CRLF and LF line ends, puts a tab before a comment and leaves the last line
// without a newline. All three effects must still be read.
TEST(vextra_local_script, reads_codes_waits_comments_and_blank_lines) {
    const auto script = parse_script("# warm-up\r\n"
                                     "add_ball 500\r\n"
                                     "\n"
                                     "   no_guide\t  # while the turn runs\n"
                                     "multiball 0",
                                     "stream.txt");
    ASSERT_EQ(script.error, "");
    ASSERT_EQ(script.effects.size(), 3u);
    EXPECT_EQ(script.effects[0].code, "add_ball");
    // The carriage return after 500 must not become part of the number.
    EXPECT_EQ(script.effects[0].wait_ms, 500);
    EXPECT_EQ(script.effects[1].code, "no_guide");
    // A line without a wait means 0 ms, the same as the written 0 in the last line.
    EXPECT_EQ(script.effects[1].wait_ms, 0);
    EXPECT_EQ(script.effects[2].code, "multiball");
}

TEST(vextra_local_script, names_the_line_of_an_error) {
    const struct {
        const char* text;
        const char* error;
    } cases[] = {
        {"add_ball\nfly 10\n", "s.txt:2: unknown effect code \"fly\""},
        {"add_ball 10 20\n", "s.txt:1: expected CODE [wait-ms]"},
        {"\n\nadd_ball -5\n", "s.txt:3: the wait must be a whole number"},
        {"add_ball 5s\n", "s.txt:1: the wait must be"},
        {"# nothing\n\n", "s.txt: the script names no effect"},
    };
    for (const auto& c : cases) {
        const auto script = parse_script(c.text, "s.txt");
        // rfind with position 0 can match only at the start, so this is a prefix test: the message
        // must begin with the file and line.
        EXPECT_EQ(script.error.rfind(c.error, 0), 0u) << script.error;
    }
}

} // namespace
