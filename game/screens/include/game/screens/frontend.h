#pragma once
// Game words and records of the screen states, the menus, the main menu, the player
// selection and the dialogs.
#include <cstdint>

namespace game::screens {

// ---- Screen states and the game flow --------------------------------------------------
inline constexpr uint32_t kScreenState = 0x800A3450;      // byte, 1..32
inline constexpr uint32_t kSubState = 0x801D3180;         // byte: entered by states 22 and 32
inline constexpr uint32_t kWorldHeld = 0x800A3464;        // byte: world update skipped while 1
inline constexpr uint32_t kScreenPhase = 0x800A3478;      // word
inline constexpr uint32_t kDrawing = 0x800A3474;          // byte
inline constexpr uint32_t kRequestedScene = 0x8009AD50;   // word
inline constexpr uint32_t kEnteredScene = 0x8009AD4C;     // word
inline constexpr uint32_t kFlow = 0x801D2170;             // byte: 0 title, 1 play, 2 by scene
inline constexpr uint32_t kSceneKinds = 0x8009AD40;       // 12 signed bytes, -1 = nothing to load
inline constexpr uint32_t kSceneKind = 0x800825E8;        // word
inline constexpr uint32_t kGameState = 0x8009AD58;        // word, 38 = front end
inline constexpr uint32_t kNextGameState = 0x8009AD5C;    // word
inline constexpr uint32_t kDisplayMode = 0x80082340;      // word
inline constexpr uint32_t kDisplayModes = 0x8009CA84;     // byte per display option
inline constexpr uint32_t kDisplayOption = 0x801D5354;    // byte
inline constexpr uint32_t kWideDisplay = 0x8012AAD0;      // byte: display option 2
inline constexpr uint32_t kLargeMemory = 0x8012AAF8;      // byte: 8 MiB console
inline constexpr uint32_t kContinued = 0x800A3454;        // word: 1 after a load or save
inline constexpr uint32_t kPakScanRequest = 0x801C3CA4;   // word
inline constexpr uint32_t kStartupBox = 0x801D21A4;       // byte
inline constexpr uint32_t kStartupBoxOption = 0x801D5353; // byte (settings)
inline constexpr uint32_t kBoxSet = 0x80090D28;           // byte
inline constexpr uint32_t kDialogDelay = 0x801D311C;      // byte
inline constexpr uint32_t kTextSet = 0x800A3440;          // byte
inline constexpr uint32_t kStringTables = 0x8009CC90;     // word per text set
inline constexpr uint32_t kFollowFrames = 0x800A1A70;     // word: random numbers follow the frame counter
inline constexpr uint32_t kDemoWord = 0x801D5CA8;         // word
inline constexpr uint32_t kPlayerCount = 0x801D5361;      // byte
inline constexpr uint32_t kChoice1 = 0x801D535F;          // byte: player 1's choice
inline constexpr uint32_t kChoice2 = 0x801D5360;          // byte: player 2's choice
inline constexpr uint32_t kDemoFlag = 0x801D534F;         // byte
inline constexpr uint32_t kDemoPrevious = 0x801D5C18;     // word
inline constexpr uint32_t kScrollOffset = 0x801D5C24;     // halfword
inline constexpr uint32_t kScrollLine = 0x801D31C0;       // halfword
// Halfword at 0x80208848: the scrolling text's leave flag.
inline constexpr uint32_t kScrollLeave = 0x80208848;
inline constexpr uint32_t kMusicVoice = 0x801D5C26;    // byte, 255 = none
inline constexpr uint32_t kLogoTimer = 0x801D30F4;     // halfword
inline constexpr uint32_t kLogoStep = 0x801D3054;      // byte
inline constexpr uint32_t kLeaving = 0x801D5CD8;       // byte: 0 choosing, 1 confirmed, 255 back
inline constexpr uint32_t kTextSetChoice = 0x801D21AC; // byte
inline constexpr uint32_t kFadeByte = 0x8012BFC4;      // byte, 0 when no fade runs
inline constexpr uint32_t kFadeLevel = 0x80087200;     // halfword
inline constexpr uint32_t kFrameCounter = 0x800A3444;  // word
inline constexpr uint32_t kSine = 0x801D3340;          // 4096 halfwords

// ---- Dialogs -----------------------------------------------------------------------------
inline constexpr uint32_t kDialogWord = 0x801D31A8; // open dialog definition
inline constexpr uint32_t kPauseByte = 0x800A1890;  // byte
// Halfword at 0x80208838, two uses: the cursor of the open dialog, and the number of notes
// the controller-pak save screen lists. Both keep their own writes.
inline constexpr uint32_t kDialogCursor = 0x80208838;
inline constexpr uint32_t kLongPause = 0x801D5355; // byte: the pause dialogs have one entry more
inline constexpr uint32_t kPlayer1 = 0x801D2190, kPlayer2 = 0x801D3090;
inline constexpr uint32_t kNoPause = 0x100000;          // object word +4
inline constexpr uint32_t kMenuController = 0x801D2184; // word
inline constexpr uint32_t kPakPort = 0x801CD8CC;        // byte
inline constexpr uint32_t kDialogPlayer = 0x801D5434;   // byte
inline constexpr uint32_t kMenuBoxTargets = 0x80090D3C; // words left, top, right, bottom
inline constexpr uint32_t kHeldOptions = 0x8009B89C;    // byte
inline constexpr uint32_t kOptionsOpen = 0x801D319C;    // byte
namespace dialog {
inline constexpr uint32_t kCount = 0x00;   // byte
inline constexpr uint32_t kActions = 0x04; // word
inline constexpr uint32_t kBack = 0x08;    // word
inline constexpr uint32_t kStrings = 0x0C; // word per text set
} // namespace dialog
inline constexpr uint32_t kPauseDialog = 0x8009DB9C, kStartPauseDialog = 0x8009DBC0, kSecondPauseDialog = 0x8009DBEC;

// ---- Menu engine --------------------------------------------------------------------------
namespace menu {
inline constexpr uint32_t kCount = 0x00;      // halfword
inline constexpr uint32_t kEntries = 0x04;    // word, 28-byte entries
inline constexpr uint32_t kStrings = 0x08;    // word per text set
inline constexpr uint32_t kFirstRow = 0x20;   // signed halfword, pixels
inline constexpr uint32_t kCursorByte = 0x24; // word: address of the remembered cursor
} // namespace menu
namespace entry {
inline constexpr uint32_t kSize = 28;
inline constexpr uint32_t kFlags = 0x00;     // halfword: 0x2 centre, 0x8 no wobble
inline constexpr uint32_t kX = 0x02;         // signed halfword
inline constexpr uint32_t kKind = 0x04;      // halfword: 0 selectable, 1 heading, 2 dim
inline constexpr uint32_t kAction = 0x08;    // word
inline constexpr uint32_t kSubmenu = 0x0C;   // word
inline constexpr uint32_t kValues = 0x10;    // word: menu record of the values
inline constexpr uint32_t kValueByte = 0x14; // word
inline constexpr uint32_t kPreAction = 0x18; // word
} // namespace entry
namespace item {
inline constexpr uint32_t kSize = 28;
inline constexpr uint32_t kInUse = 0x00; // halfword
inline constexpr uint32_t kX = 0x04;     // word
inline constexpr uint32_t kRow = 0x08;   // word, 1/256 pixel
inline constexpr uint32_t kTargetCopy = 0x0C;
inline constexpr uint32_t kTarget = 0x10;
inline constexpr uint32_t kText = 0x14;
inline constexpr uint32_t kFlags = 0x18;    // halfword
inline constexpr uint32_t kSelected = 0x1A; // byte
inline constexpr uint32_t kColour = 0x1B;   // byte
} // namespace item
inline constexpr uint32_t kItems = 0x801D2C80;
inline constexpr uint32_t kItemCount = 35;
inline constexpr uint32_t kCurrentMenu = 0x801D5C28;
inline constexpr uint32_t kCursor = 0x801D5C1C;
inline constexpr uint32_t kRowLabels = 0x801D5C30; // + 8 r
inline constexpr uint32_t kRowValues = 0x801D5C34; // + 8 r
inline constexpr uint32_t kRowsBuilt = 0x801D2C68;
inline constexpr uint32_t kItemsBuilt = 0x80207E40;
inline constexpr uint32_t kMoving = 0x801D2454;
inline constexpr uint32_t kPending = 0x801D245C; // 0 none, 1 confirm, -1 back
inline constexpr uint32_t kDepth = 0x801D2C70;
inline constexpr uint32_t kStack = 0x801D30A8;
inline constexpr uint32_t kTablePosition = 0x801D2180;
inline constexpr uint32_t kTableTarget = 0x801D2AE0;
inline constexpr uint32_t kConfirmedBy = 0x8009CA81;       // byte
inline constexpr uint32_t kIdle = 0x8009CA7C;              // word
inline constexpr uint32_t kControllerPresent = 0x801335C0; // byte per controller
inline constexpr uint32_t kPressed = 0x801CFCF0;           // halfword per controller
inline constexpr uint32_t kBelow = 0x10000, kAbove = static_cast<uint32_t>(-8192);
inline constexpr uint32_t kTableAway = 76800, kTableShown = 0x4800;
inline constexpr uint16_t kButtonA = 0x8000, kButtonB = 0x4000, kButtonStart = 0x1000, kButtonUp = 0x0800,
                          kButtonDown = 0x0400, kButtonLeft = 0x0200, kButtonRight = 0x0100;
inline constexpr uint32_t kBackAction = 0x80057BE0;
inline constexpr uint32_t kLayoutShown = 0x8009D0B0; // word: 0x801D5362 or 0x801D5363

// ---- Main menu ----------------------------------------------------------------------------
inline constexpr uint32_t kSparkles = 0x801D5370; // 16 x 12 bytes: life byte, x, y
inline constexpr uint32_t kSparkleCount = 16;
inline constexpr uint32_t kFadeScale = 0x801D2664;                              // word, 1024 = full size
inline constexpr uint32_t kFadeDirection = 0x8009CA82;                          // byte: 1 opening, -1 closing
inline constexpr uint32_t kIdleExit = 0x8009CA80;                               // byte
inline constexpr uint32_t kCameraAngle = 0x8009CCA8;                            // word
inline constexpr uint32_t kCamera = 0x801D30F8;                                 // 6 words
inline constexpr uint32_t kGlyphs = 0x801D22C8;                                 // 256 bytes
inline constexpr uint32_t kCharacters = 0x8009CA88;                             // zero-terminated list
inline constexpr uint32_t kGlyphWidths = 0x8009CBB4;                            // signed byte per glyph
inline constexpr uint32_t kGlyphModels = 0x8009CB20;                            // signed byte per glyph, -1 blank
inline constexpr uint32_t kTableLabels = 0x8009CC60, kTableValues = 0x8009CC78; // word per text set
inline constexpr uint32_t kTableLayouts = 0x8009CC48;                           // 7 bytes per layout
inline constexpr uint32_t kMainMenu = 0x8009D2B8, kOptionMenu = 0x8009D0B8, kPlayersMenu = 0x8009D2FC;
inline constexpr uint32_t kController2 = 0x801335C1; // byte
inline constexpr uint32_t kMenuMusic = 936;

// ---- Player selection ---------------------------------------------------------------------
inline constexpr uint32_t kMarker1 = 0x801D2174, kMarker2 = 0x801D2178; // words, 0..128
inline constexpr uint32_t kStartCountdown = 0x801D308C;                 // byte

} // namespace game::screens

