// Teleport: the far-away test, the hide and release routines, the warp driver that waits,
// and whole teleports of a creature and of a player through the kind dispatch, with the
// game's own creation and kind-9 set-up for the controllers of the two acts.
#include "effects_fixture.h"

#include <game/creatures/testing/animation.h>
#include <game/draw/functions.h>

#include <test_support/fake_function.h>

#include <vantor/sections.h>

#include <gtest/gtest.h>

namespace teleport_test {

namespace {

using namespace game;
using namespace game::fx;
using effects_test::EffectTest;
using game::effects::testing::CreationLog;
using game::effects::testing::LevelNeighbourFakes;
namespace s = obj::shape;

// Tests the teleport sequence by building targets with the world builder, attaching a kind-2 warp
// driver helper, and stepping frames while recording each frame's teleport state, alpha and hidden
// test. SetUp installs the 3D distance function and the level-neighbour fakes, so releases and
// placement walks land in vectors that the tests read. A target's state byte reads 20 while fading
// out, 19 while hidden or fading in, and 0 once back. `frames_in` turns a recorded trace into the
// 1-based frame numbers of one state. `kHelperSlots` gives both helper kinds a shape (bit 2) and a
// data record (bit 7).
constexpr uint16_t kHelperSlots = (1u << 2) | (1u << 7); // shape and data record

class Teleport : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        vantor::put_function(0x80060528, func_80060528); // the 3D distance
        level = std::make_unique<LevelNeighbourFakes>();
        log = &world->watch_creations();
        world->describe_helper(1, 0x800486FC, kHelperSlots);
        world->describe_helper(2, 0x8004920C, kHelperSlots);
        world->describe_effect(9, 0, -1, 0, 0x40); // the controller's sparks
        // Both release words start at -1, which the release routine skips (see the `{-1, -1}`
        // case). A teleport therefore releases only what a test writes there.
        MEM_W(kReleaseWord1) = -1;
        MEM_W(kReleaseWord2) = -1;
    }
    void TearDown() override {
        // Drops the level fakes before the base teardown, the reverse of SetUp's order.
        level.reset();
        EffectTest::TearDown();
    }
    // A target of `kind` at a whole-unit position: lists 0, 1 and 6, full scale.
    uint32_t target(uint8_t kind, int32_t x, int32_t y, int32_t z) {
        const uint32_t t = world->builder().add({.kind = kind,
                                                 .type = 3,
                                                 .x = x << 10,
                                                 .y = y << 10,
                                                 .z = z << 10,
                                                 .lists = 0x0043,
                                                 .anim = true,
                                                 .pose = true});
        // Radius 20 is what the creature test doubles to raise its controller by 40. Scale 1024 on
        // each axis is full size, the value a completed fade-in restores.
        MEM_H(shape(t) + s::kRadius) = 20;
        for (uint32_t k = 0; k < 3; k++) MEM_H(pose(t) + obj::pose::kScaleX + 2 * k) = 1024;
        return t;
    }
    // The warp driver of `t` to a whole-unit destination and heading.
    uint32_t warp(uint32_t t, int32_t x, int32_t y, int32_t z, int32_t heading) {
        const uint32_t w = world->create(obj::kind::kHelper, 2);
        MEM_WU(w + obj::kParent) = t;
        const uint32_t d = data(w);
        // Whole units are shifted left by 10. The three destination coordinates are consecutive
        // words 4 bytes apart.
        MEM_W(d + warp::kDestination) = x << 10;
        MEM_W(d + warp::kDestination + 4) = y << 10;
        MEM_W(d + warp::kDestination + 8) = z << 10;
        MEM_W(d + warp::kHeading) = heading;
        return w;
    }
    uint8_t state(uint32_t t) const { return MEM_BU(shape(t) + s::kTeleport); }
    bool hidden(uint32_t t) const {
        // All three must hold: flag `k0x20` set, list bit 1 no longer wanted, and the
        // not-targetable flag set.
        return (flags(t) & obj::flag::k0x20) != 0 && (MEM_HU(t + obj::kListsWanted) & 0x2) == 0 &&
               (MEM_WU(t + obj::kFlags2) & obj::flag2::kNotTargetable) != 0;
    }
    void place(uint32_t o, int32_t x, int32_t y, int32_t z) {
        MEM_W(shape(o) + s::kX) = x << 10;
        MEM_W(shape(o) + s::kY) = y << 10;
        MEM_W(shape(o) + s::kZ) = z << 10;
    }

