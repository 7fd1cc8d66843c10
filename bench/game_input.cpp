// The per-step controller work: one service step (four pads, direction bits, a running
// rumble pattern, no request) and the input mapping of all four ports, against the 20 ms
// that two retraces leave a logic step. The runtime's controller entries do nothing here.
#include <game/input/functions.h>
#include <game/input/mapping.h>
#include <game/input/service.h>

#include <test_support/game_memory.h>

#include <vantor/sections.h>

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

using namespace game::input;

// Stands in at every address listed in prepare, so the service step and mapping run without any
// real controller I/O.
void does_nothing(uint8_t*, MipsContext*) {}

// With kIsIterationInvariantRate the reported value is 0.020 × iterations ÷ elapsed seconds, which
// is how many iterations fit in 20 ms. For example, 1 µs per iteration reports 20000.
benchmark::Counter per_retrace_pair() {
    return benchmark::Counter(0.020, benchmark::Counter::kIsIterationInvariantRate);
}

uint8_t* prepare() {
    test_support::reset_memory_image();
    uint8_t* rdram = test_support::shared_memory_image();
    game::input::register_functions();
    for (uint32_t addr : {kReceive, kReadGet, kReadStart, kMotorOn, kMotorOff, kMotorReset, kVectorAngle}) {
        vantor::put_function(addr, &does_nothing);
    }
    // Each port's 6-byte record gets buttons 0x8000 >> port and signed stick bytes -40 + 25·port
    // and 50 - 30·port. Port 3, for example, gets 0x1000, 35 and -40.
    for (uint32_t port = 0; port < 4; port++) {
        vantor::mem_hu(rdram, kPads + 6 * port) = static_cast<uint16_t>(0x8000 >> port);
        vantor::mem_bu(rdram, kPads + 6 * port + 2) = static_cast<uint8_t>(static_cast<int8_t>(-40 + 25 * port));
        vantor::mem_bu(rdram, kPads + 6 * port + 3) = static_cast<uint8_t>(static_cast<int8_t>(50 - 30 * port));
        vantor::mem_bu(rdram, kStickFlag + port) = 1;
        vantor::mem_bu(rdram, kRumbleAvailable + port) = 1;
    }
    // 4096 steps of 16384·sin(i·π/2048) cover a full turn: i = 1024 gives 16384 and i = 3072 gives
    // -16384.
    for (uint32_t i = 0; i < 4096; i++) {
        vantor::mem_hu(rdram, kSineTable + 2 * i) =
            static_cast<uint16_t>(static_cast<int16_t>(std::lround(16384.0 * std::sin(i * M_PI / 2048.0))));
    }
    // 18 two-word entries, 8 bytes apart. The first word wraps with i % 16, so entries 0 and 16
    // both hold 0x10000; the second word is 1 << i.
    for (uint32_t i = 0; i < 18; i++) {
        vantor::mem_wu(rdram, kActionTable + 8 * i) = 0x10000u >> (i % 16);
        vantor::mem_wu(rdram, kActionTable + 8 * i + 4) = 1u << i;
    }
    vantor::mem_bu(rdram, kEnabled) = 1;
    return rdram;
}

void BM_ServiceStep(benchmark::State& state) {
    uint8_t* rdram = prepare();
    MipsContext ctx = test_support::make_context();
    for (auto _ : state) {
        // Whenever the remaining count has run down to 0, a new pattern is started with a0 = 0, a1
        // = 500 and a2 = 128, so each measured step finds a pattern running.
        if (vantor::mem_hu(rdram, kRemaining) == 0) {
            ctx.r[4] = 0;
            ctx.r[5] = 500;
            ctx.r[6] = 128;
            func_8002D7A4(rdram, &ctx);
        }
        func_8002DA00(rdram, &ctx);
    }
    state.counters["per_retrace_pair"] = per_retrace_pair();
}
BENCHMARK(BM_ServiceStep);

void BM_InputMappingAllPorts(benchmark::State& state) {
    uint8_t* rdram = prepare();
    MipsContext ctx = test_support::make_context();
    // One service step runs before timing, so the mapping reads pad state that the service step
    // has already processed.
    func_8002DA00(rdram, &ctx);
    for (auto _ : state) {
        func_80003FB0(rdram, &ctx);
    }
    state.counters["per_retrace_pair"] = per_retrace_pair();
}
BENCHMARK(BM_InputMappingAllPorts);

} // namespace
