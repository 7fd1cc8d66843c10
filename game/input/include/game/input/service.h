#pragma once
// Game memory of the controller service.
#include <cstdint>

namespace game::input {

inline constexpr uint32_t kEnabled = 0x801284F6;         // byte
inline constexpr uint32_t kStartHeld = 0x801284F7;       // byte
inline constexpr uint32_t kCleared8 = 0x801284F8;        // byte
inline constexpr uint32_t kInitResult = 0x801284FA;      // byte
inline constexpr uint32_t kEepromKind = 0x8012BEA4;      // byte
inline constexpr uint32_t kQueue = 0x80127F10;           // controller queue
inline constexpr uint32_t kQueueArray = 0x80127F28;      // its one message
inline constexpr uint32_t kStatus = 0x80127F30;          // 4 x 4-byte status records
inline constexpr uint32_t kPads = 0x80127F40;            // 4 x 6-byte pad records
inline constexpr uint32_t kRumbleRecords = 0x80127F58;   // 4 x 104 bytes
inline constexpr uint32_t kInput = 0x801CD450;           // 4 x 8: held, new, stick x, stick y
inline constexpr uint32_t kStickFlag = 0x801280F8;       // byte per port
inline constexpr uint32_t kRumbleAvailable = 0x80133A4C; // byte per port
inline constexpr uint32_t kRemaining = 0x801284CA;       // halfword per port
inline constexpr uint32_t kDuty = 0x801284DA;            // halfword per port
inline constexpr uint32_t kStrength = 0x801284E2;        // byte per port
inline constexpr uint32_t kContinuous = 0x801284E6;      // halfword per port
inline constexpr uint32_t kCoolDown = 0x801284EE;        // halfword per port
inline constexpr uint32_t kMotor = 0x801C3D14;           // byte per port: bit 0 runs, bit 1 to reset
inline constexpr uint32_t kPending = 0x8012E3BC;         // byte
inline constexpr uint32_t kArgs = 0x801284FC;            // 7 words
inline constexpr uint32_t kResult = 0x8012AAE8;          // word
inline constexpr uint32_t kTableWord = 0x8012E350;       // word
inline constexpr uint32_t kWordTable = 0x800911F0;       // word table
inline constexpr uint32_t kWordIndex = 0x800A3440;       // signed byte
// Port scan.
inline constexpr uint32_t kScanState = 0x80091253;      // byte
inline constexpr uint32_t kScanPort = 0x801280FE;       // byte
inline constexpr uint32_t kScanFirst = 0x801280FD;      // byte
inline constexpr uint32_t kScanSecond = 0x801280FF;     // byte
inline constexpr uint32_t kChosenPort = 0x80127E7C;     // word, -1 none
inline constexpr uint32_t kScanFlag = 0x80128100;       // byte
inline constexpr uint32_t kScanOther = 0x80128101;      // byte
inline constexpr uint32_t kScanRumble = 0x801284F9;     // byte
inline constexpr uint32_t kControllerMark = 0x80130CB0; // byte per port
inline constexpr uint32_t kPakMark = 0x801324D4;        // byte per port

inline constexpr uint16_t kStart = 0x1000;
inline constexpr uint16_t kLeft = 0x0200;
inline constexpr uint16_t kRight = 0x0100;
inline constexpr uint16_t kDown = 0x0400;
inline constexpr uint16_t kUp = 0x0800;

inline constexpr uint32_t kRumbleLimit = 600;
inline constexpr uint32_t kRumbleRest = 60;

// Runtime entries and neighbours reached through the function table.
inline constexpr uint32_t kEepromProbe = 0x80030EA0;
inline constexpr uint32_t kEepromWrite = 0x80030F20;
inline constexpr uint32_t kEepromRead = 0x80031010;
inline constexpr uint32_t kQueryStart = 0x80033710;
inline constexpr uint32_t kQueryGet = 0x80033790;
inline constexpr uint32_t kReadStart = 0x800337B0;
inline constexpr uint32_t kReadGet = 0x80033838;
inline constexpr uint32_t kInitControllers = 0x80033990;
inline constexpr uint32_t kCreateQueue = 0x80036080;
inline constexpr uint32_t kReceive = 0x800361F0;
inline constexpr uint32_t kSetEvent = 0x80036450;
inline constexpr uint32_t kInitRumble = 0x800383F4;
inline constexpr uint32_t kMotorOn = 0x8002AAA0;
inline constexpr uint32_t kMotorOff = 0x8002AB0C;
inline constexpr uint32_t kMotorReset = 0x8002ABA4;
inline constexpr uint32_t kDetect = 0x8002B234;
inline constexpr uint32_t kPost = 0x8002D644;

} // namespace game::input
