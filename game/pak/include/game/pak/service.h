#pragma once
// The controller service mailbox and the per-port rumble and pak state around it. The
// service step itself (0x8002DA00) carries the requests out once a frame.
#include <game/pak/functions.h>

extern "C" {
void func_8002D644(uint8_t* rdram, MipsContext* ctx); // post a request
void func_8002AAA0(uint8_t* rdram, MipsContext* ctx); // motor on
void func_8002AB0C(uint8_t* rdram, MipsContext* ctx); // motor off
void func_8002ABA4(uint8_t* rdram, MipsContext* ctx); // rumble set-up of a port
void func_8002B234(uint8_t* rdram, MipsContext* ctx); // port probe step
void func_8002B4A4(uint8_t* rdram, MipsContext* ctx); // pak open step
void func_8002D790(uint8_t* rdram, MipsContext* ctx); // stick-to-direction flag
void func_8002D814(uint8_t* rdram, MipsContext* ctx); // rumble request without restart
void func_8002D8C0(uint8_t* rdram, MipsContext* ctx); // pause rumbles
void func_8002D9A8(uint8_t* rdram, MipsContext* ctx); // resume rumbles
void func_8002E630(uint8_t* rdram, MipsContext* ctx); // run the service until idle
}

namespace game::pak {

// Mailbox.
inline constexpr uint32_t kPending = 0x8012E3BC;    // byte: request code, 0 none
inline constexpr uint32_t kLastPosted = 0x801284FB; // byte
inline constexpr uint32_t kParams = 0x801284FC;     // 7 signed words P1..P7
inline constexpr uint32_t kResult = 0x8012AAE8;     // signed word
inline constexpr uint32_t kControllerQueue = 0x80127F10;

// Request codes.
inline constexpr uint32_t kRequestEepromRead = 1;
inline constexpr uint32_t kRequestEepromWrite = 2;
inline constexpr uint32_t kRequestDirectoryUse = 3;
inline constexpr uint32_t kRequestFreeSpace = 4;
inline constexpr uint32_t kRequestFileStatus = 5;
inline constexpr uint32_t kRequestDelete = 6;
inline constexpr uint32_t kRequestOpen = 7;
inline constexpr uint32_t kRequestRecheck = 8;
inline constexpr uint32_t kRequestReadWrite = 9;
inline constexpr uint32_t kRequestCreate = 10;
inline constexpr uint32_t kRequestLookup = 11;
inline constexpr uint32_t kRequestRumbleSetup = 12;
inline constexpr uint32_t kRequestQuery = 13;

// Per-port records and tables.
inline constexpr uint32_t kPortRecords = 0x80127F58; // 104 bytes per port
inline constexpr uint32_t kPortRecordSize = 104;
inline constexpr uint32_t kMotorFlags = 0x801C3D14;   // byte: bit 0 runs, bit 1 started
inline constexpr uint32_t kRumbleUsable = 0x80133A4C; // byte
inline constexpr uint32_t kPakPresent = 0x801324D4;   // byte
inline constexpr uint32_t kStepsLeft = 0x801284CA;    // halfword
inline constexpr uint32_t kSavedSteps = 0x801284D2;   // halfword
inline constexpr uint32_t kDuty = 0x801284DA;         // signed halfword
inline constexpr uint32_t kStrength = 0x801284E2;     // byte
inline constexpr uint32_t kRunCount = 0x801284E6;     // halfword
inline constexpr uint32_t kCoolDown = 0x801284EE;     // halfword
inline constexpr uint32_t kStickFlags = 0x801280F8;   // byte

// Detection state.
inline constexpr uint32_t kProbeState = 0x8009124B;
inline constexpr uint32_t kOpenState = 0x8009124C;
inline constexpr uint32_t kProbePort = 0x801280FE;        // signed byte
inline constexpr uint32_t kFirstDamagedPort = 0x801280FD; // signed byte
inline constexpr uint32_t kOpenCleared = 0x801280FC;
inline constexpr uint32_t kLastHadRumble = 0x801284F9;
inline constexpr uint32_t kOtherPakSeen = 0x80128101;

// Neighbours called through the function table.
inline constexpr uint32_t kServiceStep = 0x8002DA00;
inline constexpr uint32_t kSetRumble = 0x800382B0;
inline constexpr uint32_t kInitRumblePak = 0x800383F4;

} // namespace game::pak
