/*
 * Runs the per-frame game editor inspector for the State. It draws the Configuration, Textures,
 * Debugger and Render tabs and lets a right click pick draw calls from the game image. inspect
 * holds the present queue's inspectorMutex for the whole ImGui frame. The configuration tabs
 * record edits into change structures instead of applying them, and handOverEditorChanges applies
 * those edits after the lock is released. Values produced on other threads, such as timers,
 * refresh rates and the swap chain size, are read as snapshots or under the shared queue state's
 * mutex.
 */
#include <algorithm>
#include <mutex>

#include <imgui.h>

#include "kova/application.h"
#include "kova/debugger.h"
#include "kova/game_editor.h"
#include "kova/inspector.h"
#include "kova/present_queue.h"
#include "kova/queue_shared_state.h"
#include "kova/render_target.h"
#include "kova/shader_cache.h"
#include "kova/shader_library.h"
#include "kova/state.h"
#include "kova/texture_cache.h"
#include "kova/timing.h"
#include "kova/video_output.h"

namespace Kova {

void State::copyDebuggerSettings(Workload& workload) const {
    workload.debuggerView = debugger.view();
    workload.interpolationWeight = debugger.interpolationWeight;
    workload.debuggerCamera = debugger.camera;
}

void State::drawRenderTab(nerith::RenderDevice* device, int32_t graphicsAPI) {
    Application* application = context.application;
    PresentQueue* presentQueue = context.presentQueue;
    // Slots are fixed by index: 0 is present, 1 renderer CPU, 2 renderer GPU, 3 matching, 4
    // workload, 5 and 7 come from the application, and 6, 8 and 9 from this State. A slot whose
    // source is absent keeps its default timer.
    FrametimeSeries series[FrametimeSeriesCount];
    for (uint32_t s = 0; s < FrametimeSeriesCount; s++) {
        series[s].name = FrametimeSeriesNames[s];
    }
    // Each timer is logged on its own thread (present, workload, graphics): the plot and the
    // averages read snapshots.
    if (presentQueue != nullptr) {
        series[0].timer = presentQueue->presentTimer.snapshot();
    }
    series[1].timer = workloadQueue->rendererCPUTimer.snapshot();
    series[2].timer = workloadQueue->rendererGPUTimer.snapshot();
    series[3].timer = workloadQueue->matchingTimer.snapshot();
    series[4].timer = workloadQueue->workloadTimer.snapshot();
    if (application != nullptr) {
        series[5].timer = application->displayListTimer.snapshot();
        series[7].timer = application->screenUpdateTimer.snapshot();
    }
    series[6].timer = displayListTimer.snapshot();
    series[8].timer = updateScreenChangedTimer.snapshot();
    series[9].timer = updateScreenTimer.snapshot();
    drawFrametimePlot(series, FrametimeSeriesCount);
    for (const std::string& line : frametimeAverageLines(series, FrametimeSeriesCount)) {
        ImGui::TextUnformatted(line.c_str());
    }
    ImGui::NewLine();
    TextureCache* textureCache = application != nullptr ? application->textureCache.get() : nullptr;
    if (textureCache != nullptr) {
        uint64_t used = 0;
        uint64_t cached = 0;
        uint64_t limit = 0;
        // Reads the three pool figures through out-parameters.
        textureCache->getMemoryStats(used, cached, limit);
        for (const std::string& line :
             texturePoolLines(used, cached, limit, textureCache->getAverageStreamLoadTime())) {
            ImGui::TextUnformatted(line.c_str());
        }
    }
    ImGui::NewLine();
    // Without a shader cache, the line reports zero specialized shaders.
    const uint32_t specialized = context.shaderCache != nullptr ? context.shaderCache->specializedShaderCount() : 0;
    ImGui::TextUnformatted(specializedShadersLine(specialized).c_str());
    ImGui::NewLine();
    atomicCheckbox("Ubershaders Only", workloadQueue->ubershadersOnly);
    atomicCheckbox("Ubershaders Visible", workloadQueue->ubershadersVisible);
    ImGui::NewLine();
    ImGui::TextUnformatted(graphicsApiLine(graphicsAPI).c_str());
    // The present thread reads both rates (it alone calls the swap chain, which it resizes
    // meanwhile) and leaves them in the shared state.
    uint32_t windowRate = 0;
    uint32_t swapChainRate = 0;
    // Without shared state, both rates stay zero.
    if (QueueSharedState* shared = context.sharedQueueState) {
        std::lock_guard<std::mutex> lock(shared->mutex);
        windowRate = shared->windowRefreshRate;
        swapChainRate = shared->swapChainRefreshRate;
    }
    // With no device, display timing is reported as unavailable and the device lines are skipped.
    const bool displayTiming = device != nullptr && device->getCapabilities().displayTiming;
    for (const std::string& line : refreshRateLines(windowRate, displayTiming, swapChainRate)) {
        ImGui::TextUnformatted(line.c_str());
    }
    if (device != nullptr) {
        for (const std::string& line : deviceLines(*device)) {
            ImGui::TextUnformatted(line.c_str());
        }
    }
}

void State::inspect() {
    Application* application = context.application;
    PresentQueue* presentQueue = context.presentQueue;
    if (presentQueue == nullptr) {
        return;
    }
    // This recursive lock covers the whole ImGui frame and is released before the changes are
    // handed over.
    std::unique_lock<std::recursive_mutex> lock(presentQueue->inspectorMutex);
    Inspector* inspector = presentQueue->inspector.get();
    if (inspector == nullptr) {
        return;
    }
    // Captured before the UI can edit the configuration, so handOverEditorChanges can tell whether
    // the MSAA sample count changed.
    const uint32_t sampleCount = application != nullptr ? application->userConfig.msaaSampleCount() : 0;
    inspector->startFrame();
    // Opening the inspector switches the free camera off once; clearing the flag stops later
    // frames from doing it again.
    if (application != nullptr && application->inspectorOpened) {
        debugger.camera.enabled = 0;
        application->inspectorOpened = false;
    }
    const ImGuiIO& io = ImGui::GetIO();
    // The free camera is updated from the cursor and display size only while it is enabled.
    // lastCursorPosition persists between frames.
    if (debugger.camera.enabled != 0) {
        const int32_t cursor[2] = {int32_t(io.MousePos.x), int32_t(io.MousePos.y)};
        const int32_t displaySize[2] = {int32_t(io.DisplaySize.x), int32_t(io.DisplaySize.y)};
        updateFreeCamera(lastCursorPosition, debugger.camera, cursor, displaySize);
    }
    Workload& workload = currentWorkload();
    // Picking only runs on a right click that ImGui is not consuming, so clicks on editor windows
    // do not pick.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Right) && !io.WantCaptureMouse && application != nullptr) {
        bool removeBlackBorders = true;
        uint32_t downsampleMultiplier = 1;
        float2 scale = {1.0f, 1.0f};
        // The swap chain's size as the present thread last stored it: the swap chain itself
        // is resized on that thread.
        uint32_t width = 0;
        uint32_t height = 0;
        if (application->sharedQueueState != nullptr) {
            std::lock_guard<std::mutex> sharedLock(application->sharedQueueState->mutex);
            removeBlackBorders = application->sharedQueueState->enhancementConfig.removeBlackBorders;
            scale = {application->sharedQueueState->resolutionScale[0],
                     application->sharedQueueState->resolutionScale[1]};
            width = application->sharedQueueState->swapChainWidth;
            height = application->sharedQueueState->swapChainHeight;
        }
        // Clamped to at least 1, so a configured 0 or negative multiplier becomes 1.
        downsampleMultiplier = uint32_t(std::max(1, int(application->userConfig.downsampleMultiplier)));
        const VI& vi = viHistory.current().vi;
        VideoOutputRenderer::OutputRect rect;
        // Works out where the game image sits in the swap chain. If that fails, or the cursor lies
        // outside the image, nothing is picked.
        if (VideoOutputRenderer::computeOutputRect(width, height, vi, scale, downsampleMultiplier, removeBlackBorders,
                                                   rect)) {
            const nerith::RenderViewport& viewport = rect.viewport;
            const VI::Size size = vi.outputSize();
            const float area[4] = {viewport.x, viewport.y, viewport.width, viewport.height};
            float x = 0.0f;
            float y = 0.0f;
            // Converts the cursor into game image coordinates x and y, passing the ratio of
            // horizontal to vertical resolution scale; for a scale of 2 by 1 that ratio is 2.
            if (gameImagePoint(area, size.width, size.height, scale.x / scale.y, io.MousePos.x, io.MousePos.y, x, y)) {
                pickDrawCalls(debugger, workload, x, y);
            }
        }
    }
    // A true result forces the Debugger tab to be selected in this frame.
    const bool selectDebugger = drawCallIndexPopup(debugger, workload);
    LiveConfigurationChanges liveChanges;
    UserConfigurationChanges userChanges;
    if (ImGui::Begin("Game editor")) {
        if (ImGui::BeginTabBar("##tabs")) {
            if (application != nullptr && ImGui::BeginTabItem("Configuration")) {
                // Gathers device capabilities for the user section; without a device these fields
                // keep their defaults.
                UserSectionContext context;
                ShaderLibrary* library = application->shaderLibrary.get();
                const bool usesHDR = library != nullptr && library->usesHDR;
                if (inspector->device != nullptr) {
                    context.sampleLocations = inspector->device->getCapabilities().sampleLocations;
                    context.colorSampleCounts =
                        inspector->device->getSampleCountsSupported(RenderTarget::colorTargetFormat(usesHDR));
                    context.depthSampleCounts =
                        inspector->device->getSampleCountsSupported(RenderTarget::depthTargetFormat());
                }
                context.runningGraphicsAPI = inspector->graphicsAPI;
                context.firstColorFormat = firstSeenColorFormat(application->userConfig.internalColorFormat);
                // Null when there is no shader library.
                context.hardwareResolveFlag = library != nullptr ? &library->hardwareResolve : nullptr;
                drawUserSection(application->userConfig, context, userChanges);
                drawEmulatorSection(application->emulatorConfig, liveChanges);
                drawEnhancementSection(application->enhancementConfig, liveChanges);
                ImGui::EndTabItem();
            }
            TextureCache* textureCache = application != nullptr ? application->textureCache.get() : nullptr;
            if (textureCache != nullptr && ImGui::BeginTabItem("Textures")) {
                // The dumping path and the dumped-hash set live on the State, so dumping continues
                // across frames.
                drawTexturesTab(*textureCache, dumpingTexturesPath, textureManager.dumpedHashSet);
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Debugger", nullptr, selectDebugger ? ImGuiTabItemFlags_SetSelected : 0)) {
                DrawCallKey key;
                bool createRequest = false;
                drawDebuggerWindow(debugger, viHistory.current().vi, workload, framebufferManager, textureCache, key,
                                   createRequest);
                // The draw call editor is opened only when the debugger window asks for it, using
                // the key that window filled in.
                if (createRequest) {
                    drawCallEditor.editDrawCall(key);
                }
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Render")) {
                drawRenderTab(inspector->device, inspector->graphicsAPI);
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
    }
    // ImGui::End is called even when Begin returns false, as ImGui requires.
    ImGui::End();
    inspector->endFrame();
    // Unlocked before the changes are handed over, so applying them does not hold inspectorMutex.
    lock.unlock();
    handOverEditorChanges(sampleCount, userChanges, liveChanges);
}

void State::handOverEditorChanges(uint32_t sampleCountBefore, const UserConfigurationChanges& userChanges,
                                  const LiveConfigurationChanges& liveChanges) {
    Application* application = context.application;
    if (application == nullptr) {
        return;
    }
    // Multisampling is rebuilt only when the sample count differs from the one captured before the
    // UI ran.
    if (application->userConfig.msaaSampleCount() != sampleCountBefore) {
        application->updateMultisampling();
    }
    // Without shared queue state, the recorded user and live changes are not handed over.
    if (application->sharedQueueState != nullptr) {
        handOverUserConfiguration(userChanges, application->userConfig, userConfigurationChanged,
                                  *application->sharedQueueState);
        handOverLiveConfiguration(liveChanges, application->emulatorConfig, application->enhancementConfig,
                                  *application->sharedQueueState);
    }
}

} // namespace Kova
