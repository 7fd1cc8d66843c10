// Trigger zones: the once-per-arrival state, the radius rules, the gates, the conditions
// and every effect code.
#include <game/kit.h>
#include <game/level/functions.h>
#include <game/level/placement.h>
#include <game/level/testing/world.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>

#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace trigger_test {

namespace {

using namespace game;
using namespace game::place;
using game::level::testing::LevelWorld;
using game::level::testing::Placement;

// Read after an update to see which message number a refused gate or condition set.
constexpr uint32_t kMessageNumber = 0x801D3094;

class TriggerTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        world = std::make_unique<LevelWorld>(rdram, ctx);
        // Describes 6/2, used as teleport destinations, 9/10, the transition helper a teleport
        // creates, and 6/87. Player 1 starts at x 5000, far outside every zone at x 1000.
        world->describe(6, 2);
        world->describe(9, 10);
        world->describe(6, 87);
        p1 = world->add_player(0, 5000, 0, 0);
    }
    void TearDown() override { world.reset(); }
    // A trigger zone at (1000, 0, 0) with condition `cond`, radius `radius`, effect `code`.
    Placement zone(int16_t cond, int16_t radius, int16_t code, int16_t d = 0) {
        Placement p;
        p.x = 1000;
        p.a = cond, p.b = radius, p.c = code, p.d = d;
        p.auto_flags();
        p.flags |= 0x0380; // radius, effect and argument always present
        return p;
    }
    // Adds the trigger as a kind 8 placement, runs set-up over everything added so far and spawns
    // the trigger through func_8007D768.
    uint32_t make(const Placement& p, uint32_t type = 0) {
        const int i = world->placements.add(8, type, p);
        world->set_up();
        const uint32_t t = call(func_8007D768, {static_cast<uint32_t>(i)}).v0_32();
        EXPECT_NE(t, 0u);
        return t;
    }
    // Runs the trigger update; true when it fired (its links were fired).
    bool update(uint32_t t) {
        const size_t before = world->fakes->fired.size();
        call(func_8007E080, {t});
        return world->fakes->fired.size() > before;
    }
    // The trigger state byte sits in the decoded placement parameters, not in the object.
    uint8_t state(uint32_t t) { return MEM_BU(q(t) + params::kTriggerState); }
    uint32_t q(uint32_t t) { return MEM_WU(t + obj::kPlacement); }
    std::unique_ptr<LevelWorld> world;
    uint32_t p1 = 0;
};

TEST_F(TriggerTest, FiresOncePerArrival) {
    const uint32_t p2 = world->add_player(1, 5000, 0, 0);
    const uint32_t t = make(zone(0, 100, 9));
    struct Case {
        uint8_t s;
        bool p1_in, p2_in;
        bool fires;
        uint8_t next;
    };
    // State 1 means the first player was inside, 2 the second and 3 both. From states 0 to 3, an
    // update fires when a nonempty set of players inside differs from the stored set, and it then
    // stores that set. State 4 holds without firing while anyone is inside. States 3 and 4 fall to
    // 0 once both players are out.
    for (const Case c : {Case{0, true, false, true, 1}, Case{1, true, false, false, 1}, Case{1, true, true, true, 3},
                         Case{1, false, true, true, 2}, Case{2, false, true, false, 2}, Case{2, true, false, true, 1},
                         Case{3, true, true, false, 3}, Case{3, true, false, true, 1}, Case{4, true, true, false, 4},
                         Case{4, false, false, false, 0}, Case{3, false, false, false, 0}}) {
        world->move(p1, c.p1_in ? 1000 : 5000, 0, 0);
        // Inside means within radius 100 of x 1000, so 1050 is inside and 5000 is not.
        world->move(p2, c.p2_in ? 1050 : 5000, 0, 0);
        MEM_BU(q(t) + params::kTriggerState) = c.s;
        EXPECT_EQ(update(t), c.fires) << "s " << int(c.s) << " p1 " << c.p1_in << " p2 " << c.p2_in;
        EXPECT_EQ(state(t), c.next) << "s " << int(c.s) << " p1 " << c.p1_in << " p2 " << c.p2_in;
    }
}

