// The world update and its object step over recording fakes of every callee: which steps
// run for each combination of the four suspending bytes, their order, the players' loop,
// the countdowns and the streaming check under view 0's eye.
#include <game/play/functions.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

namespace world_update_test {

namespace {

using namespace game::play;
using Log = std::vector<uint32_t>;

// Callees of the world update that the fixture replaces with recording fakes.
constexpr uint32_t kHeapAgeing = 0x800044B4, kMessageBox = 0x8005FBEC, kChains = 0x80012824, kParticles = 0x80001040,
                   kSelectView = 0x80011440, kCamera = 0x8000FCC8, kPanels = 0x80007FA0, kPause = 0x8005C9E0,
                   kRegionOfPoint = 0x800153E4, kLoadGroup = 0x80013DE4;
// The object step's callees in the order the step calls them, which frame() splices in as one
// block.
const Log kObjectStep = {0x8007B8F8, 0x8004609C, 0x8007C944, 0x8006DCD8, 0x8006DE38, 0x80011CC4, 0x8006DA7C,
                         0x8006DADC, 0x8006A31C, 0x8006A5E4, 0x8006A40C, 0x80069AD4, 0x8006DD38, 0x8006DA1C,
                         0x8006DB90, 0x8006E34C, 0x8007FB18, 0x8006E2E4, 0x8005ECC4};

// The eye object, its shape, and the region and room record arrays the streaming check reads.
constexpr uint32_t kEye = 0x80300000, kShape = 0x80300100, kRegions = 0x80310000, kRooms = 0x80320000;

class WorldUpdate : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        register_functions();
        // Every plain fake records its address, and three of them also keep arguments: the view
        // index for kSelectView, the area sound state for 0x8004609C, and a0 through a3 for
        // 0x8007C944.
        Log all = {kHeapAgeing, kMessageBox, kChains, kParticles, kSelectView, kCamera, kPanels, kPause};
        all.insert(all.end(), kObjectStep.begin(), kObjectStep.end());
        for (uint32_t addr : all) {
            fakes.push_back(std::make_unique<test_support::FakeFunction>(addr, [this, addr](uint8_t*, MipsContext* c) {
                log.push_back(addr);
                if (addr == kSelectView) views.push_back(game::reg32(c, mips_reg::a0));
                if (addr == 0x8004609C) area_sound_states.push_back(game::reg32(c, mips_reg::a0));
                if (addr == 0x8007C944) {
                    // Counting from a0 to a3 relies on these register numbers being consecutive in
                    // mips_reg.
                    for (int r = mips_reg::a0; r <= mips_reg::a3; r++) walk_args.push_back(game::reg32(c, r));
                }
            }));
        }
        fakes.push_back(std::make_unique<test_support::FakeFunction>(kRegionOfPoint, [this](uint8_t*, MipsContext* c) {
            log.push_back(kRegionOfPoint);
            // Keeps the point passed in f12, f14 and the bits of a2, then returns eye_region as
            // the region.
            point = {game::freg(c, 12), game::freg(c, 14), game::bits_to_float(game::reg32(c, mips_reg::a2))};
            game::set_reg32(c, mips_reg::v0, eye_region);
        }));
        fakes.push_back(std::make_unique<test_support::FakeFunction>(kLoadGroup, [this](uint8_t*, MipsContext* c) {
            log.push_back(kLoadGroup);
            groups.push_back(game::reg32(c, mips_reg::a0));
        }));
        MEM_W(kPlayers) = 1;
        MEM_WU(kEyeObject0) = kEye;
        MEM_WU(kEye + kObjectShape) = kShape;
        // Shape coordinates are in units of 1/1024: 3<<10 is 3072, -(5<<9) is -2560 and 7<<10 is
        // 7168, which the streaming test expects to arrive as 3.0, -2.5 and 7.0.
        MEM_W(kShape) = 3 << 10;
        MEM_W(kShape + 4) = -(5 << 9);
        MEM_W(kShape + 8) = 7 << 10;
        MEM_WU(kRegionRecords) = kRegions;
        MEM_WU(kRoomRecords) = kRooms;
        // All four regions start as loaded, and room r carries group 10 + r, which is why an
        // absent region 2 loads group 12.
        for (uint32_t r = 0; r < 4; r++) {
            MEM_BU(kRegions + kRegionSize * r + kRegionLoaded) = 1;
            MEM_BU(kRooms + kRoomSize * r + kRoomGroup) = static_cast<uint8_t>(10 + r);
        }
    }

