// A change of game state through the main loop's dispatchers into a level of a synthetic
// cartridge, then frames of play: the world update and the frame builder with the game's
// real functions, and recording stand-ins for the object logic that is not translated yet.
#include <game/boot/frame.h>
#include <game/boot/functions.h>
#include <game/draw/functions.h>
#include <game/functions.h>
#include <game/play/functions.h>

#include "neighbour_fakes.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <render_testing/level_cartridge.h>
#include <test_support/edl_builder.h>
#include <test_support/library_data.h>
#include <test_support/math_data.h>
#include <test_support/fake_function.h>
#include <test_support/game_memory.h>
#include <test_support/screen_tables.h>
#include <world_testing/level.h>

namespace play_run_test {

namespace {

using namespace game::play;
using test_support::FakeFunction;

constexpr uint32_t kState = 5, kRowState = 3;
constexpr uint32_t kPlayer = 0x80900000;
constexpr uint32_t kImageRom = 0x00700000;

// A room over [x0, x0 + 1000] x [0, 1000]: a root over a compiled leaf and a leaf of the
// floor's two polygons.
world_testing::Region room(int16_t x0) {
    world_testing::Region r;
    const int16_t x1 = static_cast<int16_t>(x0 + 1000);
    const uint16_t floor = r.add_floor_square(x0, 0, x1, 1000, 0, 0x200);
    r.nodes = {{x0, x1, 0, 1000, -100, 1000, 1, 2, {}, 0x604},
               {x0, x1, 0, 1000, -100, 1000, 0, 0, {}, 0x10000000},
               {x0, x1, 0, 1000, -100, 1000, 0, 0, {floor, uint16_t(floor + 1)}, 0x604}};
    r.stream = {4, 0, 0, 0, 0, 3, 0, 2, 0, 1, 2, 3};
    return r;
}

class PlayRun : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::register_all_functions();
        cartridge = std::make_unique<render_testing::LevelCartridge>(rdram, &ctx);
        world_testing::Level level;
        level.regions = {room(0)};
        level.textures = {{8, 8}};
        cartridge->put(level, kState);
        // State 3 (which has a region ambient table): four rooms in a row along x, joined by
        // openings, with the partition planes x = 1000, 2000, 3000.
        world_testing::Level row;
        for (int16_t r = 0; r < 4; r++) row.regions.push_back(room(static_cast<int16_t>(1000 * r)));
        for (uint16_t r = 0; r < 3; r++) {
            world_testing::add_opening_x(row.connections, r, uint16_t(r + 1), 1000 * (r + 1), 400, 600, 0, 200);
        }
        row.partition = {{1, 0, 0, -1000, 1, 0}, {1, 0, 0, -2000, 2, -1}, {1, 0, 0, -3000, -3, -2}};
        row.textures = {{8, 8}};
        cartridge->put(row, kRowState);
        objects = std::make_unique<play_test::ObjectLogicFakes>(kPlayer);
        // Neighbours not translated yet: the tier count of the game's per-frame step.
        for (uint32_t addr : {0x80079750u}) {
            fakes.push_back(std::make_unique<FakeFunction>(addr));
        }
        // The runtime's entries that the game reaches through the function table.
        for (uint32_t addr : {game::boot::kViSetBlack}) {
            fakes.push_back(std::make_unique<FakeFunction>(addr));
        }
        fakes.push_back(std::make_unique<FakeFunction>(0x80033CA0, [](uint8_t*, MipsContext* c) {
            game::set_reg32(c, mips_reg::v0, game::reg32(c, mips_reg::a0) & 0x1FFFFFFF); // virtual to physical
        }));
        stop = std::make_unique<Stop>();
        MEM_WU(game::boot::kTvType) = 1;
        MEM_WU(game::boot::kFreeMemoryStart) = game::boot::kFreeMemoryValue;
        MEM_BU(game::boot::kHas8MiB) = 1;
        // The shadow image (resource 15, 16 x 16 texels of 4 bits after a 32-byte palette), a
        // stored block on the cartridge.
        const std::vector<uint8_t> image(32 + 16 * 16 / 2, 0x11);
        cartridge->rom.put_bytes(kImageRom, test_support::edl::make_block(0, true, static_cast<uint32_t>(image.size()),
                                                                          test_support::edl::pack_stored(image)));
        MEM_WU(game::boot::kRomBaseWord) = kImageRom - 0x100;
        const uint32_t entry = game::draw::kResources + game::draw::kResourceSize * 15;
        MEM_WU(entry + game::draw::resource::kOffset) = 0x100;
        MEM_HU(entry + game::draw::resource::kWidth) = 16;
        MEM_HU(entry + game::draw::resource::kHeight) = 16;
        // Game data that the cartridge brings along: the screen tables and the panels' jump table.
        test_support::screens::put_screen_tables(rdram);
        for (uint32_t k = 0; k < 11; k++) MEM_WU(0x800A7ED0 + 4 * k) = k < 2 ? 0x80007038 : 0x80007018;
        MEM_BU(kChosenPlayers) = 1;
        MEM_BU(kTablesDue) = 1;
    }

