// A level with a waypoint graph and its devices, set up from its placement resource and run
// frame by frame through the object work: a follower travelling its path, a switched
// mechanism that waits for its gate to clear, a lift gated by the collected count, a path
// platform with its sounds, a swinging part.
#include <game/kit.h>
#include <game/level/functions.h>
#include <game/level/placement.h>
#include <game/level/testing/world.h>
#include <game/lib/functions.h>
#include <game/logic/framework.h>
#include <game/audio/manager.h>
#include <game/creatures/testing/creature.h>
#include <game/draw/functions.h>
#include <game/render/scene.h>
#include <game/logic/functions.h>
#include <game/logic/routines.h>
#include <game/logic/testing/fakes.h>
#include <game/logic/objects.h>
#include <game/props/functions.h>
#include <game/props/records.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>

namespace devices_level_test {

namespace {

using namespace game;
using game::level::testing::LevelWorld;
using game::level::testing::Placement;
namespace pp = place::params;
namespace sh = obj::shape;
namespace path = props::path;

// A stand-in for the kind update of plain followers: one frame of travel.
constexpr uint32_t kFollowerUpdate = 0x80001230;
constexpr uint32_t kHandlerFlags = 0x10000140; // handler, integrate, active
// Slot bits 2, 4, 6, 7, 8, 9 and 11, which is 0x0BD4. Bit 8 makes describe also set a kind model,
// and SetUp gives record slot 9 the path state size.
constexpr uint16_t kDeviceSlots = (1u << 2) | (1u << 4) | (1u << 6) | (1u << 7) | (1u << 8) | (1u << 9) | (1u << 11);
// Waypoints take only bits 2, 6 and 11 (0x0844), so they get neither a path state nor a model.
constexpr uint16_t kWaypointSlots = (1u << 2) | (1u << 6) | (1u << 11);
// Sound tables the devices read. SetUp writes one id into each, at index 2, 1, 3 and 3 in turn,
// and the tests expect those ids: 701, 777, 690 and 650. The platform table holds halfwords and
// the others hold words.
constexpr uint32_t kActionSounds = 0x800A1894, kMechanismSounds = 0x800A5714, kPlatformSounds = 0x800A5894;
constexpr uint32_t kLiftSounds = 0x800A58A4;

// Types of kind 6. Types 5, 9, 119 and 120 are described in SetUp by number.
enum Type : uint32_t { kWaypoint = 40, kSwitch = 41, kFollower = 0, kMechanism = 7, kLift = 60, kSwing = 80 };

class DevicesLevelTest : public test_support::GameMemoryTest {
protected:
    // SetUp runs in this order: register the routines, build the world, install the follower
    // update, describe every type, write the sound ids, add the placements and the player, run the
    // set-up, look up each entry, then run one frame. Tests begin after that frame, and their
    // frame counts do not include it.
    void SetUp() override {
        GameMemoryTest::SetUp();
        props::register_functions(); // under the level's stand-ins of its neighbours
        world = std::make_unique<LevelWorld>(rdram, ctx);
        vantor::put_function(0x800602F8, func_800602F8);
        // Copies a3 into a2, then calls func_80061688, so that routine receives in a2 what the
        // caller passed in a3.
        follower_update = std::make_unique<test_support::FakeFunction>(kFollowerUpdate, [](uint8_t* r, MipsContext* c) {
            set_reg32(c, mips_reg::a2, reg32(c, mips_reg::a3));
            func_80061688(r, c);
        });
        // Record slot 9 is sized for a path state, so every type whose slot bits include bit 9
        // gets one in its kSlot30 word.
        MEM_WU(fw::kRecordSizes + 4 * 9) = path::kSize;
        // Waypoints and switches have no handler, flags 0x40 and list mask 0x0001. Every other
        // type uses kDeviceSlots with the default flags and lists 0x0081, and types 5 and 120
        // share the follower update.
        describe(6, kWaypoint, 0, kWaypointSlots, 0x40, 0x0001);
        describe(6, kSwitch, 0, kWaypointSlots, 0x40, 0x0001);
        describe(6, kFollower, kFollowerUpdate, kDeviceSlots);
        describe(6, kMechanism, 0x8007A944, kDeviceSlots);
        describe(6, kLift, 0x8007B35C, kDeviceSlots);
        describe(6, 119, 0x8007B248, kDeviceSlots);
        describe(6, kSwing, 0x8007A304, kDeviceSlots);
        describe(6, 5, kFollowerUpdate, kDeviceSlots);
        describe(6, 120, kFollowerUpdate, kDeviceSlots);
        describe(6, 9, 0x8007B04C, kDeviceSlots);
        MEM_W(obj::kGameState) = 3;
        MEM_W(place::kLevelList + 4 * 2) = 3;
        MEM_W(place::kPlayerCount) = 1;
        MEM_W(kActionSounds + 4 * 2) = 701;
        MEM_W(kMechanismSounds + 4) = 777;
        MEM_HU(kPlatformSounds + 2 * 3) = 690;
        MEM_W(kLiftSounds + 4 * 3) = 650;
        // Entry indices come from the order of the add calls, so build must finish before the
        // player is added and the set-up reads the placements.
        build();
        player = world->add_player(0, 0, -3000, 0);
        world->set_up();
        // Entries run from 0 to count - 1. Calling the lookup for each one gives every entry its
        // object before the first frame.
        for (int e = 0; e < static_cast<int>(world->placements.count()); e++) {
            set_reg32(&ctx, mips_reg::a0, static_cast<uint32_t>(e));
            func_8007D768(rdram, &ctx); // each entry's object, as its spawn would make it
        }
        // The station's mark is given to its object (in the placement record the bit would make
        // it a group root for the set-up).
        MEM_HU(MEM_WU(object(station) + obj::kPlacement) + pp::kOptions) = 0x0100;
        MEM_HU(MEM_WU(object(onoff_station) + obj::kPlacement) + pp::kOptions) = 0x0100;
        // One frame runs each object's first frame. The assertions then stop SetUp early if any
        // tested device got no object.
        world->frame();
        for (const int e : {follower, mech, lift, platform, swing}) {
            ASSERT_NE(world->object_of(e), 0u) << "entry " << e;
        }
    }
    void TearDown() override {
        follower_update.reset();
        world.reset();
    }
    // Stores the description for a kind and type. Slot bit 8 also sets a kind model with fixed
    // arguments, which kDeviceSlots always does.
    void describe(uint32_t kind, uint32_t type, uint32_t handler, uint16_t slots, uint32_t flags = kHandlerFlags,
                  uint16_t lists = 0x0081) {
        logic::testing::Description d;
        d.flags = flags;
        d.handler = handler;
        d.slots = slots;
        d.lists = lists;
        world->data->set_description(kind, type, d);
        if (slots & (1u << 8)) world->data->set_kind_model(kind, 0, 0, 10, 5);
    }
    // Always kind 6. Returns the new entry's index, which equals the placement count before the
    // add.
    int add(uint32_t type, Placement p) { return world->placements.add(6, type, p.auto_flags()); }
    // Coordinates are in the whole units that x, y and z read back.
    Placement at(int16_t x, int16_t y, int16_t z = 0) {
        Placement p;
        p.x = x;
        p.y = y;
        p.z = z;
        return p;
    }

