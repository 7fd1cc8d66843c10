#pragma once
// The frame debugger's state: what the inspector has selected and hovered in the recorded
// frame, the pause, the view settings and free camera that every submitted workload
// carries a copy of, and the colouring modes of draw calls.
#include <cstdint>
#include <vector>

#include <kova/math.h>

namespace Kova {

class Workload;

// A draw call of a workload: indices into its framebuffer pairs, the pair's projections
// and the projection's draw calls.
struct CallIndices {
    uint32_t pair = 0;
    uint32_t projection = 0;
    uint32_t call = 0;

    bool operator==(const CallIndices&) const = default;
};

// The free camera. Matrices are rows in order, in the row-vector convention (a point is a
// row vector multiplied on the left).
struct DebuggerCamera {
    uint32_t enabled = 0;
    uint32_t reserved = 0;
    float4x4 viewMatrix = float4x4::identity();
    float4x4 invViewMatrix = float4x4::zero();
    float4x4 projMatrix = float4x4::zero();
    float nearPlane = 1.0f;
    float farPlane = 1000.0f;
    float fovRadians = 0.75f;
};

// The view settings frame drawing and the present follow.
struct DebuggerView {
    // Show the depth image of the viewed pair.
    uint32_t viewDepthBuffer = 0;
    // The framebuffer pair shown instead of the VI's image; -1 for none.
    int32_t viewFramebufferIndex = -1;
    // Its colour (or, with viewDepthBuffer, depth) image address.
    uint32_t viewedFramebufferAddress = 0;
    // The draw-call limit of frame drawing; -1 for none.
    int32_t viewDrawCall = -1;
};

struct DebuggerState {
    DebuggerState() = default;

    // Switches the free camera on from a projection of the workload; returns fovRadians.
    // A view matrix without an inverse leaves the camera's matrices as they were.
    float enableFreeCamera(const Workload& workload, uint32_t pair, uint32_t projection);

    DebuggerView view() const {
        return {viewDepthBuffer ? 1u : 0u, viewFramebufferIndex, viewedFramebufferAddress, viewDrawCall};
    }

    // Workload-wide indices of the load operation and the call tile to open in the tree.
    int32_t selectedLoadIndex = -1;
    int32_t selectedTileIndex = -1;
    // The draw call to open.
    uint32_t selectedPair = 0;
    uint32_t selectedProjection = 0;
    uint32_t selectedCall = 0;
    // The call under the cursor in the call-index popup in this frame.
    uint32_t hoveredPair = 0;
    uint32_t hoveredProjection = 0;
    uint32_t hoveredCall = 0;
    // Request to open the tree at the selection in this frame.
    bool openSelection = false;
    // The entries of the call-index popup.
    std::vector<CallIndices> callCandidates;
    bool paused = false;
    // The view block.
    bool viewDepthBuffer = false;
    int32_t viewFramebufferIndex = -1;
    uint32_t viewedFramebufferAddress = 0;
    int32_t viewDrawCall = -1;
    // Weight of the current frame when a paused frame is drawn again.
    float interpolationWeight = 1.0f;
    DebuggerCamera camera;
    bool viewTransformGroups = false;
    bool viewNativeSamplers = false;
};

} // namespace Kova
