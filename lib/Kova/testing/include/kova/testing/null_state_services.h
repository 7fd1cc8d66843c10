#pragma once
// What a state needs to record and flush workloads on the null device: the framebuffer
// worker, three uploaders, a shader cache without compile threads (submitted descriptions
// stay queued, where tests count them), the synchronous test texture cache, a workload queue
// that is not running (each submitted slot counts as processed at once) and the user and
// enhancement configurations.
#include <kova/display_list.h>
#include <kova/render_worker.h>
#include <kova/shader_cache.h>
#include <kova/shader_library.h>
#include <kova/state.h>
#include <kova/testing/fake_texture_cache.h>
#include <kova/testing/state_setup.h>
#include <kova/user_configuration.h>
#include <kova/workload.h>
#include <nerith_null/null_device.h>

namespace kova_testing {

inline Kova::dxc::HResult noShaderCompiler(const Kova::dxc::Guid&, const Kova::dxc::Guid&, void**) {
    return Kova::dxc::Fail;
}

struct NullStateServices {
    nerith_null::NullDevice device;
    Kova::ShaderLibrary library{false, false};
    Kova::RenderWorker worker{&device, "Framebuffer Graphics", nerith::RenderCommandListType::DIRECT};
    Kova::BufferUploader uploaders[3] = {Kova::BufferUploader(&device), Kova::BufferUploader(&device),
                                         Kova::BufferUploader(&device)};
    Kova::ShaderCache shaderCache{0, 0, {}, noShaderCompiler};
    FakeTextureCache textures{&device, &library};
    Kova::WorkloadQueue queue;
    Kova::UserConfiguration user;
    Kova::EnhancementConfiguration enhancement;

    // Sets the state up on these services, walking lists with `interpreter`.
    void connect(Kova::State& state, Kova::DisplayListInterpreter* interpreter) {
        setUpState(state, {interpreter, &device, &worker, &library, {&uploaders[0], &uploaders[1], &uploaders[2]},
                           &queue, &shaderCache, &textures, &user, &enhancement});
    }
};

} // namespace kova_testing