    struct Frame {
        uint8_t state;
        int32_t alpha;
        bool hidden;
    };
    std::vector<Frame> run(uint32_t t, int frames) {
        std::vector<Frame> out;
        for (int f = 0; f < frames; f++) {
            world->run_frame();
            // Samples after the frame, so entry i describes frame i + 1.
            out.push_back({state(t), alpha(t), hidden(t)});
        }
        return out;
    }
    // The frames (from 1) whose state is `st`.
    static std::vector<int> frames_in(const std::vector<Frame>& trace, uint8_t st) {
        std::vector<int> out;
        for (size_t i = 0; i < trace.size(); i++) {
            if (trace[i].state == st) out.push_back(static_cast<int>(i) + 1);
        }
        return out;
    }

    std::unique_ptr<LevelNeighbourFakes> level;
    CreationLog* log = nullptr;
};

TEST_F(Teleport, TheLevelNeighbourFakesKeepTheirContracts) {
    game::effects::testing::placement_walk_contract(rdram, ctx);
    game::effects::testing::release_contract(rdram, ctx);
    // The walk contract leaves exactly one recorded walk in the fakes.
    EXPECT_EQ(level->walks.size(), 1u);
}

TEST_F(Teleport, FarEnoughForPlayersParkedObjectsAndAt400Units) {
    const uint32_t player = world->add_player(1000, 0, 0);
    struct Case {
        uint8_t kind;
        uint32_t flags2;
        int32_t player_at, other_at; // whole units along x from the object
        uint32_t far;
    };
    // Kind 1 and a parked object count as far whatever the distances. Otherwise both the player
    // and the list-6 object must be at least 400 units away; 399 counts as near.
    const Case cases[] = {
        {1, 0, 0, 0, 1},      {2, obj::flag2::kParked, 0, 0, 1},
        {2, 0, 399, 5000, 0}, {2, 0, 400, 5000, 1},
        {2, 0, 5000, 399, 0}, {2, 0, 5000, 400, 1},
    };
    const uint32_t other = world->builder().add({.kind = 6, .type = 9, .lists = 0x0041});
    for (const Case& c : cases) {
        const uint32_t o = world->builder().add({.kind = c.kind, .type = 3, .lists = 0x0041, .flags2 = c.flags2});
        place(player, c.player_at, 0, 0);
        place(other, c.other_at, 0, 0);
        EXPECT_EQ(call(func_8004862C, {o}).v0_32(), c.far) << int(c.kind) << " " << c.player_at << " " << c.other_at;
        // Moves the tested object aside so it is not the nearest object in later cases.
        place(o, 20000, 0, 0); // out of the next cases' way
    }
    // An untargetable object leaves every list-6 object out of its search.
    const uint32_t hidden_one = world->builder().add({.kind = 2, .type = 3, .flags2 = obj::flag2::kNotTargetable});
    // The list-6 object at 10 units would count as near, but the untargetable object ignores it,
    // and the player at 400 is far.
    place(player, 400, 0, 0);
    place(other, 10, 0, 0);
    EXPECT_EQ(call(func_8004862C, {hidden_one}).v0_32(), 1u);
}

TEST_F(Teleport, TheSmallRoutinesHideReleaseAndWalk) {
    const uint32_t t = target(2, 0, 0, 0);
    // States 0, 20 and 21 leave the target visible at full alpha. Only state 19 hides it, zeroes
    // alpha and clears list bit 1 from the lists it is in.
    for (const uint8_t st : {0, 20, 21}) {
        MEM_BU(shape(t) + s::kTeleport) = st;
        call(func_80048694, {t});
        EXPECT_FALSE(hidden(t));
        EXPECT_EQ(alpha(t), 255);
    }
    MEM_BU(shape(t) + s::kTeleport) = 19;
    call(func_80048694, {t});
    EXPECT_TRUE(hidden(t));
    EXPECT_EQ(alpha(t), 0);
    EXPECT_EQ(MEM_HU(t + obj::kListsIn) & 0x2, 0) << "the list bits are applied";

    struct Case {
        int32_t first, second;
        std::vector<uint32_t> released1, released2;
    };
    // A word of -1 is skipped, while 0 is released like any other value. Each call leaves both
    // words at -1 afterwards.
    for (const Case& c : {Case{3, -1, {3}, {}}, Case{-1, 9, {}, {9}}, Case{0, 0, {0}, {0}}, Case{-1, -1, {}, {}}}) {
        level->released1.clear();
        level->released2.clear();
        MEM_W(kReleaseWord1) = c.first;
        MEM_W(kReleaseWord2) = c.second;
        call(func_8007B86C);
        EXPECT_EQ(level->released1, c.released1);
        EXPECT_EQ(level->released2, c.released2);
        EXPECT_EQ(MEM_W(kReleaseWord1), -1);
        EXPECT_EQ(MEM_W(kReleaseWord2), -1);
    }
    call(func_8007FFFC);
    ASSERT_EQ(level->walks.size(), 1u);
    EXPECT_EQ(level->walks[0], (std::array<uint32_t, 4>{1, 0, 0, 0}));
}

