/*
 * Runs the controller service. Each step waits for the pending controller read, turns the pad
 * records into held and newly pressed buttons in the kInput records, drives rumble per port,
 * serves one queued request and starts the next read. func_8002E02C must run first: it resets
 * per-port state, creates the queue, starts the first read and runs one step, so every later step
 * has a read to wait for. Requests arrive as a code in the kPending byte, with arguments in the
 * kArgs words. Rumble is armed by func_8002D7A4, scaled for play by func_80003EC0 and advanced by
 * rumble_step. func_8002D348 scans the ports one state per call.
 */
#include <game/input/functions.h>
#include <game/input/service.h>

#include <vantor/pak.h>

#include "call.h"

using namespace game;
using namespace game::input;

namespace {

// Event bound to kQueue by kSetEvent in func_8002E02C.
constexpr uint32_t kControllerEvent = 5;
constexpr uint32_t kPlayDisabled = 0x800A1A70; // word: no rumble while set (demo)
constexpr uint32_t kPlayerOne = 0x801D2190;    // word: address of player 1's object
constexpr uint32_t kPlayerTwo = 0x801D3090;    // word: address of player 2's object
constexpr uint32_t kNoRumbleBit = 0x100000;
constexpr uint32_t kRumbleSetting = 0x801D5353; // byte, 0 to 7
constexpr uint32_t kRumbleSetupOnPak = 11;      // result of a rumble set-up on the pak port

void copy_table_word(uint8_t* rdram) {
    // The index is a signed byte, so 0xFF reads the word just before kWordTable.
    const int32_t index = sext8(MEM_BU(kWordIndex));
    MEM_WU(kTableWord) = MEM_WU(kWordTable + 4 * static_cast<uint32_t>(index));
}

uint32_t arg(uint8_t* rdram, uint32_t n) {
    // Arguments are numbered from 1: n = 1 reads the word at kArgs.
    return MEM_WU(kArgs + 4 * (n - 1));
}

void rumble_step(uint8_t* rdram, MipsContext* ctx, uint32_t port) {
    const uint32_t cool = kCoolDown + 2 * port;
    const uint32_t remaining = kRemaining + 2 * port;
    // The rest counter falls by one each step until it reaches 0; func_8002D7A4 refuses the port
    // while it is nonzero.
    if (MEM_HU(cool) != 0) MEM_HU(cool) = static_cast<uint16_t>(MEM_HU(cool) - 1);
    if (MEM_HU(remaining) != 0) {
        // kContinuous counts rumbling steps since the port was last armed. Reaching kRumbleLimit
        // (600 in the tests) stops the rumble and starts a rest of kRumbleRest steps (60 in the
        // tests).
        const uint32_t run = kContinuous + 2 * port;
        MEM_HU(run) = static_cast<uint16_t>(MEM_HU(run) + 1);
        if (MEM_HU(run) >= kRumbleLimit) {
            invoke(rdram, ctx, 0x8002D87C, {port});
            MEM_HU(cool) = kRumbleRest;
            return;
        }
        MEM_HU(remaining) = static_cast<uint16_t>(MEM_HU(remaining) - 1);
        const uint32_t duty = kDuty + 2 * port;
        // Duty accumulator: each step subtracts the strength, and each time the result drops below
        // zero it gains 256 and the motor runs for that step, so the motor runs about strength/256
        // of the steps. With strength 128 the value goes 0, then -128 (stored as 128, on), then 0
        // (off), alternating. Strength 0 never turns the motor on.
        const int32_t level = sext16(MEM_HU(duty)) - static_cast<int32_t>(MEM_BU(kStrength + port));
        if (static_cast<int16_t>(level) < 0) {
            MEM_HU(duty) = static_cast<uint16_t>(level + 256);
            // The motor is called only when bit 0 of the motor byte must change.
            if ((MEM_BU(kMotor + port) & 1) == 0) invoke(rdram, ctx, kMotorOn, {port});
        } else {
            MEM_HU(duty) = static_cast<uint16_t>(level);
            if ((MEM_BU(kMotor + port) & 1) != 0) invoke(rdram, ctx, kMotorOff, {port});
        }
    } else if ((MEM_BU(kMotor + port) & 2) != 0) {
        // With no rumble left, a motor byte with its 2 bit set calls kMotorReset on every such
        // step until that bit clears.
        invoke(rdram, ctx, kMotorReset, {port});
    }
}

void serve_request(uint8_t* rdram, MipsContext* ctx, uint32_t code) {
    auto a = [&](uint32_t n) { return arg(rdram, n); };
    auto result = [&](uint32_t value) { MEM_WU(kResult) = value; };
    switch (code) {
    // Codes 1 and 2 store no result, so kResult keeps its previous value.
    case 1: invoke(rdram, ctx, kEepromRead, {kQueue, a(1) & 0xFF, a(2), a(3)}); break;
    case 2: invoke(rdram, ctx, kEepromWrite, {kQueue, a(1) & 0xFF, a(2), a(3)}); break;
    case 3: result(invoke(rdram, ctx, 0x80039540, {a(1), a(2), a(3)})); break;
    case 4: result(invoke(rdram, ctx, 0x80039430, {a(1), a(2)})); break;
    case 5: result(invoke(rdram, ctx, 0x800390D0, {a(1), a(2), a(3)})); break;
    case 6: result(invoke(rdram, ctx, 0x80038A70, {a(1), a(2) & 0xFFFF, a(3), a(4), a(5)})); break;
    case 7: result(invoke(rdram, ctx, 0x80039640, {kQueue, a(1), a(2)})); break;
    case 8: result(invoke(rdram, ctx, 0x80039910, {a(1)})); break;
    case 9: result(invoke(rdram, ctx, 0x80038C90, {a(1), a(2), a(3) & 0xFF, a(4), a(5), a(6)})); break;
    case 10: result(invoke(rdram, ctx, 0x80038640, {a(1), a(2) & 0xFFFF, a(3), a(4), a(5), a(6), a(7)})); break;
    case 11: result(invoke(rdram, ctx, 0x80039270, {a(1), a(2) & 0xFFFF, a(3), a(4), a(5), a(6)})); break;
    case 12: {
        const uint32_t port = a(2);
        const uint32_t answer = invoke(rdram, ctx, kInitRumble, {kQueue, a(1), port});
        // A port reported by is_controller_port_present always answers kRumbleSetupOnPak, whatever
        // kInitRumble returned; other ports pass the set-up's answer through.
        if (is_controller_port_present(port) != 0) {
            // The pak port stays a pak port for the game, but a rumble pak reported there by
            // the host still gets the motor (the runtime lets the pak handle drive it).
            if (answer == 0 && port < 4) MEM_BU(kRumbleAvailable + port) = 1;
            result(kRumbleSetupOnPak);
        } else {
            result(answer);
        }
        break;
    }
    case 13:
        // The query makes its own wait on kQueue, then fills kStatus, the per-port records that
        // func_8002D348 reads.
        result(invoke(rdram, ctx, kQueryStart, {kQueue}));
        invoke(rdram, ctx, kReceive, {kQueue, 0, 1});
        invoke(rdram, ctx, kQueryGet, {kStatus});
        break;
    default: break;
    }
}

} // namespace

