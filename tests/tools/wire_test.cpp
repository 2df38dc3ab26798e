// The requests vextra-local builds, the framing of replies, the checks a reply must pass, and
// the exchange lines that other programs read back.
#include "tools/exchange_line.h"
#include "tools/local_wire.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

// The whole text is compared, not parsed fields, so the order id, type, code, viewer and the
// absence of spaces are part of the rule. Moving a field in build_request fails here even though
// the JSON would mean the same.
TEST(vextra_local_request, has_the_services_fields_in_its_order) {
    EXPECT_EQ(build_request(7, 1, "add_ball", "vextra-local"),
              R"({"id":7,"type":1,"code":"add_ball","viewer":"vextra-local"})");
    EXPECT_EQ(build_request(12, 0, "no_guide", "a \"quoted\" \\ viewer\n"),
              R"({"id":12,"type":0,"code":"no_guide","viewer":"a \"quoted\" \\ viewer\n"})");
    EXPECT_EQ(build_request(1, -3, "nudge", "Zoë"),
              "{\"id\":1,\"type\":-3,\"code\":\"nudge\",\"viewer\":\"Zoë\"}");
    // The byte c3 opens a two-byte UTF-8 sequence and nothing follows it, so the viewer is not
    // valid UTF-8. build_request then yields no request at all, not a repaired one.
    EXPECT_FALSE(build_request(1, 1, "nudge", "\xc3"));
}

// Takes replies until framer_next has none left. An unfinished tail stays in the framer, so a test
// can add a piece, drain, and add the next piece to the same framer.
std::vector<framed_reply> drain(reply_framer& framer) {
    std::vector<framed_reply> out;
    while (auto reply = framer_next(framer)) {
        out.push_back(*reply);
    }
    return out;
}

TEST(vextra_local_framing, assembles_pieces_and_splits_several_replies) {
    reply_framer framer;
    const std::string a = "{\"id\":1,\"status\":0}";
    framer_add(framer, a.data(), 5);
    // The first five bytes are {"id" with no NUL after them, so no reply is complete yet.
    EXPECT_TRUE(drain(framer).empty());
    // The s suffix keeps the literal's full length. Built from a plain char pointer, the string
    // would end at the first \0 and the second reply would be lost.
    const std::string rest = a.substr(5) + "\0{\"id\":2,\"status\":3}\0{\"id\""s;
    framer_add(framer, rest.data(), rest.size());
    const auto replies = drain(framer);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0].text, a);
    EXPECT_EQ(replies[1].text, "{\"id\":2,\"status\":3}");
    // Bytes after the last NUL are the start of a reply still to come and must wait in pending.
    EXPECT_EQ(framer.pending, "{\"id\"");
}

TEST(vextra_local_framing, drops_a_reply_without_nul_and_reads_the_next_one) {
    const std::size_t bound = reply_framer::reply_bound;
    // At the bound exactly: still a reply.
    reply_framer at_bound;
    // The bound counts the text without its NUL: bound bytes plus the NUL pass, while bound + 1
    // bytes of text are too long.
    const std::string whole = std::string(bound, 'x') + '\0';
    framer_add(at_bound, whole.data(), whole.size());
    auto replies = drain(at_bound);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(replies[0].too_long);

    // One byte more, arriving in two pieces with its NUL in the second: reported once, then
    // the reply after it is read normally.
    reply_framer framer;
    const std::string first = std::string(bound + 1, 'y');
    framer_add(framer, first.data(), first.size());
    replies = drain(framer);
    // The reply is reported as soon as it passes the bound, before its NUL has come. Waiting for
    // the end would let pending grow without limit.
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_TRUE(replies[0].too_long);
    // Only the first 64 bytes of an over-long reply are handed on, enough to show what it looked
    // like.
    EXPECT_EQ(replies[0].text, std::string(64, 'y'));
    // The leading yyyy still belongs to the reply reported above. The framer has to skip it
    // through its NUL without a second report, which is why one reply is expected below and not
    // two.
    const std::string second = "yyyy\0{\"id\":4,\"status\":0}\0"s;
    framer_add(framer, second.data(), second.size());
    replies = drain(framer);
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_FALSE(replies[0].too_long);
    EXPECT_EQ(replies[0].text, "{\"id\":4,\"status\":0}");

    // A long one whose NUL is already there.
    reply_framer both;
    const std::string bytes = std::string(bound + 10, 'z') + "\0{\"id\":5,\"status\":0}\0"s;
    framer_add(both, bytes.data(), bytes.size());
    replies = drain(both);
    // Here the long reply ends inside the same piece. The framer must not go on skipping to the
    // following NUL, or it would swallow the reply with id 5.
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_TRUE(replies[0].too_long);
    EXPECT_EQ(replies[1].text, "{\"id\":5,\"status\":0}");
}

