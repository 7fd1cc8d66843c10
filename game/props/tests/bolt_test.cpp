// The jagged bolt: the contract its callers rely on, and the counts it refuses and the short
// chains it stops on.
#include "prop_world_fixture.h"

#include <game/props/testing/contracts.h>

#include <gtest/gtest.h>

namespace bolt_test {

namespace {

using prop_world::PropWorldTest;

// Each node is a next-pointer word followed by six floats, 4 + 24 = 0x1C bytes.
constexpr uint32_t kScratch = 0x80A00000, kNodeSize = 0x1C;

class BoltTest : public PropWorldTest {
protected:
    // `nodes` linked nodes filled with a mark.
    void chain(int nodes) {
        for (int k = 0; k < nodes; k++) {
            const uint32_t node = kScratch + kNodeSize * k;
            // Each node links to the next, and the last links to 0. Every float is preset to -1.5
            // so untouched nodes stay visible.
            MEM_WU(node) = k + 1 < nodes ? node + kNodeSize : 0;
            for (uint32_t f = 4; f < kNodeSize; f += 4) MEM_F32(node + f) = -1.5f;
        }
    }
    // Start is (1, 2, 3) and end is (100, 200, 300), or (1, 2, 3) again when same is set; n is the
    // node count.
    void bolt(int32_t n, int32_t same = 0) {
        call(func_8004FAC8,
             {0, kScratch, 1, 2, 3, static_cast<uint32_t>(same ? 1 : 100), static_cast<uint32_t>(same ? 2 : 200),
              static_cast<uint32_t>(same ? 3 : 300), static_cast<uint32_t>(n)});
    }
    float x(int k, uint32_t which = 4) { return MEM_F32(kScratch + kNodeSize * k + which); }
};

TEST_F(BoltTest, TheContractHoldsForTheRealBuilder) {
    game::props::testing::bolt_contract(rdram, ctx, kScratch);
}

TEST_F(BoltTest, CountsOutsideOneTo255WriteNothingAndDrawNothing) {
    for (int32_t n : {0, -1, 256, 1000}) {
        SCOPED_TRACE(n);
        chain(4);
        // For a refused count, the word at 0x8009E170 must be unchanged as well as every node.
        const uint32_t words = MEM_WU(0x8009E170);
        bolt(n);
        for (int k = 0; k < 4; k++) EXPECT_EQ(x(k), -1.5f);
        EXPECT_EQ(MEM_WU(0x8009E170), words);
    }
}

TEST_F(BoltTest, AShortChainStopsAtItsZeroLink) {
    chain(3);
    MEM_F32(kScratch + 3 * kNodeSize + 4) = -1.5f; // just past the chain
    bolt(6);
    EXPECT_EQ(x(0), 1.0f);
    EXPECT_NE(x(1), -1.5f);
    EXPECT_NE(x(2), -1.5f);
    EXPECT_EQ(MEM_F32(kScratch + 3 * kNodeSize + 4), -1.5f);
}

TEST_F(BoltTest, AStartEqualToTheEndStillJittersTheInnerNodes) {
    chain(16);
    auto g = first_generator();
    bolt(16, 1);
    for (int i = 1; i < 15; i++) {
        // Node i's jitter range r rises by 16 up to 128 at i = 8 and then falls back.
        const int32_t r = i <= 8 ? 16 * i : 16 * (16 - i);
        // Expected x: the next generator draw modulo r, centred by r/2, plus the start x of 1. Two
        // further draws per node are then skipped.
        EXPECT_EQ(x(i), static_cast<float>(static_cast<int32_t>(g.next()) % r - (r >> 1) + 1));
        EXPECT_EQ(x(i, 0x10), x(i) + 10.0f);
        g.next();
        g.next();
    }
    EXPECT_EQ(x(15), 1.0f);
}

TEST_F(BoltTest, CountsUpTo255Work) {
    chain(255);
    bolt(255);
    EXPECT_EQ(x(0), 1.0f);
    // The last node sits exactly on the end point.
    EXPECT_EQ(x(254), 100.0f);
    EXPECT_EQ(x(254, 0x10), 100.0f) << "the end node's second point is the end point";
}

} // namespace

} // namespace bolt_test