extern "C" void func_8002DA00(uint8_t* rdram, MipsContext* ctx) {
    // Until func_8002E02C sets kEnabled, nothing happens, not even the wait.
    if (MEM_BU(kEnabled) == 0) return;
    // Waits for the read started at the end of the previous step, or by func_8002E02C.
    invoke(rdram, ctx, kReceive, {kQueue, 0, 1});
    invoke(rdram, ctx, kReadGet, {kPads});
    for (uint32_t port = 0; port < 4; port++) {
        // Pad records are 6 bytes (buttons, signed X, signed Y); kInput records are 8 bytes (held,
        // newly pressed, X and Y halfwords).
        const uint32_t pad = kPads + 6 * port;
        const uint32_t input = kInput + 8 * port;
        const int32_t x = sext8(MEM_BU(pad + 2));
        const int32_t y = sext8(MEM_BU(pad + 3));
        MEM_HU(input + 4) = static_cast<uint16_t>(x);
        MEM_HU(input + 6) = static_cast<uint16_t>(y);
        uint16_t buttons = MEM_HU(pad);
        // Only ports with kStickFlag set turn the stick into direction bits. The thresholds are
        // not symmetric: X needs -31 or 31 and beyond, Y needs -32 or 32 and beyond.
        if (MEM_BU(kStickFlag + port) != 0) {
            if (x < -30) buttons |= kLeft;
            if (x >= 31) buttons |= kRight;
            if (y < -31) buttons |= kDown;
            if (y >= 32) buttons |= kUp;
        }
        // Opposite directions held together, whether from the stick or the pad's own bits, cancel
        // and both are dropped.
        if ((buttons & (kLeft | kRight)) == (kLeft | kRight)) buttons &= static_cast<uint16_t>(~(kLeft | kRight));
        if ((buttons & (kUp | kDown)) == (kUp | kDown)) buttons &= static_cast<uint16_t>(~(kUp | kDown));
        // The pad record also receives the final bits.
        MEM_HU(pad) = buttons;
        // Newly pressed bits are computed against the held value before that value is replaced.
        MEM_HU(input + 2) = static_cast<uint16_t>(buttons & ~MEM_HU(input));
        MEM_HU(input) = buttons;
        if (MEM_BU(kRumbleAvailable + port) != 0) rumble_step(rdram, ctx, port);
    }
    copy_table_word(rdram);
    // Codes outside 1 to 13 are dropped; the byte is cleared either way, so each code is served at
    // most once.
    const uint32_t code = MEM_BU(kPending);
    if (code >= 1 && code <= 13) serve_request(rdram, ctx, code);
    MEM_BU(kPending) = 0;
    // Starting the next read last gives the next step's wait a read to find.
    invoke(rdram, ctx, kReadStart, {kQueue});
}

