// One "Game editor" frame on the "Render" tab: snapshots of ten timers of 120 values each,
// the frame-time plot drawn from them and their averages.
#include <benchmark/benchmark.h>

#include <deque>
#include <string>

#include <imgui.h>

#include <kova/game_editor.h>
#include <kova/timing.h>

namespace {

void BM_GameEditorRenderTab(benchmark::State& state) {
    ImGuiContext* context = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1280, 1024);
    io.DeltaTime = 1.0f / 60.0f;
    unsigned char* pixels = nullptr;
    int width = 0, height = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    // Logged on the thread that draws here; the tab draws from snapshots taken each frame.
    std::deque<Kova::ProfilingTimer> timers;
    for (uint32_t s = 0; s < Kova::FrametimeSeriesCount; s++) {
        timers.emplace_back(120);
        for (uint32_t i = 0; i < 120; i++) {
            timers.back().logValue(double((i * 7 + s * 3) % 25));
        }
    }
    Kova::FrametimeSeries series[Kova::FrametimeSeriesCount];
    for (auto _ : state) {
        for (uint32_t s = 0; s < Kova::FrametimeSeriesCount; s++) {
            series[s] = {Kova::FrametimeSeriesNames[s], timers[s].snapshot()};
        }
        ImGui::NewFrame();
        ImGui::Begin("Game editor");
        if (ImGui::BeginTabBar("##tabs")) {
            if (ImGui::BeginTabItem("Render")) {
                Kova::drawFrametimePlot(series, Kova::FrametimeSeriesCount);
                for (const std::string& line : Kova::frametimeAverageLines(series, Kova::FrametimeSeriesCount)) {
                    ImGui::TextUnformatted(line.c_str());
                }
                for (const std::string& line : Kova::texturePoolLines(1u << 30, 1u << 28, 1u << 31, 1200)) {
                    ImGui::TextUnformatted(line.c_str());
                }
                ImGui::TextUnformatted(Kova::graphicsApiLine(1).c_str());
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
        ImGui::End();
        ImGui::Render();
    }
    ImGui::DestroyContext(context);
}
BENCHMARK(BM_GameEditorRenderTab)->Unit(benchmark::kMicrosecond);

} // namespace
