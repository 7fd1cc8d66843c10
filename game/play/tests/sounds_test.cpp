// The state-sound channels' cross-fade and the region ambience: the walk through open
// connections, the ambient slots with their starts, refreshes and fades.
#include <game/play/functions.h>

#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

namespace sounds_test {

namespace {

using namespace game::play;
using game::reg32;
using game::set_reg32;
using namespace mips_reg;
using Log = std::vector<uint32_t>;

// Reads the volume byte of voice v, whose record sits kVoiceSize * v bytes past kVoices; the tests
// watch voices 3 and 5, the two that the start fake hands out.
uint32_t volume_of(uint8_t* rdram, uint32_t v) {
    return MEM_BU(kVoices + kVoiceSize * v + voice::kVolume);
}

// Runs the state-sound code with one player in game state 2, where the sound expected on the first
// frame is 77, the halfword stored at kStateSounds + 4.
class StateSound : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        register_functions();
        MEM_W(kPlayers) = 1;
        MEM_W(kGameState) = 2;
        MEM_HU(kStateSounds + 4) = 77;
        // func_80011110 runs once before any frame; TheModeDecidesWhatStarts calls it again before
        // each case so that every case begins from the same channels.
        call(func_80011110);
    }
    // Each frame is one call of func_800111A0, so the volume steps below are counted per call.
    void frames(int n) {
        for (int i = 0; i < n; i++) call(func_800111A0);
    }
    // The a0 of each call to the fake at 0x8005DAA4, in call order; its size counts the sounds
    // started.
    Log started;
    // Returns voice 5 for id 928 and voice 3 for any other id, so 77 lands on voice 3 and 928 on
    // voice 5, the one kVoiceB then holds.
    test_support::FakeFunction plain{0x8005DAA4, [this](uint8_t*, MipsContext* c) {
                                         started.push_back(reg32(c, a0));
                                         set_reg32(c, v0, reg32(c, a0) == 928 ? 5 : 3);
                                     }};
};

// Volumes move 3 per frame: B starts at 3 while A drops from 255 to 252 on the frame that starts
// 928, and 100 frames carry B to its 255 cap while A stops at 1.
TEST_F(StateSound, TheFloorFlagCrossFadesToTheAlternativeSound) {
    frames(1);
    EXPECT_EQ(started, (Log{77}));
    EXPECT_EQ(MEM_BU(kChannelMode), 1u);
    EXPECT_EQ(volume_of(rdram, 3), 255u);
    MEM_BU(kEyeFloor) = 1;
    frames(1);
    EXPECT_EQ(started, (Log{77, 928}));
    EXPECT_EQ(MEM_W(kVoiceB), 5);
    EXPECT_EQ(volume_of(rdram, 5), 3u);
    EXPECT_EQ(volume_of(rdram, 3), 252u);
    frames(100);
    EXPECT_EQ(volume_of(rdram, 5), 255u);
    EXPECT_EQ(volume_of(rdram, 3), 1u) << "channel A falls to 1, not 0";
    EXPECT_EQ(started.size(), 2u);

    // A non-zero kSoundCountdown holds B at 127 even though it had already reached 255.
    MEM_HU(kSoundCountdown) = 9;
    frames(1);
    EXPECT_EQ(volume_of(rdram, 5), 127u) << "limited during the sound countdown";

    // Back off the floor: B falls to 0, its voice word goes to -1, the voice is not stopped.
    MEM_HU(kSoundCountdown) = 0;
    MEM_BU(kEyeFloor) = 0;
    // From 127, steps of 3 reach 1 after 42 frames (127 - 42 * 3 = 1), so only the 43rd frame
    // takes B to 0 and writes -1 to kVoiceB.
    frames(42);
    EXPECT_EQ(MEM_W(kVoiceB), 5) << "volume 1 is left";
    frames(1);
    EXPECT_EQ(MEM_W(kVoiceB), -1);
    EXPECT_EQ(volume_of(rdram, 5), 0u);
    // Leaving the floor keeps the mode at 1 and starts no sound, so 77 is not started a second
    // time.
    EXPECT_EQ(MEM_BU(kChannelMode), 1u);
    EXPECT_EQ(started.size(), 2u);
}

