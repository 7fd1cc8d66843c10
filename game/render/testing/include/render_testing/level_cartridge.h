#pragma once
// Levels read from a synthetic cartridge the way the game reads them: the image, the DMA of
// the game's library played over it, the heap over the game's range and the EDL code tables
// in game memory.
#include <cstdint>
#include <memory>
#include <vector>

#include <vantor/mips_context.h>

#include <test_support/fake_function.h>
#include <test_support/synthetic_rom.h>
#include <world_testing/level.h>

namespace render_testing {

class LevelCartridge {
public:
    static constexpr uint32_t kArea = 0xB0200000; // ROM address of the level data area

    // Registers the game's functions that loading uses and the fakes of the DMA, and sets
    // up the heap and the code tables.
    LevelCartridge(uint8_t* rdram, MipsContext* ctx);

    // Writes `level` as the level of `state` (each state's level 0x80000 bytes apart) and
    // copies the game data it names into game memory.
    void put(const world_testing::Level& level, uint32_t state, const std::vector<int>& methods = {0},
             const uint16_t (&polygon_base)[3] = kNoBase);
    // The ROM offset of a state's level.
    static uint32_t position(uint32_t state) { return (kArea & 0x0FFFFFFF) + 0x80000 * state; }

    int frame_waits() const { return waits_; }
    test_support::SyntheticRom rom{0x800000};

private:
    static constexpr uint16_t kNoBase[3] = {0, 0, 0};
    uint8_t* rdram_;
    std::vector<std::unique_ptr<test_support::FakeFunction>> fakes_;
    int waits_ = 0;
};

} // namespace render_testing
