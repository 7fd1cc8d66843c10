#pragma once
// The controller-pak screens: message-list lines, choice lines and the note list, pak
// name codes, button questions, the cursor over the notes, the note test and the save
// block's checksum.
#include <game/pak/service.h>

extern "C" {
void func_8005AE44(uint8_t* rdram, MipsContext* ctx); // empty the message list
void func_8005AF70(uint8_t* rdram, MipsContext* ctx); // text line, fading in
void func_8005AF8C(uint8_t* rdram, MipsContext* ctx); // text line, at once
void func_8005AFA8(uint8_t* rdram, MipsContext* ctx); // choice, fading in
void func_8005AFC4(uint8_t* rdram, MipsContext* ctx); // choice, at once
void func_8005AFE0(uint8_t* rdram, MipsContext* ctx); // highlighted choice, fading in
void func_8005AFFC(uint8_t* rdram, MipsContext* ctx); // highlighted choice, at once
void func_8002AFF8(uint8_t* rdram, MipsContext* ctx); // clear the choice counter
void func_8002B004(uint8_t* rdram, MipsContext* ctx); // add a choice line
void func_8002B0E4(uint8_t* rdram, MipsContext* ctx); // add the note list
void func_8002AE28(uint8_t* rdram, MipsContext* ctx); // name codes to text
void func_8002AEA4(uint8_t* rdram, MipsContext* ctx); // validated name codes to text
void func_8002AF70(uint8_t* rdram, MipsContext* ctx); // text to name codes
void func_8002AC64(uint8_t* rdram, MipsContext* ctx); // Start test
void func_8002ACD8(uint8_t* rdram, MipsContext* ctx); // confirmation prompt
void func_8002ADA4(uint8_t* rdram, MipsContext* ctx); // A or B
void func_8002ADE0(uint8_t* rdram, MipsContext* ctx); // A, B or Z
void func_8002D1F0(uint8_t* rdram, MipsContext* ctx); // cursor movement
void func_8002CFD8(uint8_t* rdram, MipsContext* ctx); // is the note this game's save
void func_8002D5D0(uint8_t* rdram, MipsContext* ctx); // save-block checksum
void func_8005B454(uint8_t* rdram, MipsContext* ctx); // second-controller test
}

namespace game::pak {

// Texts: the current language's table of text addresses, entries named by byte offset.
inline constexpr uint32_t kTextTableWord = 0x8012E350;

// Message list (drawn by the screen-state routines).
inline constexpr uint32_t kLineCount = 0x8009D3E8; // word
inline constexpr uint32_t kListStyle = 0x8009D3EC; // word
inline constexpr uint32_t kAppendFading = 0x8005AE58;
inline constexpr uint32_t kAppendAtOnce = 0x8005AEE4;
inline constexpr uint32_t kFormat = 0x80035FF0; // a0 = buffer, a1 = format, a2.. = arguments
inline constexpr uint32_t kPlaySound = 0x8005DAA4;

// Choice lines.
inline constexpr uint32_t kChoiceCount = 0x8012851C; // signed word
inline constexpr uint32_t kCursor = 0x801284C0;      // signed word
inline constexpr uint32_t kChoiceBuffer = 0x80127E90;
inline constexpr uint32_t kChoiceFormat = 0x800A9E10;
inline constexpr uint32_t kLineBuffer = 0x80127ED0;
inline constexpr uint32_t kNoteFormat = 0x800A9E18;
inline constexpr uint32_t kEmptyNoteFormat = 0x800A9E30;
inline constexpr uint32_t kEmptyNoteText = 0x800A8C90;
inline constexpr uint32_t kInvalidNameFormat = 0x800A9E0C;

// Notes of the open pak.
inline constexpr uint32_t kNotes = 0x80128350; // 16 x 23 bytes
inline constexpr uint32_t kNoteSize = 23;
inline constexpr uint32_t kNoteExists = 0x00;
inline constexpr uint32_t kNoteName = 0x01;         // 17 bytes of text
inline constexpr uint32_t kNoteExt = 0x12;          // 5 bytes of text
inline constexpr uint32_t kNoteStatus = 0x80128150; // 16 x 32-byte file status records
inline constexpr uint32_t kCodeTable = 0x80091208;  // 66 characters
inline constexpr uint32_t kCodeCount = 66;

// The save note.
inline constexpr uint32_t kSaveBlockWord = 0x80128120; // address of the save block
inline constexpr uint32_t kSaveSize = 0x8012811C;      // signed word
inline constexpr uint32_t kSavePages = 0x8012813C;     // signed word
inline constexpr uint32_t kSaveName = 0x80128128;      // text
inline constexpr uint32_t kSaveExt = 0x801284C4;       // text; first character the letter
inline constexpr uint32_t kLetterMode = 0x801284C9;    // byte
inline constexpr uint32_t kNameCodes = 0x80128108;     // 16 bytes
inline constexpr uint32_t kExtCodes = 0x80128118;      // 4 bytes
inline constexpr uint32_t kDirectorySize = 0x80128140; // signed word
inline constexpr uint32_t kDirectoryUsed = 0x80128144; // signed word
inline constexpr uint32_t kFreeBytes = 0x80128148;     // signed word
inline constexpr uint32_t kDefaultExt = 0x800AA06C;    // text
inline constexpr uint32_t kSaveGame = 0x4E4B5158;
inline constexpr uint32_t kSaveCompany = 0x374B;

// Controller input of the screens.
inline constexpr uint32_t kDrivingPort = 0x801CD8CC; // signed byte
inline constexpr uint32_t kPressed = 0x801CD452;     // halfword + 8 x port
inline constexpr uint32_t kConnected = 0x801335C0;   // byte + port
inline constexpr uint32_t kStartDrivingOnly = 0x801284F8;
inline constexpr uint32_t kButtonA = 0x8000, kButtonB = 0x4000, kButtonZ = 0x2000, kButtonStart = 0x1000;

inline constexpr uint32_t kPromptState = 0x8009124A;
inline constexpr uint32_t kTwoPlayerMode = 0x801D2B83;

} // namespace game::pak
