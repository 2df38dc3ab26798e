// The module's table of the catalogue's rows (startup/catalogue.h), each with its handler.
// Immediate effects are named functions (effects/immediate.h); every deferred effect is the
// shared queue_request body over its own pending counter (effects/queued.h).
#include "startup/catalogue.h"

#include "effects/aim_offset.h"
#include "effects/immediate.h"
#include "effects/peg_powerups.h"
#include "effects/queued.h"
#include "effects/shot_modifiers.h"
#include "host/edition.h"

namespace {

// The edition is read per request, as every handler reads it (host/edition.h).
template <effect_editions editions, effect_handler handler> vxpp::status_t in_editions_only() {
    return carried_out_in(editions, game_version == Trelvo::deluxe) ? handler() : vxpp::retry;
}

template <effect_editions editions, effect_handler handler>
constexpr effect_handler in_editions =
    editions == effect_editions::both ? handler : &in_editions_only<editions, handler>;

} // namespace

#define ZVX_CATALOGUE_ENTRY(code, kind, editions, handler)                                                   \
    catalogue_entry{{code, effect_kind::kind, effect_editions::editions},                                    \
                    in_editions<effect_editions::editions, handler>},
const std::array<catalogue_entry, effect_rows.size()> effect_catalogue{
    {ZVX_EFFECT_CATALOGUE(ZVX_CATALOGUE_ENTRY)}};
#undef ZVX_CATALOGUE_ENTRY

void register_catalogue(vxpp& client) {
    for (const catalogue_entry& entry : effect_catalogue) {
        client.register_effect(entry.row.code, entry.handler);
    }
}
