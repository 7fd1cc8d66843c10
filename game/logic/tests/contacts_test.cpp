// Contact tests and handlers between objects, and hit damage with the weakness table and
// the vector routines.
#include "touch_fixture.h"

#include <gtest/gtest.h>

#include <set>

namespace contacts_test {

namespace {

using namespace game;
using namespace game::logic::testing;
using logic_test::Sound;
using test_support::FakeFunction;
namespace a = obj::anim;
namespace s = obj::shape;
namespace p = obj::pose;
namespace pl = obj::player;

// Drives the contact routines through small scenes built in emulated memory, with positions given
// in whole units and stored as multiples of kUnit. body() adds an object with shape, pose and
// animation records and writes the fields the routines read. Each test then calls one routine and
// reads back positions, life, the k0x5D mark, queued sounds and created objects: push-apart
// func_8006A5E4, pickup test func_8006A31C, attack test func_8006A40C, reach test func_8006A8EC,
// pickup handler func_8006AB68, damage func_800695E0 and weakness func_800697B8. Table-driven
// tests call TearDown and SetUp before each case, so each case starts from fresh memory.
constexpr int32_t kUnit = 1024;

class ContactTest : public logic_test::TouchFixture {
protected:
    void SetUp() override {
        TouchFixture::SetUp();
        // Puts a 12 * 200 byte block into the message table word and installs a FakeFunction at
        // logic::kLayOutMessage for the fixture's lifetime.
        MEM_WU(util::kMessageTable) = objects->block(12 * 200);
        layout = std::make_unique<FakeFunction>(logic::kLayOutMessage);
    }
    void TearDown() override {
        // Removed before the base tear-down, the reverse of the order SetUp installed them.
        layout.reset();
        TouchFixture::TearDown();
    }

    // Describes one test object in whole units. With the defaults it is kind 2 with radius 20 in
    // lists 0x0003 and carries flag k0x8, which the reach cases need for a target to be hittable.
    struct Body {
        uint8_t kind = 2, type = 0;
        int32_t x = 0, y = 0, z = 0; // whole units
        int16_t radius = 20, centre = 0;
        uint16_t lists = 0x0003;
        uint32_t flags = obj::flag::k0x8, flags2 = 0;
        bool player = false, creature = false;
    };
    // Adds the object with anim and pose records and scales the position by kUnit, so x = 30 is
    // stored as 30720. It then writes radius and centre into the shape, sets pose scale X to 1024,
    // and sets both the current and requested animation to 2. A scale of 512 is what leaves a
    // player out of the attack test.
    uint32_t body(const Body& b) {
        const uint32_t o = objects->add({.kind = b.kind,
                                         .type = b.type,
                                         .x = b.x * kUnit,
                                         .y = b.y * kUnit,
                                         .z = b.z * kUnit,
                                         .lists = b.lists,
                                         .flags = b.flags,
                                         .flags2 = b.flags2,
                                         .anim = true,
                                         .pose = true,
                                         .creature = b.creature,
                                         .player = b.player});
        MEM_H(shape(o) + s::kRadius) = b.radius;
        MEM_H(shape(o) + s::kCentre) = b.centre;
        MEM_H(pose(o) + p::kScaleX) = 1024;
        MEM_BU(rec(o) + a::kCurrent) = 2;
        MEM_BU(rec(o) + a::kRequested) = 2;
        return o;
    }
    // Each helper follows a pointer word stored in the object; x() returns the shape's X in stored
    // units, not whole units.
    uint32_t shape(uint32_t o) { return MEM_WU(o + obj::kShape); }
    uint32_t pose(uint32_t o) { return MEM_WU(o + obj::kPose); }
    uint32_t rec(uint32_t o) { return MEM_WU(o + obj::kAnim); }
    int32_t x(uint32_t o) { return MEM_W(shape(o) + s::kX); }

