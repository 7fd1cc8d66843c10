// A heavy frame in the game's encoding through the display-list interpreter: 3,000
// vertices in loads of 10, 2,000 triangles in 300 draw calls (a geometry-mode change splits
// every call), 50 texture rectangles each after a tile load, then the full sync. Reports
// the time per command and per vertex and the allocations per frame once the ring of four
// workloads has been filled once. Also the TMEM replay of one 4 KB tile load, and one scaled
// 320 x 240 background of the sprite microcode at scale 0.75 (fast path off): its strips of
// RDP work (tile set-ups, loads and texture rectangles) generated alone, and the whole list
// through the interpreter, the RDP and the full sync's flush. And hostile lists that loop
// until the frame's bounds end them.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <xxhash.h>

#include <kova/display_list.h>
#include <kova/s2dex.h>
#include <kova/state.h>
#include <kova/workload.h>
#include <test_support/display_list_builder.h>
#include <vantor/memory.h>

#include "allocation_count.h"

namespace {

using test_support::DisplayListBuilder;

constexpr uint32_t TextAddress = 0x00100000;
constexpr uint32_t DataAddress = 0x00101000;
constexpr uint32_t ListAddress = 0x00200000;
constexpr uint32_t MatrixAddress = 0x00300000;
constexpr uint32_t ViewportAddress = 0x00300200;
constexpr uint32_t VertexAddress = 0x00310000;
constexpr uint32_t TextureAddress = 0x00400000;
constexpr uint32_t VertexCount = 3000;
constexpr uint32_t CallCount = 300;
constexpr uint32_t RectangleCount = 50;

const Kova::GBIVersion F3DEX2{"F3DEX2 bench", Kova::GBIFamily::F3DEX2, {0, 0, 0, 0}, false};

void noInterrupts() {}

// An interpreter and its state over `rdram` whose database knows the microcode at TextAddress
// and DataAddress as `version`; run() interprets the list at ListAddress once.
struct ListRunner {
    ListRunner(uint8_t* memory, const Kova::GBIVersion& version)
        : rdram(memory), state(memory, &interrupts, &noInterrupts),
          interpreter(Kova::GBIDatabase{{{0x40, XXH3_64bits(memory + TextAddress, 0x40), {&version}}},
                                        {{0x40, XXH3_64bits(memory + DataAddress, 0x40), {&version}}}}) {
        interpreter.setState(&state);
        state.setInterpreter(&interpreter);
    }
    void run() {
        state.rsp->reset();
        interpreter.loadUcodeGBI(TextAddress, DataAddress, true);
        interpreter.processDisplayLists(ListAddress, rdram + ListAddress);
    }
    // Once round the workload queue and one more, so that every slot has been used.
    void warmUp() {
        for (uint32_t i = 0; i < Kova::WorkloadQueue::Size + 1; i++) {
            run();
        }
    }

    uint8_t* rdram;
    uint32_t interrupts = 0;
    Kova::State state;
    Kova::DisplayListInterpreter interpreter;
};

DisplayListBuilder heavyFrame() {
    DisplayListBuilder b;
    b.enableExtended()
        .colorImage(0, 2, 320, 0x00500000)
        .depthImage(0x00540000)
        .alignedScissor(0, 2048, 2048, 0, 0, 320 << 2, 240 << 2)
        .matrix(MatrixAddress + 0x100, 0x04 | 0x02 | 0x01)
        .viewport(ViewportAddress)
        .otherMode(0, 0)
        .combine(0, 0)
        .texture(0, 0, true, 0xFFFF, 0xFFFF)
        .textureImage(0, 2, 32, TextureAddress)
        .tile(0, 0, 2, 8, 0, 5, 5)
        .tileSize(0, 0, 0, 31 << 2, 31 << 2);
    uint32_t vertex = 0;
    for (uint32_t call = 0; call < CallCount; call++) {
        if (call % 10 == 0) {
            b.matrix(MatrixAddress + 0x40 * ((call / 10) % 4), 0x02 | 0x01);
        }
        b.geometryMode(call % 2 == 0 ? 0 : 0x00020000u, call % 2 == 0 ? 0x00020000u : 0);
        b.vertices(VertexAddress + 16 * vertex, 10, 0);
        vertex += 10;
        const uint32_t count = (call + 1) * 2000 / CallCount - call * 2000 / CallCount;
        uint32_t t = 0;
        for (; t + 1 < count; t += 2) {
            b.triangles(t, t + 1, t + 2, t + 1, t + 2, t + 3);
        }
        if (t < count) {
            b.triangle(t, t + 1, t + 2);
        }
        if (call % (CallCount / RectangleCount) == 0) {
            b.pipeSync()
                .tile(7, 0, 2, 0, 0)
                .loadTile(7, 0, 0, 31 << 2, 31 << 2)
                .combine(0x00000020u, 0)
                .textureRect(0, (call % 280) << 2, 8 << 2, ((call % 280) + 32) << 2, 40 << 2, 0, 0, 1024, 1024)
                .combine(0, 0);
        }
    }
    b.fullSync().end();
    return b;
}

void BM_InterpretHeavyFrame(benchmark::State& bench) {
    std::vector<uint8_t> memory(0x01000000);
    uint8_t* rdram = memory.data();
    for (uint32_t i = 0; i < 0x40; i++) {
        rdram[TextAddress + i] = uint8_t(i * 3 + 1);
        rdram[DataAddress + i] = uint8_t(i * 11 + 7);
    }
    const float perspective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, -1, 0, 0, -2, 0};
    DisplayListBuilder::putMatrix(rdram, MatrixAddress + 0x100, perspective);
    for (uint32_t i = 0; i < 4; i++) {
        const float translation[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, float(i), 0, 0, 1};
        DisplayListBuilder::putMatrix(rdram, MatrixAddress + 0x40 * i, translation);
    }
    DisplayListBuilder::putViewport(rdram, ViewportAddress, 640, 480, 512, 640, 480, 512);
    for (uint32_t v = 0; v < VertexCount; v++) {
        DisplayListBuilder::putVertex(rdram, VertexAddress + 16 * v, int(v % 40) - 20, int(v % 30) - 15,
                                      -20 - int(v % 7), int(v) * 32, int(v) * 16, 0xFFFFFFFFu);
    }
    const DisplayListBuilder frame = heavyFrame();
    frame.write(rdram, ListAddress);

