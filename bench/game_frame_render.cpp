// The whole frame of a level on the machine's Vulkan driver (lavapipe here): the game's own
// drawing code writes the frame's display list (the frame header, the test frame's level
// geometry with a texture load, two objects, a text line and a heads-up display panel, the
// tracked-object matching), the interpreter walks it through the F3DEX2 command set and the
// full sync flushes it into the workload ring, and the workload thread's work draws it (GPU
// uploads, vertex passes, the framebuffer renderer's recording and execution, the GPU wait).
// Reported per frame beside the measured time: the game's own time ("game_ms"), the
// interpretation with the flush ("interpret_flush_ms"), the drawing ("draw_ms") and the
// renderer's CPU time of the drawing as its "Renderer (CPU)" timer has it
// ("renderer_cpu_ms"). Specialised shaders are not compiled: draws use the ubershaders.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <draw_testing/frame.h>
#include <game/render/functions.h>
#include <test_support/game_memory.h>
#include <vantor/display_list_patches.h>

#include "kova/display_list.h"
#include "kova/queue_shared_state.h"
#include "kova/render_worker.h"
#include "kova/shader_cache.h"
#include "kova/shader_library.h"
#include "kova/state.h"
#include "kova/testing/fake_texture_cache.h"
#include "kova/testing/state_setup.h"
#include "kova/workload.h"
#include "vulkan_device.h"

