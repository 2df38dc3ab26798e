// The module's random source is seeded from the device at every load: several starts of the
// real module do not all draw the same aim offset. A fixed seed gives every start the same one;
// with the device's seed, 401 x 51 offsets, all three meet by chance about once in 400 million.
#include "tests/e2e/e2e_fixture.h"

#include <set>
#include <sstream>
#include <string>
#include <utility>

namespace {

// "aim 100 100 -> X Y ..." : where the aiming routine received the aim.
bool aim_of(const lines& output, std::pair<float, float>& aim) {
    for (const auto& line : output) {
        if (line.rfind("aim ", 0) == 0 && line.find("->") != std::string::npos) {
            std::istringstream in(line.substr(line.find("->") + 2));
            return static_cast<bool>(in >> aim.first >> aim.second);
        }
    }
    return false;
}

TEST(random_source_e2e, three_starts_do_not_all_draw_the_same_aim_offset) {
    std::set<std::pair<float, float>> offsets;
    for (int start = 0; start < 3; ++start) {
        module_in_game game;
        game.start("deluxe");
        game.sim->run("level level-1");
        game.sim->run("turn");
        ASSERT_EQ(game.request("offset_shoot", 1), module_in_game::reply(1, 0));
        game.sim->run("turn"); // draws the offset
        std::pair<float, float> aim;
        ASSERT_TRUE(aim_of(game.sim->run("aim 100 100"), aim)) << "start " << start + 1;
        offsets.insert(aim);
    }
    EXPECT_GT(offsets.size(), 1u);
}

} // namespace
