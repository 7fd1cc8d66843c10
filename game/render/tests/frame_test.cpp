/*
 * Tests for the per-frame render step and its helpers, run against emulated game memory. SetUp
 * places the display list, the matrix block, the region and connection arrays and the objects of
 * two views at fixed addresses, then selects view 0. Neighbouring functions are replaced by
 * FakeFunctions; a marker writes its own address and an argument as a two-word command, so
 * written() can read back the order of steps since the last read. Each test sets memory, calls one
 * function and checks the commands or fields it leaves behind.
 */
#include <game/render/functions.h>
#include <game/render/scene.h>
#include <game/world/functions.h>

#include <memory>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>
#include <vantor/display_list_patches.h>

namespace frame_test {

namespace {

using namespace game::render;
using test_support::FakeFunction;
using Words = std::vector<uint32_t>;

constexpr uint32_t kList = 0x80200000;
constexpr uint32_t kBlock = 0x80280000;
// Region records are 68 bytes apart and connection records 72, as the tests index them; a region's
// byte +3 is its present flag, and its halfwords +16 and +18 hold the first connection and the
// connection count.
constexpr uint32_t kRegionArray = 0x80300000, kConnArray = 0x80301000, kPolyArray = 0x80302000;
constexpr uint32_t kEyeObj = 0x80310000, kEyeShp = 0x80310100, kPlayerObj = 0x80310200, kPlayerShp = 0x80310300;
constexpr uint32_t kCamera = 0x80310400, kInst = 0x80310600;
// View 1's objects point at shapes and a camera 0x1000 above view 0's, so a check can tell which
// view's objects were read.
constexpr uint32_t kEyeObj1 = 0x80311000, kPlayerObj1 = 0x80311200;

class FrameTest : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        vantor::reset_display_list_patches();
        game::world::register_functions();
        game::render::register_functions();
        // Every command lands from kList on, which is where written() starts reading.
        MEM_WU(kListCursor) = kList;
        MEM_WU(kMatrixBlock) = kBlock;
        MEM_WU(game::world::kRegions) = kRegionArray;
        MEM_WU(kConnections) = kConnArray;
        MEM_WU(kEyeObjects[0]) = kEyeObj;
        MEM_WU(kPlayerObjects[0]) = kPlayerObj;
        MEM_WU(kEyeObjects[1]) = kEyeObj1;
        MEM_WU(kPlayerObjects[1]) = kPlayerObj1;
        MEM_WU(kEyeObj + 0x14) = kEyeShp;
        MEM_WU(kPlayerObj + 0x14) = kPlayerShp;
        // The player object holds the camera at +0x20 and the instance at +0x2C, which the
        // five-frame flag test reads at +0x9C and +0x9E.
        MEM_WU(kPlayerObj + 0x20) = kCamera;
        MEM_WU(kPlayerObj + 0x2C) = kInst;
        MEM_WU(kEyeObj1 + 0x14) = kEyeShp + 0x1000;
        MEM_WU(kPlayerObj1 + 0x14) = kPlayerShp + 0x1000;
        MEM_WU(kPlayerObj1 + 0x20) = kCamera + 0x1000;
        // Selecting view 0 fills the current eye, player and camera globals that the tests below
        // read through.
        call(func_80011440, {0});
    }
    // Returns the words written since the previous read and moves mark_ to the cursor, so each
    // pass of a loop sees only its own frame.
    Words written() {
        Words out;
        for (uint32_t a = mark_; a < MEM_WU(kListCursor); a += 4) {
            out.push_back(MEM_WU(a));
        }
        mark_ = MEM_WU(kListCursor);
        return out;
    }
    // A neighbour that writes its own address (and a0 where that matters) as a command.
    void marker(uint32_t addr, bool with_a0 = false, MipsFunction* restore = nullptr) {
        markers_.push_back(std::make_unique<FakeFunction>(
            addr,
            [addr, with_a0](uint8_t* rdram, MipsContext* c) {
                write_command(rdram, addr, with_a0 ? uint32_t(c->r[4]) : 0);
                // Clobbering v0 makes the expected order fail if a caller relies on a value these
                // steps do not return.
                c->r[2] = 0x1234; // clobbers v0 as a real call may
            },
            restore));
    }
    uint32_t mark_ = kList;
    std::vector<std::unique_ptr<FakeFunction>> markers_;
};

