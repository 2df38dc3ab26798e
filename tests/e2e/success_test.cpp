// The real zonkel-vx.dll in zonkel-sim under Wine: an effect answered success always changes the
// game, within the moment it is due (at once, the next turn start, shot or peg hit); and with
// each protection change the module needs refused, one site at a time, start-up (or the turn
// start) warns, the effects that need the site answer retry and every other one answers as usual.
#include "tests/e2e/e2e_fixture.h"
#include "tests/support/effect_codes.h"

#include <sstream>
#include <string>
#include <vector>

namespace {

bool deluxe_only(const std::string& code) {
    return code == "dapper" || code == "lock_shot" || code == "toggle_colorblind";
}

// What each edition answers in an open window when every step succeeded.
int usual_status(bool deluxe, const std::string& code) {
    return (deluxe ? code == "electrobolt" : deluxe_only(code)) ? 3 : 0;
}

bool has_line_starting(const lines& output, const std::string& prefix, const std::string& ending = "") {
    for (const auto& line : output) {
        if (line.rfind(prefix, 0) == 0 && line.size() >= ending.size() &&
            line.compare(line.size() - ending.size(), ending.size(), ending) == 0) {
            return true;
        }
    }
    return false;
}

// "aim 100 100 -> 37 125 ecx=ok edx=ok eax=ok": whether the routine received other than 100 100.
bool aim_displaced(const lines& output) {
    for (const auto& line : output) {
        if (line.rfind("aim ", 0) == 0) {
            std::istringstream in(line.substr(line.find("->") + 2));
            float x = 0, y = 0;
            return in >> x >> y && (x != 100.0f || y != 100.0f);
        }
    }
    return false;
}

struct success_e2e : testing::TestWithParam<std::string> {
    module_in_game game;
    int id = 0;
    bool deluxe() const { return GetParam() == "deluxe"; }
    std::string call(const std::string& what) const {
        return "call " + std::string(deluxe() ? "Sexy::" : "SexyNights::") + what;
    }

    void begin_board(const std::string& level = "level-1") {
        game.sim->run("level " + level);
        game.sim->run("turn");
    }
    // Sends the code and returns its status (-1 without a reply); the lines of the ticks go to out.
    int answer(const std::string& code, lines* out = nullptr) {
        ++id;
        const auto reply = game.request(code, id, out);
        if (!reply) {
            return -1;
        }
        for (int status : {0, 3}) {
            if (*reply == module_in_game::reply(id, status)) {
                return status;
            }
        }
        return -2;
    }
    lines run_all(const std::vector<std::string>& commands) {
        lines all;
        for (const auto& command : commands) {
            const lines one = game.sim->run(command);
            all.insert(all.end(), one.begin(), one.end());
        }
        return all;
    }

