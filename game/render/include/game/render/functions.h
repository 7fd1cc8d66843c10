#pragma once
// Game functions that write the frame's display list: the cached render-state setters,
// colours, the standard render states, the fills, the triangle emitter, and the views,
// viewports and camera of each player's picture.
#include <cstdint>
#include <span>

#include <game/kit.h>

extern "C" {
// Cached render-state setters.
void func_8002389C(uint8_t* rdram, MipsContext* ctx); // cycle type
void func_80023E24(uint8_t* rdram, MipsContext* ctx); // texture LUT
void func_80023858(uint8_t* rdram, MipsContext* ctx); // texture perspective
void func_80023924(uint8_t* rdram, MipsContext* ctx); // alpha compare
void func_800238E0(uint8_t* rdram, MipsContext* ctx); // depth source
void func_80023968(uint8_t* rdram, MipsContext* ctx); // render mode (two words)
void func_800239CC(uint8_t* rdram, MipsContext* ctx); // combiner preset
void func_80023810(uint8_t* rdram, MipsContext* ctx); // cache reset
// Colours.
void func_80000DD8(uint8_t* rdram, MipsContext* ctx); // primitive colour
void func_80000D64(uint8_t* rdram, MipsContext* ctx); // environment colour, kept
void func_80000E20(uint8_t* rdram, MipsContext* ctx); // both colours with preset 1
// Standard render states.
void func_80023E68(uint8_t* rdram, MipsContext* ctx); // 3D
void func_80021364(uint8_t* rdram, MipsContext* ctx); // 2D
void func_80003E68(uint8_t* rdram, MipsContext* ctx); // 3D twice, then 2D
void func_8000085C(uint8_t* rdram, MipsContext* ctx); // models after a view
// Fills.
void func_80003430(uint8_t* rdram, MipsContext* ctx); // fill set-up on the colour buffer
void func_800036E8(uint8_t* rdram, MipsContext* ctx); // colour buffer to black
void func_80003784(uint8_t* rdram, MipsContext* ctx); // view background
void func_8000330C(uint8_t* rdram, MipsContext* ctx); // depth clear
void func_800034EC(uint8_t* rdram, MipsContext* ctx); // depth clear, back to colour
void func_800035D0(uint8_t* rdram, MipsContext* ctx); // colour clear of the frame begin
// Vertex stream and triangles.
void func_80024480(uint8_t* rdram, MipsContext* ctx);
void func_800244AC(uint8_t* rdram, MipsContext* ctx);
// Views, viewports and camera.
void func_80010C70(uint8_t* rdram, MipsContext* ctx); // viewport and scissor of the current view
void func_800140FC(uint8_t* rdram, MipsContext* ctx); // camera matrices and view volume
void func_80014A14(uint8_t* rdram, MipsContext* ctx); // view planes
void func_80003B98(uint8_t* rdram, MipsContext* ctx); // fixed 3D view: frame start
void func_80003930(uint8_t* rdram, MipsContext* ctx); // fixed 3D view: projection and look-at
}

