// The model viewer over stand-ins of the drawing and matrix routines: set-up, camera and
// lights, the controls (turning, animation stepping, stream, model lists, leaving).
#include <game/play/functions.h>
#include <game/render/functions.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

namespace viewer_test {

namespace {

using namespace game::play;
using game::reg32;
using namespace mips_reg;
using Log = std::vector<uint32_t>;

// Fixed addresses where the fixture builds the viewed object and its linked records: the object is
// stored at kViewerSource, its shape pointer at kObjectShape, its instance at +0x2C and its
// animation record at +0x10, while kModel points at kHeader, kList is where the drawing words go
// and kBlock is where the matrices go.
constexpr uint32_t kObject = 0x80400000, kShape = 0x80400100, kInstance = 0x80400200, kAnim = 0x80400300;
constexpr uint32_t kModel = 0x80400400, kHeader = 0x80400500, kList = 0x80600000, kBlock = 0x80610000;
// Three model lists, each filled with 97 eight-byte entries that all point at kModel, so whatever
// entry a list switch lands on yields a usable model.
constexpr uint32_t kLists[3] = {0x80420000, 0x80421000, 0x80422000};

class Viewer : public test_support::GameMemoryTest {
protected:
    // Registers both function tables, installs the fakes, builds the object graph, runs
    // func_8001A524 once and then clears the log, so each test sees only the calls made by its own
    // frames.
    void SetUp() override {
        GameMemoryTest::SetUp();
        register_functions();
        game::render::register_functions();
        // Each address here gets a fake that only records its own address, so a test can compare
        // the order of calls.
        for (uint32_t addr :
             {0x80001A0Cu, 0x80004438u, 0x8006D450u, 0x8006C0C0u, 0x8006C320u, 0x80026F48u, 0x80060AE0u, 0x800154F0u,
              0x80035EE4u, 0x80035C70u, 0x80023E68u, 0x80021364u, 0x8001A5B4u, 0x8001CB00u, 0x8001BD5Cu, 0x80035FF0u,
              0x8001FD30u, 0x8001A99Cu, 0x80034AE8u, 0x80035E90u, 0x80035930u, 0x80034B60u, 0x80034CF0u}) {
            fake(addr, false);
        }
        // These two also record a0 after the address, which is where the 0 and the 1 in the set-up
        // test's expected log come from.
        fake(0x80017D48, true);
        fake(0x8006C228, true);
        // The value 0x1234 written through a1 later shows up as the second word of the 0xDB0E0000
        // entry in CameraAndLights.
        fakes.push_back(std::make_unique<test_support::FakeFunction>(0x800353A0, [](uint8_t* rdram, MipsContext* c) {
            MEM_HU(reg32(c, a1)) = 0x1234; // the perspective normalisation
        }));
        MEM_WU(kViewerSource) = kObject;
        MEM_WU(kObject + kObjectShape) = kShape;
        MEM_WU(kObject + 0x2C) = kInstance;
        MEM_WU(kObject + 0x10) = kAnim;
        MEM_WU(kModel) = kHeader;
        // Header byte 0x16 starts at 10, and AnimationStepping changes it to 4 only for its case
        // with b == 3.
        MEM_BU(kHeader + 0x16) = 10;
        for (uint32_t l = 0; l < 3; l++) {
            MEM_WU(kViewerLists + 4 * l) = kLists[l];
            // The model-list test overwrites a single entry with a marker to learn which entry was
            // read, and these defaults keep every other entry valid.
            for (uint32_t i = 0; i < 97; i++) MEM_WU(kLists[l] + 8 * i) = kModel;
        }
        // The list cursor starts at kList, so whatever a call appends lies between kList and the
        // cursor's new value.
        MEM_WU(game::render::kListCursor) = kList;
        MEM_WU(game::render::kMatrixBlock) = kBlock;
        call(func_8001A524);
        log.clear();
    }
    // The lambda captures the fixture and the address, so every fake appends to the same log in
    // call order, with a0 right after its address when with_a0 is set.
    void fake(uint32_t addr, bool with_a0) {
        fakes.push_back(
            std::make_unique<test_support::FakeFunction>(addr, [this, addr, with_a0](uint8_t*, MipsContext* c) {
                log.push_back(addr);
                if (with_a0) log.push_back(reg32(c, a0));
            }));
    }
    // Writes both button halfwords before one call of func_8001ACB4, so with no arguments a frame
    // sees no buttons held or pressed.
    void frame(uint16_t held = 0, uint16_t pressed = 0) {
        MEM_HU(kHeldButtons) = held;
        MEM_HU(kPressedButtons) = pressed;
        call(func_8001ACB4);
    }
    // The fixture owns the fakes, so they stay installed for the whole test.
    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes;
    Log log;
};

// Raising kViewerSetUp makes the next frame run set-up, and only the first 12 log entries are
// compared because the rest of the frame may add more.
TEST_F(Viewer, TheSetUpLoadsTheStateAndRunsTheResetSteps) {
    MEM_BU(kViewerSetUp) = 1;
    MEM_W(kPlayers) = 1;
    MEM_W(kNextGameState) = 26;
    MEM_W(kShape) = 5;
    frame();
    const Log expected = {0x80001A0C, 0x80004438, 0x80017D48, 0,          0x8006D450, 0x8006C0C0,
                          0x8006C228, 1,          0x8006C320, 0x80026F48, 0x80060AE0, 0x800154F0};
    // Asserting the size first keeps the slice on the next line inside the log.
    ASSERT_GE(log.size(), expected.size());
    EXPECT_EQ(Log(log.begin(), log.begin() + static_cast<long>(expected.size())), expected);
    // Next state 26 is loaded as state 0, set-up clears its own flag and the shape word, and
    // object byte 0xE5 becomes 6.
    EXPECT_EQ(MEM_W(kGameState), 0) << "state 26 loads state 0";
    EXPECT_EQ(MEM_BU(kViewerSetUp), 0u);
    EXPECT_EQ(MEM_W(kShape), 0);
    EXPECT_EQ(MEM_BU(kObject + 0xE5), 6u);

    // A second set-up with next state 27 shows that any value other than 26 passes through
    // unchanged.
    MEM_BU(kViewerSetUp) = 1;
    MEM_W(kNextGameState) = 27;
    frame();
    EXPECT_EQ(MEM_W(kGameState), 27);
}

TEST_F(Viewer, CameraAndLights) {
    MEM_F32(kViewerDistance) = 300.0f;
    call(func_8001A220);
    std::vector<std::pair<uint32_t, uint32_t>> words;
    // Steps 8 bytes because each drawing entry is two words, and stops at the cursor so only the
    // words this call appended are compared.
    for (uint32_t at = kList; at < MEM_WU(game::render::kListCursor); at += 8)
        words.push_back({MEM_WU(at), MEM_WU(at + 4)});
    // Two entries carry the plain matrix-block addresses kBlock + 256 and kBlock + 272, two carry
    // kBlock + 128 and kBlock with 0x80000000 subtracted, and one carries the 0x1234 the fake
    // wrote.
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0xDC08000A, kBlock + 256},        {0xDC08030A, kBlock + 272}, {0xDA380007, kBlock + 128 - 0x80000000},
        {0xDA380005, kBlock - 0x80000000}, {0xDB0E0000, 0x1234},       {0xDB020000, 48},
        {0xDC08060A, 0x80087028},          {0xDC08090A, 0x80087038},   {0xDC080C0A, 0x80087020}};
    EXPECT_EQ(words, expected);
}

