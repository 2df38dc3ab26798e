// The inbox on its own: how bytes from many receives become requests.
#include "client/inbox.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Feeds bytes to a request_inbox in pieces of chosen sizes and checks which NUL-ended requests
// come out through inbox_front and inbox_pop. The inbox carries its state from one append to the
// next, so the order of calls within a test matters. The result passed on is expected to be true
// only for the append in which a request proves too long.
bool append(request_inbox& inbox, const std::string& bytes) {
    return inbox_append(inbox, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

TEST(inbox, keeps_what_follows_a_request) {
    request_inbox inbox;
    // The explicit length keeps the NULs inside the literal; without it the string would end after
    // "one". The unfinished "thr" has to wait for the next append.
    append(inbox, std::string("one\0two\0thr", 11));
    ASSERT_TRUE(inbox_has_request(inbox));
    EXPECT_EQ(inbox_front(inbox), "one");
    inbox_pop(inbox);
    EXPECT_EQ(inbox_front(inbox), "two");
    inbox_pop(inbox);
    EXPECT_FALSE(inbox_has_request(inbox));
    append(inbox, std::string("ee\0", 3));
    EXPECT_EQ(inbox_front(inbox), "three");
}

TEST(inbox, drops_an_oversized_request_up_to_its_nul_only) {
    request_inbox inbox;
    EXPECT_FALSE(append(inbox, std::string(1000, 'a')));
    EXPECT_TRUE(append(inbox, std::string(24, 'a'))); // 1024 bytes and still no NUL
    EXPECT_FALSE(inbox_has_request(inbox));
    EXPECT_FALSE(append(inbox, std::string(1024, 'b')));       // still inside it: thrown away quietly
    EXPECT_FALSE(append(inbox, std::string("bb\0next\0", 8))); // its end, then a good request
    ASSERT_TRUE(inbox_has_request(inbox));
    EXPECT_EQ(inbox_front(inbox), "next");
}

TEST(inbox, an_oversized_request_whose_nul_came_with_it_is_dropped_whole) {
    request_inbox inbox;
    append(inbox, std::string(1000, 'a'));
    // The request reaches 1100 bytes before its NUL, all within this append, so dropping must stop
    // at that NUL for "ok" to survive.
    EXPECT_TRUE(append(inbox, std::string(100, 'a') + std::string("\0ok\0", 4)));
    ASSERT_TRUE(inbox_has_request(inbox));
    EXPECT_EQ(inbox_front(inbox), "ok");
}

TEST(inbox, empty_texts_are_no_requests_and_take_no_room) {
    request_inbox inbox;
    EXPECT_FALSE(append(inbox, std::string(983, '\0')));
    EXPECT_FALSE(inbox_has_request(inbox));
    EXPECT_EQ(inbox.size, 0u);
    append(inbox, std::string("a\0\0\0b\0", 6));
    EXPECT_EQ(inbox_front(inbox), "a");
    inbox_pop(inbox);
    EXPECT_EQ(inbox_front(inbox), "b");
}

TEST(inbox, a_request_after_many_others_is_checked_for_its_length_too) {
    request_inbox inbox;
    std::string bytes;
    for (int i = 0; i < 40; ++i) {
        bytes += std::string("ok") + '\0';
    }
    // The short requests take 40 * 3 = 120 bytes, so the 1024 bytes of 'x' must be measured from
    // their own start. Dropping them leaves 40 + 1 = 41 requests.
    EXPECT_TRUE(append(inbox, bytes + std::string(1024, 'x') + '\0' + "last" + '\0'));
    int requests = 0;
    std::string last;
    for (; inbox_has_request(inbox); inbox_pop(inbox)) {
        ++requests;
        last = std::string(inbox_front(inbox));
    }
    EXPECT_EQ(requests, 41);
    EXPECT_EQ(last, "last");
}

TEST(inbox, holds_64_kib_of_requests_and_takes_no_more) {
    request_inbox inbox;
    // With its NUL this is 1024 bytes, the longest request that still passes; 64 of them fill
    // 65536 bytes exactly.
    const std::string request = std::string(1023, 'r') + '\0';
    for (int i = 0; i < 64; ++i) {
        ASSERT_GE(inbox_room(inbox), request.size());
        append(inbox, request);
    }
    EXPECT_EQ(inbox_room(inbox), 0u);
    append(inbox, request); // nothing of it fits
    int requests = 0;
    for (; inbox_has_request(inbox); inbox_pop(inbox)) {
        EXPECT_EQ(inbox_front(inbox).size(), 1023u);
        ++requests;
    }
    EXPECT_EQ(requests, 64);
}

} // namespace
