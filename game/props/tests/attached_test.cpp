// Attached and emitting effects: the emitter's point 6, the whirl's catch and release, the
// aura after its owner's timed state, and the carrier glow's fade by carrier kind.
#include "props_fixture.h"

#include <game/draw/functions.h>
#include <game/effects/testing/effects.h>

#include <vantor/sections.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace attached_test {

namespace {

using namespace game;
using namespace game::props;
using props_test::PropsTest;
namespace s = obj::shape;
namespace p = obj::pose;

// Fixture for the effect handlers. It registers func_80060528 at its address and adds a
// model-point fake. It replaces object creation with a fake that logs each spawn in made and
// returns a new posed object of kind a3. A spawn is logged as the pair (low byte of a3, low byte
// of the stack word at sp+0x10).
class Attached : public PropsTest {
protected:
    void SetUp() override {
        PropsTest::SetUp();
        vantor::put_function(0x80060528, func_80060528);
        points = std::make_unique<game::effects::testing::ModelPointFake>();
        creation =
            std::make_unique<test_support::FakeFunction>(logic::kCreateObject, [this](uint8_t* rd, MipsContext* c) {
                uint8_t* rdram = rd;
                made.push_back({reg32(c, 7) & 0xFF, MEM_WU(sp_of(c) + 0x10) & 0xFF});
                const uint32_t o = objects->add({.kind = static_cast<uint8_t>(reg32(c, 7)), .pose = true});
                set_reg32(c, 2, o);
            });
    }
    // The fakes are released before the base teardown, the reverse of the order in SetUp.
    void TearDown() override {
        creation.reset();
        points.reset();
        PropsTest::TearDown();
    }
    // Makes an active, new kind-6 effect of the given type, with a 0x20-byte scratch block, a
    // 0x10-byte slot 18 and the given parent (0 for none).
    uint32_t effect(uint8_t type, uint32_t parent = 0) {
        const uint32_t o = objects->add(
            {.kind = 6, .type = type, .flags = obj::flag::kActive | obj::flag::kNew, .anim = true, .pose = true});
        MEM_WU(o + obj::kScratch) = objects->block(0x20);
        MEM_WU(o + obj::kSlot18) = objects->block(0x10);
        MEM_WU(o + obj::kParent) = parent;
        return o;
    }
    // The x is given in whole units and stored shifted left by 10. The object also goes into the
    // player-1 or player-2 global.
    uint32_t player(int n, int32_t x) {
        const uint32_t pl = objects->add({.kind = 1, .x = x << 10, .anim = true, .pose = true, .player = true});
        MEM_WU(n == 0 ? obj::kPlayer1 : obj::kPlayer2) = pl;
        return pl;
    }
    // Calls the handler with object, shape, 0 and pose, then clears kNew so every later call runs
    // as a non-first frame.
    void frame(MipsFunction* f, uint32_t o) {
        call(f, {o, shape(o), 0, pose(o)});
        MEM_WU(o + obj::kFlags) &= ~obj::flag::kNew;
    }
    int32_t alpha(uint32_t o) const { return vantor::mem_h(rdram, shape(o) + s::kAlpha); }
    bool removed(uint32_t o) const { return (vantor::mem_wu(rdram, o + obj::kFlags) & obj::flag::kDead) != 0; }

