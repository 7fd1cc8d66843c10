// The cannon with its fuse, the turret, and the pods they throw.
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

namespace artillery_test {

using namespace boss_test;

// Runs each artillery handler straight on one object, with no arena, so a test steps it frame by
// frame and reads its fields between calls.
class Artillery : public boss_test::BossTest {
protected:
    void SetUp() override {
        BossTest::SetUp();
    }
    // Creates a kind-6 object of the given type at (0, 0, z) and clears its active flag so the
    // handler world leaves its position alone; only the handler and the test move it.
    Body make(uint32_t handler, uint8_t type, int32_t z = 0) {
        const Body b = hw->object(handler, 6, type, 0, 0, z);
        MEM_WU(b.object + obj::kFlags) &= ~obj::flag::kActive;
        return b;
    }
    // Passes object, shape and instance in a0, a1 and a3 as the handler's arguments. kNew is
    // cleared after each call so only the first call sees a new object.
    void handle(uint32_t handler, const Body& b, int frames = 1) {
        for (int i = 0; i < frames; i++) {
            set_reg32(&ctx, mips_reg::a0, b.object);
            set_reg32(&ctx, mips_reg::a1, b.shape);
            set_reg32(&ctx, mips_reg::a3, b.instance);
            get_function(handler)(rdram, &ctx);
            MEM_WU(b.object + obj::kFlags) &= ~obj::flag::kNew;
        }
    }
    // The cannon's halfword at shape 0x68: 0 is armed, -1 is the fire request the fuse writes, and
    // -1000 holds while it recoils.
    int16_t trigger(const Body& b) const { return MEM_H(b.shape + sh::k0x68); }

};

TEST_F(Artillery, CannonFiresOnceAndRearmsAfterItsRecoil) {
    const Body cannon = make(0x8006FFB0, 60);
    hw->set_point(cannon.object, 22, {1, 2, 3});
    hw->set_point(cannon.object, 4, {0, -10, 5});
    handle(0x8006FFB0, cannon);
    // The first call spawns the fuse (kind 6, type 65) as the cannon's child.
    ASSERT_EQ(hw->of(6, 65).size(), 1u) << "its fuse";
    EXPECT_EQ(hw->of(6, 65)[0].parent, cannon.object);
    // -1 is the value the fuse writes when it burns down, so this makes the cannon fire on the
    // next call.
    MEM_H(cannon.shape + sh::k0x68) = -1;
    handle(0x8006FFB0, cannon);
    // Firing replaces -1 with -1000 at once, so the same request cannot fire a second shot.
    EXPECT_EQ(trigger(cannon), -1000);
    ASSERT_EQ(hw->of(6, 30).size(), 1u);
    EXPECT_EQ(hw->of(6, 30)[0].routine, 0x8006C460u);
    EXPECT_EQ(MEM_H(MEM_WU(hw->of(6, 30)[0].object + obj::kPose) + ps::kPitch), -770);
    EXPECT_EQ(hw->of(7, 49).size(), 1u);
    ASSERT_EQ(hw->of(6, 153).size(), 1u);
    const uint32_t pod_shape = MEM_WU(hw->of(6, 153)[0].object + obj::kShape);
    // 16384 * -19 is -311296, and integer division by 10 truncates it to -31129.
    EXPECT_EQ(MEM_W(pod_shape + sh::kVelY), 16384 * -19 / 10);
    EXPECT_EQ(MEM_W(pod_shape + sh::kVelZ), 30720);
    // Heading 0 recoils along +y: 2 a frame out to 10, then 1 a frame back.
    EXPECT_EQ(MEM_W(cannon.shape + sh::kY), 16384 * 2);
    // After the first call y is 2; four more calls at 2 a frame reach 10.
    handle(0x8006FFB0, cannon, 4);
    EXPECT_EQ(MEM_W(cannon.shape + sh::kY), 16384 * 10);
    // Nine frames back at 1 a frame leave y at 1, so the trigger still reads -1000.
    handle(0x8006FFB0, cannon, 9);
    EXPECT_EQ(trigger(cannon), -1000);
    handle(0x8006FFB0, cannon);
    // The tenth frame back brings y to 0, and the trigger returns to 0 on that same call.
    EXPECT_EQ(trigger(cannon), 0) << "armed again";
    EXPECT_EQ(MEM_W(cannon.shape + sh::kY), 0);
    // Rearming fires nothing by itself; a new -1 is needed.
    EXPECT_EQ(hw->of(6, 30).size(), 1u);
}

TEST_F(Artillery, FuseSparksAlongPoints22To25ThenFiresItsCannon) {
    const Body cannon = make(0x8006FFB0, 60);
    // Fuse points 22 to 25 are laid 30 apart along z on the cannon.
    for (int32_t code = 22; code <= 25; code++) hw->set_point(cannon.object, code, {0, 0, (code - 22) * 30});
    const Body fuse = make(0x80070270, 65);
    MEM_WU(fuse.object + obj::kParent) = cannon.object;
    // The fuse checks its cannon's trigger through kParent and stays idle while it is not 0.
    MEM_H(cannon.shape + sh::k0x68) = -1000; // recoiling
    MEM_BU(fuse.shape + sh::k0x5D) = 1;
    handle(0x80070270, fuse, 3);
    EXPECT_TRUE(hw->of(7, 48).empty()) << "idle during the recoil";
    MEM_H(cannon.shape + sh::k0x68) = 0;
    // The fuse also waits on this byte. Once it fires, both the byte and the fuse's own 0x5D are
    // cleared.
    MEM_BU(0x800A3917) = 1;
    int frames = 0;
    // The 40-frame cap ends the loop if the fuse never fires.
    while (trigger(cannon) == 0 && frames < 40) {
        handle(0x80070270, fuse);
        frames++;
    }
    EXPECT_EQ(frames, 16);
    EXPECT_EQ(trigger(cannon), -1);
    EXPECT_EQ(MEM_BU(fuse.shape + sh::k0x5D), 0u);
    EXPECT_EQ(MEM_BU(0x800A3917), 0u);
    const auto sparks = hw->of(7, 48);
    ASSERT_EQ(sparks.size(), 12u);
    EXPECT_EQ(sparks[1].at[2], 10 << 10);
    EXPECT_EQ(sparks[4].at[2], 30 << 10);
    // The sparks move along the points, but the fuse object itself stays at z 0.
    EXPECT_EQ(MEM_W(fuse.shape + sh::kZ), 0);
}

TEST_F(Artillery, TurretThrowsType66PodsWhileFewerThanTwoExist) {
    const Body turret = make(0x800704C4, 70);
    hw->set_point(turret.object, 4, {0, 0, 300});
    handle(0x800704C4, turret);
    MEM_WU(0x800A1A70) = 1; // rand(n) = frame counter % n
    // With draws following this counter, 10 gives rand(2) = 0, and 11 gives 1, as the comment
    // further down shows.
    MEM_WU(0x800A3444) = 10;
    auto fire = [&] {
        // Byte E2 set and word D0 at 0 form one request. The handler answers it by writing -1 to
        // D0, and then later calls throw nothing.
        MEM_BU(turret.object + obj::kByteE2) = 1;
        MEM_W(turret.object + obj::kWordD0) = 0;
        handle(0x800704C4, turret);
    };
    fire();
    ASSERT_EQ(hw->of(6, 66).size(), 1u) << "empty list 1";
    EXPECT_EQ(MEM_W(turret.object + obj::kWordD0), -1);
    handle(0x800704C4, turret);
    EXPECT_EQ(hw->of(6, 30).size(), 1u) << "one shot per request";
    // Links two kind-2 type-18 things into list 1, so the turret counts two and throws type 154
    // instead of 66.
    for (int i = 0; i < 2; i++) world->objects().link(world->thing(2, 18, 0, 0, 0).object, 1);
    fire();
    EXPECT_EQ(hw->of(6, 66).size(), 1u);
    EXPECT_EQ(hw->of(6, 154).size(), 1u);
    MEM_WU(0x800A3444) = 11; // rand(2) = 1
    fire();
    // With two present, both draws of rand(2) throw type 154.
    EXPECT_EQ(hw->of(6, 154).size(), 2u);
}

TEST_F(Artillery, PodsBurstAtTheFloorIntoShardsSmokeAndTheirLoad) {
    const Body creature_pod = make(0x80070728, 66, 250000);
    // The look byte is carried over to the creature that the pod releases.
    MEM_BU(creature_pod.instance + ps::kLook) = 9;
    handle(0x80070728, creature_pod);
    EXPECT_NE(MEM_WU(creature_pod.object + obj::kFlags) & obj::flag::kDead, 0u);
    ASSERT_EQ(hw->of(6, 12).size(), 4u);
    EXPECT_EQ(MEM_WU(MEM_WU(hw->of(6, 12)[0].object + obj::kPose) + ps::kModel), 0x80090014u);
    ASSERT_EQ(hw->of(2, 18).size(), 1u);
    EXPECT_EQ(MEM_BU(MEM_WU(hw->of(2, 18)[0].object + obj::kPose) + ps::kLook), 9u);

    const Body marker = make(0x80070B04, 153, 300000);
    handle(0x80070B04, marker);
    // The marker pod starts with a life of 100 and falls at -1484 a frame.
    EXPECT_EQ(MEM_H(marker.shape + sh::kLife), 100);
    EXPECT_EQ(MEM_W(marker.shape + sh::kVelZ), -1484);
    EXPECT_EQ(MEM_WU(marker.object + obj::kFlags) & obj::flag::kDead, 0u);
    // Lowering it to 260000 makes it burst. It then spawns a type-69 object with 0x68 = 1 and sets
    // the byte that the fuse waits on.
    MEM_W(marker.shape + sh::kZ) = 260000;
    handle(0x80070B04, marker);
    ASSERT_EQ(hw->of(6, 69).size(), 1u);
    EXPECT_EQ(MEM_H(MEM_WU(hw->of(6, 69)[0].object + obj::kShape) + sh::k0x68), 1);
    EXPECT_EQ(MEM_BU(0x800A3917), 1u);

    // A type-154 pod at z 0 bursts on its first call into one type-11 object and six kind-7
    // type-34 objects.
    const Body plain = make(0x80070B04, 154, 0);
    handle(0x80070B04, plain);
    EXPECT_EQ(hw->of(6, 11).size(), 1u);
    EXPECT_EQ(hw->of(7, 34).size(), 6u);
}

} // namespace artillery_test
