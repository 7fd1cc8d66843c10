// Effect chains: per key (object + variant) a list of segment nodes, newest first, each
// joining two world points; consecutive segments are drawn as quads that fade with age.
#include <game/play/functions.h>
#include <game/render/functions.h>

#include <cstdio>

using namespace game;
using namespace game::play;
using namespace mips_reg;

namespace {

// Called with an object in a0, a point code in a1 and an output address in a2, it leaves three
// words there. A v0 of -1 means the point could not be had, and func_800125A8 then starts nothing.
constexpr uint32_t kModelPoint = 0x80012360;
constexpr uint32_t kRandom = 0x8005D3B0;
constexpr uint32_t kSine = 0x80035CF0;
constexpr uint32_t kCosine = 0x80033D10;

// Bits 1, 2 and 4 are tested with masks in move(). Frozen is compared to the whole motion byte in
// func_80012824, so only a type whose byte is exactly 3 is never aged or moved.
constexpr uint32_t kMotionCloseB = 1, kMotionWobble = 2, kMotionCloseBoth = 4, kMotionFrozen = 3;

// Each slot is 8 bytes: the head node at +0 and the key at +4.
uint32_t slot_at(uint32_t i) {
    return kChainSlots + 8 * i;
}

// The node's type byte picks an 8-byte record: byte 0 is the lifetime, byte 1 the motion flags,
// and bytes 4 to 6 the colour.
uint32_t type_record(uint8_t* rdram, uint32_t node_addr) {
    return kEffectTypes + 8 * MEM_BU(node_addr + node::kType);
}

int16_t life(uint8_t* rdram, uint32_t n) {
    return MEM_H(n + node::kLife);
}

// The free list is a stack, so the node freed last is the next one taken.
void push_free(uint8_t* rdram, uint32_t n) {
    MEM_WU(n + node::kNext) = MEM_WU(kFreeNodes);
    MEM_WU(kFreeNodes) = n;
}

float point(uint8_t* rdram, uint32_t n, uint32_t field, uint32_t axis) {
    return MEM_F32(n + field + 4 * axis);
}

void set_point(uint8_t* rdram, uint32_t n, uint32_t field, uint32_t axis, float value) {
    MEM_F32(n + field + 4 * axis) = value;
}

// The argument goes in f12 and the result comes back in f0, as the called MIPS functions expect.
float unary(uint8_t* rdram, MipsContext* ctx, uint32_t f, float x) {
    set_freg(ctx, 12, x);
    call_function(rdram, ctx, f);
    return freg(ctx, 0);
}

// Moves one node by the motion flags of its own type.
void move(uint8_t* rdram, MipsContext* ctx, uint32_t n) {
    const uint32_t motion = MEM_BU(type_record(rdram, n) + 1);
    // Step is (A - B) / (2 x lifetime), so adding it twice per frame brings B onto A over the
    // lifetime. For example, with A.x 10, B.x 0 and lifetime 5, the step is 1 and B.x grows by 2
    // on each of the 5 moves, ending at 10.
    if ((motion & kMotionCloseB) != 0) {
        for (int twice = 0; twice < 2; twice++) {
            for (uint32_t k = 0; k < 3; k++) {
                set_point(rdram, n, node::kB, k, point(rdram, n, node::kB, k) + point(rdram, n, node::kStep, k));
            }
        }
    }
    // A and B each move one step towards the other, so they meet at the midpoint after lifetime
    // moves. With A.x 10, B.x 0 and lifetime 5, both end at 5.
    if ((motion & kMotionCloseBoth) != 0) {
        for (uint32_t k = 0; k < 3; k++) {
            set_point(rdram, n, node::kA, k, point(rdram, n, node::kA, k) - point(rdram, n, node::kStep, k));
            set_point(rdram, n, node::kB, k, point(rdram, n, node::kB, k) + point(rdram, n, node::kStep, k));
        }
    }
    if ((motion & kMotionWobble) != 0) {
        call_function(rdram, ctx, kRandom);
        // The same random lift is added to z of both points, so the segment rises without turning.
        const int32_t r = static_cast<int32_t>(div_s32(reg32s(ctx, v0), 10).remainder) + 1;
        set_point(rdram, n, node::kA, 2, point(rdram, n, node::kA, 2) + static_cast<float>(r));
        set_point(rdram, n, node::kB, 2, point(rdram, n, node::kB, 2) + static_cast<float>(r));
        const int32_t lifetime = life(rdram, n);
        // With 15 or more frames left the amplitude is 18 - life, so life 18, 17, 16 and 15 give
        // 0, 1, 2 and 3. Below 15 it stays at 3, so the wobble grows in as the node ages.
        const int32_t amplitude = lifetime >= 15 ? 18 - lifetime : 3;
        const double divisor = vantor::mem_read_f64(rdram, kPhaseDivisor);
        // Life x 20 plus the phase stored at creation, divided by the stored double, gives the
        // angles. Both phases start equal, so x and y follow one angle.
        const float first = static_cast<float>(static_cast<double>(lifetime * 20 + MEM_H(n + node::kPhase1)) / divisor);
        const float second =
            static_cast<float>(static_cast<double>(lifetime * 20 + MEM_H(n + node::kPhase2)) / divisor);
        const int32_t sx = trunc_w(static_cast<float>(amplitude) * unary(rdram, ctx, kSine, first));
        const int32_t cy = trunc_w(static_cast<float>(amplitude) * unary(rdram, ctx, kCosine, second));
        const float dx = point(rdram, n, node::kStep, 0), dy = point(rdram, n, node::kStep, 1);
        const float dz = point(rdram, n, node::kStep, 2);
        // Both points shift by the same sine/cosine offset in x and y. Against the step, A moves
        // back by two steps and B forward by two, which closes their gap.
        set_point(rdram, n, node::kA, 0, point(rdram, n, node::kA, 0) + (static_cast<float>(sx) - 2.0f * dx));
        set_point(rdram, n, node::kA, 1, point(rdram, n, node::kA, 1) + (static_cast<float>(cy) - 2.0f * dy));
        set_point(rdram, n, node::kA, 2, point(rdram, n, node::kA, 2) - 2.0f * dz);
        set_point(rdram, n, node::kB, 0, point(rdram, n, node::kB, 0) + (static_cast<float>(sx) + 2.0f * dx));
        set_point(rdram, n, node::kB, 1, point(rdram, n, node::kB, 1) + (static_cast<float>(cy) + 2.0f * dy));
        set_point(rdram, n, node::kB, 2, point(rdram, n, node::kB, 2) + 2.0f * dz);
    }
}

// A 16-byte vertex at the vertex cursor; halfword +6 is left as it is.
void put_vertex(uint8_t* rdram, uint32_t n, uint32_t field, const uint8_t (&colour)[4]) {
    // Coordinates are truncated to three s16 values at +0, +2 and +4. The words at +8 and +10 are
    // zeroed and RGBA goes at +12 to +15; the cursor then advances 16 bytes.
    const uint32_t v = MEM_WU(render::kVertexCursor);
    for (uint32_t k = 0; k < 3; k++) {
        MEM_H(v + 2 * k) = static_cast<int16_t>(trunc_w(point(rdram, n, field, k)));
    }
    MEM_H(v + 8) = 0;
    MEM_H(v + 10) = 0;
    for (uint32_t i = 0; i < 4; i++) {
        MEM_BU(v + 12 + i) = colour[i];
    }
    MEM_WU(render::kVertexCursor) = v + 16;
}

void chain_render_state(uint8_t* rdram, MipsContext* ctx) {
    // While the marker is 4 the state commands are already in the stream, so drawing several
    // chains in a row issues them only once.
    if (MEM_WU(kRenderMarker) == kChainRenderState) {
        return;
    }
    MEM_WU(kRenderMarker) = kChainRenderState;
    render::write_command(rdram, 0xD9C0F9FB, 0x00000000);
    render::write_command(rdram, 0xD9FFFFFF, 0x00200005);
    render::call_setter(rdram, ctx, func_8002389C, 0);
    render::call_setter(rdram, ctx, func_800239CC, 9);
    render::call_setter(rdram, ctx, func_80023E24, 0x8000);
    render::call_setter(rdram, ctx, func_80023924, 0);
    render::call_setter(rdram, ctx, func_800238E0, 0);
    render::call_setter(rdram, ctx, func_80023858, 0x80000);
    render::call_setter(rdram, ctx, func_80023968, 0x004049D8, 0x001049D8);
}

} // namespace

