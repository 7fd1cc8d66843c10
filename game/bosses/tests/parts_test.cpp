// Damage, detachable and wreck parts on a parent whose count falls one a frame: an arena
// frame loop, and the edge cases of the launch. The bursts are the game's own (game/props),
// seen through the first piece each spawns.
#include <game/bosses/functions.h>
#include <game/creatures/functions.h>
#include <game/creatures/testing/creature.h>
#include <game/creatures/testing/handlers.h>
#include <game/logic/objects.h>
#include <game/props/functions.h>
#include <game/render/scene.h>

#include <test_support/game_memory.h>

#include <vantor/sections.h>

#include <gtest/gtest.h>

#include "boss_fixture.h"

#include <map>

namespace parts_test {

using namespace game;
using namespace game::creatures::testing;
using test_support::FakeFunction;
namespace sh = game::obj::shape;
namespace ps = game::obj::pose;

// One burst that handle saw: large or small, the parent's count at that moment and its position in
// whole units.
struct Burst {
    bool large;
    int32_t count; // the parent's count when it came
    Point at;
};

class Parts : public boss_test::BossTest {
protected:
    void SetUp() override {
        BossTest::SetUp();
        MEM_WU(0x8009E170) = 3;
        MEM_WU(0x8009E174) = 4;
        // The parent's heading of 1024 sets the side parts' launch direction; its life serves as
        // the falling count.
        parent = world->thing(2, 30, 0, 0, 0);
        MEM_H(parent.instance + ps::kHeading) = 1024;
        // The real burst functions are installed, so the tests can see bursts through the pieces
        // they spawn.
        vantor::put_function(bosses::kLargeBurst, func_80075400);
        vantor::put_function(bosses::kSmallBurst, func_80075510);
    }
    int32_t count() const { return MEM_H(parent.shape + sh::kLife); }
    // Makes a part with the given handler at x whole units and z 50, child of the parent, with
    // life 100. The active flag is cleared so only handle drives it, and the handler is remembered
    // for handle.
    Body part(uint32_t handler, uint8_t type, int32_t x) {
        const Body b = hw->object(handler, 6, type, x << 10, 0, 50 << 10);
        MEM_WU(b.object + obj::kParent) = parent.object;
        MEM_WU(b.object + obj::kFlags) &= ~obj::flag::kActive; // the test lands them itself
        MEM_H(b.shape + sh::kLife) = 100;
        handlers[b.object] = handler;
        return b;
    }
    // Calls the part's handler with a0 = object, a1 = shape and a3 = instance. It then clears kNew
    // as a finished frame would, and sorts out the new spawns into bursts.
    void handle(const Body& b) {
        const size_t spawned = hw->spawns.size();
        set_reg32(&ctx, mips_reg::a0, b.object);
        set_reg32(&ctx, mips_reg::a1, b.shape);
        set_reg32(&ctx, mips_reg::a3, b.instance);
        get_function(handlers.at(b.object))(rdram, &ctx);
        MEM_WU(b.object + obj::kFlags) &= ~obj::flag::kNew;
        // A large burst begins with its kind 7 type 34, a small one with its first type 117.
        for (size_t k = spawned; k < hw->spawns.size(); k++) {
            const Spawned& s = hw->spawns[k];
            const Point whole{s.at[0] >> 10, s.at[1] >> 10, s.at[2] >> 10};
            if (s.kind == 7 && s.type == 34) bursts.push_back({true, count(), whole});
            // Only the first type 117 in a run of consecutive type 117 spawns counts, so a small
            // burst of several pieces is recorded once.
            if (s.kind == 6 && s.type == 117 && (k == 0 || hw->spawns[k - 1].type != 117)) {
                bursts.push_back({false, count(), whole});
            }
        }
    }
    bool dead(const Body& b) const { return (MEM_WU(b.object + obj::kFlags) & obj::flag::kDead) != 0; }
    // Counts spawns of the kind and type whose x is exactly x whole units; the parts are kept
    // apart by their x.
    size_t spawned(uint32_t kind, uint32_t type, int32_t x) const {
        size_t n = 0;
        for (const Spawned& s : hw->of(kind, type)) n += s.at[0] == (x << 10);
        return n;
    }