// Every text is checked against request 5. A lower positive id such as 2 is a late answer to an
// earlier request, while 6 and 0 are broken. Field order and surrounding spaces do not matter, but
// a quoted "5", a fractional status or text after the closing brace does.
TEST(vextra_local_reply, is_believed_only_when_it_answers_the_request) {
    const struct {
        const char* text;
        reply_kind kind;
        int status;
        const char* problem;
    } cases[] = {
        {R"({"id":5,"status":0})", reply_kind::answer, 0, ""},
        {R"( {"status":3,"id":5} )", reply_kind::answer, 3, ""},
        {R"({"id":5,"status":200})", reply_kind::answer, 200, ""},
        {R"({"id":2,"status":0})", reply_kind::late, 0, ""},
        {R"({"id":6,"status":0})", reply_kind::broken, 0, "id 6, expected 5"},
        {R"({"id":0,"status":0})", reply_kind::broken, 0, "id 0, expected 5"},
        {R"({"id":"5","status":0})", reply_kind::broken, 0, "no whole-number \"id\""},
        {R"({"status":0})", reply_kind::broken, 0, "no whole-number \"id\""},
        {R"({"id":5})", reply_kind::broken, 0, "no \"status\" from 0 to 255"},
        {R"({"id":5,"status":-1})", reply_kind::broken, 0, "no \"status\" from 0 to 255"},
        {R"({"id":5,"status":0.5})", reply_kind::broken, 0, "no \"status\" from 0 to 255"},
        {R"({"id":5,"status":0}x)", reply_kind::broken, 0, "not JSON"},
        {"OK", reply_kind::broken, 0, "not JSON"},
        {"", reply_kind::broken, 0, "not JSON"},
        {"[5,0]", reply_kind::broken, 0, "not a JSON object"},
    };
    for (const auto& c : cases) {
        const reply_verdict verdict = check_reply(c.text, 5);
        EXPECT_EQ(verdict.kind, c.kind) << c.text;
        EXPECT_EQ(verdict.problem, c.problem) << c.text;
        // A broken reply has no status to rely on, so the 0 in those rows only fills the column
        // and is not compared.
        if (c.kind != reply_kind::broken) {
            EXPECT_EQ(verdict.status, c.status) << c.text;
        }
    }
}

TEST(vextra_local_reply, outside_bytes_are_printed_harmlessly) {
    // Control bytes and 7F become \x with two upper-case hex digits: the newline, byte 10, is
    // printed as \x0A and cannot split a line of output.
    EXPECT_EQ(printable("a\nb\x01\x7f"), "a\\x0Ab\\x01\\x7F");
    // The second argument limits the text kept, not the result: 300 letters with a limit of 10
    // give 10 letters plus three dots.
    EXPECT_EQ(printable(std::string(300, 'q'), 10), std::string(10, 'q') + "...");
}

// Each row goes both ways: the fields are formatted to the text, and the text is parsed back. The
// result is not a field of the line, so parse_exchange has to work it out from the wording. The
// second row has the separator inside the reply's JSON, and the meaning must still come out whole;
// the last row has nothing sent, so that part is left out.
TEST(vextra_local_exchange_line, reads_back_what_is_printed) {
    const struct {
        exchange line;
        const char* text;
        exchange_result result;
    } cases[] = {
        {{3, "add_ball", R"({"id":3})", R"(reply {"id":3,"status":0})", "success"},
         R"(#3 add_ball | sent {"id":3} | reply {"id":3,"status":0} | success)",
         exchange_result::accepted},
        {{4, "no_guide", "{}", R"(reply {"a":" | "})", "retry: again in 1000 ms (1 of 10)"},
         R"(#4 no_guide | sent {} | reply {"a":" | "} | retry: again in 1000 ms (1 of 10))",
         exchange_result::retrying},
        {{5, "nudge", "{}", "no reply", "no reply within 3000 ms"},
         "#5 nudge | sent {} | no reply | no reply within 3000 ms",
         exchange_result::failed},
        {{2, "dapper", "", "late reply {}", "came after its time-out; not counted"},
         "#2 dapper | late reply {} | came after its time-out; not counted",
         exchange_result::late},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_exchange(c.line), c.text);
        const auto read = parse_exchange(c.text);
        ASSERT_TRUE(read) << c.text;
        EXPECT_EQ(read->id, c.line.id);
        EXPECT_EQ(read->code, c.line.code);
        EXPECT_EQ(read->meaning, c.line.meaning);
        EXPECT_EQ(read->result, c.result) << c.text;
    }
    // Other output of the same program, an id that is not a number and a line without its parts
    // all give nothing. The demo relies on this to tell exchange lines from the rest.
    EXPECT_FALSE(parse_exchange("vextra-local: the module connected."));
    EXPECT_FALSE(parse_exchange("#x add_ball | a | b"));
    EXPECT_FALSE(parse_exchange("#1"));
}

} // namespace
