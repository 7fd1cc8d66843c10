// The two-phase change of game state, the direct load, the demonstrations, and the game
// reset with its pieces (order of the steps, the placement walks, placed items, the sine
// table, the ambient table, the per-player records).
#include <game/boot/functions.h>
#include <game/play/functions.h>
#include <game/world/functions.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

namespace state_change_test {

namespace {

using namespace game::play;
using game::reg32;
using game::set_reg32;
using namespace mips_reg;
using Log = std::vector<uint32_t>;

// Each test registers the play functions and puts recording fakes on the routines it watches.
class StateChange : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        register_functions();
    }

    // Recording fakes at `addrs`; each call logs its address, and a0 where `with_a0`.
    void record(const Log& addrs, bool with_a0 = false) {
        // The fakes stay owned by fakes until the test ends; log keeps the address of each call
        // and, with with_a0, the a0 right after it.
        for (uint32_t addr : addrs) {
            fakes.push_back(
                std::make_unique<test_support::FakeFunction>(addr, [this, addr, with_a0](uint8_t*, MipsContext* c) {
                    log.push_back(addr);
                    if (with_a0) log.push_back(reg32(c, a0));
                }));
        }
    }

    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes;
    Log log;
};

constexpr uint32_t kLoadLevel = 0x80017D48, kReset = 0x8001801C, kWaitFrames = 0x80001A0C, kResetCounters = 0x80001B9C,
                   kReleaseVoices = 0x8005DE70, kWaitVoices = 0x80002E78;

TEST_F(StateChange, TwoPhasesLeaveThenLoadAndResume) {
    record({kReleaseVoices, kWaitVoices, kReset, kWaitFrames, kResetCounters, 0x80057860, 0x80062850, 0x8001808C});
    record({kLoadLevel}, true);
    MEM_W(kGameState) = 4;
    MEM_W(kNextGameState) = 9;
    MEM_BU(kScreenState) = 14;
    // Phase 0 saves screen state 14 in kSavedScreen, sets the screen to 22, moves to phase 1 and
    // calls only the two voice routines.
    call(func_8001811C);
    EXPECT_EQ(MEM_W(kGameState), 4) << "phase 0 leaves the game state";
    EXPECT_EQ(MEM_BU(kSavedScreen), 14u);
    EXPECT_EQ(MEM_BU(kScreenState), 22u);
    EXPECT_EQ(MEM_W(kChangePhase), 1);
    EXPECT_EQ(log, (Log{kReleaseVoices, kWaitVoices}));

    log.clear();
    MEM_BU(kScreenState) = 14; // state 22 hands the screen back
    // Phase 1 loads with a0 = kNextGameState (9), runs the reset, the frame wait and the counter
    // reset, and ends with state 9, screen 11, kHold 1 and phase 0.
    call(func_8001811C);
    EXPECT_EQ(MEM_W(kGameState), 9);
    EXPECT_EQ(MEM_BU(kScreenState), 11u);
    EXPECT_EQ(MEM_BU(kHold), 1u);
    EXPECT_EQ(MEM_W(kChangePhase), 0);
    EXPECT_EQ(log, (Log{kLoadLevel, 9, kReset, kWaitFrames, kResetCounters}));

    // During a demonstration the records, the seed and the next demonstration come first.
    MEM_W(kDemoMode) = 1;
    MEM_W(kChangePhase) = 1;
    log.clear();
    call(func_8001811C);
    EXPECT_EQ(log, (Log{0x80057860, 0x80062850, 0x8001808C, kLoadLevel, 9, kReset, kWaitFrames, kResetCounters}));

    log.clear();
    MEM_W(kChangePhase) = 2;
    MEM_BU(kScreenState) = 14;
    call(func_8001811C);
    EXPECT_TRUE(log.empty()) << "another phase does nothing";
    EXPECT_EQ(MEM_BU(kScreenState), 14u);
}

