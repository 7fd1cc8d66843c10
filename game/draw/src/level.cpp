// The level geometry of one view: the regions seen from the camera's region, the view's
// background colour, the backdrop of a single view, one scissor per slot and the two
// polygon passes.
#include <game/draw/functions.h>

#include <game/render/functions.h>

#include <vantor/display_list_patches.h>

#include <algorithm>

using namespace game;
using namespace game::draw;
using namespace mips_reg;

namespace {

// Neighbours of the engine and of the fixed views.
constexpr uint32_t kResetRegions = 0x800191A8;
constexpr uint32_t kMakeCurrent = 0x80013E90;
constexpr uint32_t kGiveSlot = 0x800189F4;
constexpr uint32_t kWalk = 0x80018DB4;
constexpr uint32_t kCullTree = 0x80014CAC;
constexpr uint32_t kRegionState = 0x80015D48;
constexpr uint32_t kFirstPass = 0x800168BC;
constexpr uint32_t kSecondPass = 0x80016B88;
constexpr uint32_t kBackdrop = 0x80000548;
constexpr uint32_t kState3D = 0x80023E68;
constexpr uint32_t kVertexStream = 0x80024480;
constexpr uint32_t kScissor = 0xED000000;
// The 80 bytes hold five planes of 16 bytes each, matching the count of 5 set beside each use.
constexpr uint32_t kPlaneBytes = 80;

void call(uint8_t* rdram, MipsContext* ctx, uint32_t addr) {
    call_function(rdram, ctx, addr);
}
uint32_t call(uint8_t* rdram, MipsContext* ctx, uint32_t addr, uint32_t arg0, uint32_t arg1 = 0) {
    set_reg32(ctx, a0, arg0);
    set_reg32(ctx, a1, arg1);
    call_function(rdram, ctx, addr);
    return reg32(ctx, v0);
}

// Pixels are multiplied by four, truncated and kept to 12 bits: 320 becomes 1280, and 1024 wraps
// to 0.
uint32_t quarter(int32_t pixels) {
    return static_cast<uint32_t>(trunc_w(static_cast<float>(pixels) * 4.0f)) & 0xFFF;
}

uint32_t slot_address(uint32_t k) {
    return kSlots + kSlotSize * k;
}

} // namespace

