// Shots with trails, effects on a model point of their parent, the homing wisp and the
// glowing orbs, on the watched creation and the model point stand-in.
#include "effects_fixture.h"

#include <game/creatures/testing/creature.h>
#include <game/draw/functions.h>
#include <game/render/scene.h>

#include <vantor/sections.h>

#include <gtest/gtest.h>

namespace orbs_test {

namespace {

using namespace game;
using namespace game::fx;
using effects_test::EffectTest;
using game::effects::testing::CreationLog;
namespace s = obj::shape;

// Reads the signed halfword table entry for the angle. Masking to 12 bits wraps angles every 4096,
// so 100 + 3696 = 3796 reads its own entry while 4196 would read entry 100.
int32_t sine_at(uint8_t* rdram, uint32_t angle) {
    return MEM_H(obj::kSineTable + 2 * (angle & 0xFFF));
}

class Orbs : public EffectTest {
protected:
    void SetUp() override {
        EffectTest::SetUp();
        // The log records each creation, and calls[i] and made[i] describe the same one, which the
        // tests rely on when they pair the two lists.
        log = &world->watch_creations();
        vantor::put_function(0x80060528, func_80060528); // the 3D distance of the nearer player
    }
    // Describes the child types the tested routines create, with routine 0. Effects get life -1
    // and pieces life 10, and the tests check only the children's count, type and fields.
    void plain(std::initializer_list<uint32_t> effects, std::initializer_list<uint32_t> pieces = {}) {
        for (uint32_t t : effects) world->describe_effect(t, 0, -1, 0, 0x40);
        for (uint32_t t : pieces) world->describe_piece(t, 0, 10, 0x40);
    }
    // A kind-6 object (no common countdown) or a kind-7 effect running `routine`.
    uint32_t piece_with(uint32_t routine, uint32_t type = 40) {
        world->describe_piece(type, routine, 10);
        return clear_log(world->create(obj::kind::kPiece, type));
    }
    uint32_t effect_with(uint32_t routine, int16_t life, uint32_t type = 40, uint8_t colour = 0) {
        world->describe_effect(type, routine, life, colour);
        return clear_log(world->create(obj::kind::kEffect, type));
    }
    // Empties both lists so that counts and indices in a test start with the tested object's own
    // creations. It returns o to chain after create, and a call with 0 just clears the log.
    uint32_t clear_log(uint32_t o) {
        log->calls.clear();
        log->made.clear();
        return o;
    }
    uint32_t parent_of(uint8_t kind, uint8_t type, int16_t heading = 0) {
        // A parent with animation and pose blocks, so its heading can be set and model points
        // attached through world->points.
        const uint32_t p = world->builder().add({.kind = kind, .type = type, .anim = true, .pose = true});
        MEM_H(pose(p) + obj::pose::kHeading) = heading;
        return p;
    }
    // Positions use 10 fraction bits: a model point (7, 8, 9) shows up as 7 << 10, 8 << 10, 9 <<
    // 10.
    std::array<int32_t, 3> position(uint32_t o) const {
        return {MEM_W(shape(o) + s::kX), MEM_W(shape(o) + s::kY), MEM_W(shape(o) + s::kZ)};
    }
    std::array<int32_t, 3> velocity(uint32_t o) const {
        return {MEM_W(shape(o) + s::kVelX), MEM_W(shape(o) + s::kVelY), MEM_W(shape(o) + s::kVelZ)};
    }
    void set_velocity(uint32_t o, int32_t x, int32_t y, int32_t z) {
        MEM_W(shape(o) + s::kVelX) = x;
        MEM_W(shape(o) + s::kVelY) = y;
        MEM_W(shape(o) + s::kVelZ) = z;
    }
    CreationLog* log = nullptr;
};

TEST_F(Orbs, ShotsArmTheirMarkerSpeedUpAndEndOnAHit) {
    plain({7, 16});
    world->put_colour_pairs({{}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {9, 8, 7, 6, 5, 4}});
    struct Case {
        uint32_t routine;
        int16_t marker;
        int32_t factor;
        bool z;
        uint32_t sound; // 0: none on the hit
    };
    // In each case the first frame sets the 0x68 marker and multiplies the velocity by factor (Z
    // only when z is set), for example 100, -200, 300 times 3. The second frame leaves it
    // unchanged. A marker of -1 counts as a hit and removes the shot, with sound 406 only for
    // 0x80047894. Only pair 15 is filled.
    for (const Case c : {Case{0x80047714, 2, 3, true, 0}, Case{0x80047894, 3, 3, false, 406},
                         Case{0x80049650, 10, 5, true, 0}, Case{0x80049AE0, 5, 10, true, 0}}) {
        world->sounds.clear();
        const uint32_t shot = piece_with(c.routine);
        set_velocity(shot, 100, -200, 300);
        world->run_frame();
        EXPECT_EQ(half(shape(shot) + s::k0x68), c.marker) << std::hex << c.routine;
        EXPECT_EQ(velocity(shot), (std::array{100 * c.factor, -200 * c.factor, c.z ? 300 * c.factor : 300}));
        world->run_frame();
        EXPECT_FALSE(removed(shot));
        EXPECT_EQ(velocity(shot)[0], 100 * c.factor) << "only the first frame speeds it up";
        MEM_H(shape(shot) + s::k0x68) = -1;
        world->run_frame();
        EXPECT_TRUE(removed(shot));
        EXPECT_EQ(world->sounds.size(), c.sound != 0 ? 1u : 0u);
        if (c.sound != 0) {
            EXPECT_EQ(world->sounds[0].id, c.sound);
        }
        // Removes the dead shot, so the next case starts without it.
        world->clean_up();
    }
    // The coloured trail: colour 15 through the colour routine.
    const uint32_t shot = piece_with(0x80049650, 41);
    world->run_frame();
    ASSERT_EQ(log->count(7, 7), 1u);
    EXPECT_EQ(colours(log->made[0]), (game::effects::testing::Colours{9, 8, 7, 6, 5, 4}));
    EXPECT_EQ(MEM_B(sprite(log->made[0])), 15);
    EXPECT_NE(shot, 0u);
}

TEST_F(Orbs, ATrailShotWhoseSpriteFailsSkipsItsWholeFrame) {
    plain({16});
    const uint32_t shot = piece_with(0x80047714);
    set_velocity(shot, 100, 100, 100);
    MEM_H(shape(shot) + s::kAlpha) = 90;
    MEM_H(shape(shot) + s::k0x68) = 0;
    // While every creation is refused the shot's frame does nothing: no marker, no speed-up, and a
    // -1 marker does not end it. Once creations work, the same -1 ends it at once, and the trail
    // made that frame has size 1000 and takes the shot's alpha of 90.
    log->refuse_all = true;
    world->run_frame();
    EXPECT_EQ(half(shape(shot) + s::k0x68), 0) << "no first-frame set-up";
    EXPECT_EQ(velocity(shot), (std::array{100, 100, 100}));
    MEM_H(shape(shot) + s::k0x68) = -1;
    world->run_frame();
    EXPECT_FALSE(removed(shot)) << "no hit test either";
    log->refuse_all = false;
    world->run_frame();
    EXPECT_TRUE(removed(shot));
    const uint32_t c = log->made.back();
    EXPECT_EQ(size(c), 1000);
    EXPECT_EQ(alpha(c), 90);
    EXPECT_EQ(colours(shot), (game::effects::testing::Colours{0, 128, 0, 0, 128, 0}));
    EXPECT_EQ(velocity(shot), (std::array{100, 100, 100})) << "its first frame has passed";
}

TEST_F(Orbs, TheExhaustSpraysFromPointFourUntilItsLifeIsBelowTwo) {
    plain({31});
    // The routine sets the life to 13 for parent type 22 and 25 for type 30. It sprays once a
    // frame while the life is 2 or more, which gives start - 1 sprays, and the common countdown
    // removes it on frame start + 2. Each spray comes from point 4 at (7, 8, 9) and copies the
    // parent's floor of 0x4400.
    for (const uint8_t type : {22, 30}) {
        const uint32_t parent = parent_of(2, type, 1024);
        MEM_W(shape(parent) + s::kFloor) = 0x4400;
        world->points.set_point(parent, 4, {7, 8, 9});
        const uint32_t exhaust = effect_with(0x80047AA0, 300);
        MEM_WU(exhaust + obj::kParent) = parent;
        const int start = type == 22 ? 13 : 25;
        // Copied just before the frames run, because each type-30 spray takes one below(5) from
        // the first generator off its life before scaling by 0x400.
        auto first = first_generator();
        int frame = world->frames_until_removed(exhaust, 40);
        EXPECT_EQ(frame, start + 2) << "ended by the common countdown, below 0";
        ASSERT_EQ(log->calls.size(), static_cast<size_t>(start - 1)) << "while the life is 2 or more";
        for (size_t i = 0; i < log->calls.size(); i++) {
            const int32_t life = start - static_cast<int32_t>(i);
            EXPECT_EQ((std::array{log->calls[i].x, log->calls[i].y, log->calls[i].z}), (std::array{7, 8, 9}));
            if (i == 0) {
                EXPECT_EQ(log->calls[i].region, 3) << "its own region";
            }
            const auto v = velocity(log->made[i]);
            if (type == 22) {
                // The first type-22 spray, at life 13, has Z velocity 13 * 0x800 + 0x5000 = 47104.
                EXPECT_EQ(v, (std::array{-4 * 16384, 0, life * 0x800 + 0x5000})) << i;
            } else {
                EXPECT_EQ(v, (std::array{-5 * 16384, 0, (life - first.below(5)) * 0x400})) << i;
            }
            EXPECT_EQ(MEM_W(shape(log->made[i]) + s::kFloor), 0x4400);
        }
        // Resets the objects and the log for the next parent type.
        world->clean_up();
        clear_log(0);
    }
    // With no parent the exhaust ends on its first frame.
    const uint32_t orphan = effect_with(0x80047AA0, 300, 41);
    EXPECT_EQ(world->frames_until_removed(orphan, 1), 1);
}

TEST_F(Orbs, TheFlameSitsOnPointSevenAndSpitsByChance) {
    plain({5, 60, 61});
    const uint32_t parent = parent_of(2, 3);
    world->points.set_point(parent, 7, {1, 2, 3});
    // The flame sits on parent point 7. Each frame it makes two first-generator draws and spits
    // when a draw's low two bits are 0. The first draw makes type 61 on surface 0 or type 5 on
    // surface 2, and the second makes type 60. The reference repeats both draws before each frame
    // to count the expected spits.
    for (const uint8_t surface : {0, 2}) {
        MEM_BU(shape(parent) + s::k0x5B) = surface;
        const uint32_t flame = piece_with(0x80049C20, 40 + surface);
        MEM_WU(flame + obj::kParent) = parent;
        auto first = first_generator();
        size_t first_kind = 0, second = 0;
        for (int f = 0; f < 40; f++) {
            first_kind += (first.next() & 3) == 0 ? 1 : 0;
            second += (first.next() & 3) == 0 ? 1 : 0;
            world->run_frame();
        }
        // After 40 frames: alpha 64 and point (1, 2, 3) in 10-bit fixed point.
        EXPECT_EQ(alpha(flame), 64);
        EXPECT_EQ(position(flame), (std::array{1 << 10, 2 << 10, 3 << 10}));
        EXPECT_EQ(log->count(7, surface == 2 ? 5 : 61), first_kind);
        EXPECT_EQ(log->count(7, 60), second);
        // Marking the flame dead lets clean_up remove it before the next surface.
        MEM_WU(flame + obj::kFlags) |= obj::flag::kDead;
        world->clean_up();
        clear_log(0);
    }
    // Type 88 only follows; without the point it hides.
    const uint32_t quiet = piece_with(0x80049C20, 88);
    MEM_WU(quiet + obj::kParent) = parent;
    MEM_WU(quiet + obj::kFlags) |= obj::flag::k0x80;
    // Ten frames with the point present create nothing and leave 0x80 set. Once the point is
    // cleared, the next frame clears 0x80.
    for (int f = 0; f < 10; f++) world->run_frame();
    EXPECT_TRUE(log->calls.empty());
    EXPECT_NE(flags(quiet) & obj::flag::k0x80, 0u);
    world->points.clear(parent);
    world->run_frame();
    EXPECT_EQ(flags(quiet) & obj::flag::k0x80, 0u);
}

TEST_F(Orbs, TwinJetsFanOutFromTheParentsHeadingAndStayWithoutAParent) {
    plain({90}, {161});
    // Without a parent the jets do nothing and never end, so the test marks them dead itself.
    const uint32_t orphan = piece_with(0x8004A538, 41);
    for (int f = 0; f < 20; f++) world->run_frame();
    EXPECT_FALSE(removed(orphan)) << "no parent: nothing happens, not even the end";
    EXPECT_TRUE(log->calls.empty());
    MEM_WU(orphan + obj::kFlags) |= obj::flag::kDead;
    world->clean_up();

    // With a heading-100 parent and counter 2, the first frame moves the jets to point 4. It makes
    // two kind-6 jets at headings 100 + 150 and 100 - 150 with rolls 600 and -600. Because the
    // counter is even, it also makes two sprays whose velocities come from the sine entries at the
    // heading plus 3696 and plus 1424.
    const uint32_t parent = parent_of(2, 3, 100);
    world->points.set_point(parent, 4, {-3, 4, 5});
    const uint32_t jets = piece_with(0x8004A538);
    MEM_WU(jets + obj::kParent) = parent;
    MEM_W(obj::kFrameCounter) = 2;
    world->run_frame();
    EXPECT_EQ(position(jets), (std::array{-3 << 10, 4 << 10, 5 << 10}));
    struct Jet {
        int32_t heading, roll;
    };
    std::vector<Jet> made;
    std::vector<std::array<int32_t, 3>> sprays;
    for (size_t i = 0; i < log->calls.size(); i++) {
        const uint32_t o = log->made[i];
        // Kind-6 creations are the jets and the rest are sprays. The roll is read as the pose's
        // first halfword.
        if (log->calls[i].kind == 6) made.push_back({MEM_H(pose(o) + obj::pose::kHeading), MEM_H(pose(o))});
        else sprays.push_back(velocity(o));
    }
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].heading, 250);
    EXPECT_EQ(made[0].roll, 600);
    EXPECT_EQ(made[1].heading, -50);
    EXPECT_EQ(made[1].roll, -600);
    ASSERT_EQ(sprays.size(), 2u) << "an even frame";
    EXPECT_EQ(sprays[0][0], -2 * sine_at(rdram, 100 + 3696));
    EXPECT_EQ(sprays[1][1], -2 * sine_at(rdram, 100 + 1424));
    std::vector<size_t> jets_per_frame;
    // From counter 3 the loop counts jets per frame: 2, then 1, then none. No sprays come, and the
    // jets end on the seventh loop frame.
    MEM_W(obj::kFrameCounter) = 3;
    for (int f = 2; f <= 8; f++) {
        clear_log(0);
        world->run_frame();
        jets_per_frame.push_back(log->count(6, 161));
        EXPECT_EQ(log->count(7, 90), 0u) << "odd frames";
        EXPECT_EQ(removed(jets), f == 8) << f;
    }
    EXPECT_EQ(jets_per_frame, (std::vector<size_t>{2, 1, 0, 0, 0, 0, 0}));
}

