// The per-frame geometry and sound routines of object behaviours: exact and approximate
// lengths, the normaliser, effect starts on the voices and the button-sequence step.
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/routines.h>

#include <game/logic/testing/objects.h>
#include <game/logic/testing/tables.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <benchmark/benchmark.h>

namespace {

using namespace game;
using namespace game::routines;

// Each benchmark builds its own Setup. The members are initialised in declaration order, so rdram
// and ctx exist before the body runs. The body then resets the shared memory image and registers
// the logic routines.
struct Setup {
    Setup() : rdram(test_support::shared_memory_image()), ctx(test_support::make_context()) {
        test_support::reset_memory_image();
        game::logic::register_functions();
    }
    uint8_t* rdram;
    MipsContext ctx;
};

// Writes n records of three 32-bit words, 12 bytes apart, from 0x80300000. For i = 1 the record is
// x = 7919 << 8 = 2027264, y = -14729 << 8 = -3770624 and z = 31 << 10 = 31744. Unary minus binds
// before the shift, so y is always zero or negative.
void put_points(uint8_t* rdram, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) {
        MEM_W(0x80300000 + 12 * i) = static_cast<int32_t>(i * 7919u % 100000u) << 8;
        MEM_W(0x80300004 + 12 * i) = -static_cast<int32_t>(i * 104729u % 90000u) << 8;
        MEM_W(0x80300008 + 12 * i) = static_cast<int32_t>(i * 31u % 5000u) << 10;
    }
}

void BM_Lengths1000(benchmark::State& state) {
    Setup s;
    uint8_t* rdram = s.rdram;
    put_points(rdram, 1000);
    for (auto _ : state) {
        uint32_t sum = 0;
        // The bound i + 1 < 1000 gives 999 adjacent pairs, so the last record is only ever the
        // second point of a pair.
        for (uint32_t i = 0; i + 1 < 1000; i++) {
            const uint32_t p = 0x80300000 + 12 * i;
            // a0 and a1 hold the addresses of records i and i + 1.
            set_reg32(&s.ctx, mips_reg::a0, p);
            set_reg32(&s.ctx, mips_reg::a1, p + 12);
            func_80060668(rdram, &s.ctx);
            sum += reg32(&s.ctx, mips_reg::v0);
            func_8006043C(rdram, &s.ctx);
            sum += reg32(&s.ctx, mips_reg::v0);
            // The third routine takes record i's components as values in a0 to a2, not as an
            // address.
            set_reg32(&s.ctx, mips_reg::a0, static_cast<uint32_t>(MEM_W(p)));
            set_reg32(&s.ctx, mips_reg::a1, static_cast<uint32_t>(MEM_W(p + 4)));
            set_reg32(&s.ctx, mips_reg::a2, static_cast<uint32_t>(MEM_W(p + 8)));
            func_80060080(rdram, &s.ctx);
            sum += reg32(&s.ctx, mips_reg::v0);
        }
        // Passing the accumulated v0 results to DoNotOptimize keeps the compiler from dropping the
        // calls whose results it reads.
        benchmark::DoNotOptimize(sum);
    }
    // Three routine calls per pair, so 999 pairs give 2997 items per iteration.
    state.SetItemsProcessed(state.iterations() * 999 * 3);
}
BENCHMARK(BM_Lengths1000);

void BM_Normalise1000(benchmark::State& state) {
    Setup s;
    uint8_t* rdram = s.rdram;
    put_points(rdram, 1000);
    for (auto _ : state) {
        for (uint32_t i = 0; i < 1000; i++) {
            // a1 points at a second array 0x10000 bytes on, with the same 12-byte stride, so
            // output slot i sits at the same offset as input record i.
            set_reg32(&s.ctx, mips_reg::a0, 0x80300000 + 12 * i);
            set_reg32(&s.ctx, mips_reg::a1, 0x80310000 + 12 * i);
            func_8005D180(rdram, &s.ctx);
        }
        benchmark::DoNotOptimize(MEM_W(0x80310000));
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_Normalise1000);

// Sixteen effect starts that fill the voices, then the emitter's voices stopped.
void BM_EffectStartsAndStop(benchmark::State& state) {
    Setup s;
    uint8_t* rdram = s.rdram;
    // For this benchmark the routine at that address is replaced by one that just sets v0 to 0.
    test_support::FakeFunction instance(0x8000922C, [](uint8_t*, MipsContext* c) { set_reg32(c, mips_reg::v0, 0); });
    game::logic::testing::ObjectBuilder objects(rdram);
    const uint32_t regions = objects.block(0x100);
    // The region-record pointer is aimed at a fresh 0x100-byte block, and byte 1 of that block is
    // set to 1.
    MEM_WU(obj::kRegionRecords) = regions;
    MEM_BU(regions + 1) = 1;
    const uint32_t emitter = objects.add({});
    // Halfword entry 5 of the effect table is set, because effect 5 is the one each start below
    // uses.
    MEM_HU(kEffectTable + 2 * 5) = 9000;
    for (auto _ : state) {
        // kVoiceCount starts of effect 5 on the same emitter, each with 200 in a2.
        for (uint32_t n = 0; n < kVoiceCount; n++) {
            set_reg32(&s.ctx, mips_reg::a0, 5);
            set_reg32(&s.ctx, mips_reg::a1, emitter);
            set_reg32(&s.ctx, mips_reg::a2, 200);
            func_8005D7F0(rdram, &s.ctx);
        }
        set_reg32(&s.ctx, mips_reg::a0, emitter);
        func_8005DD34(rdram, &s.ctx);
        // Every voice's state byte is cleared after the stop, so each iteration starts from the
        // same voice table whatever the stop left.
        for (uint32_t n = 0; n < kVoiceCount; n++) MEM_BU(kVoices + kVoiceSize * n + voice::kState) = 0;
    }
    state.SetItemsProcessed(state.iterations() * kVoiceCount);
}
BENCHMARK(BM_EffectStartsAndStop);

// The button sequences run every frame of the title screen and the pause dialog.
void BM_ButtonSequenceStep(benchmark::State& state) {
    Setup s;
    uint8_t* rdram = s.rdram;
    // Nine sequences (e = 0 to 8), each of the five single-bit buttons 0x0001 to 0x0010, placed
    // 0x40 bytes apart from 0x80350000.
    for (uint32_t e = 0; e < 9; e++) {
        game::logic::testing::write_sequence(rdram, e, {0x0001, 0x0002, 0x0004, 0x0008, 0x0010}, 0x80350000 + 0x40 * e);
    }
    MEM_W(obj::kGameState) = 12;
    uint32_t frame = 0;
    for (auto _ : state) {
        // frame keeps counting across iterations, so button 0x0001 is down on frames 0, 7, 14 and
        // so on, and up on the six frames between.
        MEM_HU(kPressed1) = (frame++ % 7 == 0) ? 0x0001 : 0;
        func_8005B70C(rdram, &s.ctx);
    }
    benchmark::DoNotOptimize(MEM_HU(kSequences + 4));
}
BENCHMARK(BM_ButtonSequenceStep);

} // namespace
