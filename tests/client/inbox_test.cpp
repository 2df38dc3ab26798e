// The inbox on its own: how bytes from many receives become requests.
#include "client/inbox.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The room a receive would be given now (after any move to the front that is due).
std::size_t inbox_room(request_inbox& inbox) {
    std::size_t room = 0;
    inbox_space(inbox, room);
    return room;
}

// A receive of bytes, as the client makes one: into the inbox's space, at most its room, then
// committed. Returns how many oversized requests it dropped.
std::size_t append(request_inbox& inbox, const std::string& bytes) {
    std::size_t room = 0;
    char* space = inbox_space(inbox, room);
    const std::size_t count = bytes.size() < room ? bytes.size() : room;
    std::memcpy(space, bytes.data(), count);
    return inbox_commit(inbox, count);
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

// Taking requests off moves an offset; once the room behind the waiting bytes runs short they are
// moved to the front, a request still in pieces with them, and nothing is lost or reordered.
TEST(inbox, waiting_requests_are_moved_to_the_front_whole_when_room_runs_short) {
    request_inbox inbox;
    auto numbered = [](int n) { return std::to_string(n) + std::string(1000, 'r'); };
    std::string bytes;
    for (int n = 0; n < 40; ++n) {
        bytes += numbered(n) + '\0';
    }
    append(inbox, bytes + "part"); // 40 requests, and the start of one more
    for (int n = 0; n < 21; ++n) {
        ASSERT_EQ(inbox_front(inbox), numbered(n));
        inbox_pop(inbox);
    }
    const std::size_t room_before = request_inbox::capacity - inbox.size;
    EXPECT_GT(inbox_room(inbox), room_before); // moved: the room taken off the front is free again
    append(inbox, std::string("ial") + '\0' + numbered(99) + '\0');
    for (int n = 21; n < 40; ++n) {
        ASSERT_EQ(inbox_front(inbox), numbered(n));
        inbox_pop(inbox);
    }
    EXPECT_EQ(inbox_front(inbox), "partial");
    inbox_pop(inbox);
    EXPECT_EQ(inbox_front(inbox), numbered(99));
    inbox_pop(inbox);
    EXPECT_FALSE(inbox_has_request(inbox));
}

// Taking off the last waiting request frees the whole inbox, but a drop under way goes on.
TEST(inbox, a_drop_under_way_outlasts_the_last_request_taken_off) {
    request_inbox inbox;
    EXPECT_TRUE(append(inbox, std::string("ok\0", 3) + std::string(2000, 'j')));
    EXPECT_EQ(inbox_front(inbox), "ok");
    inbox_pop(inbox);
    EXPECT_EQ(inbox_room(inbox), request_inbox::capacity);
    EXPECT_FALSE(append(inbox, std::string("jjj\0next\0", 9)));
    EXPECT_EQ(inbox_front(inbox), "next");
}

TEST(inbox, every_oversized_request_of_one_append_is_counted) {
    request_inbox inbox;
    const std::string junk = std::string(1500, 'j') + '\0';
    EXPECT_EQ(append(inbox, junk + "ok" + '\0' + junk + junk), 3u);
    EXPECT_EQ(inbox_front(inbox), "ok");
}

} // namespace
