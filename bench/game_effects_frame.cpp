// A frame of 300 effect objects, the fading and growing sprites and the timed effects
// mixed, through the update pass, the kind dispatch and the common effect update. Objects
// that end are started again (first-frame flag, their life) after each frame, so that
// every frame updates all 300.
#include <game/effects/functions.h>
#include <game/effects/testing/effects.h>
#include <game/logic/objects.h>

#include <test_support/game_memory.h>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

using namespace game;

struct Running {
    uint32_t object;
    uint32_t flags;
    int16_t life;
};

// Kind-7 sprites (a0 only) and kind-6 timed effects (a1 shape, a3 model instance).
constexpr uint32_t kSprites[] = {0x80046C44, 0x80046FD4, 0x80047160, 0x8004765C, 0x80047800, 0x80047850, 0x80047914,
                                 0x800479A8, 0x80047C84, 0x80047DAC, 0x80047E8C, 0x80047F58, 0x80047FD8, 0x80048008,
                                 0x80048034, 0x80048084, 0x80048128, 0x800484B0, 0x80049174, 0x800493E4, 0x800495B4,
                                 0x800495E0, 0x800499C4, 0x800499FC, 0x80049A38, 0x80049A7C, 0x80049D4C, 0x80049EFC,
                                 0x8004A054, 0x8004A09C, 0x8004A2EC, 0x8004A7B8};
constexpr uint32_t kTimed[] = {0x8004F4C0, 0x8004F57C, 0x8004F620, 0x8004F738, 0x80051570,
                               0x8004F9D8, 0x8004FA48, 0x80050808, 0x800509A4};

void BM_EffectFrame300(benchmark::State& state) {
    test_support::reset_memory_image();
    uint8_t* rdram = test_support::shared_memory_image();
    MipsContext ctx = test_support::make_context();
    game::effects::testing::EffectWorld world(rdram, ctx);
    world.add_player();
    std::vector<Running> running;
    const uint32_t sprites = std::size(kSprites), timed = std::size(kTimed);
    for (uint32_t i = 0; i < 300; i++) {
        uint32_t object;
        if (i % 4 == 3) {
            const uint32_t type = 171 + (i / 4) % 6; // light columns take their variant from the type
            world.describe_piece(type, kTimed[(i / 4) % timed], 40);
            object = world.create(obj::kind::kPiece, type, static_cast<int32_t>(i), 0, 0);
        } else {
            // Effect types stay below 100: the description table ends where the kind table starts.
            const uint32_t type = i % 90;
            world.describe_effect(type, kSprites[i % sprites], 40);
            object = world.create(obj::kind::kEffect, type, static_cast<int32_t>(i), 0, 0);
        }
        if (object == 0) {
            state.SkipWithError("the effects did not fit the object heap");
            return;
        }
        const uint32_t shape = MEM_WU(object + obj::kShape);
        running.push_back({object, MEM_WU(object + obj::kFlags), MEM_H(shape + obj::shape::kLife)});
    }
    for (auto _ : state) {
        world.run_frame();
        for (const Running& r : running) {
            if ((MEM_WU(r.object + obj::kFlags) & obj::flag::kDead) != 0) {
                MEM_WU(r.object + obj::kFlags) = r.flags;
                MEM_H(MEM_WU(r.object + obj::kShape) + obj::shape::kLife) = r.life;
            }
        }
    }
    state.counters["objects"] = 300;
}
BENCHMARK(BM_EffectFrame300)->Unit(benchmark::kMicrosecond);

} // namespace