// Nodes are linked in address order with the last one ending the list, and every node is marked
// with life -1. Every slot's head and key are zeroed, so this must run before any node is taken.
extern "C" void func_80060AE0(uint8_t* rdram, MipsContext*) {
    for (uint32_t i = 0; i < kNodeCount; i++) {
        const uint32_t n = kNodePool + kNodeSize * i;
        MEM_WU(n + node::kNext) = i + 1 < kNodeCount ? n + kNodeSize : 0;
        MEM_H(n + node::kLife) = -1;
    }
    MEM_WU(kFreeNodes) = kNodePool;
    for (uint32_t i = 0; i < kChainSlotCount; i++) {
        MEM_WU(slot_at(i)) = 0;
        MEM_WU(slot_at(i) + 4) = 0;
    }
}

// A node is taken from the free list first. It is pushed as the new head of a slot with the same
// key, keeping chains newest first. Otherwise it claims the first slot whose head is 0.
extern "C" void func_800124A8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t key = reg32(ctx, a0);
    const uint32_t n = MEM_WU(kFreeNodes);
    if (n == 0) {
        set_reg32(ctx, v0, 0);
        return;
    }
    MEM_WU(kFreeNodes) = MEM_WU(n + node::kNext);
    uint32_t slot = kChainSlotCount;
    for (uint32_t i = 0; i < kChainSlotCount; i++) {
        // Clearing a chain zeroes only its head word, so a slot keeps its key and the same key
        // finds it again here. Right after the pool is built, key 0 matches slot 0.
        if (MEM_WU(slot_at(i) + 4) == key) {
            slot = i;
            MEM_WU(n + node::kNext) = MEM_WU(slot_at(i));
            MEM_WU(slot_at(i)) = n;
            break;
        }
    }
    if (slot == kChainSlotCount) {
        for (uint32_t i = 0; i < kChainSlotCount; i++) {
            if (MEM_WU(slot_at(i)) == 0) {
                slot = i;
                MEM_WU(n + node::kNext) = 0;
                MEM_WU(slot_at(i)) = n;
                MEM_WU(slot_at(i) + 4) = key;
                break;
            }
        }
    }
    // With all 32 slots held by other keys, the node goes back on the free list and 0 is returned.
    if (slot == kChainSlotCount) {
        push_free(rdram, n);
        set_reg32(ctx, v0, 0);
        return;
    }
    // The slot index lives in bits 26 to 31. The lower 26 bits, which hold the type byte and the
    // drawable bit, are kept.
    MEM_WU(n + node::kBits) = (MEM_WU(n + node::kBits) & 0x03FFFFFFu) | (slot << node::kSlotShift);
    set_reg32(ctx, v0, n);
}

extern "C" void func_800125A8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), variant = reg32(ctx, a1);
    const int32_t type = reg32s(ctx, a2);
    if (type == -1) {
        return;
    }
    uint32_t codes[2];
    switch (variant) {
    case 0: codes[0] = 9, codes[1] = 10; break;
    case 1: codes[0] = 11, codes[1] = 12; break;
    case 2: codes[0] = 20, codes[1] = 21; break;
    default:
        // The game stops here without a word; say which object asked for what.
        std::fprintf(stderr, "[Game] effect chain of object 0x%08X: variant %d is not 0, 1 or 2\n", object,
                     static_cast<int32_t>(variant));
        call_endless_stop(rdram, ctx, 0x800125A8);
        return; // the endless stop does not return in the game
    }
    // Both points go into this stack frame, at +0x18 and +0x24, before any node is taken. So a
    // failing point lookup uses no node.
    StackFrame frame(ctx, 0x30);
    const uint32_t points[2] = {frame.base() + 0x18, frame.base() + 0x24};
    for (int i = 0; i < 2; i++) {
        set_reg32(ctx, a0, object);
        set_reg32(ctx, a1, codes[i]);
        set_reg32(ctx, a2, points[i]);
        call_function(rdram, ctx, kModelPoint);
        if (reg32s(ctx, v0) == -1) {
            return;
        }
    }
    // Adding the variant gives each variant of one object its own chain; for example object
    // 0x80200000 with variant 2 has key 0x80200002.
    const uint32_t key = object + variant;
    set_reg32(ctx, a0, key);
    func_800124A8(rdram, ctx);
    const uint32_t n = reg32(ctx, v0);
    if (n == 0) {
        return;
    }
    for (uint32_t k = 0; k < 3; k++) {
        // The model points are integer words and are converted to float here.
        const float pa = static_cast<float>(MEM_W(points[0] + 4 * k));
        const float pb = static_cast<float>(MEM_W(points[1] + 4 * k));
        set_point(rdram, n, node::kA, k, pa);
        set_point(rdram, n, node::kB, k, pb);
        set_point(rdram, n, node::kStep, k, pa - pb);
    }
    MEM_BU(n + node::kType) = static_cast<uint8_t>(type);
    const uint32_t lifetime = MEM_BU(kEffectTypes + 8 * static_cast<uint32_t>(type));
    MEM_H(n + node::kLife) = static_cast<int16_t>(lifetime);
    MEM_WU(n + node::kKey) = key;
    // The frame counter times the stored double is truncated, so segments started on different
    // frames wobble out of step.
    const int32_t phase = trunc_w(static_cast<double>(MEM_W(kFrameCounter)) * vantor::mem_read_f64(rdram, kPhaseScale));
    MEM_H(n + node::kPhase1) = static_cast<int16_t>(phase);
    MEM_H(n + node::kPhase2) = static_cast<int16_t>(phase);
    MEM_WU(n + node::kBits) = MEM_WU(n + node::kBits) | node::kDrawable;
    // This finishes the step as (A - B) / (2 x lifetime). For example, A.x 10, B.x 0 and lifetime
    // 5 give a step of 1.
    const float twice_life = static_cast<float>(static_cast<int32_t>(2 * lifetime));
    for (uint32_t k = 0; k < 3; k++) {
        set_point(rdram, n, node::kStep, k, point(rdram, n, node::kStep, k) / twice_life);
    }
}