TEST_F(Orbs, TheGlowFollowsItsMarkersPointAndTheParentsFade) {
    // The glow follows the parent point its 0x68 marker names (9, then 8) and takes the parent's
    // alpha: 40 as is, but 64 when the parent has 200. As a kind-6 piece its life stays at 10.
    const uint32_t parent = parent_of(2, 3);
    world->points.set_point(parent, 9, {10, 20, 30});
    const uint32_t glow = piece_with(0x8004A820);
    MEM_WU(glow + obj::kParent) = parent;
    MEM_H(shape(glow) + s::k0x68) = 9;
    MEM_H(shape(parent) + s::kAlpha) = 40;
    world->run_frame();
    EXPECT_EQ(alpha(glow), 40);
    EXPECT_EQ(life(glow), 10);
    EXPECT_EQ(position(glow), (std::array{10 << 10, 20 << 10, 30 << 10}));
    MEM_H(shape(parent) + s::kAlpha) = 200;
    MEM_H(shape(glow) + s::k0x68) = 8;
    world->run_frame();
    EXPECT_EQ(alpha(glow), 64);
    EXPECT_EQ(world->points.lookups.back().code, 8u);
}

TEST_F(Orbs, TheWispHomesUntilHitThenStopsButKeepsFading) {
    // The arc-tangent table and angle routine let the wisp aim at the player 1000 units away on Y.
    // The first frame sets marker 6, plays sound 726 with 728 as high, and moves 8 << 10 = 8192 a
    // frame along Y. A -1 marker stops it, but the alpha still drops 5 a frame, 45 then 40, until
    // the life runs out.
    game::creatures::testing::CreatureWorld::put_arc_tangent_table(rdram);
    vantor::put_function(kAngleOf, func_80061028);
    const uint32_t player = world->add_player(0, 1000 << 10, 0);
    const uint32_t wisp = effect_with(0x8004A320, 40);
    world->run_frame();
    EXPECT_EQ(half(shape(wisp) + s::k0x68), 6);
    ASSERT_EQ(world->sounds.size(), 1u);
    EXPECT_EQ(world->sounds[0].id, 726u);
    EXPECT_EQ(world->sounds[0].high, 728u);
    EXPECT_EQ(velocity(wisp)[0], 0);
    EXPECT_EQ(velocity(wisp)[1], 8192) << "8 units a frame towards the player";
    MEM_H(shape(wisp) + s::k0x68) = -1;
    std::vector<int32_t> alphas;
    for (int f = 0; f < 60 && !removed(wisp); f++) {
        world->run_frame();
        EXPECT_EQ(velocity(wisp)[1], 0);
        alphas.push_back(alpha(wisp));
    }
    EXPECT_TRUE(removed(wisp));
    EXPECT_EQ(alphas.back(), 40) << "life 0: the last fade step";
    EXPECT_EQ(alphas[alphas.size() - 2], 45);

    // With no players the next wisp is removed on its first frame.
    world->clear_players();
    const uint32_t lost = effect_with(0x8004A320, 40, 41);
    world->run_frame();
    EXPECT_TRUE(removed(lost)) << "no player to home on";
    EXPECT_NE(player, 0u);
}

