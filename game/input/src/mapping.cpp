/*
 * Turns each controller port's raw record into per-player held buttons, newly pressed buttons and
 * dead-zoned stick values, then into a scaled stick vector and an action bitmask; it also plays
 * back and records a demo through player 0's slots. func_80003FB0 walks ports 0 to 3 through
 * func_80024AA4. That function must run func_80024940 before func_80062B18, because the second
 * reads the kButtons and stick halves the first writes. The kInput records read here are the ones
 * the service step in service.cpp fills. Both demo functions rewrite player 0's kStickX, kStickY
 * and kButtons in place. They share kDemoTable, whose six-byte entries hold a repeat count, signed
 * X and Y bytes and a button halfword.
 */
#include <cmath>

#include <game/input/functions.h>
#include <game/input/mapping.h>
#include <game/input/service.h>

#include "call.h"

using namespace game;
using namespace game::input;

namespace {

// Screen state in which a nonzero kFadeDirection makes func_80062B18 zero a player's input.
constexpr uint32_t kStatePlay = 11;

// One stick axis mapped to -64..64: 8 counts of dead zone, full scale at 52.
int32_t axis(int32_t value) {
    const int32_t magnitude = value < 0 ? -value : value;
    // Magnitudes 0 to 7 give 0 and 52 or more give 45, so a*64/45 spans 0 to 64; for example 30
    // gives 23, then 1472/45 = 32.
    int32_t a = magnitude < 8 ? 0 : std::min(magnitude - 7, 45);
    if (value <= 0) a = -a;
    // The quotient drops the fraction toward zero, so -30 becomes -32, not -33.
    return div_s32(a * 64, 45).quotient;
}

} // namespace

extern "C" void func_80024940(uint8_t* rdram, MipsContext* ctx) {
    // Only the low byte of a0 is the port, so 0x103 means port 3.
    const uint32_t port = reg32(ctx, mips_reg::a0) & 0xFF;
    const uint32_t record = kInput + 8 * port;
    const uint16_t old = MEM_HU(kButtons + 2 * port);
    const uint16_t buttons = MEM_HU(record);
    MEM_HU(kButtons + 2 * port) = buttons;
    // Bits set now but clear in the previous held value, so a button counts as pressed only in its
    // first step.
    MEM_HU(kPressed + 2 * port) = static_cast<uint16_t>((buttons ^ old) & buttons);
    for (auto [from, to] : {std::pair{record + 4, kStickX}, std::pair{record + 6, kStickY}}) {
        const int32_t value = sext16(MEM_HU(from));
        // Stick values from -5 to 5 become 0; larger ones pass unchanged, because axis() scales
        // them later.
        MEM_HU(to + 2 * port) = static_cast<uint16_t>(value >= -5 && value <= 5 ? 0 : value);
    }
}

extern "C" void func_80062B18(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t player = reg32(ctx, mips_reg::a0);
    // Only players 0 and 1 have a layout byte; any other player uses layout 0.
    const uint32_t layout = player < 2 ? MEM_BU(kLayout + player) : 0;
    // The zeroing lands in the shared halves, so length and actions come out 0. kButtons is also
    // the previous held value for func_80024940, so buttons still down after the fade read as
    // newly pressed on the next step.
    if (MEM_BU(kScreenStateByte) == kStatePlay && MEM_BU(kFadeDirection) != 0) {
        MEM_HU(kStickX + 2 * player) = 0;
        MEM_HU(kStickY + 2 * player) = 0;
        MEM_HU(kButtons + 2 * player) = 0;
    }
    int32_t x = axis(sext16(MEM_HU(kStickX + 2 * player)));
    int32_t y = axis(sext16(MEM_HU(kStickY + 2 * player)));
    // Truncated length; the largest pair, (64, 64), gives 90.
    int32_t length = static_cast<int32_t>(std::sqrt(static_cast<double>(x * x + y * y)));
    // Only diagonals exceed 64, and such a vector is rebuilt at length 64 from its angle.
    // kVectorAngle takes Y first, angles wrap at 4096, and X reads the table 1024 entries ahead of
    // Y.
    if (length >= 65) {
        const uint32_t angle = invoke(rdram, ctx, kVectorAngle, {static_cast<uint32_t>(y), static_cast<uint32_t>(x)});
        // The shift by 8 keeps each entry's high byte; with the tests' table peaking at 0x4000,
        // each component is capped at 64.
        x = sext16(MEM_HU(kSineTable + 2 * ((angle + 1024) & 4095))) >> 8;
        y = sext16(MEM_HU(kSineTable + 2 * (angle & 4095))) >> 8;
        length = 64;
    }
    const uint32_t record = kPlayerInput + kPlayerInputSize * player;
    MEM_HU(record + kVectorX) = static_cast<uint16_t>(x);
    MEM_HU(record + kVectorY) = static_cast<uint16_t>(y);
    MEM_WU(record + kLength) = static_cast<uint32_t>(length);
    const uint32_t buttons = MEM_HU(kButtons + 2 * player);
    uint32_t actions = 0;
    // Layouts are 144 bytes apart; each entry is a mask word followed by an action word.
    const uint32_t table = kActionTable + 144 * layout;
    for (uint32_t i = 0; i < kActionEntries; i++) {
        // An entry fires when every bit of its mask is held, and a mask of 0 always fires; the
        // actions of all firing entries are ORed together.
        if ((MEM_WU(table + 8 * i) & ~buttons) == 0) actions |= MEM_WU(table + 8 * i + 4);
    }
    // This must come before kActions is overwritten: new actions are those missing from the
    // previous step's set.
    MEM_WU(record + kNewActions) = actions & ~MEM_WU(record + kActions);
    MEM_WU(record + kActions) = actions;
}