    void build() {
        // The follower's loop: W0 -> W1 (waits 3 frames, plays a sound and stops its sounds) -> W2 -> W0.
        Placement w0 = at(0, 0), w1 = at(600, 0), w2 = at(600, 600);
        w0.links[0] = 1;
        w1.links[0] = 2;
        w1.b = 3;
        w1.c = 12, w1.d = 2;
        w1.counter = 13;
        w2.links[0] = 0;
        add(kWaypoint, w0);
        add(kWaypoint, w1);
        add(kWaypoint, w2);
        Placement f = at(0, 0);
        f.b = 1; // sounds 810 when a wait ends
        follower = add(kFollower, f);
        // The gate: rests at A, goes to its station S when switched on.
        Placement a = at(2000, 0), s = at(2000, 500);
        // A becomes entry 4 and S entry 5, so each links to the other. The mechanism is placed on
        // A.
        a.links[0] = 5;
        s.links[0] = 4;
        gate_a = add(kWaypoint, a);
        station = add(kWaypoint, s);
        mech = add(kMechanism, at(2000, 0));
        Placement sw = at(2200, 0);
        // The switch's first link names the mechanism's entry, and the mechanism test fires the
        // switch's links to reach it.
        sw.links[0] = static_cast<int16_t>(mech);
        sw.d = 1;
        switch_entry = add(kSwitch, sw);
        // The lift and its two heights.
        const int low = add(kWaypoint, at(-2000, 0, 0));
        const int high = add(kWaypoint, at(-2000, 0, 800));
        Placement l = at(-2000, 0);
        l.c = 1; // 10 collected
        // links[2] and links[3] name the low and high waypoints, 800 apart in z. The lift test
        // expects the lift to end near z 800.
        l.links[2] = static_cast<int16_t>(low);
        l.links[3] = static_cast<int16_t>(high);
        lift = add(kLift, l);
        // The path platform between two waypoints of its own.
        Placement p0 = at(0, 2000), p1 = at(400, 2000);
        // Both links are computed before either add. With a count of n, p0 becomes entry n and
        // links to n + 1, and p1 becomes n + 1 and links back to n.
        p0.links[0] = static_cast<int16_t>(world->placements.count() + 1);
        p1.links[0] = static_cast<int16_t>(world->placements.count());
        p1.b = 20;
        platform_w0 = add(kWaypoint, p0);
        add(kWaypoint, p1);
        Placement pl = at(0, 2000);
        pl.b = 3;
        platform = add(119, pl);
        Placement sw2 = at(-500, -500);
        swing = add(kSwing, sw2);
        // A hub with three spokes for the random follower, each spoke leading back.
        hub = static_cast<int>(world->placements.count());
        Placement h = at(0, -1500);
        for (int k = 0; k < 3; k++) h.links[k] = static_cast<int16_t>(hub + 1 + k);
        add(kWaypoint, h);
        for (int k = 0; k < 3; k++) {
            Placement spoke = at(static_cast<int16_t>(-300 + 300 * k), -1800);
            spoke.links[0] = static_cast<int16_t>(hub);
            add(kWaypoint, spoke);
        }
        wanderer = add(5, at(0, -1500));
        // The view follower's start, its next point, its focus and the entry it wakes.
        view_start = static_cast<int>(world->placements.count());
        Placement v0 = at(-1000, 1000), v1 = at(-1000, 1500);
        v0.links[0] = static_cast<int16_t>(view_start + 1);
        v0.links[1] = static_cast<int16_t>(view_start + 2);
        v0.links[2] = static_cast<int16_t>(view_start + 3);
        v1.links[0] = static_cast<int16_t>(view_start);
        add(kWaypoint, v0);
        add(kWaypoint, v1);
        focus = add(kWaypoint, at(-1330, 1200, 40));
        woken = add(kSwitch, at(-900, 900));
        viewer = add(120, at(-1000, 1000));
        // The on/off platform: its station and the point it leaves for.
        onoff_station = static_cast<int>(world->placements.count());
        Placement os = at(1500, -1500), oa = at(1500, -1200);
        os.links[0] = static_cast<int16_t>(onoff_station + 1);
        oa.links[0] = static_cast<int16_t>(onoff_station);
        add(kWaypoint, os);
        add(kWaypoint, oa);
        onoff = add(9, at(1500, -1500));
    }