extern "C" void func_8002E02C(uint8_t* rdram, MipsContext* ctx) {
    for (uint32_t addr : {kEnabled, 0x801321A4u, kCleared8, kPending, 0x801CD8CCu}) MEM_BU(addr) = 0;
    // This is the word note.cpp names kNoteBytes.
    MEM_WU(0x8012811C) = 0;
    for (uint32_t port = 0; port < 4; port++) {
        MEM_BU(kStickFlag + port) = 0;
        MEM_BU(kRumbleAvailable + port) = 0;
        MEM_HU(kRemaining + 2 * port) = 0;
        MEM_HU(kContinuous + 2 * port) = 0;
        MEM_HU(kCoolDown + 2 * port) = 0;
        // Rumble is unavailable on every port, so rumble_step runs for none of them until a rumble
        // set-up enables it again.
        MEM_BU(kMotor + port) = 2;
    }
    copy_table_word(rdram);
    invoke(rdram, ctx, kCreateQueue, {kQueue, kQueueArray, 1});
    invoke(rdram, ctx, kSetEvent, {kControllerEvent, kQueue, 1});
    uint32_t pattern;
    {
        StackFrame frame(ctx, 0x20);
        const uint32_t byte = frame.base() + 0x18;
        MEM_BU(byte) = 0;
        MEM_BU(kInitResult) = static_cast<uint8_t>(invoke(rdram, ctx, kInitControllers, {kQueue, byte, kStatus}));
        // The pattern byte lives in this frame, so it is copied out before the frame's scope ends.
        pattern = MEM_BU(byte);
    }
    MEM_BU(kEepromKind) = static_cast<uint8_t>(invoke(rdram, ctx, kEepromProbe, {kQueue}));
    invoke(rdram, ctx, kReadStart, {kQueue});
    MEM_BU(kEnabled) = 1;
    // One step right away fills kInput, so kStartHeld reflects whether port 0 held Start at
    // start-up.
    func_8002DA00(rdram, ctx);
    MEM_BU(kStartHeld) = (MEM_HU(kInput) & kStart) != 0 ? 1 : 0;
    // Returns the byte kInitControllers wrote, not its return value, which went to kInitResult.
    set_reg32(ctx, mips_reg::v0, pattern);
}

extern "C" void func_8002D348(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t port = MEM_BU(kScanPort);
    uint32_t done = 0;
    // Moves one state per call and returns 1 in v0 only on the call that finishes all four ports.
    // The states are: 0 posts the query, 1 waits for kPending to clear, 2 checks one port's
    // kStatus record, 3 polls kDetect, and 4 moves to the next port.
    switch (MEM_BU(kScanState)) {
    case 0:
        invoke(rdram, ctx, kPost, {13, 0, 0, 0, 0, 0, 0, 0});
        MEM_BU(kScanFlag) = 0;
        MEM_BU(kScanState) = 1;
        break;
    case 1:
        if (MEM_BU(kPending) == 0) {
            MEM_BU(kScanSecond) = 0xFF;
            MEM_BU(kScanFirst) = 0xFF;
            MEM_BU(kScanPort) = 0;
            // -1 means no port has been chosen yet; state 3 takes the first detected port without
            // rumble.
            MEM_WU(kChosenPort) = 0xFFFFFFFFu;
            MEM_BU(kScanState) = 2;
        }
        break;
    case 2: {
        // Every scanned port loses rumble until a new rumble set-up restores it.
        MEM_BU(kRumbleAvailable + port) = 0;
        MEM_BU(kPakMark + port) = 0;
        MEM_BU(kControllerMark + port) = 0;
        const uint32_t status = kStatus + 4 * port;
        const uint16_t type = MEM_HU(status);
        const uint8_t state = MEM_BU(status + 2);
        const uint8_t error = MEM_BU(status + 3);
        uint8_t next = 4;
        // A port counts as a controller when its record shows no error, has both 0x0005 type bits
        // and has state bit 0x04 clear. Its state bit 0x01 then sends it to the detect state.
        if (error == 0 && (type & 0x0005) == 0x0005 && (state & 0x04) == 0) {
            MEM_BU(kControllerMark + port) = 1;
            if ((state & 0x01) != 0) next = 3;
        }
        MEM_BU(kScanState) = next;
        break;
    }
    case 3:
        // kDetect is polled once per call, and the state stays put until it returns nonzero.
        if (invoke(rdram, ctx, kDetect, {}) != 0) {
            if (MEM_BU(kScanRumble) == 0 && static_cast<int32_t>(MEM_WU(kChosenPort)) < 0) {
                MEM_WU(kChosenPort) = port;
                if (MEM_BU(kScanOther) != 0) MEM_BU(kScanFlag) = 1;
            }
            if (MEM_BU(kScanRumble) != 0 && MEM_BU(kScanSecond) == 0xFF)
                MEM_BU(kScanSecond) = static_cast<uint8_t>(port);
            MEM_BU(kScanState) = 4;
        }
        break;
    case 4:
        if (port >= 3) {
            // When no port was chosen, this stores 0xFF, the low byte of -1.
            MEM_BU(kScanPort) = static_cast<uint8_t>(MEM_WU(kChosenPort));
            MEM_BU(kScanState) = 0;
            done = 1;
        } else {
            MEM_BU(kScanPort) = static_cast<uint8_t>(port + 1);
            MEM_BU(kScanState) = 2;
        }
        break;
    // Unknown states change nothing and return 0.
    default: break;
    }
    set_reg32(ctx, mips_reg::v0, done);
}

