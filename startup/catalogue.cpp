// The catalogue table. Immediate effects are named functions (effects/immediate.h); every
// deferred effect is the shared queue_request body over its own pending counter (queue_request_in
// for the three that only one edition carries out, queue_request_when for the four that need a
// start-up step or a game value the turn start writes).
#include "startup/catalogue.h"

#include "effects/aim_offset.h"
#include "effects/immediate.h"
#include "effects/peg_powerups.h"
#include "effects/queued.h"
#include "effects/shot_modifiers.h"
#include "host/setup_outcome.h"

const std::array<catalogue_entry, 25> effect_catalogue{{
    {"add_ball", add_ball},
    {"remove_ball", remove_ball},
    {"add_board", add_board},
    {"remove_board", remove_board},
    {"dapper", queue_request_in<dapper_pending, deluxe>},
    {"super_guide", queue_request<super_guide_pending>},
    {"multiball", queue_request<multiball_pending>},
    {"pyramid", queue_request<pyramid_pending>},
    {"flippers", queue_request<flippers_pending>},
    {"spooky_ball", queue_request<spooky_ball_pending>},
    {"lucky_spin", queue_request<lucky_spin_pending>},
    {"fireball", queue_request<fireball_pending>},
    {"zen_ball", queue_request<zen_ball_pending>},
    {"electrobolt", queue_request_in<electrobolt_pending, nights>},
    {"timebomb", queue_request<timebomb_pending>},
    {"nudge", queue_request<nudge_pending>},
    {"restart_board", restart_board},
    {"hard_reset", hard_reset},
    {"toggle_colorblind", toggle_colorblind},
    {"add_jimmy", add_jimmy},
    {"boulder_ball", queue_request_when<boulder_ball_pending, gravity_can_be_written>},
    {"feather_ball", queue_request_when<feather_ball_pending, gravity_can_be_written>},
    {"offset_shoot", queue_request_when<offset_shoot_pending, aim_hook_in_force>},
    {"lock_shot", queue_request_in<lock_shot_pending, deluxe>},
    {"no_guide", queue_request_when<no_guide_pending, guide_can_be_written>},
}};

void register_catalogue(vxpp& client) {
    for (const catalogue_entry& entry : effect_catalogue) {
        client.register_effect(entry.code, entry.handler);
    }
}
