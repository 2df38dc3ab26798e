// The game's SDK (trelvo-sdk.dll) as the module uses it: the operations of both editions, in
// namespace Sexy (Zonkel Deluxe) and SexyNights (Zonkel Nights), the callback registrations,
// and the two game objects the module touches. Where an edition lacks an operation, its
// namespace does not declare it.
#pragma once

#include "common/abi.h"

#include <cstddef>
#include <cstdint>
#include <string>

#if defined(ZVX_BUILDING_SDK)
#define TRELVO_API ZVX_EXPORT
#else
#define TRELVO_API ZVX_IMPORT
#endif

#if defined(ZVX_BUILDING_MODULE)
#define ZVX_MODULE_API ZVX_EXPORT
#else
#define ZVX_MODULE_API
#endif

// The edition, as the SDK names it. The module provides get_game_version itself and exports it.
class Trelvo {
public:
    enum ZonkelVersion : std::int32_t { unknown = -1, deluxe = 0, nights = 1 };
    ZVX_MODULE_API static ZonkelVersion get_game_version();
};

namespace trelvo_objects {

// A floating text of the game. The module writes a few 32-bit fields right after creating one.
struct FloatingText {
    std::uint8_t game_data[96];
    std::int32_t colour; // 96: 0xRRGGBB
    std::uint8_t game_data_100[4];
    std::int32_t life;      // 104: ticks
    std::int32_t field_108; // 108
    std::uint8_t game_data_112[8];
    std::int32_t field_120; // 120
    std::uint8_t game_data_124[16];
    float field_140; // 140
};
static_assert(offsetof(FloatingText, colour) == 96 && offsetof(FloatingText, life) == 104 &&
                  offsetof(FloatingText, field_108) == 108 && offsetof(FloatingText, field_120) == 120 &&
                  offsetof(FloatingText, field_140) == 140,
              "FloatingText fields sit at the game's offsets");

// A physics object of the game (the peg that was hit). Its position is read through the 31st
// and 32nd entries of its virtual table; the entries before them belong to the game.
class PhysObj {
public:
    virtual void game_slot_00();
    virtual void game_slot_01();
    virtual void game_slot_02();
    virtual void game_slot_03();
    virtual void game_slot_04();
    virtual void game_slot_05();
    virtual void game_slot_06();
    virtual void game_slot_07();
    virtual void game_slot_08();
    virtual void game_slot_09();
    virtual void game_slot_10();
    virtual void game_slot_11();
    virtual void game_slot_12();
    virtual void game_slot_13();
    virtual void game_slot_14();
    virtual void game_slot_15();
    virtual void game_slot_16();
    virtual void game_slot_17();
    virtual void game_slot_18();
    virtual void game_slot_19();
    virtual void game_slot_20();
    virtual void game_slot_21();
    virtual void game_slot_22();
    virtual void game_slot_23();
    virtual void game_slot_24();
    virtual void game_slot_25();
    virtual void game_slot_26();
    virtual void game_slot_27();
    virtual void game_slot_28();
    virtual void game_slot_29();
    virtual double x() = 0; // 31st entry
    virtual double y() = 0; // 32nd entry

protected:
    PhysObj() = default;
    ~PhysObj() = default;
};

class Ball;

} // namespace trelvo_objects

namespace Sexy {

using trelvo_objects::Ball;
using trelvo_objects::FloatingText;
using trelvo_objects::PhysObj;
class Board;

class TRELVO_API LogicMgr {
public:
    enum State : int {};
    static FloatingText* AddStandardText(const std::string& text, float x, float y, int kind);
    static void IncNumBalls(int delta, int unknown, bool flag);
    static int GetBallCount();
    static float GetGunAngleDegrees();
    static void SetGunAngleDegrees(float degrees);
    static void SetWearHat(int on);
    static State GetState();
    static void DoPowerup(Ball* ball, PhysObj* peg, int powerup, int unknown);
};

class TRELVO_API InterfaceMgr {
public:
    static bool LoadGun();
};

class TRELVO_API Assets {
public:
    enum Asset : int {};
    static int get(Asset asset);
};

class TRELVO_API SoundMgr {
public:
    static void AddSound(int sound, float volume, int a, int b, int c, float pitch);
};

class TRELVO_API Board {
public:
    static int Reset();
    static void Reload();
    static void SyncColorblind();
};

class TRELVO_API ThunderballApp {
public:
    static void SetColorblind(bool on);
    static void DoToMenu();
};

class TRELVO_API EffectMgr {
public:
    static void AddJimmy(bool flag, int number, int unknown);
};

namespace callbacks {
TRELVO_API void on(int type, void (*callback)());
TRELVO_API void on_peg_hit(void (*callback)(Ball*, PhysObj*, bool));
TRELVO_API void on_begin_shot(void (*callback)(LogicMgr*, bool));
TRELVO_API void after_begin_turn_2(void (*callback)(LogicMgr*));
TRELVO_API void on_load_level(void (*callback)(Board*, const std::string&));
} // namespace callbacks

} // namespace Sexy

namespace SexyNights {

using trelvo_objects::Ball;
using trelvo_objects::FloatingText;
using trelvo_objects::PhysObj;
class Board;

class TRELVO_API LogicMgr {
public:
    enum State : int {};
    static FloatingText* AddStandardText(const std::string& text, float x, float y, int kind);
    static void IncNumBalls(int delta, bool flag);
    static int GetBallCount();
    static float GetGunAngleDegrees();
    static State GetState();
    static void DoPowerup(Ball* ball, PhysObj* peg, int powerup, int unknown);
};

class TRELVO_API InterfaceMgr {
public:
    static void SetNumBalls(int balls);
};

class TRELVO_API Assets {
public:
    enum Asset : int {};
    static int get(Asset asset);
};

class TRELVO_API SoundMgr {
public:
    static void AddSound(int sound);
};

class TRELVO_API Board {
public:
    static int Reset();
};

class TRELVO_API ThunderballApp {
public:
    static void DoToMenu();
};

class TRELVO_API EffectMgr {
public:
    static void AddJimmy(bool flag);
};

namespace callbacks {
TRELVO_API void on(int type, void (*callback)());
TRELVO_API void on_peg_hit(void (*callback)(Ball*, PhysObj*, bool));
TRELVO_API void on_begin_shot(void (*callback)());
TRELVO_API void after_begin_turn_2(void (*callback)());
TRELVO_API void on_load_level(void (*callback)(Board*, const std::string&));
} // namespace callbacks

} // namespace SexyNights
