#pragma once
// Sets a state up on the services a test or benchmark made: the interpreter that walks its
// lists, the device with the framebuffer worker, the shader library and cache, three
// uploaders, the workload queue and the texture cache; the configurations are the state's
// own unless given.
#include <kova/display_list.h>
#include <kova/state.h>
#include <kova/workload.h>

namespace kova_testing {

struct StateServices {
    Kova::DisplayListInterpreter* interpreter = nullptr;
    nerith::RenderDevice* device = nullptr;
    Kova::RenderWorker* framebufferWorker = nullptr;
    const Kova::ShaderLibrary* shaderLibrary = nullptr;
    Kova::BufferUploader* uploaders[3] = {};
    Kova::WorkloadQueue* workloadQueue = nullptr;
    Kova::ShaderCache* shaderCache = nullptr;
    Kova::TextureServices* textureCache = nullptr;
    Kova::UserConfiguration* userConfig = nullptr;
    Kova::EnhancementConfiguration* enhancementConfig = nullptr;
};

inline void setUpState(Kova::State& state, const StateServices& services) {
    Kova::StateContext context;
    context.interpreter = services.interpreter;
    context.device = services.device;
    context.framebufferWorker = services.framebufferWorker;
    context.shaderLibrary = services.shaderLibrary;
    for (uint32_t i = 0; i < 3; i++) {
        context.uploaders[i] = services.uploaders[i];
    }
    context.workloadQueue = services.workloadQueue;
    context.shaderCache = services.shaderCache;
    context.textureCache = services.textureCache;
    context.userConfig = services.userConfig;
    context.enhancementConfig = services.enhancementConfig;
    state.setup(context);
}

// Releases the GPU buffers of every workload of the queue, before the device that made them
// goes.
inline void releaseWorkloadBuffers(Kova::WorkloadQueue& queue) {
    for (Kova::Workload& w : queue.workloads) {
        for (Kova::BufferPair& pair : w.drawBuffers) {
            // The formatted views go before the buffer they view: assigning an empty pair
            // would release the GPU buffer first.
            pair.views.clear();
            pair = Kova::BufferPair();
        }
        for (Kova::OutputBuffer& output : w.outputBuffers) {
            output.buffer.reset();
        }
    }
}

} // namespace kova_testing
