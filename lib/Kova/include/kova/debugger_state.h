#pragma once
// The frame debugger's state as far as the renderer consumes it: the pause switch, the
// view settings and the interpolation weight that every workload carries, and the free
// camera. The inspector's debugger window builds on this record.
#include <cstdint>

#include <kova/math.h>

namespace Kova {

// The view block: what frame drawing shows instead of the game's own image, and the weight
// of the current frame when a paused frame is drawn again. Copied into each workload whole.
struct DebuggerView {
    // A bool in a 32-bit slot: show the depth image of the viewed pair.
    uint32_t viewDepthBuffer = 0;
    // Framebuffer pair shown instead of the VI image; -1 none.
    int32_t viewFramebufferIndex = -1;
    // Colour (or, with viewDepthBuffer, depth) address of that pair.
    uint32_t viewedFramebufferAddress = 0;
    // Draw-call limit handed to frame drawing; -1 none.
    int32_t viewDrawCall = -1;
    float interpolationWeight = 1.0f;
};
static_assert(sizeof(DebuggerView) == 20);

// The free camera (the camera block), copied into each workload whole.
struct DebuggerCamera {
    // A bool in a 32-bit slot, then a word kept 0.
    uint32_t enabled = 0;
    uint32_t reserved = 0;
    float4x4 viewMatrix = float4x4::identity();
    float4x4 invViewMatrix = float4x4::zero();
    float4x4 projMatrix = float4x4::zero();
    float nearPlane = 1.0f;
    float farPlane = 1000.0f;
    float fovRadians = 0.75f;
};

struct DebuggerState {
    // Frame capture paused: display lists are not interpreted and the last workload is
    // drawn again.
    bool paused = false;
    DebuggerView view;
    DebuggerCamera camera;
};

} // namespace Kova
