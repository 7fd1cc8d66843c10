// Per-type handlers of sleepers and floaters, flying objects, eggs, rocks, fuses and
// ambient emitters.
#include "handler_fixture.h"

#include <map>

namespace handlers_object_test {

using namespace game;
using namespace game::creatures;
using namespace game::creatures::testing;

// Reads the object's flags word and tests its kDead bit.
bool dead(uint8_t* rdram, uint32_t object) {
    return (MEM_WU(object + obj::kFlags) & obj::flag::kDead) != 0;
}

using Sleepers = HandlerTest;

// Over 20 frames type 43 gets speed 0x1800 and nothing else. There is no animation request and no
// spawn, and its flags lose only kNew.
TEST_F(Sleepers, Type43GetsOnlyItsSpeed) {
    const Body c = creature(0x80056190, 43);
    const uint32_t flags = w(c.object + obj::kFlags);
    hw->run(c.object, 20);
    EXPECT_EQ(sw(c.creature + cr::kSpeed), 0x1800);
    EXPECT_EQ(b(c.model + an::kRequested), 0u);
    EXPECT_EQ(w(c.object + obj::kFlags), flags & ~obj::flag::kNew);
    EXPECT_TRUE(hw->spawns.empty());
}

// The wake distance is strict: at 700 it keeps requesting animation 50 with speed 0, and at 699 it
// requests 52. The script flag stays clear during 52 and is set only once animation 7 is current
// and requested. The next run then walks at 0x1800.
TEST_F(Sleepers, SmallSleeperWakesAt700AndThenWalks) {
    const Body c = creature(0x80056190);
    hw->run(c.object);
    EXPECT_EQ(b(c.model + an::kRequested), 50u);
    EXPECT_EQ(w(c.object + obj::kFlags) & obj::flag::kScript, 0u);
    MEM_BU(c.model + an::kCurrent) = 50;
    player_at(700, 0);
    set_frame(10);
    hw->run(c.object);
    EXPECT_EQ(b(c.model + an::kRequested), 50u);
    EXPECT_EQ(sw(c.creature + cr::kSpeed), 0);
    EXPECT_EQ(hw->spawns.size(), 0u) << "no point 6, no puff";
    player_at(699, 0);
    hw->run(c.object);
    EXPECT_EQ(b(c.model + an::kRequested), 52u);
    MEM_BU(c.model + an::kCurrent) = 52;
    hw->run(c.object);
    EXPECT_EQ(w(c.object + obj::kFlags) & obj::flag::kScript, 0u) << "still waking";
    MEM_BU(c.model + an::kCurrent) = 7;
    MEM_BU(c.model + an::kRequested) = 7;
    hw->run(c.object);
    EXPECT_NE(w(c.object + obj::kFlags) & obj::flag::kScript, 0u);
    hw->run(c.object);
    EXPECT_EQ(sw(c.creature + cr::kSpeed), 0x1800) << "awake: walks";
}

// The word at 0x8009AD58 is set to 7, then 3. With wake distance 2000 and the player at 1000, both
// request 52 and play sound 457 once. Only 3 spawns sixteen (6, 129) and one (7, 22).
TEST_F(Sleepers, LargeSleeperWakingInGameState7SpawnsNothing) {
    for (uint32_t state : {7u, 3u}) {
        hw->spawns.clear();
        hw->sounds.clear();
        const Body c = creature(0x800562EC);
        MEM_BU(c.object + obj::kSoundCount) = 1;
        MEM_WU(0x8009AD58) = state;
        MEM_W(c.creature + cr::kWakeDistance) = 2000;
        hw->run(c.object);
        EXPECT_EQ(w(c.object + obj::kFlags), 0x10000DC0u);
        MEM_BU(c.model + an::kCurrent) = 50;
        player_at(1000, 0);
        hw->run(c.object);
        EXPECT_EQ(b(c.model + an::kRequested), 52u);
        ASSERT_EQ(hw->sounds.size(), 1u);
        EXPECT_EQ(hw->sounds[0].id, 457u);
        EXPECT_EQ(hw->of(6, 129).size(), state == 7 ? 0u : 16u);
        EXPECT_EQ(hw->of(7, 22).size(), state == 7 ? 0u : 1u);
        MEM_BU(c.model + an::kCurrent) = 8;
        hw->run(c.object);
        // Sleeping flags are 0x10000DC0. Once animation 8 is current they become 0x10001DCE,
        // adding bits 0x100E, and list bit 0x400 is asked for.
        EXPECT_EQ(w(c.object + obj::kFlags), 0x10001DCEu);
        EXPECT_NE(MEM_HU(c.object + obj::kListsWanted) & 0x400, 0);
    }
}

// Type 44 takes the awake flags on its first run. Its gait then follows health: 150 stays in the
// top tier, 149 drops to the next, and 50 reaches the last.
TEST_F(Sleepers, LargeSleeperGaitFollowsItsHealth) {
    const Body c = creature(0x800562EC, 44);
    MEM_BU(c.object + obj::kSoundCount) = 1;
    hw->run(c.object);
    EXPECT_EQ(w(c.object + obj::kFlags), 0x10001DCEu) << "type 44 wakes at once";
    struct Case {
        int16_t health;
        int32_t speed;
        uint32_t attack, walk, b11a;
    };
    for (const Case& k : {Case{150, 0x1000, 3, 8, 25}, {149, 0xC00, 4, 8, 25}, {50, 0x800, 5, 9, 26}}) {
        MEM_H(c.shape + sh::kLife) = k.health;
        // The reset to 25 before each case makes the lowest tier's write of 26 visible.
        MEM_BU(c.creature + cr::kAttackAnim) = 25;
        hw->run(c.object);
        EXPECT_EQ(sw(c.creature + cr::kSpeed), k.speed) << k.health;
        EXPECT_EQ(b(c.creature + cr::kParam118), k.attack);
        EXPECT_EQ(b(c.creature + cr::kMoveAnim), k.walk);
        EXPECT_EQ(b(c.creature + cr::kAttackAnim), k.b11a);
    }
}

// The floater holds its height while the goal at offset 0x20 is within 5 units (100 against 103).
// Otherwise it moves 5 units a frame (100 to 105 toward 200). In animation 23 alpha freezes at 150
// while the scratch value goes on. Later alpha climbs to 180 and turns back to 175.
TEST_F(Sleepers, FloaterHoldsWithin5UnitsAndPulsesEvenWhileDying) {
    const Body c = creature(0x80055F6C);
    MEM_BU(c.object + obj::kSoundCount) = 1;
    MEM_W(c.shape + sh::kZ) = 100 << 10;
    MEM_W(c.creature + 0x20) = 103 << 10;
    hw->run(c.object);
    EXPECT_EQ(sw(c.shape + sh::kZ), 100 << 10);
    EXPECT_EQ(h(c.shape + sh::kAlpha), 145);
    MEM_W(c.creature + 0x20) = 200 << 10;
    hw->run(c.object);
    EXPECT_EQ(sw(c.shape + sh::kZ), 105 << 10);
    MEM_BU(c.model + an::kCurrent) = 23;
    hw->run(c.object, 3);
    EXPECT_EQ(h(c.shape + sh::kAlpha), 150) << "frozen";
    EXPECT_EQ(sw(w(c.object + obj::kScratch)), 165) << "the value goes on";
    MEM_BU(c.model + an::kCurrent) = 0;
    hw->run(c.object, 3 + 21);
    EXPECT_EQ(h(c.shape + sh::kAlpha), 180);
    hw->run(c.object);
    EXPECT_EQ(h(c.shape + sh::kAlpha), 175);
}

using Flying = HandlerTest;

class Projectile : public HandlerTest {
protected:
    // A creature holding a projectile at its point 4, its target the player.
    void hold(uint32_t handler, int32_t player_z) {
        // The holder and shot point at each other through kParent, and the shot starts at height
        // 100 on the holder's point 4.
        holder = creature(0x8005327C);
        player_at(300, 0, player_z);
        hw->set_point(holder.object, 4, {0, 0, 100});
        shot = hw->object(handler, 6, 155, 0, 0, 100 << 10);
        MEM_WU(shot.object + obj::kParent) = holder.object;
        MEM_WU(holder.object + obj::kParent) = shot.object;
    }
    Body holder{}, shot{};
};

// Selector 26 on the holder releases the shot, clearing both links and setting kFlags2 bit 0x20000
// and list bits 0x322. A target 2 units below gets gravity and one 2 units above does not.
TEST_F(Projectile, ThrownDownFallsThrownUpRises) {
    for (const auto& [z, falls] : {std::pair{98, true}, {102, false}}) {
        hold(0x800549D4, z);
        MEM_BU(holder.shape + sh::k0x6C) = 26;
        hw->run(shot.object);
        EXPECT_EQ(w(holder.object + obj::kParent), 0u);
        EXPECT_EQ(w(shot.object + obj::kParent), 0u);
        EXPECT_NE(w(shot.object + obj::kFlags2) & 0x20000, 0u);
        EXPECT_EQ(MEM_HU(shot.object + obj::kListsWanted) & 0x322, 0x322);
        EXPECT_EQ((w(shot.object + obj::kFlags) & obj::flag::kGravity) != 0, falls) << z;
        if (!falls) {
            // dz = -2048, t = sqrt(4096 / 8) = 22: 2048 / 22 = 93 a step upward (the motion
            // step has not lowered it: no gravity).
            EXPECT_EQ(sw(shot.shape + sh::kVelZ), 93);
        }
    }
}

TEST_F(Projectile, ThrowAlongYGetsTheMinimumSpeedAndALevelTargetJustFalls) {
    hold(0x800549D4, 100);
    // Heading 0: sin 0, cos 16384; the target 300 units along x is not along y, so D is
    // small compared with the forced minimum -cos/2.
    player_at(0, 1, 100);
    MEM_BU(holder.shape + sh::k0x6C) = 26;
    hw->run(shot.object);
    EXPECT_EQ(sw(shot.shape + sh::kVelX), 0);
    // −8192 is −16384 / 2, the forced minimum named above.
    EXPECT_EQ(sw(shot.shape + sh::kVelY), -8192);
    EXPECT_NE(w(shot.object + obj::kFlags) & obj::flag::kGravity, 0u) << "dz = 0: gravity only";
}

// While parented the shot rides point 4. Unlinked with k0x5A at 1, it bursts into eight (6, 156)
// and one (7, 42). The second handler lives 49 frames with radius 50 and dies on the 50th,
// clearing the holder's link and spawning one (9, 6).
TEST_F(Projectile, BurstsOnTheFloorOrAtTheEndOfItsLife) {
    hold(0x800549D4, 100);
    hw->run(shot.object, 2);
    EXPECT_EQ(sw(shot.shape + sh::kZ), 100 << 10) << "carried at point 4";
    MEM_WU(shot.object + obj::kParent) = 0;
    MEM_BU(shot.shape + sh::k0x5A) = 1;
    hw->run(shot.object);
    EXPECT_TRUE(dead(rdram, shot.object));
    EXPECT_EQ(hw->of(6, 156).size(), 8u);
    EXPECT_EQ(hw->of(7, 42).size(), 1u);

    hold(0x80055454, 100);
    hw->run(shot.object, 49);
    EXPECT_FALSE(dead(rdram, shot.object));
    EXPECT_EQ(hw->model_choices.size(), 1u);
    EXPECT_EQ(h(shot.shape + sh::kRadius), 50);
    hw->run(shot.object);
    EXPECT_TRUE(dead(rdram, shot.object));
    EXPECT_EQ(w(holder.object + obj::kParent), 0u);
    EXPECT_EQ(hw->of(9, 6).size(), 1u);
}

// After 20 frames the bubble has life 60 and has risen 30 units, 1.5 a frame on average. A touch
// (k0x68 at −1) cuts life to 24 and shrinks scale to 960 and radius to 96. It then dies on the
// 24th following frame.
TEST_F(Flying, BubbleTouchedWith60LeftHas24AndShrinks) {
    const Body c = hw->object(0x80056BBC, 6, 3, 0, 0, 0);
    hw->run(c.object, 20);
    EXPECT_EQ(h(c.shape + sh::kLife), 60);
    EXPECT_EQ(sw(c.shape + sh::kZ), 30 << 10);
    MEM_H(c.shape + sh::k0x68) = -1;
    hw->run(c.object);
    EXPECT_EQ(h(c.shape + sh::kLife), 24);
    EXPECT_EQ(h(c.instance + ps::kScaleX), 960);
    EXPECT_EQ(h(c.shape + sh::kRadius), 96);
    hw->run(c.object, 23);
    EXPECT_FALSE(dead(rdram, c.object));
    hw->run(c.object);
    EXPECT_TRUE(dead(rdram, c.object));
}

// With no player the leaper keeps radius 10 and roll 0. With a player and k0x5A at 1, it sets
// radius 75 and roll 5000 but lives while rising. At kVelZ 0 it bursts into one (7, 69) and one
// (7, 34), 37 units above itself.
TEST_F(Flying, LeaperWaitsForAPlayerAndDoesNotBurstWhileRising) {
    MEM_WU(obj::kPlayer1) = 0;
    const Body c = hw->object(0x800547E0, 6, 3, 0, 0, 0);
    hw->run(c.object, 3);
    EXPECT_EQ(h(c.shape + sh::kRadius), 10);
    EXPECT_EQ(h(c.instance + ps::kRoll), 0);
    MEM_WU(obj::kPlayer1) = player.object;
    MEM_BU(c.shape + sh::k0x5A) = 1;
    hw->run(c.object);
    EXPECT_EQ(h(c.shape + sh::kRadius), 75);
    EXPECT_FALSE(dead(rdram, c.object)) << "still rising";
    EXPECT_EQ(h(c.instance + ps::kRoll), 5000);
    MEM_W(c.shape + sh::kVelZ) = 0;
    hw->run(c.object);
    EXPECT_TRUE(dead(rdram, c.object));
    EXPECT_EQ(hw->of(7, 69).size(), 1u);
    ASSERT_EQ(hw->of(7, 34).size(), 1u);
    EXPECT_EQ(hw->of(7, 34)[0].at[2] - sw(c.shape + sh::kZ), 37 << 10);
}

// Both stored points sit at height 100, 8000 units apart along x. Starting at 150, the glider
// drops to 100 in one frame, then moves 10 units a frame (10 × 10240) with its heading reaching
// 320.
TEST_F(Flying, GliderDescendsGlidesAndRisesAtItsEnd) {
    set_point(0x80096F88, 0, 0, 100 << 10);
    set_point(0x80096F94, 8000 << 10, 0, 100 << 10);
    const Body c = hw->object(0x800535C0, 6, 3, 0, 0, 150 << 10);
    hw->run(c.object);
    EXPECT_EQ(sw(c.shape + sh::kZ), 100 << 10);
    EXPECT_EQ(h(c.instance + ps::kHeading), 0);
    hw->run(c.object, 10);
    EXPECT_EQ(sw(c.shape + sh::kX), 10 * 10240);
    EXPECT_EQ(h(c.instance + ps::kHeading), 320);
    // At the far end, height 4999 spawns one (7, 17) without dying, and 5001 kills it.
    set_point(c.shape, 8000 << 10, 0, 4999 << 10);
    hw->run(c.object);
    EXPECT_FALSE(dead(rdram, c.object));
    EXPECT_EQ(hw->of(7, 17).size(), 1u);
    MEM_W(c.shape + sh::kZ) = 5001 << 10;
    hw->run(c.object);
    EXPECT_TRUE(dead(rdram, c.object));
}

using Cues = HandlerTest;

// With no player the egg hatches on its first run. It spawns one (2, 26) 10 units up and one shell
// (6, 165) that copies heading 1234 and gets k0x68 15.
TEST_F(Cues, EggWithoutAPlayerHatchesAtOnceAndHandsOnItsLeash) {
    MEM_WU(obj::kPlayer1) = 0;
    const Body egg = creature(0x800540D8);
    MEM_W(egg.creature + cr::kLeash) = 777;
    MEM_H(egg.instance + ps::kHeading) = 1234;
    hw->run(egg.object);
    EXPECT_TRUE(dead(rdram, egg.object));
    ASSERT_EQ(hw->of(2, 26).size(), 1u);
    EXPECT_EQ(hw->of(2, 26)[0].at[2], 10 << 10);
    const auto shell = hw->of(6, 165);
    ASSERT_EQ(shell.size(), 1u);
    EXPECT_EQ(MEM_H(w(shell[0].object + obj::kPose) + ps::kHeading), 1234);
    EXPECT_EQ(MEM_H(w(shell[0].object + obj::kShape) + sh::k0x68), 15);
}

// At 600 units the egg tilts roll or pitch and spawns one (7, 41). At 900 its roll is back to 0,
// and at 399 it hatches and dies.
TEST_F(Cues, EggTremblesNearAndHatchesClose) {
    const Body egg = hw->object(0x800540D8, 6, 3, 0, 0, 0);
    player_at(600, 0);
    set_frame(7);
    hw->run(egg.object);
    EXPECT_NE(h(egg.instance + ps::kRoll) | h(egg.instance + ps::kPitch), 0);
    EXPECT_EQ(hw->of(7, 41).size(), 1u);
    player_at(900, 0);
    hw->run(egg.object);
    EXPECT_EQ(h(egg.instance + ps::kRoll), 0);
    player_at(399, 0);
    hw->run(egg.object);
    EXPECT_TRUE(dead(rdram, egg.object));
}

// With the player at 400 the rock shakes 21 frames without gravity. On the 22nd it sets flag bits
// 0x104 and list bits 0x300 and plays sound 729. On the floor it breaks into four (6, 134) and two
// (7, 34).
TEST_F(Cues, RockShakesFallsAndBreaksOnTheFloor) {
    const Body rock = hw->object(0x8005461C, 6, 3, 0, 0, 200 << 10);
    player_at(400, 0);
    hw->run(rock.object, 21);
    EXPECT_EQ(w(rock.object + obj::kFlags) & obj::flag::kGravity, 0u);
    hw->run(rock.object);
    EXPECT_EQ(w(rock.object + obj::kFlags) & 0x104, 0x104u);
    EXPECT_EQ(MEM_HU(rock.object + obj::kListsWanted) & 0x300, 0x300);
    ASSERT_EQ(hw->sounds.size(), 1u);
    EXPECT_EQ(hw->sounds[0].id, 729u);
    MEM_BU(rock.shape + sh::k0x5A) = 1;
    hw->run(rock.object);
    EXPECT_TRUE(dead(rdram, rock.object));
    EXPECT_EQ(hw->of(6, 134).size(), 4u);
    EXPECT_EQ(hw->of(7, 34).size(), 2u);
}

// A grounded rock survives while no player is stored and breaks on the first run after one is.
TEST_F(Cues, RockOnTheFloorBreaksOnlyOnceAPlayerExists) {
    MEM_WU(obj::kPlayer1) = 0;
    const Body rock = hw->object(0x8005461C, 6, 3, 0, 0, 0);
    MEM_BU(rock.shape + sh::k0x5A) = 1;
    hw->run(rock.object, 2);
    EXPECT_FALSE(dead(rdram, rock.object));
    MEM_WU(obj::kPlayer1) = player.object;
    hw->run(rock.object);
    EXPECT_TRUE(dead(rdram, rock.object));
}

// Points 22 to 25 lie 10 units apart along x. Twenty frames give 18 sparks, the second at x 2048
// (2 units) and the seventh on point 23. The 21st frame spawns one (6, 11) and kills the fuse.
TEST_F(Cues, FuseBurnsAlongItsPointsAndExplodesInFrame21) {
    const Body bomb = hw->object(0x80055BD0, 6, 3, 0, 0, 0);
    for (uint32_t code = 22; code <= 25; code++) hw->set_point(bomb.object, code, {int32_t(code - 22) * 10, 0, 0});
    hw->run(bomb.object, 20);
    EXPECT_FALSE(dead(rdram, bomb.object));
    const auto sparks = hw->of(7, 48);
    ASSERT_EQ(sparks.size(), 18u);
    EXPECT_EQ(sparks[1].at[0], 2048);
    EXPECT_EQ(sparks[6].at[0], 10 << 10);
    hw->run(bomb.object);
    EXPECT_TRUE(dead(rdram, bomb.object));
    EXPECT_EQ(hw->of(6, 11).size(), 1u);

    // With only point 23 set, the fuse does not explode within 50 frames.
    const Body dud = hw->object(0x80055BD0, 6, 3, 0, 0, 0);
    hw->set_point(dud.object, 23, {0, 0, 0});
    hw->run(dud.object, 50);
    EXPECT_FALSE(dead(rdram, dud.object));
}

using Emitters = HandlerTest;

// Each emitter plays its sound once in five frames, naming itself as emitter.
TEST_F(Emitters, AppearingSoundsPlayOnce) {
    for (const auto& [handler, id] : {std::pair{0x80053844u, 644u}, {0x80053878u, 640u}}) {
        hw->sounds.clear();
        const Body o = hw->object(handler, 6, 3, 0, 0, 0);
        hw->run(o.object, 5);
        ASSERT_EQ(hw->sounds.size(), 1u);
        EXPECT_EQ(hw->sounds[0].id, id);
        EXPECT_EQ(hw->sounds[0].emitter, o.object);
    }
}

// With draws pinned to 249, the first run is silent and the second plays sound 375.
TEST_F(Emitters, ChanceSoundsAndPointPuffs) {
    const Body o = hw->object(0x80055B98, 6, 3, 0, 0, 0);
    pin_draws(249);
    hw->run(o.object);
    EXPECT_TRUE(hw->sounds.empty());
    hw->run(o.object);
    ASSERT_EQ(hw->sounds.size(), 1u);
    EXPECT_EQ(hw->sounds[0].id, 375u);

    const Body puffer = hw->object(0x800569A0, 6, 3, 0, 0, 0);
    // Without point 7 the puffer spawns nothing. With it, three frames give one (7, 6) at the
    // point.
    set_frame(3);
    hw->run(puffer.object, 3);
    EXPECT_TRUE(hw->spawns.empty()) << "no point 7";
    hw->set_point(puffer.object, 7, {1, 2, 3});
    hw->run(puffer.object, 3);
    ASSERT_EQ(hw->of(7, 6).size(), 1u);
    EXPECT_EQ(hw->of(7, 6)[0].at, (Point{1 << 10, 2 << 10, 3 << 10}));

    // may_sound 0 keeps this emitter silent, so the count stays at the earlier 1. With 1 it plays
    // 363 with high 366.
    const Body allowed = hw->object(0x80053E70, 6, 3, 0, 0, 0);
    hw->may_sound = 0;
    hw->run(allowed.object);
    EXPECT_EQ(hw->sounds.size(), 1u);
    hw->may_sound = 1;
    hw->run(allowed.object);
    ASSERT_EQ(hw->sounds.size(), 2u);
    EXPECT_EQ(hw->sounds[1].id, 363u);
    EXPECT_EQ(hw->sounds[1].high, 366u);
}

// Without point 7 nothing comes in seven frames. With it, fourteen frames give exactly two puffs
// seven apart. Each is a child of the object with routine 0x8006C348, at point 7.
TEST_F(Emitters, ChildPufferPuffsEverySeventhFrameAndSkipsAMissingPoint) {
    const Body o = hw->object(0x80053380, 6, 3, 0, 0, 0);
    set_frame(0x1000);
    hw->run(o.object, 7);
    EXPECT_TRUE(hw->spawns.empty()) << "no point 7";

    hw->set_point(o.object, 7, {1, -2, 3});
    std::vector<int> puff_frames;
    for (int f = 0; f < 14; f++) {
        const size_t before = hw->spawns.size();
        hw->run(o.object);
        if (hw->spawns.size() != before) puff_frames.push_back(f);
    }
    ASSERT_EQ(puff_frames.size(), 2u);
    EXPECT_EQ(puff_frames[1] - puff_frames[0], 7) << "the frame the point was missing is not made up for";
    const auto puffs = hw->of(7, 77);
    ASSERT_EQ(puffs.size(), 2u);
    EXPECT_EQ(puffs[0].routine, 0x8006C348u) << "a child of the object";
    EXPECT_EQ(puffs[0].parent, o.object);
    EXPECT_EQ(puffs[0].at, (Point{1 << 10, -2 << 10, 3 << 10}));
}

// Animation 24 gives no puff. Animation 25 gives one parentless (7, 29) per frame at point 13, and
// none once the points are cleared.
TEST_F(Emitters, AnimationPufferPuffsEachFrameOfAnimation25) {
    const Body o = hw->object(0x80053770, 6, 3, 0, 0, 0);
    hw->set_point(o.object, 13, {4, 5, 6});
    MEM_BU(o.model + an::kCurrent) = 24;
    hw->run(o.object, 3);
    EXPECT_TRUE(hw->spawns.empty());
    MEM_BU(o.model + an::kCurrent) = 25;
    hw->run(o.object, 3);
    const auto puffs = hw->of(7, 29);
    ASSERT_EQ(puffs.size(), 3u);
    EXPECT_EQ(puffs[0].at, (Point{4 << 10, 5 << 10, 6 << 10}));
    EXPECT_EQ(puffs[0].parent, 0u);
    hw->clear_points(o.object);
    hw->run(o.object);
    EXPECT_EQ(hw->spawns.size(), 3u) << "no point 13";
}

// No sound plays outside animation 7 or while kSoundCount is nonzero. Over 3000 frames only 659
// and 660 play, fewer than 100 times, all from the object.
TEST_F(Emitters, Animation7SoundsNowAndThenUnlessTheObjectOwnsSounds) {
    const Body o = hw->object(0x800538AC, 6, 3, 0, 0, 0);
    MEM_BU(o.model + an::kCurrent) = 6;
    hw->run(o.object, 1000);
    EXPECT_TRUE(hw->sounds.empty()) << "not in animation 7";
    MEM_BU(o.model + an::kCurrent) = 7;
    MEM_BU(o.object + obj::kSoundCount) = 1;
    hw->run(o.object, 1000);
    EXPECT_TRUE(hw->sounds.empty()) << "while it owns sounds";
    MEM_BU(o.object + obj::kSoundCount) = 0;
    hw->run(o.object, 3000);
    std::map<uint32_t, int> ids;
    for (const auto& s : hw->sounds) {
        EXPECT_EQ(s.emitter, o.object);
        ids[s.id]++;
    }
    EXPECT_EQ(ids.size(), 2u) << "659 and 660, nothing else";
    EXPECT_GT(ids[659], 0);
    EXPECT_GT(ids[660], 0);
    EXPECT_LT(hw->sounds.size(), 100u) << "about one frame in a hundred";
}

// After 31 frames k0x68 is 0. A player whose k0x28 is 12 brings no drop in five frames, while 13
// brings one (7, 81) and sets k0x68 to 30.
TEST_F(Emitters, DropperDropsOnlyOnAPlayerMoving13UnitsAStep) {
    const Body o = hw->object(0x80054548, 6, 3, 0, 0, 0);
    hw->set_point(o.object, 4, {0, 0, 50});
    player_at(100, 0);
    hw->run(o.object, 31);
    EXPECT_EQ(h(o.shape + sh::k0x68), 0);
    MEM_W(player.shape + sh::k0x28) = 12;
    hw->run(o.object, 5);
    EXPECT_TRUE(hw->spawns.empty());
    MEM_W(player.shape + sh::k0x28) = 13;
    hw->run(o.object);
    EXPECT_EQ(hw->of(7, 81).size(), 1u);
    EXPECT_EQ(h(o.shape + sh::k0x68), 30);
}

// One run copies the parent's heading 700 and clears the parent link, so later runs have nothing
// to copy.
TEST_F(Emitters, SpawnedObjectTakesItsSpawnersHeadingOnce) {
    const Body spawner = hw->object(0x8005327C, 6, 3, 0, 0, 0);
    MEM_H(spawner.instance + ps::kHeading) = 700;
    const Body o = hw->object(0x80054368, 6, 3, 0, 0, 0);
    MEM_WU(o.object + obj::kParent) = spawner.object;
    hw->run(o.object);
    EXPECT_EQ(h(o.instance + ps::kHeading), 700);
    EXPECT_EQ(w(o.object + obj::kParent), 0u);
}

// func_800531B0 is called directly with the object and its shape. From centre 55 it sets radius
// 120 and zeroes the centre, and with draws pinned to 100 it plays sound 375.
TEST_F(Emitters, ShapeSetUpSix) {
    const Body o = hw->object(0x8005327C, 2, 3, 0, 0, 0);
    MEM_H(o.shape + sh::kCentre) = 55;
    pin_draws(100);
    call(func_800531B0, {o.object, o.shape});
    EXPECT_EQ(h(o.shape + sh::kRadius), 120);
    EXPECT_EQ(h(o.shape + sh::kCentre), 0);
    ASSERT_EQ(hw->sounds.size(), 1u);
    EXPECT_EQ(hw->sounds[0].id, 375u);
}

} // namespace handlers_object_test
