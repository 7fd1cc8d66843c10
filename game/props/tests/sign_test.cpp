// The talking sign through the kind dispatch: opening when a player comes within 600 units,
// the dialogue script's lines, waits, conditions and effects, the murmur's volume, closing
// backwards and opening again only after the player has gone beyond 1200 units.
#include "prop_world_fixture.h"

#include <game/draw/functions.h>
#include <game/logic/routines.h>

#include <gtest/gtest.h>

#include <algorithm>

namespace sign_test {

namespace {

using namespace game;
using prop_world::PropWorldTest;
namespace s = obj::shape;
namespace p = obj::pose;

// The sign's routine address, passed to thing() to make sign objects.
constexpr uint32_t kSign = 0x80051BCC;
// Memory the tests read or write: the message-open byte, the opening scale steps (ended by -1),
// the script pointer table indexed by script number, the word script 0 sets, and the sound slots,
// which are 32 bytes each.
constexpr uint32_t kMessageOpen = 0x800A0FCC, kOpeningSteps = 0x80094D1C, kScripts = 0x8009EE84,
                   kScriptZeroStepped = 0x8009EA44, kSlots = 0x801D2460;

// One 6-byte script entry as put_script lays it out. The sixth byte is left unwritten.
struct Line {
    uint16_t animation;
    uint8_t message;
    int8_t wait, effect;
};

class SignTest : public PropWorldTest {
protected:
    void SetUp() override {
        PropWorldTest::SetUp();
        // The message opening and the periodic spawner are the game's own; the opening is
        // watched on its way in. Every message has the same short text, laid out on one line.
        messages = std::make_unique<test_support::FakeFunction>(
            0x8005FAD8,
            [this](uint8_t* rdram, MipsContext* c) {
                // a0 is the message number; it is recorded before the real opening runs.
                opened.push_back(reg32(c, mips_reg::a0));
                func_8005FAD8(rdram, c);
            },
            func_8005FAD8);
        const uint32_t text = world->builder().block(8);
        for (uint8_t k = 0; k < 6; k++) MEM_BU(text + k) = static_cast<uint8_t>("A LINE"[k]);
        // 256 entries of 12 bytes, each with the text pointer at +4.
        const uint32_t table = world->builder().block(12 * 256);
        for (uint32_t id = 0; id < 256; id++) MEM_WU(table + 12 * id + 4) = text;
        MEM_WU(routines::kMessageTableWord) = table;
        world->describe_piece(85, 0, 30, 0x40);
        // The audio manager's free instance, behind the spawner's real voice start.
        instance = std::make_unique<test_support::FakeFunction>(
            0x8000922C, [](uint8_t*, MipsContext* c) { set_reg32(c, mips_reg::v0, 0); });
        // The settings byte look-up is the game's own.
        vantor::put_function(0x8001F938, func_8001F938);
        // The test expects the 5 to reach 0x80090D55 when player 1 is the nearer player.
        MEM_BU(0x801D5362) = 5;
        MEM_BU(0x801D5363) = 6;
        // Answers 1 only for condition 1, and only while the player's current animation is 25 or
        // 71.
        condition = std::make_unique<test_support::FakeFunction>(0x8007F9A8, [](uint8_t* rdram, MipsContext* c) {
            const uint8_t a = MEM_BU(MEM_WU(reg32(c, mips_reg::a0) + obj::kAnim) + obj::anim::kCurrent);
            set_reg32(c, mips_reg::v0, reg32(c, mips_reg::a1) == 1 && (a == 25 || a == 71) ? 1 : 0);
        });
        // Ten region records of 68 bytes. Byte 1 set to 1 lets the sign's murmur sound; the
        // silent-region test clears it.
        const uint32_t regions = world->builder().block(68 * 10);
        MEM_WU(obj::kRegionRecords) = regions;
        for (uint32_t r = 0; r < 10; r++) MEM_BU(regions + 68 * r + 1) = 1;
        int k = 0;
        // The sign's scale follows these steps one per frame, 100, 200, 300, and the -1 ends them.
        for (int32_t step : {100, 200, 300, -1}) MEM_W(kOpeningSteps + 4 * k++) = step;
        // 700 units is beyond the 600-unit opening distance, so the sign starts closed.
        player = world->builder().add({.kind = 1, .x = 700 << 10, .lists = 0, .anim = true});
        MEM_WU(obj::kPlayer1) = player;
    }
    // Fakes are dropped in reverse of SetUp's order.
    void TearDown() override {
        condition.reset();
        instance.reset();
        messages.reset();
        PropWorldTest::TearDown();
    }
    // Eight spare bytes follow the lines. The block's address goes into the script table slot for
    // the given number.
    void put_script(int32_t number, const std::vector<Line>& lines) {
        const uint32_t at = world->builder().block(6 * static_cast<uint32_t>(lines.size()) + 8);
        for (uint32_t i = 0; i < lines.size(); i++) {
            MEM_HU(at + 6 * i) = lines[i].animation;
            MEM_BU(at + 6 * i + 2) = lines[i].message;
            MEM_B(at + 6 * i + 3) = lines[i].wait;
            MEM_B(at + 6 * i + 4) = lines[i].effect;
        }
        MEM_WU(kScripts + 4 * static_cast<uint32_t>(number)) = at;
    }
    // Placement halfword +0x16 selects the script. Sound slot 0 gets the sign as emitter at +0x1C,
    // state 1 at +0x02 and volume 100 at +0x03.
    uint32_t sign(int16_t number) {
        const uint32_t o = thing(kSign, -1, 210);
        const uint32_t record = world->builder().block(0x30);
        MEM_H(record + 0x16) = number;
        MEM_WU(o + obj::kPlacement) = record;
        MEM_WU(o + obj::kAnim) = world->builder().block(0x30);
        // Its murmur: one sound slot in use with the sign as emitter.
        MEM_WU(kSlots + 0x1C) = o;
        MEM_BU(kSlots + 0x02) = 1;
        MEM_BU(kSlots + 0x03) = 100;
        return o;
    }
    int32_t state(uint32_t o) const { return word(data(o)); }
    void player_at(int32_t x) { MEM_W(shape(player) + s::kX) = x << 10; }
    void animate(uint8_t a) { MEM_BU(MEM_WU(player + obj::kAnim) + obj::anim::kCurrent) = a; }
    uint8_t volume() const { return vantor::mem_bu(rdram, kSlots + 3); }
    // Frames until a new message opens (or `limit`); the message is closed first.
    int frames_to_next_line(int limit) {
        MEM_BU(kMessageOpen) = 0;
        const size_t before = opened.size();
        for (int frame = 1; frame <= limit; frame++) {
            world->run_frame();
            if (opened.size() > before) return frame;
        }
        return 0;
    }

