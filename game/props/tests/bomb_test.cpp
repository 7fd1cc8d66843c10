// The bouncing bomb, the bursts, the small effect objects and the eruption with its circling
// view, run handler by handler on the creature handler world.
#include <game/creatures/testing/creature.h>
#include <game/creatures/testing/handlers.h>
#include <game/logic/objects.h>
#include <game/props/functions.h>
#include <game/render/scene.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <vantor/sections.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace bomb_test {

using namespace game;
using namespace game::creatures::testing;
using test_support::FakeFunction;
namespace sh = game::obj::shape;
namespace ps = game::obj::pose;

// One recorded call to the faked function at 0x8001006C: a0 as the mode, the point a1 addresses
// (origin when a1 is 0), a2 as the player, a3, and the word at sp+0x10, which is the fifth
// argument slot under the MIPS o32 convention.
struct ViewCall {
    uint32_t mode;
    Point eye; // 1/1024 units, when a1 is a point
    uint32_t player, a3, stack;
};

// Sets up a creature world with its fakes, a handler world over it and the real prop functions.
// Two functions are replaced by recorders so that view changes and messages can be checked
// afterwards.
class Effects : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        vantor::put_function(0x80061028, func_80061028);
        // The handler world takes the creature world by reference, so the world must be created
        // before hw.
        world = std::make_unique<CreatureWorld>(rdram);
        fakes = std::make_unique<CreatureFakes>();
        hw = std::make_unique<HandlerWorld>(rdram, ctx, *world);
        props::register_functions();
        // Reads the three words a1 points at in 1/1024 units, or uses the origin when a1 is 0, and
        // records them with the other three arguments and the stacked fifth one.
        view = std::make_unique<FakeFunction>(0x8001006C, [this](uint8_t* rdram, MipsContext* c) {
            const uint32_t p = reg32(c, mips_reg::a1);
            const Point eye = p == 0 ? Point{} : Point{MEM_W(p), MEM_W(p + 4), MEM_W(p + 8)};
            views.push_back(
                {reg32(c, mips_reg::a0), eye, reg32(c, mips_reg::a2), reg32(c, mips_reg::a3), MEM_WU(sp_of(c) + 0x10)});
        });
        // Records only a0, the message number, which the countdown test expects to be 56.
        message = std::make_unique<FakeFunction>(
            0x8005FAD8, [this](uint8_t*, MipsContext* c) { messages.push_back(reg32(c, mips_reg::a0)); });
        // Player 0 stands 5000 units along x. At that distance a landing bomb does not count it as
        // near; the near-player test adds a second player at 150 units.
        player = world->player(0, 5000 << 10, 0, 0);
    }
    // Releases the fakes and the handler world in reverse order of creation.
    void TearDown() override {
        message.reset();
        view.reset();
        hw.reset();
        fakes.reset();
    }
    // One update of the handler, as the list update calls it; the new flag goes after it.
    void handle(uint32_t handler, const Body& b) {
        // The four arguments the handlers read: a0 object, a1 shape, a2 creature, a3 instance.
        set_reg32(&ctx, mips_reg::a0, b.object);
        set_reg32(&ctx, mips_reg::a1, b.shape);
        set_reg32(&ctx, mips_reg::a2, b.creature);
        set_reg32(&ctx, mips_reg::a3, b.instance);
        get_function(handler)(rdram, &ctx);
        // Clearing kNew after the call means a handler sees its object as new only on the first
        // update. The bomb relies on this: only that first update launches it.
        MEM_WU(b.object + obj::kFlags) &= ~obj::flag::kNew;
    }
    // An object counts as dead once its kDead flag bit is set.
    bool dead(const Body& b) const { return (MEM_WU(b.object + obj::kFlags) & obj::flag::kDead) != 0; }
    // Counts recorded sounds with this id; the other fields are ignored.
    size_t sounds_of(uint32_t id) const {
        return static_cast<size_t>(
            std::count_if(hw->sounds.begin(), hw->sounds.end(), [id](const SoundCall& s) { return s.id == id; }));
    }
    // Counts rumbles whose first entry is 0 and whose other two entries match, for example (5, 10)
    // per bounce and (10, 200) per explosion.
    size_t rumbles_of(uint32_t duration, uint32_t strength) const {
        return static_cast<size_t>(std::count_if(fakes->rumbles.begin(), fakes->rumbles.end(), [&](const auto& r) {
            return r[0] == 0 && r[1] == duration && r[2] == strength;
        }));
    }
    // A bomb is a kind 6, type 12 object at the origin, run by 0x80075694, with a kind 2, type 40
    // thing as its parent. Without the parent or the parent's pose, the handler does nothing.
    Body bomb(int32_t life) {
        const Body parent = world->thing(2, 40, 0, 0, 0);
        // The handler is installed on the object here; handle() must be given the same address.
        const Body b = hw->object(0x80075694, 6, 12, 0, 0, 0);
        MEM_WU(b.object + obj::kParent) = parent.object;
        MEM_H(b.shape + sh::kLife) = static_cast<int16_t>(life);
        return b;
    }
    // Byte 0x5A set to 1 with zero vertical speed reads as a landing. The handler clears the byte
    // again on each bounce.
    void land(const Body& b) {
        MEM_BU(b.shape + sh::k0x5A) = 1;
        MEM_W(b.shape + sh::kVelZ) = 0;
    }

    std::unique_ptr<CreatureWorld> world;
    std::unique_ptr<CreatureFakes> fakes;
    std::unique_ptr<HandlerWorld> hw;
    std::unique_ptr<FakeFunction> view, message;
    std::vector<ViewCall> views;
    std::vector<uint32_t> messages;
    Body player{};
};

