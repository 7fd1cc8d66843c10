#pragma once
// Records and game words of placed props. Object, shape and model-instance fields are those
// of game/logic/objects.h.
#include <cstdint>

namespace game::props {

// ---- Placement record (object word +0x24, the object's own 44-byte copy) --------------------

namespace placed {
inline constexpr uint32_t kFlags = 0x0A; // halfword: flag:: below
inline constexpr uint32_t link(uint32_t i) {
    return 0x0C + 2 * i; // signed halfwords: placement entries to set off, -1 none
}
inline constexpr uint32_t kLinkCount = 4;
inline constexpr uint32_t kSoundFlag = 0x16; // signed halfword (kind 8): above 0 plays sound 75 once
inline constexpr uint32_t kFired = 0x18;     // signed halfword: written 1 before a switch fires
inline constexpr uint32_t kEvent = 0x19;     // byte: event code handed on
inline constexpr uint32_t kMode = 0x1A;      // signed halfword: mode handed on (0, 1, 2 toggle)
inline constexpr uint32_t kUses = 0x1E;      // signed halfword: below 0 used up, 0 unlimited
inline constexpr uint32_t kDelay = 0x22;     // halfword: delay handed on
namespace flag {
inline constexpr uint16_t kNoFourthLink = 0x0400;
inline constexpr uint16_t kSecondPlayerModel = 0x2000;
} // namespace flag
} // namespace placed

// Position of the object that fired last (three signed words, 1/1024 units).
inline constexpr uint32_t kTriggerPosition = 0x801D3184;

// Switch models (model instance word +0x0C), game data.
inline constexpr uint32_t kRest1 = 0x8009029C, kSet1 = 0x800902B4;
inline constexpr uint32_t kRest2 = 0x800902CC, kSet2 = 0x800902E4;

// Data record of the lever handle.
namespace lever {
inline constexpr uint32_t kStep = 0x00;   // signed word
inline constexpr uint32_t kMotion = 0x08; // signed word: 0 still, 1 going down, -1 going back
} // namespace lever

// Data record of the pendulum.
namespace pendulum {
inline constexpr uint32_t kPhase = 0x00; // word
inline constexpr uint32_t kSum = 0x08;   // signed word
inline constexpr uint32_t kLast = 0x0C;  // signed word: the last step
} // namespace pendulum

// ---- Path state (slot 9, object word +0x30) of a waypoint follower ---------------------------

namespace path {
inline constexpr uint32_t kOffset = 0x00;       // three signed words: added to waypoint positions (relative)
inline constexpr uint32_t kAngleOffset = 0x0C;  // three signed halfwords: added to waypoint angles (relative)
inline constexpr uint32_t kFlags = 0x14;        // word: bit 0 = targets relative to the waypoints
inline constexpr uint32_t kStart = 0x18;        // three signed words: start position of the stretch
inline constexpr uint32_t kEnd = 0x24;          // three signed words: end position (the target)
inline constexpr uint32_t kStartAngles = 0x30;  // three signed halfwords
inline constexpr uint32_t kEndAngles = 0x36;    // three signed halfwords
inline constexpr uint32_t kDirection = 0x3C;    // three signed words, length about 1024
inline constexpr uint32_t kAngleDiffs = 0x48;   // three signed halfwords, -2047..2048
inline constexpr uint32_t kPrevDistance = 0x50; // signed word: 0x20000000 at a stretch's start
inline constexpr uint32_t kCurrent = 0x60;      // signed halfword: entry of the waypoint approached or reached
inline constexpr uint32_t kFactor = 0x64;       // signed halfword: speed factor, 79 when none given
inline constexpr uint32_t kWait = 0x66;         // signed halfword: frames left to wait
inline constexpr uint32_t kSpeed = 0x6C;        // signed halfword: 0..1024
inline constexpr uint32_t kPhase = 0x6E;        // signed halfword: the waypoint's parameter C at the last departure
inline constexpr uint32_t kSize = 0x70;
inline constexpr uint32_t kRelative = 0x1;
inline constexpr int32_t kFreshDistance = 0x20000000;
} // namespace path

// Words of the view follower and the waypoint actions.
inline constexpr uint32_t kActionSounds = 0x800A1894; // word per action argument: sound number (game data)
inline constexpr uint32_t kFocusObject = 0x801D30F0;  // word
inline constexpr uint32_t kFocusPoint = 0x801D30D8;   // three signed words, 1/1024 units

// ---- Neighbours reached through the function table ------------------------------------------

inline constexpr uint32_t kFireEntry = 0x8007D914;    // a0 entry, a1 mode, a2 event, a3 delay: v0 object
inline constexpr uint32_t kInListTwo = 0x8007B8C8;    // a0 object: v0 1 for a kind-6 object wanting list 2
inline constexpr uint32_t kStoreLinked = 0x8007DA18;  // a0 object, a1 word: stores kind-6 types 1 and 36
inline constexpr uint32_t kSoundAtPoint = 0x8005D978; // a0 sound, a1 point

} // namespace game::props