    // The change of game state through the update dispatcher: 14, 22, 14.
    void change_to(uint32_t state) {
        MEM_BU(kScreenState) = 14;
        MEM_W(kNextGameState) = static_cast<int32_t>(state);
        for (int i = 0; i < 3; i++) call(func_8006CD74);
    }
    void play_frame() {
        call(func_8006CD74);
        call(func_800038FC);
        call(func_8006CC30);
    }

    std::unique_ptr<render_testing::LevelCartridge> cartridge;
    std::vector<std::unique_ptr<FakeFunction>> fakes;
    struct Stop {
        FakeFunction fake = test_support::fake_endless_stop();
    };
    std::unique_ptr<Stop> stop;
    std::unique_ptr<play_test::ObjectLogicFakes> objects;
};

TEST_F(PlayRun, AStateChangeLoadsTheLevelAndPlayRuns) {
    MEM_BU(kScreenState) = 14;
    MEM_W(kNextGameState) = kState;
    call(func_8006CD74);
    EXPECT_EQ(MEM_BU(kScreenState), 22u);
    call(func_8006CD74); // state 22 blanks the screen, frees the heap and hands back state 14
    ASSERT_EQ(MEM_BU(kScreenState), 14u);
    call(func_8006CD74);
    EXPECT_EQ(MEM_W(kGameState), static_cast<int32_t>(kState));
    EXPECT_EQ(MEM_BU(kScreenState), 11u);
    EXPECT_EQ(MEM_BU(kHold), 1u);
    EXPECT_NE(MEM_BU(MEM_WU(kRegionRecords) + kRegionLoaded), 0u) << "the level's region is in memory";

    EXPECT_EQ(objects->calls_to(play_test::kLevelObjects), 1);
    // The first update is held; the frame builder lets the next ones run.
    for (int step = 0; step < 50; step++) {
        call(func_8006CD74);
        call(func_800038FC);
        const uint32_t list = MEM_WU(game::boot::kListCursor);
        call(func_8006CC30);
        ASSERT_EQ(MEM_BU(kScreenState), 11u) << step;
        EXPECT_EQ(MEM_BU(kHold), 0u);
        EXPECT_GT(MEM_WU(game::boot::kListCursor), list + 8 * 20) << "the frame is drawn";
    }
    EXPECT_EQ(objects->calls_to(play_test::kProgressMark), 49);
    EXPECT_EQ(objects->calls_to(0x80069AD4), 49);
    EXPECT_EQ(MEM_WU(kStreamShape), kPlayer + 0x100);
}