TEST_F(StateChange, LeavingPlayIsMarkedOutsideStates31To37) {
    record({kReleaseVoices, kWaitVoices});
    // Next states 30 and 38 set kLeftPlay while 31 and 37 do not, so both ends of 31..37 count as
    // play.
    for (const auto& [next, marked] : {std::pair{30, 1}, {31, 0}, {37, 0}, {38, 1}}) {
        MEM_BU(kLeftPlay) = 0;
        MEM_W(kChangePhase) = 0;
        MEM_W(kNextGameState) = next;
        call(func_8001811C);
        EXPECT_EQ(MEM_BU(kLeftPlay), static_cast<uint32_t>(marked)) << next;
    }
}

TEST_F(StateChange, TheDirectLoadTakesState38) {
    record({kWaitFrames, kReset});
    record({kLoadLevel}, true);
    // func_80018260 waits frames, loads level 38, resets, and sets both the current and the next
    // state to 38.
    call(func_80018260);
    EXPECT_EQ(MEM_W(kGameState), 38);
    EXPECT_EQ(MEM_W(kNextGameState), 38);
    EXPECT_EQ(log, (Log{kWaitFrames, kLoadLevel, 38, kReset}));
    // func_80013FB0 then returns 14 and stores it as the screen state.
    EXPECT_EQ(call(func_80013FB0).v0_32(), 14u);
    EXPECT_EQ(MEM_BU(kScreenState), 14u);
}

TEST_F(StateChange, DemonstrationsAlternateEachWithItsOwnInput) {
    MEM_W(kDemoStates) = 23;
    MEM_W(kDemoStates + 4) = 27;
    std::vector<Log> reads;
    test_support::FakeFunction rom(0x80002264, [&](uint8_t*, MipsContext* c) {
        reads.push_back({reg32(c, a0), reg32(c, a1), reg32(c, a2)});
    });
    Log states, running;
    // Three calls alternate over the two entries of kDemoStates, 23, 27, 23, with kRunningDemo
    // holding the index used and kNextDemo left at 1.
    for (int i = 0; i < 3; i++) {
        call(func_8001808C);
        states.push_back(MEM_WU(kNextGameState));
        running.push_back(MEM_BU(kRunningDemo));
    }
    EXPECT_EQ(states, (Log{23, 27, 23}));
    EXPECT_EQ(running, (Log{0, 1, 0}));
    EXPECT_EQ(MEM_WU(kNextDemo), 1u);
    // Each demonstration reads 2400 bytes into kDemoInput from its own block, the second 2400
    // bytes past the first.
    EXPECT_EQ(reads, (std::vector<Log>{{kDemoInput, 0x01E7D850, 2400},
                                       {kDemoInput, 0x01E7D850 + 2400, 2400},
                                       {kDemoInput, 0x01E7D850, 2400}}));
}

TEST_F(StateChange, TheResetRunsItsStepsInOrder) {
    // The reset is expected to call these eleven routines in exactly this order.
    const Log steps = {0x80000FFC, 0x8006D450, 0x8006C0C0, 0x8006C228, 0x8006C320, 0x80026F48,
                       0x80060AE0, 0x80006F90, 0x8000FF40, 0x8005D5D8, 0x800154F0};
    record(steps);
    call(func_8001801C);
    EXPECT_EQ(log, steps);
}

