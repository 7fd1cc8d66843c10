// Creature behaviour callbacks: gaits by the target's distance at their bounds, the jump to a
// higher target, the climber's one script switch, the prop's animation phase, and the bubble
// creature's start, hit, growth and end.
#include "fixture.h"

#include <game/creatures/testing/level.h>
#include <game/lib/functions.h>
#include <game/logic/testing/fakes.h>
#include <game/logic/utility.h>

#include <gtest/gtest.h>

namespace callbacks_test {

using namespace game;
using namespace game::creatures;
using namespace game::creatures::testing;
using game::logic::testing::CreateCall;
namespace po = game::obj::pose;
namespace an = game::obj::anim;

// Script address the climber callback stores in the creature's script word when it jumps; the test
// compares against it to see that the switch happened and that no second jump follows while it is
// in place.
constexpr uint32_t kClimbScript = 0x80095140;

// Fixture for single callbacks: each test calls one routine directly with the creature's records
// and checks the words it leaves, with fakes standing in for object creation, sound starts, level
// data and one point lookup.
class Callbacks : public CreatureTest {
protected:
    void SetUp() override {
        CreatureTest::SetUp();
        // Installs the game's own routines at kCentreDistance and at 0x8005DC84, so calls the
        // callbacks make there run real code.
        vantor::put_function(kCentreDistance, func_800602F8);
        vantor::put_function(0x8005DC84, func_8005DC84);
        level = std::make_unique<LevelBuilder>(world->objects());
        level_fakes = std::make_unique<LevelFakes>(*level);
        creations = std::make_unique<game::logic::testing::CreateObjectFake>(world->objects());
        sounds = std::make_unique<game::logic::testing::SoundStarterFake>();
        // Fake for 0x80012360: when point_seven is set and a1 asks for index 7, it writes the
        // point (11, 12, 13) into the buffer at a2 and returns 7. Otherwise it returns 0xFFFFFFFF
        // and writes nothing. The bubble test reads the created object's x of 11 from this point.
        points = std::make_unique<test_support::FakeFunction>(0x80012360, [this](uint8_t* rdram, MipsContext* c) {
            const bool has = point_seven && reg32(c, mips_reg::a1) == 7;
            if (has) {
                const uint32_t buffer = reg32(c, mips_reg::a2);
                MEM_W(buffer) = 11;
                MEM_W(buffer + 4) = 12;
                MEM_W(buffer + 8) = 13;
            }
            set_reg32(c, mips_reg::v0, has ? 7 : 0xFFFFFFFFu);
        });
        // A script that only waits 1000 frames and loops, so the creature has a valid script that
        // changes nothing the callbacks are tested on.
        ScriptAssembler s(0x80500000);
        s.label("a").op(op::kWaitFrames, {1000}).op(op::kBackToA);
        CreatureSpec spec;
        spec.script = s.put(rdram);
        player = world->player(0, 100 << 10, 0, 0);
        // The target is a kind-6 thing at the origin. target_at moves it and kTarget points at it,
        // so distances in the tests are the target's x in whole units.
        target = world->thing(6, 0, 0, 0, 0);
        c = world->creature(spec);
        MEM_WU(c.creature + cr::kTarget) = target.object;
        MEM_W(c.creature + cr::kLeash) = 1000;
    }
    // level_fakes was built from *level, so it is destroyed first. level itself goes with the
    // fixture afterwards.
    void TearDown() override {
        points.reset();
        sounds.reset();
        creations.reset();
        level_fakes.reset();
        CreatureTest::TearDown();
    }
    // Argument order every callback here takes: object, shape, creature, instance.
    void run(MipsFunction* f) { call(f, {c.object, c.shape, c.creature, c.instance}); }
    // Sets the kNew flag for one call so the callback takes its first-frame path, then clears it
    // so later runs are ordinary frames.
    void first(MipsFunction* f) {
        MEM_WU(c.object + obj::kFlags) = w(c.object + obj::kFlags) | obj::flag::kNew;
        run(f);
        MEM_WU(c.object + obj::kFlags) = w(c.object + obj::kFlags) & ~obj::flag::kNew;
    }
    // x is given in whole units and shifted into the 10-bit fixed point. z is raw, so target_at(0,
    // (20 << 11) + 1) puts the target 40961 above.
    void target_at(int32_t x, int32_t z = 0) {
        MEM_W(target.shape + sh::kX) = x << 10;
        MEM_W(target.shape + sh::kZ) = z;
    }
    // Ids in request order, so back() is the most recent sound.
    std::vector<uint32_t> sound_ids() const {
        std::vector<uint32_t> ids;
        for (const auto& r : sounds->requests) ids.push_back(r.id);
        return ids;
    }