TEST_F(FrameTest, StepOrderClearsRestartAndViewCount) {
    uint32_t quiet = 0;
    // v0 is the quiet value of the current case; the expected list adds the sound fade only when
    // its low byte is 0, so 0x100 fades and 1 does not.
    FakeFunction quiet_state{kQuietState, [&](uint8_t* rdram, MipsContext* c) {
                                 write_command(rdram, kQuietState, 0);
                                 c->r[2] = quiet;
                             }};
    for (uint32_t a : {kSoundReset, kClearColour, kStateSoundFade, kRegionSoundClear, kRegionSounds, kViewport,
                       kBackground, kStandard3D, kCameraSetUp, kObjectPass, kStartQuads, kWeather, kFlashOverlay,
                       kViewOutline, kHud, kMenuBox, kMenuTexts, kMessageLine}) {
        marker(a);
    }
    marker(kTranslation, true);
    marker(kScaling, true);
    // The view selection records its index in a0, so each view loop shows up as 0, 1, and so on.
    marker(0x80011440, true, &func_80011440);
    marker(0x80018320, false, &func_80018320);
    marker(0x8001101C, false, &func_8001101C);
    marker(0x80010B24, false, &func_80010B24);
    marker(0x80011924, false, &func_80011924);
    marker(0x8001547C, false, &func_8001547C);
    marker(0x8001BCF8, false, &func_8001BCF8);

    // Frame order: optional clear, quiet state, optional fade, the depth reset, the region-sound
    // clear, one region-sound pass per view, one draw pass per view, then the overlay steps once.
    auto expected = [](int views, bool clear, bool fade) {
        Words w;
        auto step = [&](uint32_t a, uint32_t arg = 0) {
            w.push_back(a);
            w.push_back(arg);
        };
        if (clear) step(kClearColour);
        step(kQuietState);
        if (fade) step(kStateSoundFade);
        step(0x80018320);
        step(kRegionSoundClear);
        for (int v = 0; v < views; v++) {
            step(0x80011440, v);
            step(kRegionSounds);
        }
        for (uint32_t v = 0; v < uint32_t(views); v++) {
            step(0x80011440, v);
            step(kViewport);
            step(kBackground);
            // These words come from the step itself, not from a marker; the two after the matrix
            // calls carry the block addresses with the top bit cleared, so kBlock + 640 becomes
            // 0x00280280.
            step(0xE7000000);
            // The translation and scaling matrices go to block offsets 640 and 704, 64 bytes
            // apart.
            step(kTranslation, kBlock + 640);
            step(kScaling, kBlock + 704);
            step(0xDA380003, kBlock + 640 - 0x80000000u);
            step(0xDA380001, kBlock + 704 - 0x80000000u);
            for (uint32_t a :
                 {kStandard3D, 0x8001101Cu, kCameraSetUp, 0x80010B24u, 0x80011924u, 0x8001547Cu, kStandard3D,
                  kObjectPass, kStandard3D, kStartQuads, kWeather, kFlashOverlay, kViewOutline}) {
                step(a);
            }
        }
        for (uint32_t a : {0x8001BCF8u, kHud, kStartQuads, kMenuBox, kMenuTexts, kStartQuads, kMessageLine}) step(a);
        return w;
    };

    // One frame's inputs and outcome: view count, hold byte, the two clear flags, frame slot,
    // quiet value, whether a clear and a sound reset happen, and the flags left after.
    struct Case {
        int views;
        uint8_t hold, flag0, flag1;
        int slot;
        uint32_t quiet;
        bool clear, reset;
        uint8_t flag0_after, flag1_after;
    };
    for (const Case& c : {
             // With one view a flag is used only when it belongs to the current slot: in the third
             // case slot 1's flag clears the screen and is reset, in the second it stays set for
             // slot 0's frame; the hold byte sets both and uses slot 0's.
             Case{1, 0, 0, 0, 0, 1, false, false, 0, 0},    // one view, no flag: no clear
             Case{1, 0, 0, 1, 0, 1, false, false, 0, 1},    // the other buffer's flag waits
             Case{1, 0, 0, 1, 1, 0x100, true, false, 0, 0}, // its own flag; quiet byte 0 fades
             Case{2, 0, 0, 0, 0, 1, true, false, 0, 0},     // two views clear every frame
             Case{1, 1, 0, 0, 0, 1, true, true, 0, 1},      // restart: both flags, this one used
         }) {
        MEM_W(kViewCount) = c.views;
        MEM_B(kHoldByte) = c.hold;
        MEM_B(kClearFlags) = c.flag0;
        MEM_B(kClearFlags + 1) = c.flag1;
        MEM_W(kFrameSlot) = c.slot;
        // Zeroed each case so that only the reset case can leave the transition byte 1 and the
        // hold 255.
        MEM_B(kTransitionByte) = 0;
        MEM_H(kTransitionHold) = 0;
        quiet = c.quiet;
        call(func_800114AC);
        Words want = expected(c.views, c.clear, (c.quiet & 0xFF) == 0);
        // A reset frame starts with the sound reset, ahead of everything else.
        if (c.reset) want.insert(want.begin(), {kSoundReset, 0});
        EXPECT_EQ(written(), want) << c.views << " " << int(c.hold) << " " << c.slot;
        EXPECT_EQ(MEM_BU(kClearFlags), c.flag0_after);
        EXPECT_EQ(MEM_BU(kClearFlags + 1), c.flag1_after);
        EXPECT_EQ(MEM_BU(kHoldByte), 0);
        EXPECT_EQ(MEM_BU(kTransitionByte), c.reset ? 1 : 0);
        EXPECT_EQ(MEM_HU(kTransitionHold), c.reset ? 255 : 0);
        // The view loop leaves the current view equal to the count.
        EXPECT_EQ(MEM_W(kCurrentView), c.views);
    }
}

