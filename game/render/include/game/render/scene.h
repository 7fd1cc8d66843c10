#pragma once
// Game functions of the frame's scene: the frame builder with its view selection, eye
// clearance, listening points and five-frame flags; the view records and camera modes;
// object placement matrices and the float/fixed-point matrix forms; the integer angle
// of a vector.
#include <cstdint>

#include <game/kit.h>

extern "C" {
// Frame builder.
void func_800114AC(uint8_t* rdram, MipsContext* ctx); // the frame's drawing commands
void func_80011440(uint8_t* rdram, MipsContext* ctx); // select a view
void func_80018320(uint8_t* rdram, MipsContext* ctx); // clear the region depth table
void func_80010B24(uint8_t* rdram, MipsContext* ctx); // listening point of the current view
void func_80010A0C(uint8_t* rdram, MipsContext* ctx); // listening point of a view
void func_8001101C(uint8_t* rdram, MipsContext* ctx); // eye floor check
void func_80019F10(uint8_t* rdram, MipsContext* ctx); // eye clearance from connection planes
void func_800187D8(uint8_t* rdram, MipsContext* ctx); // distance of a point from a connection plane
void func_80011924(uint8_t* rdram, MipsContext* ctx); // five-frame flag of the current player
void func_8001BCF8(uint8_t* rdram, MipsContext* ctx); // five-frame flags of all objects
void func_8001547C(uint8_t* rdram, MipsContext* ctx); // level step of the current view
void func_80015B3C(uint8_t* rdram, MipsContext* ctx); // forget the fog room
void func_800154F0(uint8_t* rdram, MipsContext* ctx); // start a transition
void func_8001550C(uint8_t* rdram, MipsContext* ctx); // end a transition
void func_80010C3C(uint8_t* rdram, MipsContext* ctx); // toggle the picture shape
void func_800158EC(uint8_t* rdram, MipsContext* ctx); // save the list cursor
void func_80015900(uint8_t* rdram, MipsContext* ctx); // restore the list cursor
// Camera projection and view matrices.
void func_800104F0(uint8_t* rdram, MipsContext* ctx); // camera set-up of the current view
void func_800351F0(uint8_t* rdram, MipsContext* ctx); // float perspective
void func_80033E60(uint8_t* rdram, MipsContext* ctx); // float look-at
void func_8001406C(uint8_t* rdram, MipsContext* ctx); // eye and target floats, then the view volume
void func_80013FF0(uint8_t* rdram, MipsContext* ctx); // eye-target distance
void func_80060CE0(uint8_t* rdram, MipsContext* ctx); // arc tangent over the full circle
void func_80035930(uint8_t* rdram, MipsContext* ctx); // float rotation about an axis
// View records and camera modes.
void func_8000FF40(uint8_t* rdram, MipsContext* ctx); // reset both view records
void func_8001006C(uint8_t* rdram, MipsContext* ctx); // set a camera mode
// Camera update.
void func_8000FCC8(uint8_t* rdram, MipsContext* ctx); // camera of the current player
void func_8000FA94(uint8_t* rdram, MipsContext* ctx); // still test and distance-factor easing
void func_8000EF3C(uint8_t* rdram, MipsContext* ctx); // follow with turn lag
void func_8000F3D8(uint8_t* rdram, MipsContext* ctx); // first person
void func_8000F0D8(uint8_t* rdram, MipsContext* ctx); // first-person eye spring and look easing
void func_8000F8DC(uint8_t* rdram, MipsContext* ctx); // fixed eye with fallback
void func_8000F68C(uint8_t* rdram, MipsContext* ctx); // eye and target eased to their goals
void func_8000F23C(uint8_t* rdram, MipsContext* ctx); // opacity of the player in its own view
void func_8000D92C(uint8_t* rdram, MipsContext* ctx); // vertical shake
void func_8005D490(uint8_t* rdram, MipsContext* ctx); // difference of two 12-bit angles
// Follow camera.
void func_8000D98C(uint8_t* rdram, MipsContext* ctx); // eye goal of the follow camera
void func_8000D604(uint8_t* rdram, MipsContext* ctx); // eye step: wall push, spring, heading, look easing
// Placement matrices.
void func_80034CF0(uint8_t* rdram, MipsContext* ctx); // float matrix to fixed point
void func_80034D88(uint8_t* rdram, MipsContext* ctx); // fixed point to float matrix
void func_80035E90(uint8_t* rdram, MipsContext* ctx); // float translation
void func_8001CCF8(uint8_t* rdram, MipsContext* ctx); // placement from angles, scales, translation
void func_8001CEC0(uint8_t* rdram, MipsContext* ctx); // height offset of an object
void func_8001D240(uint8_t* rdram, MipsContext* ctx); // refresh an object's drawing matrix
void func_8001CF20(uint8_t* rdram, MipsContext* ctx); // drawing matrix and group of an object
void func_8001D438(uint8_t* rdram, MipsContext* ctx); // full-scale placement
void func_8001DD2C(uint8_t* rdram, MipsContext* ctx); // velocity damping by the facing
// Regions, trees and connections.
void func_80015284(uint8_t* rdram, MipsContext* ctx); // node spheres of the current region
void func_80014848(uint8_t* rdram, MipsContext* ctx); // point in the visible part of a tree
void func_80019928(uint8_t* rdram, MipsContext* ctx); // bind a door to its connections
void func_80019890(uint8_t* rdram, MipsContext* ctx); // open or close a door
// Visibility walk, node culling and region slots.
void func_800191A8(uint8_t* rdram, MipsContext* ctx); // per-frame region reset
void func_800189F4(uint8_t* rdram, MipsContext* ctx); // slot of a region
void func_80018DB4(uint8_t* rdram, MipsContext* ctx); // the walk
void func_80014CAC(uint8_t* rdram, MipsContext* ctx); // cull the current region's tree
void func_80014C24(uint8_t* rdram, MipsContext* ctx); // first use of node states this frame
void func_80014510(uint8_t* rdram, MipsContext* ctx); // node culling
void func_800144A4(uint8_t* rdram, MipsContext* ctx); // node and subtree wholly visible
void func_80018348(uint8_t* rdram, MipsContext* ctx); // plane set through an opening
void func_80018518(uint8_t* rdram, MipsContext* ctx); // clip an opening by a plane
void func_80018828(uint8_t* rdram, MipsContext* ctx); // eye behind a connection plane
void func_80018870(uint8_t* rdram, MipsContext* ctx); // screen projection
void func_80018ADC(uint8_t* rdram, MipsContext* ctx); // slot rectangle of an opening
// Angle of a vector.
void func_80061028(uint8_t* rdram, MipsContext* ctx);
}

