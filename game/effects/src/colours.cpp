// The colours of effect objects: colour pairs by index, the material's colour source, the
// copy from another sprite, and the blend step between start and end colours.
#include "common.h"

using namespace game;
using namespace game::fx;
using namespace mips_reg;

// Fills the six colour bytes from kColour1 of the sprite at slot 18, chosen by the sprite's signed
// colour index: 25 draws its own colours, 22 to 24 pick table rows, and any other index is the row
// itself.
extern "C" void func_8006BCB8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t d = MEM_WU(object + obj::kSlot18);
    const int32_t c = sext8(MEM_BU(d + sprite::kColourIndex));
    // Index 25 skips the table: grey is 100 to 159 and blue 160 to 249, written as grey, grey,
    // blue into both colours, e.g. draws 20 and 40 give 120, 120, 200.
    if (c == 25) {
        const uint32_t grey = 100 + static_cast<uint32_t>(rand2_below(rdram, ctx, 60));
        const uint32_t blue = 160 + static_cast<uint32_t>(rand2_below(rdram, ctx, 90));
        for (const uint32_t colour : {sprite::kColour1, sprite::kColour2}) {
            MEM_BU(d + colour + 0) = static_cast<uint8_t>(grey);
            MEM_BU(d + colour + 1) = static_cast<uint8_t>(grey);
            MEM_BU(d + colour + 2) = static_cast<uint8_t>(blue);
        }
        return;
    }
    uint32_t entry;
    // Index 23 maps to rows 22 to 24 and index 24 to row 0; each row is six bytes, e.g. index 23
    // with a draw of 2 reads row 24 at kColourPairs + 144.
    switch (c) {
    case 22: entry = rand2(rdram, ctx) % 2; break;
    case 23: entry = 22 + static_cast<uint32_t>(rand2_below(rdram, ctx, 3)); break;
    case 24: entry = 0; break;
    default: entry = static_cast<uint32_t>(c); break;
    }
    const uint32_t e = kColourPairs + 6 * entry;
    for (uint32_t k = 0; k < 6; k++) {
        MEM_BU(d + sprite::kColour1 + k) = MEM_BU(e + k);
    }
}

extern "C" void func_8006BAE0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t index = reg32(ctx, a1);
    const uint32_t m = MEM_WU(object + obj::kColourAnim);
    MEM_WU(m + material::kSource) = MEM_WU(kColourSources + 4 * index);
    set_reg32(ctx, a0, m);
    func_8006BC34(rdram, ctx);
    // a0 is loaded again because the first call may leave it changed; both calls get the material.
    set_reg32(ctx, a0, m);
    func_8006BC34(rdram, ctx);
}

// a1 is a sprite record, not an object: its six colour bytes and colour index go into the object's
// own sprite.
extern "C" void func_800481C8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t source = reg32(ctx, a1);
    const uint32_t d = MEM_WU(object + obj::kSlot18);
    for (uint32_t k = 0; k < 6; k++) {
        MEM_BU(d + sprite::kColour1 + k) = MEM_BU(source + sprite::kColour1 + k);
    }
    MEM_BU(d + sprite::kColourIndex) = MEM_BU(source + sprite::kColourIndex);
}

extern "C" void func_8006BB24(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t b = MEM_WU(object + obj::kColourAnim);
    const uint32_t d = MEM_WU(object + obj::kSlot18);
    const int32_t f = MEM_H(b + material::kFactor);
    // Each byte is start + (end - start) * factor >> 10, 1024 being the whole, e.g. start 40, end
    // 200, factor 512 gives 40 + (81920 >> 10) = 120.
    for (uint32_t k = 0; k < 6; k++) {
        const int32_t start = MEM_BU(b + material::kStart + k);
        const int32_t end = MEM_BU(b + material::kEnd + k);
        const int32_t scaled = static_cast<int32_t>(static_cast<uint32_t>(end - start) * static_cast<uint32_t>(f));
        MEM_BU(d + sprite::kColour1 + k) = static_cast<uint8_t>(start + (scaled >> 10));
    }
    // The factor advances after the blend, so this frame uses the old one; at 1024 or more it
    // wraps and func_8006BC34 runs, e.g. 960 plus a step of 128 is stored as 64.
    int32_t next = static_cast<int16_t>(f + MEM_H(b + material::kStep));
    MEM_H(b + material::kFactor) = static_cast<int16_t>(next);
    if (next >= 1024) {
        next -= 1024;
        MEM_H(b + material::kFactor) = static_cast<int16_t>(next);
        set_reg32(ctx, a0, b);
        func_8006BC34(rdram, ctx);
    }
}