TEST_F(FrameTest, ViewSelectionTreatsEveryNonzeroIndexAsViewOne) {
    // Index 7 picks view 1's objects just as 1 would.
    call(func_80011440, {7});
    EXPECT_EQ(MEM_WU(kEyeObject), kEyeObj1);
    EXPECT_EQ(MEM_WU(kEyeShape), kEyeShp + 0x1000);
    EXPECT_EQ(MEM_WU(kPlayerObject), kPlayerObj1);
    EXPECT_EQ(MEM_WU(kPlayerShape), kPlayerShp + 0x1000);
    EXPECT_EQ(MEM_WU(kPlayerCamera), kCamera + 0x1000);
    call(func_80011440, {0});
    EXPECT_EQ(MEM_WU(kPlayerCamera), kCamera);
}

TEST_F(FrameTest, EyeClearancePushesAlongTheNormal) {
    // The eye lies in region 1, whose one connection is record 2; its plane normal is (0, 0, 1) at
    // +0x38 and its offset at +0x44.
    FakeFunction region_of{kRegionOfPoint, [](uint8_t*, MipsContext* c) { c->r[2] = 1; }};
    MEM_H(kRegionArray + 68 + 16) = 2; // first connection
    MEM_H(kRegionArray + 68 + 18) = 1; // count
    const uint32_t conn = kConnArray + 2 * 72;
    MEM_F32(conn + 0x38) = 0.0f;
    MEM_F32(conn + 0x3C) = 0.0f;
    MEM_F32(conn + 0x40) = 1.0f;
    struct Case {
        float offset;
        int32_t z_after;
    };
    // Eye z = 5.0: on the plane it moves 1024 (1.0); at 0.999 by 1; at 1.0 or beyond not at all;
    // behind the plane (distance -0.5) it moves by 512 along the normal all the same.
    for (const Case& c :
         {Case{-5.0f, 6144}, Case{-4.001f, 5121}, Case{-4.0f, 5120}, Case{-3.0f, 5120}, Case{-5.5f, 5632}}) {
        MEM_W(kEyeShp) = 7;
        MEM_W(kEyeShp + 4) = -3;
        MEM_W(kEyeShp + 8) = 5120;
        MEM_F32(conn + 0x44) = c.offset;
        call(func_80019F10);
        EXPECT_EQ(MEM_W(kEyeShp + 8), c.z_after) << c.offset;
        // The normal has no x or y part, so only z may change.
        EXPECT_EQ(MEM_W(kEyeShp), 7);
        EXPECT_EQ(MEM_W(kEyeShp + 4), -3);
    }
}

