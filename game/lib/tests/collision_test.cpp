/*
 * Checks the game's object-collision helpers (box overlap, centre distance, nearest solid, nearest
 * object along a segment, platform carrying and planar rotation) by building objects in game
 * memory with make(), chaining them into the game's lists with link(), calling each routine and
 * reading the results back. Sine, cosine and the software square root are replaced by host-math
 * fakes. The root fake is itself compared against the real routine in the last test, so the other
 * expectations rest on matching behaviour. Every test rebuilds the objects it reads, because
 * make() zeroes the whole block first.
 */
#include <game/lib/functions.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <optional>
#include <vector>

namespace collision_test {

namespace {

using test_support::FakeFunction;
using test_support::GameMemoryTest;
using namespace mips_reg;

constexpr uint32_t kList1 = 0x801D5CE4;
constexpr uint32_t kList7 = 0x801D5CFC;
// Both the root fake and the real routine write 33 here for a negative argument.
constexpr uint32_t kErrorWord = 0x8012BFC0;
constexpr uint32_t kObjects = 0x80280000; // object i at + 0x200 i

// Gives the raw bit pattern of a float so that it can be passed in an integer argument register.
uint32_t bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

class CollisionTest : public GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::lib::register_functions();
        // Emplaced after register_functions so that it replaces the real routine; the optional
        // lets construction wait until SetUp instead of happening at member initialisation.
        software_root.emplace(0x80042F40, fake_root, &func_80042F40);
        // Writes the value of 180/π into game memory at this address.
        vantor::mem_write_f64(rdram, 0x800A8708, 57.29577951308232);
        // Both list heads start empty, so a test sees only the objects it links itself.
        MEM_W(kList1) = 0;
        MEM_W(kList7) = 0;
    }
    static uint32_t object(int i) { return kObjects + 0x200 * uint32_t(i); }
    static uint32_t shape(int i) { return object(i) + 0xA0; }
    // An object (its shape at object + 0xA0) at (x, y, z) in 1/1024 units.
    uint32_t make(int i, int32_t x, int32_t y, int32_t z, int16_t r, int16_t h = 0, uint32_t flags = 0) {
        const uint32_t o = object(i), s = shape(i);
        // Clears the whole 0x200-byte block, so fields written by an earlier case or test cannot
        // carry over.
        for (uint32_t k = 0; k < 0x200; k += 4) MEM_W(o + k) = 0;
        MEM_W(o) = flags;
        // Word +0x14 is the shape pointer; the segment test sets it to 0 to make an object without
        // a shape.
        MEM_W(o + 0x14) = s;
        MEM_W(s) = x;
        MEM_W(s + 4) = y;
        MEM_W(s + 8) = z;
        MEM_H(s + 0x24) = h;
        MEM_H(s + 0x26) = r;
        return o;
    }
    // Writes the first object to the head word and chains each object to the next through the word
    // at next_offset, ending with 0; an empty vector leaves the head at 0. List 7 is chained at
    // +0x80 and list 1 at +0x50.
    void link(uint32_t head, uint32_t next_offset, const std::vector<uint32_t>& objects) {
        MEM_W(head) = objects.empty() ? 0 : objects[0];
        for (size_t i = 0; i < objects.size(); i++) {
            MEM_W(objects[i] + next_offset) = i + 1 < objects.size() ? objects[i + 1] : 0;
        }
    }
    // The signed margin travels as the raw bits of an unsigned argument, so negative margins keep
    // their value.
    int32_t overlap(int32_t margin) { return call(func_80060244, {shape(0), shape(1), uint32_t(margin)}).v0_s32(); }
    int32_t distance() { return call(func_800602F8, {shape(0), shape(1)}).v0_s32(); }

    // Both fakes take their argument in f12 and return the result in f0 as single floats.
    FakeFunction sine{0x80035CF0, [](uint8_t*, MipsContext* c) { c->f[0].fl = std::sin(c->f[12].fl); }};
    FakeFunction cosine{0x80033D10, [](uint8_t*, MipsContext* c) { c->f[0].fl = std::cos(c->f[12].fl); }};
    // The game's software square root: a negative argument gives 0.0 and the domain error.
    static void fake_root(uint8_t* rdram, MipsContext* c) {
        // Reads and writes the doubles in f12 and f0, so the result has full double precision
        // rather than single.
        const double x = c->f[12].d;
        if (x < 0) {
            MEM_W(kErrorWord) = 33;
            c->f[0].d = 0.0;
        } else {
            c->f[0].d = std::sqrt(x);
        }
    }
    // Registered over the real routine that register_functions entered.
    std::optional<FakeFunction> software_root;
};

