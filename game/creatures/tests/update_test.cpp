// The common creature update: early returns, retracing, the station pause, the pending
// mode, the leash, the floor and ceiling clamp and the attack decision.
#include "fixture.h"

#include <game/creatures/testing/level.h>
#include <game/lib/functions.h>

#include <gtest/gtest.h>

namespace update_test {

using namespace game;
using namespace game::creatures;
using namespace game::creatures::testing;
using Point = std::array<int32_t, 3>;

// Fixture for the common update with the player 100 units along x as target. The script loops
// forever waiting 1000 frames, so it never ends during a test. A leash of 1000 keeps the player
// inside unless a test lowers it.
class Update : public CreatureTest {
protected:
    void SetUp() override {
        CreatureTest::SetUp();
        // Installs func_800602F8 at kCentreDistance, so calls through that address run that
        // function.
        vantor::put_function(kCentreDistance, func_800602F8);
        level = std::make_unique<LevelBuilder>(world->objects());
        level_fakes = std::make_unique<LevelFakes>(*level);
        ScriptAssembler s(0x80500000);
        s.label("a").op(op::kWaitFrames, {1000}).op(op::kBackToA);
        script = s.put(rdram);
        player = world->player(0, 100 << 10, 0, 0);
        CreatureSpec spec;
        spec.script = script;
        c = world->creature(spec);
        MEM_WU(c.creature + cr::kTarget) = player.object;
        MEM_BU(c.creature + cr::kRetarget) = 100;
        MEM_W(c.creature + cr::kLeash) = 1000;
        MEM_H(c.creature + cr::kWaitCounter) = 500;
        MEM_H(c.creature + cr::kAttackMode) = 0;
    }
    void TearDown() override {
        level_fakes.reset();
        CreatureTest::TearDown();
    }
    void update() { call(func_80044764, {c.object}); }
    // Copies size bytes from emulated memory so a record can be compared before and after an
    // update.
    std::vector<uint8_t> bytes(uint32_t addr, uint32_t size) const {
        std::vector<uint8_t> out(size);
        for (uint32_t i = 0; i < size; i++) out[i] = MEM_BU(addr + i);
        return out;
    }