// Eye (1, -2, 0) and target (4, 2, 0): direction (3, 4, 0) of length 5, 300 units along it is
// (180, 240), which is 184320 and 245760 in 1024ths.
TEST_F(FrameTest, ListeningPointThreeHundredUnitsTowardsTheTarget) {
    MEM_W(kEyeShp) = 1024;
    MEM_W(kEyeShp + 4) = -2048;
    MEM_W(kEyeShp + 8) = 0;
    MEM_F32(kCamera + 0x64) = 4.0f;
    MEM_F32(kCamera + 0x68) = 2.0f;
    MEM_F32(kCamera + 0x6C) = 0.0f;
    MEM_W(kCurrentView) = 0;
    call(func_80010B24);
    EXPECT_EQ(MEM_W(kListeningPoints[0]), 1024 + 184320);
    EXPECT_EQ(MEM_W(kListeningPoints[0] + 4), -2048 + 245760);
    EXPECT_EQ(MEM_W(kListeningPoints[0] + 8), 0);

    // Target equal to the eye: a zero direction, the point is the eye.
    MEM_F32(kCamera + 0x64) = 1.0f;
    MEM_F32(kCamera + 0x68) = -2.0f;
    // Takes a view index and an output address.
    call(func_80010A0C, {0, 0x80320000});
    EXPECT_EQ(MEM_W(0x80320000), 1024);
    EXPECT_EQ(MEM_W(0x80320004), -2048);
    EXPECT_EQ(MEM_W(0x80320008), 0);

    // View 1 reads its own player's camera and writes its own point.
    MEM_F32(kCamera + 0x1000 + 0x64) = 1.0f;
    MEM_F32(kCamera + 0x1000 + 0x68) = -2.0f;
    // With the eye at (1, -2, 0) from above, this target lies straight below, so the point ends
    // 300 units down: -307200.
    MEM_F32(kCamera + 0x1000 + 0x6C) = -10.0f;
    MEM_W(kCurrentView) = 1;
    call(func_80010B24);
    EXPECT_EQ(MEM_W(kListeningPoints[1] + 8), -307200);
}

// Draws 51, 0, 7, 100 in turn; only four are taken in nine frames, as no draw is made while a run
// is counting. The 0 on frame 1 gives 1 on frames 2 to 6, and the 100 on frame 8 leaves the
// counter at 5 for the next run.
TEST_F(FrameTest, FiveFrameFlagRunsFiveFramesOnAMultipleOfFifty) {
    std::vector<uint32_t> draws = {51, 0, 7, 100};
    size_t next = 0;
    FakeFunction random{kRandom, [&](uint8_t*, MipsContext* c) { c->r[2] = draws[next++ % draws.size()]; }};
    MEM_WU(kPlayerObject) = kPlayerObj;
    std::vector<int> flags;
    for (int frame = 0; frame < 9; frame++) {
        call(func_80011924);
        flags.push_back(MEM_BU(kInst + 0x9E));
    }
    // 51: nothing; 0: starts; five frames of 1; then 7 does not start, 100 starts again.
    EXPECT_EQ(flags, (std::vector<int>{0, 0, 1, 1, 1, 1, 1, 0, 0}));
    EXPECT_EQ(MEM_HU(kInst + 0x9C), 5);
    EXPECT_EQ(next, 4u);
}

