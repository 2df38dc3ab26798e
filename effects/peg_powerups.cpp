// The power-up rows and the peg-hit callback, one body for both editions.
#include "effects/peg_powerups.h"

#include "host/edition.h"

std::int32_t super_guide_pending = 0;
std::int32_t multiball_pending = 0;
std::int32_t pyramid_pending = 0;
std::int32_t flippers_pending = 0;
std::int32_t spooky_ball_pending = 0;
std::int32_t lucky_spin_pending = 0;
std::int32_t fireball_pending = 0;
std::int32_t zen_ball_pending = 0;
std::int32_t electrobolt_pending = 0;
std::int32_t timebomb_pending = 0;
std::int32_t nudge_pending = 0;

std::int32_t multiball_this_turn = 0;
std::int32_t spooky_ball_this_turn = 0;
std::int32_t lucky_spin_this_turn = 0;

const std::array<powerup_row, 11> powerup_rows{{
    {&super_guide_pending, 1, nullptr, 0, nullptr, false},
    {&multiball_pending, 3, &multiball_this_turn, 4, nullptr, false},
    {&pyramid_pending, 4, nullptr, 0, nullptr, false},
    {&flippers_pending, 2, nullptr, 0, nullptr, false},
    {&spooky_ball_pending, 6, &spooky_ball_this_turn, 2, nullptr, false},
    {&lucky_spin_pending, 13, &lucky_spin_this_turn, 1, nullptr, false},
    {&fireball_pending, 12, nullptr, 0, nullptr, false},
    {&zen_ball_pending, 7, nullptr, 0, nullptr, false},
    {&electrobolt_pending, 14, nullptr, 0, nullptr, true},
    {&timebomb_pending, 11, nullptr, 0, "TimeBomb This Turn!", false},
    {&nudge_pending, 10, nullptr, 0, "Nudge This Turn!", false},
}};

void reset_powerup_turn_counts() {
    multiball_this_turn = 0;
    spooky_ball_this_turn = 0;
    lucky_spin_this_turn = 0;
}

namespace {

bool may_grant(const powerup_row& row) {
    if (*row.pending <= 0) {
        return false;
    }
    return row.this_turn == nullptr || *row.this_turn < row.per_turn_limit;
}

} // namespace

template <class E> void grant_peg_powerups(trelvo_objects::Ball* ball, trelvo_objects::PhysObj* peg, bool) {
    // The position is read on every hit, before anything else, whether or not a text needs it.
    const double peg_x = peg->x();
    const double peg_y = peg->y();

    for (const powerup_row& row : powerup_rows) {
        if ((row.nights_only && E::is_deluxe) || !may_grant(row)) {
            continue;
        }
        E::LogicMgr::DoPowerup(ball, peg, row.powerup, 0);
        // The game has the power-up now: it is counted before its text, so that one request
        // is one grant whatever becomes of the text.
        --*row.pending;
        if (row.this_turn != nullptr) {
            ++*row.this_turn;
        }
        if (row.peg_text != nullptr) {
            auto* text = E::LogicMgr::AddStandardText(row.peg_text, static_cast<float>(peg_x),
                                                      static_cast<float>(peg_y), -1);
            // Without its text the hit ends here; the later rows wait for the next hit.
            if (text == nullptr) {
                return;
            }
            text->colour = 0x88FF88;
            text->life = 150;
            text->field_108 = -35;
            text->field_120 = 10;
            text->field_140 = -0.5f;
        }
    }
}

template void grant_peg_powerups<deluxe>(trelvo_objects::Ball*, trelvo_objects::PhysObj*, bool);
template void grant_peg_powerups<nights>(trelvo_objects::Ball*, trelvo_objects::PhysObj*, bool);