// With two players the set floor flag starts nothing beyond 77, and the mode stays 1.
TEST_F(StateSound, TwoViewsIgnoreTheFlagAndATransitionFreezesBoth) {
    MEM_W(kPlayers) = 2;
    MEM_BU(kEyeFloor) = 1;
    frames(1);
    EXPECT_EQ(started, (Log{77}));
    EXPECT_EQ(MEM_BU(kChannelMode), 1u);

    MEM_W(kPlayers) = 1;
    // Back to one player, three frames start 928 and begin the cross-fade, which moves the mode to
    // 2.
    frames(3);
    const uint32_t a = volume_of(rdram, 3), b = volume_of(rdram, 5);
    // While kTransition is set, five frames change neither volume, although a cleared floor flag
    // makes B fall in the test above.
    MEM_BU(kTransition) = 1;
    MEM_BU(kEyeFloor) = 0;
    frames(5);
    EXPECT_EQ(volume_of(rdram, 3), a);
    EXPECT_EQ(volume_of(rdram, 5), b);
    EXPECT_EQ(MEM_BU(kChannelMode), 2u);
}

TEST_F(StateSound, TheModeDecidesWhatStarts) {
    struct Case {
        uint8_t mode, floor;
        Log starts;
        uint8_t mode_after;
    };
    // The mode records the channel last started: with the floor flag, 928 starts unless the mode
    // is already 2, and the mode becomes 2; without it, 77 starts unless the mode is already 1,
    // and the mode becomes 1; mode 7 starts nothing and stays 7.
    for (const Case& c : {Case{0, 1, {928}, 2}, Case{1, 1, {928}, 2}, Case{2, 1, {}, 2}, Case{0, 0, {77}, 1},
                          Case{2, 0, {77}, 1}, Case{1, 0, {}, 1}, Case{7, 1, {}, 7}, Case{7, 0, {}, 7}}) {
        call(func_80011110);
        // Cleared after the reset so that each case's log holds only the starts of its own frame.
        started.clear();
        MEM_BU(kChannelMode) = c.mode;
        MEM_BU(kEyeFloor) = c.floor;
        frames(1);
        EXPECT_EQ(started, c.starts) << int(c.mode) << " " << int(c.floor);
        EXPECT_EQ(MEM_BU(kChannelMode), c.mode_after) << int(c.mode) << " " << int(c.floor);
    }
}

TEST_F(StateSound, LevelRoutinesStartAndSilenceChannelA) {
    // func_80011144 starts 77 and keeps its voice, 3, in kVoiceA; func_8001117C then zeroes that
    // voice's volume, which is set to 200 first so the drop to zero shows.
    call(func_80011144);
    EXPECT_EQ(started, (Log{77}));
    EXPECT_EQ(MEM_W(kVoiceA), 3);
    MEM_BU(kVoices + kVoiceSize * 3 + voice::kVolume) = 200;
    call(func_8001117C);
    EXPECT_EQ(volume_of(rdram, 3), 0u);
}

// Regions in game memory with their connections; the player stands in region 0.
class Ambience : public test_support::GameMemoryTest {
protected:
    // The addresses where this fixture builds its regions, connections, ambient table and player
    // shape, 0x10000 bytes apart.
    static constexpr uint32_t kRegions = 0x80400000, kConnections = 0x80410000, kTable = 0x80420000;
    static constexpr uint32_t kShape = 0x80430000;

    void SetUp() override {
        GameMemoryTest::SetUp();
        register_functions();
        MEM_W(kPlayers) = 1;
        MEM_WU(kRegionRecords) = kRegions;
        MEM_WU(kConnectionRecords) = kConnections;
        MEM_WU(kAmbientTable) = kTable;
        // Ambient table entries 0 to 5 hold 101, 103, ..., 111; in these tests entry n is the
        // sound of region bit n + 2.
        for (uint32_t i = 0; i < 6; i++) MEM_HU(kTable + 2 * i) = static_cast<uint16_t>(101 + 2 * i); // odd ids
        MEM_WU(kPlayerShapeWord) = kShape;
        // The shape's first three words, 1000, 2000 and 3000, are where a sound for the player's
        // own region is expected to play.
        for (uint32_t k = 0; k < 3; k++) MEM_W(kShape + 4 * k) = 1000 * static_cast<int32_t>(k + 1);
        MEM_WU(kFrameCount) = 0x1234;
    }