// The expected results fit a reach of L = (r0 + r1 + margin) × 1024 on each axis, counting |d| = L
// as overlap: radii 1 and 2 give 3072, margin 1 gives 4096, margin -3 gives 0 and margin -4 gives
// a negative reach. The height offset is added in whole units: h0 = 1 puts object 0 at 300 + 4096
// + 1024, which is 5120 from object 1 and fails, while h1 = 1 brings object 1 to 300 + 1024,
// exactly 3072 away, and passes.
TEST_F(CollisionTest, BoxOverlapAtExactlyLAndNotOneMore) {
    const struct {
        int32_t dx, dy, dz;
        int16_t h0, h1;
        int32_t margin;
        int32_t expected;
    } cases[] = {
        {3072, 0, 0, 0, 0, 0, 1}, // L = (1 + 2) x 1024
        {-3072, 3072, -3072, 0, 0, 0, 1}, {3073, 0, 0, 0, 0, 0, 0},
        {0, -3073, 0, 0, 0, 0, 0},        {0, 0, 3072 + 1024, 1, 0, 0, 0}, // the height offset is part of the height
        {0, 0, 3072 + 1024, 0, 1, 0, 1},  {4096, 0, 0, 0, 0, 1, 1},        // margin 1
        {0, 0, 0, 0, 0, -3, 1},                                            // L = 0: only the very same place
        {1, 0, 0, 0, 0, -3, 0},           {0, 0, 0, 0, 0, -4, 0},          // L < 0: nothing
    };
    for (const auto& c : cases) {
        // Object 0 moves by the case's offset around a fixed point with nonzero coordinates, so
        // signs and offsets are checked away from the origin.
        make(0, 5000 + c.dx, -7000 + c.dy, 300 + c.dz, 1, c.h0);
        make(1, 5000, -7000, 300, 2, c.h1);
        EXPECT_EQ(overlap(c.margin), c.expected) << c.dx << " " << c.dy << " " << c.dz << " margin " << c.margin;
    }
}

// In x and y the difference is shifted down to whole units (1024 - 1023 = 1 gives 0), but in z
// each height is shifted on its own (1024 gives 1 and 1023 gives 0, so the result is 1). In the
// third case the height offset of 2 cancels z = 2 × 1024, leaving the 3-4-5 triangle.
TEST_F(CollisionTest, CentreDistanceShiftsDifferencesButEachHeight) {
    make(0, 1024, 0, 0, 1);
    make(1, 1023, 0, 0, 1);
    EXPECT_EQ(distance(), 0);
    make(0, 0, 0, 1024, 1);
    make(1, 0, 0, 1023, 1);
    EXPECT_EQ(distance(), 1);
    make(0, 3 * 1024, -4 * 1024, 0, 1, 2);
    make(1, 0, 0, 2 * 1024, 1, 0);
    EXPECT_EQ(distance(), 5);
    EXPECT_EQ(software_root->calls(), 0);
    // 50000^2 wraps to a negative sum: the software root reports the domain error.
    MEM_W(kErrorWord) = 0;
    // 50000 squared is 2.5e9, which is more than 2^31 - 1, so the sum wraps to a negative value.
    make(0, 50000 * 1024, 0, 0, 1);
    make(1, 0, 0, 0, 1);
    EXPECT_EQ(distance(), 0);
    EXPECT_EQ(software_root->calls(), 1);
    EXPECT_EQ(MEM_W(kErrorWord), 33);
}

// Self has radius 2 and every other object radius 1. The flagged objects at distance 1 are
// skipped, and self is skipped as well. tie_first and tie_second are both 2 away, and the earlier
// one in the list must win, so only a strictly nearer object replaces the current pick.
TEST_F(CollisionTest, NearestSolidKeepsTiesInListOrderAndSkipsFlaggedObjects) {
    const uint32_t self = make(0, 0, 0, 0, 2);
    const uint32_t removed = make(1, 1024, 0, 0, 1, 0, 0x10);
    const uint32_t fresh = make(2, 1024, 0, 0, 1, 0, 0x40000);
    const uint32_t far = make(3, 3 * 1024, 0, 0, 1);
    const uint32_t tie_first = make(4, 0, 2 * 1024, 0, 1);
    const uint32_t tie_second = make(5, -2 * 1024, 0, 0, 1);
    const uint32_t out_of_reach = make(6, 10 * 1024, 0, 0, 1);
    link(kList7, 0x80, {self, removed, fresh, far, tie_first, tie_second, out_of_reach});
    // A sentinel value, so that the test can see the routine overwrite the word with its answer.
    MEM_W(shape(0) + 0x64) = 0x12345678;
    call(func_800438E0, {self});
    EXPECT_EQ(MEM_WU(shape(0) + 0x64), tie_first);

    // Only a far one: clearance 3 - 4 = -1 counts as none yet, so the next one replaces it.
    link(kList7, 0x80, {far, tie_second});
    call(func_800438E0, {self});
    EXPECT_EQ(MEM_WU(shape(0) + 0x64), tie_second);

    // When self carries either flag, the routine searches nothing and writes 0 over the sentinel.
    for (uint32_t flags : {0x10u, 0x40000u}) {
        MEM_W(self) = flags;
        MEM_W(shape(0) + 0x64) = 0x12345678;
        call(func_800438E0, {self});
        EXPECT_EQ(MEM_W(shape(0) + 0x64), 0) << flags;
    }
}