namespace {

// The stand-in microcode whose text and data prefixes the database row hashes, and the
// frame's colour and depth images (physical addresses above the test frame's data).
constexpr uint32_t kText = 0x00780000, kData = 0x00782000;
constexpr uint32_t kColor = 0x00700000, kDepth = 0x00740000;

void noInterrupts() {}

Kova::dxc::HResult noCompiler(const Kova::dxc::Guid&, const Kova::dxc::Guid&, void**) {
    return Kova::dxc::Fail;
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// The game's frame: the header, the images and the view's scissor as the frame start
// writes them, the test frame's drawing, the tracked objects' matching, a full sync.
void writeGameFrame(uint8_t* rdram, draw_testing::TestFrame& frame) {
    using game::render::write_command;
    vantor::mem_wu(rdram, game::render::kListCursor) = draw_testing::TestFrame::kList;
    vantor::reset_display_list_patches();
    vantor::begin_frame_display_list(rdram);
    write_command(rdram, 0xFF10013F, kColor);
    write_command(rdram, 0xFE000000, kDepth);
    write_command(rdram, 0xED000000, 320 << 14 | 240 << 2);
    frame.draw_at_cursor();
    vantor::match_tracked_objects(rdram);
    write_command(rdram, 0xE9000000, 0);
    write_command(rdram, 0xDF000000, 0);
}

void BM_LevelFrameOnVulkan(benchmark::State& bench) {
    kova_test::VulkanDevice vulkan(false);
    if (vulkan.device == nullptr) {
        bench.SkipWithError("no Vulkan device");
        return;
    }
    nerith::RenderDevice* device = vulkan.device.get();

    test_support::reset_memory_image();
    uint8_t* rdram = test_support::shared_memory_image();
    MipsContext ctx = test_support::make_context();
    draw_testing::TestFrame frame(rdram, &ctx);
    for (uint32_t i = 0; i < 0x40; i++) {
        rdram[kText + i] = uint8_t(i * 5 + 3);
        rdram[kData + i] = uint8_t(i * 9 + 1);
    }
    const Kova::GBIVersion version{"F3DEX2 game", Kova::GBIFamily::F3DEX2, {0, 0, 0, 0}, false};
    Kova::GBIDatabase database;
    database.text = {{0x40, XXH3_64bits(rdram + kText, 0x40), {&version}}};
    database.data = {{0x40, XXH3_64bits(rdram + kData, 0x40), {&version}}};

    {
        Kova::ShaderLibrary library(false, false);
        library.setup(vulkan.renderInterface.get(), device);
        Kova::ShaderCache shaderCache(0, 4, {}, noCompiler);
        shaderCache.setup(device, nerith::RenderShaderFormat::SPIRV, &library, nerith::RenderMultisampling());
        shaderCache.getUbershaderPipelines()->waitForPipelines();
        Kova::RenderWorker frameWorker(device, "Framebuffer Graphics", nerith::RenderCommandListType::DIRECT);
        Kova::RenderWorker workloadWorker(device, "Workload Graphics", nerith::RenderCommandListType::DIRECT);
        std::unique_ptr<Kova::BufferUploader> stateUploaders[3], queueUploaders[3];
        for (uint32_t i = 0; i < 3; i++) {
            stateUploaders[i] = std::make_unique<Kova::BufferUploader>(device);
            queueUploaders[i] = std::make_unique<Kova::BufferUploader>(device);
        }
        kova_testing::FakeTextureCache textures(device, &library);

        Kova::QueueSharedState shared;
        Kova::WorkloadQueueSetup setup;
        setup.device = device;
        setup.worker = &workloadWorker;
        for (uint32_t i = 0; i < 3; i++) {
            setup.uploaders[i] = queueUploaders[i].get();
        }
        setup.sharedQueueState = &shared;
        setup.shaderCache = &shaderCache;
        setup.textureCache = &textures;
        setup.shaderLibrary = &library;
        Kova::WorkloadQueue queue;
        queue.createComponents(setup);

        Kova::DisplayListInterpreter interpreter(database);
        uint32_t interrupts = 0;
        auto state = std::make_unique<Kova::State>(rdram, &interrupts, &noInterrupts);
        interpreter.setState(state.get());
        kova_testing::setUpState(*state, {&interpreter,
                                          device,
                                          &frameWorker,
                                          &library,
                                          {stateUploaders[0].get(), stateUploaders[1].get(), stateUploaders[2].get()},
                                          &queue,
                                          &shaderCache,
                                          &textures});
        // The workload thread draws the frame: no render to RAM in the flush.
        state->context.emulatorConfig->renderToRAM = false;

        double game = 0, interpret = 0, draw = 0;
        uint32_t drawCalls = 0;
        const uint32_t list = draw_testing::TestFrame::kList & 0x1FFFFFFF;
        const auto oneFrame = [&] {
            auto start = std::chrono::steady_clock::now();
            writeGameFrame(rdram, frame);
            game += millisecondsSince(start);

            start = std::chrono::steady_clock::now();
            interpreter.loadUcodeGBI(kText, kData, true);
            interpreter.processDisplayLists(list, rdram + list);
            interpret += millisecondsSince(start);

            start = std::chrono::steady_clock::now();
            const uint32_t index = queue.lastWorkloadIndex();
            Kova::Workload& workload = queue.workloads[index];
            drawCalls = workload.drawCallCount;
            queue.updateFrameSettings(workload);
            Kova::RenderTargetKey key;
            int32_t pair = -1;
            queue.findDisplayedFramebuffer(workload, key, pair);
            queue.processWorkload(index, Kova::WorkloadQueue::singleFrameWeights(workload), 1.0 / 30.0, key, pair,
                                  nullptr, 0);
            draw += millisecondsSince(start);
        };
        // Every slot of the ring once, so that targets, pipelines and buffers exist.
        for (uint32_t i = 0; i < 2 * Kova::WorkloadQueue::Size; i++) {
            oneFrame();
        }
        game = interpret = draw = 0;
        for (auto _ : bench) {
            oneFrame();
        }
        const double frames = double(bench.iterations());
        bench.counters["game_ms"] = game / frames;
        bench.counters["interpret_flush_ms"] = interpret / frames;
        bench.counters["draw_ms"] = draw / frames;
        bench.counters["renderer_cpu_ms"] = queue.rendererCPUTimer.snapshot().average();
        bench.counters["draw_calls"] = drawCalls;

        state->setWorkloadQueue(nullptr);
        kova_testing::releaseWorkloadBuffers(queue);
        state.reset();
    }
}
BENCHMARK(BM_LevelFrameOnVulkan)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
