#pragma once
// The pak screen machines: directory reader, note reader and writer, error dialogs,
// room questions, the rumble-pak notice, and the save and load flows.
#include <game/pak/screens.h>

extern "C" {
void func_8002CA1C(uint8_t* rdram, MipsContext* ctx); // directory reader
void func_8002D0AC(uint8_t* rdram, MipsContext* ctx); // note reader
void func_8002E848(uint8_t* rdram, MipsContext* ctx); // note writer
void func_8002B8DC(uint8_t* rdram, MipsContext* ctx); // error dialog A
void func_8002C138(uint8_t* rdram, MipsContext* ctx); // error dialog B
void func_8002B58C(uint8_t* rdram, MipsContext* ctx); // room question A
void func_8002B734(uint8_t* rdram, MipsContext* ctx); // room question B
void func_8002E66C(uint8_t* rdram, MipsContext* ctx); // rumble-pak notice
void func_8002FC1C(uint8_t* rdram, MipsContext* ctx); // save flow
void func_800306BC(uint8_t* rdram, MipsContext* ctx); // load flow
void func_8002EB80(uint8_t* rdram, MipsContext* ctx); // pak manager A
void func_8002F3F0(uint8_t* rdram, MipsContext* ctx); // pak manager B
void func_8002E198(uint8_t* rdram, MipsContext* ctx); // start-up pak check
}

namespace game::pak {

// State bytes.
inline constexpr uint32_t kDirectoryState = 0x80091251;
inline constexpr uint32_t kReaderState = 0x80091252;
inline constexpr uint32_t kWriterState = 0x80091257;
inline constexpr uint32_t kDialogAState = 0x8009124F;
inline constexpr uint32_t kDialogBState = 0x80091250;
inline constexpr uint32_t kRoomAState = 0x8009124D;
inline constexpr uint32_t kRoomBState = 0x8009124E;
inline constexpr uint32_t kNoticeState = 0x80091255;
inline constexpr uint32_t kSaveState = 0x8009125A;
inline constexpr uint32_t kLoadState = 0x8009125B;
inline constexpr uint32_t kManagerAState = 0x80091258;
inline constexpr uint32_t kManagerBState = 0x80091259;
inline constexpr uint32_t kStartupState = 0x80091254;

// Start-up check.
inline constexpr uint32_t kWaitNext = 0x80127E80; // byte: state after the timed message
inline constexpr uint32_t kControllersFailed = 0x801284FA;
inline constexpr uint32_t kRegionOk = 0x801D06C4; // byte
inline constexpr uint32_t kHeld = 0x801CD450;     // halfword + 8 x port
inline constexpr uint32_t kStartHeldAtPowerOn = 0x801284F7;
inline constexpr uint32_t kScanPresent = 0x80130CB0; // byte + port
inline constexpr uint32_t kPakWasNew = 0x80128100;

inline constexpr uint32_t kNoteIndex = 0x80127E78;   // signed word
inline constexpr uint32_t kRoomAAnswer = 0x80127E70; // signed word
inline constexpr uint32_t kRoomBAnswer = 0x80127E74; // signed word
inline constexpr uint32_t kSaveGood = 0x801321A4;    // byte
inline constexpr uint32_t kNoticeSeen = 0x80127E88;  // byte + port
inline constexpr uint32_t kNoticeShown = 0x80091256; // byte
inline constexpr uint32_t kRoomFormat = 0x800A9E44;
inline constexpr uint32_t kPagesFormat = 0x800AA16C;
inline constexpr uint32_t kCountDown = 0x80128518; // signed word

// Neighbours.
inline constexpr uint32_t kPortScan = 0x8002D348;
inline constexpr uint32_t kManagerA = 0x8002EB80;
inline constexpr uint32_t kManagerB = 0x8002F3F0;

} // namespace game::pak
