// The inspector's per-frame work: the gizmo context's end of frame with 10,000 sorted
// triangles in 4 layers, and a frame of tool windows with one window on the renderer's
// own window (lavapipe under Xvfb here; needs an X display).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include <imgui.h>

#include <kova/application.h>
#include <kova/gizmo.h>

namespace {

void BM_GizmoEndFrameSortedTriangles(benchmark::State& state) {
    constexpr uint32_t layers = 4;
    constexpr uint32_t triangles = 10000;
    Kova::GizmoContext context;
    for (uint32_t layer = 1; layer < layers; layer++) {
        context.pushLayerId(layer);
    }
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-100.0f, 100.0f);
    std::vector<Kova::GizmoContext::Vertex> vertices(triangles * 3);
    for (Kova::GizmoContext::Vertex& vertex : vertices) {
        vertex = {{coordinate(random), coordinate(random), coordinate(random), 1.0f}, 0xFFFFFFFFu};
    }
    for (auto _ : state) {
        state.PauseTiming();
        context.beginFrame();
        for (uint32_t t = 0; t < triangles; t++) {
            Kova::GizmoContext::VertexList& list = context.sortedList(t % layers, Kova::GizmoContext::Triangles);
            list.insert(list.end(), &vertices[t * 3], &vertices[t * 3] + 3);
        }
        state.ResumeTiming();
        context.endFrame();
        benchmark::DoNotOptimize(context.drawLists.data());
    }
}
BENCHMARK(BM_GizmoEndFrameSortedTriangles)->Unit(benchmark::kMillisecond);

void noInterrupts() {}

void BM_InspectorFrameWithOneWindow(benchmark::State& state) {
    if (std::getenv("DISPLAY") == nullptr) {
        state.SkipWithError("no X display (run under xvfb-run)");
        return;
    }
    setenv("SDL_VIDEODRIVER", "x11", 1);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kova-inspector-bench";
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    std::vector<uint8_t> rdram(0x800000);
    uint32_t interruptRegister = 0;
    std::array<uint32_t, 14> registers{};
    Kova::Application::Core core;
    core.rdram = rdram.data();
    core.rdramSize = uint32_t(rdram.size());
    core.interruptRegister = &interruptRegister;
    for (size_t i = 0; i < registers.size(); i++) {
        core.viRegisters[i] = &registers[i];
    }
    core.checkInterrupts = &noInterrupts;
    Kova::ApplicationConfiguration configuration;
    configuration.useConfigurationFile = false;
    Kova::Application app(core, configuration);
    app.userConfig.developerMode = true;
    if (app.setup(1) != Kova::Application::SetupResult::Success) {
        state.SkipWithError("the renderer could not start");
        return;
    }
    app.toggleInspector();
    Kova::Inspector* inspector = app.presentQueue->inspector.get();
    if (inspector == nullptr) {
        state.SkipWithError("the inspector could not open");
        return;
    }
    int counter = 0;
    for (auto _ : state) {
        inspector->startFrame();
        ImGui::Begin("Bench");
        ImGui::Text("Frame %d", counter++);
        ImGui::Checkbox("Option", reinterpret_cast<bool*>(&interruptRegister));
        ImGui::End();
        inspector->endFrame();
    }
    app.end();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_InspectorFrameWithOneWindow)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace
