// The jagged bolt: a chain of vertex nodes laid out between two points, the ends on the
// points and every inner node pushed off the line by a random amount largest in the middle.
// Each inner node carries a second point 10 units off on x and y.
#include "flying.h"

using namespace game;
using namespace game::props;
using namespace mips_reg;

namespace {

// Vertex node: next link, then points A and B as three floats each.
constexpr uint32_t kNext = 0x00, kPointA = 0x04, kPointB = 0x10;

void put_point(uint8_t* rdram, uint32_t at, float x, float y, float z) {
    MEM_F32(at + 0) = x;
    MEM_F32(at + 4) = y;
    MEM_F32(at + 8) = z;
}

} // namespace

// A count outside 1-255 writes nothing (the step division needs a count, and the node index
// counts in 8 bits), and the walk stops at a node without a next link.
extern "C" void func_8004FAC8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t sp = sp_of(ctx);
    uint32_t node = reg32(ctx, a1);
    const int32_t start[3] = {reg32s(ctx, a2), reg32s(ctx, a3), MEM_W(sp + 0x10)};
    const int32_t end[3] = {MEM_W(sp + 0x14), MEM_W(sp + 0x18), MEM_W(sp + 0x1C)};
    const int32_t n = MEM_W(sp + 0x20);
    if (n < 1 || n > 255 || node == 0) {
        return;
    }
    int32_t step[3];
    for (int k = 0; k < 3; k++) {
        step[k] = static_cast<int32_t>(div_s32(add(end[k], -start[k]), n).quotient);
    }
    const int32_t middle = n / 2;
    for (int32_t i = 0; i < n; i++) {
        if (i == 0) {
            const float x = static_cast<float>(start[0]), y = static_cast<float>(start[1]),
                        z = static_cast<float>(start[2]);
            put_point(rdram, node + kPointA, x, y, z);
            put_point(rdram, node + kPointB, x, y, z);
        }
        if (i == n - 1) {
            const float x = static_cast<float>(end[0]), y = static_cast<float>(end[1]), z = static_cast<float>(end[2]);
            put_point(rdram, node + kPointA, x, y, z);
            put_point(rdram, node + kPointB, x, y, z);
        } else if (i > 0) {
            const int32_t range = i <= middle ? 16 * i : 16 * (n - i);
            float a[3];
            for (int k = 0; k < 3; k++) {
                const int32_t d = static_cast<int32_t>(rand16(rdram, ctx));
                const int32_t v = add(add(d % range - (range >> 1), mul(i, step[k])), start[k]);
                a[k] = static_cast<float>(v);
            }
            put_point(rdram, node + kPointA, a[0], a[1], a[2]);
            put_point(rdram, node + kPointB, a[0] + 10.0f, a[1] + 10.0f, a[2]);
        }
        if (i + 1 < n) {
            node = MEM_WU(node + kNext);
            if (node == 0) {
                return;
            }
        }
    }
}