    // Lookups by entry index. Positions come back in whole units by shifting out the 10 fraction
    // bits, so 614400 reads as 600.
    uint32_t object(int e) const { return world->object_of(e); }
    uint32_t shape(int e) const { return MEM_WU(object(e) + obj::kShape); }
    uint32_t path_state(int e) const { return MEM_WU(object(e) + obj::kSlot30); }
    int32_t x(int e) const { return MEM_W(shape(e) + sh::kX) >> 10; }
    int32_t y(int e) const { return MEM_W(shape(e) + sh::kY) >> 10; }
    int32_t z(int e) const { return MEM_W(shape(e) + sh::kZ) >> 10; }
    // Starts the object on the path from entry `from`.
    void start_path(int e, int from) {
        MEM_H(path_state(e) + path::kCurrent) = static_cast<int16_t>(from);
        set_reg32(&ctx, mips_reg::a0, path_state(e));
        set_reg32(&ctx, mips_reg::a1, object(e));
        func_8006215C(rdram, &ctx);
    }
    // Sounds whose emitter argument a1 is the entry's object, in the order they were recorded.
    std::vector<uint32_t> sounds_of(int e) const {
        std::vector<uint32_t> out;
        for (const auto& c : world->fakes->emitter_sounds) {
            if (c.a1 == object(e)) out.push_back(c.a0);
        }
        return out;
    }