TEST_F(Teleport, TheWarpDriverWaitsInAnyOtherStateAndHoldsItsTargetStill) {
    const uint32_t t = target(2, 0, 0, 0);
    const uint32_t w = warp(t, 100, 0, 0, 0);
    world->run_frame();
    EXPECT_EQ(state(t), 20);
    // The first frame has already moved the state to 20. After that, states 19, 5 and 20 all leave
    // the driver waiting: it zeroes the x and z velocity but makes no kind-9 type-1 controller.
    for (const uint8_t st : {19, 5, 20}) {
        MEM_BU(shape(t) + s::kTeleport) = st;
        MEM_W(shape(t) + s::kVelX) = 500;
        MEM_W(shape(t) + s::kVelZ) = -500;
        log->calls.clear();
        for (auto& m : log->made) {
            if (m != 0) MEM_WU(m + obj::kFlags) |= obj::flag::kDead; // no controller runs here
        }
        world->run_frame();
        EXPECT_EQ(state(t), st);
        EXPECT_EQ(MEM_W(shape(t) + s::kVelX), 0);
        EXPECT_EQ(MEM_W(shape(t) + s::kVelZ), 0);
        EXPECT_EQ(log->count(9, 1), 0u);
        EXPECT_FALSE(removed(w));
    }
    // Clearing the parent link makes the driver remove itself on the next frame.
    MEM_WU(w + obj::kParent) = 0;
    world->run_frame();
    EXPECT_TRUE(removed(w)) << "without its target";
}

TEST_F(Teleport, ACreatureVanishesMovesAndReappearsOnceNoPlayerIsNear) {
    // The player stands 399 units from the destination.
    const uint32_t player = world->add_player(100 + 399, 200, 10);
    const uint32_t t = target(2, 0, 0, 0);
    MEM_H(shape(t) + s::kCentre) = 5;
    warp(t, 100, 200, 10, 777);
    // The fade-out: the driver starts it in frame 1, its controller runs from frame 2.
    const auto out = run(t, 28);
    EXPECT_EQ(frames_in(out, 20), [] {
        std::vector<int> v;
        for (int f = 1; f <= 26; f++) v.push_back(f);
        return v;
    }());
    // The controller lowers alpha by 10 a frame from frame 2: 245, 235, 225 and so on, down to 5
    // at frame 26. Its 26th step, 255 - 260, goes below 0.
    EXPECT_EQ(out[1].alpha, 245);
    EXPECT_EQ(out[3].alpha, 225);
    EXPECT_EQ(out[25].alpha, 5);
    // Frame 27, the act's 26th: the level falls below 0 (state 21) and the driver, later in
    // the list, moves the target in the same frame.
    EXPECT_EQ(out[26].state, 19);
    EXPECT_EQ(out[26].alpha, 0);
    EXPECT_EQ(out[27].state, 19) << "the fade-in controller waits";
    for (size_t f = 1; f < out.size(); f++) EXPECT_TRUE(out[f].hidden) << f + 1;
    // The width shrinks each frame but is clamped at 1. The height grows by 50 over 25 frames,
    // giving 2274.
    EXPECT_EQ(MEM_H(pose(t) + obj::pose::kScaleX), 1) << "the width never below 1";
    EXPECT_EQ(MEM_H(pose(t) + obj::pose::kScaleZ), 1024 + 25 * 50);
    ASSERT_EQ(log->count(9, 1), 2u) << "one controller per act";
    // The first controller is made at z = 2 * 20, twice the target's radius.
    EXPECT_EQ(log->calls[0].z, 40) << "raised by twice the radius";
    EXPECT_EQ(log->count(7, 9), 3u) << "three sparks round a creature";
    ASSERT_EQ(world->sounds.size(), 1u) << "on the third frame, at level 225";
    EXPECT_EQ(world->sounds[0].id, 78u);
    // At the destination.
    EXPECT_EQ(MEM_W(shape(t) + s::kX), 100 << 10);
    EXPECT_EQ(MEM_W(shape(t) + s::kPrevY), 200 << 10);
    EXPECT_EQ(MEM_H(pose(t) + obj::pose::kHeading), 777);
    EXPECT_EQ(MEM_H(pose(t) + obj::pose::kDrawnA), 777);
    EXPECT_EQ(MEM_H(shape(t) + s::kRegion), 7);
    EXPECT_EQ(MEM_WU(shape(t) + s::kFloor), 0xC0000000u);
    EXPECT_NE(flags(t) & obj::flag::kNew, 0u) << "runs its first-frame set-up again";
    EXPECT_TRUE(level->walks.empty()) << "only a player's teleport walks the placements";

    // The fade-in waits while the player is within 400 units.
    for (const Frame& f : run(t, 5)) {
        EXPECT_EQ(f.state, 19);
        EXPECT_EQ(f.alpha, 0);
        EXPECT_TRUE(f.hidden);
    }
    place(player, 100 + 400, 200, 10);
    // At 400 units the player is far. Alpha then rises by 10 a frame over 25 frames, and the 26th
    // frame restores 255 and state 0.
    const auto in = run(t, 27);
    EXPECT_EQ(frames_in(in, 19).size(), 25u);
    EXPECT_EQ(in[0].alpha, 10);
    EXPECT_EQ(in[2].alpha, 30);
    EXPECT_EQ(in[24].alpha, 250);
    EXPECT_EQ(in[25].state, 0) << "the 26th frame of the act";
    EXPECT_EQ(in[25].alpha, 255);
    EXPECT_FALSE(in[25].hidden);
    EXPECT_NE(MEM_HU(t + obj::kListsParked) & 0x2, 0);
    EXPECT_NE(MEM_HU(t + obj::kListsIn) & 0x2, 0) << "back in list 1";
    ASSERT_EQ(world->sounds.size(), 2u) << "on the third frame, at level 30";
    EXPECT_EQ(log->count(7, 9), 6u);
    for (uint32_t k = 0; k < 3; k++) EXPECT_EQ(MEM_H(pose(t) + obj::pose::kScaleX + 2 * k), 1024);
}

