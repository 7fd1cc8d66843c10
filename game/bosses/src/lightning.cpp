// The lightning emitter: two random bolts from its centre every frame while its lifetime
// lasts, six children at its model points, and what it leaves behind when it goes dark.
#include <game/bosses/functions.h>
#include <game/logic/objects.h>

using namespace game;
using namespace game::bosses;
using namespace mips_reg;
namespace sh = game::obj::shape;

namespace {

inline constexpr uint32_t kChildTable = 0x800B8390; // six entries: word point code, word type
inline constexpr uint32_t kBoltChains = 0x800A5100; // two words: first nodes of the bolt chains
inline constexpr uint32_t kChainDrawn = 0x1000000;  // first node word +0x2C: the chain is drawn

// Sets or clears the drawn bit in the chain's first-node word at +0x2C, leaving its other bits
// alone.
void set_drawn(uint8_t* rdram, uint32_t chain, bool drawn) {
    // A chain that could not be built (no free nodes) has no first node to mark.
    if (chain == 0) {
        return;
    }
    MEM_WU(chain + 0x2C) = drawn ? (MEM_WU(chain + 0x2C) | kChainDrawn) : (MEM_WU(chain + 0x2C) & ~kChainDrawn);
}

// The table holds 4096 signed halfwords indexed by angle & 4095. Adding 1024, a quarter of that
// range, gives the cosine used below.
int32_t sine(uint8_t* rdram, uint32_t angle) {
    return MEM_H(obj::kSineTable + 2 * (angle & 4095));
}

// Runs on the first frame only. It copies the six-entry child table (48 bytes) into the emulated
// stack, builds the two bolt chains, then spawns a child at each model point the model has.
void first_update(uint8_t* rdram, MipsContext* ctx, uint32_t device, uint32_t shape) {
    StackFrame frame(ctx, 0x50);
    const uint32_t table = frame.base() + 0x20;
    for (uint32_t i = 0; i < 48; i += 4) {
        MEM_WU(table + i) = MEM_WU(kChildTable + i);
    }
    call_with_args(rdram, ctx, kSound, {911, device});
    MEM_WU(kBoltChains) = call_with_args(rdram, ctx, kChainBuilder, {device, 4, 10, 16});
    MEM_WU(kBoltChains + 4) = call_with_args(rdram, ctx, kChainBuilder, {device, 5, 11, 16});
    for (uint32_t k = 0; k < 6; k++) {
        const uint32_t buffer = frame.base() + 0x18;
        set_reg32(ctx, a0, device);
        // Each entry is 8 bytes: the point code at +0 and the type at +4, of which only the low
        // byte is used.
        set_reg32(ctx, a1, MEM_WU(table + 8 * k));
        set_reg32(ctx, a2, buffer);
        call_function(rdram, ctx, kModelPoint);
        // A result of -1 means the model lacks that point, so no child is spawned for that entry.
        if (reg32s(ctx, v0) == -1) {
            continue;
        }
        // The model point comes back in whole units and is shifted left 10 to give the spawn
        // position in 1/1024 units.
        const uint32_t child = call_with_args(rdram, ctx, kSpawnChild,
                                              {MEM_WU(buffer) << 10, MEM_WU(buffer + 4) << 10, MEM_WU(buffer + 8) << 10,
                                               6, MEM_WU(table + 8 * k + 4) & 0xFF, device});
        const uint32_t child_shape = child != 0 ? MEM_WU(child + obj::kShape) : 0;
        if (child_shape != 0) {
            // Children copy the emitter's two shape halfwords so they share its placement.
            MEM_HU(child_shape + sh::kHalf50) = MEM_HU(shape + sh::kHalf50);
            MEM_HU(child_shape + sh::kHalf52) = MEM_HU(shape + sh::kHalf52);
        }
    }
}

} // namespace

extern "C" void func_80074E50(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t device = reg32(ctx, a0), shape = reg32(ctx, a1);
    if ((MEM_WU(device + obj::kFlags) & obj::flag::kNew) != 0) {
        first_update(rdram, ctx, device, shape);
    }
    // Life drops by one every frame, including the first, and keeps falling below zero. Type 116
    // spawns at 0, and the object of type 181 spawns 100 frames later at -100.
    const int32_t life = MEM_H(shape + sh::kLife) - 1;
    MEM_H(shape + sh::kLife) = static_cast<int16_t>(life);
    if (life == 0) {
        call_with_args(rdram, ctx, kSpawnAtShape, {shape, 6, 116});
    }
    if (life == -100) {
        call_with_args(rdram, ctx, kSpawnWhole, {170, static_cast<uint32_t>(-625), 1640, 6, 181});
    }
    // From life 0 onwards both chains are hidden every frame and no bolts are drawn.
    if (life <= 0) {
        set_drawn(rdram, MEM_WU(kBoltChains), false);
        set_drawn(rdram, MEM_WU(kBoltChains + 4), false);
        return;
    }
    const int32_t radius = MEM_H(shape + sh::kRadius);
    const int32_t px = MEM_W(shape + sh::kX) >> 10;
    const int32_t py = MEM_W(shape + sh::kY) >> 10;
    // Bolts start at the shape's centre: its position in whole units, raised by the centre height.
    const int32_t pz = (MEM_W(shape + sh::kZ) >> 10) + MEM_H(shape + sh::kCentre);
    for (uint32_t k = 0; k < 2; k++) {
        const uint32_t a = call_with_args(rdram, ctx, kRand, {4095});
        const uint32_t b = call_with_args(rdram, ctx, kRand, {4095});
        // Each end point takes a random angle a for x and y (sine and cosine) and a separate angle
        // b for z. Every offset is a table value times the radius, shifted right 13.
        const int32_t ex = px + ((sine(rdram, a) * radius) >> 13);
        const int32_t ey = py + ((sine(rdram, a + 1024) * radius) >> 13);
        const int32_t ez = pz + ((sine(rdram, b) * radius) >> 13);
        const uint32_t chain = MEM_WU(kBoltChains + 4 * k);
        // A chain that was not built gets no bolt, but its partner is still drawn.
        if (chain == 0) {
            continue;
        }
        call_with_args(rdram, ctx, kJaggedBolt,
                       {device, chain, static_cast<uint32_t>(px), static_cast<uint32_t>(py), static_cast<uint32_t>(pz),
                        static_cast<uint32_t>(ex), static_cast<uint32_t>(ey), static_cast<uint32_t>(ez), 16},
                       0x28);
    }
    set_drawn(rdram, MEM_WU(kBoltChains), true);
    set_drawn(rdram, MEM_WU(kBoltChains + 4), true);
}
