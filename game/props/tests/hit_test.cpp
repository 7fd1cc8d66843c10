// The player hit and the particle burst with the real creation and the real animation start:
// the shared health and lives, the spill ring, what blocks a hit, the knock-down animations,
// and the burst's particles from the second generator.
#include "prop_world_fixture.h"

#include <game/creatures/testing/animation.h>
#include <game/props/testing/contracts.h>

#include <gtest/gtest.h>

namespace hit_test {

namespace {

using namespace game;
using prop_world::Made;
using prop_world::PropWorldTest;
namespace s = obj::shape;
namespace an = obj::anim;

// Drives the player-hit routine (func_80051030) and the burst routines against the fixture world,
// whose creations are recorded in made. Health and lives are checked at the two halfword
// addresses, along with the ring of spilled objects, what blocks a hit, and which knock-down
// animation a hit writes. SetUp installs animation fakes and an animation set before adding player
// 1, because add_player points the pose at that set. Expected velocities and random words are
// recomputed from the fixture's sine and from copies of the first and second generators taken
// before the call, so each copy draws the same values the routine drew.
constexpr uint32_t kHealth = 0x801D2A84, kLives = 0x801D2A86, kSetting = 0x801D534F;

class HitTest : public PropWorldTest {
protected:
    // The base SetUp must run first, since the animation set is built over its rdram and world
    // builder. The set must be put before add_player reads set->set().
    void SetUp() override {
        PropWorldTest::SetUp();
        anim_fakes = std::make_unique<game::creatures::testing::AnimationFakes>();
        set = std::make_unique<game::creatures::testing::AnimationSet>(rdram, world->builder());
        // Registers every animation number the tests write or expect (2, 7, 23, 70, 74), each with
        // 100 as the helper's second argument.
        for (uint8_t n : {2, 7, 23, 70, 74}) set->add(n, 100);
        set->put();
        player = add_player(obj::kPlayer1);
        // Every test measures against these starting values; for example, a hit of 10 leaves
        // health at 40.
        MEM_H(kHealth) = 50;
        MEM_H(kLives) = 3;
    }
    // Builds a kind-1 object at whole-unit position (10, 20, 30), stored shifted left by 10 (10 <<
    // 10 = 10240), in region 4, with animation, pose and player records. It sets collision centre
    // 12 and current and requested animation 2, stores the object in the given player word and
    // returns it.
    uint32_t add_player(uint32_t word) {
        const uint32_t o = world->builder().add({.kind = 1,
                                                 .x = 10 << 10,
                                                 .y = 20 << 10,
                                                 .z = 30 << 10,
                                                 .region = 4,
                                                 .anim = true,
                                                 .pose = true,
                                                 .player = true});
        MEM_WU(pose(o) + obj::pose::kModel) = set->set();
        MEM_H(shape(o) + s::kCentre) = 12;
        // Both the current and requested animation start at 2, so any change seen after a hit was
        // written by the hit.
        MEM_BU(model(o) + an::kCurrent) = 2;
        MEM_BU(model(o) + an::kRequested) = 2;
        MEM_WU(word) = o;
        return o;
    }
    uint32_t model(uint32_t o) const { return MEM_WU(o + obj::kAnim); }
    uint32_t record(uint32_t o) const { return MEM_WU(o + obj::kPlayer); }
    // Passes the damage first and the player object second. As the knock-down test counts, a
    // damage of -1 leaves health alone and costs one life.
    void hit(int32_t n) { call(func_80051030, {static_cast<uint32_t>(n), player}); }