TEST_F(Viewer, TheStickTurnsBeyondItsDeadZone) {
    // Stick values of 9 and -9 leave the turn at 100, while 10 lowers it by 3 to 97 and -10 raises
    // it by 2 to 102.
    for (const auto& [x, turn] : {std::pair{9, 100}, {10, 97}, {-10, 102}, {-9, 100}}) {
        // Resetting the turn to 100 in each case measures one frame's change on its own.
        MEM_H(kInstance + 4) = 100;
        MEM_H(kStickX) = static_cast<int16_t>(x);
        frame();
        EXPECT_EQ(MEM_H(kInstance + 4), turn) << x;
    }
}

TEST_F(Viewer, AnimationStepping) {
    struct Case {
        uint16_t held;
        int frames;
        int16_t a, b;
        int32_t t;
        int16_t a_after, b_after;
        int32_t t_after;
        int32_t stepped;
    };
    // Held 0x10 for two frames from a=0, b=1, t=0 leaves a and b alone with t at 1024, and a third
    // frame moves to a=1, b=2, t=512 and sets stepped to 1; held 0x20 runs the other way, taking
    // a=4, b=5 to 3, 4.
    for (const Case& c : {Case{0x10, 2, 0, 1, 0, 0, 1, 1024, 0}, Case{0x10, 3, 0, 1, 0, 1, 2, 512, 1},
                          Case{0x10, 1, 2, 3, 1024, 3, 3, 512, 1}, Case{0x20, 1, 0, 5, 0, 0, 0, 512, 0},
                          Case{0x20, 1, 4, 5, 0, 3, 4, 512, 0}}) {
        // With the header byte set to 4, a=2, b=3 ends as a=3, b=3 and does not go on to b=4.
        MEM_BU(kHeader + 0x16) = c.b == 3 ? 4 : 10;
        MEM_H(kAnim + 8) = c.a;
        MEM_H(kAnim + 10) = c.b;
        MEM_W(kAnim + 12) = c.t;
        for (int i = 0; i < c.frames; i++) frame(c.held);
        EXPECT_EQ(MEM_H(kAnim + 8), c.a_after) << c.a << " " << c.b;
        EXPECT_EQ(MEM_H(kAnim + 10), c.b_after) << c.a << " " << c.b;
        EXPECT_EQ(MEM_W(kAnim + 12), c.t_after) << c.a << " " << c.b;
        EXPECT_EQ(MEM_W(kViewerStepped), c.stepped) << c.a << " " << c.b;
    }
}

