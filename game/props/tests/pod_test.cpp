// The transformation pod over its whole cycle, with the model's animations played by the
// test (an opening request shows 4 when done, a closing one 3) and the player reset faked.
#include "props_fixture.h"

#include <game/creatures/testing/animation.h>

#include <gtest/gtest.h>

namespace pod_test {

namespace {

using namespace game;
using namespace game::props;
using props_test::PropsTest;
namespace s = obj::shape;
namespace p = obj::pose;
namespace an = obj::anim;

// Records every player reset and object creation while the pod runs frame by frame.
class Pod : public PropsTest {
protected:
    void SetUp() override {
        PropsTest::SetUp();
        animation_fakes = std::make_unique<game::creatures::testing::AnimationFakes>();
        // Reset calls only record (a0, a1). The catch test expects a single call with the caught
        // player and 1 after that player becomes form 1.
        reset = std::make_unique<test_support::FakeFunction>(0x80046858, [this](uint8_t*, MipsContext* c) {
            resets.push_back({reg32(c, 4), reg32(c, 5)});
        });
        creation =
            std::make_unique<test_support::FakeFunction>(logic::kCreateObject, [this](uint8_t* rd, MipsContext* c) {
                uint8_t* rdram = rd;
                made.push_back({reg32(c, 7) & 0xFF, MEM_WU(sp_of(c) + 0x10) & 0xFF});
                set_reg32(c, 2, objects->add({.kind = static_cast<uint8_t>(reg32(c, 7))}));
            });
        // Twenty words from 900 to 919. The catch test expects its last sound to be 902 or 903,
        // words 2 and 3, for form 1.
        for (uint32_t k = 0; k < 20; k++) MEM_W(0x800945F8 + 4 * k) = 900 + static_cast<int32_t>(k);
    }
    void TearDown() override {
        // The creation and reset hooks are dropped first, then the animation fakes, all before the
        // base fixture's TearDown.
        creation.reset();
        reset.reset();
        animation_fakes.reset();
        PropsTest::TearDown();
    }
    uint32_t pod(uint8_t type) {
        // The pod has kind 6, the active and new flags, an animation record and a pose. frame()
        // clears the new flag after the first frame.
        const uint32_t o = objects->add(
            {.kind = 6, .type = type, .flags = obj::flag::kActive | obj::flag::kNew, .anim = true, .pose = true});
        // d() reads words of this 0x20-byte scratch block. In the catch test, offset 4 moves
        // through 1 and 4, and offset 8 through 1, 3 and 6.
        MEM_WU(o + obj::kScratch) = objects->block(0x20);
        MEM_H(shape(o) + s::kRadius) = 50;
        return o;
    }
    // Player n of form `form` falling onto the pod at whole units (x, 0, z), in animation `animation`.
    uint32_t player(int n, uint8_t form, int32_t x, int32_t z, uint8_t animation = 12, int16_t strength = 0) {
        // The player has kind 1, its form as the type, and x and z shifted left by 10 into fixed
        // point.
        const uint32_t pl = objects->add({.kind = 1,
                                          .type = form,
                                          .x = x << 10,
                                          .z = z << 10,
                                          .lists = 0x0003,
                                          .flags = 0x0C,
                                          .anim = true,
                                          .pose = true,
                                          .player = true});
        MEM_WU(n == 0 ? obj::kPlayer1 : obj::kPlayer2) = pl;
        // In these tests, animation 12 is caught and animation 11 is not.
        MEM_BU(MEM_WU(pl + obj::kAnim) + an::kCurrent) = animation;
        MEM_H(MEM_WU(pl + obj::kPlayer) + obj::player::kHalf9C) = strength;
        // A falling z velocity of -100, which the catch sets to 0.
        MEM_W(shape(pl) + s::kVelZ) = -100;
        // All three scales start at 1024, so the pull's shrink of 40 per frame starts from full
        // size.
        for (uint32_t k = 0; k < 3; k++) MEM_H(pose(pl) + p::kScaleX + 2 * k) = 1024;
        game::creatures::testing::AnimationSet set(rdram, *objects);
        set.add(2, 10);
        MEM_WU(pose(pl) + p::kModel) = set.put();
        return pl;
    }
    // One frame, then the model shows what was asked (an opening shows 4, a closing 3).
    void frame(uint32_t o) {
        // Runs one pod frame, given the pod, its shape, 0 and its pose.
        call(func_8004D870, {o, shape(o), 0, pose(o)});
        MEM_WU(o + obj::kFlags) &= ~obj::flag::kNew;
        const uint32_t m = MEM_WU(o + obj::kAnim);
        const uint8_t asked = MEM_BU(m + an::kRequested);
        // A request of 25 reads back as 4 and 26 as 3. Any other request is copied as is, so a
        // request for 7 reads back as 7.
        MEM_BU(m + an::kCurrent) = asked == 25 ? 4 : asked == 26 ? 3 : asked;
    }
    // Grown and woken.
    void wake(uint32_t o) {
        // Eight frames grow the scale by 128 each, to 1024. A -1 in k0x68 then starts the opening
        // on the next frame.
        for (int f = 0; f < 8; f++) frame(o);
        MEM_H(shape(o) + s::k0x68) = -1;
    }
    int32_t d(uint32_t o, uint32_t offset) const { return vantor::mem_w(rdram, MEM_WU(o + obj::kScratch) + offset); }
    // Counts the recorded creations with the given kind and type.
    size_t count(uint32_t kind, uint32_t type) const {
        size_t n = 0;
        for (const auto& m : made) n += (m.first == kind && m.second == type) ? 1 : 0;
        return n;
    }