// ---- Bouncing bomb -----------------------------------------------------------------------

TEST_F(Effects, BombWithoutAParentOrItsPoseDoesNothing) {
    // Covers both ways the bomb can lack a parent: a parent link of 0, and a parent whose pose
    // pointer is 0.
    for (bool parent_gone : {true, false}) {
        const Body b = bomb(50);
        const uint32_t parent = MEM_WU(b.object + obj::kParent);
        if (parent_gone) {
            MEM_WU(b.object + obj::kParent) = 0;
        } else {
            MEM_WU(parent + obj::kPose) = 0;
        }
        MEM_W(b.shape + sh::kVelX) = 7;
        MEM_W(b.shape + sh::kVelZ) = 9;
        // land() zeroes the vertical speed, so it is set to 9 again afterwards; that way an
        // untouched value can be told from a written one.
        land(b);
        MEM_W(b.shape + sh::kVelZ) = 9;
        handle(0x80075694, b);
        EXPECT_EQ(MEM_W(b.shape + sh::kVelX), 7);
        EXPECT_EQ(MEM_W(b.shape + sh::kVelZ), 9);
        EXPECT_EQ(MEM_H(b.shape + sh::kLife), 50);
        EXPECT_EQ(MEM_H(b.instance + ps::kPitch), 0);
        EXPECT_FALSE(dead(b));
    }
    // Neither case may spawn anything or play a sound.
    EXPECT_TRUE(hw->spawns.empty());
    EXPECT_TRUE(hw->sounds.empty());
}