TEST_F(Orbs, TheOrbSparksWhileItsPlayerVanishesAndAlwaysWithColour17) {
    // Children are spark effect 92, piece 170, types 51 and 52 from bytes 0 and 2 of the first
    // child table, and 53 and 54 from the second table. Pairs 4 and 17 differ from the rest so the
    // chosen colour shows.
    plain({92}, {170, 51, 52, 53, 54});
    MEM_BU(kOrbChildTypes) = 51;
    MEM_BU(kOrbChildTypes + 2) = 52;
    MEM_BU(kOrbChildTypes2) = 53;
    MEM_BU(kOrbChildTypes2 + 2) = 54;
    std::vector<game::effects::testing::Colours> pairs(18, {1, 2, 3, 4, 5, 6});
    pairs[4] = {40, 41, 42, 43, 44, 45};
    pairs[17] = {17, 17, 17, 17, 17, 17};
    world->put_colour_pairs(pairs);
    const uint32_t player = world->add_player();
    struct Case {
        uint8_t colour;
        uint8_t state;
        int frames_with_sparks; // of 4
    };
    // Colour 17 sparks on every frame. Colour 5 never sparks at teleport state 0 but sparks on
    // every frame at state 20, and state 20 also adds piece 170 on two of the four frames. Types
    // 60 + colour + state keep the cases apart.
    for (const Case c : {Case{5, 0, 0}, Case{17, 0, 4}, Case{5, 20, 4}, Case{17, 19, 4}}) {
        MEM_BU(shape(player) + s::kTeleport) = c.state;
        const uint32_t orb = effect_with(0x80048300, 300, 60 + c.colour + c.state, c.colour);
        MEM_W(obj::kFrameCounter) = 0;
        int sparked = 0;
        size_t pieces = 0;
        for (int f = 0; f < 4; f++) {
            clear_log(0);
            MEM_W(obj::kFrameCounter) = f;
            world->run_frame();
            sparked += log->count(7, 92) == 1 ? 1 : 0;
            pieces += log->count(6, 170);
            if (f == 0) {
                ASSERT_EQ(log->count(6, 51), 1u);
                ASSERT_EQ(log->count(6, 52), 1u);
                EXPECT_EQ(MEM_WU(log->made[0] + obj::kParent), orb);
                EXPECT_EQ(colours(log->made[0]), colours(orb)) << "the orb's colours";
                // Orb size from sine entry 100: shifted down 4, masked to a multiple of 64, plus
                // 0xA00.
                EXPECT_EQ(size(orb), ((sine_at(rdram, 100) >> 4) & 0xFFC0) + 0xA00);
            }
        }
        EXPECT_EQ(sparked, c.frames_with_sparks) << int(c.colour) << " " << int(c.state);
        EXPECT_EQ(pieces, c.state == 20 ? 2u : 0u) << "odd frames while vanishing";
        // The current-colour word ends up holding the orb's colour.
        EXPECT_EQ(MEM_W(kCurrentColour), c.colour);
        MEM_WU(orb + obj::kFlags) |= obj::flag::kDead;
        world->clean_up();
    }
    // Type 94 with a second player takes colour 4; the colour word is sign-extended.
    MEM_WU(obj::kPlayer2) = world->builder().add({.kind = 1, .x = 1 << 30});
    const uint32_t blue = effect_with(0x80048300, 300, 94, 0xF0);
    world->run_frame();
    EXPECT_EQ(MEM_B(sprite(blue)), 4);
    EXPECT_EQ(colours(blue), (game::effects::testing::Colours{40, 41, 42, 43, 44, 45}));
    EXPECT_EQ(MEM_W(kCurrentColour), 4);
    MEM_WU(blue + obj::kFlags) |= obj::flag::kDead;
    world->clean_up();
    const uint32_t odd = effect_with(0x80048300, 300, 95, 0xF0);
    world->run_frame();
    EXPECT_EQ(MEM_W(kCurrentColour), -16);
    EXPECT_NE(odd, 0u);

    // The second form makes its two children once and hides.
    const uint32_t second = effect_with(0x80049E4C, 300, 96);
    MEM_WU(second + obj::kFlags) |= obj::flag::k0x80;
    // After three frames exactly one each of 53 and 54 exists and 0x80 is cleared.
    for (int f = 0; f < 3; f++) world->run_frame();
    EXPECT_EQ(log->count(6, 53), 1u);
    EXPECT_EQ(log->count(6, 54), 1u);
    EXPECT_EQ(flags(second) & obj::flag::k0x80, 0u);
}

} // namespace

} // namespace orbs_test