    ListRunner runner(rdram, F3DEX2);
    runner.warmUp();
    const uint64_t allocationsBefore = bench::allocationCount();
    for (auto _ : bench) {
        runner.run();
    }
    const double frames = double(bench.iterations());
    bench.counters["allocations_per_frame"] = double(bench::allocationCount() - allocationsBefore) / frames;
    bench.counters["commands"] = double(frame.size());
    bench.counters["time_per_command"] =
        benchmark::Counter(double(frame.size()) * frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    bench.counters["time_per_vertex"] =
        benchmark::Counter(double(VertexCount) * frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_InterpretHeavyFrame)->Unit(benchmark::kMicrosecond);

// The replay of one tile load filling TMEM: 64 lines of 64 bytes (32 16-bit texels).
void BM_ReplayTileLoad4KB(benchmark::State& bench) {
    std::vector<uint8_t> memory(0x00100000);
    for (uint32_t i = 0; i < 0x4000; i++) {
        memory[0x10000 + i] = uint8_t(i * 7);
    }
    uint32_t interrupts = 0;
    Kova::State state(memory.data(), &interrupts, &noInterrupts);
    Kova::TileDescriptor tile;
    tile.siz = 2;
    tile.line = 8;
    tile.lrs = 31 << 2;
    tile.lrt = 63 << 2;
    const Kova::TextureImage image{0x10000, 0, 2, 32};
    for (auto _ : bench) {
        state.rdp->loadTileOperation(tile, image, false);
        benchmark::DoNotOptimize(state.rdp->tmem[4095]);
    }
    bench.SetBytesProcessed(int64_t(bench.iterations()) * 4096);
}
BENCHMARK(BM_ReplayTileLoad4KB);

const Kova::GBIVersion S2DEX2{"S2DEX2 bench", Kova::GBIFamily::S2DEX2, {0, 0, 0, 0}, false};

void BM_ScaledBackground(benchmark::State& bench) {
    constexpr uint32_t Background = 0x00300000;
    std::vector<uint8_t> memory(0x01000000);
    uint8_t* rdram = memory.data();
    for (uint32_t i = 0; i < 0x40; i++) {
        rdram[TextAddress + i] = uint8_t(i * 5 + 2);
        rdram[DataAddress + i] = uint8_t(i * 13 + 1);
    }
    const auto half = [&](uint32_t offset, uint16_t value) {
        std::memcpy(rdram + ((Background + offset) ^ 2), &value, 2);
    };
    half(2, 320 << 2);  // image width
    half(6, 320 << 2);  // frame width
    half(10, 240 << 2); // image height
    half(14, 240 << 2); // frame height
    const uint32_t image = TextureAddress;
    std::memcpy(rdram + Background + 16, &image, 4);
    rdram[(Background + 23) ^ 3] = 2; // 16-bit texels
    half(28, 768);                    // scale 0.75
    half(30, 768);
    DisplayListBuilder list;
    list.colorImage(0, 2, 320, 0x00500000)
        .scissor(0, 0, 320 << 2, 240 << 2)
        .raw(0xEF000000u | 0x002000u, 0) // bilinear filtering
        .raw(0x09000000u, Background)
        .fullSync()
        .end();
    list.write(rdram, ListAddress);

    ListRunner runner(rdram, S2DEX2);
    runner.state.context.enhancementConfig->framebufferFastPath = false;
    runner.warmUp();
    for (auto _ : bench) {
        runner.run();
    }
}
BENCHMARK(BM_ScaledBackground)->Unit(benchmark::kMicrosecond);

// Hostile lists, each a short loop that never reaches its end, walked into one frame and
// flushed: (0) two colour images in turn with one triangle in each (seven commands, 56
// bytes), which starts a framebuffer pair at every triangle; (1) a copied background that
// names an image of 16,383 x 16,383 16-bit texels (512 MiB) at address 0, hashed whole and
// then loaded in strips of 16 lines of 32 KB. Each ends at the frame's bounds; the counters
// show what the frame held.
void BM_HostileList(benchmark::State& bench) {
    constexpr uint32_t Background = 0x00300000;
    uint8_t* rdram = vantor::reserve_memory_image();
    if (rdram == nullptr) {
        bench.SkipWithError("cannot reserve the memory image");
        return;
    }
    for (uint32_t i = 0; i < 0x40; i++) {
        rdram[TextAddress + i] = uint8_t(i * 7 + 3);
        rdram[DataAddress + i] = uint8_t(i * 9 + 5);
    }
    const bool background = bench.range(0) != 0;
    DisplayListBuilder list;
    if (background) {
        const auto half = [&](uint32_t offset, uint16_t value) {
            std::memcpy(rdram + ((Background + offset) ^ 2), &value, 2);
        };
        half(2, 0xFFFC);    // image width
        half(6, 320 << 2);  // frame width
        half(10, 0xFFFC);   // image height
        half(14, 240 << 2); // frame height
        half(30, 16 << 2);  // strip height
        rdram[(Background + 23) ^ 3] = 2;
        list.raw(0x0A000000u, Background).raw(0xDE010000u, ListAddress);
    } else {
        list.vertices(VertexAddress, 3, 0)
            .colorImage(0, 2, 320, 0x00500000)
            .triangle(0, 1, 2)
            .colorImage(0, 2, 320, 0x00580000)
            .triangle(0, 1, 2)
            .pipeSync()
            .raw(0xDE010000u, ListAddress + 8);
    }
    list.write(rdram, ListAddress);

    ListRunner runner(rdram, background ? S2DEX2 : F3DEX2);
    // Each walk reports its end with one line: keep them out of the figures' output.
    std::fflush(stderr);
    const int savedError = dup(STDERR_FILENO);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDERR_FILENO);
    for (auto _ : bench) {
        runner.run();
    }
    std::fflush(stderr);
    dup2(savedError, STDERR_FILENO);
    close(savedError);
    close(null);
    const Kova::Workload& frame = runner.state.workloadQueue->workloads[runner.state.workloadQueue->lastWorkloadIndex()];
    bench.counters["pairs"] = double(frame.pairCount);
    bench.counters["draw_calls"] = double(frame.drawCallCount);
    bench.counters["hashed_MiB"] = double(frame.hashedImageBytes) / double(1 << 20);
    bench.counters["tmem_load_MiB"] = double(frame.tmemLoadBytes) / double(1 << 20);
    vantor::release_memory_image(rdram);
}
BENCHMARK(BM_HostileList)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Counts the strips' work.
class CountingCommands final : public Kova::BackgroundCommands {
public:
    void setTextureImage(uint8_t, uint8_t, uint16_t, uint32_t) override { calls++; }
    void setTile(uint8_t, uint8_t, uint8_t, uint16_t, uint16_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t,
                 uint8_t) override {
        calls++;
    }
    void setTileSize(uint8_t, uint16_t, uint16_t, uint16_t, uint16_t) override { calls++; }
    void loadTile(uint8_t, uint16_t, uint16_t, uint16_t, uint16_t) override { loads++; }
    void texRect(int32_t, int32_t, int32_t, int32_t, uint8_t, int16_t, int16_t, int16_t, int16_t, bool) override {
        rectangles++;
    }
    void setTileTextureHash(uint8_t, uint64_t) override {}
    void clearTileTextureHash(uint8_t) override {}
    bool hashRDRAMTile(uint8_t, uint16_t, uint16_t, uint16_t, uint16_t, uint8_t, uint8_t, uint16_t, uint16_t,
                       uint64_t&) override {
        return false;
    }
    bool canLoadFromFramebuffer(uint8_t, uint16_t, uint16_t, uint16_t, uint16_t) override { return false; }
    void beginCallGroup(uint64_t) override {}
    void endCallGroup() override {}
    uint64_t calls = 0, loads = 0, rectangles = 0;
};

void BM_ScaledBackgroundStrips(benchmark::State& bench) {
    Kova::BackgroundRecord bg;
    bg.imageWidth = bg.frameWidth = 320 << 2;
    bg.imageHeight = bg.frameHeight = 240 << 2;
    bg.imagePixelSize = 2;
    bg.scaleX = bg.scaleY = 768;
    Kova::BackgroundSettings settings;
    settings.imageBase = TextureAddress;
    settings.scissor = {0, 0, 320 << 2, 240 << 2};
    settings.otherModeH = 0x2000;
    settings.framebufferFastPath = false;
    CountingCommands commands;
    for (auto _ : bench) {
        Kova::drawScaledBackground(bg, settings, commands);
    }
    const double runs = double(bench.iterations());
    bench.counters["loads"] = double(commands.loads) / runs;
    bench.counters["rectangles"] = double(commands.rectangles) / runs;
}
BENCHMARK(BM_ScaledBackgroundStrips);

} // namespace
