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
}

namespace game::creatures {
std::span<const FunctionEntry> functions();
void register_functions();

// Neighbours called through the function table.
inline constexpr uint32_t kAngleOf = 0x80061028;       // a0 = x, a1 = y: 12-bit angle
inline constexpr uint32_t kDistance3D = 0x80060528;    // two points: whole-unit distance
inline constexpr uint32_t kSoftwareRoot = 0x80042F40;  // f12 = double: f0 = its root
inline constexpr uint32_t kSegmentTest = 0x8000D3C0;   // start, vector, result word
inline constexpr uint32_t kSoundAtPoint = 0x8005D978;  // id, point
inline constexpr uint32_t kRumble = 0x80003EC0;        // port, duration, strength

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
inline constexpr int32_t kTarget = 2001;   // the target's position
inline constexpr int32_t kLeft = 2002;     // beside the target: (-d, 0)
inline constexpr int32_t kRight = 2003;    // (d, 0)
inline constexpr int32_t kAhead = 2004;    // (0, d)
inline constexpr int32_t kBehind = 2005;   // (0, -d)
inline constexpr int32_t kHome = 2006;     // the home point
inline constexpr int32_t kStay = 2007;     // the goal stays
inline constexpr int32_t kAnySide = 2008;  // one of 2002-2005 at random (script)
inline constexpr int32_t kRetrace = 2009;  // back along the trail
inline constexpr int32_t kHomeAgain = 2010;
inline constexpr int32_t kAround = 2011;   // beside the solid object touching the shape
inline constexpr int32_t kFirst = 2001, kLast = 2011;
} // namespace move

// Behaviour modes (creature record halfword +0xCC).
namespace mode {
inline constexpr int32_t kFirst = 1001, kLast = 1016;
inline constexpr int32_t kFlee = 1016;
} // namespace mode

// Game data and words.
inline constexpr uint32_t kSideOffset = 0x800AABC8;  // three words: local offset of the side points
inline constexpr uint32_t kLookTested = 0x801D2C78;  // word: a creature was looked ahead for this call
inline constexpr uint32_t kLookRunning = 0x80092BF0; // word: a look-ahead test runs
inline constexpr uint32_t kHintMessages = 0x80092E00; // word pairs by hint: first and second message
inline constexpr uint32_t kHintStates = 0x80092E38;   // bytes by hint: the state it waits for
inline constexpr uint32_t kHitMessages = 0x80092E40;  // words by variant - 1

// Behaviour flag bits (+0xDA) written by the look-ahead.
inline constexpr uint16_t kLookedAhead = 0x2;
inline constexpr uint16_t kSomethingAhead = 0x4;

// Commands one interpreter call runs before it takes a script for one without a wait.
inline constexpr int kCommandLimit = 10000;

} // namespace game::creatures