// The walk runs from the given node to the oldest one. The whole run is spliced onto the front of
// the free list, and the slot named in the last node's bits has its head cleared.
extern "C" void func_80060C20(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t first = reg32(ctx, a0);
    if (first == 0) {
        set_reg32(ctx, v0, 0);
        return;
    }
    uint32_t last = first;
    while (MEM_WU(last + node::kNext) != 0) {
        last = MEM_WU(last + node::kNext);
    }
    MEM_WU(last + node::kNext) = MEM_WU(kFreeNodes);
    MEM_WU(kFreeNodes) = first;
    MEM_WU(slot_at(MEM_WU(last + node::kBits) >> node::kSlotShift)) = 0;
}

// A chain whose head type is frozen is skipped whole. Otherwise each node loses one frame of life
// before it is checked. A node with lifetime 3 moves at lives 2, 1 and 0 and is freed on the
// fourth frame.
extern "C" void func_80012824(uint8_t* rdram, MipsContext* ctx) {
    for (uint32_t i = 0; i < kChainSlotCount; i++) {
        const uint32_t head = MEM_WU(slot_at(i));
        if (head == 0 || MEM_BU(type_record(rdram, head) + 1) == kMotionFrozen) {
            continue;
        }
        uint32_t previous = 0;
        for (uint32_t n = head; n != 0;) {
            const uint32_t next = MEM_WU(n + node::kNext);
            MEM_H(n + node::kLife) = static_cast<int16_t>(life(rdram, n) - 1);
            if (life(rdram, n) < 0) {
                if (next != 0) {
                    // Frees this node and the older ones; newer nodes before it stay out of the
                    // free list until the pool is rebuilt.
                    set_reg32(ctx, a0, n);
                    func_80060C20(rdram, ctx);
                } else {
                    if (previous != 0) {
                        MEM_WU(previous + node::kNext) = 0;
                    } else {
                        MEM_WU(slot_at(i)) = 0;
                    }
                    push_free(rdram, n);
                }
                // Nodes after the one that expired are not aged or moved on this frame.
                break;
            }
            move(rdram, ctx, n);
            previous = n;
            n = next;
        }
    }
}