    std::unique_ptr<LevelWorld> world;
    std::unique_ptr<test_support::FakeFunction> follower_update;
    uint32_t player = 0;
    int hub = 0, wanderer = 0, view_start = 0, focus = 0, woken = 0, viewer = 0, onoff_station = 0, onoff = 0;
    int follower = 0, gate_a = 0, station = 0, mech = 0, switch_entry = 0, lift = 0, platform_w0 = 0, platform = 0,
        swing = 0;
};

TEST_F(DevicesLevelTest, AFollowerSpeedsUpArrivesRunsItsActionsWaitsAndLeavesOnTheNextLink) {
    // The speed is zeroed after start_path so the first frame starts from rest. The loop runs
    // while the current entry is still 1, the way to W1, for at most 400 frames.
    start_path(follower, 0); // standing at W0: off to W1
    const uint32_t p = path_state(follower);
    MEM_H(p + path::kSpeed) = 0;
    world->fakes->emitter_sounds.clear();
    std::vector<int32_t> speeds;
    int frames = 0;
    while (MEM_H(p + path::kCurrent) == 1 && frames < 400) {
        world->frame();
        speeds.push_back(MEM_H(p + path::kSpeed));
        frames++;
    }
    ASSERT_LT(frames, 400) << "never arrived";
    EXPECT_EQ(speeds[0], 307) << "from a standstill to the floor";
    EXPECT_EQ(speeds[1], 371) << "+64 while far";
    EXPECT_EQ(*std::max_element(speeds.begin(), speeds.end()), 1024);
    // The last recorded speed belongs to the arrival frame, so the one before it must already be
    // under 1024.
    EXPECT_LT(speeds[speeds.size() - 2], 1024) << "slowing near the waypoint";
    // 701 is the id SetUp wrote at index 2 of the action sound table.
    EXPECT_EQ(sounds_of(follower), (std::vector<uint32_t>{701})) << "the arrival action";
    EXPECT_NEAR(x(follower), 600, 32);
    // On arrival the current entry becomes 2, W1's next link.
    EXPECT_EQ(MEM_H(p + path::kCurrent), 2);
    // W1 holds the follower still for three frames. After that the follower's own 810 follows the
    // arrival sound.
    for (int k = 0; k < 3; k++) {
        const int32_t before = y(follower);
        world->frame();
        EXPECT_EQ(y(follower), before) << "waiting, frame " << k;
    }
    EXPECT_EQ(sounds_of(follower), (std::vector<uint32_t>{701, 810})) << "the wait is over";
    // Two more frames carry it off towards W2 at y 600.
    world->frame();
    world->frame();
    EXPECT_GT(y(follower), 0) << "off along the next link";
}

TEST_F(DevicesLevelTest, ASwitchedMechanismWaitsWhileAPlayerIsAtItsGateAndSetsOffOnceItIsClear) {
    // The path state is set by hand. The current entry is gate A, and start and end are both the
    // mechanism's own position, so it stands at A with nothing to travel.
    const uint32_t p = path_state(mech);
    MEM_H(shape(mech) + sh::kRadius) = 100;
    MEM_H(p + path::kCurrent) = static_cast<int16_t>(gate_a);
    for (uint32_t i = 0; i < 3; i++) {
        MEM_W(p + path::kStart + 4 * i) = MEM_W(shape(mech) + 4 * i);
        MEM_W(p + path::kEnd + 4 * i) = MEM_W(shape(mech) + 4 * i);
    }
    MEM_H(p + path::kFactor) = 79;
    // The mechanism stands at (2000, 0), so a player at (2000, 60) is 60 units away, inside the
    // 100-unit radius.
    world->move(player, 2000, 60, 0);
    world->frame();
    EXPECT_EQ(MEM_W(object(mech) + obj::kWordD0), 0) << "off";

    // Fires the switch's links with a0 the switch's object. The mechanism named by links[0] then
    // holds 1 in kWordD0.
    set_reg32(&ctx, mips_reg::a0, object(switch_entry));
    call_function(rdram, &ctx, place::kFireLinks); // the switch fires its link
    EXPECT_EQ(MEM_W(object(mech) + obj::kWordD0), 1);
    // While the player stays within the radius, no sound starts, kWordD8 stays 0 and the mechanism
    // stays at y 0.
    for (int k = 0; k < 5; k++) {
        world->frame();
        EXPECT_TRUE(sounds_of(mech).empty()) << "blocked, frame " << k;
        EXPECT_EQ(MEM_W(object(mech) + obj::kWordD8), 0);
        EXPECT_EQ(y(mech), 0);
    }
    // At y -400 the player is 400 units off, beyond the radius. The next frame starts sound 777
    // from the mechanism table.
    world->move(player, 2000, -400, 0);
    world->frame();
    EXPECT_EQ(sounds_of(mech), (std::vector<uint32_t>{777})) << "sets off";
    int frames = 0;
    // Runs until kWordD8 reads 1, for at most 200 frames. By then the mechanism must be at the
    // station's y 500 with no y velocity.
    while (MEM_W(object(mech) + obj::kWordD8) != 1 && frames < 200) {
        world->frame();
        frames++;
    }
    EXPECT_LT(frames, 200);
    EXPECT_EQ(y(mech), 500) << "at its station";
    EXPECT_EQ(MEM_W(shape(mech) + sh::kVelY), 0);
}

TEST_F(DevicesLevelTest, TheLiftOpensOnlyForEnoughCollectedAndRisesToItsUpperHeight) {
    // Radius 150, with the player 40 units from the lift. 5 collected is fewer than the 10 that c
    // = 1 asks for, so kByteE2 reads 25 and one message with a0 9 is recorded.
    MEM_H(shape(lift) + sh::kRadius) = 150;
    MEM_H(place::kCollected) = 5;
    world->move(player, -2000, 40, 0);
    world->frame();
    EXPECT_EQ(MEM_BU(object(lift) + obj::kByteE2), 25) << "refused";
    ASSERT_EQ(world->fakes->messages.size(), 1u);
    EXPECT_EQ(world->fakes->messages[0].a0, 9u) << "the message of ten";
    // At 300 units the player is outside the radius. The byte at kMessageOpen is also cleared
    // before the second approach.
    world->move(player, -2000, 300, 0);
    world->frame(); // re-armed
    // With 12 collected, the next approach gives kByteE2 26, fires the links once and starts 650
    // from the lift table.
    MEM_H(place::kCollected) = 12;
    MEM_BU(place::kMessageOpen) = 0;
    world->move(player, -2000, 40, 0);
    world->frame();
    EXPECT_EQ(MEM_BU(object(lift) + obj::kByteE2), 26);
    EXPECT_EQ(world->fakes->fired.size(), 1u);
    EXPECT_EQ(sounds_of(lift), (std::vector<uint32_t>{650}));
    // After 200 frames the lift must be within 2 of z 800, with still only one sound over the
    // whole ride.
    for (int k = 0; k < 200; k++) world->frame();
    EXPECT_NEAR(z(lift), 800, 2);
    EXPECT_EQ(sounds_of(lift).size(), 1u);
}

TEST_F(DevicesLevelTest, ThePathPlatformSoundsItsStartAndItsStopsAndTheSwingItsCycles) {
    start_path(platform, platform_w0);
    // The platform starts from its first waypoint at speed 1024. Over 150 frames the expected ids
    // are 690 from the platform table, then 683 and 684.
    MEM_H(path_state(platform) + path::kSpeed) = 1024;
    for (int k = 0; k < 150; k++) world->frame();
    EXPECT_EQ(sounds_of(platform), (std::vector<uint32_t>{690, 683, 684, 683})) << "start, moving, stopped, moving";
    // SetUp already ran one frame, so the swing has had 151 frames, and 151 / 48 is 3 in integer
    // division.
    EXPECT_EQ(sounds_of(swing).size(), 151u / 48);
}

TEST_F(DevicesLevelTest, ARandomFollowerTakesEachOfItsHubsLinks) {
    // Speed is set back to 1024 before every frame, so travel never slows. Any current entry other
    // than the hub counts as a spoke, and all three must be reached within 3000 frames.
    start_path(wanderer, hub);
    const uint32_t p = path_state(wanderer);
    std::set<int32_t> spokes;
    int frames = 0;
    while (spokes.size() < 3 && frames < 3000) {
        MEM_H(p + path::kSpeed) = 1024;
        world->frame();
        const int32_t at = MEM_H(p + path::kCurrent);
        if (at != hub) spokes.insert(at);
        frames++;
    }
    EXPECT_EQ(spokes, (std::set<int32_t>{hub + 1, hub + 2, hub + 3}));
}

TEST_F(DevicesLevelTest, TheViewFollowerTakesItsFocusWakesItsLinkAndMovesTheFocusPoint) {
    // Starts from v1, then sets the current entry back to v0 and the end point to the viewer's own
    // position, so the next frame counts as arrival at v0.
    start_path(viewer, view_start + 1); // arriving at its start next frame
    MEM_H(path_state(viewer) + path::kCurrent) = static_cast<int16_t>(view_start);
    for (uint32_t i = 0; i < 3; i++) MEM_W(path_state(viewer) + path::kEnd + 4 * i) = MEM_W(shape(viewer) + 4 * i);
    world->fakes->views.clear();
    world->frame();
    // Arrival makes v0's second link, the focus waypoint, the focus object and sets kWordD0 to 1
    // on the switch named by v0's third link.
    EXPECT_EQ(MEM_WU(props::kFocusObject), object(focus));
    EXPECT_EQ(MEM_W(object(woken) + obj::kWordD0), 1) << "woken";
    // In 1/1024 units, x is -1330 * 1024 / 33 = -41270 after truncation, and y is 1200 * 1024 / 20
    // = 61440.
    EXPECT_EQ(MEM_W(props::kFocusPoint), -1330 * 1024 / 33);
    EXPECT_EQ(MEM_W(props::kFocusPoint + 4), 1200 * 1024 / 20);
    world->frame();
    // One frame later x must lie below -41270, nearer the focus's own -1361920.
    EXPECT_LT(MEM_W(props::kFocusPoint), -1330 * 1024 / 33) << "closer each frame";
    // One view call per frame. The first has a0 4, the player as a2, and the focus point's address
    // as a3.
    ASSERT_EQ(world->fakes->views.size(), 2u);
    EXPECT_EQ(world->fakes->views[0].a0, 4u);
    EXPECT_EQ(world->fakes->views[0].a2, player);
    EXPECT_EQ(world->fakes->views[0].a3, props::kFocusPoint);
}

TEST_F(DevicesLevelTest, TheOnOffPlatformLeavesItsStationWhenSwitchedOffAndReturnsWhenOn) {
    const uint32_t p = path_state(onoff);
    // It stands on its station, and start and end equal its own position. func_8006278C is called
    // on the path state before the factor is set to 79.
    world->move(object(onoff), 1500, -1500, 0); // at rest on its station
    MEM_H(p + path::kCurrent) = static_cast<int16_t>(onoff_station);
    for (uint32_t i = 0; i < 3; i++) {
        MEM_W(p + path::kStart + 4 * i) = MEM_W(shape(onoff) + 4 * i);
        MEM_W(p + path::kEnd + 4 * i) = MEM_W(shape(onoff) + 4 * i);
    }
    set_reg32(&ctx, mips_reg::a0, p);
    func_8006278C(rdram, &ctx);
    MEM_H(p + path::kFactor) = 79;
    for (int k = 0; k < 10; k++) world->frame();
    EXPECT_EQ(y(onoff), -1500) << "on at its station";
    // func_8007D914 is called with a0 the entry index and a1 0, and the other two arguments
    // zeroed. After 60 frames the platform must be within 16 units of the linked point at y -1200.
    set_reg32(&ctx, mips_reg::a0, static_cast<uint32_t>(onoff));
    set_reg32(&ctx, mips_reg::a1, 0);
    set_reg32(&ctx, mips_reg::a2, 0);
    set_reg32(&ctx, mips_reg::a3, 0);
    func_8007D914(rdram, &ctx); // switched off
    for (int k = 0; k < 60; k++) world->frame();
    EXPECT_NEAR(y(onoff), -1200, 16) << "at the far point";
    // The same call with a1 1 brings it back within 16 units of y -1500 in 60 frames.
    set_reg32(&ctx, mips_reg::a0, static_cast<uint32_t>(onoff));
    set_reg32(&ctx, mips_reg::a1, 1);
    set_reg32(&ctx, mips_reg::a2, 0);
    set_reg32(&ctx, mips_reg::a3, 0);
    func_8007D914(rdram, &ctx); // on again
    for (int k = 0; k < 60; k++) world->frame();
    EXPECT_NEAR(y(onoff), -1500, 16) << "back at its station";
}

// The breakable and collectible pieces of a level: a block under a stomp, its debris, a rolling
// rock, a falling rock, a dropper, a periodic spawner and a large token.
class PiecesLevelTest : public test_support::GameMemoryTest {
protected:
    // Piece types of kind 6. kMarker shares the waypoint's number 40 and is described with no
    // handler.
    enum : uint32_t { kBlock = 158, kDebris = 159, kRolling = 161, kFalling = 162, kDropper = 163, kSpawner = 164 };
    enum : uint32_t { kToken = 86, kDropped = 51, kMarker = 40, kSpilled = 130, kReturned = 90 };

