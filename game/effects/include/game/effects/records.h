#pragma once
// Records and game words of the effect objects: the sprite description, the material
// (colour blending) record, the data records of the sprites that keep one, and the colour
// tables. Object, shape and model-instance fields are those of game/logic/objects.h.
#include <cstdint>

namespace game::fx {

// ---- Sprite description (object word +0x18) ---------------------------------------------

namespace sprite {
inline constexpr uint32_t kColourIndex = 0x00; // signed byte: colour index (22..25 pick at random)
inline constexpr uint32_t kFrame = 0x02;       // halfword: image frame
inline constexpr uint32_t kSpin = 0x04;        // halfword: spin angle (random spin value)
inline constexpr uint32_t kSize = 0x06;        // signed halfword: scale, 1024 = 1
// Bytes +0x08 and +0x09: the width and height factors of a sprite; the counters A and B of
// the particle routines.
inline constexpr uint32_t k0x08 = 0x08;
inline constexpr uint32_t k0x09 = 0x09;
inline constexpr uint32_t kColour1 = 0x0A; // bytes r, g, b
inline constexpr uint32_t kColour2 = 0x0D; // bytes r, g, b
} // namespace sprite

// ---- Material record (object word +0x34): colour blending -------------------------------

namespace material {
inline constexpr uint32_t kStart = 0x00;  // six bytes: start colours (first, then second)
inline constexpr uint32_t kEnd = 0x06;    // six bytes: end colours
inline constexpr uint32_t kFactor = 0x0C; // signed halfword: blend factor 0-1023
inline constexpr uint32_t kStep = 0x0E;   // signed halfword: factor step per call
inline constexpr uint32_t kSource = 0x10; // word: colour source (16-byte keyframes)
} // namespace material

// ---- Data record (object word +0x28) of the growing ring ---------------------------------

namespace ring {
inline constexpr uint32_t kLevel = 0x00; // signed word: fade level, copied to the alpha
inline constexpr uint32_t kSize = 0x04;  // signed word: ring size, copied to the sprite size
inline constexpr uint32_t kGrow = 0x08;  // signed word: growth per frame
inline constexpr uint32_t kFade = 0x18;  // signed word: fade per frame
} // namespace ring

// Data record of the drifting puff: start position and two angles for the drawing code.
namespace drift {
inline constexpr uint32_t kStartX = 0x00, kStartY = 0x04; // signed words, 1/1024 units
inline constexpr uint32_t kAngleA = 0x08, kAngleB = 0x0C; // words, 12-bit angles
} // namespace drift

// Data record of the settling dust: the ground height it stops at.
namespace dust {
inline constexpr uint32_t kGround = 0x0C; // signed word, 1/1024 units
} // namespace dust

// Data record of the wobbling bubble.
namespace bubble {
inline constexpr uint32_t kRise = 0x00;    // signed word: rise per frame, 1/1024 units
inline constexpr uint32_t kLevel = 0x04;   // signed word: alpha level
inline constexpr uint32_t kWobbleX = 0x08; // word: wobble angle on x
inline constexpr uint32_t kWobbleY = 0x0C; // word: wobble angle on y
inline constexpr uint32_t kDivisor = 0x10; // signed word: wobble divisor
inline constexpr uint32_t kTopRise = 0x18; // signed word: highest rise per frame
} // namespace bubble

// Data record of the particles that circle round a centre or spiral to and from it.
namespace circle {
inline constexpr uint32_t kAngle = 0x00;                    // word: 12-bit angle
inline constexpr uint32_t kRadius = 0x04;                   // signed word: radius, 1/1024 units (spirals)
inline constexpr uint32_t kCentreX = 0x08, kCentreY = 0x0C; // signed words, 1/1024 units
inline constexpr uint32_t kRadiusStep = 0x10;               // signed word (spirals)
inline constexpr uint32_t kFallStep = 0x14;                 // signed word (spiral in)
} // namespace circle

// Data record of the lift jet.
namespace jet {
inline constexpr uint32_t kPush = 0x00; // signed word: push on the parent, 0 to 0x1400
} // namespace jet

// Data record of the spiral riser.
namespace riser {
inline constexpr uint32_t kAngle = 0x00;                    // word
inline constexpr uint32_t kRadius = 0x04;                   // signed word
inline constexpr uint32_t kCentreX = 0x08, kCentreY = 0x0C; // signed words, 1/1024 units
inline constexpr uint32_t kPhase = 0x14;                    // word
} // namespace riser

// Data record of the orbiter.
namespace orbiter {
inline constexpr uint32_t kOwner = 0x00;  // word: the object it circles
inline constexpr uint32_t kAngle = 0x04;  // word
inline constexpr uint32_t kHeight = 0x08; // signed word: height above the owner, 1/1024 units
inline constexpr uint32_t kRadius = 0x0C; // signed word: whole units
inline constexpr uint32_t kOnce = 0x10;   // word: 1 until the first jump
inline constexpr uint32_t kRate = 0x14;   // signed word: angle step per frame
} // namespace orbiter

// Data record of the fountain.
namespace fountain {
inline constexpr uint32_t kPhase = 0x00;   // signed word: 0 pausing, then 1 to 15
inline constexpr uint32_t kPause = 0x04;   // signed word: pause length
inline constexpr uint32_t kCounter = 0x08; // signed word: pause counter
inline constexpr uint32_t kFloor = 0x0C;   // signed word: the shape's floor at the first frame
} // namespace fountain

// Data record of the pulsing hazard.
namespace hazard {
inline constexpr uint32_t kOn = 0x00;    // signed word: on counter
inline constexpr uint32_t kOff = 0x04;   // signed word: off counter
inline constexpr uint32_t kSound = 0x08; // signed word: 1 when its on phases sound
} // namespace hazard

// Data record of the warp driver.
namespace warp {
inline constexpr uint32_t kDestination = 0x00; // three signed words, 1/1024 units
inline constexpr uint32_t kCleared = 0x0C;     // word: cleared at the first frame
inline constexpr uint32_t kHeading = 0x10;     // signed word: 12-bit heading at the destination
inline constexpr uint32_t kView = 0x14;        // the block handed to the view placement for a player
} // namespace warp

// Data record of the teleport controller.
namespace teleport {
inline constexpr uint32_t kLevel = 0x00;   // signed word: the target's alpha during the act
inline constexpr uint32_t kHeight = 0x08;  // signed word: height scale
inline constexpr uint32_t kWidth = 0x0C;   // signed word: width scale
inline constexpr uint32_t kPending = 0x14; // signed word: 1 until the act has started
} // namespace teleport

// Teleport states (shape byte +0x6E).
namespace tstate {
inline constexpr uint8_t kNormal = 0, kAppearing = 19, kVanishing = 20, kVanished = 21;
} // namespace tstate

// Placement entry (object word +0x24) fields read by the emitters.
namespace placed {
inline constexpr uint32_t kCreatureSetting = 0x0C; // signed halfword
inline constexpr uint32_t kSoundSelector = 0x14;   // signed halfword; 1 = audible for the pulsing hazard
} // namespace placed

// ---- Game words ---------------------------------------------------------------------------

inline constexpr uint32_t kColourPairs = 0x800A3388;   // six-byte entries: first r, g, b, second r, g, b
inline constexpr uint32_t kColourSources = 0x800A3340; // word per index: colour source of a material
inline constexpr uint32_t kRingColours = 0x800A340C;   // three six-byte entries
inline constexpr uint32_t kCurrentColour = 0x80092E60; // signed word: colour index of the glowing orb
inline constexpr uint32_t kJetsOn = 0x800A2380;        // signed word: lift jets spray while it is 1
// Impact effects: sound ids per world (one, resp. two words) and piece models per world
// (eight words: two pieces for each of four frames), indexed by the variant byte - 1.
inline constexpr uint32_t kImpactSounds = 0x800939FC;
inline constexpr uint32_t kImpactModels = 0x8009393C;
inline constexpr uint32_t kImpactSounds2 = 0x80093AD4;
inline constexpr uint32_t kImpactModels2 = 0x80093A14;
inline constexpr uint32_t kPlacedSounds = 0x80093B08; // 136 words: sound ids by selector
inline constexpr int32_t kPlacedSoundCount = 136;
inline constexpr uint32_t kOrbChildTypes = 0x80093939;  // bytes at +0 and +2
inline constexpr uint32_t kOrbChildTypes2 = 0x80093B05; // bytes at +0 and +2
inline constexpr uint32_t kOrbiting = 0x800A365C;       // byte: the random emitters hold back while set
inline constexpr uint32_t kReleaseWord1 = 0x800A5968;   // handle words released before a warp (-1 none)
inline constexpr uint32_t kReleaseWord2 = 0x800A596C;

// ---- Neighbours reached through the function table -------------------------------------------

inline constexpr uint32_t kSoundFor = 0x8005DC84;     // a0 sound, a1 emitter
inline constexpr uint32_t kSoundRange = 0x8005DBB8;   // a0 low, a1 high, a2 emitter
inline constexpr uint32_t kRandom2 = 0x8005D3B0;      // v0 = 0..65535, second generator
inline constexpr uint32_t kRandom2Below = 0x8005D3E8; // a0 = n; v0 = draw mod n, second generator
// a0 = object, a1 = point code, a2 = three-word buffer: the point's position in whole units;
// v0 = the code, or -1 (buffer untouched; the shape's position without a model instance).
inline constexpr uint32_t kModelPoint = 0x80012360;
inline constexpr uint32_t kEmptyRoutine = 0x80003F70;  // a0, a1, a2: an empty routine of the game
inline constexpr uint32_t kAngleOf = 0x80061028;       // a0 = x, a1 = y: 12-bit angle
inline constexpr uint32_t kRegionAt = 0x800153E4;      // f12 x, f14 y, a2 height bits: v0 region
inline constexpr uint32_t kPlaceView = 0x8001006C;     // a0 mode, a1 point, a2 object, a3, sp+0x10
inline constexpr uint32_t kPlacementWalk = 0x8007C944; // a0 whole table, a1, a2, a3
inline constexpr uint32_t kRelease1 = 0x8007B85C;      // a0 handle (empty)
inline constexpr uint32_t kRelease2 = 0x8007B864;      // a0 handle (empty)

} // namespace game::fx
