/*
 * Calls the neighbour routines at their fixed addresses through call_function and checks the
 * results with GoogleTest expectations, so the same checks apply to whatever routine is registered
 * there. Each check sets the argument registers or f12 itself, then reads v0, f0 or memory.
 */
#include <game/creatures/testing/contracts.h>

#include <game/creatures/functions.h>
#include <game/kit.h>
#include <game/logic/objects.h>

#include <gtest/gtest.h>

#include <cmath>

namespace game::creatures::testing {

using namespace mips_reg;

void placement_object_contract(uint8_t* rdram, MipsContext& ctx, int32_t entry, uint32_t object) {
    // Two calls, so an answer that changes after the first call fails.
    for (int call = 0; call < 2; call++) {
        set_reg32(&ctx, a0, static_cast<uint32_t>(entry));
        call_function(rdram, &ctx, kPlacementObject);
        EXPECT_EQ(reg32(&ctx, v0), object) << "call " << call;
    }
}

void default_start_contract(uint8_t* rdram, MipsContext& ctx, uint32_t object, uint32_t data) {
    const uint32_t model = MEM_WU(object + obj::kAnim);
    set_reg32(&ctx, a0, object);
    call_function(rdram, &ctx, 0x80066EA0);
    EXPECT_EQ(MEM_BU(model + obj::anim::kCurrent), 2u);
    EXPECT_EQ(MEM_BU(model + obj::anim::kRequested), 2u);
    EXPECT_EQ(MEM_WU(model + obj::anim::kCursor), data);
    EXPECT_EQ(MEM_BU(model + obj::anim::kPackedFlag), 1u);
}

void complete_setup_contract(uint8_t* rdram, MipsContext& ctx, uint32_t object, bool can_allocate) {
    // 0x240 sets bits 9 and 6 of the wanted-slots halfword, the station and placement slots, and
    // keeps any bits already set.
    MEM_HU(object + obj::kSlotsWanted) = static_cast<uint16_t>(MEM_HU(object + obj::kSlotsWanted) | 0x240);
    set_reg32(&ctx, a0, object);
    call_function(rdram, &ctx, kCompleteSetUp);
    if (!can_allocate) {
        EXPECT_EQ(reg32(&ctx, v0), 0u);
        return;
    }
    EXPECT_EQ(reg32(&ctx, v0), 1u);
    EXPECT_NE(MEM_WU(object + obj::kPlacement), 0u) << "the placement record";
    EXPECT_NE(MEM_WU(object + obj::kSlot30), 0u) << "the station record";
}

void software_root_contract(uint8_t* rdram, MipsContext& ctx) {
    for (const double x : {2500.0, 2.0, 1.0e9}) {
        ctx.f[12].d = x;
        call_function(rdram, &ctx, kSoftwareRoot);
        // The tolerance is relative: for 2500 the root 50 may be off by 0.05.
        EXPECT_NEAR(ctx.f[0].d, std::sqrt(x), std::sqrt(x) * 1e-3) << x;
    }
    constexpr uint32_t kMathErrorWord = 0x8012BFC0;
    // Cleared first, so a 33 can only come from this call.
    MEM_W(kMathErrorWord) = 0;
    // 50000 × 50000 wraps as a signed 32-bit value to -1794967296, giving a negative argument.
    ctx.f[12].d = static_cast<double>(static_cast<int32_t>(50000u * 50000u));
    call_function(rdram, &ctx, kSoftwareRoot);
    EXPECT_EQ(ctx.f[0].d, 0.0);
    EXPECT_EQ(MEM_W(kMathErrorWord), 33);
}

} // namespace game::creatures::testing
