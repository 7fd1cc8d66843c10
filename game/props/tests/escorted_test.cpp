// The escorted creature through the kind dispatch: waiting, the first touch, following with
// the bob, the left-behind line, the closing line and the level's end; its forms by variant.
#include "prop_world_fixture.h"

#include <game/logic/routines.h>
#include <game/props/testing/contracts.h>
#include <game/render/scene.h>

#include <gtest/gtest.h>

namespace escorted_test {

namespace {

using namespace game;
using prop_world::PropWorldTest;
namespace s = obj::shape;
namespace p = obj::pose;

// Routine word given to thing(), so each object made by escorted() runs through the kind dispatch
// as this creature.
constexpr uint32_t kEscorted = 0x80052C10;
// The creature waits while the byte at kMessageOpen is set, so close_message() clears it between
// lines; kEndState is read after the closing line and is expected to equal the game state set in
// SetUp.
constexpr uint32_t kMessageOpen = 0x800A0FCC, kEndState = 0x800A5960;
constexpr uint32_t kVariants = 0x80094690, kModels = 0x80095D38, kLines = 0x80095D50, kVoices = 0x80095D98;
// Default next game state; escorted() writes the variant byte at kVariants + this value.
constexpr int32_t kNextState = 40;

class EscortedTest : public PropWorldTest {
protected:
    void SetUp() override {
        // The base SetUp must run first, since the world and its builder are used below.
        PropWorldTest::SetUp();
        // The message opening is the game's own, watched on its way in; every message has the
        // same short text. The mode switch is the game's own too, with the real fade it starts.
        messages = std::make_unique<test_support::FakeFunction>(
            0x8005FAD8,
            [this](uint8_t* rdram, MipsContext* c) {
                // Records the message id passed in a0 before running the game's own opening.
                opened.push_back(reg32(c, mips_reg::a0));
                func_8005FAD8(rdram, c);
            },
            func_8005FAD8);
        const uint32_t text = world->builder().block(8);
        for (uint8_t k = 0; k < 6; k++) MEM_BU(text + k) = static_cast<uint8_t>("A LINE"[k]);
        // One 12-byte entry per message id, whose word at +4 points to the shared text; id 131,
        // for example, has its pointer at table + 1576.
        const uint32_t table = world->builder().block(12 * 256);
        for (uint32_t id = 0; id < 256; id++) MEM_WU(table + 12 * id + 4) = text;
        MEM_WU(routines::kMessageTableWord) = table;
        // The game's own mode switch, so that the closing line really starts the fade checked at
        // the end of the first test.
        vantor::put_function(0x8001550C, func_8001550C);
        // The sixth form, not translated yet: radius 120, centre 0, one draw in 100 plays 375.
        sixth_form = std::make_unique<test_support::FakeFunction>(0x800531B0, [](uint8_t* rdram, MipsContext* c) {
            const uint32_t object = reg32(c, mips_reg::a0), shape = reg32(c, mips_reg::a1);
            MEM_H(shape + obj::shape::kRadius) = 120;
            MEM_H(shape + obj::shape::kCentre) = 0;
            // Radius and centre are set on every call, but a sound is only drawn for when the
            // object has no sound counted.
            if (MEM_BU(object + obj::kSoundCount) != 0) return;
            set_reg32(c, mips_reg::a0, 100);
            func_8005D320(rdram, c);
            if (reg32(c, mips_reg::v0) != 0) return;
            set_reg32(c, mips_reg::a0, 375);
            set_reg32(c, mips_reg::a1, object);
            game::call_function(rdram, c, 0x8005DC84);
        });
        // State 3 is what kEndState is expected to hold after the closing line, and what the
        // pending mode later turns into 15.
        MEM_W(obj::kGameState) = 3;
        MEM_W(obj::kNextGameState) = kNextState;
        for (uint32_t v = 0; v < 6; v++) {
            MEM_WU(kModels + 4 * v) = 0x80712300 + v;
            MEM_WU(kLines + 12 * v + 0) = 100 + 10 * v + 1;
            MEM_WU(kLines + 12 * v + 4) = 100 + 10 * v + 2;
            MEM_WU(kLines + 12 * v + 8) = 100 + 10 * v + 3;
            MEM_WU(kVoices + 4 * v) = 70 + v;
        }
        // The leader is the object named as toucher by touch() and moved by leader_at().
        leader = world->builder().add({.kind = 1, .lists = 0});
    }
    void TearDown() override {
        sixth_form.reset();
        messages.reset();
        PropWorldTest::TearDown();
    }
    uint32_t escorted(uint8_t variant_byte, int32_t next_state = kNextState) {
        MEM_W(obj::kNextGameState) = next_state;
        // The byte is written at the slot for the chosen state, so a test can use a state other
        // than kNextState to change the creature's behaviour.
        MEM_BU(kVariants + static_cast<uint32_t>(next_state)) = variant_byte;
        const uint32_t o = thing(kEscorted, 0, 210);
        MEM_WU(o + obj::kAnim) = world->builder().block(0x30);
        MEM_WU(o + obj::kCreature) = world->builder().block(0x130);
        // A known model and look are preset so a test can tell whether the form overwrote them or
        // left them.
        MEM_WU(pose(o) + p::kModel) = 0x80799990;
        MEM_BU(pose(o) + p::kLook) = 9;
        return o;
    }
    void touch(uint32_t o) {
        // The routine clears byte 0x5D once it has handled the touch, which the tests check by
        // reading it back as 0.
        MEM_BU(shape(o) + s::k0x5D) = 25;
        MEM_WU(shape(o) + s::kToucher) = leader;
    }
    // Positions have 10 fraction bits: leader_at(100) stores 102400.
    void leader_at(int32_t x) { MEM_W(shape(leader) + s::kX) = x << 10; }
    // As the tests show, 0 is waiting, 1 following and 2 the closing line; the word at data + 0
    // counts frames spent following.
    int32_t mode(uint32_t o) const { return word(data(o) + 4); }
    uint32_t script(uint32_t o) const { return MEM_WU(MEM_WU(o + obj::kCreature) + obj::creature::kScript); }
    void close_message() { MEM_BU(kMessageOpen) = 0; }

