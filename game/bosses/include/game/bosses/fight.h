#pragma once
// The fight state of each boss: the words of its slot-7 record (object +0x28), its state
// byte values (shape +0x6C), and the game words and game data it keeps its fight in.
#include <cstdint>

namespace game::bosses {

// The jumping boss with minions (func_80071130).
namespace jumper {
inline constexpr uint32_t kTag = 0x00;       // word: 23 from the first update
inline constexpr uint32_t kSpeed = 0x04;     // word: horizontal speed Q of the current jump
inline constexpr uint32_t kCountdown = 0x08; // signed word: a jump starts at 0; airborne while negative
inline constexpr uint32_t kJumpsLeft = 0x0C; // signed word: jumps left in the series
inline constexpr uint32_t kPhase = 0x10;     // signed word: phase timer of states 23 and 29
inline constexpr uint8_t kWalk = 0, kGuard = 22, kWalkOn = 23, kJumps = 26, kTaunt = 29;
inline constexpr uint32_t kHintTimer = 0x800A439C;   // word
inline constexpr uint32_t kMinionTable = 0x800A4360; // five points of three words, whole units
inline constexpr uint32_t kGuardScript = 0x800A41BC;
inline constexpr uint32_t kWalkScript = 0x800A4220;
inline constexpr uint32_t kTauntScript = 0x800A4284;
inline constexpr uint32_t kJumpScript = 0x800A42D0;
} // namespace jumper

// The spinning boss (func_80072000).
namespace spinner {
inline constexpr uint32_t kVolley = 0x04;      // signed word: volley countdown
inline constexpr uint32_t kDeath = 0x08;       // signed word: death countdown, from 250
inline constexpr uint32_t kTurnSign = 0x0C;    // signed word: 1 or -1, the last frame's turn
inline constexpr uint32_t kDizzy = 0x10;       // signed word: frames turning one way, then dizzy frames
inline constexpr uint32_t kLastHeading = 0x14; // signed word
inline constexpr uint8_t kNormal = 0, kStruck = 17, kShots = 22, kDizzyState = 35, kDying = 30, kDyingLate = 31;
inline constexpr uint32_t kTurnScript = 0x800A4474;
inline constexpr uint32_t kBehindScript = 0x800A4438;
inline constexpr uint32_t kDizzyScript = 0x800A44B0;
} // namespace spinner

// The spinning boss's weak spot (func_80072970) and claws (func_80072C80).
namespace spinner_parts {
inline constexpr uint32_t kSpotTag = 0x00;              // word: 12 from the first update
inline constexpr uint32_t kRock = 0x08;                 // signed word: rocking angle of the boss
inline constexpr uint32_t kRockSpeed = 0x0C;            // signed word: +75 or -75
inline constexpr uint32_t kRockAmplitude = 0x10;        // signed word: 200 at rest
inline constexpr uint32_t kStepX = 0x00, kStepY = 0x04; // claw: punch steps, 1/1024 a frame
inline constexpr uint32_t kPunchFrame = 0x08;           // claw: signed word
inline constexpr uint32_t kPunchFrames = 0x0C;          // claw: signed word n
inline constexpr uint32_t kAttackTimer = 0x10;          // claw: signed word
inline constexpr uint32_t kSpotHintTimer = 0x800A4664;
inline constexpr uint8_t kAim = 22, kPunch = 26, kPullBack = 27;
inline constexpr int16_t kLeftClaw = 100, kRightClaw = 101; // shape +0x4A: at model point 22 or 23
} // namespace spinner_parts

// The leaping boss (func_80073BD0).
namespace leaper {
inline constexpr uint32_t kHurtCount = 0x00; // word: hurt animations counted (0 or 1)
inline constexpr uint32_t kHurtLatch = 0x04; // word: the current hurt animation was counted
inline constexpr uint32_t kLastHit = 0x08;   // word: the last hit byte handled
inline constexpr uint32_t kFarFrames = 0x0C; // signed word: frames far from the target
inline constexpr uint32_t kHintTimer = 0x800A50FC;
inline constexpr uint32_t kWreckDone = 0x800A4E68; // byte: set by the wreck part
inline constexpr uint8_t kShots = 22;
} // namespace leaper

// The hovering boss (func_80070890).
namespace hoverer {
inline constexpr uint32_t kPointsSeen = 0x00; // signed word: hit points last seen
inline constexpr uint32_t kHeight = 0x0C;     // word: the shape's height at the first update
inline constexpr uint32_t kHintTimer = 0x800A3A28;
} // namespace hoverer

// The lightning boss (func_8006E854): slot-7 words e0 to e5, and its game words.
namespace lightning_boss {
inline constexpr uint32_t kSummonWait = 0x00;   // e0
inline constexpr uint32_t kSummonPhase = 0x04;  // e1: 0, 2 climb, 6 pause, 3 call, 4 wait
inline constexpr uint32_t kShudder = 0x08;      // e2: shudder offset; steps left of a dash
inline constexpr uint32_t kShudderSpeed = 0x0C; // e3: +50 or -50
inline constexpr uint32_t kBound = 0x10;        // e4: shudder bound (200 at rest); dash step in x
inline constexpr uint32_t kDeath = 0x14;        // e5: death countdown; dash step in y
inline constexpr uint8_t kHover = 0, kDashStart = 22, kDashing = 23, kSummon = 26, kBeam = 27;
inline constexpr uint32_t kFightFrames = 0x800A38B8; // word
inline constexpr uint32_t kChains = 0x800A38B0;      // two words: the bolt chains' records
inline constexpr uint32_t kIdle = 0x800A38AC;        // halfword
inline constexpr uint32_t kHitSummon = 0x800A38AE;   // byte
inline constexpr uint32_t kDeathPoints = 0x800B8050; // 14 points, whole units
inline constexpr uint32_t kDashPoints = 0x800B80F8;  // 4 points, 1/1024 units
inline constexpr uint32_t kDashScript = 0x800A3744;
inline constexpr uint32_t kIdleScript = 0x800A3770;
inline constexpr uint32_t kAfterSummonScript = 0x800A37C4;
inline constexpr uint32_t kShown = 0x1000000; // chain record word +0x2C: the bolt is shown
} // namespace lightning_boss

// The script-switching boss bodies (func_80070E4C, func_80073688).
namespace bodies {
inline constexpr uint32_t kAmbushScript1 = 0x800A3D70, kHurtScript1 = 0x800A3DEC;
inline constexpr uint32_t kAmbushScript2 = 0x800A4A68, kHurtScript2 = 0x800A4AEC;
} // namespace bodies

} // namespace game::bosses