    // Region r with sound bits and connections to `others` (in that order).
    void region(uint32_t r, uint8_t bits, const std::vector<uint32_t>& others, bool open = true) {
        const uint32_t rec = kRegions + kRegionSize * r;
        MEM_BU(rec + kRegionLoaded) = 1;
        MEM_BU(rec + kRegionSoundBits) = bits;
        // Connections are numbered in build order, and a region's list starts at the next free
        // number, so a test can reach a connection by its index.
        MEM_HU(rec + kRegionFirstConnection) = static_cast<uint16_t>(next_connection);
        MEM_HU(rec + kRegionConnectionCount) = static_cast<uint16_t>(others.size());
        for (uint32_t o : others) {
            const uint32_t c = kConnections + kConnectionSize * next_connection++;
            MEM_HU(c + connection::kOtherRegion) = static_cast<uint16_t>(o);
            MEM_BU(c + connection::kOpen) = open ? 1 : 0;
            for (uint32_t corner = 0; corner < 4; corner++) {
                for (uint32_t k = 0; k < 3; k++) {
                    // Each corner coordinate is 100r + 10o + corner + k, so the four corners
                    // average 100r + 10o + k + 1.5; for the x of 0 -> 1 that is (10 + 11 + 12 +
                    // 13) / 4 = 11.5, truncated to 11.
                    MEM_W(c + connection::kCorners + 12 * corner + 4 * k) =
                        static_cast<int32_t>(100 * r + 10 * o + corner + k);
                }
            }
        }
        // kRegionCount grows to cover the highest region built, so regions may be built in any
        // order.
        MEM_WU(kRegionCount) = std::max(MEM_WU(kRegionCount), r + 1);
    }
    // The byte that the walk sets for each region it reaches.
    uint32_t heard(uint32_t r) { return MEM_BU(kRegions + kRegionSize * r + kRegionHeard); }
    uint32_t slot(uint32_t k) { return kAmbientSlots + 8 * k; }
    // A frame runs func_8005E3AC and then func_8005E3F8 and advances kFrameCount; the walk's marks
    // and the slot fades are both checked after this pair.
    void frame() {
        call(func_8005E3AC);
        call(func_8005E3F8);
        MEM_WU(kFrameCount) = MEM_WU(kFrameCount) + 1;
    }

    // One call to the positioned start: the sound from a0 and the three words that a1 points to.
    struct Start {
        uint32_t sound;
        int32_t x, y, z;
        bool operator==(const Start&) const = default;
    };
    std::vector<Start> starts;
    int32_t next_voice = 0;
    uint32_t next_connection = 0;
    // Returns next_voice and counts it up, except that a negative next_voice stays put, so every
    // start then reports no voice.
    test_support::FakeFunction positioned{0x8005D978, [this](uint8_t* rdram, MipsContext* c) {
                                              const uint32_t p = reg32(c, a1);
                                              starts.push_back({reg32(c, a0), MEM_W(p), MEM_W(p + 4), MEM_W(p + 8)});
                                              set_reg32(c, v0, static_cast<uint32_t>(next_voice));
                                              if (next_voice >= 0) next_voice++;
                                          }};
};

