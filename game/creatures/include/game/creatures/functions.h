#pragma once
// Game functions of script-driven creatures: the behaviour-script interpreter, the follow
// and move steps, the steering and thrust routines, and the senses, sounds and hints that
// per-kind behaviours call.
#include <cstdint>
#include <span>

#include <game/kit.h>

extern "C" {
// Behaviour scripts.
void func_80044048(uint8_t* rdram, MipsContext* ctx); // run a creature's script
// Follow and move steps.
void func_80045A6C(uint8_t* rdram, MipsContext* ctx); // heading error towards a point
void func_80045248(uint8_t* rdram, MipsContext* ctx); // move step: goal of a move state
void func_80043A78(uint8_t* rdram, MipsContext* ctx); // follow step
// Steering and thrust.
void func_800459D8(uint8_t* rdram, MipsContext* ctx); // turn towards a point
void func_80045A1C(uint8_t* rdram, MipsContext* ctx); // turn away from a point
void func_80045ACC(uint8_t* rdram, MipsContext* ctx); // turn and pitch towards a point
void func_80045BE8(uint8_t* rdram, MipsContext* ctx); // turn and pitch between two shapes' centres
void func_80045D5C(uint8_t* rdram, MipsContext* ctx); // turn and pitch away from a point
void func_80045E9C(uint8_t* rdram, MipsContext* ctx); // clamped heading
void func_80045F50(uint8_t* rdram, MipsContext* ctx); // clamped pitch
void func_80044F74(uint8_t* rdram, MipsContext* ctx); // thrust vector of the behaviour mode
void func_800458E0(uint8_t* rdram, MipsContext* ctx); // horizontal thrust
void func_800456E0(uint8_t* rdram, MipsContext* ctx); // three-dimensional thrust
// Senses, sounds and hints.
void func_8004617C(uint8_t* rdram, MipsContext* ctx); // nearer player within a distance?
void func_800461CC(uint8_t* rdram, MipsContext* ctx); // distance to the nearer player
void func_8004620C(uint8_t* rdram, MipsContext* ctx); // horizontal distance to the nearer player
void func_8004624C(uint8_t* rdram, MipsContext* ctx); // distance to the target
void func_8004626C(uint8_t* rdram, MipsContext* ctx); // start a script at once
void func_8004627C(uint8_t* rdram, MipsContext* ctx); // set loop mark A
void func_80046458(uint8_t* rdram, MipsContext* ctx); // new look-ahead cycle
void func_80046318(uint8_t* rdram, MipsContext* ctx); // look ahead for the next creature
void func_8004609C(uint8_t* rdram, MipsContext* ctx); // ambient sounds of an area
void func_8004655C(uint8_t* rdram, MipsContext* ctx); // timed hints
void func_800465F4(uint8_t* rdram, MipsContext* ctx); // sound cue when the target is struck
void func_80046688(uint8_t* rdram, MipsContext* ctx); // hit reaction
void func_80046750(uint8_t* rdram, MipsContext* ctx); // vibration request, port 0
// Common creature update.
void func_80044764(uint8_t* rdram, MipsContext* ctx); // the whole frame of a scripted creature
void func_8004560C(uint8_t* rdram, MipsContext* ctx); // base point update
void func_80043F68(uint8_t* rdram, MipsContext* ctx); // floor and ceiling clamp
void func_80044E64(uint8_t* rdram, MipsContext* ctx); // attack decision
// Territory, arrival actions and stations.
void func_80043E0C(uint8_t* rdram, MipsContext* ctx); // territory test
void func_80061EC4(uint8_t* rdram, MipsContext* ctx); // arrival actions
void func_80046284(uint8_t* rdram, MipsContext* ctx); // make a territorial guard
void func_80062564(uint8_t* rdram, MipsContext* ctx); // station arrangement
// Animation start.
void func_80067040(uint8_t* rdram, MipsContext* ctx); // start the requested animation
void func_800464A4(uint8_t* rdram, MipsContext* ctx); // every list-6 object into animation 23
// Add-ons (per-object routines the game's tables attach to objects with a model).
void func_8004BA10(uint8_t* rdram, MipsContext* ctx); // surface watcher
void func_8004BB5C(uint8_t* rdram, MipsContext* ctx); // player-record timer
void func_8004BBD4(uint8_t* rdram, MipsContext* ctx); // empty
void func_8004BBDC(uint8_t* rdram, MipsContext* ctx); // one-shot scale set-up
void func_8004BC10(uint8_t* rdram, MipsContext* ctx); // short-lived creature
// Behaviour callbacks (per-object routines of creatures: a1 shape, a2 creature record).
void func_80051ED8(uint8_t* rdram, MipsContext* ctx); // gait by the target's distance
void func_80051F38(uint8_t* rdram, MipsContext* ctx); // surface limit and jump to a higher target
void func_80051FD4(uint8_t* rdram, MipsContext* ctx); // gait and voice
void func_800520FC(uint8_t* rdram, MipsContext* ctx); // climber
void func_800521CC(uint8_t* rdram, MipsContext* ctx); // prop with a random animation phase
void func_8005228C(uint8_t* rdram, MipsContext* ctx); // growing bubble creature
// Per-type handlers: pursuit, attacks, gunners, sleepers, flying objects, eggs, emitters.
void func_80053200(uint8_t* rdram, MipsContext* ctx); // pursuit: hit strength, radius by animation
void func_80053284(uint8_t* rdram, MipsContext* ctx); // pursuit: fast runner
void func_800532BC(uint8_t* rdram, MipsContext* ctx); // pursuit: gait by distance
void func_80053424(uint8_t* rdram, MipsContext* ctx); // pursuit: effect thrower
void func_800537C8(uint8_t* rdram, MipsContext* ctx); // pursuit: script by 700
void func_8005392C(uint8_t* rdram, MipsContext* ctx); // pursuit: bracing creature
void func_80053FF4(uint8_t* rdram, MipsContext* ctx); // pursuit: gait tiers 500/800
void func_800543A0(uint8_t* rdram, MipsContext* ctx); // pursuit: sounds stop after walking
void func_80054460(uint8_t* rdram, MipsContext* ctx); // pursuit: thrower of a held object
void func_80054F90(uint8_t* rdram, MipsContext* ctx); // pursuit: script by 1000
void func_800551BC(uint8_t* rdram, MipsContext* ctx); // pursuit: gait by the nearer player
void func_80055980(uint8_t* rdram, MipsContext* ctx); // pursuit: fires while attacking
void func_80055A50(uint8_t* rdram, MipsContext* ctx); // pursuit: speed pair
void func_8005691C(uint8_t* rdram, MipsContext* ctx); // pursuit: grows to full size
void func_80055AE4(uint8_t* rdram, MipsContext* ctx); // rider on a mount
void func_80053EA8(uint8_t* rdram, MipsContext* ctx); // attack: two-barrel volley, turn-around
void func_80055014(uint8_t* rdram, MipsContext* ctx); // attack: guard and dodge
void func_800552A0(uint8_t* rdram, MipsContext* ctx); // attack: double shot
void func_80055DA0(uint8_t* rdram, MipsContext* ctx); // attack: watcher
void func_800566A0(uint8_t* rdram, MipsContext* ctx); // attack: lobber
void func_80056A18(uint8_t* rdram, MipsContext* ctx); // attack: ambusher
void func_80053DB4(uint8_t* rdram, MipsContext* ctx); // base of a rider
void func_80055A84(uint8_t* rdram, MipsContext* ctx); // creature spawner
void func_80053A0C(uint8_t* rdram, MipsContext* ctx); // mounted gunner
void func_80056190(uint8_t* rdram, MipsContext* ctx); // small sleeper
void func_800562EC(uint8_t* rdram, MipsContext* ctx); // large sleeper
void func_80055F6C(uint8_t* rdram, MipsContext* ctx); // floater
void func_800549D4(uint8_t* rdram, MipsContext* ctx); // carried projectile
void func_80055454(uint8_t* rdram, MipsContext* ctx); // carried projectile, second variant
void func_800547E0(uint8_t* rdram, MipsContext* ctx); // leaper
void func_80056BBC(uint8_t* rdram, MipsContext* ctx); // bubble
void func_800535C0(uint8_t* rdram, MipsContext* ctx); // glider
void func_800540D8(uint8_t* rdram, MipsContext* ctx); // egg
void func_8005461C(uint8_t* rdram, MipsContext* ctx); // falling rock
void func_80055BD0(uint8_t* rdram, MipsContext* ctx); // fuse
void func_800531B0(uint8_t* rdram, MipsContext* ctx); // shape set-up six
void func_80053380(uint8_t* rdram, MipsContext* ctx); // child puffer
void func_80053770(uint8_t* rdram, MipsContext* ctx); // puff in animation 25
void func_80053844(uint8_t* rdram, MipsContext* ctx); // sound on appearing, 644
void func_80053878(uint8_t* rdram, MipsContext* ctx); // sound on appearing, 640
void func_800538AC(uint8_t* rdram, MipsContext* ctx); // sounds while walking
void func_80053E70(uint8_t* rdram, MipsContext* ctx); // sounds while allowed
void func_80054548(uint8_t* rdram, MipsContext* ctx); // dropper
void func_80055B98(uint8_t* rdram, MipsContext* ctx); // sound by chance
void func_800569A0(uint8_t* rdram, MipsContext* ctx); // puff every third frame
void func_80054368(uint8_t* rdram, MipsContext* ctx); // takes the spawner's heading
void func_8005327C(uint8_t* rdram, MipsContext* ctx); // nothing
void func_80053E64(uint8_t* rdram, MipsContext* ctx); // nothing
void func_8005500C(uint8_t* rdram, MipsContext* ctx); // nothing
void func_800551B4(uint8_t* rdram, MipsContext* ctx); // nothing
}