TEST_F(Viewer, StreamSelectorWraps) {
    // Pressing 0x100 from 3 wraps the selector to 0, and pressing 0x200 from 0 wraps it back to 3.
    MEM_BU(kInstance + 0x9F) = 3;
    frame(0, 0x100);
    EXPECT_EQ(MEM_BU(kInstance + 0x9F), 0u);
    frame(0, 0x200);
    EXPECT_EQ(MEM_BU(kInstance + 0x9F), 3u);
}

TEST_F(Viewer, ModelListsWrapIntoEachOther) {
    struct Case {
        int32_t list, index, list_after, index_after;
    };
    // The cases give list 0 indices 0..13, list 1 indices 0..55 and list 2 indices 0..96. One past
    // the end moves to index 0 of the next list, and -1 moves to the last entry of the previous
    // list, so list 0 at -1 becomes list 2 at 96.
    for (const Case& c : {Case{0, -1, 2, 96}, Case{0, 14, 1, 0}, Case{1, -1, 0, 13}, Case{1, 56, 2, 0},
                          Case{2, -1, 1, 55}, Case{2, 97, 0, 0}, Case{1, 30, 1, 30}}) {
        MEM_W(kViewerList) = c.list;
        MEM_W(kViewerIndex) = c.index;
        MEM_WU(kLists[c.list_after] + 8 * static_cast<uint32_t>(c.index_after)) = 0x80450000;
        EXPECT_EQ(call(func_8001A40C).v0_32(), 0x80450000u) << c.list << " " << c.index;
        EXPECT_EQ(MEM_W(kViewerList), c.list_after) << c.list << " " << c.index;
        EXPECT_EQ(MEM_W(kViewerIndex), c.index_after) << c.list << " " << c.index;
        MEM_WU(kLists[c.list_after] + 8 * static_cast<uint32_t>(c.index_after)) = kModel;
    }
}

TEST_F(Viewer, AHeldModelKeyStepsOnceEvery11Frames) {
    MEM_W(kViewerList) = 1;
    MEM_W(kViewerIndex) = 5;
    MEM_W(kViewerRepeat) = 0;
    // Twenty-three held frames move index 5 to 8 and leave the repeat counter at 10, which fits
    // steps on frames 1, 12 and 23.
    for (int i = 0; i < 23; i++) frame(0x01);
    EXPECT_EQ(MEM_W(kViewerIndex), 8);
    EXPECT_EQ(MEM_W(kViewerRepeat), 10);
}

TEST_F(Viewer, StartLeavesOnlyAfterARelease) {
    // With the latch set, holding 0x1000 leaves screen state 12; a frame with nothing held clears
    // the latch, and only then does 0x1000 set state 14, raise kHold and raise kViewerSetUp so
    // that set-up runs again.
    MEM_BU(kStartLatch) = 1;
    MEM_BU(kScreenState) = 12;
    frame(0x1000);
    EXPECT_EQ(MEM_BU(kScreenState), 12u);
    frame();
    EXPECT_EQ(MEM_BU(kStartLatch), 0u);
    frame(0x1000);
    EXPECT_EQ(MEM_BU(kScreenState), 14u);
    EXPECT_EQ(MEM_BU(kHold), 1u);
    EXPECT_EQ(MEM_BU(kViewerSetUp), 1u);
}

} // namespace

} // namespace viewer_test
