// Recording a heavy frame on the display-list side: 3,000 vertices in loads of 10, 2,000
// triangles in 300 draw calls (a geometry-mode change splits every call), a modelview load
// every 10 calls, lighting on every other call, then the full sync. Reports the time per
// vertex and per triangle and the allocations per frame once the ring of four workloads
// has been filled once.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "allocation_count.h"
#include "kova/state.h"

namespace {

// These two bits are the values given to MatrixProjection and MatrixLoad in the GBI constants
// below, so the flags passed to setMatrix are read with that meaning.
constexpr uint32_t ProjectionBit = 0x01;
constexpr uint32_t LoadBit = 0x02;
constexpr uint32_t Lighting = 0x00020000;
constexpr uint32_t MatrixAddress = 0x10000;
constexpr uint32_t ViewportAddress = 0x11000;
constexpr uint32_t LightAddress = 0x11100;
constexpr uint32_t VertexAddress = 0x20000;
// 3,000 vertices = 300 calls × one load of 10.
constexpr uint32_t VertexCount = 3000;
constexpr uint32_t CallCount = 300;

void noInterrupts() {}

// Writes the low 16 bits of value. XOR with 2 swaps the halfword into the other half of its 4-byte
// word: a write to 0x20000 lands at 0x20002.
void putHalf(std::vector<uint8_t>& memory, uint32_t address, int32_t value) {
    const int16_t half = int16_t(value);
    std::memcpy(memory.data() + (address ^ 2), &half, 2);
}

// Stores each element as 16.16 fixed point, row by row, with the integer halves in the first 32
// bytes and the fraction halves in the next 32. For example, -2.0 gives -131072, so the integer
// half is -2 and the fraction half is 0.
void putFixedMatrix(std::vector<uint8_t>& memory, uint32_t address, const Kova::float4x4& m) {
    for (int i = 0; i < 16; i++) {
        const int32_t fixed = int32_t(std::lround(double(m[i / 4][i % 4]) * 65536.0));
        putHalf(memory, address + 2 * uint32_t(i), fixed >> 16);
        putHalf(memory, address + 32 + 2 * uint32_t(i), fixed & 0xFFFF);
    }
}

void recordFrame(Kova::State& state, const Kova::GBI& gbi) {
    Kova::RSP& rsp = *state.rsp;
    // The reset comes first, so every recorded frame starts from the same RSP state whatever the
    // previous frame left.
    rsp.reset();
    rsp.setGBI(&gbi);
    rsp.setColorImage(0, 2, 320, 0x100000);
    rsp.setDepthImage(0x200000);
    rsp.setMatrix(MatrixAddress + 0x100, ProjectionBit | LoadBit);
    rsp.setViewport(ViewportAddress);
    rsp.setLight(0, LightAddress);
    rsp.setLight(1, LightAddress + 16);
    rsp.setLightCount(1);
    uint32_t vertex = 0;
    uint32_t triangles = 0;
    for (uint32_t call = 0; call < CallCount; call++) {
        if (call % 10 == 0) {
            // Cycles through the four 64-byte matrices: call 0 loads 0x10000, call 10 loads
            // 0x10040, and call 40 loads 0x10000 again. The projection at +0x100 sits just past
            // them.
            rsp.setMatrix(MatrixAddress + 0x40 * ((call / 10) % 4), LoadBit);
        }
        if (call % 2 == 0) {
            rsp.setGeometryMode(Lighting);
        } else {
            rsp.clearGeometryMode(Lighting);
        }
        // Each call loads the next 10 vertices at 16 bytes each, so call 299 loads vertices 2990
        // to 2999, the last of the 3,000.
        rsp.setVertex(VertexAddress + 16 * vertex, 10, 0);
        vertex += 10;
        // 2,000 triangles over 300 calls: 6 or 7 per call.
        const uint32_t count = (call + 1) * 2000 / CallCount - call * 2000 / CallCount;
        for (uint32_t t = 0; t < count; t++) {
            // With at most 7 triangles per call, the largest index is 8 (t = 6 gives 6, 7, 8),
            // which stays inside the 10 vertices just loaded.
            rsp.drawTriangle(t, t + 1, t + 2 + (t % 2));
        }
        triangles += count;
    }
    state.fullSync();
    benchmark::DoNotOptimize(triangles);
}

void BM_RecordHeavyFrame(benchmark::State& bench) {
    // 4 MB of memory. The matrices, viewport, lights and vertices written below all lie under
    // 0x30000.
    std::vector<uint8_t> memory(0x400000);
    const Kova::float4x4 perspective{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, -1}, {0, 0, -2, 0}};
    putFixedMatrix(memory, MatrixAddress + 0x100, perspective);
    for (uint32_t i = 0; i < 4; i++) {
        putFixedMatrix(memory, MatrixAddress + 0x40 * i,
                       {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {float(i), 0, 0, 1}});
    }
    const int viewport[8] = {640, 480, 512, 0, 640, 480, 512, 0};
    for (uint32_t i = 0; i < 8; i++) {
        putHalf(memory, ViewportAddress + 2 * i, viewport[i]);
    }
    // Each light's value is written twice, at offsets 0 and 4. Byte 9 is then set, with XOR 3
    // placing it at byte 10 of the stored word.
    const uint32_t lights[2] = {0xFF800000u, 0x20202000u};
    for (uint32_t i = 0; i < 2; i++) {
        std::memcpy(memory.data() + LightAddress + 16 * i, &lights[i], 4);
        std::memcpy(memory.data() + LightAddress + 16 * i + 4, &lights[i], 4);
        memory[(LightAddress + 16 * i + 9) ^ 3] = 127;
    }
    // x runs from -20 to 19, y from -15 to 14 and z from -26 to -20. The halves at offsets 8 and
    // 10 keep only the low 16 bits of v × 32 and v × 16.
    for (uint32_t v = 0; v < VertexCount; v++) {
        const uint32_t address = VertexAddress + 16 * v;
        putHalf(memory, address, int32_t(v % 40) - 20);
        putHalf(memory, address + 2, int32_t(v % 30) - 15);
        putHalf(memory, address + 4, -20 - int32_t(v % 7));
        putHalf(memory, address + 8, int32_t(v) * 32);
        putHalf(memory, address + 10, int32_t(v) * 16);
    }

