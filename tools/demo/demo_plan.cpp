// The session's steps in order, and the check that each accepted effect showed.
#include "tools/demo/demo_plan.h"

#include "startup/catalogue.h"

namespace {

// Builds the demo's fixed list of steps and answers questions about it. The small helpers fill in
// the flags and evidence texts, so the table in demo_session reads as a script. demo_codes walks
// that table and uses played_in to drop what an edition does not carry out, while watch_lines
// separately marks which awaited texts have turned up in the sim's output.
demo_step game(std::string command, std::string caption) {
    return {step_kind::game, std::move(command), std::move(caption), false, "", ""};
}

// One text serves both editions. It is copied into each field, because moving it into the first
// would leave nothing dependable for the second.
demo_step effect(std::string code, std::string caption, std::string evidence) {
    return {step_kind::stream, std::move(code), std::move(caption), false, evidence, evidence};
}

demo_step effect(std::string code, std::string caption, std::string deluxe, std::string nights) {
    return {step_kind::stream, std::move(code),  std::move(caption), false,
            std::move(deluxe), std::move(nights)};
}

// A refused step has no evidence to look for, and expect_retry keeps demo_codes from listing it.
demo_step refused(std::string code, std::string caption) {
    return {step_kind::stream, std::move(code), std::move(caption), true, "", ""};
}

} // namespace

const std::vector<demo_step>& demo_session() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid. Order matters: the evidence of feather_ball expects ball_gravity to start from the
    // 0.5 that boulder_ball set.
    static const std::vector<demo_step> steps = {
        game("level Level 1", "Level 1 loads"),
        game("board", "The game sets up the first board"),
        refused("add_ball", "no board is in play yet"),
        game("turn", "The first turn begins: the board is in play"),
        effect("add_ball", "sent again, now that a board is in play", "LogicMgr::IncNumBalls(1,"),
        effect("no_guide", "queued for the next turn", "mem guide1 0x28 -> 0x00"),
        effect("boulder_ball", "queued for the next turn", "mem ball_gravity 0.05 -> 0.5"),
        effect("offset_shoot", "the aim is displaced from now on; announced at the next turn",
               "AddStandardText(\"Offset Shot!\""),
        effect("multiball", "queued for the next peg hit", "DoPowerup(ball, peg, 3, 0)"),
        effect("fireball", "queued for the next peg hit", "DoPowerup(ball, peg, 12, 0)"),
        effect("timebomb", "queued for the next peg hit", "AddStandardText(\"TimeBomb This Turn!\""),
        game("shot", "The player shoots"),
        game("event 14", "The ball is in play: the turn takes no effects now"),
        game("peg 310 220", "The ball hits a peg"),
        game("peg 280 260", "The ball hits another peg"),
        game("turn", "The second turn begins"),
        game("aim 300 100", "The player aims"),
        effect("lock_shot", "queued for the next shot", "LogicMgr::SetGunAngleDegrees(35)"),
        effect("add_board", "the next board gets one ball more", "board 11",
               "LogicMgr::IncNumBalls(1, false)"),
        effect("feather_ball", "queued for a turn after the heavy one", "mem ball_gravity 0.5 -> 0.02"),
        effect("nudge", "queued for the next peg hit", "AddStandardText(\"Nudge This Turn!\""),
        game("angle 35", "The player turns the gun to 35 degrees"),
        game("shot", "The player shoots"),
        game("angle 80", "The player tries to turn the gun to 80 degrees"),
        effect("add_jimmy", "the Jimmy effect at once, while the game ticks with the gun locked",
               "EffectMgr::AddJimmy("),
        game("event 14", "The ball is in play"),
        game("peg 300 200", "The ball hits a peg"),
        game("event 13", "The board is cleared: it ends"),
        game("level Level 2", "Level 2 loads"),
        game("board", "The game sets up the next board"),
        game("turn", "The first turn of the new board begins"),
        effect("hard_reset", "at once", "ThunderballApp::DoToMenu()"),
    };
    return steps;
}

bool played_in(const demo_step& step, bool deluxe) {
    if (step.kind != step_kind::stream) {
        return true;
    }
    for (const effect_row& row : effect_rows) {
        if (step.what == row.code) {
            return carried_out_in(row.editions, deluxe);
        }
    }
    // A code without a row in the catalogue counts as played, so it is not dropped silently.
    return true;
}

std::vector<std::string> demo_codes(bool deluxe) {
    std::vector<std::string> codes;
    for (const demo_step& step : demo_session()) {
        // add_ball stands in the session twice, first refused, then accepted. Only the second adds
        // its code, so the list holds it once.
        if (step.kind == step_kind::stream && !step.expect_retry && played_in(step, deluxe)) {
            codes.push_back(step.what);
        }
    }
    return codes;
}

void watch_lines(std::vector<evidence_watch>& watches, const std::vector<std::string>& sim_lines) {
    for (evidence_watch& watch : watches) {
        for (const std::string& line : sim_lines) {
            // found never goes back to false, so one chunk of lines can follow another. The
            // pattern may stand anywhere in a line, and an empty one would match the first line
            // looked at.
            watch.found = watch.found || line.find(watch.pattern) != std::string::npos;
        }
    }
}
