// Framebuffer bytes between RDRAM and the GPU, CPU side: the armed check of four tracked
// 320 x 240 16-bit framebuffers that the game left alone (snapshot and hash of 600 KB), the
// byte-swapped copy of a 640 x 480 16-bit framebuffer, and the write of a 320 x 240 16-bit
// readback into RDRAM (null device; the readback buffer is host memory); and the display-list
// side of framebuffers sampled as textures: 200 tile loads from 8 tracked framebuffers (about
// 64 TMEM regions alive), each looked up again as a tile.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "kova/framebuffer_manager.h"
#include "kova/render_target.h"
#include "kova/render_worker.h"
#include "kova/shader_library.h"
#include "kova/state.h"
#include "nerith_null/null_device.h"

namespace {

void noInterrupts() {}

void BM_CheckFramebufferChangesUnchanged(benchmark::State& bench) {
    // An 8 MB RDRAM filled with i × 7 mod 256, so the hashed bytes are not uniform.
    std::vector<uint8_t> rdram(0x800000);
    for (size_t i = 0; i < rdram.size(); i++) {
        rdram[i] = uint8_t(i * 7);
    }
    uint32_t interrupts = 0;
    Kova::State state(rdram.data(), &interrupts, &noInterrupts);
    // The framebuffers are 0x40000 (262,144) bytes apart, more than the 153,600 bytes each one
    // covers, so they do not overlap.
    for (uint32_t i = 0; i < 4; i++) {
        Kova::Framebuffer& fb = state.framebufferManager.get(0x100000 + i * 0x40000, 2, 320, 240);
        fb.hashedBytes = 320 * 240 * 2;
    }
    // The hashes are stored once from memory that is never written again, so every check finds
    // them unchanged.
    state.framebufferManager.storeRAMHashes(rdram.data());
    for (auto _ : bench) {
        // Clearing the snapshot and setting the pending flag makes each iteration run the full
        // check instead of finding it already done.
        state.currentWorkload().ramSnapshot.reset();
        state.framebufferCheckPending = true;
        state.checkFramebufferChanges();
    }
    if (!state.framebufferDiscards.empty() || !state.framebufferOperations.empty()) {
        bench.SkipWithError("a framebuffer counted as changed");
    }
    // 4 × 320 × 240 × 2 = 614,400 bytes per check.
    bench.SetBytesProcessed(int64_t(bench.iterations()) * 4 * 320 * 240 * 2);
}
BENCHMARK(BM_CheckFramebufferChangesUnchanged)->Unit(benchmark::kMicrosecond);

void BM_CopySwapped640x480(benchmark::State& bench) {
    constexpr uint32_t Size = 640 * 480 * 2;
    std::vector<uint8_t> source(Size), destination(Size);
    for (uint32_t i = 0; i < Size; i++) {
        source[i] = uint8_t(i * 13);
    }
    for (auto _ : bench) {
        Kova::copySwapped(destination.data(), source.data(), Size);
        benchmark::DoNotOptimize(destination.data());
        benchmark::ClobberMemory();
    }
    bench.SetBytesProcessed(int64_t(bench.iterations()) * Size);
}
BENCHMARK(BM_CopySwapped640x480)->Unit(benchmark::kMicrosecond);

void BM_CopyReadbackToRAM320x240(benchmark::State& bench) {
    nerith_null::NullInterface renderInterface;
    nerith_null::NullDevice device;
    Kova::ShaderLibrary library(false, false);
    library.setup(&renderInterface, &device);
    Kova::RenderWorker worker(&device, "Framebuffer Graphics", nerith::RenderCommandListType::DIRECT);
    Kova::RenderTarget target(0x100000, Kova::RenderTarget::UsageColor, {}, false);
    target.resize(&worker, 320, 240);
    Kova::FramebufferManager manager;
    Kova::Framebuffer& fb = manager.get(0x100000, 2, 320, 240);
    std::vector<uint8_t> ram(320 * 240 * 2);
    // The list is begun once, outside the loop, for all the readbacks.
    worker.commandList->begin();
    for (auto _ : bench) {
        // The readback and the uploader reset are left out of the timing; only the copy into RAM
        // is timed.
        bench.PauseTiming();
        fb.uploader.resetFrame();
        fb.readback(&worker, &target, 320, 0, 240, 0, 0, &library);
        bench.ResumeTiming();
        fb.copyReadbackToRAM(ram.data(), uint32_t(ram.size()), 320, 0, 240);
        benchmark::DoNotOptimize(ram.data());
    }
    bench.SetBytesProcessed(int64_t(bench.iterations()) * 320 * 240 * 2);
}
BENCHMARK(BM_CopyReadbackToRAM320x240)->Unit(benchmark::kMicrosecond);

void BM_TrackedLoadsAndLookups(benchmark::State& bench) {
    std::vector<uint8_t> rdram(0x800000);
    uint32_t interrupts = 0;
    Kova::State state(rdram.data(), &interrupts, &noInterrupts);
    Kova::FramebufferManager& manager = state.framebufferManager;
    // Eight framebuffers, each given the next write timestamp.
    for (uint32_t i = 0; i < 8; i++) {
        Kova::Framebuffer& fb = manager.get(0x100000 + i * 0x40000, 2, 320, 240);
        fb.writeTimestamp = manager.nextWriteTimestamp();
    }
    Kova::RDP& rdp = *state.rdp;
    uint32_t regions = 0;
    for (auto _ : bench) {
        // Both lists are emptied on each iteration so they do not grow across iterations.
        state.currentWorkload().drawData.loadOperations.clear();
        state.framebufferOperations.clear();
        for (uint32_t i = 0; i < 200; i++) {
            // i = 0 gives 0 and i = 63 gives 504; i = 64 wraps back to 0. That gives 64 distinct
            // TMEM offsets across the 200 loads.
            const uint32_t tmem = (i * 8) % 512;
            // i % 8 steps through the eight framebuffers in turn.
            rdp.setTextureImage(0, 2, 320, 0x100000 + (i % 8) * 0x40000);
            rdp.setTile(7, 0, 2, 1, uint16_t(tmem), 0, 0, 0, 0, 0, 0, 0);
            // Each load covers rows row to row + 7 in coordinates shifted left by two. For
            // example, i = 1 loads rows 7 to 14.
            const uint16_t row = uint16_t((i * 7) % 200);
            rdp.loadTile(7, 0, uint16_t(row << 2), 3 << 2, uint16_t((row + 7) << 2));
            // Looks up the same TMEM span, tmem to tmem + 8, that the load above just wrote.
            const Kova::TileCopyMatch match = manager.findTileCopyForTile(tmem, tmem + 8, 4, 2, 0, false, 0);
            benchmark::DoNotOptimize(match);
        }
        // Only the last iteration's region count is reported.
        regions = uint32_t(manager.TMEMRegions.size());
    }
    bench.counters["regions"] = double(regions);
}
BENCHMARK(BM_TrackedLoadsAndLookups)->Unit(benchmark::kMicrosecond);

} // namespace