TEST_F(TriggerTest, ForgettingTheFirerFiresEveryFrame) {
    Placement p = zone(0, 100, 9);
    p.options = option::kForgetFirer;
    // Bit 1 keeps the options field so that kForgetFirer reaches the parameters. The state stays
    // 0, so every update counts as a new arrival.
    p.flags |= 0x0002;
    const uint32_t t = make(p);
    world->move(p1, 1000, 0, 0);
    EXPECT_TRUE(update(t));
    EXPECT_TRUE(update(t));
    EXPECT_EQ(state(t), 0u);
}

TEST_F(TriggerTest, RadiusRules) {
    struct Case {
        int16_t radius, code;
        int32_t distance;
        bool fires;
        int16_t field_after;
    };
    // A zero radius never fires for code 9, while code 3 fires at 150 and stores -200. Code 10
    // fires at 190 and widens 150 to 200. A negative radius is used by its size (140 is inside
    // -150) and is kept. A distance equal to the radius does not fire.
    for (const Case c : {Case{0, 3, 150, true, -200}, Case{0, 9, 0, false, 0}, Case{150, 10, 190, true, 200},
                         Case{-150, 9, 140, true, -150}, Case{250, 3, 240, true, 250}, Case{100, 9, 100, false, 100}}) {
        TearDown();
        SetUp();
        world->placements.add(6, 2, Placement{}); // the teleport's destination is entry 0
        Placement p = zone(0, c.radius, c.code);
        const uint32_t t = make(p);
        world->move(p1, 1000 + c.distance, 0, 0);
        MEM_H(MEM_WU(p1 + obj::kPlayer) + obj::player::kHalf9C) = 0; // a teleport would not start
        EXPECT_EQ(update(t), c.fires) << c.radius << " " << c.code << " at " << c.distance;
        EXPECT_EQ(MEM_H(q(t) + params::kParamB), c.field_after) << c.radius << " " << c.code;
    }
}

TEST_F(TriggerTest, CollectedCountGates) {
    struct Case {
        uint32_t type;
        int16_t collected;
        bool fires;
        uint32_t message;
    };
    // These values lead to the refusal sound 700; the loop writes them again after each SetUp.
    MEM_W(obj::kNextGameState) = 4;
    MEM_BU(kSoundClasses + 4) = 1;
    MEM_WU(kGateSounds + 4) = 700;
    // Type 6 opens at 10 collected and type 16 at 30. Type 9 opens at 40 but not at 39. Refusals
    // show messages 7, 11, 219 and 225 for types 7, 9, 14 and 17.
    for (const Case c : {Case{6, 10, true, 0}, Case{7, 19, false, 7}, Case{9, 39, false, 11}, Case{9, 40, true, 0},
                         Case{14, 9, false, 219}, Case{17, 12, false, 225}, Case{16, 30, true, 0}}) {
        TearDown();
        SetUp();
        MEM_W(obj::kNextGameState) = 4;
        MEM_BU(kSoundClasses + 4) = 1;
        MEM_WU(kGateSounds + 4) = 700;
        const uint32_t t = make(zone(0, 100, 9), c.type);
        world->move(p1, 1000, 0, 0);
        MEM_H(kCollected) = c.collected;
        EXPECT_EQ(update(t), c.fires) << "type " << c.type;
        if (c.fires) {
            EXPECT_EQ(MEM_H(q(t) + params::kParamB), -100) << "the gate marks itself open";
            ASSERT_EQ(world->fakes->sounds.size(), 1u);
            // Opening plays sound 15, passing the trigger's kHome word as the second argument.
            EXPECT_EQ(world->fakes->sounds[0].a0, 15u);
            EXPECT_EQ(world->fakes->sounds[0].a1, MEM_WU(t + obj::kHome));
            EXPECT_TRUE(update(t) == false) << "then once per arrival";
        } else {
            EXPECT_EQ(MEM_WU(kMessageNumber), c.message) << "type " << c.type;
            EXPECT_EQ(state(t), 0u) << "the state is left as it was";
            // A refusal opens one panel with a1 = 2 and plays the gate sound 700.
            ASSERT_EQ(world->fakes->panels.size(), 1u);
            EXPECT_EQ(world->fakes->panels[0].a1, 2u);
            EXPECT_EQ(world->fakes->sounds.at(0).a0, 700u);
            update(t);
            EXPECT_EQ(world->fakes->panels.size(), 1u) << "no message while one is open";
        }
    }
}

