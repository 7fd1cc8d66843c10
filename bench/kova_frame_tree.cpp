// One frame of the debugger's frame tree over a workload of 2,000 draw calls: every header
// closed, and one call fully open.
#include <benchmark/benchmark.h>

#include <imgui.h>

#include <kova/debugger.h>
#include <kova/frame_tree.h>
#include <kova/presets.h>
#include <kova/vi.h>
#include <kova/workload.h>

namespace {

// Holds an ImGui context and a workload of 4 pairs × 5 projections × 100 calls, which is the 2,000
// draw calls set below.
struct TreeBench {
    TreeBench() {
        context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        // With no ini file, no window layout is loaded or saved, so every run starts from the same
        // state.
        io.IniFilename = nullptr;
        io.DisplaySize = ImVec2(1280, 1024);
        io.DeltaTime = 1.0f / 60.0f;
        unsigned char* pixels = nullptr;
        int width = 0, height = 0;
        // Building the font atlas is required before NewFrame can run. The pixels themselves are
        // not used.
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
        workload.framebufferPairs.resize(4);
        workload.pairCount = 4;
        for (Kova::FramebufferPair& pair : workload.framebufferPairs) {
            pair.projections.resize(5);
            // The sizes and their counts are set separately and must agree: 4 × 5 × 100 = 2000,
            // the value given to drawCallCount.
            pair.projectionCount = 5;
            for (Kova::Projection& projection : pair.projections) {
                projection.type = Kova::Projection::Perspective;
                projection.drawCalls.resize(100);
                projection.drawCallCount = 100;
            }
        }
        workload.drawCallCount = 2000;
    }
    ~TreeBench() { ImGui::DestroyContext(context); }

    void frame() {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(1280, 1024));
        ImGui::Begin("Game editor");
        Kova::drawFrameTree(debugger, vi, workload, nullptr, nullptr, key, createRequest);
        ImGui::End();
        ImGui::Render();
    }

    ImGuiContext* context = nullptr;
    Kova::Workload workload;
    Kova::DebuggerState debugger;
    Kova::VI vi;
    Kova::DrawCallKey key;
    bool createRequest = false;
};

void BM_FrameTreeClosed(benchmark::State& state) {
    TreeBench bench;
    for (auto _ : state) {
        bench.frame();
    }
}
BENCHMARK(BM_FrameTreeClosed)->Unit(benchmark::kMicrosecond);

void BM_FrameTreeOneCallOpen(benchmark::State& state) {
    TreeBench bench;
    // These indices fall within the 4 pairs, 5 projections and 100 calls.
    bench.debugger.selectedPair = 2;
    bench.debugger.selectedProjection = 3;
    bench.debugger.selectedCall = 50;
    bench.debugger.openSelection = true;
    // One frame with openSelection set, then it is cleared, so the timed frames do not apply the
    // selection again.
    bench.frame();
    bench.debugger.openSelection = false;
    // Open every node inside the call.
    ImGuiStorage* storage = nullptr;
    // An extra frame only to reach the window's state storage. The IDs are hashed under the pushed
    // 2, 3 and 50, so they open nodes only if the tree builds the same ID stack for that call.
    ImGui::NewFrame();
    ImGui::Begin("Game editor");
    storage = ImGui::GetStateStorage();
    ImGui::PushID(2);
    ImGui::PushID(3);
    ImGui::PushID(50);
    for (const char* node : {"Vertex contents", "Min/Max model matrix", "Combine", "Other mode low", "Other mode high",
                             "Geometry mode"}) {
        storage->SetInt(ImGui::GetID(node), 1);
    }
    ImGui::PopID();
    ImGui::PopID();
    ImGui::PopID();
    ImGui::End();
    // EndFrame without Render is enough to close this setup frame.
    ImGui::EndFrame();
    for (auto _ : state) {
        bench.frame();
    }
}
BENCHMARK(BM_FrameTreeOneCallOpen)->Unit(benchmark::kMicrosecond);

} // namespace