    void update() { call(func_8001179C); }

    // The log of a frame in which the eye's region is loaded, by the parts that run.
    static Log frame(bool objects, bool effects, bool cameras, int players = 1) {
        Log out = {kHeapAgeing, kMessageBox};
        if (objects) out.insert(out.end(), kObjectStep.begin(), kObjectStep.end());
        if (effects) out.insert(out.end(), {kChains, kParticles});
        for (int p = 0; p < players; p++) {
            out.push_back(kSelectView);
            if (cameras) out.push_back(kCamera);
            out.push_back(kPanels);
        }
        out.insert(out.end(), {kPause, kRegionOfPoint});
        return out;
    }

    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes;
    Log log, views, area_sound_states, walk_args, groups;
    std::vector<float> point;
    uint32_t eye_region = 2;
};

TEST_F(WorldUpdate, TheSuspendingBytesChooseTheSteps) {
    struct Case {
        uint8_t dialog, notice, transition;
        bool objects_and_cameras, effects;
    };
    // Dialog alone or notice alone suspends objects, cameras and effects, notice together with
    // transition lets objects and cameras run but not effects, and transition alone changes
    // nothing.
    for (const Case c : {Case{0, 0, 0, true, true}, Case{1, 0, 0, false, false}, Case{0, 1, 0, false, false},
                         Case{0, 1, 1, true, false}, Case{0, 0, 1, true, true}, Case{1, 0, 1, false, false},
                         Case{1, 1, 1, false, false}}) {
        // The log is cleared for each case because the fixture stays alive across the loop.
        log.clear();
        MEM_BU(kDialog) = c.dialog;
        MEM_BU(kNotice) = c.notice;
        MEM_BU(kTransition) = c.transition;
        update();
        EXPECT_EQ(log, frame(c.objects_and_cameras, c.effects, c.objects_and_cameras))
            << "dialog " << int(c.dialog) << ", notice " << int(c.notice) << ", transition " << int(c.transition);
    }
}

TEST_F(WorldUpdate, TheHoldByteChangesNothingAtAll) {
    MEM_BU(kHold) = 1;
    MEM_HU(kSoundCountdown) = 5;
    MEM_WU(kStepCountdown) = 5;
    MEM_W(kPlayerIndex) = 9;
    MEM_BU(kRegions + kRegionSize * 2 + kRegionLoaded) = 0;
    // Copies the first 8 MiB of game memory so the test can show that a held update writes
    // nothing, not even the countdowns, the player index or a group load for the absent region.
    const std::vector<uint8_t> image(rdram + 0x00000000u, rdram + 0x00800000u);
    update();
    EXPECT_TRUE(log.empty());
    EXPECT_TRUE(std::equal(image.begin(), image.end(), rdram)) << "game memory changed";
    // A hold byte of 2 lets the update run, so only the exact value 1 stops it.
    MEM_BU(kHold) = 2; // only 1 holds
    update();
    EXPECT_FALSE(log.empty());
}

TEST_F(WorldUpdate, TwoPlayersUpdateInOrderAndLeaveTheIndexAtTheirCount) {
    MEM_W(kPlayers) = 2;
    update();
    EXPECT_EQ(log, frame(true, true, true, 2));
    // Each player's pass selects its own view in order, and the loop leaves the player index at
    // the player count.
    EXPECT_EQ(views, (Log{0, 1}));
    EXPECT_EQ(MEM_W(kPlayerIndex), 2);
}

