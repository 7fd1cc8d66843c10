#pragma once
// Game functions of boss arenas: the bosses, and the parts that sit on a parent object.
#include <span>

#include <game/kit.h>

extern "C" {
// Aimers and followers on a parent.
void func_8006E740(uint8_t* rdram, MipsContext* ctx); // attached aimer at the parent's point 8
void func_8006FBBC(uint8_t* rdram, MipsContext* ctx); // follower with a child of its own
void func_80071070(uint8_t* rdram, MipsContext* ctx); // follower that fades alone
void func_80071F7C(uint8_t* rdram, MipsContext* ctx); // follower that stays alone
void func_80073B00(uint8_t* rdram, MipsContext* ctx); // follower that fades after its lifetime
void func_800731A8(uint8_t* rdram, MipsContext* ctx); // follower with the parent's hurt mark
void func_8007284C(uint8_t* rdram, MipsContext* ctx); // mounted aimer
void func_80070AFC(uint8_t* rdram, MipsContext* ctx); // nothing
// Weak spots.
void func_80070CA0(uint8_t* rdram, MipsContext* ctx); // weak spot at the parent's position
void func_80073520(uint8_t* rdram, MipsContext* ctx); // weak spot at the parent's point 22
// Spider on a thread.
void func_80071AEC(uint8_t* rdram, MipsContext* ctx); // spider
void func_80071DA4(uint8_t* rdram, MipsContext* ctx); // lays out a thread strip
// Embers, lobbed shots, debris and eggs.
void func_8006FE20(uint8_t* rdram, MipsContext* ctx); // ember
void func_80073218(uint8_t* rdram, MipsContext* ctx); // lobbed shot
void func_80075248(uint8_t* rdram, MipsContext* ctx); // burst debris
void func_80073970(uint8_t* rdram, MipsContext* ctx); // thrown egg
// Summoning vortex and pulsing glow.
void func_8006F7D0(uint8_t* rdram, MipsContext* ctx); // summoning vortex
void func_8006FC5C(uint8_t* rdram, MipsContext* ctx); // pulsing glow
// Damage, detachable and wreck parts.
void func_80074498(uint8_t* rdram, MipsContext* ctx); // damage part
void func_800747C0(uint8_t* rdram, MipsContext* ctx); // forward part
void func_800749C0(uint8_t* rdram, MipsContext* ctx); // side parts
void func_80074CEC(uint8_t* rdram, MipsContext* ctx); // wreck part
// Cannons, turrets and drop pods.
void func_8006FFB0(uint8_t* rdram, MipsContext* ctx); // cannon
void func_80070270(uint8_t* rdram, MipsContext* ctx); // the cannon's fuse
void func_800704C4(uint8_t* rdram, MipsContext* ctx); // turret
void func_80070728(uint8_t* rdram, MipsContext* ctx); // pod with a creature
void func_80070B04(uint8_t* rdram, MipsContext* ctx); // pods of types 153 and 154
// Lightning emitter.
void func_80074E50(uint8_t* rdram, MipsContext* ctx); // two bolts a frame while its lifetime lasts
// Bosses.
void func_80071130(uint8_t* rdram, MipsContext* ctx); // jumping boss with minions
void func_80072000(uint8_t* rdram, MipsContext* ctx); // spinning boss
void func_80072970(uint8_t* rdram, MipsContext* ctx); // the spinning boss's weak spot
void func_80072C80(uint8_t* rdram, MipsContext* ctx); // the spinning boss's claw
void func_80073358(uint8_t* rdram, MipsContext* ctx); // a fragment of the spinning boss
void func_80073BD0(uint8_t* rdram, MipsContext* ctx); // leaping boss
void func_80070E4C(uint8_t* rdram, MipsContext* ctx); // first script-switching body
void func_80073688(uint8_t* rdram, MipsContext* ctx); // second script-switching body
void func_80070890(uint8_t* rdram, MipsContext* ctx); // hovering boss
void func_8006E854(uint8_t* rdram, MipsContext* ctx); // lightning boss
}

