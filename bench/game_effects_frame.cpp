// A frame of 300 effect objects through the update pass, the kind dispatch and the common
// effect update: the fading and growing sprites, bubbles, drops and spirals, particle
// routines, attached and orbiting effects (kind 7), and the timed effects and bursts
// (kind 6), mixed. Objects that end are started again (first-frame flag, life, position)
// after each frame, so that every frame updates all 300; objects they spawn are refused
// by the recording creation.
#include <game/effects/functions.h>
#include <game/effects/records.h>
#include <game/effects/testing/effects.h>
#include <game/logic/objects.h>

#include <test_support/game_memory.h>

#include <benchmark/benchmark.h>

#include <iterator>
#include <vector>

namespace {

using namespace game;

struct Running {
    uint32_t object;
    uint32_t flags;
    int16_t life;
    int32_t x, y, z;
};

// Per-object routines of kind-7 effects (a0 only).
constexpr uint32_t kEffects[] = {
    // Fading and growing sprites.
    0x80046C44, 0x80046FD4, 0x80047160, 0x8004765C, 0x80047800, 0x80047850, 0x80047914, 0x800479A8, 0x80047C84,
    0x80047DAC, 0x80047E8C, 0x80047F58, 0x80047FD8, 0x80048008, 0x80048034, 0x80048084, 0x80048128, 0x800484B0,
    0x80049174, 0x800493E4, 0x800495B4, 0x800495E0, 0x800499C4, 0x800499FC, 0x80049A38, 0x80049A7C, 0x80049D4C,
    0x80049EFC, 0x8004A054, 0x8004A09C, 0x8004A2EC, 0x8004A7B8,
    // Bubbles, drops and spirals.
    0x80046CDC, 0x80046DC8, 0x800472DC, 0x8004A120, 0x80047430, 0x8004A8AC, 0x800490F0, 0x800496F8, 0x800498AC,
    // Particle routines.
    0x8004AA10, 0x8004AAC0, 0x8004AB7C, 0x8004B184, 0x8004B2A0, 0x8004B2F8, 0x8004B390, 0x8004B51C, 0x8004B5C4,
    0x8004B630, 0x8004B72C, 0x8004B4C8,
    // Attached effects.
    0x8004AA80, 0x8004AC4C, 0x8004ADC4, 0x8004AFE8, 0x8004B3D4};
// Per-object routines of kind-6 objects (a1 shape, a3 model instance): timed effects and bursts.
constexpr uint32_t kPieces[] = {0x8004F4C0, 0x8004F57C, 0x8004F620, 0x8004F738, 0x80051570, 0x8004F9D8, 0x8004FA48,
                                0x80050808, 0x800509A4, 0x8004C7B0, 0x8004CA54, 0x8004D33C, 0x8004D4BC, 0x8004E4F4};

void BM_EffectFrame300(benchmark::State& state) {
    test_support::reset_memory_image();
    uint8_t* rdram = test_support::shared_memory_image();
    MipsContext ctx = test_support::make_context();
    game::effects::testing::EffectWorld world(rdram, ctx);
    world.add_player();
    // The parent and owner of the attached effects, with model points 5 and 13.
    const uint32_t parent = world.builder().add(
        {.kind = 1, .x = 40 << 10, .y = 50 << 10, .z = 60 << 10, .anim = true, .pose = true, .player = true});
    MEM_H(MEM_WU(parent + obj::kAnim) + obj::anim::kPointCode) = 5;
    world.points.set_point(parent, 5, {40, 50, 70});
    world.points.set_point(parent, 13, {40, 50, 80});
    MEM_W(fx::kJetsOn) = 1;

    std::vector<uint32_t> objects;
    world.describe_effect(67, 0x8004B828, 40);
    for (int i = 0; i < 12; i++) {
        test_support::call_function(rdram, ctx, func_8004B97C, {{parent}, {}, {}, {}, {}});
        objects.push_back(MEM_WU(obj::kLastCreated));
    }
    const uint32_t effects = std::size(kEffects), pieces = std::size(kPieces);
    for (uint32_t i = 0; objects.size() < 300; i++) {
        if (i % 4 == 3) {
            const uint32_t type = 150 + (i / 4) % 30;
            const uint32_t column = 171 + (i / 4) % 6; // the light column's variants
            const uint32_t routine = kPieces[(i / 4) % pieces];
            const uint32_t t = routine == 0x800509A4 ? column : type;
            world.describe_piece(t, routine, 40);
            objects.push_back(world.create(obj::kind::kPiece, t, static_cast<int32_t>(i), 0, 0));
        } else {
            // Effect types stay below 100: the description table ends where the kind table starts.
            const uint32_t type = i % 90;
            world.describe_effect(type, kEffects[i % effects], 40, 0, game::effects::testing::kRoutineFlags,
                                  game::effects::testing::kEffectSlots);
            objects.push_back(world.create(obj::kind::kEffect, type, static_cast<int32_t>(i), 0, 0));
        }
        if (objects.back() == 0) {
            state.SkipWithError("the effects did not fit the object heap");
            return;
        }
    }
    std::vector<Running> running;
    for (const uint32_t o : objects) {
        const uint32_t shape = MEM_WU(o + obj::kShape);
        MEM_WU(o + obj::kParent) = parent;
        MEM_W(shape + obj::shape::kSurface) = 1000 << 10;
        MEM_W(shape + obj::shape::kFloor) = -1000 << 10;
        running.push_back({o, MEM_WU(o + obj::kFlags), MEM_H(shape + obj::shape::kLife), MEM_W(shape), MEM_W(shape + 4),
                           MEM_W(shape + 8)});
    }
    // From here on whatever the effects spawn is refused (and recorded).
    auto& creations = world.record_creations();
    creations.fail = true;
    for (auto _ : state) {
        world.run_frame();
        for (const Running& r : running) {
            if ((MEM_WU(r.object + obj::kFlags) & obj::flag::kDead) != 0) {
                const uint32_t shape = MEM_WU(r.object + obj::kShape);
                MEM_WU(r.object + obj::kFlags) = r.flags;
                MEM_H(shape + obj::shape::kLife) = r.life;
                MEM_W(shape) = r.x;
                MEM_W(shape + 4) = r.y;
                MEM_W(shape + 8) = r.z;
            }
        }
        creations.calls.clear();
        world.points.lookups.clear();
        world.sounds.clear();
        world.empty_calls.clear();
    }
    state.counters["objects"] = 300;
}
BENCHMARK(BM_EffectFrame300)->Unit(benchmark::kMicrosecond);

} // namespace