    std::unique_ptr<game::effects::testing::ModelPointFake> points;
    std::unique_ptr<test_support::FakeFunction> creation;
    std::vector<std::pair<uint32_t, uint32_t>> made;
};

TEST_F(Attached, TheEmitterNeedsPointSixAndANearPlayerForItsFastRhythm) {
    player(0, 100);
    const uint32_t without = effect(40);
    // Without model point 6, 100 frames with a player nearby spawn nothing.
    for (int32_t f = 0; f < 100; f++) {
        MEM_W(obj::kFrameCounter) = f;
        frame(func_8005025C, without);
    }
    EXPECT_TRUE(made.empty()) << "no point 6, never";

    const uint32_t with = effect(41);
    points->set_point(with, 6, {1, 2, 3});
    MEM_W(shape(with) + s::kSurface) = 0x5000;
    MEM_W(obj::kFrameCounter) = 0;
    frame(func_8005025C, with);
    // The first frame sets the phase at s::k0x68. Its spawns are cleared so only the 100 counted
    // frames are compared.
    made.clear();
    const int32_t phase = MEM_H(shape(with) + s::k0x68);
    size_t slow = 0, fast = 0;
    for (int32_t f = 1; f <= 100; f++) {
        MEM_W(obj::kFrameCounter) = f;
        frame(func_8005025C, with);
        // The expected counts: type 12 spawns where phase plus frame is a multiple of 50, and type
        // 78 where it is a multiple of 10.
        slow += (phase + f) % 50 == 0 ? 1 : 0;
        fast += (phase + f) % 10 == 0 ? 1 : 0;
    }
    size_t twelve = 0, seventy_eight = 0;
    for (const auto& m : made) {
        twelve += m == std::pair<uint32_t, uint32_t>{7, 12} ? 1 : 0;
        seventy_eight += m == std::pair<uint32_t, uint32_t>{7, 78} ? 1 : 0;
    }
    EXPECT_EQ(twelve, slow);
    EXPECT_EQ(seventy_eight, fast) << "the player is within 400 units";
}

TEST_F(Attached, TheWhirlCatchesBothPlayersAndReleasesOneBetweenRAndFourR) {
    MEM_WU(0x800A5BD0) = 77;
    const uint32_t whirl = effect(167);
    // With radius 50, players at x 49 and -10 are both inside. Each gets whirl byte 1 and the word
    // at 0x800A5BD0 copied to its record +0x4C, and one kind-6 type-168 spawn follows.
    MEM_H(shape(whirl) + s::kRadius) = 50;
    const uint32_t p1 = player(0, 49), p2 = player(1, -10);
    frame(func_80050630, whirl);
    for (const uint32_t pl : {p1, p2}) {
        const uint32_t record = MEM_WU(pl + obj::kPlayer);
        EXPECT_EQ(MEM_BU(record + obj::player::kWhirl), 1u);
        EXPECT_EQ(MEM_WU(record + 0x4C), 77u);
    }
    EXPECT_EQ(made, (std::vector<std::pair<uint32_t, uint32_t>>{{6, 168}}));
    // Between r and 4r: released; at 4r and beyond: untouched.
    MEM_W(shape(p1) + s::kX) = 199 << 10;
    MEM_W(shape(p2) + s::kX) = 200 << 10;
    frame(func_80050630, whirl);
    EXPECT_EQ(MEM_BU(MEM_WU(p1 + obj::kPlayer) + obj::player::kWhirl), 0u);
    EXPECT_EQ(MEM_BU(MEM_WU(p2 + obj::kPlayer) + obj::player::kWhirl), 1u);
    // A player busy (+0x54) is not caught.
    MEM_W(shape(p1) + s::kX) = 0;
    MEM_BU(MEM_WU(p1 + obj::kPlayer) + 0x54) = 1;
    frame(func_80050630, whirl);
    EXPECT_EQ(MEM_BU(MEM_WU(p1 + obj::kPlayer) + obj::player::kWhirl), 0u);
}

TEST_F(Attached, TheAuraFadesToZeroAfterItsOwnersTimedStateAndStaysThere) {
    const uint32_t owner = player(0, 300);
    MEM_H(pose(owner) + p::kHeading) = 900;
    const uint32_t record = MEM_WU(owner + obj::kPlayer);
    // While the owner record's +0x4C is 20, ten frames leave the scratch word at 128 and the aura
    // on its owner's position and heading.
    MEM_W(record + 0x4C) = 20;
    const uint32_t aura = effect(40, owner);
    for (int f = 0; f < 10; f++) frame(func_80050C64, aura);
    EXPECT_EQ(MEM_W(MEM_WU(aura + obj::kScratch)), 128);
    EXPECT_GE(alpha(aura), 1);
    EXPECT_EQ(MEM_W(shape(aura) + s::kX), 300 << 10) << "on its owner";
    EXPECT_EQ(MEM_H(pose(aura) + p::kHeading), 900);
    const uint8_t c = MEM_BU(MEM_WU(aura + obj::kSlot18) + 0x0A);
    EXPECT_GE(c, 128);
    EXPECT_LE(c, 254);
    // Once +0x4C is 0, the alpha is 120 on the first frame and 0 by the sixteenth. It stays 0 and
    // the effect is not removed.
    MEM_W(record + 0x4C) = 0;
    std::vector<int32_t> alphas;
    for (int f = 0; f < 20; f++) {
        frame(func_80050C64, aura);
        alphas.push_back(alpha(aura));
    }
    EXPECT_EQ(alphas[0], 120);
    EXPECT_EQ(alphas[15], 0);
    EXPECT_EQ(alphas.back(), 0);
    EXPECT_FALSE(removed(aura));
    // Without an owner it keeps its place and alpha.
    MEM_H(shape(aura) + s::kAlpha) = 33;
    // With parent 0, the owner's move to x 0 is not followed.
    MEM_WU(aura + obj::kParent) = 0;
    MEM_W(shape(owner) + s::kX) = 0;
    frame(func_80050C64, aura);
    EXPECT_EQ(alpha(aura), 33);
    EXPECT_EQ(MEM_W(shape(aura) + s::kX), 300 << 10);
}

TEST_F(Attached, TheCarrierGlowFadesByItsCarriersKind) {
    struct Case {
        uint8_t kind, animation;
        int first_fade; // frames before the alpha first drops (-1: never within 120)
    };
    // Kind-1 carriers in animation 36 never fade within 120 frames, and in animation 10 they fade
    // from frame 1; a kind-6 carrier first fades on frame 100. Each glow sits at point 15's x, 4
    // shifted by 10.
    for (const Case c : {Case{1, 36, -1}, Case{1, 10, 1}, Case{6, 0, 100}}) {
        const uint32_t carrier = objects->add({.kind = c.kind, .anim = true, .pose = true});
        MEM_BU(MEM_WU(carrier + obj::kAnim) + obj::anim::kCurrent) = c.animation;
        points->set_point(carrier, 15, {4, 5, 6});
        const uint32_t glow = effect(166, carrier);
        int dropped = -1;
        for (int f = 1; f <= 120 && dropped < 0; f++) {
            frame(func_800503E0, glow);
            if (alpha(glow) < 255) dropped = f;
        }
        EXPECT_EQ(dropped, c.first_fade) << int(c.kind) << " " << int(c.animation);
        EXPECT_EQ(MEM_W(shape(glow) + s::kX), 4 << 10) << "on point 15";
    }
    // A carrier that loses point 15 ends its glow.
    const uint32_t carrier = objects->add({.kind = 1, .anim = true, .pose = true});
    MEM_BU(MEM_WU(carrier + obj::kAnim) + obj::anim::kCurrent) = 36;
    // A point at the origin still counts as present and the glow gets a new kind-6 type-166 spawn.
    // Clearing the point removes the glow on the next frame.
    points->set_point(carrier, 15, {0, 0, 0});
    const uint32_t glow = effect(166, carrier);
    frame(func_800503E0, glow);
    EXPECT_FALSE(removed(glow));
    EXPECT_EQ(made.back(), (std::pair<uint32_t, uint32_t>{6, 166})) << "a second glow on the carrier";
    points->clear(carrier);
    frame(func_800503E0, glow);
    EXPECT_TRUE(removed(glow));
}

TEST_F(Attached, TheBurningObjectSmokesAndSoundsOnlyWhileItBurns) {
    const uint32_t o = effect(99);
    // The first frame sets radius 100 and s::k0x44 to 512 without spawning. While s::k0x28 is 0,
    // the sound count is reset.
    frame(func_8004F904, o);
    EXPECT_EQ(MEM_H(shape(o) + s::kRadius), 100);
    EXPECT_EQ(MEM_H(shape(o) + s::k0x44), 512);
    EXPECT_TRUE(made.empty());
    MEM_BU(o + obj::kSoundCount) = 2;
    frame(func_8004F904, o);
    EXPECT_EQ(MEM_BU(o + obj::kSoundCount), 0u) << "its sounds stop while it does not burn";
    // With s::k0x28 set to 3, frames 0 to 9 smoke on frames 0 and 5, and sound 378 is requested
    // only while the count is 0.
    MEM_W(shape(o) + s::k0x28) = 3;
    for (int32_t f = 0; f < 10; f++) {
        MEM_W(obj::kFrameCounter) = f;
        frame(func_8004F904, o);
    }
    EXPECT_EQ(made.size(), 2u) << "smoke every fifth frame";
    ASSERT_EQ(sounds->requests.size(), 1u) << "sound 378 while none plays";
    EXPECT_EQ(sounds->requests[0].id, 378u);
    MEM_BU(o + obj::kSoundCount) = 0;
    frame(func_8004F904, o);
    EXPECT_EQ(sounds->requests.size(), 2u) << "and again once it has ended";
}

TEST_F(Attached, SmallCallbacksSetTheirLooksOnce) {
    // The ornament turns a quarter, half-fades and asks for animation 2; it never runs out.
    const uint32_t ornament = effect(40);
    MEM_H(pose(ornament) + p::kHeading) = 100;
    frame(func_80050C20, ornament);
    frame(func_80050C20, ornament);
    // Two frames turn the heading from 100 to 1124, a single 1024 step, since the quarter turn
    // happens only on the first frame.
    EXPECT_EQ(MEM_H(pose(ornament) + p::kHeading), 1124);
    EXPECT_EQ(alpha(ornament), 128);
    EXPECT_EQ(MEM_BU(MEM_WU(ornament + obj::kAnim) + obj::anim::kRequested), 2u);
    EXPECT_EQ(MEM_H(shape(ornament) + s::kLife), 10);
    // The one-time look clears its own callback flag.
    const uint32_t once = effect(14);
    MEM_WU(once + obj::kFlags) |= obj::flag::kHandler;
    frame(func_80050DA4, once);
    EXPECT_EQ(MEM_WU(once + obj::kFlags) & obj::flag::kHandler, 0u);
    EXPECT_EQ(MEM_H(shape(once) + s::kRadius), 100) << "type 14's size";
    // The trail reset and the overhead effect act on the first frame only.
    const uint32_t trails = effect(40);
    MEM_BU(pose(trails) + p::kTrail0) = 255;
    // The trail bytes are cleared and s::k0x68 set to 10 on the first frame.
    frame(func_8004E4CC, trails);
    EXPECT_EQ(MEM_BU(pose(trails) + p::kTrail0), 0u);
    EXPECT_EQ(MEM_H(shape(trails) + s::k0x68), 10);
    const uint32_t overhead = effect(40);
    frame(func_8004E24C, overhead);
    // The second frame spawns nothing more, so made holds the one kind-7 type-44 spawn.
    frame(func_8004E24C, overhead);
    ASSERT_EQ(made.size(), 1u);
    EXPECT_EQ(made[0], (std::pair<uint32_t, uint32_t>{7, 44}));
    // The keeper makes a child whenever it has none.
    made.clear();
    const uint32_t keeper = effect(40);
    frame(func_8004E988, keeper);
    frame(func_8004E988, keeper);
    EXPECT_EQ(made.size(), 1u) << "the child spawn marks it as having a child";
    // Clearing kHasChildren by hand is what lets the next frame spawn a second child.
    MEM_WU(keeper + obj::kFlags) &= ~obj::flag::kHasChildren;
    frame(func_8004E988, keeper);
    EXPECT_EQ(made.size(), 2u);
    EXPECT_EQ(MEM_H(shape(keeper) + s::kLife), 1000);
    // The float bobs 16 units either way round its first height.
    const uint32_t f = effect(40);
    MEM_W(shape(f) + s::kZ) = 5000;
    // The bounds start at ±2^30 so the first sample replaces both.
    int32_t low = 1 << 30, high = -(1 << 30);
    for (int i = 0; i < 100; i++) {
        frame(func_8004E2A0, f);
        low = std::min(low, MEM_W(shape(f) + s::kZ));
        high = std::max(high, MEM_W(shape(f) + s::kZ));
    }
    // The bound 16384 is 16 units shifted by 10. A spread above 30000 shows the swing reaches
    // close to its full range.
    EXPECT_LE(high, 5000 + 16384);
    EXPECT_GE(low, 5000 - 16384);
    EXPECT_GT(high - low, 30000);
}

} // namespace

} // namespace attached_test