// With the segment along x from 0 to 100, behind lies before the start, far is 60 along and 3 to
// the side, and near is 40 along and 4 to the side. wide_miss is 5 to the side, removed carries
// 0x10 and no_shape has no shape word. Only near is expected.
TEST_F(CollisionTest, SegmentFindsTheNearestObjectAheadAndIgnoresThoseBehind) {
    // Signed distance from the segment: negative behind the start (as the game's routine gives).
    FakeFunction nearest(0x8000A5FC, [](uint8_t* rd, MipsContext* c) {
        const uint32_t out = uint32_t(c->r[a0]), pc = uint32_t(c->r[a1]), pp = uint32_t(c->r[a2]),
                       pq = uint32_t(c->r[a3]);
        float cv[3], p[3], q[3];
        for (uint32_t i = 0; i < 3; i++) {
            cv[i] = vantor::mem_f32(rd, pc + 4 * i);
            p[i] = vantor::mem_f32(rd, pp + 4 * i);
            q[i] = vantor::mem_f32(rd, pq + 4 * i);
        }
        const float ux = q[0] - p[0], wx = cv[0] - p[0], wy = cv[1] - p[1];
        const float d = std::fabs(wy); // segments along x in this test
        // Offset +12 of the output receives the signed distance: minus the hypotenuse when the
        // centre lies behind the start point, otherwise the lateral distance |wy|.
        vantor::mem_f32(rd, out + 12) = (wx * ux < 0) ? -std::hypot(wx, wy) : d;
    });
    FakeFunction distance_to(0x8000C220, [](uint8_t* rd, MipsContext* c) {
        const uint32_t pa = uint32_t(c->r[a0]), pb = uint32_t(c->r[a1]);
        float s = 0;
        for (uint32_t i = 0; i < 3; i++) {
            const float d = vantor::mem_f32(rd, pa + 4 * i) - vantor::mem_f32(rd, pb + 4 * i);
            s += d * d;
        }
        c->f[0].fl = std::sqrt(s);
    });
    const uint32_t start = 0x80290000, end = 0x80290010;
    const int32_t p[3] = {0, 0, 0}, q[3] = {100, 0, 0};
    for (uint32_t i = 0; i < 3; i++) {
        MEM_W(start + 4 * i) = p[i];
        MEM_W(end + 4 * i) = q[i];
    }
    // With both list heads at 0, the routine returns 0.
    EXPECT_EQ(call(func_8002A8D8, {start, end}).v0_32(), 0u); // empty list

    const uint32_t behind = make(0, -2 * 1024, 0, 0, 5);
    const uint32_t far = make(1, 60 * 1024, 3 * 1024, 0, 2);
    const uint32_t near = make(2, 40 * 1024 + 1023, -4 * 1024, 0, 2); // 40.999 counts as 40
    const uint32_t wide_miss = make(3, 10 * 1024, 5 * 1024, 0, 2);
    const uint32_t removed = make(4, 5 * 1024, 0, 0, 2, 0, 0x10);
    const uint32_t no_shape = make(5, 0, 0, 0, 2);
    MEM_W(no_shape + 0x14) = 0;
    link(kList1, 0x50, {behind, far, near, wide_miss, removed, no_shape});
    EXPECT_EQ(call(func_8002A8D8, {start, end}).v0_32(), near);
    // An object lying only behind the start gives no result.
    link(kList1, 0x50, {behind});
    EXPECT_EQ(call(func_8002A8D8, {start, end}).v0_32(), 0u);
}