TEST_F(Ambience, TheWalkMarksThreeConnectionsAwayAndStartsFour) {
    // A line 0 - 1 - 2 - 3 - 4 - 5; each region also leads back to the one before.
    region(0, 0, {1});
    for (uint32_t r = 1; r < 6; r++) {
        // Region r carries only bit r + 1, so regions 1 to 5 name table entries 0 to 4 (101 to
        // 109).
        region(r, static_cast<uint8_t>(1u << (r + 1)), r < 5 ? std::vector<uint32_t>{r - 1, r + 1} : Log{r - 1});
    }
    frame();
    // Regions 0 to 3 are marked, yet four sounds start: 101 to 107 belong to the bits of regions 1
    // to 4, so region 4's sound plays although region 4 is not marked.
    EXPECT_EQ((Log{heard(0), heard(1), heard(2), heard(3), heard(4), heard(5)}), (Log{1, 1, 1, 1, 0, 0}));
    ASSERT_EQ(starts.size(), 4u);
    Log sounds;
    for (const Start& s : starts) sounds.push_back(s.sound);
    EXPECT_EQ(sounds, (Log{101, 103, 105, 107}));
    // The connection 0 -> 1: corners (10 + c + k) summed over c = 0..3 / 4, x 1024.
    EXPECT_EQ(starts[0], (Start{101, 11 * 1024, 12 * 1024, 13 * 1024}));
    EXPECT_EQ(MEM_BU(slot(0) + ambient::kState), 2u);
    EXPECT_EQ(MEM_BU(slot(0) + ambient::kRegion), 1u);
    EXPECT_EQ(volume_of(rdram, 0), 16u) << "started silent, faded in by 16";
}

TEST_F(Ambience, ClosedAndBackwardConnectionsAreSkipped) {
    // Region 0 connects to itself, then to 1, then to 2; these become connections 0, 1 and 2.
    region(0, 0, {0, 1, 2});
    region(1, 4, {}, false);
    region(2, 8, {});
    // Close the connection 0 -> 1 (the second of region 0).
    MEM_BU(kConnections + kConnectionSize * 1 + connection::kOpen) = 0;
    frame();
    // The self connection and the closed one start nothing, which leaves only region 2's sound,
    // entry 1 = 103, and region 1 unmarked.
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].sound, 103u);
    EXPECT_EQ(heard(1), 0u);
}

TEST_F(Ambience, ARegionHeardTwiceKeepsTheFirstSlotAndANinthSoundFindsNone) {
    region(0, 0, {3, 3});
    region(3, 4, {});
    // Moves only the x of the second 0 -> 3 opening, so the x that plays shows which opening was
    // used.
    MEM_W(kConnections + kConnectionSize + connection::kCorners) = 99999; // the second opening elsewhere
    frame();
    frame();
    // Two frames and two openings to the same region still give one start and one busy slot.
    ASSERT_EQ(starts.size(), 1u);
    EXPECT_EQ(starts[0].x, 31 * 1024) << "the first opening: corners 30..33 give 31";
    uint32_t busy = 0;
    for (uint32_t k = 0; k < 8; k++) busy += MEM_BU(slot(k) + ambient::kState) != 0;
    EXPECT_EQ(busy, 1u);

    // With all eight slots busy and slot 0 moved to region 9, the direct call finds no slot it can
    // use and starts nothing.
    for (uint32_t k = 0; k < 8; k++) MEM_BU(slot(k) + ambient::kState) = 1;
    MEM_BU(slot(0) + ambient::kRegion) = 9;
    starts.clear();
    call(func_8005DFB8, {kConnections, 4, 1});
    EXPECT_TRUE(starts.empty());
}

TEST_F(Ambience, TheOwnRegionPlaysAtThePlayerAndRestartsOnAChangedFloorFlag) {
    // The player's shape names region 0 as the player's own region.
    MEM_H(kShape + kShapeRegion) = 0;
    region(0, 0x05, {});               // sound 312 and table entry 0
    MEM_HU(kSoundTable + 2 * 312) = 2; // even: id + 1 on the floor
    MEM_HU(kSoundTable + 2 * 101) = 1; // odd: the id itself
    frame();
    ASSERT_EQ(starts.size(), 2u);
    // Bit 0 plays 312 at the shape's position in a slot of state 1; bit 2 plays entry 0 (101) in
    // slot 1 with the bits shifted down by two, 0x05 >> 2 = 1.
    EXPECT_EQ(starts[0], (Start{312, 1000, 2000, 3000}));
    EXPECT_EQ(starts[1].sound, 101u);
    EXPECT_EQ(MEM_BU(slot(0) + ambient::kState), 1u);
    EXPECT_EQ(MEM_BU(slot(0) + ambient::kBits), 0x05u) << "bit 0 keeps the whole mask";
    EXPECT_EQ(MEM_BU(slot(1) + ambient::kBits), 0x01u) << "bit 2: the bits from 2 up";

    // A refresh moves the voice with the player.
    MEM_W(kShape) = 4444;
    // The refresh writes the new shape x, 4444, into voice 0's position and starts no sound.
    frame();
    EXPECT_EQ(starts.size(), 2u);
    EXPECT_EQ(MEM_W(kVoices + voice::kPosition), 4444);

    MEM_BU(kEyeFloor) = 1;
    // Setting the floor flag restarts both sounds; slot 0 still records 312 even though 313 is the
    // sound that plays.
    frame();
    ASSERT_EQ(starts.size(), 4u);
    EXPECT_EQ(starts[2].sound, 313u) << "even table entry on the floor";
    EXPECT_EQ(starts[3].sound, 101u) << "odd table entry";
    EXPECT_EQ(MEM_HU(slot(0) + ambient::kSound), 312u);
}