TEST_F(StateChange, ObjectsAndTablesAreSetUpAndTheSineTableBuiltOnce) {
    // Registers the boot functions so that func_80035CF0, used below for the expected sines, can
    // run.
    game::boot::register_functions();
    record({0x80060FC8, 0x8006BE00, 0x8006E4E0, 0x8006D7EC});
    record({0x8007BE70}, true);
    for (uint32_t i = 0; i < 16; i++) MEM_WU(kObjectLists + 4 * i) = 0x80400000 + i;
    // func_8006D450 zeroes all sixteen words of kObjectLists.
    call(func_8006D450);
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(MEM_WU(kObjectLists + 4 * i), 0u) << i;

    // With kTablesDue set, func_8006C0C0 runs its first step and builds the sine table.
    MEM_BU(kTablesDue) = 1;
    MEM_W(kNextGameState) = 12;
    for (uint32_t w : {0x801D2190u, 0x801D3090u, 0x801D3118u, 0x801D22C4u, 0x801D21A8u, 0x801D3194u, 0x801D3058u}) {
        MEM_WU(w) = 0x80400000;
    }
    call(func_8006C0C0);
    // 0x8007BE70 is given the next game state, 12, in a0.
    EXPECT_EQ(log, (Log{0x80060FC8, 0x8006BE00, 0x8006E4E0, 0x8007BE70, 12, 0x8006D7EC}));
    EXPECT_EQ(MEM_BU(kTablesDue), 0u);
    // The call also stores 0x800A3430 in this word and clears the seven words planted above.
    EXPECT_EQ(MEM_WU(0x801D2C6C), 0x800A3430u);
    for (uint32_t w : {0x801D2190u, 0x801D3090u, 0x801D3118u, 0x801D22C4u, 0x801D21A8u, 0x801D3194u, 0x801D3058u}) {
        EXPECT_EQ(MEM_WU(w), 0u) << std::hex << w;
    }
    EXPECT_EQ(MEM_H(kSineTable), 0);
    for (uint32_t i = 0; i < 4096; i++) {
        // Entry i is for 360 * i / 4096 degrees, turned into radians by dividing by 57.29578;
        // entry 512, for example, is 45 degrees.
        const float angle = static_cast<float>(360 * i) / 4096.0f / 57.29578f;
        const float s = test_support::call_function(rdram, ctx, func_80035CF0, {{}, angle, {}, {}, {}}).f0;
        // The expected value is that sine times 16384, truncated toward zero, so entry 0 is 0.
        ASSERT_EQ(MEM_H(kSineTable + 2 * i), static_cast<int16_t>(game::trunc_w(s * 16384.0f))) << i;
    }

    log.clear();
    MEM_H(kSineTable + 2) = 1234;
    // The first call cleared kTablesDue, so the second skips the first step and leaves the planted
    // 1234 in place.
    call(func_8006C0C0);
    EXPECT_EQ(log, (Log{0x8006BE00, 0x8006E4E0, 0x8007BE70, 12, 0x8006D7EC})) << "no arctangent table again";
    EXPECT_EQ(MEM_H(kSineTable + 2), 1234);
}

TEST_F(StateChange, PlacementWalksKeepTheirBytesForTheSameState) {
    std::vector<Log> walks;
    test_support::FakeFunction walk(0x8007C944, [&](uint8_t*, MipsContext* c) {
        walks.push_back({reg32(c, a0), reg32(c, a1), reg32(c, a2), reg32(c, a3)});
    });
    Log bits;
    test_support::FakeFunction bit(0x8005EFA4, [&](uint8_t*, MipsContext* c) { bits.push_back(reg32(c, a0)); });
    record({0x80061608});
    // Two chosen players and equal previous and next states (5) keep the walk byte 3 and the limit
    // 4.
    MEM_BU(kChosenPlayers) = 2;
    MEM_W(kPreviousState) = 5;
    MEM_W(kNextGameState) = 5;
    MEM_BU(kWalkByte) = 3;
    MEM_BU(kWalkLimit) = 4;
    call(func_8006C228, {0xDEAD});
    EXPECT_EQ(MEM_BU(kWalkByte), 3u);
    EXPECT_EQ(MEM_BU(kWalkLimit), 4u);
    // The two walks differ in a1 and a2, and each gets the walk byte 3 in a3.
    EXPECT_EQ(walks, (std::vector<Log>{{1, 0, 1, 3}, {1, 1, 0, 3}}));
    EXPECT_EQ(MEM_W(kPlayers), 2);
    EXPECT_EQ(MEM_BU(kPlayersByte), 2u);
    EXPECT_EQ(log, (Log{0x80061608}));
    EXPECT_TRUE(bits.empty());

    // A limit below the byte clears the byte.
    MEM_BU(kWalkLimit) = 2;
    walks.clear();
    // With the limit 2 below the byte 3, the byte is cleared before the walks, which then get 0 in
    // a3.
    call(func_8006C228);
    EXPECT_EQ(MEM_BU(kWalkByte), 0u);
    EXPECT_EQ(walks[0][3], 0u);

    // Another state clears both; the progress fill sets bits 0 to 71.
    MEM_BU(kWalkByte) = 3;
    MEM_BU(kWalkLimit) = 4;
    MEM_W(kNextGameState) = 6;
    MEM_BU(kFillProgress) = 1;
    // State 6 differs from the previous 5: both bytes clear, kPreviousState becomes 6, and with
    // kFillProgress set kProgressHalf becomes 100 and 0x8005EFA4 is called once for each of 0 to
    // 71.
    call(func_8006C228);
    EXPECT_EQ(MEM_BU(kWalkByte), 0u);
    EXPECT_EQ(MEM_BU(kWalkLimit), 0u);
    EXPECT_EQ(MEM_W(kPreviousState), 6);
    EXPECT_EQ(MEM_HU(kProgressHalf), 100u);
    ASSERT_EQ(bits.size(), 72u);
    EXPECT_EQ(bits.front(), 0u);
    EXPECT_EQ(bits.back(), 71u);

    walks.clear();
    // func_8006C320 makes one walk, with a1, a2 and a3 all 0.
    call(func_8006C320);
    EXPECT_EQ(walks, (std::vector<Log>{{1, 0, 0, 0}}));
}