TEST_F(Effects, BombBouncesFiveTimesAndExplodesOnTheSixthLanding) {
    // A life of 1000 is long enough that the lifetime never ends the bomb during these six
    // landings.
    const Body b = bomb(1000);
    MEM_H(b.instance + ps::kHeading) = 1024; // facing -x
    handle(0x80075694, b);
    // 76800 = 75 × 1024. With heading 1024 the horizontal launch is -32768 = -32 units a frame on
    // x and nothing on y.
    EXPECT_EQ(MEM_W(b.shape + sh::kVelZ), 76800) << "launched at 75 units a frame";
    EXPECT_EQ(MEM_W(b.shape + sh::kVelX), -32768);
    EXPECT_EQ(MEM_W(b.shape + sh::kVelY), 0);
    EXPECT_EQ(MEM_H(b.instance + ps::kPitch), 100);
    // Each of the first five landings relaunches at the same 75 units a frame, clears byte 0x5A,
    // sets k0x68 to 4 and plays 913 with 915, and adds one (5, 10) rumble. The next frame in the
    // air makes k0x68 5.
    for (int landing = 1; landing <= 5; landing++) {
        land(b);
        handle(0x80075694, b);
        ASSERT_FALSE(dead(b)) << "landing " << landing;
        EXPECT_EQ(MEM_W(b.shape + sh::kVelZ), 76800);
        EXPECT_EQ(MEM_BU(b.shape + sh::k0x5A), 0);
        EXPECT_EQ(MEM_H(b.shape + sh::k0x68), 4);
        EXPECT_EQ(hw->sounds.back().id, 913u);
        EXPECT_EQ(hw->sounds.back().high, 915u);
        // The rumble count grows by one per landing, so after landing n exactly n bounce rumbles
        // exist.
        EXPECT_EQ(rumbles_of(5, 10), static_cast<size_t>(landing));
        handle(0x80075694, b); // a frame in the air
        EXPECT_EQ(MEM_H(b.shape + sh::k0x68), 5);
    }
    EXPECT_TRUE(hw->spawns.empty());
    // The sixth landing does not bounce. The bomb dies and makes one kind 6, type 11 spawn, one
    // 905 sound and one (10, 200) rumble.
    land(b);
    handle(0x80075694, b);
    EXPECT_TRUE(dead(b));
    ASSERT_EQ(hw->spawns.size(), 1u);
    EXPECT_EQ(hw->of(6, 11).size(), 1u);
    EXPECT_EQ(sounds_of(905), 1u);
    EXPECT_EQ(rumbles_of(10, 200), 1u);
}

TEST_F(Effects, BombExplodesOnLandingNearAPlayerAndWhenToldInTheAir) {
    const Body near = bomb(1000);
    // At 150 << 10 this second player is nearer than player 0 at 5000 units, so the first landing
    // explodes.
    world->player(1, 150 << 10, 0, 0);
    handle(0x80075694, near);
    land(near);
    handle(0x80075694, near);
    EXPECT_TRUE(dead(near)) << "the player 150 units away is the nearer one";
    EXPECT_EQ(hw->of(6, 11).size(), 1u);

    const Body told = bomb(1000);
    handle(0x80075694, told);
    // Writing -1 into k0x68 while airborne makes the next update explode the bomb without any
    // landing.
    MEM_H(told.shape + sh::k0x68) = -1;
    handle(0x80075694, told);
    EXPECT_TRUE(dead(told));
    // Both explosions are counted together: two type 11 spawns and two 905 sounds.
    EXPECT_EQ(hw->of(6, 11).size(), 2u);
    EXPECT_EQ(sounds_of(905), 2u);
}

TEST_F(Effects, BombWhoseLifetimeEndsInTheAirVanishesQuietly) {
    // With life 2, the first update leaves the bomb alive and the second kills it. No spawn, sound
    // or rumble follows, unlike an explosion.
    const Body b = bomb(2);
    handle(0x80075694, b);
    EXPECT_FALSE(dead(b));
    handle(0x80075694, b);
    EXPECT_TRUE(dead(b));
    EXPECT_TRUE(hw->spawns.empty());
    EXPECT_TRUE(hw->sounds.empty());
    EXPECT_TRUE(fakes->rumbles.empty());
}

// ---- Bursts ----------------------------------------------------------------------------------