    std::unique_ptr<LevelBuilder> level;
    std::unique_ptr<LevelFakes> level_fakes;
    std::unique_ptr<game::logic::testing::CreateObjectFake> creations;
    std::unique_ptr<game::logic::testing::SoundStarterFake> sounds;
    std::unique_ptr<test_support::FakeFunction> points;
    bool point_seven = false;
    Body player{}, target{}, c{};
};

// Both bounds are strict. At 500 the preset speed 1 and animation 1 stay. At 501 and 800 the gait
// is 6144 with animation 7. At 801 it becomes 10240 with animation 8.
TEST_F(Callbacks, TheGaitChangesAbove500AndAgainAbove800) {
    struct Case {
        int32_t distance, speed;
        uint8_t anim;
    };
    for (const Case k : {Case{500, 1, 1}, Case{501, 6144, 7}, Case{800, 6144, 7}, Case{801, 10240, 8}}) {
        SCOPED_TRACE(k.distance);
        // Reset before each case, so an unchanged 1 shows that the callback left the field alone.
        MEM_W(c.creature + cr::kSpeed) = 1;
        MEM_BU(c.creature + cr::kMoveAnim) = 1;
        target_at(k.distance);
        run(func_80051ED8);
        EXPECT_EQ(sw(c.creature + cr::kSpeed), k.speed);
        EXPECT_EQ(b(c.creature + cr::kMoveAnim), k.anim);
    }
}

// Below 500 the near gait is written: speed 8192, animation 8, pause 26, divisor 18, minimum 12,
// turn 204. From 500 to 800 only the speed changes, to 20480. Above 800 the far gait is written
// with animation 7, divisor 28 and minimum 6. The pause becomes 25 only above 1000.
TEST_F(Callbacks, GaitAndVoiceSetTheNearAndFarGaitsAndThePauseAnimation) {
    struct Case {
        int32_t distance, speed;
        uint8_t move, pause, divisor, min_speed;
        int16_t turn;
    };
    const Case cases[] = {
        {499, 8192, 8, 26, 18, 12, 204}, {500, 20480, 99, 99, 99, 99, 0}, {800, 20480, 99, 99, 99, 99, 0},
        {801, 8192, 7, 99, 28, 6, 204},  {1000, 8192, 7, 99, 28, 6, 204}, {1001, 8192, 7, 25, 28, 6, 204},
    };
    MEM_BU(c.object + obj::kSoundCount) = 1; // already sounding: no voice draw
    for (const Case& k : cases) {
        SCOPED_TRACE(k.distance);
        // Sentinels of 99, and a turn rate of 0, show which fields each distance band writes.
        MEM_BU(c.creature + cr::kMoveAnim) = 99;
        MEM_BU(c.creature + cr::kAttackAnim) = 99;
        MEM_BU(c.model + an::kRateDivisor) = 99;
        MEM_BU(c.model + an::kMinSpeed) = 99;
        MEM_H(c.creature + cr::kTurnRate) = 0;
        target_at(k.distance);
        run(func_80051FD4);
        EXPECT_EQ(sw(c.creature + cr::kSpeed), k.speed);
        EXPECT_EQ(b(c.creature + cr::kMoveAnim), k.move);
        EXPECT_EQ(b(c.creature + cr::kAttackAnim), k.pause);
        EXPECT_EQ(b(c.model + an::kRateDivisor), k.divisor);
        EXPECT_EQ(b(c.model + an::kMinSpeed), k.min_speed);
        EXPECT_EQ(h(c.creature + cr::kTurnRate), k.turn);
    }
    // With shape byte +0x6C at 24 and animation 7 showing, a middle-band distance of 600 gives
    // speed 0 instead of 20480.
    MEM_BU(c.shape + sh::k0x6C) = 24;
    MEM_BU(c.model + an::kCurrent) = 7;
    target_at(600);
    run(func_80051FD4);
    EXPECT_EQ(sw(c.creature + cr::kSpeed), 0);
    EXPECT_TRUE(sounds->requests.empty());
}

TEST_F(Callbacks, TheSurfaceJumpNeedsSurfaceTwoContactAHigherTargetAndAZeroDraw) {
    MEM_H(c.shape + sh::kRadius) = 10;
    MEM_BU(c.shape + sh::k0x5A) = 1;
    // 40961 above the creature is well past the radius × 2048 bound of 20480 for radius 10.
    target_at(0, (20 << 11) + 1);
    MEM_W(c.creature + cr::kSpeed) = 5000;
    run(func_80051F38);
    EXPECT_EQ(sw(c.creature + cr::kSpeed), 5000) << "not on surface 2";
    MEM_BU(c.shape + sh::k0x5B) = 2;
    int jumps = 0;
    // Each frame peeks at the next draw below 20 without moving the generator. A jump, vertical
    // velocity 0xF000, must happen exactly on the frames where that draw is 0.
    for (int k = 0; k < 60; k++) {
        const bool zero = draws_below({20})[0] == 0;
        MEM_W(c.shape + sh::kVelZ) = 0;
        run(func_80051F38);
        EXPECT_EQ(sw(c.shape + sh::kVelZ), zero ? 0xF000 : 0);
        jumps += zero;
    }
    EXPECT_GT(jumps, 0);
    // On surface 2 the callback leaves the speed at 4096, replacing 5000.
    EXPECT_EQ(sw(c.creature + cr::kSpeed), 4096);
    // Not higher by more than radius x 2048, or no target at all: no jump, and no draw.
    for (uint32_t t : {target.object, 0u}) {
        MEM_WU(c.creature + cr::kTarget) = t;
        target_at(0, 10 << 11); // exactly radius x 2048 higher
        for (int k = 0; k < 30; k++) {
            MEM_W(c.shape + sh::kVelZ) = 0;
            run(func_80051F38);
            EXPECT_EQ(sw(c.shape + sh::kVelZ), 0);
        }
    }
}

TEST_F(Callbacks, TheClimberSwitchesItsScriptOnceAndNeverReadsThroughAnEmptyTarget) {
    MEM_H(c.shape + sh::kRadius) = 10;
    // First frame, with radius 10: limit A 962, shape +0x68 set to 2 and jump word 30.
    first(func_800520FC);
    EXPECT_EQ(h(c.shape + sh::kLimitA), 962);
    EXPECT_EQ(h(c.shape + sh::k0x68), 2);
    EXPECT_EQ(h(c.creature + cr::kJump), 30);
    // Shape byte +0x5A is 1 on both creature and target. The target sits 10241 higher, one past
    // radius × 1024 = 10240.
    MEM_BU(c.shape + sh::k0x5A) = 1;
    MEM_BU(target.shape + sh::k0x5A) = 1;
    target_at(0, (10 << 10) + 1);
    run(func_800520FC);
    EXPECT_EQ(sw(c.shape + sh::kVelZ), 0xF000);
    EXPECT_EQ(w(c.creature + cr::kScript), kClimbScript);
    ASSERT_EQ(sounds->requests.size(), 1u);
    // The sound is one of two ids, so the test accepts either instead of seeding the generator.
    EXPECT_TRUE(sounds->requests[0].id == 432 || sounds->requests[0].id == 433);
    MEM_W(c.shape + sh::kVelZ) = 0;
    run(func_800520FC);
    EXPECT_EQ(sw(c.shape + sh::kVelZ), 0) << "not again while the climb script runs";
    // A different script with a zero target word must produce no jump and keep the script as set.
    MEM_WU(c.creature + cr::kScript) = 0x80500000;
    MEM_WU(c.creature + cr::kTarget) = 0;
    run(func_800520FC);
    EXPECT_EQ(sw(c.shape + sh::kVelZ), 0);
    EXPECT_EQ(w(c.creature + cr::kScript), 0x80500000u);
}

TEST_F(Callbacks, APropShowsTwentyThreeWhenItsCounterRunsOutOrItIsHit) {
    // The draw is peeked before first() consumes it, because the first frame sets the phase to
    // that draw times 1000.
    const int32_t phase = draws_below({7})[0] * 1000;
    MEM_H(c.shape + sh::kLife) = -1;
    first(func_800521CC);
    EXPECT_EQ(sw(c.model + an::kPhase), phase);
    EXPECT_EQ(b(c.model + an::kRequested), 2u) << "-1 is 65535 unsigned";
    EXPECT_EQ(h(c.shape + sh::kLife), -2);
    // The counter drops by one per call. From 2, the first run still requests animation 2, and the
    // next, with the counter at 1, requests 23.
    MEM_H(c.shape + sh::kLife) = 2;
    run(func_800521CC);
    EXPECT_EQ(b(c.model + an::kRequested), 2u);
    run(func_800521CC);
    EXPECT_EQ(b(c.model + an::kRequested), 23u) << "at 1";
    MEM_H(c.shape + sh::kLife) = 0;
    run(func_800521CC);
    EXPECT_EQ(b(c.model + an::kRequested), 23u);
    // Shape +0x68 at -1 marks a hit, which requests 23 even with 50 left on the counter.
    MEM_H(c.shape + sh::kLife) = 50;
    MEM_H(c.shape + sh::k0x68) = -1;
    run(func_800521CC);
    EXPECT_EQ(b(c.model + an::kRequested), 23u) << "hit";
}

TEST_F(Callbacks, TheBubbleGrowsInAndBurstsElevenFramesAfterAHit) {
    MEM_H(c.shape + sh::kLife) = 100;
    // The start sound is 481 plus this draw below 4, so one of 481 to 484. It is peeked before
    // first() uses it.
    const int32_t r = draws_below({4})[0];
    // Set only for the first frame, so the fake supplies point 7 and the created type-33 object
    // gets x 11.
    point_seven = true;
    first(func_8005228C);
    EXPECT_EQ(sound_ids(), std::vector<uint32_t>{static_cast<uint32_t>(481 + r)});
    EXPECT_EQ(h(c.instance + po::kScaleX), 256);
    EXPECT_EQ(h(c.shape + sh::k0x68), 5);
    ASSERT_EQ(creations->calls.size(), 1u);
    EXPECT_EQ(creations->calls[0].type, 33u);
    EXPECT_EQ(creations->calls[0].x, 11);
    point_seven = false;
    for (int k = 0; k < 5; k++) run(func_8005228C);
    EXPECT_EQ(h(c.instance + po::kScaleZ), 1024) << "grown in over four frames";

    // A playing slot (state 1) with this creature as emitter, plus flag bits 0x00301000, let the
    // hit be seen stopping the sound (state 3) and clearing those bits.
    const uint32_t slot = game::util::kSoundSlots;
    MEM_BU(slot + game::util::slot::kState) = 1;
    MEM_WU(slot + game::util::slot::kEmitter) = c.object;
    MEM_WU(c.object + obj::kFlags) = w(c.object + obj::kFlags) | 0x00301000u;
    MEM_H(c.shape + sh::k0x68) = -1;
    run(func_8005228C);
    EXPECT_EQ(b(slot + game::util::slot::kState), 3u) << "the start sound stopped";
    EXPECT_EQ(sound_ids().back(), 485u);
    EXPECT_EQ(h(c.shape + sh::kLife), 10);
    EXPECT_EQ(w(c.object + obj::kFlags) & 0x00301000u, 0u);
    // On the hit frame the Z scale already steps 300 past the grown size of 1024.
    EXPECT_EQ(h(c.instance + po::kScaleZ), 1324);
    EXPECT_EQ(h(c.shape + sh::kAlpha), 150);
    int frames = 0;
    // Counts frames until the dead flag appears. The cap of 20 ends the loop if it never does.
    while ((w(c.object + obj::kFlags) & obj::flag::kDead) == 0 && frames < 20) {
        run(func_8005228C);
        frames++;
    }
    EXPECT_EQ(frames, 11);
    // Each of the 11 frames adds another 300, so 1324 + 3300 = 4624.
    EXPECT_EQ(h(c.instance + po::kScaleZ), 1324 + 300 * 11);
}

} // namespace callbacks_test