TEST_F(TriggerTest, Conditions) {
    struct Case {
        int16_t cond;
        uint8_t form; // the first player's form
        uint8_t animation;
        bool fires;
        uint32_t message; // 0 = none
    };
    MEM_BU(0x8009B895) = 0;
    MEM_W(0x8009EAE0 + 16 * 3 + 4) = 1; // level-table entry 3 (condition 18) needs 5 collections
    MEM_W(0x8009EAE0 + 16 * 3 + 8) = 5;
    // Condition 1 needs animation 25 and condition 2 needs animation 13. Condition 12 needs form 5
    // (else message 123), and condition 13 needs form 4 (else message 124). Conditions 14 and 17
    // pass, 16 and 18 refuse with messages 224 and 226, and 10, 15, 22 and -1 fail without a
    // message.
    for (const Case c :
         {Case{1, 0, 25, true, 0}, Case{1, 0, 24, false, 0}, Case{2, 0, 13, true, 0}, Case{10, 0, 63, false, 0},
          Case{12, 5, 0, true, 0}, Case{12, 4, 0, false, 123}, Case{13, 4, 0, true, 0}, Case{13, 5, 0, false, 124},
          Case{14, 0, 0, true, 0}, Case{15, 0, 0, false, 0}, Case{16, 0, 0, false, 224}, Case{17, 0, 0, true, 0},
          Case{18, 0, 0, false, 226}, Case{22, 0, 0, false, 0}, Case{-1, 0, 0, false, 0}}) {
        TearDown();
        SetUp();
        MEM_W(0x8009EAE0 + 16 * 3 + 4) = 1;
        MEM_W(0x8009EAE0 + 16 * 3 + 8) = 5;
        MEM_W(kLevelList + 4 * 14) = 36; // the level of game state 36, not completed
        const uint32_t t = make(zone(c.cond, 100, 9));
        world->move(p1, 1000, 0, 0);
        MEM_BU(p1 + obj::kType) = c.form;
        MEM_BU(MEM_WU(p1 + obj::kAnim) + obj::anim::kCurrent) = c.animation;
        EXPECT_EQ(update(t), c.fires) << "condition " << c.cond;
        EXPECT_EQ(MEM_WU(kMessageNumber), c.message) << "condition " << c.cond;
    }
}

TEST_F(TriggerTest, OtherFinders) {
    const uint32_t t3 = make(zone(3, 100, 5));
    world->placements = game::level::testing::PlacementBuilder(rdram);
    // A kind-6 object 10 units inside the condition-3 zone is what that zone finds.
    const uint32_t piece = world->objects.add({.kind = 6, .x = 1010 * 1024, .lists = 0x0041});
    EXPECT_TRUE(update(t3));
    EXPECT_NE(MEM_WU(piece + obj::kFlags) & obj::flag::kDead, 0u) << "effect 5 removes what entered";
    // Companions: the first one's absence does not stop the second from qualifying.
    const uint32_t point = world->objects.block(12);
    MEM_W(point) = 2000 * 1024;
    const uint32_t out = world->objects.block(4);
    const uint32_t c2 = world->add_companion(1, 2001, 0, 0);
    // func_8007F3DC finds the companion 1 unit from the point, within 10 units, and writes it to
    // out.
    EXPECT_EQ(call(func_8007F3DC, {point, 10, out}).v0_32(), 1u);
    EXPECT_EQ(MEM_WU(out), c2);
    MEM_WU(obj::kPlayer1) = 0;
    world->add_player(1, 2002, 0, 0);
    // With kPlayer1 cleared, func_8007F568 still finds the second player 2 units away, while
    // func_8007F78C reports none.
    EXPECT_EQ(call(func_8007F568, {point, 10, 0, out}).v0_32(), 1u) << "no first player";
    EXPECT_EQ(call(func_8007F78C, {point, 10, 0, out}).v0_32(), 0u);
    // The box test alone.
    const uint32_t other = world->objects.block(12);
    MEM_W(other) = 2000 * 1024 + 10 * 1024;
    // A distance of exactly 10 units (10240 in fixed point) passes the box test, and one step more
    // fails, so the test's edge is inclusive.
    EXPECT_EQ(call(func_8007B760, {point, other, 10}).v0_32(), 1u);
    MEM_W(other) += 1;
    EXPECT_EQ(call(func_8007B760, {point, other, 10}).v0_32(), 0u);
}