TEST_F(StateChange, PlacedItemsAreSortedByRegionWithTheirRadii) {
    game::world::register_functions(); // the distance of two points
    constexpr uint32_t kTypes = 0x80400000, kPlaces = 0x80400100, kRegions = 0x80400200;
    std::vector<std::vector<float>> asked;
    // Answers for the routine at 0x800153E4: x arrives in f12, y in f14 and z as float bits in a2,
    // and the region returned is x / 100, so 500, 200 and 510 give 5, 2 and 5.
    test_support::FakeFunction leaf(0x800153E4, [&](uint8_t*, MipsContext* c) {
        const float x = game::freg(c, 12);
        asked.push_back({x, game::freg(c, 14), game::bits_to_float(reg32(c, a2))});
        set_reg32(c, v0, static_cast<uint32_t>(x) / 100);
    });
    MEM_WU(kItemTypes) = kTypes;
    MEM_WU(kItemTypeCount) = 1;
    const int16_t type[] = {-3, 4, 5, -12, 0};
    for (uint32_t i = 0; i < 5; i++) MEM_H(kTypes + 2 * i) = type[i];
    MEM_WU(kPlacements) = kPlaces;
    MEM_WU(kRegionRecords) = kRegions;
    MEM_WU(kRegionCount) = 6;
    // Every region starts with an item count of 9, so the zero that region 0 holds after the call
    // shows the counts are rebuilt.
    for (uint32_t r = 0; r < 6; r++) MEM_HU(kRegions + kRegionSize * r + kRegionItemCount) = 9;
    // Placements in regions 5, 2, 5 (x / 100), with type bytes 0, 1, 2 to follow them.
    const int16_t xs[] = {500, 200, 510};
    for (uint32_t i = 0; i < 3; i++) {
        MEM_H(kPlaces + 8 * i) = xs[i];
        MEM_H(kPlaces + 8 * i + 2) = static_cast<int16_t>(7 + i);
        MEM_H(kPlaces + 8 * i + 4) = static_cast<int16_t>(-1 - static_cast<int16_t>(i));
        MEM_BU(kPlaces + 8 * i + 6) = static_cast<uint8_t>(i);
    }
    MEM_WU(kPlacementCount) = 0;
    call(func_80026F48);
    // With kPlacementCount 0 the call asks nothing and leaves the type halfwords as they were.
    EXPECT_TRUE(asked.empty()) << "no placements, nothing prepared";
    EXPECT_EQ(MEM_H(kTypes + 4), 5);

    MEM_WU(kPlacementCount) = 3;
    call(func_80026F48);
    // After three placements the halfwords at +4 and +6 change sign, 5 to -5 and -12 to 12, and
    // +12 takes 12, the truncated sqrt(4 * 4 + 12 * 12) = 12.65.
    EXPECT_EQ(MEM_H(kTypes + 4), -5);
    EXPECT_EQ(MEM_H(kTypes + 6), 12);
    EXPECT_EQ(MEM_HU(kTypes + 12), 12u) << "corner (4, 12, 0) is 12.65 from the origin";
    EXPECT_EQ(asked[0], (std::vector<float>{500, -1, 7})) << "x, y = halfword +4, z = halfword +2";
    Log regions, kinds;
    for (uint32_t i = 0; i < 3; i++) {
        regions.push_back(MEM_BU(kPlaces + 8 * i + 7));
        kinds.push_back(MEM_BU(kPlaces + 8 * i + 6));
    }
    // Byte 7 receives each placement's region, and the entries are sorted by it, with the two
    // region-5 entries keeping their order, 0 then 2.
    EXPECT_EQ(regions, (Log{2, 5, 5}));
    EXPECT_EQ(kinds, (Log{1, 0, 2})) << "whole entries move";
    auto range = [&](uint32_t r) {
        return Log{MEM_HU(kRegions + kRegionSize * r + kRegionFirstItem),
                   MEM_HU(kRegions + kRegionSize * r + kRegionItemCount)};
    };
    // Each region's first item and count give its run in the sorted list: region 2 is entry 0,
    // region 5 is entries 1 and 2, and region 0 is empty.
    EXPECT_EQ(range(2), (Log{0, 1}));
    EXPECT_EQ(range(5), (Log{1, 2}));
    EXPECT_EQ(range(0), (Log{0, 0}));
}