    std::vector<uint32_t> opened;
    std::unique_ptr<test_support::FakeFunction> messages, condition, instance;
    uint32_t player = 0;
};

TEST_F(SignTest, ASignOpensPlaysItsScriptClosesAndWaitsForThePlayerToLeave) {
    put_script(7, {{10, 21, 0, 4}, {11, 22, 4, 0}, {12, 23, 2, 1}, {13, 24, 8, 0}});
    const uint32_t o = sign(7);
    for (int k = 0; k < 3; k++) world->run_frame();
    EXPECT_EQ(state(o), 0);
    EXPECT_EQ(pose_half(o, p::kScaleX), 0) << "closed flat";
    // 599 is inside 600, so this frame opens the sign: state 1, the open sounds, and volume set to
    // 1.
    player_at(599);
    world->run_frame();
    EXPECT_EQ(state(o), 1);
    EXPECT_EQ(sound_ids(), (std::vector<uint32_t>{307, 330}));
    EXPECT_EQ(volume(), 1);
    EXPECT_EQ(vantor::mem_bu(rdram, 0x80090D55), 5) << "player 1 is the nearer player";
    EXPECT_NE(flags(o) & obj::flag::k0x80, 0u);
    EXPECT_EQ(MEM_HU(o + obj::kListsWanted) & 0x42, 0x42);
    std::vector<int32_t> scales;
    // Three frames of opening steps, then state 2; the next frame shows message 21 and requests
    // animation 10.
    for (int k = 0; k < 3; k++) {
        world->run_frame();
        scales.push_back(pose_half(o, p::kScaleY));
    }
    EXPECT_EQ(scales, (std::vector<int32_t>{100, 200, 300}));
    EXPECT_EQ(state(o), 2);
    world->run_frame();
    EXPECT_EQ(state(o), 3);
    EXPECT_EQ(opened, std::vector<uint32_t>{21});
    EXPECT_EQ(vantor::mem_bu(rdram, MEM_WU(o + obj::kAnim) + obj::anim::kRequested), 10);
    // Effect 4 makes type-68 objects over these frames; only the last one created is checked.
    for (int k = 0; k < 8; k++) world->run_frame();
    const uint32_t last = MEM_WU(obj::kLastCreated);
    EXPECT_EQ(vantor::mem_bu(rdram, last + obj::kType), 68);
    EXPECT_EQ(word(shape(last) + s::kY), -393216) << "the last of the three, from the point words";
    EXPECT_EQ(word(shape(last) + s::kZ), 186368);
    const auto ids = sound_ids();
    EXPECT_EQ(std::count(ids.begin(), ids.end(), 9u), 1) << "effect 4 once per line";
    EXPECT_EQ(volume(), 255) << "raised while the line is shown";

    EXPECT_EQ(frames_to_next_line(100), 52) << "wait kind 0: 51 frames, then the line";
    // Volume 33 = 1 + 32.
    EXPECT_EQ(volume(), 33) << "down to 1 in the wait, up by 32 with the new line";
    animate(25);
    EXPECT_EQ(frames_to_next_line(100), 53) << "a condition met at once still waits 51 frames";
    EXPECT_EQ(opened.back(), 23u);
    EXPECT_EQ(word(routines::kCurrentMessage), 23);
    // Effect 1 feeds the pickup circle once a frame while the line is shown: its 16th call
    // makes a type-85 object on the circle around the effect point (the same words), with
    // its voice.
    MEM_WU(routines::kCircleCalls) = 15;
    world->run_frame();
    EXPECT_EQ(MEM_WU(routines::kCircleCalls), 16u);
    const uint32_t spawned = MEM_WU(obj::kLastCreated);
    ASSERT_NE(spawned, 0u);
    EXPECT_EQ(vantor::mem_bu(rdram, spawned + obj::kType), 85);
    // Shifting right then left by 10 drops the fraction: 16 × cosine(480) is kept in whole units
    // only.
    EXPECT_EQ(word(shape(spawned) + s::kX), (16 * cosine(480)) >> 10 << 10);
    EXPECT_EQ(word(shape(spawned) + s::kZ), 0x1E000);
    EXPECT_EQ(vantor::mem_bu(rdram, spawned + obj::kSoundCount), 1);
    EXPECT_EQ(vantor::mem_bu(rdram, shape(spawned) + 0x6F), 1);
    EXPECT_EQ(frames_to_next_line(300), 202);
    EXPECT_EQ(opened.back(), 24u);
    for (int k = 0; k < 5; k++) world->run_frame();
    EXPECT_EQ(state(o), 3) << "the last line is still shown";
    // Closing the last line starts the closing, state 4, with sound 331.
    MEM_BU(kMessageOpen) = 0;
    world->run_frame();
    EXPECT_EQ(state(o), 4);
    EXPECT_EQ(sound_ids().back(), 331u);
    scales.clear();
    for (int k = 0; k < 3; k++) {
        world->run_frame();
        scales.push_back(pose_half(o, p::kScaleX));
    }
    EXPECT_EQ(scales, (std::vector<int32_t>{300, 200, 100})) << "closing backwards";
    EXPECT_EQ(state(o), 5);
    EXPECT_EQ(volume(), 0);
    EXPECT_EQ(MEM_HU(o + obj::kListsWanted) & 0x42, 0);
    // Reopening needs more than 1200 units: 1200 keeps state 5, and 1201 resets to 0.
    player_at(1200);
    world->run_frame();
    EXPECT_EQ(state(o), 5);
    player_at(1201);
    world->run_frame();
    EXPECT_EQ(state(o), 0);
    player_at(500);
    world->run_frame();
    EXPECT_EQ(state(o), 1) << "open again";
}

TEST_F(SignTest, ARegionWithoutSoundOpensSilentlyAndScriptZeroMarksItsFrames) {
    // Every region record's sound byte cleared, so no murmur sound (307) plays on opening.
    for (uint32_t r = 0; r < 10; r++) MEM_BU(MEM_WU(obj::kRegionRecords) + 68 * r + 1) = 0;
    put_script(0, {{10, 31, 9, 0}});
    player_at(100);
    const uint32_t o = sign(0);
    world->run_frame();
    EXPECT_EQ(state(o), 1);
    EXPECT_EQ(sound_ids(), std::vector<uint32_t>{330}) << "no murmur";
    for (int k = 0; k < 4; k++) world->run_frame();
    EXPECT_EQ(opened, std::vector<uint32_t>{31});
    EXPECT_EQ(word(kScriptZeroStepped), 1) << "until the sign's next frame";
    MEM_BU(kMessageOpen) = 0;
    // Wait value 9 never advances on its own; 300 frames open no second line.
    for (int k = 0; k < 300; k++) world->run_frame();
    EXPECT_EQ(opened.size(), 1u) << "wait kind 9 never advances";
    EXPECT_EQ(state(o), 3);
    // Beyond 1200 units the talk ends even while a line waits.
    player_at(1201);
    world->run_frame();
    EXPECT_EQ(state(o), 4) << "walking away ends the talk";
}

TEST_F(SignTest, TheVolumeStepsClampAndIgnoreTheSlotState) {
    const uint32_t emitter = 0x80500000;
    struct Case {
        bool up;
        uint8_t from, to;
    };
    // Up adds 32 and clamps at 255: 223 + 32 = 255, and 224 + 32 would be 256 but clamps to 255.
    // Down subtracts 64 and clamps at 1: 66 - 64 = 2, 65 - 64 = 1, and 3 goes to 1.
    for (const Case c : {Case{true, 200, 232}, Case{true, 223, 255}, Case{true, 224, 255}, Case{false, 66, 2},
                         Case{false, 65, 1}, Case{false, 3, 1}}) {
        SCOPED_TRACE(c.from);
        // Slot 5 is found by its emitter word even though its state byte says free.
        MEM_WU(kSlots + 32 * 5 + 0x1C) = emitter;
        MEM_BU(kSlots + 32 * 5 + 0x02) = 0; // a free slot all the same
        MEM_BU(kSlots + 32 * 5 + 0x03) = c.from;
        // The second argument is the step: 32 for up, 64 for down.
        call(c.up ? func_8005DF58 : func_8005DEF8, {emitter, c.up ? 32u : 64u});
        EXPECT_EQ(vantor::mem_bu(rdram, kSlots + 32 * 5 + 0x03), c.to);
    }
}

} // namespace

} // namespace sign_test
