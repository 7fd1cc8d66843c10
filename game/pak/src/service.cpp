// The controller service mailbox, the rumble motor routines, the port probe and pak open
// step machines, and the rumble routines nothing in the game calls.
#include <game/pak/service.h>

#include <vantor/pak.h>

using namespace game;
using namespace game::pak;
using namespace mips_reg;

namespace {

// Each port has one record of kPortRecordSize bytes, used as its pak or rumble handle.
uint32_t record_of(uint32_t port) {
    return kPortRecords + kPortRecordSize * port;
}

// set_rumble_vantor through the function table: a0 = record, a1 = on.
uint32_t set_rumble(uint8_t* rdram, MipsContext* ctx, uint32_t port, uint32_t on) {
    set_reg32(ctx, a0, record_of(port));
    set_reg32(ctx, a1, on);
    call_function(rdram, ctx, kSetRumble);
    return reg32(ctx, v0);
}

// The four stack argument words at sp+0x10 are zeroed because func_8002D644 copies them as
// parameters 4–7; a3 is 0, so only code, p1 and p2 carry values.
void post(uint8_t* rdram, MipsContext* ctx, uint32_t code, uint32_t p1, uint32_t p2) {
    StackFrame frame(ctx, 0x20);
    for (uint32_t i = 0; i < 4; i++) MEM_WU(frame.base() + 0x10 + 4 * i) = 0;
    set_reg32(ctx, a0, code);
    set_reg32(ctx, a1, p1);
    set_reg32(ctx, a2, p2);
    set_reg32(ctx, a3, 0);
    func_8002D644(rdram, ctx);
}

} // namespace

// While a request is pending, a new post is refused with v0 0 and nothing changes. Otherwise it
// stores seven parameters (a1–a3 and four stack words), clears the result and records the code's
// low byte as both pending and last posted.
extern "C" void func_8002D644(uint8_t* rdram, MipsContext* ctx) {
    if (MEM_BU(kPending) != 0) return set_reg32(ctx, v0, 0);
    MEM_WU(kParams) = reg32(ctx, a1);
    MEM_WU(kParams + 4) = reg32(ctx, a2);
    MEM_WU(kParams + 8) = reg32(ctx, a3);
    for (uint32_t i = 0; i < 4; i++) MEM_WU(kParams + 12 + 4 * i) = MEM_WU(sp_of(ctx) + 0x10 + 4 * i);
    MEM_WU(kResult) = 0;
    MEM_BU(kPending) = static_cast<uint8_t>(reg32(ctx, a0));
    MEM_BU(kLastPosted) = static_cast<uint8_t>(reg32(ctx, a0));
    set_reg32(ctx, v0, 1);
}

extern "C" void func_8002AAA0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t port = reg32(ctx, a0) & 0xFF;
    // A nonzero code from the motor call is returned as is; on success bits 0 and 1 of the port's
    // motor flags are set.
    if (const uint32_t code = set_rumble(rdram, ctx, port, 1)) return set_reg32(ctx, v0, code);
    MEM_BU(kMotorFlags + port) |= 3;
    set_reg32(ctx, v0, MEM_BU(kMotorFlags + port));
}

extern "C" void func_8002AB0C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t port = reg32(ctx, a0) & 0xFF;
    // The stop is sent three times and the return values are ignored. Only bit 0 is cleared, so
    // bit 1 stays set.
    for (int i = 0; i < 3; i++) set_rumble(rdram, ctx, port, 0);
    MEM_BU(kMotorFlags + port) &= static_cast<uint8_t>(~1u);
    set_reg32(ctx, v0, MEM_BU(kMotorFlags + port));
}

extern "C" void func_8002ABA4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t port = reg32(ctx, a0) & 0xFF;
    auto stop_motor = [&]() {
        for (int i = 0; i < 3; i++) set_rumble(rdram, ctx, port, 0);
        MEM_BU(kMotorFlags + port) &= static_cast<uint8_t>(~3u);
        set_reg32(ctx, v0, MEM_BU(kMotorFlags + port));
    };
    if (is_controller_port_present(port) != 0) {
        // The port's record is the open controller pak's handle: a rumble set-up would
        // overwrite its status and bank byte. Only the motor is stopped; whether rumble is
        // available there stays as the probe found it.
        return stop_motor();
    }
    // With no controller pak in the port, the rumble pak is set up on the port's record. On
    // failure the port is marked as having no usable rumble and the error code is returned; on
    // success the motor is stopped and bits 0 and 1 are cleared.
    set_reg32(ctx, a0, kControllerQueue);
    set_reg32(ctx, a1, record_of(port));
    set_reg32(ctx, a2, port);
    call_function(rdram, ctx, kInitRumblePak);
    if (const uint32_t code = reg32(ctx, v0)) {
        MEM_BU(kRumbleUsable + port) = 0;
        return set_reg32(ctx, v0, code);
    }
    stop_motor();
}

