#pragma once
// Drawing of a view's contents: texture loads, the level geometry of the visible regions,
// the objects and models sorted by distance, models with their pose and command streams,
// and the fixed views, backdrop and model draw requests of the screens outside play.
#include <cstdint>
#include <span>

#include <game/kit.h>

extern "C" {
void func_80014CD8(uint8_t* rdram, MipsContext* ctx); // texture load
void func_80019220(uint8_t* rdram, MipsContext* ctx); // level geometry of the current view
void func_8001B7F8(uint8_t* rdram, MipsContext* ctx); // objects of the current view
void func_8001EB90(uint8_t* rdram, MipsContext* ctx); // 4-bit image in strips
void func_800273E8(uint8_t* rdram, MipsContext* ctx); // 4-bit image, centred and scaled
void func_8000C480(uint8_t* rdram, MipsContext* ctx); // 8-bit image in 32 x 32 tiles
void func_8000C83C(uint8_t* rdram, MipsContext* ctx); // 8-bit image in stretched strips
void func_8002425C(uint8_t* rdram, MipsContext* ctx); // text-box frame and portrait
void func_80024158(uint8_t* rdram, MipsContext* ctx); // screen-space state, safe area
void func_80024078(uint8_t* rdram, MipsContext* ctx); // screen-space state, current view
void func_8001F950(uint8_t* rdram, MipsContext* ctx); // small-font text line
void func_8001F73C(uint8_t* rdram, MipsContext* ctx); // large-font text line
void func_80035FF0(uint8_t* rdram, MipsContext* ctx); // formatted print into memory
void func_80006F90(uint8_t* rdram, MipsContext* ctx); // panels: initialisation
void func_8000709C(uint8_t* rdram, MipsContext* ctx); // panels: show by mask
void func_80007FA0(uint8_t* rdram, MipsContext* ctx); // panels: per-frame animation
void func_80007D98(uint8_t* rdram, MipsContext* ctx); // panels: place in stack
void func_80007E74(uint8_t* rdram, MipsContext* ctx); // panels: leave stack
void func_80007F14(uint8_t* rdram, MipsContext* ctx); // panels: move toward slots
void func_80007D80(uint8_t* rdram, MipsContext* ctx); // single-frame counter request
void func_800079D0(uint8_t* rdram, MipsContext* ctx); // heads-up display of the view
void func_800074C0(uint8_t* rdram, MipsContext* ctx); // heads-up display, two players
void func_800071D0(uint8_t* rdram, MipsContext* ctx); // counter bytes
void func_80007104(uint8_t* rdram, MipsContext* ctx); // single-frame counter
void func_800113DC(uint8_t* rdram, MipsContext* ctx); // game state test
void func_8001141C(uint8_t* rdram, MipsContext* ctx); // game state test (v0, v1)
void func_80000914(uint8_t* rdram, MipsContext* ctx); // fixed screen-space view
void func_80000AA0(uint8_t* rdram, MipsContext* ctx); // fixed perspective view
void func_80000548(uint8_t* rdram, MipsContext* ctx); // backdrop model of the level
void func_80000450(uint8_t* rdram, MipsContext* ctx); // backdrop transform
void func_80000FB0(uint8_t* rdram, MipsContext* ctx); // model draw request by table key
void func_80000F18(uint8_t* rdram, MipsContext* ctx); // model draw request by model data
void func_80000C4C(uint8_t* rdram, MipsContext* ctx); // model transform from the ring
void func_8001C0FC(uint8_t* rdram, MipsContext* ctx); // model draw of an object
void func_80000DCC(uint8_t* rdram, MipsContext* ctx); // special-render flag
// Models: loading, points, pose, command streams and their textures.
void func_8001A5B4(uint8_t* rdram, MipsContext* ctx); // make a model resident
void func_80012360(uint8_t* rdram, MipsContext* ctx); // world position of a model point
void func_800121D0(uint8_t* rdram, MipsContext* ctx); // world position of a model vertex
void func_8001A6D8(uint8_t* rdram, MipsContext* ctx); // make an animation frame resident
void func_8001CB00(uint8_t* rdram, MipsContext* ctx); // pose into the staging buffer
void func_8001C2B4(uint8_t* rdram, MipsContext* ctx); // rotate and scale the posed positions
void func_8001D5A8(uint8_t* rdram, MipsContext* ctx); // vertex count of a command stream
void func_8001D68C(uint8_t* rdram, MipsContext* ctx); // command stream interpreter
void func_8001E018(uint8_t* rdram, MipsContext* ctx); // model palette load
void func_8001E108(uint8_t* rdram, MipsContext* ctx); // model texel load
void func_8001DF10(uint8_t* rdram, MipsContext* ctx); // texture variant lookup
// Image resources.
void func_8001E9E8(uint8_t* rdram, MipsContext* ctx); // current frame of an animated image
void func_8001E81C(uint8_t* rdram, MipsContext* ctx); // texture mask of an image's width
void func_8001E8DC(uint8_t* rdram, MipsContext* ctx); // texture mask of an image's height
void func_8000CC68(uint8_t* rdram, MipsContext* ctx); // image by its drawing path
void func_800217A0(uint8_t* rdram, MipsContext* ctx); // whole cartridge file into the heap
// Text lines.
void func_8001FD30(uint8_t* rdram, MipsContext* ctx); // lines broken at byte 255
void func_8001F454(uint8_t* rdram, MipsContext* ctx); // menu line, centred or right-aligned
void func_8001F238(uint8_t* rdram, MipsContext* ctx); // wide line with a character limit
void func_8001F1E0(uint8_t* rdram, MipsContext* ctx); // length of a line
void func_8001F938(uint8_t* rdram, MipsContext* ctx); // settings byte
void func_8001A934(uint8_t* rdram, MipsContext* ctx); // distance of two points
void func_8001A99C(uint8_t* rdram, MipsContext* ctx); // model bounds readout
// Screen overlays.
void func_800155B8(uint8_t* rdram, MipsContext* ctx); // translucent screen-space state
void func_800157B8(uint8_t* rdram, MipsContext* ctx); // lightning flash
void func_8001FF8C(uint8_t* rdram, MipsContext* ctx); // outline of the current view
void func_800208A4(uint8_t* rdram, MipsContext* ctx); // menu box
void func_8005C694(uint8_t* rdram, MipsContext* ctx); // menu and notice texts
void func_8005FDA8(uint8_t* rdram, MipsContext* ctx); // message line
void func_8002068C(uint8_t* rdram, MipsContext* ctx); // letterbox bands
// Input around text on the screen.
void func_8005FBEC(uint8_t* rdram, MipsContext* ctx); // message box step
void func_8005C9E0(uint8_t* rdram, MipsContext* ctx); // pause, notice, text box and dialog step
// Pieces of the object pass.
void func_80060528(uint8_t* rdram, MipsContext* ctx); // whole-unit distance of two points
void func_8001B560(uint8_t* rdram, MipsContext* ctx); // sphere inside the four side planes
void func_8001B5EC(uint8_t* rdram, MipsContext* ctx); // object visibility
void func_8001B340(uint8_t* rdram, MipsContext* ctx); // draw-list partition
void func_8001B508(uint8_t* rdram, MipsContext* ctx); // draw-list sort
void func_8001BBB0(uint8_t* rdram, MipsContext* ctx); // distance fade of an alpha
void func_8001BC74(uint8_t* rdram, MipsContext* ctx); // five-frame flag of a model instance
void func_800182A0(uint8_t* rdram, MipsContext* ctx); // model of an object's instance
void func_800245E0(uint8_t* rdram, MipsContext* ctx); // quads from the vertex stream
void func_80021430(uint8_t* rdram, MipsContext* ctx); // image resource as the texture
void func_80011F28(uint8_t* rdram, MipsContext* ctx); // ground shadows
void func_80024AE0(uint8_t* rdram, MipsContext* ctx); // sprite square of a scene node
void func_80026D18(uint8_t* rdram, MipsContext* ctx); // scene node in its own group
void func_8001BD5C(uint8_t* rdram, MipsContext* ctx); // object through its model
void func_80016E60(uint8_t* rdram, MipsContext* ctx); // placed items of the visible regions
void func_80026164(uint8_t* rdram, MipsContext* ctx); // one placed item
}