    std::unique_ptr<game::creatures::testing::AnimationFakes> animation_fakes;
    std::unique_ptr<test_support::FakeFunction> reset, creation;
    std::vector<std::pair<uint32_t, uint32_t>> resets, made;
};

TEST_F(Pod, ItCatchesPullsTransformsThrowsBurstsRegrowsAndRemovesItself) {
    const uint32_t h = player(0, 0, 100, 120);
    const uint32_t o = pod(22);
    // Growth is 128 × frame, reaching 1024 on the eighth frame, with the pod's look byte left at
    // 0.
    for (int f = 1; f <= 8; f++) {
        frame(o);
        EXPECT_EQ(MEM_H(pose(o) + p::kScaleX), 128 * f);
    }
    EXPECT_EQ(MEM_BU(pose(o) + p::kLook), 0u);
    MEM_H(shape(o) + s::k0x68) = -1;
    frame(o); // opening
    EXPECT_EQ(d(o, 4), 1);
    // The player at (100, 120) in animation 12 is caught on the first open frame. Its k0x6C
    // becomes 9, its fall stops, it loses list bit 2 and it becomes untargetable.
    frame(o); // open: caught at once
    EXPECT_EQ(MEM_WU(shape(o) + s::kToucher), h);
    EXPECT_EQ(d(o, 0x08), 1);
    EXPECT_EQ(MEM_BU(shape(h) + s::k0x6C), 9u);
    EXPECT_EQ(MEM_W(shape(h) + s::kVelZ), 0);
    EXPECT_EQ(MEM_BU(MEM_WU(h + obj::kAnim) + an::kCurrent), 2u) << "restarted";
    EXPECT_NE(MEM_WU(h + obj::kFlags2) & obj::flag2::kNotTargetable, 0u);
    EXPECT_EQ(MEM_HU(h + obj::kListsIn) & 0x2, 0u);
    // Worked: 24 pull steps of (100 << 10) / 25 = 4096 move x from 102400 to 4096. The scale
    // shrinks 40 a frame from 1024 to 64, and the heading rises 300 a frame to 7200.
    for (int f = 0; f < 24; f++) frame(o);
    EXPECT_EQ(MEM_W(shape(h) + s::kX), (100 << 10) - 24 * ((100 << 10) / 25)) << "24 pull steps";
    EXPECT_EQ(MEM_H(pose(h) + p::kScaleX), 1024 - 24 * 40);
    EXPECT_EQ(MEM_H(pose(h) + p::kHeading), 24 * 300);
    frame(o); // C = 100: closing
    EXPECT_EQ(d(o, 0x08), 3);
    frame(o); // closed: working
    EXPECT_EQ(d(o, 4), 4);
    // Forty working frames pass with no reset; the form changes on the 41st.
    for (int f = 0; f < 40; f++) frame(o);
    EXPECT_TRUE(resets.empty());
    frame(o); // the 41st working frame
    EXPECT_EQ(MEM_BU(h + obj::kType), 1u) << "type 22 gives player 1 form 1";
    EXPECT_EQ(resets, (std::vector<std::pair<uint32_t, uint32_t>>{{h, 1}}));
    // The scale is 0 once the form has changed.
    EXPECT_EQ(MEM_H(pose(h) + p::kScaleX), 0);
    frame(o); // reopening
    EXPECT_EQ(d(o, 0x08), 6);
    // Creations are cleared so that only the burst frame's creations are counted.
    made.clear();
    frame(o); // thrown, burst, regrowing
    // The throw sets z velocity to 0x14000 and y to -0x2800 and requests animation 11. The burst
    // creates nine objects: one (7, 51), six (6, 33), one (6, 32) and one (7, 36).
    EXPECT_EQ(MEM_W(shape(h) + s::kVelZ), 0x14000);
    EXPECT_EQ(MEM_W(shape(h) + s::kVelY), -0x2800);
    EXPECT_EQ(MEM_BU(MEM_WU(h + obj::kAnim) + an::kRequested), 11u);
    EXPECT_EQ(count(7, 51), 1u);
    EXPECT_EQ(count(6, 33), 6u);
    EXPECT_EQ(count(6, 32), 1u);
    EXPECT_EQ(count(7, 36), 1u);
    // The player regrows 128 a frame, reaching 1024 eight frames later, the same frame the pod
    // marks itself dead.
    EXPECT_EQ(MEM_H(pose(h) + p::kScaleX), 128);
    for (int f = 0; f < 7; f++) frame(o);
    EXPECT_EQ(MEM_WU(o + obj::kFlags) & obj::flag::kDead, 0u);
    frame(o);
    EXPECT_NE(MEM_WU(o + obj::kFlags) & obj::flag::kDead, 0u) << "used once";
    EXPECT_EQ(MEM_H(pose(h) + p::kScaleX), 1024);
    EXPECT_EQ(MEM_BU(shape(h) + s::k0x6C), 0u);
    EXPECT_NE(MEM_HU(h + obj::kListsIn) & 0x2, 0u);
    EXPECT_EQ(MEM_WU(h + obj::kFlags2) & obj::flag2::kNotTargetable, 0u);
    // Five sounds are played over the cycle: 55 to 58 in order, then one of form 1's pair from the
    // table.
    std::vector<uint32_t> ids = sound_ids();
    ASSERT_EQ(ids.size(), 5u);
    EXPECT_EQ(std::vector<uint32_t>(ids.begin(), ids.begin() + 4), (std::vector<uint32_t>{55, 56, 57, 58}));
    EXPECT_TRUE(ids[4] == 902 || ids[4] == 903) << "the sound pair of form 1";
}

TEST_F(Pod, WithoutACatchItClosesRejoinsListTwoAndAnswersAgain) {
    player(0, 0, 100, 120, 11); // not in a falling animation
    const uint32_t o = pod(18);
    wake(o);
    // In 101 frames after waking, the pod opens and, with nothing caught, returns to rest: k0x68
    // goes back to 0 and list-wanted bit 0x4 is set again.
    for (int f = 0; f < 101; f++) frame(o);
    EXPECT_EQ(MEM_H(shape(o) + s::k0x68), 0) << "back to rest";
    EXPECT_NE(MEM_HU(o + obj::kListsWanted) & 0x4, 0u);
    EXPECT_EQ(MEM_WU(shape(o) + s::kToucher), 0u);
    // The next frame requests animation 7, and a new -1 in k0x68 opens the pod again.
    frame(o);
    EXPECT_EQ(MEM_BU(MEM_WU(o + obj::kAnim) + an::kRequested), 7u);
    MEM_H(shape(o) + s::k0x68) = -1;
    frame(o);
    EXPECT_EQ(d(o, 4), 1) << "opens again";
}

TEST_F(Pod, WhoIsCaughtAndWhatFormTheyTake) {
    struct Case {
        uint8_t pod_type;
        uint8_t form1, anim1;
        int16_t strength1;
        uint8_t form2; // 0: no player 2
        int caught;    // 0 none, 1 or 2
        uint8_t new_form;
    };
    // Each row gives the pod type, player 1's form, animation and strength, player 2's form, who
    // is caught and the form afterwards. In row {22, 3, 15, 0, 5, 2, 5}, player 1 in animation 15
    // is passed over, and player 2, form 5 at (-100, 120) in animation 12, is caught and ends as
    // form 5.
    const Case cases[] = {
        {18, 0, 11, 0, 0, 0, 0}, {18, 0, 14, 0, 0, 0, 0}, {18, 2, 12, 100, 0, 0, 0}, {19, 2, 13, 101, 0, 1, 1},
        {20, 0, 16, 0, 5, 1, 2}, {22, 3, 15, 0, 5, 2, 5}, {21, 9, 15, 0, 6, 0, 0},   {23, 5, 12, 0, 0, 1, 9},
    };
    for (const Case& c : cases) {
        // Player 2 is cleared first, so a row without one does not keep the previous row's player
        // 2.
        MEM_WU(obj::kPlayer2) = 0;
        const uint32_t p1 = player(0, c.form1, 100, 120, c.anim1, c.strength1);
        const uint32_t p2 = c.form2 != 0 ? player(1, c.form2, -100, 120, 12, 0) : 0;
        const uint32_t o = pod(c.pod_type);
        wake(o);
        // Two frames after waking: the opening, then the first open frame, where a catch happens.
        frame(o);
        frame(o);
        const uint32_t caught = MEM_WU(shape(o) + s::kToucher);
        EXPECT_EQ(caught, c.caught == 1 ? p1 : c.caught == 2 ? p2 : 0u) << int(c.pod_type) << " " << int(c.form1);
        if (caught == 0) continue;
        // 24 pull frames, the closing and closed frames, and 41 working frames reach the change of
        // form, as in the full-cycle test.
        for (int f = 0; f < 24 + 2 + 41; f++) frame(o);
        EXPECT_EQ(MEM_BU(caught + obj::kType), c.new_form) << "pod type " << int(c.pod_type);
    }
}

} // namespace

} // namespace pod_test