TEST_F(TriggerTest, TheActivationPathFiresWithoutSearching) {
    Placement p = zone(0, 100, 14, 6);
    p.counter = 1;
    // auto_flags is run again so that the counter gets its field, and 0x0380 must be added back
    // after it.
    p.auto_flags();
    p.flags |= 0x0380;
    const uint32_t t = make(p);
    MEM_BU(t + kActMode) = 1;
    // With kActMode 1, the update takes the activation path. A counter of 1 holds the firing back,
    // while kActValue reads 1.
    EXPECT_FALSE(update(t)) << "the counter is above 0";
    EXPECT_EQ(MEM_WU(t + kActValue), 1u);
    MEM_H(q(t) + params::kCounter) = 0;
    MEM_WU(t + kActValue) = 0;
    EXPECT_TRUE(update(t)) << "nobody is inside, yet it fires";
    // Effect 14 stores its argument 6 in kSwitch14.
    EXPECT_EQ(MEM_W(kSwitch14), 6);
}

TEST_F(TriggerTest, EffectCodes) {
    const uint32_t p2 = world->add_player(1, 5000, 0, 0);
    (void)p2;
    // Clearing kPlayer2 leaves only the first player registered. Game state 3 and effect sound 555
    // in word 2 are written again after each SetUp.
    MEM_WU(obj::kPlayer2) = 0;
    MEM_W(obj::kGameState) = 3;
    MEM_WU(kEffectSounds + 4 * 2) = 555;
    struct Case {
        int16_t code, d;
    };
    const Case cases[] = {{4, 3},  {6, 2},  {7, 1},  {8, 1},  {9, 0},  {12, 0}, {14, -4}, {15, 8}, {16, 0}, {17, 0},
                          {19, 2}, {21, 0}, {23, 0}, {23, 9}, {24, 0}, {25, 0}, {26, 0},  {2, 0},  {28, 0}};
    for (const Case c : cases) {
        TearDown();
        SetUp();
        MEM_W(obj::kGameState) = 3;
        MEM_WU(kEffectSounds + 4 * 2) = 555;
        const uint32_t t = make(zone(0, 100, c.code, c.d));
        world->move(p1, 1000, 0, 0);
        // The radius is set to 100 after spawning so that code 6 can be seen turning it into -100.
        MEM_H(q(t) + params::kParamB) = 100;
        ASSERT_TRUE(update(t)) << "code " << c.code << ": the links fire after every effect";
        const uint32_t home = MEM_WU(t + obj::kHome);
        SCOPED_TRACE(c.code);
        switch (c.code) {
        case 4:
            // Code 4 stores the zone's x, 1000 units as 1000 x 1024, as the restart x, and its
            // argument 3 as the start point.
            EXPECT_EQ(MEM_W(kRestartX), 1000 * 1024);
            EXPECT_EQ(MEM_B(kStartPoint), 3);
            break;
        case 6:
            EXPECT_EQ(MEM_WU(kMessageNumber), 59u);
            EXPECT_EQ(MEM_H(q(t) + params::kParamB), -100) << "one-off";
            break;
        case 12:
            ASSERT_EQ(world->fakes->views.size(), 1u);
            EXPECT_EQ(world->fakes->views[0].a0, 0u);
            EXPECT_EQ(world->fakes->views[0].a2, p1);
            EXPECT_EQ(world->fakes->views[0].s0, 1u);
            break;
        case 14: EXPECT_EQ(MEM_W(kSwitch14), -4); break;
        case 15: EXPECT_EQ(MEM_W(kSwitch15), 8); break;
        case 16:
        case 17:
            ASSERT_EQ(world->fakes->display_bits.size(), 1u);
            EXPECT_EQ(world->fakes->display_bits[0].a0, 99u);
            // Both codes pass a0 = 99; code 16 puts 0x40000000 in a1 and code 17 puts it in a2.
            EXPECT_EQ(world->fakes->display_bits[0].a1, c.code == 16 ? 0x40000000u : 0u);
            EXPECT_EQ(world->fakes->display_bits[0].a2, c.code == 17 ? 0x40000000u : 0u);
            break;
        case 19:
            ASSERT_EQ(world->fakes->sounds.size(), 1u);
            // Code 19 plays the sound at word d = 2 of kEffectSounds, which is 555, at the
            // trigger's home.
            EXPECT_EQ(world->fakes->sounds[0].a0, 555u);
            EXPECT_EQ(world->fakes->sounds[0].a1, home);
            break;
        case 21:
            EXPECT_EQ(MEM_H(MEM_WU(p1 + obj::kShape) + obj::shape::kLife), 0);
            EXPECT_EQ(MEM_BU(MEM_WU(p1 + obj::kAnim) + obj::anim::kRequested), 23u);
            break;
        // Code 23 stores its argument, or 150 when the argument is 0.
        case 23: EXPECT_EQ(MEM_W(kValue23), c.d == 0 ? 150 : c.d); break;
        case 24:
            EXPECT_EQ(MEM_WU(kNotFirstPlayer), 0u);
            EXPECT_EQ(world->fakes->pauses.size(), 1u);
            break;
        default:
            EXPECT_TRUE(world->fakes->views.empty());
            EXPECT_TRUE(world->fakes->sounds.empty());
            break;
        }
    }
}

