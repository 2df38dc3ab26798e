// The inbox on its own: how bytes from many receives become requests.
#include "client/inbox.h"

#include <gtest/gtest.h>

#include <string>

namespace {

bool append(request_inbox& inbox, const std::string& bytes) {
    return inbox_append(inbox, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

TEST(inbox, keeps_what_follows_a_request) {
    request_inbox inbox;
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
    EXPECT_TRUE(append(inbox, std::string(100, 'a') + std::string("\0ok\0", 4)));
    ASSERT_TRUE(inbox_has_request(inbox));
    EXPECT_EQ(inbox_front(inbox), "ok");
}

TEST(inbox, the_empty_request_is_a_request) {
    request_inbox inbox;
    append(inbox, std::string("\0", 1));
    ASSERT_TRUE(inbox_has_request(inbox));
    EXPECT_EQ(inbox_front(inbox), "");
}

} // namespace