    Kova::GBI gbi;
    gbi.family = Kova::GBIFamily::F3D;
    // The first two constants must equal ProjectionBit and LoadBit, or the setMatrix flags used in
    // recordFrame would mean something else.
    gbi.constants = {{Kova::GBIConstant::MatrixProjection, ProjectionBit},
                     {Kova::GBIConstant::MatrixLoad, LoadBit},
                     {Kova::GBIConstant::MatrixPush, 0x04},
                     {Kova::GBIConstant::CullFront, 0x1000},
                     {Kova::GBIConstant::CullBack, 0x2000},
                     {Kova::GBIConstant::CullBoth, 0x3000},
                     {Kova::GBIConstant::ShadingSmooth, 0x200}};
    uint32_t interrupts = 0;
    Kova::State state(memory.data(), &interrupts, &noInterrupts);
    state.rdp->setScissor(0, 0, 0, 1280, 960);
    // Every slot of the ring once, so that each workload's storage has grown.
    for (uint32_t i = 0; i < Kova::WorkloadQueue::Size + 1; i++) {
        recordFrame(state, gbi);
    }

    const uint64_t allocationsBefore = bench::allocationCount();
    for (auto _ : bench) {
        recordFrame(state, gbi);
    }
    const double frames = double(bench.iterations());
    bench.counters["allocations_per_frame"] = double(bench::allocationCount() - allocationsBefore) / frames;
    // kIsRate together with kInvert reports seconds per vertex rather than vertices per second;
    // the triangle counter does the same with the fixed 2,000.
    bench.counters["time_per_vertex"] =
        benchmark::Counter(double(VertexCount) * frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    bench.counters["time_per_triangle"] =
        benchmark::Counter(2000.0 * frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_RecordHeavyFrame)->Unit(benchmark::kMicrosecond);

} // namespace
