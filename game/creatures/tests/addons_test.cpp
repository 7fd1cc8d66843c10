// Creature add-ons: the surface watcher's splashes, the player-record timer, the one-shot
// scale set-up and the short-lived creature, with the creation and the sound starter faked.
#include "fixture.h"

#include <game/creatures/testing/level.h>
#include <game/lib/functions.h>
#include <game/logic/testing/fakes.h>
#include <game/logic/utility.h>

#include <gtest/gtest.h>

namespace addons_test {

using namespace game;
using namespace game::creatures;
using namespace game::creatures::testing;
using game::logic::testing::CreateCall;
namespace po = game::obj::pose;

class Addons : public CreatureTest {
protected:
    // The creation and sound-starter fakes are built after the base set-up, so they see its world.
    // Address 0x8005DC84 is then bound to func_8005DC84 so that calls through that address run the
    // routine itself.
    void SetUp() override {
        CreatureTest::SetUp();
        creations = std::make_unique<game::logic::testing::CreateObjectFake>(world->objects());
        sounds = std::make_unique<game::logic::testing::SoundStarterFake>();
        vantor::put_function(0x8005DC84, func_8005DC84);
    }
    void TearDown() override {
        // The fakes are released in reverse order of creation, before the base fixture tears the
        // world down.
        sounds.reset();
        creations.reset();
        CreatureTest::TearDown();
    }
    // kNew marks an object's first frame. These helpers let a test run one frame as new and the
    // following ones as not new.
    void mark_first(uint32_t object) { MEM_WU(object + obj::kFlags) = w(object + obj::kFlags) | obj::flag::kNew; }
    void clear_first(uint32_t object) { MEM_WU(object + obj::kFlags) = w(object + obj::kFlags) & ~obj::flag::kNew; }
    std::vector<uint32_t> sound_ids() const {
        std::vector<uint32_t> ids;
        for (const auto& r : sounds->requests) ids.push_back(r.id);
        return ids;
    }
    std::vector<std::pair<uint32_t, uint32_t>> made() const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const CreateCall& c : creations->calls) out.push_back({c.kind, c.type});
        return out;
    }
    using Made = std::vector<std::pair<uint32_t, uint32_t>>;

    std::unique_ptr<game::logic::testing::CreateObjectFake> creations;
    std::unique_ptr<game::logic::testing::SoundStarterFake> sounds;
};

TEST_F(Addons, AWatcherMadeOnSurfaceTwoSplashesOnlyAtEachLaterChange) {
    // The creation fake reports coordinates shifted right by 10. An object at 3 << 10 therefore
    // shows up as x = 3, and the surface at 9 << 10 as z = 9.
    const Body o = world->thing(6, 0, 3 << 10, 4 << 10, 5 << 10);
    MEM_WU(o.object + obj::kScratch) = world->block(0x20);
    MEM_W(o.shape + sh::kSurface) = 9 << 10;
    MEM_BU(o.shape + sh::k0x5B) = 2;
    auto watch = [&] { call(func_8004BA10, {o.object, o.shape, 0, o.instance}); };
    mark_first(o.object);
    watch();
    clear_first(o.object);
    EXPECT_EQ(made(), (Made{{7, 59}, {6, 174}, {6, 174}})) << "no splash in the first frame";
    EXPECT_EQ(b(o.instance + po::kTrail0), 14u);
    EXPECT_EQ(b(o.instance + po::kTrail1), 13u);
    EXPECT_TRUE(sounds->requests.empty());
    // A second call with the surface value unchanged at 2 creates nothing new.
    watch();
    EXPECT_EQ(creations->calls.size(), 3u);

    // Dropping the surface value to 0 for two frames and raising it back to 2 yields exactly two
    // more creations, with sounds 288 and 289 started by the watcher itself.
    MEM_BU(o.shape + sh::k0x5B) = 0;
    watch();
    watch();
    MEM_BU(o.shape + sh::k0x5B) = 2;
    watch();
    EXPECT_EQ(made(), (Made{{7, 59}, {6, 174}, {6, 174}, {9, 9}, {9, 3}}));
    const CreateCall& splash = creations->calls[3];
    EXPECT_EQ(splash.x, 3);
    EXPECT_EQ(splash.y, 4);
    EXPECT_EQ(splash.z, 9) << "at the shape's surface height";
    EXPECT_EQ(sound_ids(), (std::vector<uint32_t>{288, 289}));
    EXPECT_EQ(sounds->requests[0].emitter, o.object);
}