extern "C" void func_80003EC0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t port = reg32(ctx, mips_reg::a0);
    const uint32_t duration = reg32(ctx, mips_reg::a1);
    const uint32_t strength = reg32(ctx, mips_reg::a2);
    if (MEM_WU(kPlayDisabled) != 0) return;
    // Ports 0 and 1 check the flag word 4 bytes into their player's object; other ports skip this
    // check.
    if (port == 0 && (MEM_WU(MEM_WU(kPlayerOne) + 4) & kNoRumbleBit) != 0) return;
    if (port == 1 && (MEM_WU(MEM_WU(kPlayerTwo) + 4) & kNoRumbleBit) != 0) return;
    const uint32_t setting = MEM_BU(kRumbleSetting);
    if (setting == 0) return;
    // The strength is scaled by setting/7 and cut to a byte: 200 at setting 3 gives 600/7 = 85,
    // and setting 7 leaves it unchanged.
    const uint32_t scaled = div_s32(static_cast<int32_t>(strength * setting), 7).quotient & 0xFF;
    invoke(rdram, ctx, 0x8002D7A4, {port, duration & 0xFFFF, scaled});
}

extern "C" void func_8002D7A4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t port = reg32(ctx, mips_reg::a0);
    // Refused for ports above 3, ports without rumble and ports still resting after the limit.
    if (port > 3 || MEM_BU(kRumbleAvailable + port) == 0 || MEM_HU(kCoolDown + 2 * port) != 0) return;
    MEM_BU(kStrength + port) = static_cast<uint8_t>(reg32(ctx, mips_reg::a2));
    // Duration is cut to 16 bits and strength to 8 bits: 0x12345 becomes 0x2345.
    MEM_HU(kRemaining + 2 * port) = static_cast<uint16_t>(reg32(ctx, mips_reg::a1));
    // Clearing the accumulator and the run count makes the kRumbleLimit count start from this
    // request.
    MEM_HU(kDuty + 2 * port) = 0;
    MEM_HU(kContinuous + 2 * port) = 0;
}

extern "C" void func_8002D87C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t port = reg32(ctx, mips_reg::a0);
    if (port > 3 || MEM_BU(kRumbleAvailable + port) == 0) return;
    // The rest counter and motor byte are left alone; the next rumble_step finds no rumble left
    // and resets the motor if its byte has the 2 bit.
    MEM_HU(kRemaining + 2 * port) = 0;
    MEM_HU(kContinuous + 2 * port) = 0;
}

extern "C" void func_8002D930(uint8_t* rdram, MipsContext*) {
    for (uint32_t port = 0; port < 4; port++) {
        // Unlike func_8002D87C, this also ends any rest and sets motor byte 2, so the next step
        // calls kMotorReset for these ports.
        if (MEM_BU(kRumbleAvailable + port) == 0) continue;
        MEM_HU(kRemaining + 2 * port) = 0;
        MEM_HU(kContinuous + 2 * port) = 0;
        MEM_HU(kCoolDown + 2 * port) = 0;
        MEM_BU(kMotor + port) = 2;
    }
}