    void SetUp() override {
        GameMemoryTest::SetUp();
        props::register_functions();
        world = std::make_unique<LevelWorld>(rdram, ctx);
        vantor::put_function(0x80060528, func_80060528);
        vantor::put_function(0x8005D3B0, func_8005D3B0);
        vantor::put_function(0x8005D3E8, func_8005D3E8);
        vantor::put_function(0x80061028, func_80061028);
        game::creatures::testing::CreatureWorld::put_arc_tangent_table(rdram);
        starter = std::make_unique<logic::testing::SoundStarterFake>();
        // Eight region records, with only the second byte of record 7 set.
        const uint32_t regions = world->objects.block(obj::kRegionRecordSize * 8); // region 7 audible
        MEM_BU(regions + obj::kRegionRecordSize * 7 + 1) = 1;
        MEM_WU(obj::kRegionRecords) = regions;
        // Slot bits 2, 6, 7, 8 and 11 (0x09C4). Bit 9 is not among them, so these pieces get no
        // path state record.
        const uint16_t slots = (1u << 2) | (1u << 6) | (1u << 7) | (1u << 8) | (1u << 11);
        describe(kBlock, 0x80078C28, slots, kHandlerFlags);
        // Debris, the falling rock and the spilled item also carry kGravity.
        describe(kDebris, 0x80078858, slots, kHandlerFlags | obj::flag::kGravity);
        describe(kRolling, 0x8007A430, slots, kHandlerFlags);
        describe(kFalling, 0x8007A7C0, slots, kHandlerFlags | obj::flag::kGravity);
        describe(kDropper, 0x800786C0, slots, kHandlerFlags);
        describe(kSpawner, 0x800790E0, slots, kHandlerFlags);
        describe(kToken, 0x800794D0, slots, kHandlerFlags);
        describe(kDropped, 0, slots, 0x40);
        describe(kSpilled, 0x800796A8, slots, kHandlerFlags | obj::flag::kGravity);
        describe(kReturned, 0x80079928, slots, kHandlerFlags);
        describe(kMarker, 0, (1u << 2) | (1u << 6) | (1u << 11), 0x40, 0x0001);
        // Default templates for the kind 7 effect types these pieces create, such as dust type 36
        // and splash type 42.
        for (const uint32_t type : {6u, 17u, 19u, 25u, 35u, 36u, 42u}) {
            world->data->set_effect(type, logic::testing::EffectTemplate{});
        }
        // The first halfword of the gravity record is 2048.
        MEM_H(MEM_WU(obj::kGravityRecord)) = 2048;
        MEM_W(obj::kGameState) = 3;
        MEM_W(place::kLevelList + 4 * 2) = 3;
        MEM_W(place::kPlayerCount) = 1;
        // A 0x40-byte progress record, which the returned collectible test fills with bits.
        MEM_WU(0x8009EA48) = world->objects.block(0x40); // progress record

        block = add(kBlock, at(0, 0));
        const int target = add(kMarker, at(1000, 0));
        Placement rolling = at(0, 500);
        // The rolling rock's links[2] names the marker at (1000, 0) as its target.
        rolling.links[2] = static_cast<int16_t>(target);
        rock = add(kRolling, rolling);
        falling = add(kFalling, at(-500, 0, 300));
        Placement dropper_at = at(3000, 0);
        dropper_at.a = 10;
        dropper_at.b = 50; // R = 790
        dropper_at.model = 12;
        dropper = add(kDropper, dropper_at);
        const int respawned = add(kMarker, at(0, -2000));
        Placement spawner_at = at(100, -2000);
        spawner_at.a = 5;
        // links[3] names the marker added just before, entry spawner - 1, which the spawner keeps
        // recreating.
        spawner_at.links[3] = static_cast<int16_t>(respawned);
        spawner = add(kSpawner, spawner_at);
        Placement token_at = at(-2000, -2000);
        token_at.c = 33; // its visited bit
        token = add(kToken, token_at);
        spilled = add(kSpilled, at(-2000, 2000));
        Placement returned_at = at(2000, 2000);
        returned_at.c = 7; // its collectible number
        returned = add(kReturned, returned_at);
        // The player starts at (5000, 5000), away from every piece until a test moves it.
        player = world->add_player(0, 5000, 5000, 0);
        world->set_up();
        for (int e = 0; e < static_cast<int>(world->placements.count()); e++) {
            set_reg32(&ctx, mips_reg::a0, static_cast<uint32_t>(e));
            func_8007D768(rdram, &ctx);
        }
    }
    void TearDown() override {
        starter.reset();
        world.reset();
    }

