// Placement records: size, decoding into placement parameters, encoding back, copying.
#include "level.h"

using namespace game;
using namespace game::place;
using namespace mips_reg;

namespace {

// Optional halfword fields of a record in their stored order after the type index:
// (flag bit, params offset).
struct Field {
    // The bit tested in the record's flag halfword.
    uint16_t bit;
    uint32_t offset;
};
// The size, decode and encode routines all walk this table in the same order, so the three agree
// on the record layout.
constexpr Field kFields[] = {
    {bit::kOptions, params::kOptions},
    {bit::kLink0, params::kLink0},
    {bit::kLink1, params::kLink1},
    {bit::kLink2, params::kLink2},
    {bit::kLink3, params::kLink3},
    {bit::kParamA, params::kParamA},
    {bit::kParamB, params::kParamB},
    {bit::kParamC, params::kParamC},
    {bit::kParamD, params::kParamD},
    {bit::kCounter, params::kCounter},
    {bit::kRespawn, params::kRespawn},
    {bit::kDormancy, params::kDormancy},
    {bit::kRespawnDormancy, params::kRespawnDormancy},
    {bit::kAngles, params::kR0}, // three halfwords
    {bit::kModel, params::kModel},
};

uint32_t field_count(const Field& f) {
    return f.bit == bit::kAngles ? 3 : 1;
}

} // namespace

extern "C" void func_8007C300(uint8_t* rdram, MipsContext* ctx) {
    const uint16_t flags = MEM_HU(reg32(ctx, a0));
    // The base is 4 bytes, for the flags and type index. Position adds 6 and each set field adds
    // 2, or 6 for angles. So position, options and angles give 4+6+2+6=18.
    uint32_t size = 4;
    if (flags & bit::kPosition) {
        size += 6;
    }
    for (const Field& f : kFields) {
        if (flags & f.bit) {
            size += 2 * field_count(f);
        }
    }
    set_reg32(ctx, v0, size);
}

extern "C" void func_8007C3D0(uint8_t* rdram, MipsContext* ctx) {
    uint32_t r = reg32(ctx, a0);
    const uint32_t p = reg32(ctx, a1);
    const uint16_t flags = MEM_HU(r);
    MEM_HU(p + params::kFlags) = flags;
    r += 2;
    // The position is stored in X, Z, Y order, and an absent position decodes as zeros.
    for (const uint32_t o : {params::kX, params::kZ, params::kY}) {
        if (flags & bit::kPosition) {
            MEM_HU(p + o) = MEM_HU(r);
            r += 2;
        } else {
            MEM_HU(p + o) = 0;
        }
    }
    MEM_HU(p + params::kTypeIndex) = MEM_HU(r);
    r += 2;
    for (const Field& f : kFields) {
        // Absent links and an absent model decode as -1, and every other absent field decodes as
        // 0.
        const bool link = f.offset >= params::kLink0 && f.offset <= params::kLink3;
        for (uint32_t k = 0; k < field_count(f); k++) {
            if (flags & f.bit) {
                MEM_HU(p + f.offset + 2 * k) = MEM_HU(r);
                r += 2;
            } else {
                MEM_H(p + f.offset + 2 * k) = (link || f.offset == params::kModel) ? int16_t(-1) : int16_t(0);
            }
        }
    }
}

extern "C" void func_8007C5E4(uint8_t* rdram, MipsContext* ctx) {
    uint32_t r = reg32(ctx, a0);
    const uint32_t p = reg32(ctx, a1);
    const uint32_t e = reg32(ctx, a2);
    const uint16_t flags = MEM_HU(r);
    // The flags are rewritten from the params, but the layout is walked with the old flags read
    // above, so the record's size never changes.
    MEM_HU(r) = MEM_HU(p + params::kFlags);
    r += 2;
    if (flags & bit::kPosition) {
        // Fixed entries keep their stored position and the slot is skipped. Otherwise the position
        // is written, and the entry's region is recomputed with x and y horizontal and z as
        // height.
        if ((MEM_HU(e + entry::kState) & state::kFixed) == 0) {
            const int16_t x = MEM_H(p + params::kX), z = MEM_H(p + params::kZ), y = MEM_H(p + params::kY);
            MEM_H(r) = x;
            MEM_H(r + 2) = z;
            MEM_H(r + 4) = y;
            MEM_BU(e + entry::kRegion) = static_cast<uint8_t>(region_at(rdram, ctx, x, y, z));
        }
        r += 6;
    }
    MEM_HU(r) = MEM_HU(p + params::kTypeIndex);
    r += 2;
    for (const Field& f : kFields) {
        if (flags & f.bit) {
            for (uint32_t k = 0; k < field_count(f); k++) {
                MEM_HU(r) = MEM_HU(p + f.offset + 2 * k);
                r += 2;
            }
        }
    }
}

extern "C" void func_8007CD74(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t dest = reg32(ctx, a0), source = reg32(ctx, a1);
    // Copies params::kSize bytes from source to dest through kCopyBytes, with the arguments in the
    // order dest, source, size.
    call_at(rdram, ctx, kCopyBytes, {dest, source, params::kSize});
}
