/*
 * Sets up a game image for render tests. The constructor registers the world, render, boot and
 * engine functions and puts fakes over four routines: a cache call, a message receive, a DMA start
 * that copies from the test ROM image, and the routine at 0x80001A0C, which only counts into
 * waits_. It then writes the free-memory word and the 8 MiB flag, runs func_8001E99C and installs
 * the code tables. put writes a level image into the ROM and copies that level's boot words into
 * RDRAM, so it relies on the constructor having run.
 */
#include <render_testing/level_cartridge.h>

#include <game/boot/frame.h>
#include <game/boot/functions.h>
#include <game/boot/heap.h>
#include <game/engine/functions.h>
#include <game/render/functions.h>
#include <game/render/level.h>
#include <game/world/functions.h>

#include <test_support/edl_builder.h>

namespace render_testing {

using test_support::FakeFunction;

LevelCartridge::LevelCartridge(uint8_t* rdram, MipsContext* ctx) : rdram_(rdram) {
    game::world::register_functions();
    game::render::register_functions();
    game::boot::register_functions();
    game::engine::register_functions();
    fakes_.push_back(std::make_unique<FakeFunction>(game::boot::kNoopCacheInvalidate));
    fakes_.push_back(std::make_unique<FakeFunction>(game::boot::kReceiveMessage));
    fakes_.push_back(std::make_unique<FakeFunction>(game::boot::kPiStartDma, [this](uint8_t* mem, MipsContext* c) {
        const uint32_t sp = game::sp_of(c);
        // The first address comes from a3 with the top four bits cleared; the other two are the
        // words at sp+0x10 and sp+0x14, where the o32 convention passes the fifth and sixth
        // arguments.
        rom.copy_to_memory(mem, game::reg32(c, mips_reg::a3) & 0x0FFFFFFF, vantor::mem_wu(mem, sp + 0x10),
                           vantor::mem_wu(mem, sp + 0x14));
    }));
    fakes_.push_back(std::make_unique<FakeFunction>(0x80001A0C, [this](uint8_t*, MipsContext*) { waits_++; }));
    MEM_WU(game::boot::kFreeMemoryStart) = game::boot::kFreeMemoryValue;
    MEM_BU(game::heap::kHas8MiB) = 1;
    func_8001E99C(rdram, ctx);
    test_support::edl::put_code_tables(rdram);
}

void LevelCartridge::put(const world_testing::Level& level, uint32_t state, const std::vector<int>& methods,
                         const uint16_t (&polygon_base)[3]) {
    uint8_t* rdram = rdram_;
    // The image offset is the state's position measured from kArea with its top four bits cleared.
    world_testing::write_level_image(rom, level, state, kArea, position(state) - (kArea & 0x0FFFFFFF), polygon_base,
                                     methods);
    rom.copy_boot_to_memory(rdram, game::render::kLevelArea, 4);
    rom.copy_boot_to_memory(rdram, game::render::kLevelTable + 4 * state, 4);
    rom.copy_boot_to_memory(rdram, game::render::kPolygonBase, 8);
}

} // namespace render_testing