namespace game::bosses {
std::span<const FunctionEntry> functions();
void register_functions();

inline constexpr uint32_t kCommonUpdate = 0x80044764;     // object: the common creature update
inline constexpr uint32_t kModelPoint = 0x80012360;       // object, code, buffer: v0 = code or -1
inline constexpr uint32_t kSpawnChildAt = 0x8006C5E8;     // point, kind, type, parent
inline constexpr uint32_t kSpawnChild = 0x8006C348;       // x, y, z (1/1024), kind; type, parent
inline constexpr uint32_t kSpawnAtShape = 0x8006C508;     // shape, kind, type
inline constexpr uint32_t kSpawnWhole = 0x8006C430;       // x, y, z (whole units), kind; type
inline constexpr uint32_t kSound = 0x8005DC84;            // sound, emitter
inline constexpr uint32_t kRand = 0x8005D320;             // bound: v0 below it
inline constexpr uint32_t kChainBuilder = 0x80060B6C;     // object, key offset, style, count: first node
inline constexpr uint32_t kTimedHint = 0x8004655C;        // timer value, hint number, hit points
inline constexpr uint32_t kStruckCue = 0x800465F4;        // object, hint number
inline constexpr uint32_t kHitReaction = 0x80046688;      // object, shape
inline constexpr uint32_t kDefeatAll = 0x800464A4;        // every list-6 creature into its defeat
inline constexpr uint32_t kBossMeter = 0x80007D80;        // hit points
inline constexpr uint32_t kNearestPlayer = 0x800609A8;    // point: the nearer player
inline constexpr uint32_t kFlatDistance = 0x800605D0;     // two points: horizontal distance
inline constexpr uint32_t kRand16 = 0x8005D2C8;           // v0 = 0..65535
inline constexpr uint32_t kAngleOf = 0x80061028;          // x, y: 12-bit angle
inline constexpr uint32_t kSoftwareRoot = 0x80042F40;     // f12 double: f0 its root
inline constexpr uint32_t kSpawnAtHeight = 0x8006C5A0;    // shape, height (1/1024), kind, type
inline constexpr uint32_t kSpawnRaised = 0x8006C550;      // shape, raise (whole units), kind, type
inline constexpr uint32_t kCreate = 0x8006C460;           // x, y, z (1/1024), kind; type
inline constexpr uint32_t kRumble = 0x80046750;           // duration, strength
inline constexpr uint32_t kRelink = 0x8006D474;           // object
inline constexpr uint32_t kSpawnAtPoint = 0x8006C6A4;     // whole-unit point, kind, type, region
inline constexpr uint32_t kSpawnChildRaised = 0x8006C620; // point (1/1024), raise, kind, type; parent
inline constexpr uint32_t kLargeBurst = 0x80075400;       // emitter, whole-unit point, shape
inline constexpr uint32_t kSmallBurst = 0x80075510;       // whole-unit point, shape
inline constexpr uint32_t kSpawnWholeRegion = 0x8006C49C; // x, y, z (whole units), kind; type, region
inline constexpr uint32_t kSpawnFree = 0x8006C4CC;        // x, y, z (1/1024), kind; type, region
inline constexpr uint32_t kRandomSound = 0x8005DBB8;      // low, high, emitter
inline constexpr uint32_t kJaggedBolt = 0x8004FAC8;       // object, chain, start x, y, z; end x, y, z, segments
inline constexpr uint32_t kOrbitReset = 0x8006D7EC;       // the camera orbit's words
inline constexpr uint32_t kOrbitStep = 0x8006D570;        // one step of the camera orbit
inline constexpr uint32_t kOrbitRunning = 0x800A365C;     // byte: the camera orbit runs
inline constexpr uint32_t kMessage = 0x8005FAD8;          // message number
inline constexpr uint32_t kStopSounds = 0x8005DDC4;       // emitter, release step, sound (-1 all)
inline constexpr uint32_t kChildAtWhole = 0x8006C6E0;     // whole-unit point, kind, type, parent
inline constexpr uint32_t kParticleBurst = 0x80051538;    // object, count
inline constexpr uint32_t kKnockDown = 0x80051030;        // items to spill, object
inline constexpr uint32_t kHeadingTo = 0x80045A6C;        // shape, other shape, pose: signed 12-bit
inline constexpr uint32_t kThrowFromPoint = 0x80069488;   // object, shape, pose, kind; type, point, parent
inline constexpr uint32_t kPlaceView = 0x8001006C;        // mode, point, player, target; sp+0x10
inline constexpr uint32_t kSegmentHit = 0x8002A8D8;       // two whole-unit points: the list-1 object hit
} // namespace game::bosses
