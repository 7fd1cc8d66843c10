// Debris, breakable blocks, rocks, droppers and the periodic spawner one frame at a time:
// the debris piece's launch, bounce and fade; the stomp test and the block's break with its
// models; the rolling rock's aim, landing sounds, heading and break; the falling rock's
// splashes; the dropper near a player; the spawner's period.
#include "devices_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace rocks_test {

namespace {

using namespace game;
using namespace devices_test;

// Five halfword default piece models, filled with 80 to 84 in SetUp. The dust offsets are pairs of
// x and y words, 8 bytes an entry.
constexpr uint32_t kDefaultModels = 0x800B84B0, kDustOffsets = 0x800B84BC;

// Adds default piece models and a stomping player on top of the devices fixture.
class RocksTest : public DevicesTest {
protected:
    void SetUp() override {
        DevicesTest::SetUp();
        // Distinct defaults 80 to 84 let a test tell which default slot each piece's model came
        // from.
        for (uint32_t k = 0; k < 5; k++) vantor::mem_h(rdram, kDefaultModels + 2 * k) = static_cast<int16_t>(80 + k);
    }
    // Returns the model of each recorded model call, in call order.
    std::vector<int32_t> models_given() const {
        std::vector<int32_t> out;
        for (const auto& c : models->calls) out.push_back(c.model);
        return out;
    }
    // A stomping player (form 2, previous animation 29) standing on `object`.
    uint32_t stomper(uint32_t object, uint8_t form = 2, uint8_t previous = 29) {
        const uint32_t p = player(0, 0, 0, 10, form);
        // Shape word 0x40 holds the object the player stands on. The previous animation byte is in
        // the player's animation block.
        vantor::mem_wu(rdram, shape(p) + sh::k0x40) = object;
        vantor::mem_bu(rdram, w(p + obj::kAnim) + obj::anim::kPrevious) = previous;
        return p;
    }
};

// Twenty runs because the launch is random. Vertical speed runs from 51200 to under 61440 (50 to
// 60 units), sideways speed is at most 4 units each way, and life 40 becomes 39 to 58.
TEST_F(RocksTest, DebrisIsLaunchedUpAndOutSpinningFromItsFirstFrame) {
    for (int k = 0; k < 20; k++) {
        const uint32_t d = thing(6, 159, 0, 0, 100);
        set_h(shape(d) + sh::kLife, 40);
        run(func_80078858, d);
        const int32_t vz = vel(d, 2);
        EXPECT_GE(vz, 51200);
        EXPECT_LT(vz, 51200 + 10240);
        EXPECT_LE(std::abs(vel(d, 0)), 4096);
        EXPECT_LE(std::abs(vel(d, 1)), 4096);
        // The scratch block keeps the start height, 100 * 1024, at 0. It holds the two spins at 4
        // and 8, and the last vertical velocity at 0x0C.
        const uint32_t m = scratch(d);
        EXPECT_EQ(ws(m), 100 * 1024);
        EXPECT_EQ(ws(m + 0x0C), vz);
        for (const uint32_t spin : {4u, 8u}) {
            const int32_t r = ws(m + spin);
            EXPECT_TRUE((r >= -100 && r < -50) || (r >= 0 && r < 50)) << r;
        }
        EXPECT_GE(h(shape(d) + sh::kLife), 39);
        EXPECT_LT(h(shape(d) + sh::kLife), 59);
    }
}

TEST_F(RocksTest, DebrisBouncesAtSeventyPercentOfItsLastFallAndSlowsItsSpin) {
    struct Case {
        int32_t last, now;
        bool contact;
        int32_t expected;
    };
    // With contact, a last fall of -1000 bounces to 700, -999 to 699 (6993 / 10 rounded toward
    // zero) and -51200 to 35840. A current speed of 1025 or more is kept, and without contact
    // -1000 stays.
    for (const Case c : {Case{-1000, 0, true, 700}, Case{-999, 0, true, 699}, Case{-51200, 1024, true, 35840},
                         Case{-1000, 1025, true, 1025}, Case{-1000, -1000, false, -1000}}) {
        const uint32_t d = thing(6, 159, 0, 0, 0);
        // Not new, so this frame skips the launch and runs the bounce.
        set_new(d, false);
        set_h(shape(d) + sh::kLife, 40);
        const uint32_t m = scratch(d);
        set_w(m + 0x0C, c.last);
        set_w(m + 4, 45);
        set_w(m + 8, -99);
        set_w(shape(d) + sh::kVelZ, c.now);
        vantor::mem_bu(rdram, shape(d) + sh::k0x5A) = c.contact ? 1 : 0;
        run(func_80078858, d);
        EXPECT_EQ(vel(d, 2), c.expected) << c.last << " then " << c.now;
        EXPECT_EQ(ws(m + 0x0C), c.expected);
        // Only a bounce changes the spins, 45 to 40 and -99 to -89. The roll always shows the spin
        // at 4.
        const bool bounced = c.contact && c.now < 1025;
        EXPECT_EQ(ws(m + 4), bounced ? 40 : 45);
        EXPECT_EQ(ws(m + 8), bounced ? -89 : -99);
        EXPECT_EQ(h(pose(d) + po::kRoll), ws(m + 4));
    }
}

TEST_F(RocksTest, DebrisTrailsEveryFourthFrameFadesAtTheEndAndEndsInAPuff) {
    const uint32_t d = thing(6, 159, 0, 0, 0);
    set_new(d, false);
    // Life 14 lasts 14 frames. Alpha is 20 per remaining life: 220 after three frames and 20 on
    // the last.
    set_h(shape(d) + sh::kLife, 14);
    std::vector<int32_t> alpha;
    while (!removed(d) && alpha.size() < 20) {
        run(func_80078858, d);
        alpha.push_back(h(shape(d) + sh::kAlpha));
    }
    EXPECT_EQ(alpha.size(), 14u);
    EXPECT_EQ(alpha[2], 11 * 20);
    EXPECT_EQ(alpha[12], 20);
    // Trails of type 35 come every fourth life, and a single type 6 puff comes at the end.
    EXPECT_EQ(made(7, 35).size(), 3u) << "at lives 12, 8 and 4";
    EXPECT_EQ(made(7, 6).size(), 1u);
}

TEST_F(RocksTest, AStompIsAPlayerOfTheStompingFormsStandingOnItAfterAnimation29) {
    const uint32_t b = thing(6, 158, 0, 0, 0);
    struct Case {
        uint8_t form, previous;
        bool on;
        uint32_t expected;
    };
    // Forms 2 and 7 stomp when standing on the block after animation 29. Form 3, animation 28, or
    // standing elsewhere each return 0.
    for (const Case c : {Case{2, 29, true, 1}, Case{7, 29, true, 1}, Case{3, 29, true, 0}, Case{2, 28, true, 0},
                         Case{2, 29, false, 0}}) {
        const uint32_t p = stomper(c.on ? b : 0, c.form, c.previous);
        EXPECT_EQ(call(func_80078B74, {p, b}).v0_32(), c.expected) << int(c.form) << "/" << int(c.previous);
    }
}

TEST_F(RocksTest, AnActivatedBlockBreaksOnTheFirstStompIntoItsPiecesAndDust) {
    // Dust entry k sits (k + 1) units along x and 2 units back on y from the block. So dust 0 is
    // at (101, 198) and dust 3 at x 104.
    for (uint32_t k = 0; k < 4; k++) {
        set_w(kDustOffsets + 8 * k, 1024 * static_cast<int32_t>(k + 1));
        set_w(kDustOffsets + 8 * k + 4, -2048);
    }
    const uint32_t b = thing(6, 158, 100, 200, 0);
    // Life 3 with byte E2 set and word D0 clear: the first frame only does the activation, setting
    // life to 0.
    set_h(shape(b) + sh::kLife, 3);
    vantor::mem_bu(rdram, b + obj::kByteE2) = 1;
    set_w(b + obj::kWordD0, 0);
    run(func_80078C28, b);
    EXPECT_FALSE(removed(b)) << "nobody on it";
    EXPECT_EQ(h(shape(b) + sh::kLife), 0) << "the activation";
    stomper(b);
    run(func_80078C28, b);
    EXPECT_TRUE(removed(b));
    EXPECT_EQ(made(6, 159).size(), 8u);
    // Eight pieces: each default from 80 to 83 is paired with a piece of the fifth default, 84.
    // The break also makes four dust clouds and plays sound 466.
    EXPECT_EQ(models_given(), (std::vector<int32_t>{80, 84, 81, 84, 82, 84, 83, 84})) << "the five defaults";
    const auto dust = made(7, 36);
    ASSERT_EQ(dust.size(), 4u);
    EXPECT_EQ(dust[0].x, 100 + 1);
    EXPECT_EQ(dust[3].x, 100 + 4);
    EXPECT_EQ(dust[0].y, 200 - 2);
    EXPECT_EQ(sound_ids(), (std::vector<uint32_t>{466}));
}

TEST_F(RocksTest, ABlockWithHitsLeftChipsUnderAStompAndStaysPutOtherwise) {
    const uint32_t b = thing(6, 158, 0, 0, 50);
    // Without the activation byte, life 3 means three hits. Meanwhile the block is held at its
    // start height and roll, whatever is written there.
    set_h(shape(b) + sh::kLife, 3);
    run(func_80078C28, b);
    set_w(shape(b) + sh::kZ, 7);
    set_h(pose(b) + po::kRoll, 9);
    run(func_80078C28, b);
    EXPECT_EQ(ws(shape(b) + sh::kZ), 50 * 1024) << "held in place";
    EXPECT_EQ(h(pose(b) + po::kRoll), 0);
    stomper(b);
    run(func_80078C28, b);
    EXPECT_FALSE(removed(b));
    // A stomp takes one hit off, throws two or three pieces of model 84 and one dust cloud, and
    // plays 464 or 465.
    EXPECT_EQ(h(shape(b) + sh::kLife), 2);
    const size_t pieces = made(6, 159).size();
    EXPECT_TRUE(pieces == 2 || pieces == 3) << pieces;
    EXPECT_EQ(models_given(), std::vector<int32_t>(pieces, 84));
    EXPECT_EQ(made(7, 36).size(), 1u);
    ASSERT_EQ(sound_ids().size(), 1u);
    EXPECT_TRUE(sound_ids()[0] == 464 || sound_ids()[0] == 465);
}

TEST_F(RocksTest, TheModelChainOverwritesTheDefaultsEntryByEntry) {
    const uint32_t b = thing(6, 158, 0, 0, 0);
    // The block's link 3 starts a chain through waypoints 8, 9 and 10. Chain entries overwrite
    // default slots in order, so slots 0 and 2 become 901 and 903 while slot 3 keeps 83.
    const uint32_t first = waypoint(8, 0, 0, 0, {-1, -1, -1, 9});
    set_param(first, pp::kModel, 901);
    waypoint(9, 0, 0, 0, {-1, -1, -1, 10}); // no model of its own
    const uint32_t third = waypoint(10, 0, 0, 0, {-1, -1, -1, -1});
    set_param(third, pp::kModel, 903);
    set_param(b, pp::kLink3, 8);
    set_h(shape(b) + sh::kLife, 1);
    stomper(b);
    run(func_80078C28, b);
    EXPECT_EQ(models_given(), (std::vector<int32_t>{901, 84, /* no model */ 84, 903, 84, 83, 84}))
        << "an entry without a model leaves its piece without one";

    // A chain that comes back to itself fills the five slots and ends.
    set_param(third, pp::kLink3, 8);
    // Eight halfwords preset to -7 show how many slots the chain writes. It writes five, with -1
    // for the entry without a model, then stops even though the chain loops.
    const uint32_t out = objects->block(16);
    for (uint32_t k = 0; k < 8; k++) vantor::mem_h(rdram, out + 2 * k) = -7;
    call(func_80078BD0, {b, out});
    std::vector<int32_t> got;
    for (uint32_t k = 0; k < 8; k++) got.push_back(h(out + 2 * k));
    EXPECT_EQ(got, (std::vector<int32_t>{901, -1, 903, 901, -1, -7, -7, -7}));
}

TEST_F(RocksTest, AModelOfMinusOneOrNoObjectGivesNoModel) {
    const uint32_t o = thing(6, 1, 0, 0, 0);
    // The model is the low halfword of the second argument. 0x1FFFF gives -1 and no call, as does
    // object 0. 0x10005 loads model 5 into the object's pose and shape.
    call(func_80078B38, {o, 0x1FFFF});
    call(func_80078B38, {0, 12});
    EXPECT_TRUE(models->calls.empty());
    call(func_80078B38, {o, 0x10005});
    ASSERT_EQ(models->calls.size(), 1u);
    EXPECT_EQ(models->calls[0].model, 5);
    EXPECT_EQ(models->calls[0].pose, pose(o));
    EXPECT_EQ(models->calls[0].shape, shape(o));
}

TEST_F(RocksTest, JitterStaysWithinTheRadiusAndLiftsByIt) {
    const uint32_t o = thing(6, 1, 0, 0, 0);
    // With radius 21, x and y land in whole units from -10 to 10. z lands from 11 to 31, the
    // radius lift plus the same spread.
    set_h(shape(o) + sh::kRadius, 21);
    for (int k = 0; k < 50; k++) {
        move(o, 0, 0, 0);
        call(func_8007A36C, {o});
        for (int axis = 0; axis < 3; axis++) {
            const int32_t v = ws(shape(o) + 4 * axis) / 1024;
            EXPECT_EQ(ws(shape(o) + 4 * axis) % 1024, 0);
            EXPECT_GE(v, axis == 2 ? 11 : -10);
            EXPECT_LE(v, axis == 2 ? 31 : 10);
        }
    }
}

TEST_F(RocksTest, TheRollingRockHeadsForItsTargetSoundsItsLandingsAndTurnsSlowly) {
    // Waypoint 4 at (300, 400), 500 units away, is the rock's target through link 2.
    const uint32_t target = waypoint(4, 300, 400, 0, {-1, -1, -1, -1});
    (void)target;
    const uint32_t r = thing(6, 161, 0, 0, 0);
    set_param(r, pp::kLink2, 4);
    set_h(shape(r) + sh::kRadius, 30);
    vantor::mem_w(rdram, obj::kFrameCounter) = 3;
    run(func_8007A430, r);
    const uint32_t m = scratch(r);
    // The direction (300, 400) / 500 in 1024 steps is (614, 819), times the speed 44. The first
    // run already moves the rock one such step.
    EXPECT_EQ(ws(m), 614 * 44);
    EXPECT_EQ(ws(m + 4), 819 * 44);
    EXPECT_EQ(h(shape(r) + sh::k0x44), 993);
    EXPECT_EQ(h(shape(r) + sh::kLife), 10);
    EXPECT_EQ(ws(shape(r) + sh::kX), 614 * 44) << "rolled one step";

    // Landing: once until it moves more than 500 units in a step.
    vantor::mem_bu(rdram, shape(r) + sh::k0x5A) = 1;
    run(func_8007A430, r);
    // The landing plays 731 and one of 732 to 735. A repeat landing is silent until word 0x28
    // exceeds 500, which brings the next pair.
    ASSERT_EQ(sound_ids().size(), 2u);
    EXPECT_EQ(sound_ids()[0], 731u);
    EXPECT_TRUE(sound_ids()[1] >= 732 && sound_ids()[1] <= 735);
    run(func_8007A430, r);
    EXPECT_EQ(sound_ids().size(), 2u);
    set_w(shape(r) + sh::k0x28, 501);
    run(func_8007A430, r);
    EXPECT_EQ(sound_ids().size(), 4u);
    set_w(shape(r) + sh::k0x28, 10);
    const int32_t roll = h(pose(r) + po::kRoll);
    run(func_8007A430, r);
    // With word 0x28 at 10, the roll drops by 50 in that frame.
    EXPECT_EQ(h(pose(r) + po::kRoll), roll - 50);

    // The heading turns at most 50 a frame towards the way it moved.
    set_h(pose(r) + po::kHeading, 0);
    set_w(shape(r) + sh::kPrevX, ws(shape(r) + sh::kX) - 100);
    set_w(shape(r) + sh::kPrevY, ws(shape(r) + sh::kY) - 100);
    set_w(m, 0);
    set_w(m + 4, 0);
    // func_80061028 on the motion (100, 100) gives the angle used to confirm that the wanted
    // heading lies above 2048.
    set_reg32(&ctx, mips_reg::a0, 100);
    set_reg32(&ctx, mips_reg::a1, 100);
    func_80061028(rdram, &ctx);
    const int32_t want = -reg32s(&ctx, mips_reg::v0) & 0xFFF;
    ASSERT_GT(want, 2048) << "the short way is down";
    run(func_8007A430, r);
    EXPECT_EQ(h(pose(r) + po::kHeading), 50) << "up by 50: no wrap-around";
}

TEST_F(RocksTest, TheRollingRockRaisesDustEveryTenthFrameAndBreaksWhenItsLifeRunsOut) {
    const uint32_t r = thing(6, 161, 0, 0, 0);
    set_h(shape(r) + sh::kRadius, 30);
    // Frame 20 raises one dust cloud, 30 units below the centre, with life 25. Frame 21 raises
    // none.
    vantor::mem_w(rdram, obj::kFrameCounter) = 20;
    run(func_8007A430, r);
    const auto dust = made(7, 42);
    ASSERT_EQ(dust.size(), 1u);
    EXPECT_EQ(dust[0].z, -30) << "lowered by the radius";
    EXPECT_EQ(h(shape(creations->last) + sh::kLife), 25);
    vantor::mem_w(rdram, obj::kFrameCounter) = 21;
    run(func_8007A430, r);
    EXPECT_EQ(made(7, 42).size(), 1u);

    // Life 0 breaks the rock: it is removed, four more dust clouds and four pieces of model 84
    // appear, and one 731 sounds from a piece.
    set_h(shape(r) + sh::kLife, 0);
    sounds->requests.clear();
    run(func_8007A430, r);
    EXPECT_TRUE(removed(r));
    EXPECT_EQ(made(7, 42).size(), 5u);
    const auto pieces = made(6, 159);
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(models_given(), std::vector<int32_t>(4, 84));
    ASSERT_EQ(sounds->requests.size(), 1u);
    EXPECT_EQ(sounds->requests[0].id, 731u);
    EXPECT_NE(sounds->requests[0].emitter, r) << "the first piece sounds it";
}

TEST_F(RocksTest, AFallingRockSplashesFiveToElevenTimesNearTheFloor) {
    std::set<size_t> counts;
    // 120 tries because the splash count is random. Together they must show every count from 5 to
    // 11.
    for (int k = 0; k < 120; k++) {
        creations->calls.clear();
        const uint32_t r = thing(6, 162, 10, 20, 400);
        // The floor is at 249 units and the rock at 400, 150 above it. The first frame only sets
        // it falling, with a pitch rate from 20 to 49.
        set_w(shape(r) + sh::kFloor, 249 * 1024);
        run(func_8007A7C0, r);
        EXPECT_FALSE(removed(r)) << "150 units up: not yet";
        EXPECT_EQ(h(shape(r) + sh::k0x68), 10);
        EXPECT_GE(h(pose(r) + po::kRatePitch), 20);
        EXPECT_LT(h(pose(r) + po::kRatePitch), 50);
        // The rock is put back at 400 and lowered 2 units. The next frame removes it, with
        // splashes at the floor height and its x. The last splash has an upward speed of 20 to
        // under 40 units and a life of 15 to 24.
        move(r, 10, 20, 400);
        set_w(shape(r) + sh::kZ, ws(shape(r) + sh::kZ) - 2048);
        run(func_8007A7C0, r);
        EXPECT_TRUE(removed(r));
        const auto splashes = made(7, 42);
        counts.insert(splashes.size());
        for (const auto& s : splashes) {
            EXPECT_EQ(s.z, 249);
            EXPECT_EQ(s.x, 10);
        }
        const uint32_t last = creations->last;
        EXPECT_GE(vel(last, 2), 20 * 1024);
        EXPECT_LT(vel(last, 2), 40 * 1024);
        EXPECT_GE(h(shape(last) + sh::kLife), 15);
        EXPECT_LT(h(shape(last) + sh::kLife), 25);
    }
    EXPECT_EQ(counts, (std::set<size_t>{5, 6, 7, 8, 9, 10, 11}));
}

// Collects every object the dropper creates in drops, in creation order.
class DropperTest : public RocksTest {
protected:
    void SetUp() override {
        RocksTest::SetUp();
        // The creation gives dropped things a pose, so that they take the model.
        posed = std::make_unique<test_support::FakeFunction>(0x8006C768, [this](uint8_t* r, MipsContext* c) {
            logic::testing::ObjectSpec spec;
            spec.kind = static_cast<uint8_t>(reg32(c, mips_reg::a3));
            spec.type = static_cast<uint8_t>(vantor::mem_wu(r, sp_of(c) + 0x10));
            spec.x = reg32s(c, mips_reg::a0) * 1024;
            spec.y = reg32s(c, mips_reg::a1) * 1024;
            spec.z = reg32s(c, mips_reg::a2) * 1024;
            spec.pose = true;
            drops.push_back(objects->add(spec));
            set_reg32(c, mips_reg::v0, drops.back());
        });
    }
    void TearDown() override {
        // The replacement captures this, so it is released before the base teardown.
        posed.reset();
        RocksTest::TearDown();
    }
    std::unique_ptr<test_support::FakeFunction> posed;
    std::vector<uint32_t> drops;
};

TEST_F(DropperTest, WithIntervalZeroItDropsEveryFrameAroundANearPlayer) {
    const uint32_t d = thing(6, 163, 0, 0, 300);
    // Interval 0 drops on every frame while the player is within R.
    set_param(d, pp::kParamA, 0);
    set_param(d, pp::kParamB, 100); // R = 1580
    set_param(d, pp::kModel, 33);
    const uint32_t p = player(0, 1500, 0, 0);
    for (int k = 0; k < 30; k++) run(func_800786C0, d);
    ASSERT_EQ(drops.size(), 30u);
    for (const uint32_t o : drops) {
        EXPECT_EQ(vantor::mem_bu(rdram, o + obj::kType), 51);
        const int32_t x = ws(shape(o)) / 1024, y = ws(shape(o) + 4) / 1024;
        // Each drop is type 51, at the dropper's height 300 and within 2370 units (R + 790) of the
        // dropper. Every drop gets a model call, the first with model 33.
        EXPECT_LE(x * x + y * y, (1580 + 790) * (1580 + 790));
        EXPECT_EQ(ws(shape(o) + 8), 300 * 1024);
    }
    EXPECT_EQ(models->calls.size(), 30u);
    EXPECT_EQ(models->calls[0].model, 33);
    // At 1600 the player is past R = 1580, so no drop is made.
    move(p, 1600, 0, 0);
    run(func_800786C0, d);
    EXPECT_EQ(drops.size(), 30u) << "the player is beyond R";
}

TEST_F(DropperTest, ItWaitsARandomPartOfItsInterval) {
    const uint32_t d = thing(6, 163, 0, 0, 0);
    // Interval 40: the first drop comes within 1 to 40 frames, and the scratch word then holds the
    // next wait, from 0 to 39.
    set_param(d, pp::kParamA, 40);
    set_param(d, pp::kParamB, 100);
    player(0, 10, 0, 0);
    int frames = 0;
    while (drops.empty() && frames < 100) {
        run(func_800786C0, d);
        frames++;
    }
    EXPECT_GE(frames, 1);
    EXPECT_LE(frames, 40);
    const int32_t next = ws(scratch(d));
    EXPECT_GE(next, 0);
    EXPECT_LT(next, 40);
}

TEST_F(RocksTest, ThePeriodicSpawnerRecreatesItsEntryAfterParameterAFrames) {
    const uint32_t s = thing(6, 164, 0, 0, 0);
    // Parameter A of 3 gives a spawn every fourth call, first at call 5, so at calls 5, 9 and 13.
    // Each spawn forces entry 12, taken from link 3.
    set_param(s, pp::kParamA, 3);
    set_param(s, pp::kLink3, 12);
    std::vector<int> spawned_at;
    for (int frame = 1; frame <= 13; frame++) {
        const size_t before = level->forced.size();
        run(func_800790E0, s);
        if (level->forced.size() > before) spawned_at.push_back(frame);
    }
    EXPECT_EQ(spawned_at, (std::vector<int>{5, 9, 13}));
    EXPECT_EQ(level->forced[0].a0, 12u);
}

} // namespace

} // namespace rocks_test