TEST_F(TriggerTest, PushAndZoneValues) {
    const uint32_t push = make(zone(0, 100, 18, 3));
    world->move(p1, 1000, 0, 0);
    EXPECT_TRUE(update(push));
    EXPECT_EQ(MEM_W(MEM_WU(p1 + obj::kShape) + obj::shape::kVelZ), 0) << "a player leaves the other slot empty";

    TearDown();
    SetUp();
    const uint32_t t = make(zone(0, 100, 22, 5));
    world->move(p1, 1000, 0, 0);
    // Code 22 with argument 5 moves the previous zone value 2 into the next word, stores 5 and
    // sets the player's kActMode to 1.
    MEM_W(kZoneP1) = 2;
    update(t);
    EXPECT_EQ(MEM_W(kZoneP1), 5);
    EXPECT_EQ(MEM_W(kZoneP1 + 4), 2);
    EXPECT_EQ(MEM_BU(p1 + kActMode), 1u);
    // Resetting the state makes the second update a new arrival carrying the same value 5.
    MEM_BU(q(t) + params::kTriggerState) = 0;
    update(t);
    EXPECT_EQ(MEM_W(kZoneP1 + 4), 2) << "the same value twice leaves the previous one";
}

TEST_F(TriggerTest, ViewEffectsWithALinkOutsideTheTable) {
    for (const int16_t code : {11, 13, 20}) {
        TearDown();
        SetUp();
        Placement p = zone(0, 100, code);
        p.links[3] = -1;
        p.links[2] = -1;
        const uint32_t t = make(p);
        world->move(p1, 1000, 0, 0);
        EXPECT_TRUE(update(t)) << code;
        // Codes 11, 13 and 20 still fire, but they open no view with a0 = 3 or 4 for the links
        // outside the table.
        for (const auto& v : world->fakes->views) {
            EXPECT_NE(v.a0, 3u) << "no view on a missing object, code " << code;
            EXPECT_NE(v.a0, 4u) << code;
        }
    }
}