namespace game::screens {

// ---- Controller-pak screens and the save block -------------------------------------------
inline constexpr uint32_t kLineCount = 0x8009D3E8;    // word
inline constexpr uint32_t kFirstLineRow = 0x8009D3EC; // word, in lines of 8 pixels
inline constexpr uint32_t kLineKinds = 0x80207E48;    // byte per line: 0 white, 1 grey, 2 pulsing yellow
inline constexpr uint32_t kLineX = 0x801D2AF8;        // signed byte per line: 20, or -1 centred
inline constexpr uint32_t kLineTexts = 0x801D5440;    // 50 bytes per line
inline constexpr uint32_t kLineSize = 50;
inline constexpr uint32_t kLineCapacity = 40;       // room before the next global
inline constexpr uint32_t kPakRunning = 0x801D2194; // byte
inline constexpr uint32_t kPakChecked = 0x801D31AC; // byte
inline constexpr uint32_t kLinesShown = 0x801D21A5; // byte
inline constexpr uint32_t kBlockRead = 0x801321A4;  // byte
inline constexpr uint32_t kSaveBlock = 0x80207D40;  // 256 bytes
inline constexpr uint32_t kPakBuffer = 0x801D2B68;  // 256 bytes, the same layout
inline constexpr uint32_t kBlockSize = 256;
inline constexpr uint32_t kSettings = 0x801D5348; // 28 bytes
inline constexpr uint32_t kSettingsSize = 28;
inline constexpr uint32_t kProgressWord = 0x8009EA48; // address of the progress record
inline constexpr uint32_t kProgressSize = 144;
inline constexpr uint32_t kPlayerRecords = 0x801D2A80; // two records of 44 bytes
inline constexpr uint32_t kPlayerRecordSize = 44;
inline constexpr uint32_t kKeptWords = 0x800A347C; // 18 words kept with the progress
namespace block {
inline constexpr uint32_t kSettings = 0x02; // 28 bytes
inline constexpr uint32_t kProgress = 0x20; // 144 bytes
// Fields of the settings record, by their offset in the block.
inline constexpr uint32_t kDisplayOption = kSettings + 0x0C;
inline constexpr uint32_t kChoice1 = kSettings + 0x17;
inline constexpr uint32_t kChoice2 = kSettings + 0x18;
inline constexpr uint32_t kPlayerCount = kSettings + 0x19;
} // namespace block
namespace progress {
inline constexpr uint32_t kMark = 0x00;        // halfword, 10
inline constexpr uint32_t kGameState = 0x3C;   // byte
inline constexpr uint32_t kPlayerBytes = 0x3D; // 5 bytes: player 1's halfwords +0x00, +0x02, +0x04, +0x06, +0x0C
inline constexpr uint32_t kWords = 0x44;       // 18 words
inline constexpr uint32_t kEndMark = 0x8C;     // byte, 164
inline constexpr uint16_t kMarkValue = 10;
inline constexpr uint8_t kEndMarkValue = 164;
} // namespace progress

} // namespace game::screens