    void describe(uint32_t type, uint32_t handler, uint16_t slots, uint32_t flags, uint16_t lists = 0x0081) {
        logic::testing::Description d;
        d.flags = flags;
        d.handler = handler;
        d.slots = slots;
        d.lists = lists;
        world->data->set_description(6, type, d);
        if (slots & (1u << 8)) world->data->set_kind_model(6, 0, 0, 10, 5);
    }
    int add(uint32_t type, Placement p) { return world->placements.add(6, type, p.auto_flags()); }
    static Placement at(int16_t x, int16_t y, int16_t z = 0) {
        Placement p;
        p.x = x;
        p.y = y;
        p.z = z;
        return p;
    }
    uint32_t object(int e) const { return world->object_of(e); }
    static uint32_t shape_of(uint8_t* rdram, uint32_t o) { return MEM_WU(o + obj::kShape); }
    // The live objects of kind 6 or 7 and a type, in list 0.
    std::vector<uint32_t> live(uint32_t kind, uint32_t type) const {
        std::vector<uint32_t> out;
        // Walks list 0 from its head through each object's list-next word. Kind and type must both
        // match, and dead objects are skipped.
        for (uint32_t o = MEM_WU(obj::list_head(0)); o != 0; o = MEM_WU(o + obj::list_next(0))) {
            if (MEM_BU(o + obj::kKind) == kind && MEM_BU(o + obj::kType) == type &&
                (MEM_WU(o + obj::kFlags) & obj::flag::kDead) == 0) {
                out.push_back(o);
            }
        }
        return out;
    }