TEST_F(Effects, BurstsSpawnTheirPiecesAtThePointInTheShapesRegion) {
    // The emitter's region 3 must reach every spawn. The point block holds whole units, here 10,
    // -20 and 30.
    const Body emitter = world->thing(6, 109, 0, 0, 0);
    MEM_H(emitter.shape + sh::kRegion) = 3;
    const uint32_t point = world->block(12);
    MEM_W(point) = 10;
    MEM_W(point + 4) = -20;
    MEM_W(point + 8) = 30;
    // func_80075400 takes (object, point, shape) and throws the large burst.
    call(func_80075400, {emitter.object, point, emitter.shape});

    // Expected order: kind 7 types 34 and 42, then kind 6 type 114, then four rounds of kind 6
    // types 112, 113 and 115 — 15 spawns in all.
    std::vector<std::pair<uint32_t, uint32_t>> large{{7, 34}, {7, 42}, {6, 114}};
    for (int i = 0; i < 4; i++) {
        for (uint32_t t : {112u, 113u, 115u}) large.push_back({6, t});
    }
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    for (const Spawned& s : hw->spawns) {
        seen.push_back({s.kind, s.type});
        // Spawns are placed at the point shifted into 1/1024 units, for example 10 becomes 10240.
        EXPECT_EQ(s.at, (Point{10 << 10, -20 << 10, 30 << 10}));
        EXPECT_EQ(s.region, 3);
        EXPECT_EQ(s.routine, 0x8006C6A4u);
    }
    EXPECT_EQ(seen, large);
    ASSERT_EQ(hw->sounds.size(), 1u);
    EXPECT_EQ(hw->sounds[0].id, 905u);
    EXPECT_EQ(hw->sounds[0].emitter, emitter.object);
    EXPECT_EQ(rumbles_of(10, 200), 1u);

    // Only the spawns are cleared; sounds and rumbles keep counting across both bursts.
    hw->spawns.clear();
    // func_80075510 takes (point, shape): 16 pieces, the first eight of type 117 and the last
    // eight of type 118. It adds a second (10, 200) rumble but no sound.
    call(func_80075510, {point, emitter.shape});
    ASSERT_EQ(hw->spawns.size(), 16u);
    for (size_t i = 0; i < 16; i++) {
        EXPECT_EQ(hw->spawns[i].type, i < 8 ? 117u : 118u);
        EXPECT_EQ(hw->spawns[i].kind, 6u);
        EXPECT_EQ(hw->spawns[i].region, 3);
    }
    EXPECT_EQ(hw->sounds.size(), 1u) << "the small burst is silent";
    EXPECT_EQ(rumbles_of(10, 200), 2u);
}

// ---- Small effect objects ----------------------------------------------------------------------

TEST_F(Effects, RingFadesOutIn15Frames) {
    // The ring object is kind 7, type 50, run by 0x800755A4. It must stay alive for 14 updates and
    // die on the 15th.
    const Body ring = hw->object(0x800755A4, 7, 50, 0, 0, 0);
    for (int frame = 1; frame <= 15; frame++) {
        handle(0x800755A4, ring);
        ASSERT_EQ(dead(ring), frame == 15) << "frame " << frame;
    }
    // After 15 updates alpha holds 15, and each scale holds 1984, which equals 64 + 15 × 128.
    EXPECT_EQ(MEM_H(ring.shape + sh::kAlpha), 15);
    for (uint32_t f : {ps::kScaleX, ps::kScaleY, ps::kScaleZ}) EXPECT_EQ(MEM_H(ring.instance + f), 64 + 15 * 128);
}

TEST_F(Effects, SmallHandlers) {
    // The spawner dies in its first update, leaving one kind 6, type 102 object at its own
    // position (1, 2, 3 units).
    const Body spawner = hw->object(0x80075658, 6, 60, 1 << 10, 2 << 10, 3 << 10);
    handle(0x80075658, spawner);
    EXPECT_TRUE(dead(spawner));
    ASSERT_EQ(hw->of(6, 102).size(), 1u);
    EXPECT_EQ(hw->of(6, 102)[0].at, (Point{1 << 10, 2 << 10, 3 << 10}));

    const Body countdown = hw->object(0x80075624, 6, 61, 0, 0, 0);
    // Life 2 and three updates: message 56 goes out once, on the update where the count reaches 0,
    // and not again after that.
    MEM_H(countdown.shape + sh::kLife) = 2;
    for (int i = 0; i < 3; i++) handle(0x80075624, countdown);
    EXPECT_EQ(messages, std::vector<uint32_t>{56}) << "only when the count reaches 0";

    const Body source = hw->object(0x800758A0, 6, 62, 0, 0, 0);
    // The source's first update sets the radius to 100, sets the centre to 0 and plays 916. The
    // radius is written only that once.
    MEM_H(source.shape + sh::kRadius) = 4;
    MEM_H(source.shape + sh::kCentre) = 9;
    handle(0x800758A0, source);
    EXPECT_EQ(MEM_H(source.shape + sh::kRadius), 100);
    EXPECT_EQ(MEM_H(source.shape + sh::kCentre), 0);
    EXPECT_EQ(sounds_of(916), 1u);
    EXPECT_TRUE(hw->stopped.empty());
    // With the byte at 0x800A4E68 set to 1, each later update records a stop for the source object
    // — two updates, two stops.
    MEM_BU(0x800A4E68) = 1;
    handle(0x800758A0, source);
    handle(0x800758A0, source);
    EXPECT_EQ(hw->stopped, (std::vector<uint32_t>{source.object, source.object}));
    EXPECT_EQ(MEM_H(source.shape + sh::kRadius), 100) << "grown once";

    const Body glass = hw->object(0x8007B028, 6, 63, 0, 0, 0);
    // The object run by 0x8007B028 sets its alpha to 100 in a single update.
    handle(0x8007B028, glass);
    EXPECT_EQ(MEM_H(glass.shape + sh::kAlpha), 100);
}

