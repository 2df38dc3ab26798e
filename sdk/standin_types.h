// The stand-in SDK's plain records: the edition, the small game model, the texts the module
// created and the registrations it made. The driver hands them out; the inner state keeps them.
#pragma once

#include "host/sdk.h"

#include <memory>
#include <string>

namespace standin {

enum class edition { deluxe = 0, nights = 1 };

struct game_model {
    int ball_count = 10;
    float gun_angle = 0.0f;
    int wear_hat = 0;
    bool colorblind = false;
    int state = 0;           // what LogicMgr::GetState returns
    bool texts_null = false; // AddStandardText returns null
    int next_sound = 100;    // Assets::get(n) returns next_sound + n
};

// Every byte of a new text holds this until someone writes it, as a game's fresh heap block
// holds what was there before: a field the module must set (to 0 too) shows when it does not.
constexpr unsigned char text_fill_byte = 0xcd;

// A text the module created, with the fields it may have changed.
struct created_text {
    edition from;
    std::string text;
    float x, y;
    int kind;
    std::unique_ptr<trelvo_objects::FloatingText> object;
};

struct registration {
    edition from;
    std::string line; // e.g. "Sexy::callbacks::on(15)"
};

} // namespace standin