TEST_F(Teleport, APlayerReappearsAtOnceWalksThePlacementsAndMovesItsView) {
    game::creatures::testing::AnimationFakes animation_fakes;
    const uint32_t t = target(1, 0, 0, 0);
    MEM_WU(obj::kPlayer1) = t;
    game::creatures::testing::AnimationSet set(rdram, world->builder());
    const uint32_t standing = set.add(2, 10);
    set.add(69, 10);
    MEM_WU(pose(t) + obj::pose::kModel) = set.put();
    // An animation index of 11 that the set does not hold; the reappearing player must end on
    // animation 2.
    MEM_BU(MEM_WU(t + obj::kAnim) + obj::anim::kCurrent) = 11;
    std::vector<std::array<uint32_t, 5>> views;
    // Records the four register arguments a0 to a3 and the fifth argument from the stack at sp +
    // 0x10.
    test_support::FakeFunction view(kPlaceView, [&](uint8_t* rd, MipsContext* c) {
        uint8_t* rdram = rd;
        views.push_back({reg32(c, 4), reg32(c, 5), reg32(c, 6), reg32(c, 7), MEM_WU(sp_of(c) + 0x10)});
    });
    // A glowing orb near the player sparks every frame while the player vanishes.
    world->describe_effect(92, 0, -1, 0, 0x40);
    world->describe_piece(51, 0, 10, 0x40);
    MEM_BU(kOrbChildTypes) = 51;
    MEM_BU(kOrbChildTypes + 2) = 51;
    world->describe_effect(60, 0x80048300, 300, 5);
    // The orb is placed 30 units along x from the player at the origin.
    world->create(obj::kind::kEffect, 60, 30, 0, 0);
    // Release word 1 holds 4, which the player's teleport is expected to release.
    MEM_W(kReleaseWord1) = 4;
    const uint32_t w = warp(t, 100, 0, 0, 0);
    const auto trace = run(t, 54);
    EXPECT_EQ(frames_in(trace, 20).size(), 26u);
    // The orb runs before the driver in frame 1 and before the controller in frame 27.
    EXPECT_EQ(log->count(7, 92), 26u) << "a spark in every frame of the vanishing";
    EXPECT_EQ(log->count(7, 9), 0u) << "no sparks round a player";
    EXPECT_EQ(frames_in(trace, 19), [] {
        std::vector<int> v;
        for (int f = 27; f <= 52; f++) v.push_back(f);
        return v;
    }()) << "moved in frame 27; the fade-in runs from frame 28 at once, for 26 frames";
    EXPECT_EQ(trace[52].state, 0);
    EXPECT_FALSE(trace[52].hidden);
    ASSERT_EQ(world->sounds.size(), 2u);
    EXPECT_EQ(world->sounds[0].id, 9u);
    EXPECT_EQ(level->released1, (std::vector<uint32_t>{4}));
    ASSERT_EQ(level->walks.size(), 1u);
    EXPECT_EQ(level->walks[0], (std::array<uint32_t, 4>{1, 0, 0, 0}));
    ASSERT_EQ(views.size(), 1u);
    // The view is placed once, with the driver's view record and the target as arguments.
    EXPECT_EQ(views[0], (std::array<uint32_t, 5>{0, data(w) + warp::kView, t, 0, 0}));
    EXPECT_EQ(MEM_BU(MEM_WU(t + obj::kAnim) + obj::anim::kCurrent), 2u) << "standing again";
    EXPECT_EQ(MEM_WU(MEM_WU(t + obj::kAnim) + obj::anim::kCursor), standing);
}

} // namespace

} // namespace teleport_test
