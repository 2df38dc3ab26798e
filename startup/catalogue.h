// The effect catalogue: the 25 effect codes and their handlers, in the order start-up
// registers them. The same catalogue serves every edition.
#pragma once

#include "client/vxpp.h"

#include <array>

struct catalogue_entry {
    const char* code;
    vxpp::status_t (*handler)();
};

extern const std::array<catalogue_entry, 25> effect_catalogue;

// One register_effect call per entry, in catalogue order.
void register_catalogue(vxpp& client);