TEST_F(StateChange, TheAmbientTableFollowsTheGameState) {
    record({0x8005E5D0});
    for (const auto& [state, table] :
         {std::pair{0, 0x8009E1F8u}, {3, 0x8009E230u}, {34, 0x8009E260u}, {35, 0u}, {-1, 0u}}) {
        MEM_WU(kAmbientTable) = 0x12345678;
        MEM_W(kGameState) = state;
        call(func_8005D5D8);
        EXPECT_EQ(MEM_WU(kAmbientTable), table) << state;
    }
    EXPECT_EQ(log.size(), 5u) << "the ambient slots are cleared each time";
}

TEST_F(StateChange, PlayerRecordsAndSeed) {
    Log fills;
    test_support::FakeFunction fill(0x80009848, [&](uint8_t*, MipsContext* c) {
        fills = {reg32(c, a0), reg32(c, a1), reg32(c, a2)};
    });
    MEM_WU(0x8009EA48) = 0x80400000;
    MEM_HU(0x801D2A8C) = 7;
    MEM_BU(0x80207D40 + 255) = 7;
    // One player gets 50 energy and two get 100; in each record the values 10, 3 and energy are
    // each stored twice, 0x16 bytes apart.
    for (const auto& [players, energy] : {std::pair{1u, 50u}, {2u, 100u}}) {
        MEM_BU(kChosenPlayers) = static_cast<uint8_t>(players);
        call(func_80057860);
        for (uint32_t i = 0; i < players; i++) {
            const uint32_t r = kPlayerRecords + kPlayerRecordSize * i;
            EXPECT_EQ(
                (Log{MEM_HU(r), MEM_HU(r + 0x16), MEM_HU(r + 6), MEM_HU(r + 0x1C), MEM_HU(r + 4), MEM_HU(r + 0x1A)}),
                (Log{10, 10, 3, 3, energy, energy}))
                << players << " " << i;
        }
    }
    // The call also clears the halfword at 0x801D2A8C and byte 255 of the block at 0x80207D40.
    EXPECT_EQ(MEM_HU(0x801D2A8C), 0u);
    EXPECT_EQ(MEM_BU(0x80207D40 + 255), 0u);
    // The fill receives the word stored at 0x8009EA48, then 0 and 4.
    EXPECT_EQ(fills, (Log{0x80400000, 0, 4}));

    record({0x8005D45C});
    MEM_WU(kRandomWord) = 5;
    // func_80062850 zeroes kRandomWord and calls 0x8005D45C.
    call(func_80062850);
    EXPECT_EQ(MEM_WU(kRandomWord), 0u);
    EXPECT_EQ(log, (Log{0x8005D45C}));
}

} // namespace

} // namespace state_change_test