namespace game::render {

// ---- Frame ---------------------------------------------------------------------------

inline constexpr uint32_t kSavedCursor = 0x801D064C;
inline constexpr uint32_t kHoldByte = 0x800A3464;
inline constexpr uint32_t kClearFlags = 0x8012C0C4; // two bytes, per frame buffer
inline constexpr uint32_t kTransitionByte = 0x8012BFC4;
inline constexpr uint32_t kTransitionHold = 0x80087200; // halfword
inline constexpr uint32_t kFogRoom = 0x80127E60;
inline constexpr uint32_t kRegionDepths = 0x801C8AC0; // 80 bytes
inline constexpr uint32_t kEyeFloorFlag = 0x80087140; // byte

// Current-view words.
inline constexpr uint32_t kEyeObject = 0x801C3B60;
inline constexpr uint32_t kEyeShape = 0x800A345C;
inline constexpr uint32_t kPlayerObject = 0x801D06C8;
inline constexpr uint32_t kPlayerShape = 0x800A3458;
inline constexpr uint32_t kPlayerCamera = 0x800A3460;
inline constexpr uint32_t kEyeObjects[2] = {0x801D3118, 0x801D22C4};
inline constexpr uint32_t kPlayerObjects[2] = {0x801D2190, 0x801D3090};
inline constexpr uint32_t kListeningPoints[2] = {0x8012F360, 0x80133A70};

inline constexpr uint32_t kConnections = 0x80133A50; // word: 72-byte connection records
inline constexpr uint32_t kConnectionSize = 72;
inline constexpr uint32_t kModelObjects = 0x801D5D0C; // word: first object, next at +0xA0

// Neighbours of the frame builder, called through the function table.
inline constexpr uint32_t kSoundReset = 0x80011110;
inline constexpr uint32_t kStateSoundFade = 0x800111A0;
inline constexpr uint32_t kRegionSoundClear = 0x8005E3AC;
inline constexpr uint32_t kRegionSounds = 0x8005E3F8;
inline constexpr uint32_t kQuietState = 0x800113DC;
inline constexpr uint32_t kClearColour = 0x800036E8;
inline constexpr uint32_t kViewport = 0x80010C70;
inline constexpr uint32_t kBackground = 0x80003784;
inline constexpr uint32_t kStandard3D = 0x80023E68;
inline constexpr uint32_t kCameraSetUp = 0x800104F0;
inline constexpr uint32_t kObjectPass = 0x8001B7F8;
inline constexpr uint32_t kStartQuads = 0x80024480;
inline constexpr uint32_t kWeather = 0x8000134C;
inline constexpr uint32_t kFlashOverlay = 0x800157B8;
inline constexpr uint32_t kViewOutline = 0x8001FF8C;
inline constexpr uint32_t kHud = 0x800079D0;
inline constexpr uint32_t kMenuBox = 0x800208A4;
inline constexpr uint32_t kMenuTexts = 0x8005C694;
inline constexpr uint32_t kMessageLine = 0x8005FDA8;
inline constexpr uint32_t kEyeAndTarget = 0x8001406C;
inline constexpr uint32_t kMemoryFill = 0x80009848;
inline constexpr uint32_t kRandom = 0x8005D3B0;
inline constexpr uint32_t kNormalise = 0x8000C27C;
inline constexpr uint32_t kRegionOfPoint = 0x800153E4;
inline constexpr uint32_t kLevelDraw = 0x80019220;
inline constexpr uint32_t kFloorOfBody = 0x8000B840;
inline constexpr uint32_t kCeilingOfBody = 0x8000B770;
inline constexpr uint32_t kMakeRegionCurrent = 0x80013E90;
inline constexpr uint32_t kPlaneDistance = 0x800187D8;
inline constexpr uint32_t kFiveFrameFlag = 0x8001BC74;
inline constexpr uint32_t kViewPlaneBuild = 0x80014A14;

// ---- Regions and visibility --------------------------------------------------------

inline constexpr uint32_t kCurNodeStates = 0x8012E364; // word: one byte per node of the current region
inline constexpr uint32_t kConnectionCount = 0x8013156C;
inline constexpr uint32_t kSlots = 0x801321C0; // ten 10-byte slots
inline constexpr uint32_t kSlotSize = 10;
inline constexpr uint32_t kMaxSlots = 10;
inline constexpr uint32_t kSlotCount = 0x801D06BC;
inline constexpr uint32_t kPlaneSets = 0x8012AEF0; // per walk depth
inline constexpr uint32_t kPlaneSetSize = 160;
inline constexpr uint32_t kMaxPlanes = 10;
inline constexpr uint32_t kPlaneCounts = 0x80130BC0; // word per walk depth
inline constexpr uint32_t kPortals = 0x801329D0;     // opening per walk depth
inline constexpr uint32_t kPortalSize = 112;         // count byte, then up to nine points
inline constexpr uint32_t kMaxPortalPoints = 9;
inline constexpr uint32_t kClipBuffer = 0x8012BEB0; // one opening, up to 0x8012BF20
inline constexpr uint32_t kInsideFlags = 0x801CD474;
inline constexpr uint32_t kCurPlaneSet = 0x801322A4;
inline constexpr uint32_t kCurPlaneCount = 0x8013219C;
inline constexpr uint32_t kEyePoint = 0x801C3CD8;
inline constexpr uint32_t kVolumeCorners[3] = {0x801C3CE4, 0x801C3CF0, 0x801C3CFC};
inline constexpr uint32_t kViewProjection = 0x80130C68;
inline constexpr uint32_t kWeatherByte = 0x80082320;
inline constexpr uint32_t kWeatherConnection = 0x801CD470;
inline constexpr uint32_t kMaxWalkDepth = 23;

// ---- Camera projection ---------------------------------------------------------------

inline constexpr uint32_t kPerspNormHalf = 0x80127E10;                                 // halfword
inline constexpr uint32_t kFixedViewProjection = 0x80130C28;                           // float matrix
inline constexpr uint32_t kFloatLookForward = 0x800AA4D0, kFloatLookSide = 0x800AA4D8; // doubles, game data
inline constexpr uint32_t kFloatDegToRad = 0x800AA500, kFloatNormLimit = 0x800AA508;   // doubles, game data
inline constexpr uint32_t kFloatNormNumerator = 0x800AA510, kFloatTwoPow31 = 0x800AA518;
inline constexpr uint32_t kArcTangentFloats = 0x800A1080; // 513 floats, game data
inline constexpr uint32_t kRotationDegToRad = 0x800912E0; // float, game data
inline constexpr uint32_t kIdentityFn = 0x80034E30;
inline constexpr uint32_t kNormaliseXyz = 0x8003F990;
inline constexpr uint32_t kSquareRootFn = 0x80033D00;
inline constexpr uint32_t kLookAtReflectFn = 0x80034AE8;

// ---- View records and camera modes --------------------------------------------------

inline constexpr uint32_t kViewRecords = 0x80127D78; // two 48-byte records
inline constexpr uint32_t kViewRecordSize = 48;
inline constexpr uint32_t kCurrentViewRecord = 0x80127DD8;
inline constexpr uint32_t kLevelDistance = 0x80132198, kLevelUpper = 0x80133A80, kLevelLower = 0x801C8B14;
inline constexpr uint32_t kTurnSpeed = 0x80132028;
inline constexpr uint32_t kGameState = 0x8009AD58;
inline constexpr uint32_t kDegreesPerRadianD = 0x800A8080; // double, game data
inline constexpr uint32_t kSoundWithoutPosition = 0x8005DAA4;

// Camera update.
inline constexpr uint32_t kCameraPlayerShape = 0x80127D70;
inline constexpr uint32_t kTurnLag = 0x801CD0BC;      // float, degrees
inline constexpr uint32_t kCameraBusy = 0x8012AEE4;   // byte
inline constexpr uint32_t kCameraBlocked = 0x801C8B34; // byte
inline constexpr uint32_t kLookInputs = 0x802088D8;   // s16 yaw, s16 pitch; 24 bytes per player
inline constexpr uint32_t kTurnLagDivisor = 0x800A8030;              // double, game data
inline constexpr uint32_t kEyeSpringDamping = 0x800A8038;            // double, game data
inline constexpr uint32_t kDegreesPerRadianFirstPerson = 0x800A8040; // double, game data
inline constexpr uint32_t kDegreesPerRadianFixedEye = 0x800A8048;    // double, game data
inline constexpr uint32_t kLowestFactorGoal = 0x800A8050;            // double, game data
inline constexpr uint32_t kFactorStepUp = 0x800A8058, kFactorStepDown = 0x800A8060; // doubles, game data
inline constexpr uint32_t kFollowCameraFn = 0x8000D98C;
inline constexpr uint32_t kArcTangent2 = 0x80042DD0;

// Follow camera.
inline constexpr uint32_t kFollowHeading = 0x80130CA8;       // float, radians
inline constexpr uint32_t kFollowElevation = 0x80086FB0;     // float, radians from straight up
inline constexpr uint32_t kFollowSavedHeading = 0x8012E358;  // float
inline constexpr uint32_t kFollowElevationCopy = 0x8012AAEC; // float
inline constexpr uint32_t kCollisionFree = 0x800A25CF;       // byte
// Doubles, game data.
inline constexpr uint32_t kFollowPushRadius = 0x800A7F78, kFollowPushThreshold = 0x800A7F80;
inline constexpr uint32_t kFollowPushStep = 0x800A7F88, kFollowSpringDamping = 0x800A7F90;
inline constexpr uint32_t kFollowHeadingDegrees = 0x800A7F98, kFollowCeilingRate = 0x800A7FA0;
inline constexpr uint32_t kFollowRegionRate = 0x800A7FA8, kFollowLowestElevation = 0x800A7FB0;
inline constexpr uint32_t kFollowTurnPlusDivisor = 0x800A7FB8, kFollowTurnMinusDivisor = 0x800A7FC0;
inline constexpr uint32_t kFollowDegreesPerRadian = 0x800A7FC8;
inline constexpr uint32_t kFollowElevationDown = 0x800A7FD0, kFollowElevationUp = 0x800A7FD8;
inline constexpr uint32_t kFollowClearanceMargin = 0x800A7FE0, kFollowLowestGoal = 0x800A7FE8;
inline constexpr uint32_t kFollowRegrowthStep = 0x800A7FF0;
inline constexpr uint32_t kFollowTest1 = 0x800A7FF8, kFollowMove1 = 0x800A8000;
inline constexpr uint32_t kFollowTest2 = 0x800A8008, kFollowMove2 = 0x800A8010;
inline constexpr uint32_t kFollowTestElevation = 0x800A8018;
inline constexpr uint32_t kFollowMove3 = 0x800A8020, kFollowMove4 = 0x800A8028;
// Neighbours, called through the function table.
inline constexpr uint32_t kLineOfSightFn = 0x8000D538;
inline constexpr uint32_t kPushOutFn = 0x80022F54;
inline constexpr uint32_t kDistanceFn = 0x8000C220;

namespace camera {
inline constexpr uint32_t kShake = 0x2C; // s32
inline constexpr uint32_t kOpacity = 0xA5; // u8
inline constexpr uint32_t kAction = 0xAC;  // u32
inline constexpr uint32_t kActionHoldsCamera = 0x00FFFF00;
inline constexpr uint32_t kTurnPlus = 0xAD, kTurnMinus = 0xAE; // u8
inline constexpr uint32_t kEyeGoal = 0x58, kTarget = 0x64, kLookGoal = 0x70, kPendingEye = 0x7C; // 3 floats
inline constexpr uint32_t kHeading = 0x88, kYaw = 0x90, kPitch = 0x94;                           // floats
inline constexpr uint32_t kMode = 0xA7;                                                          // s8
inline constexpr uint32_t kPlayer = 0xAA;                                                        // u8
} // namespace camera

// ---- Placement -----------------------------------------------------------------------

inline constexpr uint32_t kPlacementMatrix = 0x8012C008;  // float matrix
inline constexpr uint32_t kDegreesToRadians = 0x80090D10; // float, game data
inline constexpr uint32_t kAlignThreshold = 0x800A8560;   // double, game data
inline constexpr uint32_t kSineTable = 0x801D3340;        // 4096 s16, 14 fraction bits
inline constexpr uint32_t kArcTangentTable = 0x801D2670;  // 513 s16

} // namespace game::render