    // Carries the accepted effect to its moment and says whether the sim showed it happen.
    bool shows(const std::string& code, const lines& at_once) {
        const int power = code == "super_guide"   ? 1
                          : code == "multiball"   ? 3
                          : code == "pyramid"     ? 4
                          : code == "flippers"    ? 2
                          : code == "spooky_ball" ? 6
                          : code == "lucky_spin"  ? 13
                          : code == "fireball"    ? 12
                          : code == "zen_ball"    ? 7
                          : code == "electrobolt" ? 14
                          : code == "timebomb"    ? 11
                          : code == "nudge"       ? 10
                                                  : 0;
        if (power != 0) {
            return has_line(game.sim->run("peg 10 20"),
                            call("LogicMgr::DoPowerup(ball, peg, " + std::to_string(power) + ", 0)"));
        }
        if (code == "add_ball") {
            return has_line_starting(at_once, call("LogicMgr::IncNumBalls(1, "));
        }
        if (code == "remove_ball") {
            return has_line_starting(at_once, call("LogicMgr::IncNumBalls(-1, "));
        }
        if (code == "add_board" || code == "remove_board") {
            const bool add = code == "add_board";
            if (deluxe()) {
                // The next board starts with the new count through the ball-count jump.
                return has_line_starting(game.sim->run("board"), add ? "board 11 " : "board 9 ");
            }
            // The next level's first turn hands the game the difference.
            return has_line(run_all({"level next", "turn"}), call(add ? "LogicMgr::IncNumBalls(1, false)"
                                                                      : "LogicMgr::IncNumBalls(-1, true)"));
        }
        if (code == "restart_board") {
            return has_line(at_once, call("Board::Reset()"));
        }
        if (code == "hard_reset") {
            return has_line(at_once, call("ThunderballApp::DoToMenu()"));
        }
        if (code == "toggle_colorblind") {
            return has_line(at_once, call("ThunderballApp::SetColorblind(true)"));
        }
        if (code == "add_jimmy") {
            return has_line_starting(at_once, call("EffectMgr::AddJimmy("));
        }
        if (code == "dapper") {
            return has_line(game.sim->run("turn"), call("LogicMgr::SetWearHat(1)"));
        }
        if (code == "boulder_ball" || code == "feather_ball") {
            return has_line_starting(game.sim->run("turn"), "mem ball_gravity ",
                                     code == "boulder_ball" ? "-> 0.5" : "-> 0.02");
        }
        if (code == "no_guide") {
            const lines turn = game.sim->run("turn");
            return has_line(turn, "mem guide1 0x28 -> 0x00") && has_line(turn, "mem guide2 0x28 -> 0x00");
        }
        if (code == "offset_shoot") {
            // A drawn offset may be 0 and 0 (1 in 20451): a second accepted turn draws again.
            if (answer(code) != 0) {
                return false;
            }
            for (int turn = 0; turn < 2; ++turn) {
                game.sim->run("turn");
                if (aim_displaced(game.sim->run("aim 100 100"))) {
                    return true;
                }
                game.sim->run("shot");
            }
            return false;
        }
        if (code == "lock_shot") {
            // The next shot takes the lock; the ticks after it hold the gun at its angle.
            const lines shot = game.sim->run("shot");
            const lines tick = game.sim->run("tick");
            game.sim->run("shot"); // releases it
            return has_line(shot, call("LogicMgr::GetGunAngleDegrees()")) &&
                   has_line_starting(tick, call("LogicMgr::SetGunAngleDegrees("));
        }
        ADD_FAILURE() << "no moment known for " << code;
        return false;
    }
};

TEST_P(success_e2e, every_success_of_every_code_shows_in_the_game) {
    game.start(GetParam());
    for (const char* code : effect_codes) {
        begin_board();
        game.sim->run("balls 5");
        lines at_once;
        const int status = answer(code, &at_once);
        ASSERT_EQ(status, usual_status(deluxe(), code)) << code << "\n" << printed(at_once);
        if (status == 0) {
            EXPECT_TRUE(shows(code, at_once)) << code << "\n" << printed(game.sim->transcript());
        }
        game.sim->run("shot"); // uses up any turn effect, before the next code
    }
    EXPECT_TRUE(with_prefix(game.sim->transcript(), "crash").empty());
}

struct refused_site {
    const char* edition;
    const char* address;            // as given to --refuse-protect
    const char* refused_line;       // the sim's
    const char* warning;            // the module's
    std::vector<std::string> needs; // the codes that then answer retry
    bool at_turn_start;             // the site is written at every turn start, not at start-up
};

void PrintTo(const refused_site& site, std::ostream* out) {
    *out << site.edition << " " << site.address;
}

const refused_site refused_sites[] = {
    {"deluxe",
     "0x4a781b",
     "refused protect 0x004a781b 4",
     "[ WARNING ][setup_deluxe]: Could not patch the greeting at 0x4a781b!",
     {},
     false},
    {"deluxe",
     "0x45de5c",
     "refused protect 0x0045de5c 5",
     "[ WARNING ][setup_deluxe]: Could not patch the ball-count jump at 0x45de5c!",
     {"add_board", "remove_board"},
     false},
    {"deluxe",
     "0x474e60",
     "refused protect 0x00474e60 5",
     "[ WARNING ][enable_aim_hook]: Could not put the aim hook at 0x474e60 in force!",
     {"offset_shoot"},
     false},
    {"deluxe",
     "0x4754ac",
     "refused protect 0x004754ac 1",
     "[ WARNING ][on_turn_start]: Could not write the guide bytes at 0x4754ac!",
     {"no_guide"},
     true},
    {"deluxe",
     "0x4754af",
     "refused protect 0x004754af 1",
     "[ WARNING ][on_turn_start]: Could not write the guide bytes at 0x4754af!",
     {"no_guide"},
     true},
    {"deluxe",
     "0x649d80",
     "refused protect 0x00649d80 4",
     "[ WARNING ][on_turn_start]: Could not write the ball gravity at 0x649d80!",
     {"boulder_ball", "feather_ball"},
     true},
    {"nights",
     "0x4bfd00",
     "refused protect 0x004bfd00 4",
     "[ WARNING ][setup_nights]: Could not patch the greeting at 0x4bfd00!",
     {},
     false},
    {"nights",
     "0x492470",
     "refused protect 0x00492470 5",
     "[ WARNING ][enable_aim_hook]: Could not put the aim hook at 0x492470 in force!",
     {"offset_shoot"},
     false},
    {"nights",
     "0x49968f",
     "refused protect 0x0049968f 1",
     "[ WARNING ][on_turn_start]: Could not write the guide bytes at 0x49968f!",
     {"no_guide"},
     true},
    {"nights",
     "0x6c77cc",
     "refused protect 0x006c77cc 4",
     "[ WARNING ][on_turn_start]: Could not write the ball gravity at 0x6c77cc!",
     {"boulder_ball", "feather_ball"},
     true},
};

struct refused_e2e : testing::TestWithParam<refused_site> {
    module_in_game game;
};

TEST_P(refused_e2e, the_step_warns_and_only_the_effects_that_need_it_answer_retry) {
    const refused_site& site = GetParam();
    const bool deluxe = std::string(site.edition) == "deluxe";
    game.start(site.edition, true, std::string("--refuse-protect ") + site.address);
    lines first_turn;
    for (const auto& command : {"level level-1", "turn"}) {
        const lines one = game.sim->run(command);
        first_turn.insert(first_turn.end(), one.begin(), one.end());
    }
    const lines& warned_in = site.at_turn_start ? first_turn : game.startup;
    EXPECT_TRUE(has_line(warned_in, site.warning)) << printed(warned_in);
    EXPECT_TRUE(has_line(warned_in, site.refused_line)) << printed(warned_in);
    if (site.at_turn_start) {
        // Nothing of the site changed: the guide stays whole, the gravity as it was.
        EXPECT_TRUE(with_prefix(first_turn, "mem ").empty()) << printed(first_turn);
    }
    int id = 0;
    for (const char* code : effect_codes) {
        game.sim->run("level level-1");
        game.sim->run("turn");
        game.sim->run("balls 5");
        ++id;
        bool needed = false;
        for (const auto& need : site.needs) {
            needed = needed || need == code;
        }
        const int expected = needed ? 3 : usual_status(deluxe, code);
        EXPECT_EQ(game.request(code, id), module_in_game::reply(id, expected)) << code;
        game.sim->run("shot");
    }
    // Logged once, however many turns met the refused site.
    const lines all = game.sim->transcript();
    EXPECT_EQ(std::count(all.begin(), all.end(), site.warning), 1);
    EXPECT_TRUE(with_prefix(all, "crash").empty());
}

INSTANTIATE_TEST_SUITE_P(editions, success_e2e, testing::Values("deluxe", "nights"),
                         [](const testing::TestParamInfo<std::string>& edition) { return edition.param; });

INSTANTIATE_TEST_SUITE_P(sites, refused_e2e, testing::ValuesIn(refused_sites),
                         [](const testing::TestParamInfo<refused_site>& site) {
                             return std::string(site.param.edition) + "_" + site.param.address;
                         });

} // namespace
