#include <game/creatures/testing/contracts.h>

#include <game/creatures/functions.h>
#include <game/kit.h>
#include <game/logic/objects.h>

#include <gtest/gtest.h>

namespace game::creatures::testing {

using namespace mips_reg;

void placement_object_contract(uint8_t* rdram, MipsContext& ctx, int32_t entry, uint32_t object) {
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

} // namespace game::creatures::testing