    std::map<uint32_t, uint32_t> handlers;
    std::vector<Burst> bursts;
    Body parent{};
};

// The parent's count starts at 160 and falls by one each frame for 260 frames, taking every
// threshold below zero.
TEST_F(Parts, ArenaFrameLoopAsTheParentsCountFalls) {
    const Body damage = part(0x80074498, 100, 100);
    for (uint32_t code : {22u, 23u, 24u}) hw->set_point(damage.object, code, {100, 0, int32_t(code)});
    const Body left = part(0x800749C0, 108, 200);
    const Body right = part(0x800749C0, 107, 300);
    const Body forward = part(0x800747C0, 106, 400);
    const Body wreck = part(0x80074CEC, 109, 500);
    const Body wreck40 = part(0x80074CEC, 110, 600);
    const std::vector<Body> all{damage, left, right, forward, wreck, wreck40};
    std::map<uint32_t, int32_t> launched, exploded_frame;
    int32_t zero_frame = -1;
    MEM_H(parent.shape + sh::kLife) = 160;
    for (int frame = 0; frame < 260; frame++) {
        // The count reaches 0 on exactly one frame, frame 160.
        if (count() == 0) zero_frame = frame;
        for (const Body& b : all) {
            if (dead(b)) continue;
            const int16_t before = MEM_H(b.shape + sh::kLife);
            const size_t booms = hw->of(6, 102).size();
            handle(b);
            // A life drop from 100 to 50 marks a launch; the parent's count at that call is
            // recorded.
            if (b.object != damage.object && before == 100 && MEM_H(b.shape + sh::kLife) == 50)
                launched[b.object] = count();
            if (hw->of(6, 102).size() != booms) exploded_frame[b.object] = frame;
            // Parts in flight land in the next frame.
            if (MEM_H(b.shape + sh::kLife) == 50 && b.object != damage.object) MEM_BU(b.shape + sh::k0x5A) = 1;
        }
        // Advanced once per frame along with the parent's count.
        MEM_WU(0x800A3444) = MEM_WU(0x800A3444) + 1;
        MEM_H(parent.shape + sh::kLife) = static_cast<int16_t>(count() - 1);
    }

    // The damage part bursts exactly at 150, 100 and 50 and blows up at 50.
    std::vector<std::pair<bool, int32_t>> seen;
    for (const Burst& b : bursts) {
        // Keeps only bursts at x = 100, the damage part's position.
        if (b.at[0] == 100 || b.at[0] == 100 << 10 || b.at[0] == 100) seen.push_back({b.large, b.count});
    }
    EXPECT_EQ(seen,
              (std::vector<std::pair<bool, int32_t>>{{true, 150}, {true, 100}, {true, 50}, {true, 50}, {false, 50}}));
    EXPECT_TRUE(dead(damage));
    EXPECT_EQ(spawned(6, 103, 100), 1u);
    EXPECT_EQ(spawned(6, 58, 100), 1u);

    EXPECT_EQ(launched[left.object], 149) << "type 108 leaves below 150";
    EXPECT_EQ(launched[right.object], 99);
    EXPECT_EQ(launched[forward.object], 49);
    EXPECT_TRUE(dead(left));
    EXPECT_TRUE(dead(right));
    EXPECT_FALSE(dead(forward)) << "the forward part stays";
    EXPECT_EQ(spawned(6, 102, 400), 1u) << "and explodes once";
    // Landed in the frame after the launch, then 50 frames of countdown.
    EXPECT_EQ(exploded_frame[left.object], (160 - 149) + 1 + 50);

    ASSERT_GE(zero_frame, 0);
    // After the count reaches zero, type 109 explodes 49 frames later and type 110 after 39.
    EXPECT_EQ(exploded_frame[wreck.object], zero_frame + 49);
    EXPECT_EQ(exploded_frame[wreck40.object], zero_frame + 39);
    EXPECT_EQ(MEM_BU(0x800A4E68), 1u);
    EXPECT_TRUE(dead(wreck));
}

// A forward part that is already on the floor at count 49 lands in the same call. Its life goes to
// 0, vertical speed to 0, flags 0x5 are set and the lists wanted get 0x100 within 0x300.
TEST_F(Parts, ForwardPartLaunchedOnTheFloorLandsAtOnce) {
    const Body forward = part(0x800747C0, 106, 0);
    MEM_H(parent.shape + sh::kLife) = 49;
    MEM_BU(forward.shape + sh::k0x5A) = 1;
    handle(forward);
    EXPECT_EQ(MEM_H(forward.shape + sh::kLife), 0);
    EXPECT_EQ(MEM_W(forward.shape + sh::kVelZ), 0);
    EXPECT_EQ(MEM_WU(forward.object + obj::kFlags) & 0x5, 0x5u);
    EXPECT_EQ(MEM_HU(forward.object + obj::kListsWanted) & 0x300, 0x100);
}

// At count 120 only type 108 has passed its threshold (below 150); type 107 waits for below 100
// and keeps its life of 100.
TEST_F(Parts, SidePartsAt120OnlyType108FliesOff) {
    MEM_H(parent.shape + sh::kLife) = 120;
    const Body left = part(0x800749C0, 108, 0);
    const Body right = part(0x800749C0, 107, 0);
    handle(left);
    handle(right);
    EXPECT_EQ(MEM_H(left.shape + sh::kLife), 50);
    // Parent heading 1024: the left part goes along -cos, +sin.
    EXPECT_EQ(MEM_W(left.shape + sh::kVelY), 16384);
    EXPECT_EQ(MEM_H(right.shape + sh::kLife), 100);
}

// With the parent cleared, none of the four handlers throws or writes k0x68.
TEST_F(Parts, WithoutAParentNothingHappens) {
    for (uint32_t handler : {0x80074498u, 0x800747C0u, 0x800749C0u, 0x80074CECu}) {
        const Body b = part(handler, 109, 0);
        MEM_WU(b.object + obj::kParent) = 0;
        EXPECT_NO_THROW(handle(b));
        EXPECT_EQ(MEM_H(b.shape + sh::k0x68), 0);
    }
}

} // namespace parts_test
