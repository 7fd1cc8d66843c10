// Embers, lobbed shots, burst debris and thrown eggs.
#include <game/bosses/functions.h>
#include <game/creatures/functions.h>
#include <game/creatures/testing/creature.h>
#include <game/creatures/testing/handlers.h>
#include <game/logic/objects.h>
#include <game/render/scene.h>

#include <test_support/game_memory.h>

#include <vantor/sections.h>

#include <gtest/gtest.h>

#include "boss_fixture.h"

namespace embers_test {

using namespace boss_test;

class Thrown : public boss_test::BossTest {
protected:
    void SetUp() override {
        BossTest::SetUp();
        MEM_WU(0x8009E170) = 31;
        MEM_WU(0x8009E174) = 47;
    }
    bool dead(const Body& b) const { return (MEM_WU(b.object + obj::kFlags) & obj::flag::kDead) != 0; }
    // The default height of 100 << 10 keeps things above zero, so nothing bursts on the first
    // call.
    Body make(uint32_t handler, uint8_t type, int32_t z = 100 << 10) {
        const Body b = hw->object(handler, 6, type, 0, 0, z);
        // No motion step: the tests move the objects themselves.
        MEM_WU(b.object + obj::kFlags) &= ~obj::flag::kActive;
        return b;
    }
    void handle(uint32_t handler, const Body& b) {
        set_reg32(&ctx, mips_reg::a0, b.object);
        set_reg32(&ctx, mips_reg::a1, b.shape);
        set_reg32(&ctx, mips_reg::a3, b.instance);
        get_function(handler)(rdram, &ctx);
        MEM_WU(b.object + obj::kFlags) &= ~obj::flag::kNew;
    }

};

TEST_F(Thrown, EmberLeavesByItsDirectionIndexAndBurstsBelowZero) {
    const Body along_x = make(0x8006FE20, 10);
    handle(0x8006FE20, along_x);
    // Direction index 0 leaves along +x at 3 * 16384. Its upward speed is 51200 plus a draw below
    // 10240.
    EXPECT_EQ(MEM_W(along_x.shape + sh::kVelX), 16384 * 3);
    EXPECT_EQ(MEM_W(along_x.shape + sh::kVelY), 0);
    EXPECT_GE(MEM_W(along_x.shape + sh::kVelZ), 51200);
    EXPECT_LT(MEM_W(along_x.shape + sh::kVelZ), 51200 + 10240);
    const Body turned = make(0x8006FE20, 10);
    MEM_H(turned.shape + sh::k0x68) = 1;
    handle(0x8006FE20, turned);
    // Index 1 leaves along +y, scaled by 3 from sine-table entry 1023, and its x speed is close to
    // 0.
    EXPECT_EQ(MEM_W(turned.shape + sh::kVelY), MEM_H(obj::kSineTable + 2 * 1023) * 3);
    EXPECT_LT(MEM_W(turned.shape + sh::kVelX), 100);

    // The handler lowers life before it checks it, so 9 reaches 8 and makes the spark.
    MEM_H(along_x.shape + sh::kLife) = 9;
    handle(0x8006FE20, along_x);
    EXPECT_EQ(hw->of(7, 35).size(), 1u) << "a spark at lifetime 8";
    // Below zero the ember ends. It bursts at z 0 with one type-42 object and a rumble.
    MEM_W(along_x.shape + sh::kZ) = -1;
    handle(0x8006FE20, along_x);
    EXPECT_TRUE(dead(along_x));
    ASSERT_EQ(hw->of(7, 34).size(), 1u);
    EXPECT_EQ(hw->of(7, 34)[0].at[2], 0);
    EXPECT_EQ(hw->of(7, 42).size(), 1u);
    EXPECT_EQ(fakes->rumbles.size(), 1u);
}

TEST_F(Thrown, LobbedShotPointsAlongItsFlightAndBurstsOnlyWhenSpent) {
    const Body shot = make(0x80073218, 20);
    MEM_W(shot.shape + sh::kVelX) = 0;
    MEM_W(shot.shape + sh::kVelY) = -30 << 10;
    MEM_W(shot.shape + sh::kVelZ) = 0;
    handle(0x80073218, shot);
    // The first call sets 0x68 to 5 and turns the heading along the velocity.
    EXPECT_EQ(MEM_H(shot.shape + sh::k0x68), 5);
    // Moving along -y is moving forward at heading 0.
    EXPECT_EQ(MEM_H(shot.instance + ps::kHeading) & 0xFFF, 0);
    MEM_BU(shot.shape + sh::k0x5A) = 1;
    handle(0x80073218, shot);
    EXPECT_FALSE(dead(shot)) << "landing alone";
    // Only a spent shot (-1) that is landing ends. It spawns type 103 at its floor height and
    // plays sound 622.
    MEM_H(shot.shape + sh::k0x68) = -1;
    MEM_W(shot.shape + sh::kFloor) = 7 << 10;
    handle(0x80073218, shot);
    EXPECT_TRUE(dead(shot));
    ASSERT_EQ(hw->of(6, 103).size(), 1u);
    EXPECT_EQ(hw->of(6, 103)[0].at[2], 7 << 10);
    EXPECT_EQ(hw->of(7, 34).size(), 1u);
    ASSERT_EQ(hw->sounds.size(), 1u);
    EXPECT_EQ(hw->sounds[0].id, 622u);
}

TEST_F(Thrown, DebrisSizesAndFatesByType) {
    // Twenty pieces of each type cover the random spread. Type 115 is scaled from 1000 to 1499 and
    // the rest from 500 to 999, with z always equal to x.
    for (uint8_t type : {112, 113, 115, 117, 118, 114}) {
        for (int i = 0; i < 20; i++) {
            const Body piece = make(0x80075248, type);
            handle(0x80075248, piece);
            const int32_t size = MEM_H(piece.instance + ps::kScaleX);
            const int32_t low = type == 115 ? 1000 : 500;
            EXPECT_GE(size, low) << int(type);
            EXPECT_LT(size, low + 500) << int(type);
            EXPECT_EQ(MEM_H(piece.instance + ps::kScaleZ), size);
            const bool thrown = type == 112 || type == 113 || type == 115;
            // Only types 112, 113 and 115 are thrown upward at 51200 or more.
            EXPECT_EQ(MEM_W(piece.shape + sh::kVelZ) >= 51200, thrown) << int(type);
        }
    }
    const Body settler = make(0x80075248, 117);
    // With flag 0x40, each call turns the heading by 200 until landing swaps 0x40 for 0x1. After
    // that, going below zero does not end it.
    MEM_WU(settler.object + obj::kFlags) |= 0x40;
    handle(0x80075248, settler);
    const int32_t heading = MEM_H(settler.instance + ps::kHeading);
    handle(0x80075248, settler);
    EXPECT_EQ(MEM_H(settler.instance + ps::kHeading), static_cast<int16_t>(heading + 200));
    MEM_BU(settler.shape + sh::k0x5A) = 1;
    handle(0x80075248, settler);
    EXPECT_EQ(MEM_WU(settler.object + obj::kFlags) & 0x41, 0x1u);
    MEM_W(settler.shape + sh::kZ) = -5;
    handle(0x80075248, settler);
    EXPECT_FALSE(dead(settler));

    // Clears the earlier spawns so that the next count sees only the faller's spark.
    hw->spawns.clear();
    const Body faller = make(0x80075248, 112);
    handle(0x80075248, faller);
    MEM_W(faller.shape + sh::kZ) = 0;
    handle(0x80075248, faller);
    EXPECT_TRUE(dead(faller));
    ASSERT_EQ(hw->of(7, 35).size(), 1u);
    // The faller's spark uses the same routine, 0x8006C460, as the cannon's shot.
    EXPECT_EQ(hw->of(7, 35)[0].routine, 0x8006C460u);
}

TEST_F(Thrown, EggGrowsIn8FramesAndHatchesItsShellEvenWithoutItsCreature) {
    const Body parent = world->thing(2, 30, 0, 0, 0);
    MEM_H(parent.instance + ps::kHeading) = 1024;
    const Body egg = make(0x80073970, 30);
    MEM_WU(egg.object + obj::kParent) = parent.object;
    MEM_H(egg.shape + sh::kLife) = 10;
    MEM_H(egg.instance + ps::kHeading) = 321;
    MEM_HU(egg.object + obj::kListsWanted) |= 0x2;
    // Making the kind-2 type-26 creature fails, so the hatch must cope with a null object.
    hw->failing = {{2, 26}};
    handle(0x80073970, egg);
    // It is thrown at 16384 along +x, the direction of its parent's heading of 1024.
    EXPECT_EQ(MEM_W(egg.shape + sh::kVelX), 16384);
    EXPECT_EQ(hw->sounds[0].emitter, parent.object);
    // The scale reaches 1024 after eight calls and then holds.
    for (int i = 1; i < 8; i++) handle(0x80073970, egg);
    EXPECT_EQ(MEM_H(egg.instance + ps::kScaleX), 1024);
    handle(0x80073970, egg);
    EXPECT_EQ(MEM_H(egg.instance + ps::kScaleX), 1024) << "stops at full size";
    EXPECT_FALSE(dead(egg));
    // The tenth call ends the egg.
    handle(0x80073970, egg);
    EXPECT_TRUE(dead(egg));
    EXPECT_EQ(hw->of(2, 26)[0].object, 0u);
    // List bit 0x2 is kept after the hatch.
    EXPECT_NE(MEM_HU(egg.object + obj::kListsWanted) & 0x2, 0) << "stays in list 1";
    const auto shell = hw->of(6, 165);
    ASSERT_EQ(shell.size(), 1u);
    // The shell keeps the egg's own heading, 321, not the parent's.
    EXPECT_EQ(MEM_H(MEM_WU(shell[0].object + obj::kPose) + ps::kHeading), 321);

    // With no parent the egg is not thrown, and its first call leaves the scale at 0.
    const Body orphan = make(0x80073970, 30);
    EXPECT_NO_THROW(handle(0x80073970, orphan));
    EXPECT_EQ(MEM_H(orphan.instance + ps::kScaleX), 0);
}

} // namespace embers_test
