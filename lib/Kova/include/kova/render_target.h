#pragma once
// Render targets of the game's framebuffers.
#include <nerith/rhi.h>

namespace Kova {

class RenderTarget {
public:
    // The colour format: 16-bit channels with high-precision colour, else 8-bit.
    static nerith::RenderFormat colorTargetFormat(bool usesHDR) {
        return usesHDR ? nerith::RenderFormat::R16G16B16A16_UNORM : nerith::RenderFormat::R8G8B8A8_UNORM;
    }
    static nerith::RenderFormat depthTargetFormat() { return nerith::RenderFormat::D32_FLOAT; }
};

} // namespace Kova
