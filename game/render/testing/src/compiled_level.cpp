/*
 * For each present region in turn, this selects it, runs func_80015DFC and reserves the returned
 * size, rounded up to 16 bytes, from `buffers`, storing the buffer address in the record's
 * kField2C word. It then selects the region again and runs func_8001652C. The current region is
 * set to -1 before each func_80013E90 call and at the end, and the list cursor is restored.
 */
#include <render_testing/compiled_level.h>

#include <game/render/functions.h>
#include <game/render/level.h>

namespace render_testing {

uint32_t compile_regions(uint8_t* rdram, MipsContext* ctx, uint32_t buffers) {
    using namespace game::world;
    const uint32_t cursor = MEM_WU(game::render::kListCursor);
    const uint32_t count = MEM_WU(kRegionCount);
    for (uint32_t r = 0; r < count; r++) {
        const uint32_t rec = MEM_WU(kRegions) + kRegionSize * r;
        if (MEM_BU(rec + region::kPresent) == 0) {
            continue;
        }
        MEM_W(kCurrentRegion) = -1;
        ctx->r[4] = r;
        func_80013E90(rdram, ctx);
        func_80015DFC(rdram, ctx);
        MEM_WU(rec + region::kField2C) = buffers;
        // A returned size of 100 reserves 112 bytes; regions that are not present get no buffer.
        buffers += (static_cast<uint32_t>(ctx->r[2]) + 15) & ~15u;
        MEM_W(kCurrentRegion) = -1;
        ctx->r[4] = r;
        func_80013E90(rdram, ctx);
        func_8001652C(rdram, ctx);
    }
    MEM_W(kCurrentRegion) = -1;
    MEM_WU(game::render::kListCursor) = cursor;
    return buffers;
}

} // namespace render_testing