namespace game::draw {

// Texture records of the current level (16 bytes each).
inline constexpr uint32_t kTextureTable = 0x801329BC; // word: address of the records
inline constexpr uint32_t kTextureCount = 0x801C3B94; // word
inline constexpr uint32_t kTextureBase = 0x801335BC;  // word: base of palettes and texels
inline constexpr uint32_t kFrameCounter = 0x800A3448; // word: game frames
namespace texture {
inline constexpr uint32_t kWidth = 0;        // s16
inline constexpr uint32_t kHeight = 2;       // s16
inline constexpr uint32_t kOffset = 4;       // u32, from the base
inline constexpr uint32_t kFlags = 8;        // u32
inline constexpr uint32_t kScroll = 13;      // byte: speed, 0 none
inline constexpr uint32_t kFrames = 14;      // byte: 0 still
inline constexpr uint32_t kFrameLength = 15; // byte: game frames per frame, minus 1
inline constexpr uint32_t kClampS = 0x10000, kClampT = 0x20000, kNoScroll = 0x40000000;
} // namespace texture

// Regions (68-byte records), rooms (64-byte records) and the per-frame slot list.
inline constexpr uint32_t kRegionsWord = 0x8012AC64;
inline constexpr uint32_t kRegionCount = 0x801CD3FC;
inline constexpr uint32_t kRoomsWord = 0x8012E360;
inline constexpr uint32_t kRegionSize = 68, kRoomSize = 64;
namespace region {
inline constexpr uint32_t kVisible = 0;  // byte
inline constexpr uint32_t kWeather = 2;  // byte
inline constexpr uint32_t kPresent = 3;  // byte
inline constexpr uint32_t kSlot = 4;     // byte, 0xFF none
inline constexpr uint32_t kBackdrop = 5; // byte, 0xFF none
} // namespace region
inline constexpr uint32_t kRoomColour = 0x24; // three bytes: R, G, B
inline constexpr uint32_t kSlots = 0x801321C0;
inline constexpr uint32_t kSlotSize = 10;
inline constexpr uint32_t kSlotCount = 0x801D06BC;
namespace slot {
inline constexpr uint32_t kRegion = 0;                                  // byte
inline constexpr uint32_t kLeft = 2, kRight = 4, kTop = 6, kBottom = 8; // s16 pixels
} // namespace slot

inline constexpr uint32_t kWeatherSwitch = 0x80082320; // byte
inline constexpr uint32_t kPlaneCopy = 0x8012AEF0;     // five planes of four floats
inline constexpr uint32_t kPlaneCount = 0x80130BC0, kPlaneCountDraw = 0x8013219C;
inline constexpr uint32_t kPlaneSet = 0x801322A4;
inline constexpr uint32_t kBackdropLeft = 0x801D0740, kBackdropRight = 0x801C8B10;
inline constexpr uint32_t kBackdropTop = 0x8012C0BC, kBackdropBottom = 0x8012AB50;

// The draw list of one view (12-byte entries) and the object list.
inline constexpr uint32_t kDrawList = 0x801CD8F0;
inline constexpr uint32_t kDrawListMax = 768;
inline constexpr uint32_t kDrawEntrySize = 12;
inline constexpr uint32_t kDrawCount = 0x8012BEA8;
namespace entry {
inline constexpr uint32_t kType = 0;     // byte: 0 object, 1 region triangles, 2 scene node
inline constexpr uint32_t kObject = 4;   // u32
inline constexpr uint32_t kDistance = 8; // s32
} // namespace entry
inline constexpr uint32_t kObjectHead = 0x801D5CE0;
inline constexpr uint32_t kViewerWord = 0x800A345C;
// Last-used drawing state, forgotten at the start of the object pass.
inline constexpr uint32_t kLastTexture = 0x8012C0C0, kLastTextureSource = 0x801CFE00;
inline constexpr uint32_t kLastRenderState = 0x801C8AB8, kLastModel = 0x8012ACC8;
namespace object {
inline constexpr uint32_t kFlags = 0x00;  // u32: 0x80 drawn, 0x40000 hidden, 0x20000 never at once
inline constexpr uint32_t kFlags2 = 0x04; // u32: 0x20000000 no distance limit
inline constexpr uint32_t kBody = 0x14;   // u32: body record (position words, halfword +0x4C)
inline constexpr uint32_t kPlayer = 0x20; // u32: player record of kind 1 (+0xAA view, +0xA5)
inline constexpr uint32_t kNext = 0x48;   // u32
inline constexpr uint32_t kKind = 0xE5;   // byte
} // namespace object
inline constexpr uint32_t kBodyOpacity = 0x4C; // halfword: 255 when it may be drawn at once
inline constexpr uint32_t kPlayerView = 0xAA, kPlayerHidden = 0xA5;

// Image resources (16-byte entries) and the cartridge's file table.
inline constexpr uint32_t kResources = 0x800A5BF0;
inline constexpr uint32_t kResourceCount = 444, kResourceSize = 16;
namespace resource {
inline constexpr uint32_t kOffset = 0x0; // u32: from the word at 0x80090D20, 0 empty
inline constexpr uint32_t kHandle = 0x4; // u32: heap handle word, 0 not loaded
inline constexpr uint32_t kWidth = 0x8;  // u16 texels
inline constexpr uint32_t kHeight = 0xA; // u16 texels
inline constexpr uint32_t kLarge = 0xC;  // byte: nonzero = drawn in texture-memory pieces
} // namespace resource
inline constexpr uint32_t kFileArea = 0x80090D60;    // word: cartridge offset of the files
inline constexpr uint32_t kFileOffsets = 0x80090D64; // words: per file, from the area

// Screen overlays and the text on them.
inline constexpr uint32_t kScaleX = 0x80082354, kScaleY = 0x80082358; // floats
inline constexpr uint32_t kGlyphMap = 0x801D22C8;                     // 256 bytes
inline constexpr uint32_t kTextSet = 0x800A3440;                      // byte: the text set the front end chose
inline constexpr uint32_t kFlashCounter = 0x801D0765;                 // s8, -1 none
inline constexpr uint32_t kFlashColours = 0x8008230C;                 // R, G, B, A per count
inline constexpr uint32_t kMenuBoxShown = 0x80090D28;                 // byte
inline constexpr uint32_t kMenuBoxCorners = 0x80090D2C;               // x0, y0, x1, y1 words, 1/256 px
inline constexpr uint32_t kMenuBoxTargets = 0x80090D3C;               // the same, targets
inline constexpr uint32_t kInputDelay = 0x801D311C;                   // byte: also hides the menu texts
inline constexpr uint32_t kNoticeByte = 0x801D21A4;
inline constexpr uint32_t kDialogByte = 0x800A1890;
inline constexpr uint32_t kDialogWord = 0x801D31A8; // the open dialog's definition
inline constexpr uint32_t kCursor = 0x80208838;     // s16
inline constexpr uint32_t kTickCounter = 0x800A3444;
inline constexpr uint32_t kSequenceMode = 0x801D2C74; // byte
inline constexpr uint32_t kMainDialog = 0x8009DB9C, kQuietDialog = 0x8009DBEC;
inline constexpr uint32_t kNoticeTexts = 0x8009CC90;
namespace dialog {
inline constexpr uint32_t kCount = 0x0;   // byte
inline constexpr uint32_t kEntries = 0x4; // u32: table of routine addresses
inline constexpr uint32_t kParent = 0x8;  // u32, 0 none
inline constexpr uint32_t kTexts = 0xC;   // u32 per text set: title, then one per entry
} // namespace dialog

// The message box.
inline constexpr uint32_t kMessageOpen = 0x800A0FCC; // byte
inline constexpr uint32_t kMessageTable = 0x800A0FC8;
inline constexpr uint32_t kMessageIndex = 0x801D3094;
inline constexpr uint32_t kMessageSize = 12;
namespace message {
inline constexpr uint32_t kPanel = 0x0; // u16
inline constexpr uint32_t kText = 0x4;  // u32
inline constexpr uint32_t kTime = 0x8;  // s8: 0 short, negative no limit
} // namespace message
inline constexpr uint32_t kMessageLayout = 0x801D21B4;
inline constexpr uint32_t kMessageBreaks = 0x801D3078;
inline constexpr uint32_t kMessageShown = 0x801D5C20; // characters shown
inline constexpr uint32_t kTextFinished = 0x801C8AA0; // byte
inline constexpr uint32_t kMessageState = 0x801D5C14; // 0 advancing, 1 waiting, 2 closing, 3 question
inline constexpr uint32_t kMessageCountdown = 0x801D217C;
inline constexpr uint32_t kAnswer = 0x8009EA40;
inline constexpr uint32_t kPendingLevel = 0x800A0FD0, kPendingFrames = 0x800A0FD4;
inline constexpr uint32_t kLetterbox = 0x801334C4;

// Controllers: 24-byte records of pressed buttons per player.
inline constexpr uint32_t kPressed = 0x802087EC, kPressedSize = 24;
inline constexpr uint32_t kDialogPlayer = 0x801D5434; // byte
inline constexpr uint32_t kPauseBit = 0x100000, kButtonA = 0x8000, kButtonB = 0x4000;
inline constexpr uint32_t kButtonUp = 0x0800, kButtonDown = 0x0400;
inline constexpr uint32_t kPlayerCount = 0x800A346C;

std::span<const FunctionEntry> functions();
void register_functions();

} // namespace game::draw
