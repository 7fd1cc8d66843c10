#pragma once
// Game objects: the object record, its companion records, both flag words, the sixteen
// object lists and the shared game words that object code reads.
//
// Offsets are N64 offsets from a record's address; the width and signedness of each field
// are those of the game's own loads and stores, and each field is reached through the
// memory accessors (MEM_W, MEM_H, MEM_B and their unsigned forms). Where the game uses one
// offset in two ways (by object kind, or between the object framework and the object
// behaviours), the field is named by its offset and both uses are listed.
#include <cstdint>

namespace game::obj {

// ---- Object record ------------------------------------------------------------------

inline constexpr uint32_t kFlags = 0x00;        // word: flags word 1 (flag:: below)
inline constexpr uint32_t kFlags2 = 0x04;       // word: flags word 2 (flag2:: below)
inline constexpr uint32_t kSlotsPresent = 0x08; // halfword: bit k = sub-record slot k allocated; 0 at allocation
inline constexpr uint32_t kSlotsWanted = 0x0A;  // halfword: bit k asks for slot k (creature guards add 0x240)
inline constexpr uint32_t kWord0C = 0x0C;       // word: 0 at allocation; not a sub-record

// Sub-record slots 1 to 11: the pointer of slot k is the word at +0x0C + 4k; 0 = none.
inline constexpr uint32_t slot_word(uint32_t k) {
    return 0x0C + 4 * k;
}
inline constexpr uint32_t kFirstSlot = 1;
inline constexpr uint32_t kLastSlot = 11;

inline constexpr uint32_t kAnim = 0x10;  // slot 1: animation (model) record, anim:: below
inline constexpr uint32_t kShape = 0x14; // slot 2: shape record, shape:: below; 0 when the object has none
// Slot 3, word +0x18: the tint record (colour index or animation byte +0, colours +10 to
// +15); the sprite description of a sprite object; the effect record of a kind-7 object.
inline constexpr uint32_t kSlot18 = 0x18;
inline constexpr uint32_t kCreature = 0x1C; // slot 4: creature (AI) record, creature:: below
inline constexpr uint32_t kPlayer = 0x20;   // slot 5: player state, player:: below
// Slot 6: the object's own copy of its placement data (placement parameters).
inline constexpr uint32_t kPlacement = 0x24;
// Slot 7: scratch / per-kind data record; each behaviour fixes its layout.
inline constexpr uint32_t kScratch = 0x28;
inline constexpr uint32_t kPose = 0x2C; // slot 8: pose (model instance) record, pose:: below
// Slot 9, word +0x30: the path state of a path follower; the station record of a creature
// that keeps to a station.
inline constexpr uint32_t kSlot30 = 0x30;
// Slot 10, word +0x34: the colour animation (material) record: current colours +0 to +5,
// target colours +6 to +11, progress +0x0C, step +0x0E, keyframe pointer +0x10.
inline constexpr uint32_t kColourAnim = 0x34;
// Slot 11: the home position (point) record: x, y, z words in 1/1024 units, the creation
// position; three rotation halfwords +0x0C, +0x0E, +0x10. Used as the position of an
// object without a shape.
inline constexpr uint32_t kHome = 0x38;

inline constexpr uint32_t kListsIn = 0x3C;     // halfword: bit k = linked into list k now
inline constexpr uint32_t kListsWanted = 0x3E; // halfword: bit k = wants list k; 0x0001 at creation
// Halfword +0x40: the wanted-list bits kept while the object is parked. A teleport
// appearance that ends also sets bit 2 in it.
inline constexpr uint32_t kListsParked = 0x40;

inline constexpr int kListCount = 16;
inline constexpr uint32_t list_prev(uint32_t k) {
    return 0x44 + 8 * k; // word: previous object in list k
}
inline constexpr uint32_t list_next(uint32_t k) {
    return 0x48 + 8 * k; // word: next object in list k
}

inline constexpr uint32_t kHandler = 0xC4;  // word: per-object routine, called while flag::kHandler is set
inline constexpr uint32_t kParent = 0xC8;   // word: parent (owner, carrier) object; 0 at allocation
inline constexpr uint32_t kPoolLink = 0xCC; // word: next older object of the same pool type
// Word +0xD0: trigger state of a switch-like object (signed); path following also uses it.
inline constexpr uint32_t kWordD0 = 0xD0;
inline constexpr uint32_t kTriggerMode = 0xD4;    // signed word: pending trigger mode
inline constexpr uint32_t kWordD8 = 0xD8;         // word: 0 at allocation
inline constexpr uint32_t kPlacementIndex = 0xDC; // signed halfword: own placement entry; 0xFFFF at allocation
inline constexpr uint32_t kTriggerDelay = 0xDE;   // signed halfword: pending trigger delay; 0 at allocation
inline constexpr uint32_t kHalfE0 = 0xE0;         // halfword: 500 plus a draw below 17 at allocation
// Byte +0xE2: event code of the last trigger; the break state of a breakable (255 whole);
// path following's own byte.
inline constexpr uint32_t kByteE2 = 0xE2;
inline constexpr uint32_t kPendingEvent = 0xE3; // byte: pending trigger event code
// +0xE4: as a word, the kind and type compared together under kKindTypeMask; as a byte,
// cleared at allocation.
inline constexpr uint32_t kKindTypeWord = 0xE4;
inline constexpr uint32_t kKindTypeMask = 0x00FFFF00;
inline constexpr uint32_t kKind = 0xE5;           // byte: kind (kind:: below)
inline constexpr uint32_t kType = 0xE6;           // byte: type within the kind; for players the form
inline constexpr uint32_t kSoundCount = 0xE7;     // byte: sound slots with this object as emitter
inline constexpr uint32_t kHeldSoundCount = 0xE8; // byte: those of them with the held (no-sound) mark

namespace kind {
inline constexpr uint8_t kPlayer = 1;
inline constexpr uint8_t kCreature = 2;
inline constexpr uint8_t kCompanion = 5; // starts a player's view
inline constexpr uint8_t kPiece = 6;     // scenery, gates, items, shots and pieces
inline constexpr uint8_t kEffect = 7;
inline constexpr uint8_t kTrigger = 8; // trigger zone, gate pair
inline constexpr uint8_t kHelper = 9;  // teleport helper, pieces, splashes
} // namespace kind

// ---- Flags word 1 (+0x00) -------------------------------------------------------------

namespace flag {
// 0x1: set by the animation start when a hit animation starts; immovable for push-apart.
inline constexpr uint32_t k0x1 = 0x1;
// 0x2: two objects that both have it do not hit each other in a reach test.
inline constexpr uint32_t k0x2 = 0x2;
inline constexpr uint32_t kGravity = 0x4;
// 0x8: cleared by the animation start on a hit and by the floor clamp; can be stomped and
// hit by a reach test.
inline constexpr uint32_t k0x8 = 0x8;
inline constexpr uint32_t kDead = 0x10; // skipped by searches and passes, freed by the clean-up
// 0x20: hidden (teleport); takes no part in push-apart.
inline constexpr uint32_t k0x20 = 0x20;
inline constexpr uint32_t kActive = 0x40; // runs its kind update and the motion step
// 0x80: glows and effects set it; power-up active on a collector.
inline constexpr uint32_t k0x80 = 0x80;
inline constexpr uint32_t kIntegrate = 0x100;   // the motion step integrates velocity and rates
inline constexpr uint32_t kHasChildren = 0x200; // has spawned a child
inline constexpr uint32_t kDamping = 0x400;
// 0x800: start the default animation at set-up; animated pose.
inline constexpr uint32_t kAnimated = 0x800;
inline constexpr uint32_t kScript = 0x1000; // runs a behaviour script
// 0x2000: moves in three dimensions (creatures); its attacks reach objects below it.
inline constexpr uint32_t k0x2000 = 0x2000;
inline constexpr uint32_t kKeepRates = 0x8000;
inline constexpr uint32_t kNoKnockBack = 0x10000;
inline constexpr uint32_t kIntensityAlpha = 0x20000; // sprite image without palette
inline constexpr uint32_t kNew = 0x40000;            // first frame
// 0x100000, 0x200000: pose effects 0 and 1; cleared together with 0x400000 by the
// animation start; set and cleared by effects and creatures.
inline constexpr uint32_t kPoseEffect0 = 0x100000;
inline constexpr uint32_t kPoseEffect1 = 0x200000;
inline constexpr uint32_t k0x400000 = 0x400000;
inline constexpr uint32_t kRipples = 0x800000;
inline constexpr uint32_t kSplashes = 0x1000000;
inline constexpr uint32_t kColourAnim = 0x2000000;
inline constexpr uint32_t kHandler = 0x10000000; // call the per-object routine +0xC4
inline constexpr uint32_t kFade = 0x20000000;    // fades with its life
inline constexpr uint32_t kFrozen = 0x40000000;  // position frozen
} // namespace flag

// ---- Flags word 2 (+0x04) -------------------------------------------------------------

namespace flag2 {
// 0x4: parked with a timer (dormant); always counts as far; cleared when a placed object
// is re-activated.
inline constexpr uint32_t kParked = 0x4;
inline constexpr uint32_t kStandable = 0x20;    // counts for the player's standing counter
inline constexpr uint32_t kHeldCreature = 0x40; // put back into move state 2001 every frame
inline constexpr uint32_t kReflects = 0x80;
// 0x100: touching it starts the toucher's touch countdown; an attacker that keeps its hit
// strength after a hit.
inline constexpr uint32_t k0x100 = 0x100;
inline constexpr uint32_t kKillsTarget = 0x200;
// 0x400: ceiling clamp instead of floor clamp.
inline constexpr uint32_t kCeilingClamp = 0x400;
inline constexpr uint32_t kNoRegionUpdate = 0x800;
inline constexpr uint32_t kLeftBounds = 0x1000;
// 0x2000: left out of the nearest search of list 6; never hit by list-4 or list-5 attackers.
inline constexpr uint32_t k0x2000 = 0x2000;
inline constexpr uint32_t kNeverParked = 0x8000;
inline constexpr uint32_t kNeverDespawned = 0x10000;
// 0x40000: no floor or ceiling clamp.
inline constexpr uint32_t kNoClamp = 0x40000;
inline constexpr uint32_t kNoDamageRoutine = 0x80000;
inline constexpr uint32_t kHitMark = 0x100000; // set with 0x2000 by the animation start on a hit
inline constexpr uint32_t kImmuneAnim64 = 0x1000000;
inline constexpr uint32_t kStompTests = 0x2000000;
inline constexpr uint32_t kBlocksMelee = 0x4000000;
// 0x8000000: not targetable (left out of the nearest searches); takes nothing from list-4
// and list-5 hits.
inline constexpr uint32_t kNotTargetable = 0x8000000;
inline constexpr uint32_t kRandomLook = 0x10000000;
} // namespace flag2

// ---- Shape record (slot 2, object +0x14) ------------------------------------------------

namespace shape {
inline constexpr uint32_t kX = 0x00, kY = 0x04, kZ = 0x08;             // signed words, 1/1024; z up
inline constexpr uint32_t kPrevX = 0x0C, kPrevY = 0x10, kPrevZ = 0x14; // before the last step
inline constexpr uint32_t kVelX = 0x18, kVelY = 0x1C, kVelZ = 0x20;    // 1/1024 a frame
inline constexpr uint32_t kCentre = 0x24; // signed halfword: centre height above the position, whole units
inline constexpr uint32_t kRadius = 0x26; // signed halfword: whole units
// Signed word +0x28: horizontal distance moved in the last step (whole units); progress
// mark of the creature stuck test; burn state of a burning object.
inline constexpr uint32_t k0x28 = 0x28;
// Signed halfwords +0x2C, +0x2E: -1 when the object-model collision pushed the shape;
// both 0 at player initialisation.
inline constexpr uint32_t k0x2C = 0x2C;
inline constexpr uint32_t k0x2E = 0x2E;
inline constexpr uint32_t kFloor = 0x34;   // signed word: floor height under the shape, 1/1024
inline constexpr uint32_t kSurface = 0x38; // signed word: liquid surface / clamp height, 1/1024; 0 none
inline constexpr uint32_t kRaise = 0x3C;   // signed word: minus the raise of a dropped item
// Word +0x40: platform object stood on; solid object whose model the shape last touched.
inline constexpr uint32_t k0x40 = 0x40;
// Signed halfword +0x44: damping factor in 1/1024 (from +0x46 at creation); the current
// limit value of a creature (from +0x46 or +0x48 each update).
inline constexpr uint32_t k0x44 = 0x44;
inline constexpr uint32_t kLimitA = 0x46; // signed halfword, from the type description
inline constexpr uint32_t kLimitB = 0x48; // signed halfword, from the type description
// Signed halfword +0x4A: lifetime of effects (-1 endless, 140 at creation when 0); health
// of creatures and players.
inline constexpr uint32_t kLife = 0x4A;
inline constexpr uint32_t kAlpha = 0x4C;                  // signed halfword 0-255, 255 at creation
inline constexpr uint32_t kRegion = 0x4E;                 // signed halfword: region; -1 at creation = look it up
inline constexpr uint32_t kHalf50 = 0x50, kHalf52 = 0x52; // halfwords, 255 at creation
inline constexpr uint32_t kSlope = 0x55; // u8: nonzero when the floor under the shape is one to stand on
inline constexpr uint32_t kQueryByte = 0x56;
inline constexpr uint32_t kContact57 = 0x57, kContact58 = 0x58;
inline constexpr uint32_t kLeaveList10 = 0x59;
// Byte +0x5A: hit byte of the collision (1 after a hit); standing on solid ground this frame.
inline constexpr uint32_t k0x5A = 0x5A;
// Byte +0x5B: surface kind under the shape (2 selects the alternatives); water state (0 dry,
// 1 at the surface, 2 submerged).
inline constexpr uint32_t k0x5B = 0x5B;
inline constexpr uint32_t kWaterCounter = 0x5C; // signed byte -5..5
// Byte +0x5D: touch countdown or contact code (29 = struck by a player); number of the
// attack that last hit the object (77 after a hazard).
inline constexpr uint32_t k0x5D = 0x5D;
inline constexpr uint32_t kToucher = 0x60; // word: object that set +0x5D
inline constexpr uint32_t kNearestSolid = 0x64;
// Signed halfword +0x68: the marker (-1 when the shape touched something; kinds use other
// values as states); hit strength dealt to a target (4 by default, -1 when spent).
inline constexpr uint32_t k0x68 = 0x68;
// Signed halfword +0x6A: counted down while positive; contact cooldown of items.
inline constexpr uint32_t k0x6A = 0x6A;
// Bytes +0x6C, +0x6D: script and arrival bytes (+0x6C 9 while held by the pod); +0x6C is
// also the state byte (8 allows knock-back in a melee hit).
inline constexpr uint32_t k0x6C = 0x6C;
inline constexpr uint32_t k0x6D = 0x6D;
inline constexpr uint32_t kTeleport = 0x6E; // byte: 0 normal, 19 appearing, 20 vanishing, 21 vanished
// Byte +0x6F: private flag of vents and freed creatures; collected mark of the pickup handler.
inline constexpr uint32_t k0x6F = 0x6F;
} // namespace shape

// ---- Animation (model) record (slot 1, object +0x10) ------------------------------------

namespace anim {
inline constexpr uint32_t kRateMode = 0x00; // word: 0 plain, 1 by ground speed, 2 speed plus plain, 3 player rate
inline constexpr uint32_t kCursor = 0x04;   // word: address of the next stream halfword
inline constexpr uint32_t kPose = 0x08;     // signed halfword: start pose of the step (a reset copies +0x0A here)
inline constexpr uint32_t kNextPose = 0x0A; // signed halfword: end pose of the step
inline constexpr uint32_t kPhase = 0x0C;    // signed word: 0..1024 through the step
// Rotation blend: start angles +0x10..+0x14, target angles +0x16..+0x1A, output angles
// +0x1C..+0x20 (rewritten every frame, added to the pose angles for drawing); halfwords.
inline constexpr uint32_t kBlendStart = 0x10;
inline constexpr uint32_t kBlendTarget = 0x16;
inline constexpr uint32_t kBlendOut = 0x1C;
inline constexpr uint32_t kStep = 0x22;          // signed halfword: phase gained a frame, 1024 / duration
inline constexpr uint32_t kPointCode = 0x24;     // signed halfword: model point an attached effect follows
inline constexpr uint32_t kOpacityTarget = 0x26; // byte
inline constexpr uint32_t kOpacityRate = 0x27;   // byte: 0 = no fade running
inline constexpr uint32_t kRequested = 0x28;     // byte
inline constexpr uint32_t kCurrent = 0x29;       // byte
inline constexpr uint32_t kPrevious = 0x2A;      // byte
inline constexpr uint32_t kRateDivisor = 0x2B;   // byte: divisor of rate mode 1
inline constexpr uint32_t kMinSpeed = 0x2C;      // byte: minimum ground speed of rate mode 1
inline constexpr uint32_t kPackedFlag = 0x2D;    // byte: 1 = the packed halfword still owes its upper duration
} // namespace anim

// ---- Pose (model instance) record (slot 8, object +0x2C) --------------------------------

namespace pose {
inline constexpr uint32_t kRoll = 0x00, kPitch = 0x02, kHeading = 0x04; // signed halfwords, 12-bit
inline constexpr uint32_t kDrawn6 = 0x06, kDrawn8 = 0x08, kDrawnA = 0x0A;
inline constexpr uint32_t kModel = 0x0C; // word: model record of the drawn model
inline constexpr uint32_t kRateRoll = 0x94, kRatePitch = 0x96, kRateHeading = 0x98;
inline constexpr uint32_t kExpression = 0x9A; // bytes +0x9A, +0x9B, halfword +0x9C, byte +0x9E
inline constexpr uint32_t kLook = 0x9F;
inline constexpr uint32_t kTrail0 = 0xA0, kTrail1 = 0xA1;                 // 255 = none
inline constexpr uint32_t kScaleX = 0xA2, kScaleY = 0xA4, kScaleZ = 0xA6; // 1024 = 1.0
} // namespace pose

// ---- Creature (AI) record (slot 4, object +0x1C) -----------------------------------------

namespace creature {
inline constexpr uint32_t kHome = 0x00; // three signed words
inline constexpr uint32_t kPrevPos = 0x0C;
// +0x18: three words, the base point of the current move; the goal point for the
// framework's handlers.
inline constexpr uint32_t k0x18 = 0x18;
inline constexpr uint32_t kGoal = 0x24;
inline constexpr uint32_t kPrevBase = 0x30;
inline constexpr uint32_t kRebase = 0x3C;    // signed halfword
inline constexpr uint32_t kMoveState = 0x3E; // signed halfword 2001-2011
inline constexpr uint32_t kTrail = 0x40;     // ten points of 12 bytes
inline constexpr uint32_t kTrailWrite = 0xB8, kTrailRead = 0xB9, kTrailFrames = 0xBA;
inline constexpr uint32_t kGoalHeight = 0xBC;                // signed word, whole units
inline constexpr uint32_t kThrust = 0xC0;                    // three signed words
inline constexpr uint32_t kMode = 0xCC, kPendingMode = 0xCE; // signed halfwords
inline constexpr uint32_t kSpeed = 0xD4;                     // signed word
inline constexpr uint32_t kTurnRate = 0xD8;                  // signed halfword
inline constexpr uint32_t kBehaviourFlags = 0xDA;
inline constexpr uint32_t kAttackChance = 0xDC; // signed halfword, default 50
inline constexpr uint32_t kGoalDistance = 0xE0;
inline constexpr uint32_t kTarget = 0xE4;   // word: target object
inline constexpr uint32_t kRetarget = 0xE8; // byte
inline constexpr uint32_t kScript = 0xEC;   // word: script pointer
inline constexpr uint32_t kLoopA = 0xF0, kLoopB = 0xF4;
inline constexpr uint32_t kWaitThreshold = 0xF8, kWaitCounter = 0xFA;
inline constexpr uint32_t kMoveCountdown = 0xFC;
inline constexpr uint32_t kTurnSlow = 0xFE;
inline constexpr uint32_t kSideDistance = 0x100;
inline constexpr uint32_t kModeChance = 0x102;
inline constexpr uint32_t kJump = 0x104;
inline constexpr uint32_t kWeave = 0x106;
inline constexpr uint32_t kStuck = 0x108;
inline constexpr uint32_t kLeashCounter = 0x10C;
inline constexpr uint32_t kAttackDistance = 0x10E;
inline constexpr uint32_t kHalfAngle = 0x110; // signed halfword, default 512 (attack / view)
inline constexpr uint32_t kAttackMode = 0x112;
inline constexpr uint32_t kTargetDistance = 0x114;
inline constexpr uint32_t kTargetKind = 0x116, kTargetType = 0x117; // bytes
inline constexpr uint32_t kParam118 = 0x118, kMoveAnim = 0x119, kAttackAnim = 0x11A, kParam11B = 0x11B;
inline constexpr uint32_t kWakeDistance = 0x11C;
inline constexpr uint32_t kLeash = 0x120;     // signed word
inline constexpr uint32_t kTerritory = 0x124; // signed word
} // namespace creature

// ---- Player record (slot 5, object +0x20) -------------------------------------------------

namespace player {
inline constexpr uint32_t kWallPoint = 0x00;      // three words: reference point, moved onto a wall (1/1024)
inline constexpr uint32_t kWallDirection = 0x0C;  // three words: direction of that wall segment
inline constexpr uint32_t kPushedBlock = 0x18;    // word: block being pushed, 0 = none
inline constexpr uint32_t kIdle = 0x1C;           // signed word: idle counter
inline constexpr uint32_t kWalk = 0x20;           // signed word: walk counter
inline constexpr uint32_t kHover = 0x24;          // signed word: ground-pound hover counter
inline constexpr uint32_t kCounter2C = 0x2C;      // word: rumble time
inline constexpr uint32_t kRate = 0x30;           // signed word: reach distance; rate source of animation mode 3
inline constexpr uint32_t kWallPointCode = 0x34;  // word: model point code of the wall reach
inline constexpr uint32_t kStickMagnitude = 0x44; // signed word: stick magnitude of this frame
inline constexpr uint32_t kStickAngle = 0x48;     // signed word: stick angle of this frame
inline constexpr uint32_t kWord50 = 0x50;         // signed word: vertical velocity of the previous frame
inline constexpr uint32_t kViewYaw = 0x88;        // float: view yaw in degrees
inline constexpr uint32_t kHalf98 = 0x98;         // signed halfword: repeat counter of animation 36
inline constexpr uint32_t kHalf9C = 0x9C;         // signed halfword: power-up time, 1800 at reset
inline constexpr uint32_t kHalf9E = 0x9E;         // signed halfword: energy, 2000 at initialisation
inline constexpr uint32_t kRecovery = 0xA0;       // signed halfword: blink timer
inline constexpr uint32_t kHalfA2 = 0xA2;         // signed halfword: cleared by animation event 1059
inline constexpr uint32_t kByteA4 = 0xA4;         // byte: counted by animation events 1059 and 1061
inline constexpr uint32_t kAirFrames = 0xA6;      // byte: frames since last landed (counts to 255)
inline constexpr uint32_t kViewMode = 0xA7;       // byte
inline constexpr uint32_t kNumber = 0xAA;         // byte: player number 0 or 1
inline constexpr uint32_t kBoost = 0xAC;          // byte: jump boost timer, 1..15 rising, 65..79 flutter
inline constexpr uint32_t kByteAB = 0xAB;
inline constexpr uint32_t kByteAD = 0xAD, kByteAE = 0xAE;
inline constexpr uint32_t kKnockBackAnim = 0xB1;         // byte: animation of a knock-back
inline constexpr uint32_t kFootstep = 0xB2;              // byte: footstep ground kind
inline constexpr uint32_t kStanding = 0xB3;              // byte 0-15
inline constexpr uint32_t kWhirl = 0xB4, kByteB5 = 0xB5; // +0xB5: 1 from a form's end until the fade-in ends
} // namespace player

// ---- Lists, players and shared words ------------------------------------------------------

inline constexpr uint32_t kListHeads = 0x801D5CE0; // 16 words
inline constexpr uint32_t list_head(uint32_t k) {
    return kListHeads + 4 * k;
}
inline constexpr uint32_t kPlayer1 = 0x801D2190;        // word: player object 1
inline constexpr uint32_t kPlayer2 = 0x801D3090;        // word: player object 2, 0 when absent
inline constexpr uint32_t kPlayer1Record = 0x801D21A8;  // word
inline constexpr uint32_t kPlayer2Record = 0x801D3194;  // word
inline constexpr uint32_t kCompanion1 = 0x801D3118;     // word
inline constexpr uint32_t kCompanion2 = 0x801D22C4;     // word
inline constexpr uint32_t kPlayerSelector = 0x801D2ADC; // byte
inline constexpr uint32_t kPerPlayer = 0x801D2A80;      // two records of 44 bytes
inline constexpr uint32_t kPerPlayerSize = 44;
inline constexpr uint32_t kLastCreated = 0x801D3058;       // word
inline constexpr uint32_t kLastPlayerCreated = 0x801D3068; // word
inline constexpr uint32_t kGravityRecord = 0x801D2C6C;     // word: halfword +0 gravity per step
inline constexpr uint32_t kFrameCounter = 0x800A3444;      // signed word
inline constexpr uint32_t kGameState = 0x8009AD58;         // signed word
inline constexpr uint32_t kNextGameState = 0x8009AD5C;     // signed word
inline constexpr uint32_t kVariantTable = 0x80094690;      // bytes, indexed by the next game state
inline constexpr uint32_t kSineTable = 0x801D3340;         // 4096 signed halfwords, 16384 = 1.0
inline constexpr uint32_t kRegionRecords = 0x8012AC64;     // word: base of the 68-byte region records
inline constexpr uint32_t kRegionRecordSize = 68;

} // namespace game::obj
