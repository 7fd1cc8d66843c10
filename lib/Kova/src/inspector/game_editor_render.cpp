/*
 * Builds the renderer inspector's statistics as ImGui widgets and text lines. drawFrametimePlot
 * draws every visible frametime series as a polyline on a shared millisecond scale taken from
 * frametimePlotTop. It keeps each series' hidden state in ImGui's window storage, where a click in
 * the legend toggles it. The remaining helpers turn counters, refresh rates and device
 * capabilities into formatted lines for display. atomicCheckbox edits a flag that other threads
 * may read.
 */
#include <algorithm>
#include <cmath>

#include <imgui.h>

#include <nerith/rhi.h>

#include "kova/game_editor.h"
#include "kova/timing.h"
#include "kova/workload.h"

namespace Kova {

const char* const FrametimeSeriesNames[FrametimeSeriesCount] = {
    "Present",           "Renderer (CPU)",      "Renderer (GPU)",             "Matching",
    "Workload",          "Display List (API)",  "Display List (CPU)",         "Update Screen (API)",
    "Update Screen (VI Changed)", "Update Screen (CPU)"};

namespace {

// Index of the series that starts hidden until its legend entry is clicked.
constexpr uint32_t HiddenAtFirst = 7;

// Indexed in step with the series order; each format takes the average in milliseconds, then the
// matching FPS.
const char* const AverageFormats[FrametimeSeriesCount] = {
    "Average Present (OS): %fms (%.1f FPS)\n",
    "Average Renderer (CPU): %fms (%.1f FPS)\n",
    "Average Renderer (GPU): %fms (%.1f FPS)\n",
    "Average Matching (CPU): %fms (%.1f FPS)\n",
    "Average Workload: %fms (%.1f FPS)\n",
    "Average Display List (API): %fms (%.1f FPS)\n",
    "Average Display List (CPU): %fms (%.1f FPS)\n",
    "Average Update Screen (API): %fms (%.1f FPS)\n",
    "Average Update Screen (VI Changed): %fms (%.1f FPS)\n",
    "Average Update Screen (CPU): %fms (%.1f FPS)\n",
};

} // namespace

// Scans only visible series and skips non-finite samples; the scale never drops below 20 ms, so a
// maximum of 12.5 gives 20 while 33.3 gives 33.3.
float frametimePlotTop(const FrametimeSeries* series, const bool* hidden, uint32_t count) {
    double top = 0.0;
    for (uint32_t s = 0; s < count; s++) {
        if (hidden[s]) {
            continue;
        }
        for (const double value : series[s].timer.history) {
            if (std::isfinite(value)) {
                top = std::max(top, value);
            }
        }
    }
    return top > 20.0 ? float(top) : 20.0f;
}

void drawFrametimePlot(const FrametimeSeries* series, uint32_t count) {
    ImGui::PushID("Frametimes");
    ImGuiStorage* storage = ImGui::GetStateStorage();
    bool hidden[FrametimeSeriesCount] = {};
    // Clamped so the fixed-size hidden array is never indexed past its end.
    count = std::min(count, FrametimeSeriesCount);
    for (uint32_t s = 0; s < count; s++) {
        // Hidden flags are keyed by series name within the Frametimes ID scope, so they persist
        // across frames and a series with no stored flag falls back to its default.
        hidden[s] = storage->GetBool(ImGui::GetID(series[s].name), s == HiddenAtFirst);
    }
    ImGui::TextUnformatted("Frametimes");
    const float width = ImGui::GetContentRegionAvail().x;
    const float height = 150.0f;
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // Reserves the plot area in the layout; the frame, label and lines are then drawn straight
    // onto the window draw list inside it.
    ImGui::Dummy(ImVec2(width, height));
    ImDrawList* drawList = ImGui::GetWindowDrawList();
    const float labelWidth = ImGui::CalcTextSize("ms").x + 8.0f;
    const ImVec2 plotMin(origin.x + labelWidth, origin.y);
    const ImVec2 plotMax(origin.x + width, origin.y + height);
    drawList->AddRect(plotMin, plotMax, ImGui::GetColorU32(ImGuiCol_Border));
    drawList->AddText(ImVec2(origin.x, origin.y + height / 2), ImGui::GetColorU32(ImGuiCol_Text), "ms");
    const float top = frametimePlotTop(series, hidden, count);
    std::vector<ImVec2> points;
    for (uint32_t s = 0; s < count; s++) {
        const ProfilingTimer::Snapshot& timer = series[s].timer;
        // At least two samples are needed because the horizontal step divides by count minus one.
        if (hidden[s] || timer.count() < 2) {
            continue;
        }
        // Hue follows the series index so the line and its legend entry share a colour.
        const ImU32 color = ImColor::HSV(float(s) / float(FrametimeSeriesCount), 0.7f, 0.9f);
        points.clear();
        const float step = (plotMax.x - plotMin.x) / float(timer.count() - 1);
        for (uint32_t i = 0; i < timer.count(); i++) {
            // Samples are clamped to the scale and mapped bottom-up: with top 20 and a 150-pixel
            // plot, 10 ms lands 75 pixels above the bottom edge.
            const float value = std::clamp(float(timer.oldestFirst(i)), 0.0f, top);
            points.emplace_back(plotMin.x + step * float(i), plotMax.y - value / top * (plotMax.y - plotMin.y));
        }
        drawList->AddPolyline(points.data(), int(points.size()), color, 0, 1.0f);
    }
    // The legend: a click on an entry hides or shows its series.
    for (uint32_t s = 0; s < count; s++) {
        // Starts a new legend row every five entries.
        if (s > 0 && s % 5 != 0) {
            ImGui::SameLine();
        }
        const ImVec4 color = ImColor::HSV(float(s) / float(FrametimeSeriesCount), 0.7f, hidden[s] ? 0.3f : 0.9f);
        ImGui::PushStyleColor(ImGuiCol_Text, color);
        if (ImGui::Selectable(series[s].name, false, 0, ImGui::CalcTextSize(series[s].name))) {
            // The toggle is stored now but read at the top of the next call, so the plot changes
            // one frame later.
            storage->SetBool(ImGui::GetID(series[s].name), !hidden[s]);
        }
        ImGui::PopStyleColor();
    }
    ImGui::PopID();
}

std::vector<std::string> frametimeAverageLines(const FrametimeSeries* series, uint32_t count) {
    std::vector<std::string> lines;
    // Also bounded by the format table size, since each series needs its own format string.
    for (uint32_t s = 0; s < count && s < FrametimeSeriesCount; s++) {
        const double average = series[s].timer.average();
        // FPS is 1000 divided by the millisecond average, so 16.667 ms reports 60.0 FPS.
        lines.push_back(formatString(AverageFormats[s], average, 1000.0 / average));
    }
    return lines;
}

// Byte counts are divided by 1048576, so 3145728 bytes reads 3.0 MB; the stream time is given in
// microseconds and shown in milliseconds.
std::vector<std::string> texturePoolLines(uint64_t used, uint64_t cached, uint64_t limit, uint64_t streamMicroseconds) {
    constexpr double MiB = 1048576.0;
    return {formatString("Texture Pool Used: %.1f MB\n", double(used) / MiB),
            formatString("Texture Pool Cached: %.1f MB\n", double(cached) / MiB),
            formatString("Texture Pool Limit: %1.f MB\n", double(limit) / MiB),
            formatString("Average Texture Stream: %fms\n", double(streamMicroseconds) / 1000.0)};
}

std::string graphicsApiLine(int32_t graphicsAPI) {
    static const char* const names[] = {"D3D12", "Vulkan", "Metal"};
    // Values outside 0 to 2 print Unknown instead of indexing past the name table.
    return std::string("Graphics API: ") + (graphicsAPI >= 0 && graphicsAPI <= 2 ? names[graphicsAPI] : "Unknown");
}

std::string specializedShadersLine(uint32_t count) {
    return formatString("Specialized Shaders: %u", count);
}

std::vector<std::string> refreshRateLines(uint32_t windowRate, bool displayTiming, uint32_t swapChainRate) {
    std::vector<std::string> lines = {formatString("Display Refresh Rate (OS): %d\n", int(windowRate))};
    // The swap-chain rate is listed only when the device reports display timing.
    if (displayTiming) {
        lines.push_back(formatString("Display Refresh Rate (RHI): %d\n", int(swapChainRate)));
    }
    return lines;
}

// Edits a local copy and writes the flag back only when the user clicked, so untouched frames
// never store to it; returns whether a click happened.
bool atomicCheckbox(const char* label, std::atomic<bool>& flag) {
    bool value = flag.load();
    if (!ImGui::Checkbox(label, &value)) {
        return false;
    }
    flag.exchange(value);
    return true;
}

std::vector<std::string> deviceLines(const nerith::RenderDevice& device) {
    const nerith::RenderDeviceDescription& description = device.getDescription();
    const nerith::RenderDeviceCapabilities& c = device.getCapabilities();
    // Capability booleans print as 0 or 1; the vendor ID pads to 8 hex digits and the driver
    // version to 16.
    return {formatString("Vendor ID: 0x%08x", description.vendorId),
            formatString("Driver Version: 0x%016llx", (unsigned long long)description.driverVersion),
            formatString("Raytracing: %d", c.raytracing ? 1 : 0),
            formatString("Raytracing State Update: %d", c.raytracingStateUpdate ? 1 : 0),
            formatString("Sample Locations: %d", c.sampleLocations ? 1 : 0),
            formatString("Descriptor Indexing: %d", c.descriptorIndexing ? 1 : 0),
            formatString("Scalar Block Layout: %d", c.scalarBlockLayout ? 1 : 0),
            formatString("Sampler Mirror Clamp To Edge: %d", c.samplerMirrorClampToEdge ? 1 : 0),
            formatString("Present Wait: %d", c.presentWait ? 1 : 0),
            formatString("Display Timing: %d", c.displayTiming ? 1 : 0),
            formatString("Prefer HDR: %d", c.preferHDR ? 1 : 0)};
}

} // namespace Kova