// The frame builder's sound steps over the row of rooms: the player's room plays its sound at
// the player, the three rooms beyond play the state's ambient sounds at the openings through
// which they are heard, fading in by 16 a frame; once an opening closes, the rooms behind it
// fade out.
TEST_F(PlayRun, RegionAmbienceFollowsThePlayerThroughTheOpenings) {
    const uint32_t table = 0x8009E230; // the ambient table of state 3
    for (uint32_t i = 0; i < 4; i++) MEM_HU(table + 2 * i) = static_cast<uint16_t>(401 + 2 * i);
    // One instance each (x 10000), class 1; odd, so played as they are.
    for (uint32_t id : {401u, 403u, 405u, 407u}) MEM_HU(kSoundTable + 2 * id) = 10001;
    change_to(kRowState);
    ASSERT_EQ(MEM_BU(kScreenState), 11u);
    ASSERT_EQ(MEM_WU(kAmbientTable), table);
    const uint32_t regions = MEM_WU(kRegionRecords);
    // The player's room plays table entry 3 (bit 5): a bit of its own that none of the stored
    // masks of the farther rooms (each shifted down to bit 0) shares.
    const uint8_t bits[4] = {0x20, 0x04, 0x08, 0x10};
    for (uint32_t r = 0; r < 4; r++) {
        ASSERT_NE(MEM_BU(regions + kRegionSize * r + kRegionLoaded), 0u) << r;
        MEM_BU(regions + kRegionSize * r + kRegionSoundBits) = bits[r];
    }
    const uint32_t connection_12 = [&] {
        const uint32_t rec = regions + kRegionSize * 1;
        for (uint32_t i = 0; i < MEM_HU(rec + kRegionConnectionCount); i++) {
            const uint32_t c =
                MEM_WU(kConnectionRecords) + kConnectionSize * (MEM_HU(rec + kRegionFirstConnection) + i);
            if (MEM_HU(c + connection::kOtherRegion) == 2) return c;
        }
        return 0u;
    }();
    ASSERT_NE(connection_12, 0u);

    const uint32_t sounds[4] = {407, 401, 403, 405};
    // The centres of the openings x = 1000, 2000, 3000 (y 400..600, z 0..200), in 1/1024 units.
    const int32_t centre_x[4] = {0, 1000, 2000, 3000};
    for (int f = 1; f <= 8; f++) {
        if (f == 6) MEM_BU(connection_12 + connection::kOpen) = 0;
        play_frame();
        for (uint32_t k = 0; k < 4; k++) {
            const uint32_t slot = kAmbientSlots + 8 * k;
            ASSERT_EQ(MEM_BU(slot + ambient::kRegion), k) << "frame " << f;
            EXPECT_EQ(MEM_HU(slot + ambient::kSound), sounds[k]) << "frame " << f;
            const uint32_t voice = kVoices + kVoiceSize * MEM_BU(slot + ambient::kVoice);
            const uint32_t volume = MEM_BU(voice + voice::kVolume);
            if (k == 0) {
                EXPECT_EQ(MEM_BU(slot + ambient::kState), 1u) << "frame " << f;
                EXPECT_EQ(MEM_W(voice + voice::kPosition), 500 << 10) << "at the player";
                continue;
            }
            EXPECT_EQ(MEM_W(voice + voice::kPosition), centre_x[k] * 1024) << "frame " << f << " slot " << k;
            EXPECT_EQ(MEM_W(voice + voice::kPosition + 4), 500 * 1024);
            EXPECT_EQ(MEM_W(voice + voice::kPosition + 8), 100 * 1024);
            const bool behind = k >= 2 && f >= 6;
            EXPECT_EQ(MEM_BU(slot + ambient::kState), behind ? 3u : 2u) << "frame " << f << " slot " << k;
            // Rising by 16 a frame; behind the closed opening: state 3 at once, then 16 less a frame.
            const uint32_t expected = behind ? 16u * 5 - 16u * static_cast<uint32_t>(f - 6) : 16u * f;
            EXPECT_EQ(volume, expected) << "frame " << f << " slot " << k;
        }
        EXPECT_EQ(MEM_BU(kAmbientSlots + 8 * 4 + ambient::kState), 0u) << "four sounds, four slots";
    }
}

