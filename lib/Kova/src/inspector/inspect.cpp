#include <algorithm>

#include <imgui.h>

#include "kova/application.h"
#include "kova/debugger.h"
#include "kova/game_editor.h"
#include "kova/inspector.h"
#include "kova/present_queue.h"
#include "kova/state.h"
#include "kova/texture_cache.h"
#include "kova/video_output.h"

namespace Kova {

void State::copyDebuggerSettings(Workload& workload) const {
    workload.debuggerView = debugger.view();
    workload.interpolationWeight = debugger.interpolationWeight;
    workload.debuggerCamera = debugger.camera;
}

void State::inspect() {
    if (presentQueue == nullptr) {
        return;
    }
    std::lock_guard<std::recursive_mutex> lock(presentQueue->inspectorMutex);
    Inspector* inspector = presentQueue->inspector.get();
    if (inspector == nullptr) {
        return;
    }
    inspector->startFrame();
    if (application != nullptr && application->inspectorOpened) {
        debugger.camera.enabled = 0;
        application->inspectorOpened = false;
    }
    const ImGuiIO& io = ImGui::GetIO();
    if (debugger.camera.enabled != 0) {
        const int32_t cursor[2] = {int32_t(io.MousePos.x), int32_t(io.MousePos.y)};
        const int32_t displaySize[2] = {int32_t(io.DisplaySize.x), int32_t(io.DisplaySize.y)};
        updateFreeCamera(lastCursorPosition, debugger.camera, cursor, displaySize);
    }
    Workload& workload = currentWorkload();
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Right) && !io.WantCaptureMouse && application != nullptr) {
        bool removeBlackBorders = true;
        uint32_t downsampleMultiplier = 1;
        if (application->sharedQueueState != nullptr) {
            std::lock_guard<std::mutex> sharedLock(application->sharedQueueState->mutex);
            removeBlackBorders = application->sharedQueueState->enhancementConfig.removeBlackBorders;
        }
        downsampleMultiplier = uint32_t(std::max(1, int(application->userConfig.downsampleMultiplier)));
        // The renderer draws at the scale of one until resolution scaling reaches the shared state.
        const float2 scale = {1.0f, 1.0f};
        const VI& vi = viHistory.current().vi;
        VideoOutputRenderer::OutputRect rect;
        if (VideoOutputRenderer::computeOutputRect(inspector->swapChain, vi, scale, downsampleMultiplier,
                                                   removeBlackBorders, rect)) {
            const nerith::RenderViewport& viewport = rect.viewport;
            const VI::Size size = vi.outputSize();
            const float area[4] = {viewport.x, viewport.y, viewport.width, viewport.height};
            float x = 0.0f;
            float y = 0.0f;
            if (gameImagePoint(area, size.width, size.height, scale.x / scale.y, io.MousePos.x, io.MousePos.y, x, y)) {
                pickDrawCalls(debugger, workload, x, y);
            }
        }
    }
    const bool selectDebugger = drawCallIndexPopup(debugger, workload);
    if (ImGui::Begin("Game editor")) {
        if (ImGui::BeginTabBar("##tabs")) {
            TextureCache* textureCache = application != nullptr ? application->textureCache.get() : nullptr;
            if (textureCache != nullptr && ImGui::BeginTabItem("Textures")) {
                drawTexturesTab(*textureCache, dumpingTexturesPath, textureManager.dumpedHashSet);
                ImGui::EndTabItem();
            }
            if (ImGui::BeginTabItem("Debugger", nullptr, selectDebugger ? ImGuiTabItemFlags_SetSelected : 0)) {
                DrawCallKey key;
                bool createRequest = false;
                drawDebuggerWindow(debugger, viHistory.current().vi, workload, framebufferManager, textureCache, key,
                                   createRequest);
                if (createRequest) {
                    drawCallEditor.editDrawCall(key);
                }
                ImGui::EndTabItem();
            }
            ImGui::EndTabBar();
        }
    }
    ImGui::End();
    inspector->endFrame();
}

} // namespace Kova