namespace game::creatures {
std::span<const FunctionEntry> functions();
void register_functions();

// Neighbours called through the function table.
inline constexpr uint32_t kAngleOf = 0x80061028;         // a0 = x, a1 = y: 12-bit angle
inline constexpr uint32_t kDistance3D = 0x80060528;      // two points: whole-unit distance
inline constexpr uint32_t kSoftwareRoot = 0x80042F40;    // f12 = double: f0 = its root
inline constexpr uint32_t kSegmentTest = 0x8000D3C0;     // start, vector, result word
inline constexpr uint32_t kSoundAtPoint = 0x8005D978;    // id, point
inline constexpr uint32_t kRumble = 0x80003EC0;          // port, duration, strength
inline constexpr uint32_t kSolidContact = 0x800438E0;    // object: nearest touching solid into shape +0x64
inline constexpr uint32_t kCentreDistance = 0x800602F8;  // two shapes: distance of their centres
inline constexpr uint32_t kPlacementObject = 0x8007D768; // entry index: its object, spawned if needed
inline constexpr uint32_t kActivateGroup = 0x8006215C;   // station record, object
inline constexpr uint32_t kStationExtent = 0x8006278C;   // station record
inline constexpr uint32_t kCompleteSetUp = 0x8006E634;   // object: v0 = 0 when a set-up step failed
inline constexpr uint32_t kLevelCollision = 0x800231B0;  // object
inline constexpr uint32_t kAnimationEvents = 0x80067A9C; // object: v0 = the event handler's result

// Script opcodes.
namespace op {
inline constexpr int32_t kSpeed = 1, kTurnRate = 2, kTurnSlow = 3, kSideDistance = 4, kAttackChance = 5;
inline constexpr int32_t kModeChance = 6, kParam118 = 7, kMoveAnim = 8, kAttackAnim = 9, kParam11B = 10;
inline constexpr int32_t kSetFlags = 11, kClearFlags = 12, kAttackDistance = 13, kHalfAngle = 14;
inline constexpr int32_t kAttackMode = 15, kMarkA = 16, kMarkB = 17, kBackToA = 18, kBackToB = 19;
inline constexpr int32_t kJump = 20, kChance = 21, kPick2 = 22, kPick3 = 23, kPick4 = 24;
inline constexpr int32_t kEither = 25, kOneOf3 = 26, kOneOf4 = 27, kTargetKind = 28, kTargetParent = 29;
inline constexpr int32_t kMoveState = 30, kMode = 31, kWait = 32, kWaitNear = 33, kWaitFrames = 34;
inline constexpr int32_t kNothing = 35, kJumpStrength = 36, kGoalHeight = 37, kShape6C = 38, kShape6D = 39;
} // namespace op

// Move states (creature record halfword +0x3E).
namespace move {
inline constexpr int32_t kTarget = 2001;  // the target's position
inline constexpr int32_t kLeft = 2002;    // beside the target: (-d, 0)
inline constexpr int32_t kRight = 2003;   // (d, 0)
inline constexpr int32_t kAhead = 2004;   // (0, d)
inline constexpr int32_t kBehind = 2005;  // (0, -d)
inline constexpr int32_t kHome = 2006;    // the home point
inline constexpr int32_t kStay = 2007;    // the goal stays
inline constexpr int32_t kAnySide = 2008; // one of 2002-2005 at random (script)
inline constexpr int32_t kRetrace = 2009; // back along the trail
inline constexpr int32_t kHomeAgain = 2010;
inline constexpr int32_t kAround = 2011; // beside the solid object touching the shape
inline constexpr int32_t kFirst = 2001, kLast = 2011;
} // namespace move

// Behaviour modes (creature record halfword +0xCC).
namespace mode {
inline constexpr int32_t kFirst = 1001, kLast = 1016;
inline constexpr int32_t kFlee = 1016;
} // namespace mode

// Game data and words.
inline constexpr uint32_t kSideOffset = 0x800AABC8;   // three words: local offset of the side points
inline constexpr uint32_t kLookTested = 0x801D2C78;   // word: a creature was looked ahead for this call
inline constexpr uint32_t kLookRunning = 0x80092BF0;  // word: a look-ahead test runs
inline constexpr uint32_t kHintMessages = 0x80092E00; // word pairs by hint: first and second message
inline constexpr uint32_t kHintStates = 0x80092E38;   // bytes by hint: the state it waits for
inline constexpr uint32_t kHitMessages = 0x80092E40;  // words by variant - 1

// Arrival sounds by action parameter (words).
inline constexpr uint32_t kArrivalSounds = 0x8008E694;
// Player expressions: 8-byte entries (word animation, 0 ends; word row), and the two byte
// tables of three choices per row.
inline constexpr uint32_t kExpressionRows = 0x800A2D30;
inline constexpr uint32_t kExpressionB = 0x800A2E58; // into instance byte +0x9B
inline constexpr uint32_t kExpressionA = 0x800A2E7C; // into instance byte +0x9A

// Station record (object word +0x30).
namespace station {
inline constexpr uint32_t kOrigin = 0x00;      // three signed words: the creature's position
inline constexpr uint32_t kRotation = 0x0C;    // three signed halfwords
inline constexpr uint32_t kFlags = 0x14;       // word: bit 0x1 destination relative
inline constexpr uint32_t kCornerA = 0x18;     // three signed words
inline constexpr uint32_t kDestination = 0x24; // three signed words: the second corner
inline constexpr uint32_t kRotationA = 0x30;   // three signed halfwords
inline constexpr uint32_t kRotationB = 0x36;   // three signed halfwords
inline constexpr uint32_t kEntry = 0x60;       // signed halfword: placement entry index
inline constexpr uint32_t kPause = 0x62;       // signed halfword
inline constexpr uint32_t kPauseOr79 = 0x64;   // signed halfword
inline constexpr uint32_t kCountdown = 0x66;   // signed halfword: pause countdown
inline constexpr uint32_t kScale = 0x6C;       // signed halfword: 1024
inline constexpr uint32_t kRelative = 0x1;
} // namespace station

// Placement record (object word +0x24) fields read here.
namespace placement {
inline constexpr uint32_t kFlagsA = 0x00;      // halfword: bits 0x3 cleared when a guard settles
inline constexpr uint32_t kFlagsB = 0x0A;      // halfword: 0x400 territorial, 0x200 relative, 0x4 turning
inline constexpr uint32_t kLinkedEntry = 0x12; // signed halfword
inline constexpr uint32_t kPauseValue = 0x14;  // signed halfword
inline constexpr uint32_t kHalf1E = 0x1E;      // halfword, cleared by the list-6 animation pass
inline constexpr uint32_t action(uint32_t i) {
    return 25 + 4 * i;
} // byte
inline constexpr uint32_t argument(uint32_t i) {
    return 26 + 4 * i;
} // signed halfword
inline constexpr uint16_t kTerritorial = 0x400;
inline constexpr uint16_t kRelative = 0x200;
inline constexpr uint16_t kTurning = 0x4;
} // namespace placement

// Animation set (instance word +0x0C): word +0x10 the table of 8-byte entries (byte +0
// number, 0 ends, 1 a group marker; word +4 the animation data, or a marker's set).
inline constexpr uint32_t kAnimationTable = 0x10;
inline constexpr uint8_t kGroupMarker = 1;

// Behaviour flag bits (+0xDA) written by the look-ahead.
inline constexpr uint16_t kLookedAhead = 0x2;
inline constexpr uint16_t kSomethingAhead = 0x4;

// Commands one interpreter call runs before it takes a script for one without a wait.
inline constexpr int kCommandLimit = 10000;

} // namespace game::creatures
