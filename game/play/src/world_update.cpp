// The world update of a frame of play: housekeeping, the message box, the object step, the
// effect chains, each player's view, camera and panels, the pause input, and the streaming
// check under the eye of view 0. Four bytes decide which steps run.
#include <game/play/functions.h>

using namespace game;
using namespace game::play;
using namespace mips_reg;

namespace {

// Neighbours, through the function table.
constexpr uint32_t kHeapAgeing = 0x800044B4;
constexpr uint32_t kMessageBox = 0x8005FBEC;
constexpr uint32_t kPauseInput = 0x8005C9E0;
constexpr uint32_t kChainsUpdate = 0x80012824;
constexpr uint32_t kAmbientParticles = 0x80001040;
constexpr uint32_t kSelectView = 0x80011440;
constexpr uint32_t kCameraUpdate = 0x8000FCC8;
constexpr uint32_t kPanelAnimation = 0x80007FA0;
constexpr uint32_t kRegionOfPoint = 0x800153E4;
constexpr uint32_t kLoadRegionGroup = 0x80013DE4;

// The object step's callees, in their order (0: clear the words between).
constexpr uint32_t kProgressMark = 0x8007B8F8;
constexpr uint32_t kAreaSounds = 0x8004609C;
constexpr uint32_t kPlacementWalk = 0x8007C944;
// These are run in array order with no arguments set up. kStepClear3 is zeroed between the two
// groups and kStepClear4 after the second.
constexpr uint32_t kFirstLists[] = {0x8006DCD8, 0x8006DE38, 0x80011CC4, 0x8006DA7C, 0x8006DADC};
constexpr uint32_t kSecondLists[] = {0x8006A31C, 0x8006A5E4, 0x8006A40C, 0x80069AD4, 0x8006DD38, 0x8006DA1C,
                                     0x8006DB90, 0x8006E34C, 0x8007FB18, 0x8006E2E4, 0x8005ECC4};

// Objects run when no dialog is up and either a transition is running or no notice is showing. For
// example, notice 1 with transition 0 gives false, and notice 1 with transition 1 gives true. The
// camera update and the object step share this gate.
bool objects_run(uint8_t* rdram) {
    return (MEM_BU(kTransition) != 0 || MEM_BU(kNotice) == 0) && MEM_BU(kDialog) == 0;
}

// View 0's eye object has a shape whose first three words are a position in 1/1024 units, so
// 512000 becomes 500.0. x and y go to float registers 12 and 14, and the bits of z go in a2, for
// the region lookup.
void streaming_check(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t eye = MEM_WU(kEyeObject0);
    const uint32_t shape = MEM_WU(eye + kObjectShape);
    // The shape address is stored before the lookup. The play test reads it back as the player's
    // shape.
    MEM_WU(kStreamShape) = shape;
    const float x = static_cast<float>(MEM_W(shape)) / 1024.0f;
    const float y = static_cast<float>(MEM_W(shape + 4)) / 1024.0f;
    const float z = static_cast<float>(MEM_W(shape + 8)) / 1024.0f;
    set_freg(ctx, 12, x);
    set_freg(ctx, 14, y);
    set_reg32(ctx, a2, float_to_bits(z));
    call_function(rdram, ctx, kRegionOfPoint);
    const uint32_t region = reg32(ctx, v0);
    // The region index from v0 indexes both the region records and the room records. A region
    // already marked loaded costs only the lookup each frame.
    if (MEM_BU(MEM_WU(kRegionRecords) + kRegionSize * region + kRegionLoaded) != 0) {
        return;
    }
    // The room record's group byte goes in a0 for kLoadRegionGroup.
    set_reg32(ctx, a0, MEM_BU(MEM_WU(kRoomRecords) + kRoomSize * region + kRoomGroup));
    call_function(rdram, ctx, kLoadRegionGroup);
}

} // namespace

extern "C" void func_8001179C(uint8_t* rdram, MipsContext* ctx) {
    // A kHold byte of exactly 1 skips the whole frame, including the sound countdown and the
    // streaming check.
    if (MEM_BU(kHold) == 1) {
        return;
    }
    func_8005D5B0(rdram, ctx);
    call_function(rdram, ctx, kHeapAgeing);
    call_function(rdram, ctx, kMessageBox);
    func_8006D80C(rdram, ctx);
    // Unlike objects_run, a running transition does not let the chains and particles run while a
    // notice is up.
    if (MEM_BU(kDialog) == 0 && MEM_BU(kNotice) == 0) {
        call_function(rdram, ctx, kChainsUpdate);
        call_function(rdram, ctx, kAmbientParticles);
    }
    // The loop counter lives in game memory at kPlayerIndex, so callees can read which player is
    // current. With kPlayers at 0 or below, no view, camera or panel step runs.
    for (MEM_W(kPlayerIndex) = 0; MEM_W(kPlayerIndex) < MEM_W(kPlayers); MEM_W(kPlayerIndex) += 1) {
        set_reg32(ctx, a0, MEM_WU(kPlayerIndex));
        call_function(rdram, ctx, kSelectView);
        if (objects_run(rdram)) {
            call_function(rdram, ctx, kCameraUpdate);
        }
        // Panels animate even while objects are held.
        call_function(rdram, ctx, kPanelAnimation);
    }
    call_function(rdram, ctx, kPauseInput);
    // The streaming check always follows view 0's eye, whatever the number of players.
    streaming_check(rdram, ctx);
}

extern "C" void func_8005D5B0(uint8_t* rdram, MipsContext*) {
    // Stops at zero instead of wrapping to 0xFFFF.
    if (MEM_HU(kSoundCountdown) != 0) {
        MEM_HU(kSoundCountdown) = static_cast<uint16_t>(MEM_HU(kSoundCountdown) - 1);
    }
}

extern "C" void func_8006D80C(uint8_t* rdram, MipsContext* ctx) {
    if (!objects_run(rdram)) {
        return;
    }
    // Like the sound countdown, this holds at zero.
    if (MEM_WU(kStepCountdown) != 0) {
        MEM_WU(kStepCountdown) = MEM_WU(kStepCountdown) - 1;
    }
    call_function(rdram, ctx, kProgressMark);
    MEM_WU(kStepClear1) = 0;
    MEM_WU(kStepClear2) = 0;
    // The current game state goes in a0 for the area sounds.
    set_reg32(ctx, a0, MEM_WU(kGameState));
    call_function(rdram, ctx, kAreaSounds);
    // The walk reads all four arguments: (0, 0, 0, 0) is the ordinary per-frame walk.
    call_with_args(rdram, ctx, kPlacementWalk, {0, 0, 0, 0});
    for (uint32_t f : kFirstLists) {
        call_function(rdram, ctx, f);
    }
    MEM_WU(kStepClear3) = 0;
    for (uint32_t f : kSecondLists) {
        call_function(rdram, ctx, f);
    }
    MEM_WU(kStepClear4) = 0;
}