// Objects are chained through +0xA0 until 0; only those with a nonzero +0x1C (objects 0 and 2)
// have their +0x2C instance passed on, but every object's +4 word ends as 1.
TEST_F(FrameTest, FiveFrameFlagsOfAllObjects) {
    std::vector<uint32_t> seen;
    FakeFunction one{kFiveFrameFlag, [&](uint8_t*, MipsContext* c) { seen.push_back(uint32_t(c->r[4])); }};
    const uint32_t objs[3] = {0x80330000, 0x80330200, 0x80330400};
    MEM_WU(kModelObjects) = objs[0];
    for (int i = 0; i < 3; i++) {
        MEM_WU(objs[i] + 0xA0) = i < 2 ? objs[i + 1] : 0;
        MEM_WU(objs[i] + 4) = 0x80000001u;
        MEM_WU(objs[i] + 0x1C) = i == 1 ? 0 : 0x80340000;
        MEM_WU(objs[i] + 0x2C) = 0x80350000 + i;
    }
    call(func_8001BCF8);
    EXPECT_EQ(seen, (std::vector<uint32_t>{0x80350000, 0x80350002}));
    for (uint32_t o : objs) EXPECT_EQ(MEM_WU(o + 4), 1u);
}

TEST_F(FrameTest, EyeFloorCheck) {
    // The flag ends 1 only when the eye's region (1) and the floor's region (2) are both present,
    // a floor was found, polygon 3 of region 2 has flag 0x10 and the ceiling is above the eye:
    // 9000 passes, 8000 against z 8000 does not.
    uint8_t floor_found = 1, floor_region = 2;
    int32_t ceiling = 9000;
    // An empty body only counts calls; the clearance runs first on all six cases.
    FakeFunction clearance{0x80019F10, {}, &func_80019F10};
    FakeFunction floor{kFloorOfBody, [&](uint8_t* rdram, MipsContext*) {
                           MEM_B(kEyeShp + 0x59) = floor_found;
                           MEM_B(kEyeShp + 0x30) = floor_region;
                           MEM_H(kEyeShp + 0x2C) = 3;
                       }};
    std::vector<uint32_t> made_current;
    // Region 2 is made current only in the three cases that reach the polygon check, and its
    // polygon array is pointed at kPolyArray.
    FakeFunction current{kMakeRegionCurrent, [&](uint8_t* rdram, MipsContext* c) {
                             made_current.push_back(uint32_t(c->r[4]));
                             MEM_WU(game::world::kCurPolygons) = kPolyArray;
                         }};
    FakeFunction ceil{kCeilingOfBody, [&](uint8_t* rdram, MipsContext*) { MEM_W(kEyeShp + 0x38) = ceiling; }};
    MEM_H(kEyeShp + 0x4E) = 1;
    MEM_W(kEyeShp + 8) = 8000;
    struct Case {
        uint8_t present1, present2, found;
        uint32_t poly_flags;
        int32_t ceiling;
        uint8_t result;
    };
    for (const Case& c : {Case{1, 1, 1, 0x10, 9000, 1}, Case{1, 1, 1, 0x10, 8000, 0}, Case{1, 1, 1, 0x20, 9000, 0},
                          Case{0, 1, 1, 0x10, 9000, 0}, Case{1, 0, 1, 0x10, 9000, 0}, Case{1, 1, 0, 0x10, 9000, 0}}) {
        MEM_B(kRegionArray + 68 + 3) = c.present1;
        MEM_B(kRegionArray + 2 * 68 + 3) = c.present2;
        floor_found = c.found;
        MEM_WU(kPolyArray + 3 * 12 + 8) = c.poly_flags;
        ceiling = c.ceiling;
        // 7 shows that every case writes the flag, including those that stop early.
        MEM_B(kEyeFloorFlag) = 7;
        call(func_8001101C);
        EXPECT_EQ(MEM_BU(kEyeFloorFlag), c.result)
            << int(c.present1) << int(c.present2) << int(c.found) << c.poly_flags << " " << c.ceiling;
    }
    EXPECT_EQ(clearance.calls(), 6);
    EXPECT_EQ(floor.calls(), 5);
    EXPECT_EQ(made_current, (std::vector<uint32_t>{2, 2, 2}));
}