// The model viewer on the level of state 5 for 40 frames of scripted controls, with the
// game's level loading, reset steps, matrices and text formatting; the model routines
// (resident, pose, object draw) and the text drawing are recording stand-ins. The viewer
// is screen state 12 by the draw table of the game's data, and the frames run through the
// frame begin and the draw dispatcher.
TEST_F(PlayRun, TheModelViewerRunsOnALoadedLevel) {
    test_support::math::put_math_constants(rdram);
    test_support::library::put_library_data(rdram); // the print engine's tables
    constexpr uint32_t kAnim = kPlayer + 0x400, kInstance = kPlayer + 0x300, kModels = 0x80910000;
    constexpr uint32_t kHeader = 0x80911000;
    MEM_WU(kViewerSource) = kPlayer;
    MEM_WU(kPlayer + 0x10) = kAnim;
    MEM_BU(kHeader + 0x16) = 3; // three animation frames
    for (uint32_t l = 0; l < 3; l++) {
        MEM_WU(kViewerLists + 4 * l) = kModels + 0x400 * l;
        for (uint32_t i = 0; i < 97; i++) {
            const uint32_t model = kModels + 0x2000 + 0x10 * (100 * l + i);
            MEM_WU(kModels + 0x400 * l + 8 * i) = model;
            MEM_WU(model) = kHeader;
        }
    }
    const char* formats[4] = {"A %d", "B %d", "T %d", "S %d"};
    const uint32_t format_at[4] = {0x800A8474, 0x800A8484, 0x800A8494, 0x800A84A0};
    for (uint32_t f = 0; f < 4; f++) {
        for (uint32_t i = 0; i <= 4; i++) MEM_BU(format_at[f] + i) = static_cast<uint8_t>(formats[f][i]);
    }
    std::vector<std::string> lines;
    std::vector<uint32_t> drawn;
    FakeFunction text(0x8001FD30, [&](uint8_t* rdram, MipsContext* c) {
        std::string line;
        for (uint32_t p = game::reg32(c, mips_reg::a2); MEM_BU(p) != 0; p++) line += static_cast<char>(MEM_BU(p));
        lines.push_back(line);
    });
    FakeFunction resident(0x8001A5B4);
    FakeFunction pose(0x8001CB00);
    FakeFunction draw(0x8001BD5C, [&](uint8_t* rdram, MipsContext* c) {
        drawn.push_back(MEM_WU(MEM_WU(game::reg32(c, mips_reg::a0) + 0x2C) + 0x0C));
    });
    FakeFunction bounds(0x8001A99C);

    MEM_BU(kViewerSetUp) = 1;
    MEM_W(kNextGameState) = kState;
    MEM_W(kViewerList) = 0;
    MEM_W(kViewerIndex) = 0;
    MEM_F32(kViewerDistance) = 400.0f;
    MEM_WU(game::boot::kDrawTable + 4 * (12 - 8)) = 0x8001ACB4;
    MEM_BU(kScreenState) = 12;
    MEM_BU(kStartLatch) = 1; // entered with START held
    // Frames 0-9: stick right, R and START (still held from the entry) held; 10-19: C-left
    // held (list 0, index 0 -> list 2, 96); 20-29: D-right pressed each frame and C-up held;
    // 30-37: nothing; 38-39: START held again, which leaves in frame 38.
    for (int f = 0; f < 40; f++) {
        uint16_t held = 0, pressed = 0;
        int16_t x = 0;
        if (f < 10) {
            held = 0x10 | 0x1000;
            x = 40;
        } else if (f < 20) {
            held = 0x02;
        } else if (f < 30) {
            held = 0x08;
            pressed = 0x100;
        } else if (f > 37) {
            held = 0x1000;
        }
        MEM_HU(kHeldButtons) = held;
        MEM_HU(kPressedButtons) = pressed;
        MEM_H(kStickX) = x;
        call(func_800038FC);
        call(func_8006CC30);
        if (f == 0) {
            EXPECT_EQ(MEM_W(kGameState), static_cast<int32_t>(kState));
            EXPECT_NE(MEM_BU(MEM_WU(kRegionRecords) + kRegionLoaded), 0u) << "the level is loaded";
            EXPECT_EQ(objects->calls_to(play_test::kLevelObjects), 1);
        }
        if (f == 9) {
            // R from t = 0: 512, 1024, then a step every second frame; frames 0, 1, 2 and B held at 2.
            EXPECT_EQ(MEM_H(kInstance + 4), -100) << "ten frames of 10 units";
            EXPECT_EQ(MEM_H(kAnim + 8), 2);
            EXPECT_EQ(MEM_H(kAnim + 10), 2);
        }
        if (f == 29) {
            EXPECT_EQ(MEM_W(kViewerList), 2);
            EXPECT_EQ(MEM_W(kViewerIndex), 96) << "one step back from list 0, index 0";
            EXPECT_EQ(MEM_BU(kInstance + 0x9F), 2u) << "ten steps of the stream selector, in two bits";
            EXPECT_EQ(MEM_F32(kViewerDistance), 450.0f);
        }
        if (f == 9) {
            EXPECT_EQ(MEM_BU(kScreenState), 12u) << "the START held since the entry does not leave";
        }
        if (f == 10) {
            EXPECT_EQ(MEM_BU(kStartLatch), 0u) << "released once";
        }
        ASSERT_EQ(lines.size(), 4u * static_cast<uint32_t>(std::min(f, 38) + 1)) << "no viewer frame after leaving";
    }
    EXPECT_EQ(MEM_BU(kScreenState), 14u) << "START leaves";
    EXPECT_EQ(MEM_BU(kHold), 1u);
    EXPECT_EQ(MEM_BU(kViewerSetUp), 1u);
    EXPECT_EQ(drawn.size(), 39u);
    EXPECT_EQ(drawn.back(), kModels + 0x2000 + 0x10 * (200 + 96)) << "the model of list 2, index 96";
    EXPECT_EQ(std::vector<std::string>(lines.end() - 4, lines.end()),
              (std::vector<std::string>{"A 0", "B 0", "T 0", "S 2"}));
}

} // namespace

} // namespace play_run_test