namespace game::render {

std::span<const FunctionEntry> functions();
void register_functions();

// ---- Display list --------------------------------------------------------------------

inline constexpr uint32_t kListCursor = 0x801D06C0;   // word: address of the next command
inline constexpr uint32_t kVertexCursor = 0x801335B8; // word: next free 16-byte vertex
inline constexpr uint32_t kMatrixBlock = 0x801D0760;  // word: the frame's matrix block

// Cache words of the setters.
inline constexpr uint32_t kCacheCycleType = 0x801D06D4;
inline constexpr uint32_t kCacheTextureLut = 0x801C8C38;
inline constexpr uint32_t kCachePerspective = 0x8012BE94;
inline constexpr uint32_t kCacheAlphaCompare = 0x801329B8;
inline constexpr uint32_t kCacheDepthSource = 0x801C8AB4;
inline constexpr uint32_t kCacheRenderMode1 = 0x801D0658;
inline constexpr uint32_t kCacheRenderMode2 = 0x80131568;
inline constexpr uint32_t kCacheCombiner = 0x801324D0;

// The environment colour's kept bytes.
inline constexpr uint32_t kKeptRed = 0x801D0764;
inline constexpr uint32_t kKeptGreen = 0x801D06CC;
inline constexpr uint32_t kKeptBlue = 0x801C8B2C;
inline constexpr uint32_t kKeptAlpha = 0x801CD8D4;

// Vertex stream.
inline constexpr uint32_t kStreamAddress = 0x801C3B90;  // word
inline constexpr uint32_t kLoadedVertices = 0x80133A7C; // halfword
inline constexpr uint32_t kStreamCleared = 0x801C8ABC;  // halfword
inline constexpr uint32_t kTriangleSlot = 0x801C8C3C;   // halfword

// Screen and frame.
inline constexpr uint32_t kScreenWidth = 0x801CD8D0;
inline constexpr uint32_t kScreenHeight = 0x801321A8;
inline constexpr uint32_t kColour32Bit = 0x80082344;   // byte
inline constexpr uint32_t kColourBuffers = 0x8012AC70; // two words
inline constexpr uint32_t kDepthBuffer = 0x801322A8;   // word
inline constexpr uint32_t kFrameIndex = 0x801C8AB0;    // word: frame record being built
inline constexpr uint32_t kScreenState = 0x800A3450;   // byte
inline constexpr uint32_t kBackgrounds = 0x8013230C;   // three bytes per view
inline constexpr uint32_t kSpecialRender = 0x8012AC68; // byte

// ---- Views ---------------------------------------------------------------------------

inline constexpr uint32_t kViewCount = 0x800A346C;
inline constexpr uint32_t kCurrentView = 0x800A3468;
inline constexpr uint32_t kFrameSlot = 0x8012F36C; // index of the frame being built
inline constexpr uint32_t kWidescreen = 0x8008708C;
inline constexpr uint32_t kFarDistance = 0x801CD480;
inline constexpr uint32_t kEyeX = 0x801D0768, kEyeY = 0x80130CAC, kEyeZ = 0x801335CC;
inline constexpr uint32_t kTargetX = 0x8012BF20, kTargetY = 0x80132304, kTargetZ = 0x801329B0;
inline constexpr uint32_t kViewVolume = 0x801C3CD8;     // five points of three floats
inline constexpr uint32_t kViewPlanes = 0x801CD400;     // five planes of four floats
inline constexpr uint32_t kCameraMatrices = 0x80132098; // + 128 x view + 64 x slot
inline constexpr uint32_t kCameraFixed = 0x80132390;
inline constexpr uint32_t kViewLeft = 0x8012AAF0, kViewTop = 0x8012E410;
inline constexpr uint32_t kViewRight = 0x8012BFC8, kViewBottom = 0x80132270;
inline constexpr uint32_t kViewCentreX = 0x8012AAE4, kViewCentreY = 0x801CFCFC;
inline constexpr uint32_t kHalfWidth = 0x801C3B8C, kHalfHeight = 0x801C8B30;
inline constexpr uint32_t kViewportCentreX = 0x801329AC, kViewportCentreY = 0x801CD0B8;
inline constexpr uint32_t kViewports = 0x80086FC0;        // one, then two views: 16 bytes each
inline constexpr uint32_t kViewFractions = 0x80086FF0;    // centre x, centre y, width, height
inline constexpr uint32_t kDegreesPerRadian = 0x800A83D0; // double, game data
inline constexpr uint32_t kMarginX = 0x8012AADC, kMarginY = 0x801334C4;
inline constexpr uint32_t kCurrentRegionRecord = 0x800A345C;
inline constexpr uint32_t kViewerObject = 0x801D3118; // word: record whose +0x14 names the region
inline constexpr uint32_t kFixedEye = 0x801D30F8;     // three words, 1/1024 units
inline constexpr uint32_t kFixedTarget = 0x801D3104;
inline constexpr uint32_t kPerspectiveNorm = 0x800D1BB0; // halfword
inline constexpr uint32_t kAmbientLight = 0x80087020, kLight1 = 0x80087028, kLight2 = 0x80087038;

// Offsets in the frame's matrix block.
inline constexpr uint32_t kBlockLookAt = 0, kBlockProjection = 128, kBlockLookAtX = 256, kBlockLookAtY = 272;
inline constexpr uint32_t kBlockTranslation = 640, kBlockScale = 704;

// ---- Neighbours, called through the function table ---------------------------------

inline constexpr uint32_t kVirtualToPhysical = 0x80033CA0;
inline constexpr uint32_t kSine = 0x80035CF0;
inline constexpr uint32_t kCosine = 0x80033D10;
inline constexpr uint32_t kEyeTargetDistance = 0x80013FF0;
inline constexpr uint32_t kArcTangent = 0x80060CE0;
inline constexpr uint32_t kRotation = 0x80035930;
inline constexpr uint32_t kMatrixProduct = 0x80034B60;
inline constexpr uint32_t kFloatToFixed = 0x80034CF0;
inline constexpr uint32_t kTranslation = 0x80035EE4;
inline constexpr uint32_t kScaling = 0x80035C70;
inline constexpr uint32_t kPerspective = 0x800353A0;
inline constexpr uint32_t kLookAt = 0x800341E0;

// ---- Host-side helpers of the writer ---------------------------------------------

// Appends one command (two words) at the cursor.
void write_command(uint8_t* rdram, uint32_t w0, uint32_t w1);
// Calls a render-state setter with a0 = a and a1 = b, as the game's code does.
void call_setter(uint8_t* rdram, MipsContext* ctx, MipsFunction* setter, uint32_t a, uint32_t b = 0);
// The colour word of the colour commands: R is shifted unmasked.
constexpr uint32_t colour_word(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return (r << 24) | ((g & 0xFF) << 16) | ((b << 8) & 0xFFFF) | (a & 0xFF);
}

} // namespace game::render