TEST_F(CollisionTest, PlatformCarriesAndTurnsItsRider) {
    const uint32_t instances = 0x802A0000;
    // Rebuilds both objects for each case. The platform moves by (1, -2, 3) at shape +0x18..+0x20,
    // its turn is read from its instance at +0x98, and the rider's heading sits in its own
    // instance at +4.
    auto setup = [&](int16_t turn, int16_t heading, uint32_t flags) {
        const uint32_t rider = make(0, 10 * 1024 + 100, 5000, 700, 1);
        const uint32_t platform = make(1, 100, 5000, 0, 1, 0, flags);
        MEM_W(shape(1) + 0x18) = 1;
        MEM_W(shape(1) + 0x1C) = -2;
        MEM_W(shape(1) + 0x20) = 3;
        MEM_W(rider + 0x2C) = instances;
        MEM_W(platform + 0x2C) = instances + 0x100;
        MEM_H(instances + 4) = heading;
        MEM_H(instances + 0x100 + 0x98) = turn;
        call(func_800294C0, {rider, platform});
    };
    auto position = [&]() { return std::vector<int32_t>{MEM_W(shape(0)), MEM_W(shape(0) + 4), MEM_W(shape(0) + 8)}; };

    // Without flag 0x40 on the platform, neither the rider's position nor its heading changes.
    setup(1024, 0, 0); // not a platform
    EXPECT_EQ(position(), (std::vector<int32_t>{10 * 1024 + 100, 5000, 700}));
    EXPECT_EQ(MEM_H(instances + 4), 0);

    // With no turn, the rider moves only by the platform's velocity, from (10340, 5000, 700) to
    // (10341, 4998, 703), and no sine is evaluated.
    setup(0, 7, 0x40);
    EXPECT_EQ(position(), (std::vector<int32_t>{10 * 1024 + 101, 4998, 703}));
    EXPECT_EQ(sine.calls(), 0);
    EXPECT_EQ(MEM_H(instances + 4), 7);

    // Turns of size 1 and 11 either way leave the position as the plain translation but still add
    // to the heading, which wraps as an int16: 0x7FFF + 1 becomes -32768.
    for (int16_t turn : {1, 11, -11}) {
        setup(turn, 0x7FFF, 0x40);
        EXPECT_EQ(position(), (std::vector<int32_t>{10 * 1024 + 101, 4998, 703})) << turn;
        EXPECT_EQ(MEM_H(instances + 4), int16_t(uint16_t(0x7FFF + turn))) << turn;
    }

    // A quarter turn (90 degrees, negated for the rotation) takes the offset (10241, -2) from
    // the platform's (100, 5000) to (-2, -10241); the height is not turned.
    setup(1024, 0, 0x40);
    // After translation the rider is at x 10341, so its offset from the platform's x of 100 is
    // 10241; a quarter turn swaps the axes, giving x near 100 - 2 = 98 and y near 5000 - 10241.
    const auto p = position();
    EXPECT_NEAR(p[0], 98, 1);
    EXPECT_NEAR(p[1], 5000 - 10241, 1);
    EXPECT_EQ(p[2], 703);
    EXPECT_EQ(MEM_H(instances + 4), 1024);
}

TEST_F(CollisionTest, PlanarRotationByDegrees) {
    const uint32_t px = 0x802B0000, py = 0x802B0004;
    MEM_F32(px) = 2.0f;
    MEM_F32(py) = 1.0f;
    // Both coordinates are rotated in place at separate float addresses, and the angle goes as its
    // bit pattern in the third argument.
    call(func_800292D4, {px, py, bits(-90.0f)}); // the angle is negated: +90 degrees
    EXPECT_NEAR(MEM_F32(px), -1.0f, 1e-6);
    EXPECT_NEAR(MEM_F32(py), 2.0f, 1e-6);
}

// The fake above stands in for the game's own square root: both agree on the domain
// error and, with the game's seeds, on the root to within a thousandth.
TEST_F(CollisionTest, SoftwareRootFakeAgreesWithTheRealRoutine) {
    vantor::mem_write_f64(rdram, 0x800AAAB8, 0.59);
    vantor::mem_write_f64(rdram, 0x800AAAC0, 0.83);
    // The inputs cover a negative value, zero, values below and above 1, a tiny value and a very
    // large one.
    for (const double x : {-4.0, 0.0, 0.25, 1.0, 2.0, 3.0, 1e-6, 12345.678, 4.5e12}) {
        // Separate contexts give each routine the same input in f12 without one seeing the other's
        // registers.
        MipsContext fake_ctx, real_ctx;
        test_support::init_context(fake_ctx);
        test_support::init_context(real_ctx);
        fake_ctx.f[12].d = x;
        real_ctx.f[12].d = x;
        MEM_W(kErrorWord) = 0;
        fake_root(rdram, &fake_ctx);
        const int32_t fake_error = MEM_W(kErrorWord);
        MEM_W(kErrorWord) = 0;
        func_80042F40(rdram, &real_ctx);
        EXPECT_EQ(MEM_W(kErrorWord), fake_error) << x;
        // The tolerance is relative to the fake's root, so for -4 and 0, where the fake returns 0,
        // the two results must match exactly.
        EXPECT_NEAR(real_ctx.f[0].d, fake_ctx.f[0].d, 1e-3 * fake_ctx.f[0].d) << x;
    }
}

} // namespace

} // namespace collision_test