// ---- Eruption --------------------------------------------------------------------------------

TEST_F(Effects, EruptionThrowsItsFanOnceAndSinglePiecesEveryTenFrames) {
    // Seven model words, 0x100 apart. Fan piece i must carry word i.
    for (uint32_t i = 0; i < 7; i++) MEM_WU(0x800A5108 + 4 * i) = 0x80090000 + 0x100 * i;
    MEM_WU(0x800B83C0) = 0x1234560A;
    MEM_WU(0x800B83C4) = 0x0B;
    MEM_WU(0x800B83C8) = 0x0C;
    const Body eruption = hw->object(0x80075AA0, 6, 70, 1000 << 10, 2000 << 10, 300 << 10);
    const Body watcher = hw->object(0x80075DD4, 6, 71, 0, 0, 0);
    std::vector<int32_t> fan_at, throws_at;
    int32_t watcher_gone_at = -1;
    int updates = 0;
    // The 300-update cap only guards the loop; the eruption is expected to die after 201 updates.
    while (!dead(eruption) && updates < 300) {
        const size_t fans = hw->of(6, 185).size(), spawned = hw->spawns.size();
        // Counts 200 down to 0 over the 201 updates, so each event is logged by the frames it had
        // left. For example, the fan at 140 comes in the 61st update.
        const int32_t left_before = 200 - updates;
        handle(0x80075AA0, eruption);
        // The fan is noticed when new kind 6, type 185 spawns appear during this update.
        if (hw->of(6, 185).size() != fans) fan_at.push_back(left_before);
        for (size_t k = spawned; k < hw->spawns.size(); k++) {
            const uint32_t t = hw->spawns[k].type;
            // A single throw is a kind 6 spawn of type 0x0A, 0x0B or 0x0C.
            if (hw->spawns[k].kind == 6 && (t == 0x0A || t == 0x0B || t == 0x0C)) throws_at.push_back(left_before);
        }
        // The watcher runs after the eruption in each update, so it can see the fan in that same
        // update.
        if (!dead(watcher)) {
            handle(0x80075DD4, watcher);
            if (dead(watcher)) watcher_gone_at = left_before;
        }
        updates++;
    }
    EXPECT_EQ(updates, 201);
    // Fan at 140, then throws at 130, 120 … 0 — 14 throws, matching the 14 plays of sound 918.
    EXPECT_EQ(fan_at, std::vector<int32_t>{140});
    std::vector<int32_t> every_ten;
    for (int32_t l = 130; l >= 0; l -= 10) every_ten.push_back(l);
    EXPECT_EQ(throws_at, every_ten);
    EXPECT_EQ(watcher_gone_at, 140) << "gone in its first update after the fan";
    // One kind 7, type 95 smoke for each of the 201 updates. Kind 7 type 34 and kind 6 type 58
    // each come once.
    EXPECT_EQ(hw->of(7, 95).size(), 201u) << "smoke every update";
    EXPECT_EQ(hw->of(7, 34).size(), 1u);
    EXPECT_EQ(hw->of(6, 58).size(), 1u);
    EXPECT_EQ(sounds_of(917), 1u);
    EXPECT_EQ(sounds_of(926), 1u);
    EXPECT_EQ(sounds_of(927), 1u);
    EXPECT_EQ(sounds_of(918), 14u);
    // The eruption leaves the byte at 0x800A4E69 set to 1.
    EXPECT_EQ(MEM_BU(0x800A4E69), 1u);

    const auto fan = hw->of(6, 185);
    ASSERT_EQ(fan.size(), 7u);
    for (uint32_t i = 0; i < 7; i++) {
        const Body piece = CreatureWorld::body_of(rdram, fan[i].object);
        EXPECT_EQ(MEM_WU(piece.instance + ps::kModel), 0x80090000 + 0x100 * i);
        const int32_t vx = MEM_W(piece.shape + sh::kVelX), vy = MEM_W(piece.shape + sh::kVelY);
        const int32_t vz = MEM_W(piece.shape + sh::kVelZ);
        // The horizontal speed is about 32 units a frame in any direction. The tolerance of 40
        // allows for rounding in the sine-table components.
        EXPECT_NEAR(std::hypot(vx, vy), 32768.0, 40.0) << "32 units a frame";
        // Vertical speed starts at 40 units a frame and adds up to 19 whole units more, always a
        // multiple of 1024.
        EXPECT_TRUE(vz >= 40960 && vz < 40960 + 20 * 1024 && vz % 1024 == 0);
    }

    // A watcher created after the fan goes in its first update.
    const Body late = hw->object(0x80075DD4, 6, 71, 0, 0, 0);
    handle(0x80075DD4, late);
    // A watcher created after the fan has already been thrown dies in its very first update.
    EXPECT_TRUE(dead(late));
}

