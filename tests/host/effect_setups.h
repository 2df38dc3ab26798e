// The edition set-ups as start-up calls them: with the effects' own callbacks.
#pragma once

#include "effects/effect_callbacks.h"
#include "host/setup.h"

inline void setup_deluxe_module() {
    setup_deluxe(deluxe_effect_callbacks);
}
inline void setup_nights_module() {
    setup_nights(nights_effect_callbacks);
}