    std::unique_ptr<FakeFunction> layout;
};

// ---- Push-apart ---------------------------------------------------------------------------

TEST_F(ContactTest, OverlappingBodiesPartAlongTheLineBetweenThem) {
    // gap is the X distance between the centres, radius is used for both bodies, and flags_b goes
    // only to the second body.
    struct Case {
        int32_t gap;
        int16_t radius;
        uint32_t flags_b;
        int32_t moved_a, moved_b; // whole units
    };
    // With radii 20 and gap 30, the 10 of overlap is split 5 and 5. When the second body has k0x1
    // it stays put and the first moves the full 10. At gap 45 the bodies don't touch and nothing
    // moves. The third case overlaps by 80 yet each body moves only 25, so the move is not simply
    // half the overlap.
    for (const Case c : {Case{30, 20, 0, -5, 5}, Case{30, 20, obj::flag::k0x1, -10, 0}, Case{20, 50, 0, -25, 25},
                         Case{45, 20, 0, 0, 0}}) {
        // Resets memory so that bodies from the previous case take no part in this one.
        TearDown();
        SetUp();
        const uint32_t first = body({.radius = c.radius});
        const uint32_t second = body({.x = c.gap, .radius = c.radius, .flags = c.flags_b});
        call(func_8006A5E4);
        EXPECT_EQ(x(first), c.moved_a * kUnit) << "gap " << c.gap;
        EXPECT_EQ(x(second), (c.gap + c.moved_b) * kUnit) << "gap " << c.gap;
    }
}

TEST_F(ContactTest, PushApartVisitsEachPairOnceAndSkipsExemptPairs) {
    std::set<std::pair<uint32_t, uint32_t>> pairs;
    int measured = 0;
    // Records the a0/a1 pair and counts each call, then forwards to func_800602F8 so the push
    // still gets a real distance.
    FakeFunction distance(anim::kCentreDistance, [&](uint8_t* rdram, MipsContext* c) {
        pairs.emplace(reg32(c, mips_reg::a0), reg32(c, mips_reg::a1));
        measured++;
        func_800602F8(rdram, c);
    });
    // Of the three live bodies, only a1 with c1 (types 25 and 25) may push. Pairs that mix types
    // 25 and 41 are exempt, and the dead body at y -10 is skipped.
    const uint32_t a1 = body({.type = 25}), b1 = body({.type = 41, .y = -35}), c1 = body({.type = 25, .y = 10});
    body({.y = -10, .flags = obj::flag::kDead});
    call(func_8006A5E4);
    EXPECT_EQ(measured, 1) << "types 25 and 41 never push each other; the dead take no part";
    // The routine passes shape pointers, not object pointers, and the object added earlier comes
    // in a0.
    EXPECT_EQ(pairs, (std::set<std::pair<uint32_t, uint32_t>>{{shape(a1), shape(c1)}})) << "the earlier object first";
    // b1 overlaps a1 by 5 but is exempt, so it keeps its position.
    EXPECT_EQ(MEM_W(shape(b1) + s::kY), -35 * kUnit);
    EXPECT_NE(MEM_W(shape(c1) + s::kY), 10 * kUnit) << "types 25 and 25 do";
}

// ---- Pickup test --------------------------------------------------------------------------

TEST_F(ContactTest, CollectorsTakeItemsWithoutCooldown) {
    // Clears the second player word so that only the first collector is considered.
    MEM_WU(obj::kPlayer2) = 0;
    const uint32_t collector = body({.kind = 1, .type = 1, .lists = 0x0008, .player = true});
    const uint32_t cooling = body({.kind = 6, .type = 82, .x = 5, .lists = 0x0004});
    const uint32_t ready = body({.kind = 6, .type = 82, .x = -5, .lists = 0x0004});
    const uint32_t fresh = body({.kind = 6, .type = 82, .y = 5, .lists = 0x0004, .flags = obj::flag::kNew});
    const uint32_t far = body({.kind = 6, .type = 82, .y = 200, .lists = 0x0004});
    // A nonzero k0x6A holds the item back, and k0x6F becomes 1 once an item is taken. The fresh
    // item (kNew) and the far item at y 200 are never taken.
    MEM_H(shape(cooling) + s::k0x6A) = 3;
    call(func_8006A31C);
    EXPECT_EQ(MEM_BU(shape(cooling) + s::k0x6F), 0u);
    EXPECT_EQ(MEM_BU(shape(ready) + s::k0x6F), 1u);
    EXPECT_EQ(MEM_BU(shape(fresh) + s::k0x6F), 0u);
    EXPECT_EQ(MEM_BU(shape(far) + s::k0x6F), 0u);
    MEM_H(shape(cooling) + s::k0x6A) = 0;
    call(func_8006A31C);
    EXPECT_EQ(MEM_BU(shape(cooling) + s::k0x6F), 1u) << "taken once its cooldown is over";
    (void)collector;
}

// Both collectors reach the single type 84 item, yet kItemsT rises by one only, so an item taken
// in this call is not taken again by the second collector.
TEST_F(ContactTest, AnItemCollectedThisFrameIsNotTakenTwice) {
    const uint32_t first = body({.kind = 1, .type = 1, .lists = 0x0008, .player = true});
    const uint32_t second = body({.kind = 1, .type = 1, .x = 3, .lists = 0x0008, .player = true});
    body({.kind = 6, .type = 84, .x = 1, .lists = 0x0004});
    call(func_8006A31C);
    EXPECT_EQ(MEM_H(anim::kItemsT), 1);
    (void)first;
    (void)second;
}

// ---- Attack test --------------------------------------------------------------------------

TEST_F(ContactTest, EffectAttackersIgnoreTheirCentreHeight) {
    // The effect (kind 7) and the shot (kind 6) sit at the same height with centre 500 and the
    // same k0x68. Only the effect hits, and its centre reads 500 again afterwards, so its centre
    // is set aside only during the test.
    const uint32_t target = body({.lists = 0x0040, .creature = true});
    const uint32_t effect = body({.kind = 7, .x = 10, .centre = 500, .lists = 0x0010});
    const uint32_t shot = body({.kind = 6, .x = -10, .centre = 500, .lists = 0x0010});
    MEM_H(shape(effect) + s::k0x68) = 2;
    MEM_H(shape(shot) + s::k0x68) = 2;
    MEM_H(shape(target) + s::kLife) = 50;
    call(func_8006A40C);
    EXPECT_EQ(MEM_H(shape(effect) + s::kCentre), 500) << "restored";
    EXPECT_EQ(MEM_H(shape(effect) + s::k0x68), -1) << "the effect hit and is spent";
    EXPECT_EQ(MEM_H(shape(shot) + s::k0x68), 2) << "a high shot misses";
    EXPECT_EQ(MEM_WU(shape(target) + s::kToucher), effect);
}

// With both player words naming one object, only one knock-down is recorded. With distinct players
// each call adds two, and the shot is not spent between calls.
TEST_F(ContactTest, TheSecondPlayerIsTestedOnlyWhenDistinct) {
    const uint32_t one = body({.kind = 1, .type = 1, .lists = 0x0001, .player = true});
    const uint32_t two = body({.kind = 1, .type = 1, .x = 5, .lists = 0x0001, .player = true});
    const uint32_t shot = body({.kind = 6, .x = 2, .lists = 0x0020, .flags2 = obj::flag2::k0x100});
    MEM_H(shape(shot) + s::k0x68) = 3;
    MEM_WU(obj::kPlayer1) = one;
    MEM_WU(obj::kPlayer2) = one;
    call(func_8006A40C);
    EXPECT_EQ(hits->knock_downs.size(), 1u);
    MEM_WU(obj::kPlayer2) = two;
    call(func_8006A40C);
    ASSERT_EQ(hits->knock_downs.size(), 3u);
    EXPECT_EQ(hits->knock_downs[2].object, two);
    EXPECT_EQ(hits->knock_downs[2].items, 3);
    // Halving the scale that body() set to 1024 excludes this player, so the next call adds a
    // single knock-down.
    MEM_H(pose(two) + p::kScaleX) = 512;
    call(func_8006A40C);
    EXPECT_EQ(hits->knock_downs.size(), 4u) << "a shrunk player is left out";
}

// A reflecting target reverses the shot and halves it: X -1001 becomes 500 and Y 400 becomes -200.
// The shot also moves from list bit 0x20 to 0x10 and knocks nobody down.
TEST_F(ContactTest, ReflectedAttackersTurnOnCreatures) {
    const uint32_t shield =
        body({.kind = 1, .type = 1, .lists = 0x0001, .flags2 = obj::flag2::kReflects, .player = true});
    const uint32_t shot = body({.kind = 6, .x = 2, .lists = 0x0020});
    MEM_WU(obj::kPlayer1) = shield;
    MEM_H(shape(shot) + s::k0x68) = 3;
    MEM_W(shape(shot) + s::kVelX) = -1001;
    MEM_W(shape(shot) + s::kVelY) = 400;
    call(func_8006A40C);
    EXPECT_EQ(MEM_W(shape(shot) + s::kVelX), 500);
    EXPECT_EQ(MEM_W(shape(shot) + s::kVelY), -200);
    EXPECT_EQ(MEM_HU(shot + obj::kListsIn) & 0x30u, 0x10u) << "list 4 now, not list 5";
    EXPECT_TRUE(hits->knock_downs.empty());
}

// Damage setting 1, with weakness entry 0 (the byte indexed by target type 0) set to 0x2. The
// shot's k0x68 value of 8 is its damage.
TEST_F(ContactTest, HitByAnAttackerDamagesKnocksBackAndSpends) {
    MEM_BU(anim::kDamageSetting) = 1;
    const uint32_t target = body({.lists = 0x0040, .creature = true});
    const uint32_t shot = body({.kind = 6, .type = 3, .x = 10, .lists = 0x0010});
    MEM_H(shape(target) + s::kLife) = 20;
    MEM_H(shape(shot) + s::k0x68) = 8;
    MEM_BU(MEM_WU(target + obj::kCreature) + obj::creature::kParam11B) = 33;
    MEM_BU(anim::kWeakness + 0) = 0x2; // weak to hits by objects
    call(func_8006A40C);
    EXPECT_EQ(MEM_H(shape(target) + s::kLife), 20 - 8) << "8 / 2, doubled";
    // The hit also writes mark 30, vertical velocity 0x2800 and the creature's param 33 as the
    // requested animation.
    EXPECT_EQ(MEM_BU(shape(target) + s::k0x5D), 30u);
    EXPECT_EQ(MEM_W(shape(target) + s::kVelZ), 0x2800);
    EXPECT_EQ(MEM_BU(rec(target) + a::kRequested), 33u);
    EXPECT_NE(MEM_W(shape(target) + s::kVelX), 0) << "knocked back away from the shot";
    // One created object of type 24 comes first, followed by four created for the particle record
    // with count 4.
    ASSERT_EQ(create->calls.size(), 1u + 4u) << "a spark and the particles";
    EXPECT_EQ(create->calls[0].type, 24u);
    EXPECT_EQ(hits->particles.at(0).count, 4);
    EXPECT_EQ(MEM_H(shape(shot) + s::k0x68), -1) << "spent";
    // k0x68 is now -1, so a second call leaves life at 12.
    call(func_8006A40C);
    EXPECT_EQ(MEM_H(shape(target) + s::kLife), 12) << "a spent attacker hits no more";
}

// ---- Reach test ---------------------------------------------------------------------------

TEST_F(ContactTest, ReachFilters) {
    // offset is added to the heading difference, and mark is the k0x5D value expected afterwards,
    // 0 meaning untouched. The attacker is a type 2 player and the target stands at y -30, in
    // front of it.
    struct Case {
        const char* what;
        uint32_t mode = 0;
        uint8_t target_kind = 2;
        uint32_t target_flags = obj::flag::k0x8, target_flags2 = 0;
        uint32_t attacker_flags = 0;
        uint8_t animation = 25;
        int32_t target_z = 0;
        int16_t offset = 0; // added to the heading difference
        uint32_t hit;
        uint32_t mark = 25;
    };
    // In the offset cases, 681 and 3415 still hit while 682 and 3414 do not, which bounds the
    // range counted as beside. A hit writes the attacker's animation into the mark (25, or 64),
    // and a block writes 79.
    const Case cases[] = {
        {.what = "plain hit", .hit = 1},
        {.what = "mode 1 takes pieces", .mode = 1, .target_kind = 6, .hit = 1},
        {.what = "mode 0 leaves players", .target_kind = 1, .hit = 0, .mark = 0},
        {.what = "mode 2 takes players", .mode = 2, .target_kind = 1, .hit = 1},
        {.what = "mode 2 leaves untargetable players",
         .mode = 2,
         .target_kind = 1,
         .target_flags2 = obj::flag2::kNotTargetable,
         .hit = 0,
         .mark = 0},
        {.what = "mode 3 takes all", .mode = 3, .target_kind = 9, .hit = 1},
        {.what = "animation 64 spares",
         .target_flags2 = obj::flag2::kImmuneAnim64,
         .animation = 64,
         .hit = 0,
         .mark = 0},
        {.what = "above the top", .target_z = -100, .hit = 0, .mark = 0},
        {.what = "above, reaching down", .attacker_flags = obj::flag::k0x2000, .target_z = -100, .hit = 1},
        {.what = "both 0x2",
         .target_flags = obj::flag::k0x8 | obj::flag::k0x2,
         .attacker_flags = obj::flag::k0x2,
         .hit = 0,
         .mark = 0},
        {.what = "not hittable", .target_flags = 0, .hit = 0, .mark = 0},
        {.what = "681 still in front", .offset = 681, .hit = 1},
        {.what = "682 beside", .offset = 682, .hit = 0, .mark = 0},
        {.what = "3414 beside", .offset = 3414, .hit = 0, .mark = 0},
        {.what = "3415 in front again", .offset = 3415, .hit = 1},
        {.what = "blocked", .target_flags2 = obj::flag2::kBlocksMelee, .hit = 0, .mark = 79},
        {.what = "animation 64 breaks the block",
         .target_flags2 = obj::flag2::kBlocksMelee,
         .animation = 64,
         .hit = 1,
         .mark = 64},
    };
    for (const Case& c : cases) {
        TearDown();
        SetUp();
        const uint32_t attacker =
            body({.kind = 1, .type = 2, .lists = 0x0003, .flags = obj::flag::k0x8 | c.attacker_flags, .player = true});
        const uint32_t target = body({.kind = c.target_kind,
                                      .y = -30,
                                      .z = c.target_z,
                                      .lists = 0x0003,
                                      .flags = c.target_flags,
                                      .flags2 = c.target_flags2,
                                      .player = c.target_kind == 1});
        // Life 100 keeps the target alive for the test.
        MEM_H(shape(target) + s::kLife) = 100;
        MEM_BU(rec(attacker) + a::kCurrent) = c.animation;
        // The offset goes into the half word 4 bytes past kBlendOut in the attacker's animation
        // record.
        MEM_H(rec(attacker) + a::kBlendOut + 4) = c.offset;
        EXPECT_EQ(call(func_8006A8EC, {attacker, c.mode}).v0_32(), c.hit) << c.what;
        EXPECT_EQ(MEM_BU(shape(target) + s::k0x5D), c.mark) << c.what;
    }
}

// The target at y +30 lies behind the attacker. Animation 26 misses it, while animation 27 of a
// type 1 attacker reaches it.
TEST_F(ContactTest, TypeOneInAnimation27HitsInEveryDirection) {
    const uint32_t attacker = body({.kind = 1, .type = 1, .lists = 0x0003, .player = true});
    const uint32_t target = body({.y = 30, .lists = 0x0003});
    MEM_H(shape(target) + s::kLife) = 100;
    MEM_BU(rec(attacker) + a::kCurrent) = 26;
    EXPECT_EQ(call(func_8006A8EC, {attacker, 0}).v0_32(), 0u) << "behind it";
    MEM_BU(rec(attacker) + a::kCurrent) = 27;
    EXPECT_EQ(call(func_8006A8EC, {attacker, 0}).v0_32(), 1u);
}

// ---- Melee hit and stomp ------------------------------------------------------------------

TEST_F(ContactTest, MeleeHitsOncePerAnimationWithTheAttackTableDamage) {
    // Attack-table rows are 48 bytes per attacker type, so row 2 serves this type 2 attacker, and
    // animations 25 and 26 have entries 4 bytes apart.
    const uint32_t attacker = body({.kind = 1, .type = 2, .lists = 0x0003, .player = true});
    const uint32_t target = body({.y = -30, .lists = 0x0003, .creature = true});
    MEM_H(anim::kAttackTable + 48 * 2 + 0x12) = 10; // animation 25
    MEM_H(anim::kAttackTable + 48 * 2 + 0x16) = 16; // animation 26
    MEM_H(shape(target) + s::kLife) = 100;
    MEM_BU(rec(attacker) + a::kCurrent) = 25;
    call(func_8006A8EC, {attacker, 0});
    call(func_8006A8EC, {attacker, 0});
    // At setting 0, damage 10 becomes 15. The second call within animation 25 deals nothing more.
    EXPECT_EQ(MEM_H(shape(target) + s::kLife), 100 - 15) << "once, x 3 / 2 at setting 0";
    ASSERT_FALSE(hits->particles.empty());
    EXPECT_EQ(hits->particles.back().count, 1);
    MEM_BU(rec(attacker) + a::kCurrent) = 26;
    MEM_BU(anim::kWeakness) = 0x4;
    call(func_8006A8EC, {attacker, 0});
    // Animation 26 with weakness 0x4 on type 0 gives 16 × 3 / 2 = 24, doubled to 48, so life goes
    // from 85 to 37.
    EXPECT_EQ(MEM_H(shape(target) + s::kLife), 85 - 48) << "the next animation hits again, doubled when weak";
    EXPECT_EQ(hits->particles.back().count, 2);
}

// The type 1 row (offset 48) holds the stomp damage 6, which becomes 9 at setting 0. The mark
// takes the stomper's animation 2 from body().
TEST_F(ContactTest, StompBouncesTheStomper) {
    const uint32_t player = body({.kind = 1, .type = 1, .z = 30, .radius = 10, .player = true});
    const uint32_t creature = body({.radius = 40, .creature = true});
    MEM_W(anim::kAttackTable + 48 + anim::kStompDamage) = 6;
    MEM_H(shape(creature) + s::kLife) = 50;
    MEM_H(pose(player) + p::kHeading) = 1024;
    call(func_8006B434, {player, creature});
    EXPECT_EQ(MEM_H(shape(creature) + s::kLife), 50 - 9);
    EXPECT_EQ(MEM_BU(shape(creature) + s::k0x5D), 2u) << "the stomper's animation";
    EXPECT_EQ(MEM_W(shape(player) + s::kVelZ), 40960);
    // (16384 × 40 × 1024) >> 17 = 5120, so the stomper is sent to X -5120 while rising at 40960.
    EXPECT_EQ(MEM_W(shape(player) + s::kVelX), -((16384 * 40 * 1024) >> 17));
    ASSERT_EQ(hits->particles.size(), 1u);
    // 6 / 8 truncates to a particle count of 0.
    EXPECT_EQ(hits->particles[0].count, 0) << "6 / 8 through the wrapper";

    // A stomp test in push-apart: the player above the creature's centre within its radius.
    MEM_W(shape(player) + s::kVelZ) = 0;
    // Clears the mark and velocity so the push-apart stomp check below is seen on its own.
    MEM_BU(shape(creature) + s::k0x5D) = 0;
    call(func_8006B020, {player, creature, shape(player), shape(creature)});
    EXPECT_EQ(MEM_W(shape(player) + s::kVelZ), 40960);
    // At X 40, exactly the creature's radius 40, the player no longer counts as above it.
    MEM_W(shape(player) + s::kX) = 40 * kUnit;
    MEM_W(shape(player) + s::kVelZ) = 0;
    call(func_8006B020, {player, creature, shape(player), shape(creature)});
    EXPECT_EQ(MEM_W(shape(player) + s::kVelZ), 0) << "outside the radius";
}

// ---- Pickup handler -----------------------------------------------------------------------

class PickupTest : public ContactTest {
protected:
    // state is the player record pointer of the collector, which the power-up and energy tests
    // read.
    void SetUp() override {
        ContactTest::SetUp();
        collector = body({.kind = 1, .type = 1, .lists = 0x0008, .player = true});
        state = MEM_WU(collector + obj::kPlayer);
    }
    uint32_t item(uint8_t type, uint8_t kind = 6) { return body({.kind = kind, .type = type, .lists = 0x0004}); }
    bool collected(uint32_t o) { return MEM_BU(shape(o) + s::k0x6F) != 0; }
    // Calls the handler directly with collector and item, bypassing the reach checks of
    // func_8006A31C.
    void take(uint32_t o) { call(func_8006AB68, {collector, o}); }
    uint32_t collector = 0, state = 0;
};

// sounds() returns only what was queued since its last call, which is why the second check sees
// just sound 18. The 50th item plays sound 5 from the item. The 51st is taken without counting and
// plays sound 18 from the collector, and it opens panel {0, 1}.
TEST_F(PickupTest, TheFiftyFirstTItemIsTakenButNotCounted) {
    MEM_H(anim::kItemsT) = 49;
    const uint32_t fiftieth = item(140), fifty_first = item(147);
    take(fiftieth);
    EXPECT_EQ(sounds(), (std::vector<Sound>{{5, fiftieth, 255}}));
    take(fifty_first);
    EXPECT_EQ(MEM_H(anim::kItemsT), 50);
    EXPECT_TRUE(collected(fifty_first));
    EXPECT_EQ(sounds(), (std::vector<Sound>{{18, collector, 255}}));
    EXPECT_EQ(flow->panels, (std::vector<std::pair<uint32_t, uint32_t>>{{0, 1}}));
}

// 205 takes of item 85 stop kItemsU at 100 with one player and at 200 when the second player word
// is nonzero. sounds() drains the queue on every pass.
TEST_F(PickupTest, TheUCounterStopsAtItsLimit) {
    for (const bool two : {false, true}) {
        MEM_WU(obj::kPlayer2) = two ? collector : 0;
        MEM_H(anim::kItemsU) = 0;
        for (int i = 0; i < 205; i++) {
            take(item(85));
            sounds();
        }
        EXPECT_EQ(MEM_H(anim::kItemsU), two ? 200 : 100);
    }
    const uint32_t marked = item(130);
    MEM_H(anim::kItemsU) = 0;
    take(marked);
    // Item 130 gets k0x68 set to 1 when it is taken.
    EXPECT_EQ(MEM_H(shape(marked) + s::k0x68), 1);
}

// Starting from 8, the 10th bonus item wraps the count to 0, adds one bonus and sets message 125.
TEST_F(PickupTest, EveryTenthBonusItemEarnsABonus) {
    MEM_H(anim::kBonusItems) = 8;
    take(item(143));
    EXPECT_EQ(MEM_H(anim::kBonusItems), 9);
    take(item(144));
    EXPECT_EQ(MEM_H(anim::kBonusItems), 0);
    EXPECT_EQ(MEM_H(anim::kBonuses), 1);
    EXPECT_EQ(MEM_W(util::kCurrentMessage), 125);
}

// Power-up timing lives in kHalf9C. Type 79 leaves it alone, while type 149 raises it to the 1800
// cap, sets collector flag k0x80 and copies 1800 to both power copies.
TEST_F(PickupTest, PowerUpsMatchTheFormAndNeedTimeLeft) {
    MEM_H(state + pl::kHalf9C) = 10;
    const uint32_t early = item(78);
    take(early);
    EXPECT_FALSE(collected(early)) << "10 or less: nothing";
    MEM_H(state + pl::kHalf9C) = 1500;
    take(item(79));
    EXPECT_EQ(MEM_H(state + pl::kHalf9C), 1500) << "another form's item";
    take(item(149));
    EXPECT_EQ(MEM_H(state + pl::kHalf9C), 1800) << "at most 1800";
    EXPECT_NE(MEM_WU(collector + obj::kFlags) & obj::flag::k0x80, 0u);
    EXPECT_EQ(MEM_H(anim::kPowerCopyA), 1800);
    EXPECT_EQ(MEM_H(anim::kPowerCopyB), 1800);
}

TEST_F(PickupTest, EnergyItemsAndCollectorsThatTakeNothing) {
    // Energy in kHalf9E rises from 1900 to 2000. The sound id comes from the half word at
    // kSurfacingSounds + 2.
    MEM_H(state + pl::kHalf9E) = 1900;
    MEM_HU(fw::kSurfacingSounds + 2) = 77;
    const uint32_t energy = item(11, 7);
    take(energy);
    EXPECT_EQ(MEM_H(state + pl::kHalf9E), 2000);
    EXPECT_EQ(MEM_H(anim::kEnergyCopyB), 2000);
    EXPECT_EQ(MEM_WU(shape(energy) + s::kToucher), collector);
    EXPECT_EQ(sounds(), (std::vector<Sound>{{77, collector, 255}}));
    // While the collector is in animation 23 or 74, a type 82 item is not taken.
    for (const uint8_t animation : {23, 74}) {
        MEM_BU(rec(collector) + a::kCurrent) = animation;
        const uint32_t missed = item(82);
        take(missed);
        EXPECT_FALSE(collected(missed)) << int(animation);
    }
}

// ---- Damage, weakness and vectors ---------------------------------------------------------

TEST_F(ContactTest, DamageBySetting) {
    // At setting 0, damage is multiplied by 3 / 2 (3 gives 4) and is at least 1 (0 gives 1), and
    // doubling 3 gives 8. At setting 2, both 3 and 2 give 1. At setting 1, 9 gives 4 with doubled
    // = 0x10000, the same as an undoubled halving.
    struct Case {
        uint8_t setting;
        int32_t damage;
        uint32_t doubled;
        int32_t dealt;
    };
    for (const Case c : {Case{0, 1, 0, 1}, Case{0, 3, 0, 4}, Case{2, 3, 0, 1}, Case{2, 2, 0, 1}, Case{0, 3, 1, 8},
                         Case{0, 0, 0, 1}, Case{1, 9, 0x10000, 4}}) {
        // A new target is added in each case without resetting memory, and every case starts from
        // life 100.
        const uint32_t target = body({.kind = 6});
        MEM_H(shape(target) + s::kLife) = 100;
        MEM_BU(anim::kDamageSetting) = c.setting;
        call(func_800695E0, {target, shape(target), static_cast<uint32_t>(c.damage), c.doubled});
        EXPECT_EQ(MEM_H(shape(target) + s::kLife), 100 - c.dealt)
            << "setting " << int(c.setting) << " damage " << c.damage;
    }
}

TEST_F(ContactTest, LastHitPointsAndHurtVoices) {
    const uint32_t target = body({.type = 7});
    MEM_H(shape(target) + s::kLife) = 2;
    // Voice table rows are 12 bytes per type, so this is the entry for type 7.
    MEM_W(anim::kVoiceTable + 12 * 7) = 401;
    // 2 becomes 3 at setting 0, taking life 2 to -1. That requests animation 23 and queues no
    // voice.
    call(func_800695E0, {target, shape(target), 2, 0}); // 3
    EXPECT_EQ(MEM_H(shape(target) + s::kLife), -1);
    EXPECT_EQ(MEM_BU(rec(target) + a::kRequested), 23u);
    EXPECT_TRUE(sounds().empty()) << "beaten: nothing else";

    MEM_H(shape(target) + s::kLife) = 3;
    MEM_BU(rec(target) + a::kRequested) = 2;
    // Life reaching exactly 0 counts as hurt, not beaten. It sets the top bit of kFlags2, keeps
    // the requested animation and plays the type's voice 401.
    call(func_800695E0, {target, shape(target), 2, 0});
    EXPECT_EQ(MEM_H(shape(target) + s::kLife), 0) << "exactly used up: only hurt";
    EXPECT_NE(MEM_WU(target + obj::kFlags2) & 0x80000000u, 0u);
    EXPECT_EQ(MEM_BU(rec(target) + a::kRequested), 2u);
    EXPECT_EQ(sounds(), (std::vector<Sound>{{401, target, 255}})) << "the only voice";

    // A type 58 target with k0x5B at 2 plays 567 instead of a voice-table entry.
    const uint32_t diver = body({.type = 58});
    MEM_H(shape(diver) + s::kLife) = 50;
    MEM_BU(shape(diver) + s::k0x5B) = 2;
    call(func_800695E0, {diver, shape(diver), 2, 0});
    EXPECT_EQ(sounds(), (std::vector<Sound>{{567, diver, 255}}));
}

TEST_F(ContactTest, WeaknessBits) {
    struct Case {
        uint8_t bits;
        uint32_t mode;
        bool player_attacker;
        uint8_t animation;
        uint8_t target_kind;
        uint32_t weak;
    };
    // The weakness byte for target type 9 is read at kWeakness + 9. In mode 0, bit 0x1 counts as
    // weak and 0x2 does not, while mode 1 takes 0x2. In mode 2 with a player attacker, 0x8 counts
    // only in animation 64 and 0x4 only outside it. A non-player attacker in mode 2, or a kind 6
    // target in mode 0, is weak even with no bits set.
    for (const Case c : {Case{0x1, 0, true, 2, 2, 1}, Case{0x2, 0, true, 2, 2, 0}, Case{0x2, 1, true, 2, 2, 1},
                         Case{0xC, 2, true, 25, 2, 1}, Case{0xC, 2, true, 64, 2, 1}, Case{0x8, 2, true, 25, 2, 0},
                         Case{0x8, 2, true, 64, 2, 1}, Case{0x4, 2, true, 64, 2, 0}, Case{0x4, 2, true, 25, 2, 1},
                         Case{0x0, 2, false, 25, 2, 1}, Case{0x0, 0, true, 2, 6, 1}}) {
        const uint32_t attacker = body({.kind = static_cast<uint8_t>(c.player_attacker ? 1 : 2)});
        const uint32_t target = body({.kind = c.target_kind, .type = 9});
        MEM_BU(anim::kWeakness + 9) = c.bits;
        MEM_BU(rec(attacker) + a::kCurrent) = c.animation;
        EXPECT_EQ(call(func_800697B8, {attacker, target, c.mode}).v0_32(), c.weak)
            << "bits " << int(c.bits) << " mode " << c.mode << " animation " << int(c.animation);
    }
}

TEST_F(ContactTest, VectorRoutines) {
    const uint32_t v = 0x80380000, w = 0x80380010;
    MEM_W(v) = 3;
    MEM_W(v + 4) = 4;
    MEM_W(v + 8) = 0;
    // Scales to length 1024: (3, 4, 0) has length 5, giving 3 × 1024 / 5 = 614 and 4 × 1024 / 5 =
    // 819 after truncation.
    call(func_80066D48, {v});
    EXPECT_EQ(std::vector<int32_t>({MEM_W(v), MEM_W(v + 4), MEM_W(v + 8)}), (std::vector<int32_t>{614, 819, 0}));
    MEM_W(w) = 0;
    MEM_W(w + 4) = 0;
    MEM_W(w + 8) = 0;
    call(func_80066D48, {w});
    EXPECT_EQ(MEM_W(w), 0) << "a zero vector stays";
    MEM_W(w) = 14;
    MEM_W(w + 4) = 19;
    MEM_W(w + 8) = -1;
    // Writes the first argument minus the third into the second, here in place: (614, 819, 0) −
    // (14, 19, -1) = (600, 800, 1).
    call(func_80066CF0, {v, v, w});
    EXPECT_EQ(std::vector<int32_t>({MEM_W(v), MEM_W(v + 4), MEM_W(v + 8)}), (std::vector<int32_t>{600, 800, 1}));
    // Direction between shapes: from the second's centre to the first's.
    const uint32_t first = body({.x = 10, .z = 4, .centre = 6});
    const uint32_t second = body({.x = 10, .y = 0, .z = 0});
    // The first body's centre height 6 is added to its Z of 4, giving the difference (0, 0, 10),
    // which is scaled to length 1024.
    call(func_8006D1D0, {shape(first), shape(second), v});
    EXPECT_EQ(std::vector<int32_t>({MEM_W(v), MEM_W(v + 4), MEM_W(v + 8)}), (std::vector<int32_t>{0, 0, 1024}));
}

} // namespace

} // namespace contacts_test
