// The inspector's per-frame work: the gizmo context's end of frame with 10,000 sorted
// triangles in 4 layers, a frame of tool windows with one window on the renderer's own
// window (lavapipe under Xvfb here; needs an X display), and the debugger's picking and
// colouring pass over a frame of 2,000 draw calls and 40,000 triangles.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <vector>

#include <imgui.h>

#include <kova/application.h>
#include <kova/debugger.h>
#include <kova/gizmo.h>
#include <kova/workload.h>

namespace {

void BM_GizmoEndFrameSortedTriangles(benchmark::State& state) {
    constexpr uint32_t layers = 4;
    constexpr uint32_t triangles = 10000;
    Kova::GizmoContext context;
    // Pushes layer ids 1, 2 and 3. The triangles below are spread over layers 0 to 3.
    for (uint32_t layer = 1; layer < layers; layer++) {
        context.pushLayerId(layer);
    }
    // The fixed seed gives the same vertices on every run.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-100.0f, 100.0f);
    std::vector<Kova::GizmoContext::Vertex> vertices(triangles * 3);
    for (Kova::GizmoContext::Vertex& vertex : vertices) {
        vertex = {{coordinate(random), coordinate(random), coordinate(random), 1.0f}, 0xFFFFFFFFu};
    }
    for (auto _ : state) {
        // beginFrame and filling the lists are left out of the timing; only endFrame is measured.
        state.PauseTiming();
        context.beginFrame();
        for (uint32_t t = 0; t < triangles; t++) {
            // t % 4 sends triangle 0 to layer 0 and triangle 5 to layer 1, so each layer gets
            // 2,500 triangles.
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
    // The x11 video driver is set before the application starts, so that it uses the X display
    // checked above.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kova-inspector-bench";
    // The application's data goes to a temporary folder, which is removed after app.end().
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    std::vector<uint8_t> rdram(0x800000);
    uint32_t interruptRegister = 0;
    std::array<uint32_t, 14> registers{};
    Kova::Application::Core core;
    core.rdram = rdram.data();
    core.rdramSize = uint32_t(rdram.size());
    core.interruptRegister = &interruptRegister;
    // Each of the 14 VI register pointers is aimed at its own zeroed slot.
    for (size_t i = 0; i < registers.size(); i++) {
        core.viRegisters[i] = &registers[i];
    }
    core.checkInterrupts = &noInterrupts;
    Kova::ApplicationConfiguration configuration;
    // No configuration file is used, so each run starts from the defaults.
    configuration.useConfigurationFile = false;
    Kova::Application app(core, configuration);
    app.userConfig.developerMode = true;
    if (app.setup(1) != Kova::Application::SetupResult::Success) {
        state.SkipWithError("the renderer could not start");
        return;
    }
    app.toggleInspector();
    // The inspector is read after toggleInspector; a null result skips the run.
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
    // The application is ended before its data folder is removed.
    app.end();
    std::filesystem::remove_all(folder);
}
// Wall time is used, as the frame's work includes the window and the GPU device and not only this
// thread's CPU time.
BENCHMARK(BM_InspectorFrameWithOneWindow)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A frame of one perspective projection: 2,000 calls of 20 triangles each, scattered over
// the 320 x 240 screen; every tenth call's tiles use native samplers.
struct DebuggerFrame {
    Kova::Workload workload;
    ImGuiContext* context = nullptr;

    DebuggerFrame() {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(640, 480);
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);

        workload.reset();
        workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
        workload.currentFramebufferPair().addProjection(0, Kova::Projection::Perspective);
        Kova::DrawData& data = workload.drawData;
        // Four groups, with the four world transforms assigned to groups 0 to 3 in order.
        // call.minWorldIndex below cycles over them.
        data.transformGroups.resize(4);
        data.worldTransformGroups = {0, 1, 2, 3};
        // Two tiles only. Every tiled call uses tileIndex 0 with a count of 2, so all tiled calls
        // share the same pair.
        data.rdpTiles.resize(2);
        std::mt19937 random(11);
        std::uniform_real_distribution<float> x(0.0f, 320.0f);
        std::uniform_real_distribution<float> y(0.0f, 240.0f);
        std::uniform_real_distribution<float> z(0.0f, 1.0f);
        // Each call has 60 face indices, one for each of its 20 triangles × 3 corners. Each index
        // points at a fresh screen position, so the frame holds 120,000 positions.
        for (uint32_t c = 0; c < 2000; c++) {
            Kova::DrawCall call;
            call.triangleCount = 20;
            call.faceIndexStart = uint32_t(data.faceIndices.size());
            call.minWorldIndex = uint16_t(c % 4);
            call.tileIndex = 0;
            call.tileCount = c % 10 == 0 ? 2 : 0;
            for (uint32_t v = 0; v < 60; v++) {
                data.faceIndices.push_back(uint32_t(data.screenPosFloats.size()));
                data.screenPosFloats.push_back({x(random), y(random), z(random), 1.0f});
            }
            workload.currentFramebufferPair().addDrawCall(call);
            // The workload's call count is raised by hand beside addDrawCall.
            workload.drawCallCount++;
        }
    }
    ~DebuggerFrame() { ImGui::DestroyContext(context); }
};

void BM_DebuggerPickDrawCalls(benchmark::State& state) {
    DebuggerFrame frame;
    Kova::DebuggerState debugger;
    size_t found = 0;
    for (auto _ : state) {
        ImGui::NewFrame();
        // The pick point (160, 120) is the centre of the 320 × 240 screen that the positions are
        // scattered over.
        Kova::pickDrawCalls(debugger, frame.workload, 160.0f, 120.0f);
        ImGui::EndFrame();
        // Only the last iteration's candidate count is reported.
        found = debugger.callCandidates.size();
    }
    state.counters["candidates"] = double(found);
}
BENCHMARK(BM_DebuggerPickDrawCalls)->Unit(benchmark::kMicrosecond);

void BM_DebuggerColouringPass(benchmark::State& state) {
    DebuggerFrame frame;
    Kova::DebuggerState debugger;
    // Turning this option on makes the pass colour by transform group, over the four groups set up
    // in DebuggerFrame.
    debugger.viewTransformGroups = true;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Kova::colorDrawCallsAndCount(debugger, frame.workload));
    }
}
BENCHMARK(BM_DebuggerColouringPass)->Unit(benchmark::kMicrosecond);

} // namespace