TEST_F(Addons, TheTimerWrapsAt120AndCountsItsByteDownToZero) {
    const Body o = world->thing(1, 0, 0, 0, 0);
    const uint32_t record = world->block(0xC0);
    MEM_WU(o.object + obj::kPlayer) = record;
    // The timer starts one below 120 and the byte starts at 1.
    MEM_H(record + obj::player::kHalfA2) = 119;
    MEM_BU(record + obj::player::kByteA4) = 1;
    auto tick = [&] { call(func_8004BB5C, {o.object}); };
    tick();
    EXPECT_EQ(h(record + obj::player::kHalfA2), 120);
    EXPECT_EQ(b(record + obj::player::kByteA4), 1u);
    // When the timer reaches 120 it wraps to 60, and the byte is counted down from 1 to 0 on that
    // wrap.
    tick();
    EXPECT_EQ(h(record + obj::player::kHalfA2), 60);
    EXPECT_EQ(b(record + obj::player::kByteA4), 0u);
    // From 60, sixty ticks reach 120 and the 61st wraps back to 60. That second wrap finds the
    // byte already 0 and leaves it there.
    for (int k = 0; k < 61; k++) tick();
    EXPECT_EQ(h(record + obj::player::kHalfA2), 60);
    EXPECT_EQ(b(record + obj::player::kByteA4), 0u) << "not below 0";

    // Animation 37 just ended: every sound of the object stops with parameter 32.
    const uint32_t slot = game::util::kSoundSlots;
    MEM_BU(slot + game::util::slot::kState) = 1;
    MEM_WU(slot + game::util::slot::kEmitter) = o.object;
    MEM_BU(o.model + obj::anim::kPrevious) = 37;
    MEM_BU(o.model + obj::anim::kCurrent) = 37;
    tick();
    // With previous and current both 37 the animation is still playing, so the slot keeps state 1.
    EXPECT_EQ(b(slot + game::util::slot::kState), 1u) << "still showing 37";
    MEM_BU(o.model + obj::anim::kCurrent) = 2;
    tick();
    EXPECT_EQ(b(slot + game::util::slot::kState), 3u);
    EXPECT_EQ(b(slot + game::util::slot::kStop), 32u);
}

TEST_F(Addons, TheScaleSetUpRunsOnce) {
    const Body o = world->thing(6, 0, 0, 0, 0);
    // The handler flag is the only thing that lets the set-up run again. Once it is cleared below,
    // only kActive remains.
    MEM_WU(o.object + obj::kFlags) = obj::flag::kHandler | obj::flag::kActive;
    call(func_8004BBDC, {o.object, o.shape, 0, o.instance});
    for (uint32_t f : {po::kScaleX, po::kScaleY, po::kScaleZ}) EXPECT_EQ(h(o.instance + f), 614);
    EXPECT_EQ(w(o.object + obj::kFlags), obj::flag::kActive);
}