extern "C" void func_80024AA4(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t port = reg32(ctx, mips_reg::a0) & 0xFF;
    // Order matters: func_80062B18 reads the kButtons and stick halves that this first call has
    // just written.
    invoke(rdram, ctx, 0x80024940, {port});
    invoke(rdram, ctx, 0x80062B18, {port});
}

extern "C" void func_80003FB0(uint8_t* rdram, MipsContext* ctx) {
    for (uint32_t port = 0; port < 4; port++) invoke(rdram, ctx, 0x80024AA4, {port});
}

extern "C" void func_800629FC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t position = MEM_WU(kDemoPosition);
    // kButtons is read before this call overwrites it, so a press on port 0 or port 1 is whatever
    // the previous update left there. Running past the table also ends playback.
    if (MEM_HU(kButtons) != 0 || MEM_HU(kButtons + 2) != 0 || position >= kDemoEntries) {
        MEM_HU(kStickX) = 0;
        MEM_HU(kStickY) = 0;
        MEM_HU(kButtons) = 0;
        // Only the low byte of the saved word goes back into kDemoSetting.
        MEM_BU(kDemoSetting) = static_cast<uint8_t>(MEM_WU(kDemoSavedSetting));
        invoke(rdram, ctx, kModeSwitch, {kDemoEndHandler});
        return;
    }
    const uint32_t entry = kDemoTable + 6 * position;
    MEM_HU(kStickX) = static_cast<uint16_t>(sext8(MEM_BU(entry + 2)));
    MEM_HU(kStickY) = static_cast<uint16_t>(sext8(MEM_BU(entry + 3)));
    MEM_HU(kButtons) = MEM_HU(entry + 4);
    // An entry with count n plays for n+1 steps. The count is decremented in the table itself, so
    // playback uses the table up.
    if (MEM_HU(entry) != 0) {
        MEM_HU(entry) = static_cast<uint16_t>(MEM_HU(entry) - 1);
    } else {
        MEM_WU(kDemoPosition) = position + 1;
    }
}

extern "C" void func_80062870(uint8_t* rdram, MipsContext*) {
    const uint32_t position = MEM_WU(kDemoPosition);
    // The test is equality only: once the position reaches kDemoEntries, nothing more is recorded.
    if (position == kDemoEntries) return;
    // Only the low byte of each stick half is kept, and the halves are rewritten as its sign
    // extension, so the game runs on exactly what is recorded; 0x1FF becomes -1.
    const uint8_t x = static_cast<uint8_t>(MEM_HU(kStickX));
    const uint8_t y = static_cast<uint8_t>(MEM_HU(kStickY));
    MEM_HU(kStickX) = static_cast<uint16_t>(sext8(x));
    MEM_HU(kStickY) = static_cast<uint16_t>(sext8(y));
    const uint16_t buttons = MEM_HU(kButtons);
    // With a position of 0 there is no earlier entry, so the merge check is skipped.
    if (static_cast<int32_t>(position) > 0) {
        const uint32_t last = kDemoTable + 6 * (position - 1);
        // A step equal to the last entry raises that entry's count instead of adding a new one. A
        // count of 0xFFFF is full, so one entry covers at most 0x10000 steps.
        if (MEM_HU(last) != 0xFFFF && MEM_BU(last + 2) == x && MEM_BU(last + 3) == y && MEM_HU(last + 4) == buttons) {
            MEM_HU(last) = static_cast<uint16_t>(MEM_HU(last) + 1);
            return;
        }
    }
    const uint32_t entry = kDemoTable + 6 * position;
    MEM_HU(entry) = 0;
    MEM_BU(entry + 2) = x;
    MEM_BU(entry + 3) = y;
    MEM_HU(entry + 4) = buttons;
    MEM_WU(kDemoPosition) = position + 1;
}