    std::unique_ptr<LevelWorld> world;
    std::unique_ptr<logic::testing::SoundStarterFake> starter;
    uint32_t player = 0;
    int spilled = 0, returned = 0;
    int block = 0, rock = 0, falling = 0, dropper = 0, spawner = 0, token = 0;
};

TEST_F(PiecesLevelTest, AStompedBlockBreaksIntoDebrisThatBouncesAtSeventyPercentAndFades) {
    MEM_BU(object(block) + obj::kByteE2) = 1; // activated: no hits left
    world->frame();
    EXPECT_TRUE(live(6, kDebris).empty());
    // The stomp puts the player on the block as type 2, stores the block in the shape's k0x40 word
    // and sets the previous animation to 29. The next frame must delete the block and leave 8
    // debris and 4 dust effects.
    world->move(player, 0, 0, 0);
    MEM_BU(player + obj::kType) = 2;
    MEM_WU(shape_of(rdram, player) + obj::shape::k0x40) = object(block);
    MEM_BU(MEM_WU(player + obj::kAnim) + obj::anim::kPrevious) = 29;
    world->frame();
    EXPECT_EQ(object(block), 0u) << "broken on the first stomp frame and deleted";
    const std::vector<uint32_t> debris = live(6, kDebris);
    ASSERT_EQ(debris.size(), 8u);
    EXPECT_EQ(live(7, 36).size(), 4u) << "the dust";
    MEM_WU(shape_of(rdram, player) + obj::shape::k0x40) = 0;

    // One piece: up, down onto the floor at 0 (the ground check stands in here), bouncing.
    const uint32_t piece = debris[0];
    const uint32_t s = shape_of(rdram, piece);
    std::vector<int32_t> bounces;
    // Whenever the piece is at or below floor 0 while falling, the test grounds it by hand and
    // runs one frame. The scratch word at 0x0C must then hold -70% of the stored value: -3000
    // becomes 2100.
    for (int frame = 0; frame < 400 && (MEM_WU(piece + obj::kFlags) & obj::flag::kDead) == 0; frame++) {
        world->frame();
        if (MEM_W(s + obj::shape::kZ) <= 0 && MEM_W(s + obj::shape::kVelZ) < 0) {
            const int32_t stored = MEM_W(MEM_WU(piece + obj::kScratch) + 0x0C); // its speed before the last step
            MEM_W(s + obj::shape::kZ) = 0;
            MEM_W(s + obj::shape::kVelZ) = 0;
            MEM_BU(s + obj::shape::k0x5A) = 1;
            world->frame();
            bounces.push_back(stored);
            EXPECT_EQ(MEM_W(MEM_WU(piece + obj::kScratch) + 0x0C), -(70 * stored) / 100) << "70 % of the fall";
        }
    }
    // The piece must bounce at least twice and be dead within 400 frames.
    EXPECT_GE(bounces.size(), 2u);
    EXPECT_NE(MEM_WU(piece + obj::kFlags) & obj::flag::kDead, 0u) << "faded away";
}

TEST_F(PiecesLevelTest, TheRollingRockHeadsForItsTargetAndShattersWhenItsLifeIsTaken) {
    const uint32_t r = object(rock);
    const uint32_t s = shape_of(rdram, r);
    // The rock starts at (0, 500) and its target is (1000, 0), so after two more frames x must
    // have grown and y dropped.
    world->frame();
    const int32_t x0 = MEM_W(s + obj::shape::kX);
    world->frame();
    world->frame();
    EXPECT_GT(MEM_W(s + obj::shape::kX), x0) << "towards the target at (1000, 0)";
    EXPECT_LT(MEM_W(s + obj::shape::kY), 500 * 1024);
    // Life 0 kills it on the next frame, and the frame after that must show 4 live debris.
    MEM_H(s + obj::shape::kLife) = 0;
    world->frame();
    EXPECT_NE(MEM_WU(r + obj::kFlags) & obj::flag::kDead, 0u);
    world->frame();
    EXPECT_EQ(live(6, kDebris).size(), 4u);
}

TEST_F(PiecesLevelTest, TheFallingRockSplashesNearTheFloor) {
    const uint32_t r = object(falling);
    // Floor 0 under a rock starting at z 300. It must die within 100 frames.
    MEM_W(shape_of(rdram, r) + obj::shape::kFloor) = 0;
    int frames = 0;
    while ((MEM_WU(r + obj::kFlags) & obj::flag::kDead) == 0 && frames < 100) {
        world->frame();
        frames++;
    }
    ASSERT_LT(frames, 100);
    size_t splashes = 0; // beside the rolling rock's dust
    // Only type 42 effects with x below -400 units count. The falling rock stands at x -500, while
    // the other pieces stand at x 0 or beyond.
    for (const uint32_t o : live(7, 42)) splashes += MEM_W(shape_of(rdram, o)) < -400 * 1024 ? 1 : 0;
    EXPECT_GE(splashes, 5u);
    EXPECT_LE(splashes, 11u);
}

TEST_F(PiecesLevelTest, TheDropperDropsNearAMovingPlayerAndTheSpawnerRecreatesItsEntry) {
    // 30 frames with the player at (5000, 5000) drop nothing.
    for (int frame = 0; frame < 30; frame++) world->frame();
    EXPECT_TRUE(live(6, kDropped).empty()) << "nobody near";
    // The player walks from x 2800 to 3095, 5 units a frame, at y 100.
    for (int frame = 0; frame < 60; frame++) {
        world->move(player, 2800 + 5 * frame, 100, 0);
        world->frame();
    }
    const auto dropped = live(6, kDropped);
    EXPECT_GE(dropped.size(), 3u);
    for (const uint32_t o : dropped) {
        // Every drop must lie within 1185 units of the dropper at (3000, 0), 1.5 times R = 790.
        const int32_t dx = (MEM_W(shape_of(rdram, o)) >> 10) - 3000, dy = MEM_W(shape_of(rdram, o) + 4) >> 10;
        EXPECT_LE(dx * dx + dy * dy, 1185 * 1185);
    }
    // The spawner: a fresh object for its entry every sixth frame.
    const int respawned = spawner - 1;
    const uint32_t first = object(respawned);
    std::set<uint32_t> seen{first};
    for (int frame = 0; frame < 12; frame++) {
        world->frame();
        seen.insert(object(respawned));
    }
    EXPECT_GE(seen.size(), 3u);
}

TEST_F(PiecesLevelTest, ALargeTokenGrowsIntoViewAndOnceTakenDoesNotComeBack) {
    const uint32_t t = object(token);
    // Scale X grows by 256 each frame and stays at 1024 once it gets there.
    const uint32_t pose = MEM_WU(t + obj::kPose);
    std::vector<int32_t> scales;
    for (int frame = 0; frame < 5; frame++) {
        world->frame();
        scales.push_back(MEM_H(pose + obj::pose::kScaleX));
    }
    EXPECT_EQ(scales, (std::vector<int32_t>{256, 512, 768, 1024, 1024}));
    // Two frames after life 0, func_8005EFD4 with the token's c = 33 must return non-zero. Forcing
    // the entry again then yields an object that is dead after its first frame.
    MEM_H(shape_of(rdram, t) + obj::shape::kLife) = 0; // taken
    world->frame();
    world->frame();
    set_reg32(&ctx, mips_reg::a0, 33);
    func_8005EFD4(rdram, &ctx);
    EXPECT_NE(reg32(&ctx, mips_reg::v0), 0u) << "remembered";
    set_reg32(&ctx, mips_reg::a0, static_cast<uint32_t>(token));
    func_8007D6A0(rdram, &ctx);
    const uint32_t again = reg32(&ctx, mips_reg::v0);
    ASSERT_NE(again, 0u);
    world->frame();
    EXPECT_NE(MEM_WU(again + obj::kFlags) & obj::flag::kDead, 0u) << "gone in its first frame";
}

TEST_F(PiecesLevelTest, ASpilledItemSettlesBlinksFasterAndGoes) {
    const uint32_t item = object(spilled);
    MEM_H(shape_of(rdram, item) + obj::shape::k0x68) = 1; // dropped by a hit
    world->frame();
    // Both bits of 0x104 are clear after a single frame.
    EXPECT_EQ(MEM_WU(item + obj::kFlags) & 0x104, 0u) << "still: settled at once";
    std::vector<bool> lit;
    // Records the 0x80 flag before each frame until the item is dead, at most 200 times. Exactly
    // 90 records are expected.
    while ((MEM_WU(item + obj::kFlags) & obj::flag::kDead) == 0 && lit.size() < 200) {
        lit.push_back((MEM_WU(item + obj::kFlags) & 0x80) != 0);
        world->frame();
    }
    ASSERT_EQ(lit.size(), 90u) << "a 90-frame life";
    // lit[k] shows the blink decided at life 90 - k.
    EXPECT_TRUE(lit[1]) << "life 89: period 9";
    EXPECT_FALSE(lit[9]) << "life 81";
    EXPECT_GT(std::count(lit.begin(), lit.begin() + 81, false), 5);
    EXPECT_EQ(std::count(lit.begin() + 81, lit.end(), true), 0) << "no blinking from life 9 down";
}

TEST_F(PiecesLevelTest, AReturnedCollectibleIsHandedOverFliesHomeAndCompletesItsGroups) {
    const uint32_t progress = MEM_WU(0x8009EA48);
    // Bit 7 matches returned_at.c = 7, so 0xFFF & ~0x80 = 0xF7F leaves only this collectible's bit
    // clear.
    MEM_WU(progress + routines::kEventBits) = 0xFFF;               // all twelve of its group seen
    MEM_WU(progress + routines::kCollectionBits) = 0xFFF & ~0x80u; // all but it collected
    // 21 words set to 10. 400 words ramp 0, 64, ..., 960 for the first 16, then 1024.
    for (uint32_t t = 0; t < 21; t++) MEM_W(0x800A548C + 4 * t) = 10;
    for (uint32_t t = 0; t < 400; t++) MEM_W(0x80094D1C + 4 * t) = t < 16 ? static_cast<int32_t>(64 * t) : 1024;
    // A table of 256 entries of 12 bytes. Entry 210's second word points to a 16-byte text block,
    // and the table's address is stored at 0x800A0FC8.
    const uint32_t messages = world->objects.block(12 * 256), text = world->objects.block(16);
    MEM_WU(messages + 12 * 210 + 4) = text;
    MEM_WU(0x800A0FC8) = messages;
    world->frame();
    const uint32_t c = object(returned);
    const uint32_t m = MEM_WU(c + obj::kScratch);
    // Scratch word 0x18 moves from 0 to 1 when the collectible is handed over and reaches 4 at
    // home.
    EXPECT_EQ(MEM_W(m + 0x18), 0) << "waiting for its carrier";

    // The carrier (the player) comes near its stand and is walked onto it.
    MEM_W(0x801D305C) = 2600 * 1024;
    MEM_W(0x801D3060) = 2000 * 1024;
    MEM_W(0x801D3064) = 0;
    MEM_W(0x801D5CD4) = 0;
    MEM_WU(0x80208840) = player;
    MEM_BU(MEM_WU(player + obj::kAnim) + obj::anim::kCurrent) = 4;
    world->move(player, 2630, 2000, 0);
    MEM_W(0x800A5BCC) = 1;
    const uint32_t ps = shape_of(rdram, player);
    int frames = 0;
    while (MEM_W(m + 0x18) == 0 && frames < 100) {
        // The ground byte is set again before every frame, and the loop ends when state 0 is left,
        // within 100 frames.
        MEM_BU(ps + obj::shape::k0x5A) = 1; // standing on the ground
        world->frame();
        frames++;
    }
    ASSERT_EQ(MEM_W(m + 0x18), 1) << "handed over";
    EXPECT_NEAR(MEM_W(ps) >> 10, 2600, 5);
    EXPECT_EQ(MEM_W(0x800A54E8), 60);
    const auto& sounds = world->fakes->emitter_sounds;
    ASSERT_FALSE(sounds.empty());
    // The last sound recorded at handover is 324.
    EXPECT_EQ(sounds.back().a0, 324u);

    frames = 0;
    int32_t highest = 0;
    // Runs until state 4, tracking the highest z in whole units. It must rise above 50 and end at
    // x 2000, z 0.
    while (MEM_W(m + 0x18) != 4 && frames < 400) {
        MEM_BU(ps + obj::shape::k0x5A) = 1;
        world->frame();
        highest = std::max(highest, MEM_W(shape_of(rdram, c) + obj::shape::kZ) >> 10);
        frames++;
    }
    ASSERT_EQ(MEM_W(m + 0x18), 4) << "home";
    EXPECT_GT(highest, 50) << "it rose on leaving the carrier";
    EXPECT_EQ(MEM_W(shape_of(rdram, c)) >> 10, 2000);
    EXPECT_EQ(MEM_W(shape_of(rdram, c) + 8), 0);
    std::vector<uint32_t> tail;
    // The last three sounds are 325, 326 and 327. The group's message 210 and bit 7 of the
    // collection bits must be set.
    for (size_t k = sounds.size() - 3; k < sounds.size(); k++) tail.push_back(sounds[k].a0);
    EXPECT_EQ(tail, (std::vector<uint32_t>{325, 326, 327}));
    EXPECT_EQ(MEM_W(0x801D3094), 210) << "the group's message";
    EXPECT_NE(MEM_WU(progress + routines::kCollectionBits) & 0x80, 0u);
}

} // namespace

} // namespace devices_level_test