TEST_F(Ambience, AnUnrefreshedSlotFadesOut) {
    region(0, 0, {1});
    region(1, 4, {});
    frame();
    // Volume rises 16 per frame, so 21 frames pass 255 (16 * 16 = 256) and stop at the cap.
    for (int i = 0; i < 20; i++) frame();
    EXPECT_EQ(volume_of(rdram, 0), 255u);
    MEM_BU(kRegions + kRegionSize + kRegionSoundBits) = 0; // nothing refreshes it any more
    // With region 1 silent, nothing refreshes slot 0, so one frame moves it to state 3.
    frame();
    EXPECT_EQ(MEM_BU(slot(0) + ambient::kState), 3u);
    Log volumes;
    for (int i = 0; i < 17; i++) {
        frame();
        volumes.push_back(volume_of(rdram, 0));
    }
    // Falling 16 per frame from 255: 239 after one frame, 255 - 15 * 16 = 15 after fifteen, then 0
    // on the sixteenth, where the slot is freed.
    EXPECT_EQ(volumes.front(), 239u);
    EXPECT_EQ(volumes[14], 15u);
    EXPECT_EQ(volumes[15], 0u);
    EXPECT_EQ(MEM_BU(slot(0) + ambient::kState), 0u);
}

TEST_F(Ambience, TwoViewsMarkButStartNothing) {
    MEM_W(kPlayers) = 2;
    region(0, 4, {1});
    region(1, 8, {});
    frame();
    EXPECT_TRUE(starts.empty());
    // The walk still marks region 1 with two players set; only the starts are held back.
    EXPECT_EQ(heard(1), 1u);
}

TEST_F(Ambience, NoVoiceLeavesTheSlotFreeAndTouchesNoVoiceRecord) {
    region(0, 0, {1});
    region(1, 4, {});
    // From here on, every start reports voice -1.
    next_voice = -1;
    MEM_BU(kVoices - kVoiceSize + voice::kVolume) = 0x5A; // the byte a voice of -1 would name
    frame();
    ASSERT_EQ(starts.size(), 1u);
    // A failed start leaves slot 0 free and writes nothing to the record that a voice of -1 would
    // index.
    EXPECT_EQ(MEM_BU(slot(0) + ambient::kState), 0u);
    EXPECT_EQ(MEM_BU(kVoices - kVoiceSize + voice::kVolume), 0x5Au);
}

TEST_F(Ambience, BitsWithoutSounds) {
    MEM_H(kShape + kShapeRegion) = 0;
    region(0, 0, {});
    // Called directly with the bits in a2: 0x02 alone starts nothing.
    call(func_8005DFB8, {0, 0, 0x02});
    EXPECT_TRUE(starts.empty()) << "bit 1 alone carries no sound";
    MEM_WU(kAmbientTable) = 0;
    call(func_8005DFB8, {0, 0, 0x07});
    ASSERT_EQ(starts.size(), 1u) << "sound 312, then the missing table ends the call";
    EXPECT_EQ(starts[0].sound, 312u);
}

} // namespace

} // namespace sounds_test