// The eye's 1024ths are passed as floats in f12, f14 and a2 (1536 to 1.5, -512 to -0.5, 10240 to
// 10.0); the region returned, 3, is the one drawn, and the fog room is reset to -1.
TEST_F(FrameTest, LevelStepDrawsTheEyesRegion) {
    Words order;
    float seen[3] = {};
    FakeFunction a{kEyeAndTarget, [&](uint8_t*, MipsContext*) { order.push_back(kEyeAndTarget); }};
    FakeFunction b{kViewPlaneBuild, [&](uint8_t*, MipsContext*) { order.push_back(kViewPlaneBuild); }};
    FakeFunction r{kRegionOfPoint, [&](uint8_t*, MipsContext* c) {
                       seen[0] = c->f[12].fl;
                       seen[1] = c->f[14].fl;
                       seen[2] = std::bit_cast<float>(uint32_t(c->r[6]));
                       order.push_back(kRegionOfPoint);
                       c->r[2] = 3;
                   }};
    FakeFunction d{kLevelDraw, [&](uint8_t*, MipsContext* c) { order.push_back(uint32_t(c->r[4])); }};
    MEM_W(kFogRoom) = 4;
    MEM_W(kEyeShp) = 1536;
    MEM_W(kEyeShp + 4) = -512;
    MEM_W(kEyeShp + 8) = 10240;
    call(func_8001547C);
    EXPECT_EQ(MEM_W(kFogRoom), -1);
    EXPECT_EQ(order, (Words{kEyeAndTarget, kViewPlaneBuild, kRegionOfPoint, 3}));
    EXPECT_EQ(seen[0], 1.5f);
    EXPECT_EQ(seen[1], -0.5f);
    EXPECT_EQ(seen[2], 10.0f);
}

TEST_F(FrameTest, TransitionsShapeToggleAndSavedCursor) {
    // The two transition calls set byte and hold to 1 and 255, then to 0xFF and 0, returning 255
    // and -1.
    EXPECT_EQ(call(func_800154F0).v0_s32(), 255);
    EXPECT_EQ(MEM_BU(kTransitionByte), 1);
    EXPECT_EQ(MEM_HU(kTransitionHold), 255);
    EXPECT_EQ(call(func_8001550C).v0, uint64_t(-1));
    EXPECT_EQ(MEM_BU(kTransitionByte), 0xFF);
    EXPECT_EQ(MEM_HU(kTransitionHold), 0);

    // The toggle swaps 0 and 1 and leaves any other value as it is, returning the new value.
    for (auto [before, after] : {std::pair{0, 1}, std::pair{1, 0}, std::pair{2, 2}, std::pair{-1, -1}}) {
        MEM_W(kWidescreen) = before;
        EXPECT_EQ(call(func_80010C3C).v0_s32(), after);
        EXPECT_EQ(MEM_W(kWidescreen), after);
    }

    // The cursor saved here is restored below, so the command written between them is dropped.
    call(func_800158EC);
    write_command(rdram, 1, 2);
    call(func_80015900);
    EXPECT_EQ(MEM_WU(kListCursor), kList);

    // The depth reset clears 80 bytes at kRegionDepths with a single fill.
    FakeFunction fill{kMemoryFill, [&](uint8_t*, MipsContext* c) {
                          EXPECT_EQ(uint32_t(c->r[4]), kRegionDepths);
                          EXPECT_EQ(uint32_t(c->r[5]), 0u);
                          EXPECT_EQ(uint32_t(c->r[6]), 80u);
                      }};
    call(func_80018320);
    EXPECT_EQ(fill.calls(), 1);
}

} // namespace

} // namespace frame_test