class ShortLived : public CreatureTest {
protected:
    void SetUp() override {
        CreatureTest::SetUp();
        // kCentreDistance is bound to func_800602F8, and address 0x8005DC84 to func_8005DC84, so
        // both run for real under the fakes.
        vantor::put_function(kCentreDistance, func_800602F8);
        level = std::make_unique<LevelBuilder>(world->objects());
        level_fakes = std::make_unique<LevelFakes>(*level);
        creations = std::make_unique<game::logic::testing::CreateObjectFake>(world->objects());
        sounds = std::make_unique<game::logic::testing::SoundStarterFake>();
        vantor::put_function(0x8005DC84, func_8005DC84);
        ScriptAssembler s(0x80500000);
        // The script waits 1000 frames and loops back to "a", so it never ends on its own while a
        // test runs.
        s.label("a").op(op::kWaitFrames, {1000}).op(op::kBackToA);
        CreatureSpec spec;
        spec.script = s.put(rdram);
        // The player is placed at x = 100 << 10 and made the creature's target, with a leash of
        // 1000.
        player = world->player(0, 100 << 10, 0, 0);
        c = world->creature(spec);
        MEM_WU(c.creature + cr::kTarget) = player.object;
        MEM_W(c.creature + cr::kLeash) = 1000;
    }
    void TearDown() override {
        // level_fakes is reset here while level lives on until the fixture is destroyed, so the
        // builder outlives the fakes that reference it.
        sounds.reset();
        creations.reset();
        level_fakes.reset();
        CreatureTest::TearDown();
    }
    void frame() {
        call(func_8004BC10, {c.object, c.shape, c.creature, c.instance});
        // kNew is cleared after every frame, so only a frame entered with kNew set counts as the
        // creature's first.
        MEM_WU(c.object + obj::kFlags) = w(c.object + obj::kFlags) & ~obj::flag::kNew;
    }
    std::vector<std::pair<uint32_t, uint32_t>> made() const {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const CreateCall& k : creations->calls) out.push_back({k.kind, k.type});
        return out;
    }
    using Made = std::vector<std::pair<uint32_t, uint32_t>>;

    std::unique_ptr<LevelBuilder> level;
    std::unique_ptr<LevelFakes> level_fakes;
    std::unique_ptr<game::logic::testing::CreateObjectFake> creations;
    std::unique_ptr<game::logic::testing::SoundStarterFake> sounds;
    Body player{}, c{};
};

TEST_F(ShortLived, LifeThreeEndsInTheThirdFrameWithABurstAndAPuff) {
    MEM_H(c.shape + sh::kLife) = 3;
    MEM_WU(c.object + obj::kFlags) = w(c.object + obj::kFlags) | obj::flag::kNew;
    frame();
    EXPECT_EQ(b(c.instance + po::kTrail0), 5u);
    EXPECT_EQ(b(c.instance + po::kTrail1), 6u);
    EXPECT_EQ(h(c.shape + sh::k0x68), 2);
    // The second frame neither creates anything nor marks the creature dead.
    frame();
    EXPECT_TRUE(creations->calls.empty());
    EXPECT_EQ(w(c.object + obj::kFlags) & obj::flag::kDead, 0u);
    // The third frame ends the life. It creates the burst and the puff, sets both 0x300000 bits
    // and speed 0x3C00, and starts sounds 358 and 626.
    frame();
    EXPECT_NE(w(c.object + obj::kFlags) & obj::flag::kDead, 0u);
    EXPECT_EQ(made(), (Made{{7, 34}, {7, 35}})) << "life 0 is a multiple of 3";
    EXPECT_EQ(w(c.object + obj::kFlags) & 0x300000u, 0x300000u);
    EXPECT_EQ(sw(c.creature + cr::kSpeed), 0x3C00);
    std::vector<uint32_t> ids;
    for (const auto& r : sounds->requests) ids.push_back(r.id);
    EXPECT_EQ(ids, (std::vector<uint32_t>{358, 626}));
}

TEST_F(ShortLived, OnSurfaceTwoItBubblesAndAHitEndsItAtOnce) {
    MEM_H(c.shape + sh::kLife) = 40;
    MEM_BU(c.shape + sh::k0x5B) = 2;
    // Both 0x300000 bits are set beforehand, so the check after the frame shows them cleared.
    MEM_WU(c.object + obj::kFlags) = w(c.object + obj::kFlags) | 0x300000u;
    frame(); // life 39
    EXPECT_EQ(made(), (Made{{7, 5}}));
    EXPECT_EQ(w(c.object + obj::kFlags) & 0x300000u, 0u);
    EXPECT_EQ(sw(c.creature + cr::kSpeed), 0x2800);
    // Setting this halfword to -1 counts as a hit. The next frame kills the creature at life 38
    // with only the burst {7, 34}, where life 0 also gave {7, 35}.
    MEM_H(c.shape + sh::k0x68) = -1;
    frame(); // life 38
    EXPECT_NE(w(c.object + obj::kFlags) & obj::flag::kDead, 0u);
    EXPECT_EQ(made(), (Made{{7, 5}, {7, 34}}));
}

} // namespace addons_test