    std::vector<uint32_t> opened;
    // Nonzero once the closing line has been closed and the mode switch requested.
    bool end_requested() const { return MEM_BU(routines::kModePending) != 0; }
    std::unique_ptr<test_support::FakeFunction> messages, sixth_form;
    uint32_t leader = 0;
};

TEST_F(EscortedTest, TheCreatureFollowsItsLeaderIsLeftBehindAndEndsTheLevel) {
    const uint32_t o = escorted(4); // variant 3: size only
    // A known height, so the bob can be checked as an offset from it.
    MEM_W(shape(o) + s::kZ) = 50 << 10;
    world->run_frame();
    // The first frame applies form index 3: model, look cleared, radius, life and the waiting
    // script.
    EXPECT_EQ(MEM_WU(pose(o) + p::kModel), 0x80712303u);
    EXPECT_EQ(MEM_BU(pose(o) + p::kLook), 0);
    EXPECT_EQ(half(shape(o) + s::kRadius), 120);
    EXPECT_EQ(life(o), 1000);
    EXPECT_EQ(mode(o), 0);
    EXPECT_EQ(script(o), 0x80095C7Cu);

    leader_at(100);
    touch(o);
    world->run_frame();
    EXPECT_EQ(opened, std::vector<uint32_t>{131});
    EXPECT_EQ(sound_ids(), std::vector<uint32_t>{73});
    EXPECT_EQ(mode(o), 1);
    EXPECT_EQ(MEM_BU(shape(o) + s::k0x5D), 0);

    touch(o); // while the line is shown: discarded
    world->run_frame();
    EXPECT_EQ(MEM_BU(shape(o) + s::k0x5D), 0);
    EXPECT_EQ(script(o), 0x80095CD0u);
    EXPECT_EQ(vantor::mem_bu(rdram, MEM_WU(o + obj::kAnim) + obj::anim::kRequested), 7);
    // The bob adds sine(1024) on its first frame and advances 200 per frame after that.
    EXPECT_EQ(word(shape(o) + s::kZ), (50 << 10) + sine(1024)) << "the bob starts at its top";
    close_message();
    world->run_frame();
    // Closing the first line opens nothing new.
    EXPECT_EQ(opened.size(), 1u);
    EXPECT_EQ(word(shape(o) + s::kZ), (50 << 10) + sine(200 + 1024)) << "200 further on";

    leader_at(501);
    world->run_frame();
    EXPECT_EQ(opened.back(), 133u) << "left behind";
    EXPECT_EQ(mode(o), 0);
    close_message();
    leader_at(500);
    touch(o);
    world->run_frame();
    EXPECT_EQ(opened.back(), 131u);
    close_message();
    world->run_frame();
    touch(o);
    world->run_frame();
    EXPECT_EQ(opened.back(), 132u) << "the closing line";
    EXPECT_EQ(mode(o), 2);
    world->run_frame();
    EXPECT_FALSE(end_requested()) << "the line is still shown";
    close_message();
    world->run_frame();
    EXPECT_EQ(word(kEndState), 3);
    EXPECT_TRUE(end_requested());
    EXPECT_EQ(MEM_WU(routines::kModeHandler), 0x8005EA18u);
    EXPECT_EQ(MEM_B(render::kTransitionByte), -1) << "the fade out has started";
    // Once the fade is over, the requested mode ends the level: state 3 goes on to 15.
    MEM_B(routines::kFadeByte) = 0;
    call(func_8005BA2C);
    EXPECT_EQ(word(routines::kNextState), 15);
    EXPECT_EQ(MEM_BU(routines::kModePending), 0u);
    // One voice 73 for each of the four lines opened: 131, 133, 131 and 132.
    EXPECT_EQ(sound_ids(), (std::vector<uint32_t>{73, 73, 73, 73}));
}

TEST_F(EscortedTest, AnimationTwentyStopsEverythingAndAnEmptyLeaderWordFollowsForEver) {
    const uint32_t o = escorted(4);
    // With animation 20 the routine does nothing, so the preset model stays in place.
    MEM_BU(MEM_WU(o + obj::kAnim) + obj::anim::kCurrent) = 20;
    world->run_frame();
    EXPECT_NE(half(shape(o) + s::kRadius), 120) << "not even the form";
    EXPECT_EQ(MEM_WU(pose(o) + p::kModel), 0x80799990u);
    MEM_BU(MEM_WU(o + obj::kAnim) + obj::anim::kCurrent) = 2;
    // Marks the object new again, with animation 2 restored, before the next frame.
    MEM_WU(o + obj::kFlags) = flags(o) | obj::flag::kNew;
    world->run_frame();
    MEM_BU(shape(o) + s::k0x5D) = 25;
    // A zero toucher word still starts following, and with no leader the creature is never left
    // behind.
    MEM_WU(shape(o) + s::kToucher) = 0;
    world->run_frame();
    close_message();
    EXPECT_EQ(mode(o), 1);
    for (int k = 0; k < 20; k++) world->run_frame();
    EXPECT_EQ(mode(o), 1);
    // One count per frame of the loop: 20 after 20 frames.
    EXPECT_EQ(word(data(o)), 20) << "frames spent following";
}

TEST_F(EscortedTest, IdleStatesOnlyShowTheFormAndUnknownVariantsSpeakNoLine) {
    // Byte 6 at state 22 applies the sixth form once per frame, but the creature stays waiting
    // even after a touch.
    const uint32_t idle = escorted(6, 22);
    touch(idle);
    for (int k = 0; k < 3; k++) world->run_frame();
    EXPECT_EQ(sixth_form->calls(), 3) << "the sixth form by the variant byte 6";
    EXPECT_EQ(mode(idle), 0);
    EXPECT_TRUE(opened.empty());
    // Killed, so that it adds no calls while the next creature is checked.
    MEM_WU(idle + obj::kFlags) = flags(idle) | obj::flag::kDead;

    // Byte 0 at state 41 selects no form: it follows when touched, but speaks no line and plays no
    // voice.
    const uint32_t unknown = escorted(0, 41);
    world->run_frame();
    EXPECT_EQ(MEM_WU(pose(unknown) + p::kModel), 0x80799990u) << "the created model is kept";
    EXPECT_EQ(sixth_form->calls(), 3);
    touch(unknown);
    leader_at(0);
    world->run_frame();
    EXPECT_EQ(mode(unknown), 1);
    EXPECT_TRUE(opened.empty());
    EXPECT_TRUE(world->sounds.empty());
}

TEST_F(EscortedTest, TheSixthFormStandInKeepsTheContract) {
    // The replacement form function is checked on a bare object, with its sounds read through
    // sound_ids().
    const uint32_t o = thing(0, 30);
    game::props::testing::sixth_form_contract(rdram, ctx, o, [this] { return sound_ids(); });
}

TEST_F(EscortedTest, TheParticleFormsNeedTheirDrawAndTheirPoints) {
    // Only point 8 is given, so point 7 yields nothing and each frame makes at most one particle.
    const uint32_t o = escorted(2); // variant 1: particles at points 7 and 8
    world->points.set_point(o, 8, {4, 5, 6});
    int draws_of_zero = 0;
    for (int k = 0; k < 40; k++) {
        // A copy of the generator predicts this frame's draw, so the test knows whether a particle
        // is due before running the frame.
        auto g = first_generator();
        const bool zero = g.below(5) == 0;
        const size_t before = made->calls.size();
        world->run_frame();
        EXPECT_EQ(made->calls.size() - before, zero ? 1u : 0u) << "point 7 is missing";
        draws_of_zero += zero;
    }
    EXPECT_GT(draws_of_zero, 0);
    // The particle takes its x from point 8.
    EXPECT_EQ(made->calls.back().type, 61u);
    EXPECT_EQ(made->calls.back().x, 4);
    EXPECT_EQ(sound_ids().front(), 358u);
}

} // namespace

} // namespace escorted_test
