// The module's table of the catalogue's rows (startup/catalogue.h), each with its handler.
// Immediate effects are named functions (effects/immediate.cpp); every deferred effect is the
// shared queue_request body over its own pending counter (effects/queued.h), or queue_request_when
// for the four that need a start-up step or a game value the turn start writes.
#include "startup/catalogue.h"

#include "effects/aim_offset.h"
#include "effects/peg_powerups.h"
#include "effects/queued.h"
#include "effects/shot_modifiers.h"
#include "host/edition.h"
#include "host/setup_outcome.h"

// An immediate effect's handler is a plain function of effects/immediate.cpp, declared here by
// its catalogue row, so a new one is its body and its row. The deferred ones are the shared
// bodies of effects/queued.h over their counters.
#define ZVX_DECLARE_immediate(handler) vxpp::status_t handler();
#define ZVX_DECLARE_turn_start(...)
#define ZVX_DECLARE_shot_start(...)
#define ZVX_DECLARE_peg_hit(...)
#define ZVX_DECLARE_HANDLER(code, kind, editions, ...) ZVX_DECLARE_##kind(__VA_ARGS__)
ZVX_EFFECT_CATALOGUE(ZVX_DECLARE_HANDLER)
#undef ZVX_DECLARE_HANDLER
#undef ZVX_DECLARE_peg_hit
#undef ZVX_DECLARE_shot_start
#undef ZVX_DECLARE_turn_start
#undef ZVX_DECLARE_immediate

namespace {

// The edition is read per request, as every handler reads it (host/edition.h).
template <effect_editions editions, effect_handler handler> vxpp::status_t in_editions_only() {
    return carried_out_in(editions, game_version == Trelvo::deluxe) ? handler() : vxpp::retry;
}

template <effect_editions editions, effect_handler handler>
constexpr effect_handler in_editions =
    editions == effect_editions::both ? handler : &in_editions_only<editions, handler>;

} // namespace

#define ZVX_CATALOGUE_ENTRY(code, kind, editions, ...)                                                       \
    catalogue_entry{{code, effect_kind::kind, effect_editions::editions},                                    \
                    in_editions<effect_editions::editions, __VA_ARGS__>},
const std::array<catalogue_entry, effect_rows.size()> effect_catalogue{
    {ZVX_EFFECT_CATALOGUE(ZVX_CATALOGUE_ENTRY)}};
#undef ZVX_CATALOGUE_ENTRY

void register_catalogue(vxpp& client) {
    for (const catalogue_entry& entry : effect_catalogue) {
        client.register_effect(entry.row.code, entry.handler);
    }
}
