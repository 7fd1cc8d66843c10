// The two-state switch, the lever handle, the pendulum and the level-themed look, called as
// the update dispatch calls them (a0 object, a1 shape, a3 model instance).
#include "props_fixture.h"

#include <gtest/gtest.h>

namespace switches_test {

namespace {

using namespace game;
using namespace game::props;
using props_test::PropsTest;
using namespace game::props::testing;
namespace s = obj::shape;
namespace p = obj::pose;

// Fixture for the switch routines. Each helper writes the same words the update dispatch would, so
// one call of `frame` is one dispatched update, and the readers pick out the model, the state word
// and the placement record.
class Switches : public PropsTest {
protected:
    // A placed object of kind 6 with shape, model instance, data record and a placement whose
    // first link is entry 1.
    uint32_t placed_object(uint8_t type) {
        // kNew marks the object's first frame; `anim` and `pose` give it the shape and model
        // instance that `shape(o)` and `pose(o)` read.
        const uint32_t o = objects->add(
            {.kind = 6, .type = type, .flags = obj::flag::kActive | obj::flag::kNew, .anim = true, .pose = true});
        // The scratch word points at a fresh 0x20-byte block, which the routines use as their data
        // record.
        MEM_WU(o + obj::kScratch) = objects->block(0x20);
        // `record` keeps the placement so tests can read the fired count, the mode and the flags.
        // Link entry 1 is the entry that `triggers->fired[].entry` reports.
        record = give_placement(rdram, *objects, o, {.links = {1, -1, -1, -1}, .event = 2});
        return o;
    }
    uint32_t player(int n, uint8_t form) {
        const uint32_t pl = objects->add({.kind = 1, .type = form});
        // n = 0 fills the player 1 word and any other n fills the player 2 word, so a later call
        // for the same n replaces the earlier player.
        MEM_WU(n == 0 ? obj::kPlayer1 : obj::kPlayer2) = pl;
        return pl;
    }
    // One frame of the object's routine; the first-frame flag goes as the dispatch clears it.
    void frame(MipsFunction* f, uint32_t o) {
        // a2 is 0, as the dispatch passes it.
        call(f, {o, shape(o), 0, pose(o)});
        // Clearing kNew after the call means only the first `frame` of an object runs its
        // first-frame path.
        MEM_WU(o + obj::kFlags) &= ~obj::flag::kNew;
    }
    void touch(uint32_t o, uint32_t by) {
        // 29 in byte 0x5D is the contact value a routine takes. When it takes the touch it sets
        // the byte back to 0.
        MEM_BU(shape(o) + s::k0x5D) = 29;
        MEM_WU(shape(o) + s::kToucher) = by;
    }
    uint32_t model(uint32_t o) const { return vantor::mem_wu(rdram, pose(o) + p::kModel); }
    // Word D0 is the switch state: 1 at rest and 0 once set. Writing 1 from outside stands in for
    // another trigger.
    int32_t state(uint32_t o) const { return vantor::mem_w(rdram, o + obj::kWordD0); }
    uint32_t record = 0;
};

TEST_F(Switches, APlayerFlipsARestSwitchWhichAnOutsideTriggerFlipsBack) {
    const uint32_t p1 = player(0, 0);
    const uint32_t w = placed_object(39);
    frame(func_8004E590, w);
    EXPECT_EQ(model(w), kRest1);
    EXPECT_EQ(state(w), 1);
    EXPECT_EQ(MEM_BU(w + obj::kByteE2), 1u);
    EXPECT_TRUE(triggers->fired.empty());

    touch(w, p1);
    frame(func_8004E590, w);
    EXPECT_EQ(sound_ids(), (std::vector<uint32_t>{53}));
    EXPECT_EQ(model(w), kSet1);
    EXPECT_EQ(state(w), 0);
    EXPECT_EQ(MEM_H(record + placed::kFired), 1);
    EXPECT_EQ(MEM_H(record + placed::kMode), 0);
    ASSERT_EQ(triggers->fired.size(), 1u);
    EXPECT_EQ(triggers->fired[0].entry, 1);
    EXPECT_EQ(triggers->fired[0].mode, 0);
    EXPECT_EQ(MEM_BU(shape(w) + s::k0x5D), 0u);

    // Frames 1 to 19 after the flip each carry a fresh touch by the same player, yet none flips
    // the switch back.
    for (int f = 1; f < 20; f++) {
        touch(w, p1);
        frame(func_8004E590, w);
    }
    EXPECT_EQ(model(w), kSet1) << "touches within 20 frames are ignored";
    EXPECT_EQ(triggers->fired.size(), 1u);

    // The state goes back to 1 with the model still set, so the next frame returns to the rest
    // model, fires mode 1 and sounds again.
    MEM_W(w + obj::kWordD0) = 1; // another trigger
    frame(func_8004E590, w);
    EXPECT_EQ(model(w), kRest1);
    ASSERT_EQ(triggers->fired.size(), 2u);
    EXPECT_EQ(triggers->fired[1].mode, 1);
    EXPECT_EQ(sound_ids().size(), 2u);
    frame(func_8004E590, w);
    EXPECT_EQ(triggers->fired.size(), 2u) << "at rest with state 1: nothing more";
}

TEST_F(Switches, TypesFormsAndOwnersDecideAFlip) {
    struct Case {
        uint8_t type;
        uint8_t p1_form; // player 1's form at the first frame (below 5: player 1's models)
        uint8_t toucher_kind, toucher_form;
        bool first_frame_flip, touch_flip;
        uint8_t look;
    };
    // Looks per type: 39 → 0, 59 → 3, 60 → 2, 61 → 4, 62 → 1. Type 60 flips for toucher form 2 but
    // not form 1. Form 7 flips it only while player 1's form is 5. A toucher of kind 2 never
    // flips. Type 40 flips on its first frame and then ignores touches.
    const Case cases[] = {
        {39, 0, 1, 3, false, true, 0},  {59, 0, 1, 1, false, true, 3}, {60, 0, 1, 1, false, false, 2},
        {60, 0, 1, 2, false, true, 2},  {61, 0, 1, 3, false, true, 4}, {62, 0, 1, 4, false, true, 1},
        {60, 0, 1, 7, false, false, 2}, {60, 5, 1, 7, false, true, 2}, {39, 5, 1, 0, false, false, 0},
        {39, 0, 2, 0, false, false, 0}, {40, 0, 1, 0, true, false, 0}, // afterwards only outside changes
    };
    for (const Case& c : cases) {
        triggers->fired.clear();
        MEM_WU(obj::kPlayer2) = 0;
        player(0, c.p1_form);
        const uint32_t w = placed_object(c.type);
        frame(func_8004E590, w);
        EXPECT_EQ(triggers->fired.size(), c.first_frame_flip ? 1u : 0u) << int(c.type);
        // Counting from `before` keeps a first-frame flip out of the touch's count.
        const size_t before = triggers->fired.size();
        const uint32_t toucher = objects->add({.kind = c.toucher_kind, .type = c.toucher_form});
        touch(w, toucher);
        frame(func_8004E590, w);
        EXPECT_EQ(triggers->fired.size() - before, c.touch_flip ? 1u : 0u)
            << "type " << int(c.type) << " form " << int(c.toucher_form) << " kind " << int(c.toucher_kind);
        // For player touchers the look is the case's value. Type 59 expects 3 whoever touches it.
        EXPECT_EQ(MEM_BU(pose(w) + p::kLook), c.toucher_kind == 1 ? c.look : (c.type == 59 ? 3 : c.look));
        // The contact is taken in every case, whether it flips or not.
        EXPECT_EQ(MEM_BU(shape(w) + s::k0x5D), 0u);
    }
}

TEST_F(Switches, WithTwoPlayersTheFlagChoosesPlayerTwosModel) {
    player(0, 0);
    player(1, 5);
    const uint32_t kept = placed_object(39);
    // Without the second-player flag the first frame leaves a preset model in place.
    MEM_WU(pose(kept) + p::kModel) = 0x1234;
    frame(func_8004E590, kept);
    EXPECT_EQ(model(kept), 0x1234u) << "as created";
    const uint32_t second = placed_object(39);
    // `record` now belongs to `second`, the object placed last, so only `second` gets the flag.
    MEM_HU(record + placed::kFlags) = placed::flag::kSecondPlayerModel;
    frame(func_8004E590, second);
    EXPECT_EQ(model(second), kRest2);
    // The toucher keeps its contact while it carries bit 0x400000 and is not the owner.
    const uint32_t holder = objects->add({.kind = 1, .type = 0, .flags = 0x400000});
    touch(second, holder);
    frame(func_8004E590, second);
    EXPECT_EQ(MEM_BU(shape(second) + s::k0x5D), 0u) << "a touch is taken";
    // The touch is taken, but the switch stays at rest.
    EXPECT_EQ(model(second), kRest2) << "player 1 does not own it";
    // A contact value other than 29 is left alone.
    MEM_BU(shape(second) + s::k0x5D) = 5;
    frame(func_8004E590, second);
    EXPECT_EQ(MEM_BU(shape(second) + s::k0x5D), 5u);
}

TEST_F(Switches, ALeverPressGoesDownFiresComesBackAndFiresAgain) {
    const uint32_t q = placed_object(39);
    // The parent switch is active but past its first frame.
    MEM_WU(q + obj::kFlags) = obj::flag::kActive;
    MEM_H(pose(q) + p::kHeading) = 300;
    // Handle of type 99, linked to the switch through its parent word. It turns only its own
    // pitch.
    const uint32_t h = objects->add({.kind = 6, .type = 99, .flags = obj::flag::kNew, .pose = true});
    MEM_WU(h + obj::kParent) = q;
    MEM_WU(h + obj::kScratch) = objects->block(0x20);
    // On its first frame the handle copies the parent's heading, 300.
    frame(func_8004EA14, h);
    EXPECT_EQ(MEM_H(pose(h) + p::kHeading), 300);
    EXPECT_EQ(state(q), 1);
    // The contact sits on the parent's shape, and the handle's routine takes it.
    MEM_BU(shape(q) + s::k0x5D) = 29;
    std::vector<int32_t> angles;
    for (int f = 0; f < 40; f++) {
        frame(func_8004EA14, h);
        angles.push_back(MEM_H(pose(h) + p::kPitch));
    }
    EXPECT_EQ(sound_ids(), (std::vector<uint32_t>{52}));
    // The press adds 102 a frame for six frames up to 612, holds one frame, then returns at 25 a
    // frame: 612 − 25 = 587.
    EXPECT_EQ(std::vector<int32_t>(angles.begin(), angles.begin() + 8),
              (std::vector<int32_t>{102, 204, 306, 408, 510, 612, 612, 587}));
    ASSERT_EQ(triggers->fired.size(), 2u);
    EXPECT_EQ(triggers->fired[0].mode, 0);
    EXPECT_EQ(triggers->fired[1].mode, 1);
    // From 587 at index 7, 24 more steps give 587 − 600 = −13. The next frame clamps it to 0.
    EXPECT_EQ(angles[31], -13) << "25 a frame, past 0";
    EXPECT_EQ(angles[32], 0);
    EXPECT_EQ(angles.back(), 0);
    EXPECT_EQ(state(q), 1);
    EXPECT_EQ(MEM_BU(shape(q) + s::k0x5D), 0u);
    // A parent that is not updated takes no touch.
    MEM_WU(q + obj::kFlags) = 0;
    MEM_BU(shape(q) + s::k0x5D) = 29;
    frame(func_8004EA14, h);
    EXPECT_EQ(MEM_BU(shape(q) + s::k0x5D), 0u);
    // The handle stays at rest and does not rise.
    EXPECT_EQ(MEM_H(pose(h) + p::kPitch), 0);
}

TEST_F(Switches, ThePendulumSoundsAtItsTurnsAndWaitsAtItsNegativeTurnWhenHeld) {
    const uint32_t pen = placed_object(40);
    std::vector<int32_t> rolls;
    // Every frame the pendulum keeps its shape life at 10 and copies its roll into kDrawn6.
    for (int f = 0; f < 120; f++) {
        frame(func_8004E3A4, pen);
        rolls.push_back(MEM_H(pose(pen) + p::kRoll));
        EXPECT_EQ(MEM_H(shape(pen) + s::kLife), 10);
        EXPECT_EQ(MEM_H(pose(pen) + p::kDrawn6), rolls.back());
    }
    const auto ids = sound_ids();
    ASSERT_GE(ids.size(), 4u);
    for (size_t i = 1; i < ids.size(); i++) EXPECT_NE(ids[i], ids[i - 1]) << "turns alternate";
    for (uint32_t id : ids) EXPECT_TRUE(id == 807 || id == 808);

    // Held by its trigger: it stops at the end of its negative swing and stays.
    MEM_BU(pen + obj::kByteE2) = 1;
    MEM_W(pen + obj::kWordD0) = 1;
    // Sixty frames let the swing reach its negative end before the hold is checked.
    for (int f = 0; f < 60; f++) frame(func_8004E3A4, pen);
    const int32_t held = MEM_H(pose(pen) + p::kRoll);
    const size_t sounded = sounds->requests.size();
    for (int f = 0; f < 10; f++) frame(func_8004E3A4, pen);
    EXPECT_EQ(MEM_H(pose(pen) + p::kRoll), held);
    EXPECT_EQ(sounds->requests.size(), sounded);
    EXPECT_LT(held, 0) << "at its negative end";
    // State 0 releases it on the very next frame.
    MEM_W(pen + obj::kWordD0) = 0;
    frame(func_8004E3A4, pen);
    EXPECT_NE(MEM_H(pose(pen) + p::kRoll), held) << "released";
}

TEST_F(Switches, SceneryTakesItsLevelsLook) {
    struct Case {
        uint8_t variant, type;
        uint32_t model;
        int16_t size;
    };
    const Case cases[] = {
        {0, 14, 0x8008FE7C, 100},  {7, 14, 0x8008FE7C, 100}, {3, 14, 0x800900D4, 100}, {6, 38, 0x80090044, 150},
        {2, 157, 0x80090224, 150}, {4, 35, 0x800900A4, 200}, {5, 99, 0x4444, 33},
    };
    // Game state 9 makes the routine read entry 9 of the variant table.
    MEM_W(obj::kNextGameState) = 9;
    for (const Case& c : cases) {
        MEM_BU(obj::kVariantTable + 9) = c.variant;
        const uint32_t o = placed_object(c.type);
        // The preset model and sizes show through where a variant changes nothing, as variant 5
        // does.
        MEM_WU(pose(o) + p::kModel) = 0x4444;
        MEM_H(shape(o) + s::kRadius) = 33;
        MEM_H(shape(o) + s::kCentre) = 33;
        // The routine returns the variant it read.
        EXPECT_EQ(call(func_80050DDC, {o, shape(o), 0, pose(o)}).v0_32(), c.variant);
        EXPECT_EQ(model(o), c.model) << int(c.variant) << " " << int(c.type);
        EXPECT_EQ(MEM_H(shape(o) + s::kRadius), c.size);
        EXPECT_EQ(MEM_H(shape(o) + s::kCentre), c.size);
    }
}

} // namespace

} // namespace switches_test