// It needs at least four calls and returns 1 only on the last. The port is first reset to having
// no pak and no rumble, and a rumble set-up is tried. If that fails, an open is tried, and its
// result decides whether a pak is present. Calls made while a request is pending return 0 and keep
// the state.
extern "C" void func_8002B234(uint8_t* rdram, MipsContext* ctx) {
    const int32_t port = static_cast<int8_t>(MEM_BU(kProbePort));
    const uint32_t p = static_cast<uint32_t>(port);
    set_reg32(ctx, v0, 0);
    switch (MEM_BU(kProbeState)) {
    case 0:
        MEM_BU(kOtherPakSeen) = 0;
        MEM_BU(kPakPresent + p) = 0;
        MEM_BU(kRumbleUsable + p) = 0;
        MEM_BU(kLastHadRumble) = 0;
        post(rdram, ctx, kRequestRumbleSetup, record_of(p), p);
        MEM_BU(kProbeState) = 1;
        set_reg32(ctx, v0, 0);
        break;
    case 1:
        if (MEM_BU(kPending) != 0) break;
        if (MEM_WU(kResult) == 0) {
            MEM_BU(kRumbleUsable + p) = 1;
            MEM_BU(kLastHadRumble) = 1;
            MEM_BU(kProbeState) = 3;
        } else {
            post(rdram, ctx, kRequestOpen, record_of(p), p);
            MEM_BU(kProbeState) = 2;
        }
        set_reg32(ctx, v0, 0);
        break;
    case 2: {
        if (MEM_BU(kPending) != 0) break;
        const uint32_t result = MEM_WU(kResult);
        if (result == kNoValidId) {
            MEM_BU(kPakPresent + p) = 1;
            // A negative byte means no damaged port has been recorded yet, so only the first one
            // found is kept.
            if (static_cast<int8_t>(MEM_BU(kFirstDamagedPort)) < 0) MEM_BU(kFirstDamagedPort) = static_cast<uint8_t>(p);
        } else if (result == kOtherPak) {
            MEM_BU(kPakPresent + p) = 1;
            MEM_BU(kOtherPakSeen) = 1;
        } else if (result == 0) {
            MEM_BU(kPakPresent + p) = 1;
        }
        MEM_BU(kProbeState) = 3;
        set_reg32(ctx, v0, 0);
        break;
    }
    case 3:
        MEM_BU(kProbeState) = 0;
        set_reg32(ctx, v0, 1);
        break;
    default: break;
    }
}

extern "C" void func_8002B4A4(uint8_t* rdram, MipsContext* ctx) {
    // Cleared on every call, including the one that finishes; a caller that needs the flag sets it
    // after this returns 1.
    MEM_BU(kOpenCleared) = 0;
    set_reg32(ctx, v0, 0);
    switch (MEM_BU(kOpenState)) {
    case 0: {
        const uint32_t p = static_cast<uint32_t>(static_cast<int8_t>(MEM_BU(kProbePort)));
        post(rdram, ctx, kRequestOpen, record_of(p), p);
        MEM_BU(kOpenState) = 1;
        set_reg32(ctx, v0, 0);
        break;
    }
    case 1:
        // The open's result stays in kResult after the state moves on, for the caller to read once
        // v0 is 1.
        if (MEM_BU(kPending) == 0) MEM_BU(kOpenState) = 2;
        set_reg32(ctx, v0, 0);
        break;
    case 2:
        MEM_BU(kOpenState) = 0;
        set_reg32(ctx, v0, 1);
        break;
    default: break;
    }
}

extern "C" void func_8002D790(uint8_t* rdram, MipsContext* ctx) {
    MEM_BU(kStickFlags + (reg32(ctx, a0) & 0xFF)) = static_cast<uint8_t>(reg32(ctx, a1));
}

extern "C" void func_8002D814(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t port = reg32(ctx, a0) & 0xFF, steps = reg32(ctx, a1) & 0xFFFF, strength = reg32(ctx, a2) & 0xFF;
    // Requests are ignored for port 4 or above, for ports without usable rumble and while the
    // cool-down count is nonzero. A zero strength or step count keeps the old value.
    if (port >= 4 || MEM_BU(kRumbleUsable + port) == 0 || MEM_HU(kCoolDown + 2 * port) != 0) return;
    if (strength != 0) MEM_BU(kStrength + port) = static_cast<uint8_t>(strength);
    if (steps != 0) MEM_HU(kStepsLeft + 2 * port) = static_cast<uint16_t>(steps);
}

// Steps are saved for all four ports, but only ports with usable rumble have their steps and run
// counts cleared; func_8002D9A8 restores those same ports.
extern "C" void func_8002D8C0(uint8_t* rdram, MipsContext* /*ctx*/) {
    for (uint32_t port = 0; port < 4; port++) {
        MEM_HU(kSavedSteps + 2 * port) = MEM_HU(kStepsLeft + 2 * port);
        if (MEM_BU(kRumbleUsable + port) != 0) {
            MEM_HU(kStepsLeft + 2 * port) = 0;
            MEM_HU(kRunCount + 2 * port) = 0;
        }
    }
}

extern "C" void func_8002D9A8(uint8_t* rdram, MipsContext* /*ctx*/) {
    for (uint32_t port = 0; port < 4; port++) {
        if (MEM_BU(kRumbleUsable + port) != 0) MEM_HU(kStepsLeft + 2 * port) = MEM_HU(kSavedSteps + 2 * port);
    }
}

extern "C" void func_8002E630(uint8_t* rdram, MipsContext* ctx) {
    while (MEM_BU(kPending) != 0) call_function(rdram, ctx, kServiceStep);
    set_reg32(ctx, v0, MEM_WU(kResult));
}