    std::unique_ptr<game::creatures::testing::AnimationFakes> anim_fakes;
    std::unique_ptr<game::creatures::testing::AnimationSet> set;
    uint32_t player = 0;
};

TEST_F(HitTest, TheContractHoldsForTheRealHit) {
    // The contract receives a counter of recorded creations of kind 6, type 130, the pair the ring
    // uses below.
    game::props::testing::player_hit_contract(rdram, ctx, player, [&] { return made->of(6, 130).size(); });
}

TEST_F(HitTest, TheContractOfTheBurstHoldsForTheRealBurst) {
    const uint32_t o = thing(0, 30);
    // Burst particles are the creations of kind 7, type 26.
    game::props::testing::burst_contract(rdram, ctx, o, [&] { return made->of(7, 26).size(); });
}

TEST_F(HitTest, DamageTenSpillsSixObjectsInARing682Apart) {
    auto g = first_generator();
    // Takes the ring's base angle from a copy of the first generator before the hit, masked to
    // 0..4095, so it equals the hit's own draw.
    const uint32_t h = g.next() & 4095;
    hit(12);
    EXPECT_EQ(MEM_H(kHealth), 40) << "damage is at most 10";
    const auto ring = made->of(6, 130);
    // With this fixture's default setting, a damage of 10 spills six objects. The next test shows
    // how the setting byte changes the count.
    ASSERT_EQ(ring.size(), 6u);
    for (uint32_t i = 0; i < 6; i++) {
        SCOPED_TRACE(i);
        const Made& m = ring[i];
        EXPECT_EQ(m.x, 10);
        EXPECT_EQ(m.z, 30 + 12) << "raised by the centre offset";
        EXPECT_EQ(m.region, 4);
        // Object i sits at angle h + 682 * (i + 1), which spaces six objects roughly evenly round
        // 4096; for example, h = 0 gives 682, 1364 and so on up to 4092. The second velocity uses
        // the angle a quarter turn (1024) later. Both are scaled by 23 and shifted down by 4.
        const uint32_t a = h + 682 * (i + 1);
        EXPECT_EQ(vel(m.object, 0), (sine(a) * 23) >> 4);
        EXPECT_EQ(vel(m.object, 1), (sine(a + 1024) * 23) >> 4);
        EXPECT_EQ(vel(m.object, 2), 0x5000);
        EXPECT_EQ(marker(m.object), 1);
    }
}

TEST_F(HitTest, TheSettingDividesTheRingAndSetsTheRecoveryTime) {
    struct Case {
        int32_t damage;
        uint8_t b;
        size_t ring;
        int32_t recovery;
    };
    // The setting byte changes both the count and the recovery time. At setting 0, damage 1 spills
    // 1 and damage 4 spills 2, each with recovery 90. Damage 10 spills 4 with recovery 30 at
    // setting 2, and 3 with recovery 0 at setting 3, compared with 6 at the default.
    for (const Case c : {Case{1, 0, 1, 90}, Case{4, 0, 2, 90}, Case{10, 2, 4, 30}, Case{10, 3, 3, 0}}) {
        // The trace label packs damage and setting; for example, 102 means damage 10 at setting 2.
        SCOPED_TRACE(c.damage * 10 + c.b);
        // Clearing the calls and resetting health makes each case count only its own ring and its
        // own damage.
        made->calls.clear();
        MEM_H(kHealth) = 50;
        MEM_BU(kSetting) = c.b;
        hit(c.damage);
        EXPECT_EQ(made->calls.size(), c.ring);
        EXPECT_EQ(half(record(player) + obj::player::kRecovery), c.recovery);
        EXPECT_EQ(MEM_H(kHealth), 50 - c.damage);
    }
}

TEST_F(HitTest, AFailedCreationEndsTheRing) {
    // With every creation failing, the ring stops after its first attempt, but the hit still takes
    // its 10 health and costs no life.
    made->fail = true;
    hit(10);
    EXPECT_EQ(made->calls.size(), 1u);
    EXPECT_EQ(MEM_H(kHealth), 40);
    EXPECT_EQ(MEM_H(kLives), 3);
}

TEST_F(HitTest, APlayerGoingDownOrTheBlockingBytesIgnoreTheHit) {
    const uint32_t second = add_player(obj::kPlayer2);
    MEM_WU(obj::kPlayer1) = player;
    struct Case {
        const char* what;
        uint32_t addr;
        uint8_t value;
    };
    // Each case sets one byte, hits, and expects no life lost and the word at 0x8009E170
    // unchanged. The animation cases block when either player already shows or asks for a
    // knock-down animation (23 or 74).
    const Case cases[] = {
        {"blocking byte 1", 0x8009B895, 1},
        {"blocking byte 2", 0x800A25CC, 1},
        {"player 1 shows 23", model(player) + an::kCurrent, 23},
        {"player 1 asks for 74", model(player) + an::kRequested, 74},
        {"player 2 shows 74", model(second) + an::kCurrent, 74},
        {"player 2 asks for 23", model(second) + an::kRequested, 23},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const uint8_t old = MEM_BU(c.addr);
        MEM_BU(c.addr) = c.value;
        // The word is read before the hit so the check can show that a blocked hit changes nothing
        // there.
        const uint32_t words = MEM_WU(0x8009E170);
        hit(-1);
        EXPECT_EQ(MEM_H(kLives), 3);
        EXPECT_EQ(MEM_WU(0x8009E170), words) << "not even a draw";
        // Restoring the byte leaves only one blocking condition active per case.
        MEM_BU(c.addr) = old;
    }
    // A value of 2 in the first blocking byte lets the hit through, taking health from 50 to 49.
    MEM_BU(0x8009B895) = 2;
    hit(1);
    EXPECT_EQ(MEM_H(kHealth), 49) << "only the value 1 blocks";
}

TEST_F(HitTest, TheKnockDownAnimationFollowsTheSurface) {
    struct Case {
        uint8_t surface, current;
        uint8_t shown;
    };
    // Surface 3 leaves the request alone: 7, asked for before the hit.
    for (const Case c : {Case{0, 70, 23}, Case{1, 70, 74}, Case{1, 69, 74}, Case{1, 68, 23}, Case{1, 75, 23},
                         Case{2, 2, 74}, Case{3, 2, 7}}) {
        // The trace label packs surface and current animation; for example, 1069 means surface 1
        // with current animation 69.
        SCOPED_TRACE(c.surface * 1000 + c.current);
        MEM_H(kHealth) = 50;
        MEM_BU(shape(player) + s::k0x5B) = c.surface;
        MEM_BU(model(player) + an::kCurrent) = c.current;
        // Requesting 7 before every hit lets the surface-3 case show that the hit wrote no request
        // of its own.
        MEM_BU(model(player) + an::kRequested) = 7;
        hit(-1);
        EXPECT_EQ(MEM_BU(model(player) + an::kCurrent), c.shown);
        EXPECT_EQ(MEM_H(kHealth), 50);
    }
    // Seven hits of -1 each took one life: 3 - 7 = -4, so lives go below zero here without being
    // stopped.
    EXPECT_EQ(MEM_H(kLives), 3 - 7);
}

TEST_F(HitTest, TheBurstThrowsTenAtMostFromTheCollisionCentreWithTheSecondGenerator) {
    // The particles expect z = 9 + 5 (the collision centre) and take the shape's region 6.
    const uint32_t o = thing(0, 30, 200, 7, 8, 9);
    MEM_H(shape(o) + s::kCentre) = 5;
    MEM_H(shape(o) + s::kRegion) = 6;
    auto first = first_generator();
    auto second = second_generator();
    // The particle count comes from the low halfword, 12, and the burst caps it at ten particles.
    call(func_80051404, {0, 0x0001000C, o}); // the count is a signed halfword: 12
    const auto burst = made->of(7, 26);
    ASSERT_EQ(burst.size(), 10u);
    for (const Made& m : burst) {
        EXPECT_EQ(m.z, 9 + 5);
        EXPECT_EQ(m.region, 6);
        const uint32_t d = data(m.object);
        // Each particle takes two second-generator draws modulo 4096, stored at +0x00 and +0x14,
        // in that order. Its creation takes one first-generator draw.
        EXPECT_EQ(MEM_WU(d + 0x00), second.next() % 4096);
        EXPECT_EQ(word(d + 0x04), 50);
        EXPECT_EQ(word(d + 0x08), 7 << 10);
        EXPECT_EQ(word(d + 0x10), 14 << 10);
        EXPECT_EQ(MEM_WU(d + 0x14), second.next() % 4096);
        first.next(); // the creation's own draw
    }
    // A fresh copy of the first generator's current state must match the local copy after ten
    // draws, so the burst drew from it exactly once per particle.
    EXPECT_EQ(first_generator().next(), first.next()) << "the first generator only drew for the creations";
    made->calls.clear();
    made->fail = true;
    // With creation failing, func_80051538 with count 5 makes one attempt and stops.
    call(func_80051538, {o, 5});
    EXPECT_EQ(made->calls.size(), 1u) << "a failed creation stops the burst";
    const uint32_t bare = world->builder().add({.kind = 6, .shape = false});
    // An object built without a shape makes no creation attempt, so the call count stays at the
    // earlier 1.
    call(func_80051538, {bare, 5});
    EXPECT_EQ(made->calls.size(), 1u) << "no shape, no burst";
}

} // namespace

} // namespace hit_test