TEST_F(Effects, BothPlayersViewsCircleTheEruptionTogether) {
    // The second player at the origin makes the eruption's first update call the view function
    // twice, for player 0 first.
    const Body second = world->player(1, 0, 0, 0);
    const Body eruption = hw->object(0x80075AA0, 6, 70, 1000 << 10, 2000 << 10, 300 << 10);
    handle(0x80075AA0, eruption);
    ASSERT_EQ(views.size(), 2u);
    EXPECT_EQ(views[0].player, player.object);
    EXPECT_EQ(views[1].player, second.object);
    // heading 170 plus offset 170 - 3072
    const uint32_t angle = static_cast<uint32_t>(170 + 170 - 3072) & 0xFFF;
    // The cosine is read from the sine table a quarter turn (1024 of 4096) further on.
    const int32_t s = MEM_H(obj::kSineTable + 2 * angle), c = MEM_H(obj::kSineTable + 2 * ((angle + 1024) & 0xFFF));
    for (const ViewCall& v : views) {
        EXPECT_EQ(v.mode, 4u);
        // The eye sits 70 times the sine and cosine from the eruption's centre horizontally, and
        // 256000 (250 units) below it.
        EXPECT_EQ(v.eye, (Point{(1000 << 10) + s * 70, (2000 << 10) + c * 70, (300 << 10) - 256000}));
        EXPECT_EQ(v.a3, eruption.shape);
        EXPECT_EQ(v.stack, 0u);
    }
    // Orbiting sets the byte at 0x800A365C to 1. k0x68 becomes -2900, which is 170 - 3072 + 2.
    EXPECT_EQ(MEM_BU(0x800A365C), 1u);
    EXPECT_EQ(MEM_H(eruption.shape + sh::k0x68), 170 - 3072 + 2);

    // An offset of 2048 or more gives the views back and clears the orbit bytes.
    views.clear();
    // The second byte is set first so that its clearing can be observed.
    MEM_BU(0x800A365D) = 1;
    // func_80075918 takes (object, shape, instance, offset). An offset of 2048 resets both views
    // with mode 0, a null point and a3 0.
    call(func_80075918, {eruption.object, eruption.shape, eruption.instance, 2048});
    ASSERT_EQ(views.size(), 2u);
    for (const ViewCall& v : views) {
        EXPECT_EQ(v.mode, 0u);
        EXPECT_EQ(v.eye, (Point{}));
        EXPECT_EQ(v.a3, 0u);
    }
    EXPECT_EQ(MEM_BU(0x800A365C), 0u);
    EXPECT_EQ(MEM_BU(0x800A365D), 0u);
}

} // namespace bomb_test