// Starting from the region index in a0, the weather switch is set from that region before the
// reset. The reset runs even when the region is absent, after which nothing else happens.
extern "C" void func_80019220(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t start = reg32(ctx, a0);
    const uint32_t regions = MEM_WU(kRegionsWord);
    const uint32_t start_record = regions + kRegionSize * start;
    MEM_BU(kWeatherSwitch) = MEM_BU(start_record + region::kWeather) == 1 ? 1 : 0;
    call(rdram, ctx, kResetRegions);
    if (MEM_BU(start_record + region::kPresent) == 0) return;

    call(rdram, ctx, kMakeCurrent, start);
    for (uint32_t i = 0; i < kPlaneBytes; i += 4) MEM_WU(kPlaneCopy + i) = MEM_WU(render::kViewPlanes + i);
    MEM_W(kPlaneCount) = 5;

    const int32_t left = MEM_W(render::kViewLeft), right = MEM_W(render::kViewRight);
    const int32_t top = MEM_W(render::kViewTop), bottom = MEM_W(render::kViewBottom);
    // The slot given for the start region is set to the whole view rectangle before the walk fills
    // in further slots.
    const uint32_t first = call(rdram, ctx, kGiveSlot, start);
    MEM_H(first + slot::kLeft) = static_cast<int16_t>(left);
    MEM_H(first + slot::kRight) = static_cast<int16_t>(right);
    MEM_H(first + slot::kTop) = static_cast<int16_t>(top);
    MEM_H(first + slot::kBottom) = static_cast<int16_t>(bottom);
    call(rdram, ctx, kWalk, start, 0);

    // Background colour: the first slot whose room is not black.
    const uint32_t view = MEM_WU(render::kCurrentView);
    const uint32_t rooms = MEM_WU(kRoomsWord);
    const uint32_t slots = MEM_WU(kSlotCount);
    // The colour stays black when there are no slots or when every slot's room has a colour sum of
    // zero.
    uint8_t colour[3] = {0, 0, 0};
    for (uint32_t k = 0; k < slots; k++) {
        const uint32_t room = rooms + kRoomSize * MEM_BU(slot_address(k) + slot::kRegion);
        const uint8_t r = MEM_BU(room + kRoomColour), g = MEM_BU(room + kRoomColour + 1);
        const uint8_t b = MEM_BU(room + kRoomColour + 2);
        if (r + g + b != 0) {
            colour[0] = r, colour[1] = g, colour[2] = b;
            break;
        }
    }
    for (uint32_t i = 0; i < 3; i++) MEM_BU(render::kBackgrounds + 3 * view + i) = colour[i];

    if (MEM_W(render::kViewCount) == 1) {
        // The bounds start inverted so that the first qualifying slot sets them. If no slot
        // qualifies, they stay inverted and no backdrop is drawn.
        int32_t bl = right, br = left, bt = bottom, bb = top;
        call(rdram, ctx, kVertexStream);
        int32_t backdrop_region = -1;
        for (uint32_t k = 0; k < slots; k++) {
            const uint32_t s = slot_address(k);
            const uint32_t r = MEM_BU(s + slot::kRegion);
            // Regions whose backdrop byte is 0xFF are skipped. The first remaining region supplies
            // the backdrop, and all remaining regions widen its bounds.
            if (MEM_BU(regions + kRegionSize * r + region::kBackdrop) == 0xFF) continue;
            bl = std::min<int32_t>(bl, MEM_H(s + slot::kLeft));
            br = std::max<int32_t>(br, MEM_H(s + slot::kRight));
            bt = std::min<int32_t>(bt, MEM_H(s + slot::kTop));
            bb = std::max<int32_t>(bb, MEM_H(s + slot::kBottom));
            if (backdrop_region < 0) backdrop_region = static_cast<int32_t>(r);
        }
        MEM_W(kBackdropLeft) = bl, MEM_W(kBackdropRight) = br;
        MEM_W(kBackdropTop) = bt, MEM_W(kBackdropBottom) = bb;
        if (backdrop_region >= 0) call(rdram, ctx, kBackdrop, static_cast<uint32_t>(backdrop_region));
    }

    call(rdram, ctx, kState3D);
    call(rdram, ctx, kVertexStream);
    MEM_W(kPlaneCountDraw) = 5;
    MEM_WU(kPlaneSet) = render::kViewPlanes;
    // The start region is made current again after the slot loop above may have changed it, and
    // before the tree is culled.
    call(rdram, ctx, kMakeCurrent, start);
    call(rdram, ctx, kCullTree);

    for (uint32_t k = 0; k < slots; k++) {
        const uint32_t s = slot_address(k);
        const uint8_t r = MEM_BU(s + slot::kRegion);
        call(rdram, ctx, kMakeCurrent, r);
        const uint32_t command = MEM_WU(render::kListCursor);
        // The scissor is written by hand at the list cursor so that widen_scissor receives the
        // command's address and returns the second word. The cursor then moves past both words.
        MEM_WU(command) = kScissor | quarter(MEM_H(s + slot::kLeft)) << 12 | quarter(MEM_H(s + slot::kTop));
        const uint32_t second = quarter(MEM_H(s + slot::kRight)) << 12 | quarter(MEM_H(s + slot::kBottom));
        MEM_WU(command + 4) = vantor::widen_scissor(rdram, k, r, command, second);
        MEM_WU(render::kListCursor) = command + 8;
        call(rdram, ctx, kRegionState);
    }
    // The full view scissor is restored so the two passes are not clipped to the last slot.
    render::write_command(rdram, kScissor | quarter(left) << 12 | quarter(top), quarter(right) << 12 | quarter(bottom));
    call(rdram, ctx, kFirstPass);
    call(rdram, ctx, kSecondPass);
}