    std::unique_ptr<LevelBuilder> level;
    std::unique_ptr<LevelFakes> level_fakes;
    uint32_t script = 0;
    Body player{}, c{};
};

// Types 7, 42 and 53 return before anything else runs. The whole 0x128-byte creature record and
// the 0x70-byte shape stay as they were.
TEST_F(Update, SomeCreaturesAreLeftAloneAndHitAnimationsStopAfterTheLimitValue) {
    MEM_H(c.shape + sh::kLimitA) = 11;
    MEM_H(c.shape + sh::kLimitB) = 22;
    for (uint8_t type : {7, 42, 53}) {
        MEM_BU(c.object + obj::kType) = type;
        const auto creature = bytes(c.creature, 0x128), shape = bytes(c.shape, 0x70);
        update();
        EXPECT_EQ(bytes(c.creature, 0x128), creature) << int(type);
        EXPECT_EQ(bytes(c.shape, 0x70), shape) << int(type);
    }
    EXPECT_TRUE(level_fakes->solid_contacts.empty()) << "not even the collision test runs";

    // For type 3 each tuple is (current animation, requested animation, hit byte, expected
    // halfword 0x44). With hit 1 the halfword takes limit B (22); in the other two cases it takes
    // limit A (11). The collision test runs once per update and the creature record is left
    // untouched.
    MEM_BU(c.object + obj::kType) = 3;
    for (const auto& [current, requested, hit, limit] :
         {std::tuple<uint8_t, uint8_t, uint8_t, int16_t>{21, 3, 0, 11}, {3, 24, 1, 22}, {20, 20, 0, 11}}) {
        MEM_BU(c.model + obj::anim::kCurrent) = current;
        MEM_BU(c.model + obj::anim::kRequested) = requested;
        MEM_BU(c.shape + sh::k0x5A) = hit;
        const auto creature = bytes(c.creature, 0x128);
        const size_t contacts = level_fakes->solid_contacts.size();
        update();
        EXPECT_EQ(level_fakes->solid_contacts.size(), contacts + 1);
        EXPECT_EQ(h(c.shape + sh::k0x44), limit);
        EXPECT_EQ(bytes(c.creature, 0x128), creature);
    }
}

// The trail is ten 12-byte points along x at 1000, 1300 … 3700 units. retrace() puts the creature
// in state 2009 with the given read and write indices.
TEST_F(Update, RetracingTheTrail) {
    MEM_BU(c.model + obj::anim::kCurrent) = 8;
    MEM_W(c.creature + cr::kSpeed) = 3072;
    MEM_BU(c.creature + cr::kMoveAnim) = 6;
    for (int i = 0; i < 10; i++) {
        set_point(c.creature + cr::kTrail + 12 * i, (1000 + 300 * i) << 10, 0, 0);
    }
    auto retrace = [&](int8_t read, uint8_t write) {
        MEM_H(c.creature + cr::kMoveState) = 2009;
        MEM_B(c.creature + cr::kTrailRead) = read;
        MEM_BU(c.creature + cr::kTrailWrite) = write;
    };
    // Stuck: the counter rises to 10, the next frame gives up the trail.
    retrace(4, 7);
    MEM_H(c.creature + cr::kTurnRate) = 180;
    MEM_H(c.creature + cr::kStuck) = 0;
    // Each frame the stuck counter rises by one while the state stays 2009. The turn rate rises
    // once, from 180 to 231, and 231 is no longer below 204.
    for (int frame = 1; frame <= 10; frame++) {
        update();
        ASSERT_EQ(h(c.creature + cr::kMoveState), 2009);
        EXPECT_EQ(h(c.creature + cr::kStuck), frame);
    }
    EXPECT_EQ(h(c.creature + cr::kTurnRate), 231) << "raised by 51 while below 204";
    EXPECT_EQ(b(c.model + obj::anim::kRequested), 6u);
    // The eleventh frame leaves the trail: state 2001, counter 0, and read index 6, one before
    // write index 7.
    update();
    EXPECT_EQ(h(c.creature + cr::kMoveState), 2001);
    EXPECT_EQ(h(c.creature + cr::kStuck), 0);
    EXPECT_EQ(MEM_B(c.creature + cr::kTrailRead), 6);

    // Near the point being walked to, the read index steps back; when it reaches the
    // newest point the creature goes home.
    MEM_W(c.shape + sh::k0x28) = 5; // progress
    retrace(4, 7);
    // Trail point 4 is moved to the origin, so the creature is near it and the read index steps
    // from 4 to 3.
    set_point(c.creature + cr::kTrail + 12 * 4, 0, 0, 0);
    update();
    EXPECT_EQ(MEM_B(c.creature + cr::kTrailRead), 3);
    EXPECT_EQ(h(c.creature + cr::kMoveState), 2009);
    // Read index 0 wraps back to 9 over the ten points. That is the newest point, so the creature
    // goes home.
    retrace(0, 0);
    set_point(c.creature + cr::kTrail, 0, 0, 0);
    MEM_W(c.creature + cr::kLeash) = 50; // the target outside: the leash keeps 2006
    update();
    EXPECT_EQ(h(c.creature + cr::kMoveState), 2006) << "0 steps back to 9, the newest point";
    EXPECT_EQ(MEM_B(c.creature + cr::kTrailRead), 9);

    retrace(4, 7);
    MEM_W(c.creature + cr::kLeash) = 1000;
    MEM_W(c.creature + cr::kSpeed) = 0;
    update();
    EXPECT_EQ(h(c.creature + cr::kMoveState), 2001) << "a creature that may not move stops retracing";
}

// A countdown of 5 on a territorial station clears the velocity and leaves the heading rate at 7.
// There is no attack animation 25, even with chance 1000, which otherwise attacks every frame.
// Clearing the countdown with speed 4096 lets the creature move again.
TEST_F(Update, APositiveStationPauseHoldsATerritorialCreatureStill) {
    level->placement(rdram, c.object, {.flags_b = placement::kTerritorial});
    const uint32_t z = level->station(rdram, c.object);
    MEM_W(c.creature + cr::kTerritory) = 1000; // the player is inside
    MEM_H(z + station::kCountdown) = 5;
    MEM_H(c.creature + cr::kAttackMode) = 4;
    MEM_H(c.creature + cr::kAttackChance) = 1000;
    set_point(c.shape + sh::kVelX, 100, 200, 300);
    MEM_H(c.instance + obj::pose::kRateHeading) = 7;
    update();
    EXPECT_EQ(point(c.shape + sh::kVelX), (Point{0, 0, 0}));
    EXPECT_EQ(h(c.instance + obj::pose::kRateHeading), 7) << "no turn";
    EXPECT_NE(b(c.model + obj::anim::kRequested), 25u) << "no attack";
    MEM_H(z + station::kCountdown) = 0;
    MEM_W(c.creature + cr::kSpeed) = 4096;
    update();
    EXPECT_NE(point(c.shape + sh::kVelX), (Point{0, 0, 0}));
}

// At exactly 600 units, pending mode 1004 waits and the mode stays 1001. At 601 units it becomes
// the mode and the pending field clears.
TEST_F(Update, ThePendingModeTakesOverBeyond600Units) {
    MEM_H(c.creature + cr::kPendingMode) = 1004;
    set_point(player.shape, 600 << 10, 0, 0);
    update();
    EXPECT_EQ(h(c.creature + cr::kMode), 1001);
    EXPECT_EQ(h(c.creature + cr::kPendingMode), 1004);
    set_point(player.shape, 601 << 10, 0, 0);
    update();
    EXPECT_EQ(h(c.creature + cr::kMode), 1004);
    EXPECT_EQ(h(c.creature + cr::kPendingMode), 0);
}

TEST_F(Update, TheLeashTurnsTheCreatureHome) {
    MEM_W(c.creature + cr::kSpeed) = 4096;
    MEM_W(c.creature + cr::kLeash) = 300;
    // Target outside, counter 0, creature inside: the counter stays 0 and it still moves.
    set_point(player.shape, 400 << 10, 0, 0);
    set_point(c.shape + sh::kVelX, 0, 0, 0);
    update();
    EXPECT_EQ(h(c.creature + cr::kLeashCounter), 0);
    EXPECT_NE(point(c.shape + sh::kVelX), (Point{0, 0, 0}));
    EXPECT_EQ(h(c.creature + cr::kMoveState), 2001);

    // The creature outside too: the counter rises.
    set_point(c.shape, -(350 << 10), 0, 0);
    // At -350 units the creature is now also outside the 300 leash, so the leash counter becomes
    // 1.
    update();
    EXPECT_EQ(h(c.creature + cr::kLeashCounter), 1);
    // With the counter positive the creature heads home, or straight at the target when
    // it is already near home.
    update();
    EXPECT_EQ(h(c.creature + cr::kMoveState), 2006);
    // At 100 units from home the creature counts as near home, so state 2005 becomes 2001.
    set_point(c.shape, 100 << 10, 0, 0);
    MEM_H(c.creature + cr::kMoveState) = 2005;
    update();
    EXPECT_EQ(h(c.creature + cr::kMoveState), 2001);

    // The target back inside: 2006 becomes 2001 and the counter clears.
    set_point(player.shape, 100 << 10, 0, 0);
    MEM_H(c.creature + cr::kMoveState) = 2006;
    update();
    EXPECT_EQ(h(c.creature + cr::kMoveState), 2001);
    EXPECT_EQ(h(c.creature + cr::kLeashCounter), 0);
}

// Outside the leash, with turn rate 0 and the goal at its own position, only the heading decides.
// Facing home gives velocity; facing away leaves it zero.
TEST_F(Update, FacingAwayFromHomeOutsideTheLeashStopsTheThrust) {
    MEM_W(c.creature + cr::kSpeed) = 4096;
    MEM_W(c.creature + cr::kLeash) = 300;
    set_point(player.shape, 0, 0, 0);
    set_point(c.shape, -(350 << 10), 0, 0);
    set_point(c.creature + cr::kGoal, -(350 << 10), 0, 0);
    MEM_H(c.creature + cr::kTurnRate) = 0;
    // Heading 3072 faces +x, towards home; heading 1024 faces away.
    for (const auto& [heading, moves] : {std::pair<int16_t, bool>{3072, true}, {1024, false}}) {
        MEM_H(c.instance + obj::pose::kHeading) = heading;
        set_point(c.shape + sh::kVelX, 0, 0, 0);
        update();
        EXPECT_EQ(point(c.shape + sh::kVelX) != (Point{0, 0, 0}), moves) << heading;
    }
}

// Radius 4 and surface at 1000 units. With the ceiling flag, z is held at most surface - radius ×
// k, where k is 512 for type 3 and 1536 for type 37. With flag 0x2000, z is held at least surface
// + radius × 1024. Values already on the allowed side pass unchanged.
TEST_F(Update, FloorAndCeilingClamps) {
    struct Case {
        uint32_t flags, flags2;
        uint8_t type;
        int32_t z, expected;
    };
    const int32_t surface = 1000 << 10;
    MEM_H(c.shape + sh::kRadius) = 4;
    MEM_W(c.shape + sh::kSurface) = surface;
    for (const Case k : {Case{0, obj::flag2::kCeilingClamp, 3, surface, surface - 4 * 512},
                         Case{0, obj::flag2::kCeilingClamp, 37, surface, surface - 4 * 1536},
                         Case{0, obj::flag2::kCeilingClamp, 37, surface - 10000, surface - 10000},
                         Case{obj::flag::k0x2000, 0, 3, 0, surface + 4 * 1024},
                         Case{obj::flag::k0x2000, 0, 3, surface + 9000, surface + 9000}}) {
        MEM_WU(c.object + obj::kFlags) = k.flags;
        MEM_WU(c.object + obj::kFlags2) = k.flags2;
        MEM_BU(c.object + obj::kType) = k.type;
        MEM_W(c.shape + sh::kZ) = k.z;
        call(func_80043F68, {c.object, c.shape, c.model});
        EXPECT_EQ(sw(c.shape + sh::kZ), k.expected) << k.flags << " " << k.flags2 << " " << int(k.type);
    }
    // On surface 2 without either: animation 23, bit 0x8 and list 1 left.
    MEM_WU(c.object + obj::kFlags) = obj::flag::k0x8 | obj::flag::kActive;
    MEM_WU(c.object + obj::kFlags2) = 0;
    // Links the object into list 1, so its removal shows in list head 1 and in bit 0x2 of its list
    // mask.
    world->objects().link(c.object, 1);
    MEM_BU(c.shape + sh::k0x5B) = 2;
    call(func_80043F68, {c.object, c.shape, c.model});
    EXPECT_EQ(b(c.model + obj::anim::kRequested), 23u);
    EXPECT_EQ(w(c.object + obj::kFlags), obj::flag::kActive);
    EXPECT_EQ(MEM_HU(c.object + obj::kListsIn) & 2, 0);
    EXPECT_EQ(w(obj::list_head(1)), 0u);
}

TEST_F(Update, AttackDecisions) {
    // decide() sets requested animation 3 and wait counter 9 first. Animation 25 afterwards means
    // an attack, and the counter shows whether it was reset.
    auto decide = [&] {
        MEM_BU(c.model + obj::anim::kRequested) = 3;
        MEM_H(c.creature + cr::kWaitCounter) = 9;
        call(func_80044E64, {c.instance, c.creature, c.model, c.shape, player.shape});
        return b(c.model + obj::anim::kRequested) == 25;
    };
    // While the mode word is set the draw of 1000 is the frame counter mod 1000.
    MEM_W(0x800A1A70) = 1;
    // With chance 0, frames 0 and 1000 give draw 0 and attack; frames 1 and 999 do not. An attack
    // also sets the wait counter to 0.
    MEM_H(c.creature + cr::kAttackMode) = 4;
    MEM_H(c.creature + cr::kAttackChance) = 0;
    for (const auto& [frame, attacks] : {std::pair{0u, true}, {1000u, true}, {1u, false}, {999u, false}}) {
        MEM_WU(obj::kFrameCounter) = frame;
        EXPECT_EQ(decide(), attacks) << frame;
        EXPECT_EQ(h(c.creature + cr::kWaitCounter), attacks ? 0 : 9);
    }
    MEM_W(0x800A1A70) = 0;
    MEM_H(c.creature + cr::kAttackChance) = 1000;
    // Thirty different seeds with chance 1000 check that no random draw misses.
    for (uint32_t round = 0; round < 30; round++) {
        seed(round * 0x9E3779B9u, round);
        EXPECT_TRUE(decide()) << "chance 1000: every frame";
    }
    // By mode: distance 50 against attack distance 60, the target 1024 off the heading with
    // half-angle 512 (outside) or 1100 (inside).
    MEM_H(c.creature + cr::kTargetDistance) = 50;
    MEM_H(c.creature + cr::kAttackDistance) = 60;
    MEM_H(c.instance + obj::pose::kHeading) = 0; // player at +x: angle of A - B is 3072
    struct Case {
        int16_t mode, half;
        bool attacks;
    };
    // Modes 1 and 5 attack even with the target outside the half-angle. Modes 2 and 3 need
    // half-angle 1100, which covers the 1024 offset. Mode 6 attacks at 1100, and modes 0 and 7 do
    // not attack.
    for (const Case k :
         {Case{1, 512, true}, Case{5, 512, true}, Case{2, 512, false}, Case{2, 1100, true}, Case{3, 512, false},
          Case{3, 1100, true}, Case{6, 1100, true}, Case{0, 1100, false}, Case{7, 1100, false}}) {
        MEM_H(c.creature + cr::kAttackMode) = k.mode;
        MEM_H(c.creature + cr::kHalfAngle) = k.half;
        EXPECT_EQ(decide(), k.attacks) << k.mode << " " << k.half;
    }
    MEM_H(c.creature + cr::kAttackDistance) = 50;
    MEM_H(c.creature + cr::kAttackMode) = 1;
    EXPECT_FALSE(decide()) << "50 is not below 50";
}

// With state 2007 and mode 5 the update gets past the move step, then stops the game on the
// missing target. The stop message names func_80044764.
TEST_F(Update, AnAttackingCreatureStopsWithoutATarget) {
    MEM_H(c.creature + cr::kAttackMode) = 3;
    MEM_BU(c.creature + cr::kRetarget) = 100;
    MEM_WU(c.creature + cr::kTarget) = 0;
    MEM_H(c.creature + cr::kAttackMode) = 5; // the move step needs no target
    MEM_H(c.creature + cr::kMoveState) = 2007;
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(update(), test_support::GameStopped);
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("func_80044764"), std::string::npos);
}

} // namespace update_test
