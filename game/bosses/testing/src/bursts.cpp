/*
 * Puts functions at the large and small burst addresses that record each call, rumble, optionally
 * play a sound, and spawn a fixed list of pieces through kSpawnAtPoint. check_burst calls whatever
 * is registered at a burst address inside a pushed stack frame. It compares only the rumbles,
 * sounds and spawns added since the call against expectations, using the view's callbacks taken
 * before and after with since(). The two contract functions supply the expected piece lists for
 * each burst.
 */
#include <game/bosses/testing/bursts.h>

#include <gtest/gtest.h>

#include <game/bosses/functions.h>
#include <game/kit.h>
#include <game/logic/objects.h>

#include <test_support/game_memory.h>

#include <algorithm>

namespace game::bosses::testing {

using namespace mips_reg;
using creatures::testing::Spawned;
using test_support::FakeFunction;

namespace {

// Reads three signed words at p, p+4 and p+8.
Point point_at(uint8_t* rdram, uint32_t p) {
    return {MEM_W(p), MEM_W(p + 4), MEM_W(p + 8)};
}

// The pieces of a burst: created one after the other at the whole-unit point with the
// shape's region (func_8006C6A4), the point kept in the caller's frame.
void pieces(uint8_t* rdram, MipsContext* ctx, uint32_t point, uint32_t shape,
            std::initializer_list<std::pair<uint32_t, uint32_t>> kinds_types) {
    // The region halfword is sign-extended, so -1 is passed as 0xFFFFFFFF rather than 0xFFFF.
    const uint32_t region = static_cast<uint32_t>(static_cast<int32_t>(MEM_H(shape + obj::shape::kRegion)));
    for (const auto& [kind, type] : kinds_types) {
        // Passes the point's address rather than its values, so every piece reads the same memory.
        call_with_args(rdram, ctx, kSpawnAtPoint, {point, kind, type, region});
    }
}

} // namespace

BurstFakes::BurstFakes() {
    large_ = std::make_unique<FakeFunction>(kLargeBurst, [this](uint8_t* rdram, MipsContext* c) {
        // The large burst takes the emitter in a0, the point address in a1 and the shape in a2.
        const uint32_t emitter = reg32(c, a0), point = reg32(c, a1), shape = reg32(c, a2);
        calls.push_back({true, emitter, point_at(rdram, point), shape});
        call_with_args(rdram, c, kRumble, {10, 200});
        call_with_args(rdram, c, kSound, {905, emitter});
        // Fifteen pieces are spawned in this fixed order.
        pieces(rdram, c, point, shape,
               {{7, 34},
                {7, 42},
                {6, 114},
                {6, 112},
                {6, 112},
                {6, 112},
                {6, 112},
                {6, 113},
                {6, 113},
                {6, 113},
                {6, 113},
                {6, 115},
                {6, 115},
                {6, 115},
                {6, 115}});
    });
    small_ = std::make_unique<FakeFunction>(kSmallBurst, [this](uint8_t* rdram, MipsContext* c) {
        // The small burst takes the point in a0 and the shape in a1. Its record has an emitter of
        // 0 and it plays no sound.
        const uint32_t point = reg32(c, a0), shape = reg32(c, a1);
        calls.push_back({false, 0, point_at(rdram, point), shape});
        call_with_args(rdram, c, kRumble, {10, 200});
        pieces(rdram, c, point, shape,
               {{6, 117},
                {6, 117},
                {6, 117},
                {6, 117},
                {6, 117},
                {6, 117},
                {6, 117},
                {6, 117},
                {6, 118},
                {6, 118},
                {6, 118},
                {6, 118},
                {6, 118},
                {6, 118},
                {6, 118},
                {6, 118}});
    });
}

namespace {

// Copies the elements from index from onward; from must not exceed the vector's size.
template <typename T> std::vector<T> since(const std::vector<T>& all, size_t from) {
    return std::vector<T>(all.begin() + static_cast<std::ptrdiff_t>(from), all.end());
}

// Calls the burst at `addr` with the point (37, -58, 91) in a frame, and checks the pieces:
// `expected` kinds and types, the first `ordered` in order and the rest in any order, each at
// the point with the shape's region.
void check_burst(uint8_t* rdram, MipsContext& ctx, uint32_t addr, uint32_t emitter, uint32_t shape,
                 const BurstView& view, std::vector<std::pair<uint32_t, uint32_t>> expected, size_t ordered,
                 bool with_sound) {
    // Counts taken before the call, so that only this call's records are checked afterwards.
    const size_t spawns = view.spawns().size(), sounds = view.sounds().size(), rumbles = view.rumbles().size();
    const Point p{37, -58, 91};
    const uint32_t saved_sp = sp_of(&ctx);
    {
        // Reserves 0x28 bytes on the emulated stack and places the point at base+0x18, so the
        // burst reads a point in its caller's frame.
        StackFrame frame(&ctx, 0x28);
        const uint32_t point = frame.base() + 0x18;
        for (uint32_t i = 0; i < 3; i++) {
            MEM_W(point + 4 * i) = p[i];
        }
        if (with_sound) {
            call_with_args(rdram, &ctx, addr, {emitter, point, shape});
        } else {
            call_with_args(rdram, &ctx, addr, {point, shape});
        }
        EXPECT_EQ(point_at(rdram, point), p) << "the caller's point is left alone";
    }
    // Once the frame's scope ends, the stack pointer must be back at its saved value.
    EXPECT_EQ(sp_of(&ctx), saved_sp);
    EXPECT_EQ(since(view.rumbles(), rumbles), (std::vector<std::array<uint32_t, 2>>{{10, 200}}));
    const auto made = since(view.spawns(), spawns);
    ASSERT_EQ(made.size(), expected.size());
    const int32_t region = MEM_H(shape + obj::shape::kRegion);
    std::vector<std::pair<uint32_t, uint32_t>> kinds;
    for (const auto& m : made) kinds.emplace_back(m.kind, m.type);
    // Only the tail after ordered is sorted, so order is free there. For the large burst, 34, 42
    // and 114 must still come first in that order.
    std::sort(kinds.begin() + static_cast<std::ptrdiff_t>(ordered), kinds.end());
    std::sort(expected.begin() + static_cast<std::ptrdiff_t>(ordered), expected.end());
    EXPECT_EQ(kinds, expected) << "kinds and types of the pieces";
    for (size_t i = 0; i < made.size(); i++) {
        // Each piece is expected at the point shifted into 1/1024 units, so 37 becomes 37888.
        EXPECT_EQ(made[i].at, (Point{p[0] << 10, p[1] << 10, p[2] << 10})) << "piece " << i;
        EXPECT_EQ(made[i].region, region) << "piece " << i;
    }
    const auto played = since(view.sounds(), sounds);
    if (with_sound) {
        ASSERT_EQ(played.size(), 1u);
        EXPECT_EQ(played[0].id, 905u);
        EXPECT_EQ(played[0].emitter, emitter);
    } else {
        EXPECT_TRUE(played.empty());
    }
}

} // namespace

void large_burst_contract(uint8_t* rdram, MipsContext& ctx, uint32_t emitter, uint32_t shape, const BurstView& view) {
    std::vector<std::pair<uint32_t, uint32_t>> expected{{7, 34}, {7, 42}, {6, 114}};
    // Three ordered pieces, then four each of types 112, 113 and 115, make 15 in all.
    for (uint32_t type : {112u, 113u, 115u}) {
        expected.insert(expected.end(), 4, {6, type});
    }
    // "Four each of types 112, 113 and 115": which of them comes first is not fixed.
    check_burst(rdram, ctx, kLargeBurst, emitter, shape, view, expected, 3, true);
}

void small_burst_contract(uint8_t* rdram, MipsContext& ctx, uint32_t shape, const BurstView& view) {
    std::vector<std::pair<uint32_t, uint32_t>> expected(8, {6, 117});
    expected.insert(expected.end(), 8, {6, 118});
    // ordered equals the full size, so the whole order of all 16 pieces is checked.
    check_burst(rdram, ctx, kSmallBurst, 0, shape, view, expected, expected.size(), false);
}

} // namespace game::bosses::testing
