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
#include <vector>

#include <gtest/gtest.h>

#include <render_testing/level_cartridge.h>
#include <test_support/edl_builder.h>
#include <test_support/fake_function.h>
#include <test_support/game_memory.h>
#include <world_testing/level.h>

namespace play_run_test {

namespace {

using namespace game::play;
using test_support::FakeFunction;

constexpr uint32_t kState = 5;
constexpr uint32_t kPlayer = 0x80900000;
constexpr uint32_t kImageRom = 0x00700000;

class PlayRun : public test_support::GameMemoryTest {
protected:
    void SetUp() override {
        GameMemoryTest::SetUp();
        game::register_all_functions();
        cartridge = std::make_unique<render_testing::LevelCartridge>(rdram, &ctx);
        world_testing::Level level;
        // One room: a root over a compiled leaf and a leaf of the floor's two polygons.
        world_testing::Region room;
        const uint16_t floor = room.add_floor_square(0, 0, 1000, 1000, 0, 0x200);
        room.nodes = {{0, 1000, 0, 1000, -100, 1000, 1, 2, {}, 0x604},
                      {0, 1000, 0, 1000, -100, 1000, 0, 0, {}, 0x10000000},
                      {0, 1000, 0, 1000, -100, 1000, 0, 0, {floor, uint16_t(floor + 1)}, 0x604}};
        room.stream = {4, 0, 0, 0, 0, 3, 0, 2, 0, 1, 2, 3};
        level.regions = {room};
        level.textures = {{8, 8}};
        cartridge->put(level, kState);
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
        // Game data that the cartridge brings along: the panels' jump table.
        for (uint32_t k = 0; k < 11; k++) MEM_WU(0x800A7ED0 + 4 * k) = k < 2 ? 0x80007038 : 0x80007018;
        MEM_BU(kChosenPlayers) = 1;
        MEM_BU(kTablesDue) = 1;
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

} // namespace

} // namespace play_run_test
