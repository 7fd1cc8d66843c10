// The collision of one object with a region of 2000 polygons: a floor of 1000 squares
// under a balanced box tree with 16 polygons a leaf, the object standing on it (the floor
// polygons under it are tested exactly, the rest pruned by the tree).
#include <game/world/collision.h>
#include <game/world/functions.h>

#include <test_support/game_memory.h>
#include <world_testing/level.h>

#include <benchmark/benchmark.h>

#include <vector>

namespace {

using world_testing::Node;
using world_testing::Region;

constexpr uint32_t kObject = 0x80A00000, kShape = 0x80A00100;
// The floor is 40 by 25 squares of side 25, so it spans 0..1000 by 0..625; two polygons a square
// make the 2000 counted at the end.
constexpr int kColumns = 40, kRows = 25, kSide = 25;

// Cells over the squares [c0, c1) x [r0, r1); returns the cell's index.
uint16_t add_cells(Region& region, int c0, int c1, int r0, int r1) {
    // The index is read before push_back, so it names the node about to be added. Every child is
    // appended after its parent, so the first call on an empty region makes node 0 the root.
    const auto index = static_cast<uint16_t>(region.nodes.size());
    // Each node's box is its squares scaled by kSide, with a height range of -10..10 around the
    // floor's height 0. Its children stay 0 until set below.
    region.nodes.push_back(Node{static_cast<int16_t>(c0 * kSide), static_cast<int16_t>(c1 * kSide),
                                static_cast<int16_t>(r0 * kSide), static_cast<int16_t>(r1 * kSide), -10, 10, 0, 0, {}});
    // A block of at most 8 squares (16 polygons) becomes a leaf. For example, a 5 by 1 strip stops
    // here with 10 polygons.
    if ((c1 - c0) * (r1 - r0) <= 8) {
        for (int c = c0; c < c1; c++) {
            for (int r = r0; r < r1; r++) {
                // Squares are added column by column, 25 to a column, and each owns two
                // consecutive polygons. Square c=1, r=2 therefore owns 2*(25+2) = 54 and 55.
                const auto first = static_cast<uint16_t>(2 * (c * kRows + r));
                region.nodes[index].polygons.push_back(first);
                region.nodes[index].polygons.push_back(static_cast<uint16_t>(first + 1));
            }
        }
        return index;
    }
    uint16_t a, b;
    // The block is split across its longer side, and a tie splits columns. The first call, 40 by
    // 25, splits into columns 0..20 and 20..40.
    if (c1 - c0 >= r1 - r0) {
        const int m = (c0 + c1) / 2;
        a = add_cells(region, c0, m, r0, r1);
        b = add_cells(region, m, c1, r0, r1);
    } else {
        const int m = (r0 + r1) / 2;
        a = add_cells(region, c0, c1, r0, m);
        b = add_cells(region, c0, c1, m, r1);
    }
    // Children are linked through the saved index rather than a reference taken earlier, because
    // the recursive push_back calls can reallocate nodes and would leave such a reference
    // dangling.
    region.nodes[index].first_child = a;
    region.nodes[index].second_child = b;
    return index;
}

void BM_ObjectCollision(benchmark::State& state) {
    uint8_t* rdram = test_support::shared_memory_image();
    MipsContext ctx = test_support::make_context();
    test_support::reset_memory_image();
    game::world::register_functions();
    vantor::mem_write_f64(rdram, game::world::collision::kOneConstant, 1.0);
    vantor::mem_write_f64(rdram, game::world::collision::kGroundNormalLimit, -0.5);
    Region region;
    for (int c = 0; c < kColumns; c++) {
        for (int r = 0; r < kRows; r++) {
            region.add_floor_square(static_cast<int16_t>(c * kSide), static_cast<int16_t>(r * kSide),
                                    static_cast<int16_t>((c + 1) * kSide), static_cast<int16_t>((r + 1) * kSide), 0,
                                    game::world::kPolySolid);
        }
    }
    // The tree is built only after all 1000 squares exist, so the polygon numbers above match.
    add_cells(region, 0, kColumns, 0, kRows);
    world_testing::build_level(rdram, &ctx, {{region}});
    MEM_WU(kObject + 0x14) = kShape;
    // The shape's halfword at 0x26 is set once and is not rewritten by the loop.
    MEM_H(kShape + 0x26) = 40;
    for (auto _ : state) {
        // The shape's first three words are restored every iteration, so each call starts from the
        // same state whatever the last call left. At the 1024 scale, 512 and 300 lie inside the
        // floor.
        MEM_W(kShape) = 512 * 1024;
        MEM_W(kShape + 4) = 300 * 1024;
        MEM_W(kShape + 8) = 30 * 1024;
        MEM_W(kShape + 0x20) = -2048;
        // Register 4 (a0) carries the object's address into the routine.
        ctx.r[4] = kObject;
        func_800231B0(rdram, &ctx);
    }
    state.counters["polygons"] = static_cast<double>(2 * kColumns * kRows);
}
BENCHMARK(BM_ObjectCollision);

} // namespace