TEST_F(WorldUpdate, TheEyeOfViewZeroLoadsTheGroupOfAnAbsentRegionOnly) {
    update();
    // The eye object's shape is recorded as the stream shape, and its coordinates reach the region
    // check divided by 1024.
    EXPECT_EQ(MEM_WU(kStreamShape), kShape);
    EXPECT_EQ(point, (std::vector<float>{3.0f, -2.5f, 7.0f}));
    EXPECT_TRUE(groups.empty()) << "region 2 is in memory";

    // Marking region 2 absent makes the update load room 2's group 12 as its last call.
    MEM_BU(kRegions + kRegionSize * 2 + kRegionLoaded) = 0;
    log.clear();
    update();
    EXPECT_EQ(groups, (Log{12}));
    EXPECT_EQ(log.back(), kLoadGroup);
}

TEST_F(WorldUpdate, CountdownsRunDownToZero) {
    MEM_HU(kSoundCountdown) = 2;
    MEM_WU(kStepCountdown) = 1;
    update();
    // Sound counts 2 to 1 and step counts 1 to 0, and two more updates leave both at 0 with no
    // wrap.
    EXPECT_EQ(MEM_HU(kSoundCountdown), 1u);
    EXPECT_EQ(MEM_WU(kStepCountdown), 0u);
    update();
    update();
    EXPECT_EQ(MEM_HU(kSoundCountdown), 0u);
    EXPECT_EQ(MEM_WU(kStepCountdown), 0u);

    MEM_WU(kStepCountdown) = 4;
    MEM_HU(kSoundCountdown) = 4;
    MEM_BU(kDialog) = 1;
    update();
    EXPECT_EQ(MEM_WU(kStepCountdown), 4u) << "the object step stands still under a dialog";
    EXPECT_EQ(MEM_HU(kSoundCountdown), 3u) << "the sound countdown does not";
}

TEST_F(WorldUpdate, TheObjectStepClearsItsWordsBetweenTheRightCalls) {
    // The game state 17 set here is the value the area sound callee is expected to receive in a0.
    MEM_W(kGameState) = 17;
    // Each callee before a clear sets the word; the callee after it sees it cleared.
    std::vector<uint32_t> seen;
    test_support::FakeFunction mark(0x8007B8F8, [](uint8_t* rdram, MipsContext*) {
        MEM_WU(kStepClear1) = 1;
        MEM_WU(kStepClear2) = 1;
    });
    test_support::FakeFunction sounds(0x8004609C, [&](uint8_t* rdram, MipsContext* c) {
        seen.push_back(MEM_WU(kStepClear1) + MEM_WU(kStepClear2));
        area_sound_states.push_back(game::reg32(c, mips_reg::a0));
        // The area sound leaves the player's shape and other values in the argument registers.
        game::set_reg32(c, mips_reg::a1, 0x80300100);
        game::set_reg32(c, mips_reg::a2, 1);
        game::set_reg32(c, mips_reg::a3, 2);
    });
    test_support::FakeFunction before_third(0x8006DADC, [](uint8_t* rdram, MipsContext*) { MEM_WU(kStepClear3) = 1; });
    test_support::FakeFunction after_third(0x8006A31C,
                                           [&](uint8_t* rdram, MipsContext*) { seen.push_back(MEM_WU(kStepClear3)); });
    test_support::FakeFunction last(0x8005ECC4, [](uint8_t* rdram, MipsContext*) { MEM_WU(kStepClear4) = 1; });
    call(func_8006D80C);
    // Both zeros show that the first two words are cleared between the first callee and the area
    // sound, and the third word between 0x8006DADC and 0x8006A31C; the fourth word is cleared
    // after the last callee sets it.
    EXPECT_EQ(seen, (std::vector<uint32_t>{0, 0}));
    EXPECT_EQ(MEM_WU(kStepClear4), 0u);
    EXPECT_EQ(area_sound_states, (Log{17}));
    EXPECT_EQ(walk_args, (Log{0, 0, 0, 0})) << "the placement walk runs over every entry from start point 0";
}

} // namespace

} // namespace world_update_test