extern "C" void func_80012C00(uint8_t* rdram, MipsContext* ctx) {
    for (uint32_t i = 0; i < kChainSlotCount; i++) {
        const uint32_t head = MEM_WU(slot_at(i));
        if (head != 0) {
            set_reg32(ctx, a0, head);
            func_80012C48(rdram, ctx);
        }
    }
}

// Nothing is drawn unless the chain has at least two nodes, its head is drawable and the head's
// life is not 0.
extern "C" void func_80012C48(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t head = reg32(ctx, a0);
    func_80024480(rdram, ctx);
    if (MEM_WU(head + node::kNext) == 0 || (MEM_WU(head + node::kBits) & node::kDrawable) == 0 ||
        life(rdram, head) == 0) {
        return;
    }
    const uint32_t type = type_record(rdram, head);
    // The factor comes from the head's life. For head life 8 the factor is 15, so a node with 8
    // frames left gets alpha 120 and one with 2 gets 30. Older nodes fade out.
    const int32_t factor = static_cast<int32_t>(div_s32(127, life(rdram, head)).quotient);
    uint32_t count = 0;
    for (uint32_t n = head; n != 0; n = MEM_WU(n + node::kNext), count++) {
        const uint32_t kind = MEM_BU(n + node::kType);
        const uint8_t alpha =
            kind == 10 || kind == 11 ? 164 : static_cast<uint8_t>(static_cast<int32_t>(life(rdram, n)) * factor);
        // The colour is always taken from the head's type record. Only the alpha depends on each
        // node's own type.
        const uint8_t colour[4] = {MEM_BU(type + 4), MEM_BU(type + 5), MEM_BU(type + 6), alpha};
        // The head gives one A/B pair and every older node gives two. Each quad then owns four
        // vertices: one pair of a node and the first pair of the next.
        for (int pair = 0; pair < (n == head ? 1 : 2); pair++) {
            put_vertex(rdram, n, node::kA, colour);
            put_vertex(rdram, n, node::kB, colour);
        }
    }
    chain_render_state(rdram, ctx);
    // A chain of count nodes makes count - 1 quads.
    set_reg32(ctx, a0, count - 1);
    func_80024794(rdram, ctx);
    func_80024480(rdram, ctx);
}

extern "C" void func_80024794(uint8_t* rdram, MipsContext* ctx) {
    // Each quad uses four 16-byte vertices, which is why the stream address moves by 64. After
    // eight quads the loaded count reaches 0 and the next 32 vertices are loaded, so 10 quads load
    // at the first and the ninth.
    for (int32_t n = reg32s(ctx, a0); n > 0; n--) {
        if (MEM_HU(render::kLoadedVertices) == 0) {
            render::write_command(rdram, 0x01020040, MEM_WU(render::kStreamAddress));
            MEM_HU(render::kLoadedVertices) = 32;
            MEM_HU(render::kTriangleSlot) = 0;
        }
        const uint32_t e = MEM_HU(render::kTriangleSlot);
        if (e == 0) {
            render::write_command(rdram, 0x05000206, 0);
            render::write_command(rdram, 0x05000604, 0);
        } else {
            // The triangle slot runs 0, 4, … 28 within a load, and vertex indices are written
            // doubled.
            render::write_command(rdram, 0x05000000u | ((e + 3) * 2) << 16 | (e * 2) << 8 | (e + 1) * 2, 0);
            render::write_command(rdram, 0x05000000u | ((e + 2) * 2) << 16 | (e * 2) << 8 | (e + 3) * 2, 0);
        }
        MEM_HU(render::kTriangleSlot) = static_cast<uint16_t>(e + 4);
        MEM_HU(render::kLoadedVertices) = static_cast<uint16_t>(MEM_HU(render::kLoadedVertices) - 4);
        MEM_WU(render::kStreamAddress) = MEM_WU(render::kStreamAddress) + 64;
    }
}
