// The main loop's own cost per logic step (one turn: pacing, logic step with screen
// routines that do nothing, frame begin and end, hand-over), and loading a 1 MiB EDL
// resource from the cartridge image through the ROM reads, the heap and the unpacking.
// Both against the 20 ms that two retraces leave a logic step.
#include <game/boot/frame.h>
#include <game/boot/functions.h>
#include <game/engine/functions.h>

#include <test_support/edl_builder.h>
#include <test_support/game_memory.h>
#include <test_support/screen_tables.h>
#include <test_support/synthetic_rom.h>

#include <vantor/sections.h>

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace game::boot;

void does_nothing(uint8_t*, MipsContext*) {}

// How many iterations fit into the 20 ms of a retrace pair.
benchmark::Counter per_retrace_pair() {
    return benchmark::Counter(0.020, benchmark::Counter::kIsIterationInvariantRate);
}

// ---- Main loop turn --------------------------------------------------------------------

struct LeaveLoop {};
benchmark::State* g_state = nullptr;
bool g_in_frame = false;

void frame_started(uint8_t*, MipsContext*) {
    g_in_frame = true;
}

// The scheduler takes the task and is done with it at once.
void send_done(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t record = static_cast<uint32_t>(ctx->r[mips_reg::a1]);
    MEM_WU(kPending + 4 * ((record - kFrameRecords) / kFrameRecordSize)) = 0;
}

// Two retraces pass between turns; the frame's own wait passes at once.
void turn_yield(uint8_t* rdram) {
    if (g_in_frame) {
        g_in_frame = false;
        return;
    }
    if (!g_state->KeepRunning()) {
        throw LeaveLoop{};
    }
    MEM_WU(kRetraceCounter) = MEM_WU(kRetraceCounter) + 2;
}

void BM_MainLoopTurn(benchmark::State& state) {
    test_support::reset_memory_image();
    uint8_t* rdram = test_support::shared_memory_image();
    game::boot::register_functions();
    for (const uint32_t addr : {0x8002DA00u, 0x80003FB0u, 0x8005BA2Cu, 0x800035D0u, 0x80023810u, kNoopCacheWriteBack,
                                0x8001179Cu, 0x800114ACu}) {
        vantor::put_function(addr, &does_nothing);
    }
    vantor::put_function(0x8000330C, &frame_started);
    vantor::put_function(kSendMessage, &send_done);
    MEM_WU(kScreenWidth) = 320;
    MEM_WU(kScreenHeight) = 240;
    MEM_WU(kCommandQueueWord) = kSchedulerRecord + 0x78;
    MEM_BU(kScreenState) = 11;
    test_support::screens::put_screen_tables(rdram);
    g_state = &state;
    set_thread_seams(&turn_yield, nullptr);
    MipsContext ctx = test_support::make_context();
    try {
        func_80001C9C(rdram, &ctx);
    } catch (const LeaveLoop&) {
    }
    reset_thread_seams();
    state.counters["per_20ms"] = per_retrace_pair();
}
BENCHMARK(BM_MainLoopTurn);

// ---- Loading a 1 MiB resource ----------------------------------------------------------

constexpr uint32_t kResourceSize = 1024 * 1024;
constexpr uint32_t kBlockOffset = 0x200000;
test_support::SyntheticRom* g_rom = nullptr;

void dma_from_rom(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t sp = static_cast<uint32_t>(ctx->r[mips_reg::sp]);
    g_rom->copy_to_memory(rdram, static_cast<uint32_t>(ctx->r[mips_reg::a3]) & 0x0FFFFFFF, MEM_WU(sp + 0x10),
                          MEM_WU(sp + 0x14));
}

// Text-like data with repeats, the kind of data that packs well.
std::vector<uint8_t> sample_data() {
    std::mt19937 rng(23);
    const std::string words[] = {"vertex ", "region ", "model ", "frame ", "node ", "light ", "texture "};
    std::vector<uint8_t> data;
    while (data.size() < kResourceSize) {
        const std::string& w = words[rng() % 7];
        data.insert(data.end(), w.begin(), w.end());
        if (rng() % 4 == 0) {
            data.push_back(static_cast<uint8_t>(rng()));
        }
    }
    data.resize(kResourceSize);
    return data;
}

void load_resource(benchmark::State& state, int method) {
    test_support::reset_memory_image();
    uint8_t* rdram = test_support::shared_memory_image();
    game::boot::register_functions();
    game::engine::register_functions();
    vantor::put_function(kNoopCacheInvalidate, &does_nothing);
    vantor::put_function(kReceiveMessage, &does_nothing);
    vantor::put_function(kPiStartDma, &dma_from_rom);
    test_support::edl::put_code_tables(rdram);

    const std::vector<uint8_t> data = sample_data();
    std::vector<uint8_t> payload;
    switch (method) {
    case 0: payload = test_support::edl::pack_stored(data); break;
    case 2: payload = test_support::edl::pack_huffman(data); break;
    default: payload = test_support::edl::pack_bytewise(data); break;
    }
    test_support::SyntheticRom rom(kBlockOffset + 0x200000);
    rom.put_bytes(kBlockOffset, test_support::edl::make_block(method, true, kResourceSize, payload));
    g_rom = &rom;
    MEM_WU(kRomBaseWord) = 0xB0000000;
    MEM_WU(kResourceTable + 16 * 1) = kBlockOffset;
    MEM_WU(kFreeMemoryStart) = kFreeMemoryValue;
    MEM_BU(kHas8MiB) = 1;

    MipsContext ctx = test_support::make_context();
    for (auto _ : state) {
        func_8001E99C(rdram, &ctx); // fresh heap, every resource unloaded
        ctx.r[mips_reg::a0] = 1;
        func_8001E764(rdram, &ctx);
        benchmark::DoNotOptimize(ctx.r[mips_reg::v0]);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kResourceSize);
    state.counters["per_20ms"] = per_retrace_pair();
    g_rom = nullptr;
}

void BM_LoadResource1MiBStored(benchmark::State& state) {
    load_resource(state, 0);
}
void BM_LoadResource1MiBHuffman(benchmark::State& state) {
    load_resource(state, 2);
}
void BM_LoadResource1MiBBytewise(benchmark::State& state) {
    load_resource(state, 3);
}
BENCHMARK(BM_LoadResource1MiBStored)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadResource1MiBHuffman)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadResource1MiBBytewise)->Unit(benchmark::kMillisecond);

} // namespace