TEST_F(TriggerTest, Teleport) {
    Placement destination;
    destination.x = 3000, destination.y = 100, destination.r1 = 1024;
    destination.auto_flags();
    world->placements.add(6, 2, destination); // entry 0
    Placement p = zone(0, 100, 27);
    p.links[3] = 0;
    p.auto_flags();
    p.flags |= 0x0380;
    const uint32_t t = make(p);
    world->move(p1, 1000, 0, 0);
    const uint32_t s = MEM_WU(p1 + obj::kShape);
    MEM_W(s + obj::shape::kVelX) = 50;
    ASSERT_TRUE(update(t));
    // The teleport stops the player, zeroing its x velocity, and hands the move to a kind 9 type
    // 10 helper on list 0 whose parent is the player.
    EXPECT_EQ(MEM_W(s + obj::shape::kVelX), 0);
    uint32_t helper = 0;
    for (uint32_t o = MEM_WU(obj::list_head(0)); o != 0; o = MEM_WU(o + obj::list_next(0))) {
        if (MEM_BU(o + obj::kKind) == 9 && MEM_BU(o + obj::kType) == 10) {
            helper = o;
        }
    }
    ASSERT_NE(helper, 0u) << "the transition helper carries the move out";
    EXPECT_EQ(MEM_WU(helper + obj::kParent), p1);
    const uint32_t rec = MEM_WU(helper + obj::kScratch);
    ASSERT_NE(rec, 0u);
    // The helper's scratch record holds 2048 - 1024 = 1024 at 0x10, and the destination x and y
    // (in 1024ths) at 0x00 and 0x04.
    EXPECT_EQ(MEM_W(rec + 0x10), 1024) << "2048 - r1";
    EXPECT_EQ(MEM_W(rec + 0x00), 3000 * 1024);
    EXPECT_EQ(MEM_W(rec + 0x04), 100 * 1024);
    // Without a second destination: 20 units along the angle and 200 up.
    EXPECT_EQ(MEM_W(rec + 0x14), 3000 * 1024 + 20 * 16384);
    EXPECT_EQ(MEM_W(rec + 0x18), 100 * 1024 + 20 * MEM_H(obj::kSineTable + 2 * 2048));
    // 0x32000 is 200 x 1024.
    EXPECT_EQ(MEM_W(rec + 0x1C), 0x32000);
    // A player not ready (form timer below 10) is not moved.
    MEM_H(MEM_WU(p1 + obj::kPlayer) + obj::player::kHalf9C) = 9;
    MEM_W(s + obj::shape::kVelX) = 50;
    MEM_BU(q(t) + params::kTriggerState) = 0;
    update(t);
    // Clearing the trigger state makes this a new arrival, so only the form timer of 9 stops the
    // move.
    EXPECT_EQ(MEM_W(s + obj::shape::kVelX), 50);
}

TEST_F(TriggerTest, TeleportPassesWithTwoPlayers) {
    Placement destination;
    destination.x = 3000, destination.y = 100;
    destination.auto_flags();
    world->placements.add(6, 2, destination); // entry 0
    Placement p = zone(0, 100, 10);
    p.links[3] = 0;
    p.auto_flags();
    p.flags |= 0x0380;
    const uint32_t t = make(p);
    const uint32_t p2 = world->add_player(1, 1010, 0, 0);
    world->move(p1, 1000, 0, 0);
    auto helpers = [&] {
        std::vector<uint32_t> parents;
        for (uint32_t o = MEM_WU(obj::list_head(0)); o != 0; o = MEM_WU(o + obj::list_next(0))) {
            if (MEM_BU(o + obj::kKind) == 9 && MEM_BU(o + obj::kType) == 10) {
                parents.push_back(MEM_WU(o + obj::kParent));
            }
        }
        return parents;
    };
    // Code 10 with both players inside: two passes, the second one offset by 8 x cos(a).
    ASSERT_TRUE(update(t));
    auto parents = helpers();
    // Both players inside give one helper each; sorting removes the order in which the helpers
    // were created.
    std::sort(parents.begin(), parents.end());
    EXPECT_EQ(parents, (std::vector<uint32_t>{std::min(p1, p2), std::max(p1, p2)}));
    // With the second player outside nothing happens, though the links fire.
    world->move(p2, 5000, 0, 0);
    MEM_BU(q(t) + params::kTriggerState) = 0;
    EXPECT_TRUE(update(t));
    // The count stays at the two helpers from the first update.
    EXPECT_EQ(helpers().size(), 2u);
}

} // namespace

} // namespace trigger_test
