#pragma once

// Draws the frame the video interface shows into the bound swap-chain framebuffer: one
// full-screen triangle with the VI pixel shader, placed at the image's aspect ratio and
// centred, with black bars around it.

#include <atomic>
#include <cstdint>
#include <memory>

#include <nerith/rhi.h>

#include <kova/math.h>
#include <kova/vi.h>

namespace Kova {

class ShaderLibrary;
class VideoInterfaceDescriptorSet;

// The game's film-grain option: the grain of its boot screen over the whole game. Set by
// the option's change callback, read by the threads that draw.
extern std::atomic<bool> filmGrainEnabled;

// The push constants of the VI pixel shader.
struct VideoInterfaceCB {
    float videoResolution[2] = {};
    float textureResolution[2] = {};
    float gamma = 1.0f;
    uint32_t filmGrain = 0;
    uint32_t grainSeed = 0;
    float fbWidth = 0.0f;
    float fbHeight = 0.0f;
};
static_assert(sizeof(VideoInterfaceCB) == 36);

class VideoOutputRenderer {
public:
    struct OutputParams {
        nerith::RenderDevice* device = nullptr;
        nerith::RenderCommandList* commandList = nullptr;
        const nerith::RenderTexture* texture = nullptr;
        const nerith::RenderSwapChain* swapChain = nullptr;
        const ShaderLibrary* shaderLibrary = nullptr;
        float4 resolutionScale = {1.0f, 1.0f, 1.0f, 1.0f};
        uint32_t downsampleMultiplier = 1;
        uint32_t textureWidth = 0;
        uint32_t textureHeight = 0;
        // 0 nearest, 1 linear, 2 anti-aliased pixel scaling.
        uint32_t filtering = 1;
        VI vi;
        bool useVIOutputSize = true;
    };

    struct OutputRect {
        nerith::RenderViewport viewport;
        nerith::RenderRect scissor;
    };

    VideoOutputRenderer();
    ~VideoOutputRenderer();
    VideoOutputRenderer(const VideoOutputRenderer&) = delete;
    VideoOutputRenderer& operator=(const VideoOutputRenderer&) = delete;

    // Records the draw; returns false and records nothing when the VI has no output size
    // yet (the game has not programmed it), so that the cleared black screen stays.
    bool render(const OutputParams& params);

    // Where the image goes in a window of that size; false when the image would have no
    // size (a VI output of 0, or a zero scale).
    static bool computeOutputRect(uint32_t windowWidth, uint32_t windowHeight, const VI& vi, float2 scale,
                                  uint32_t downsampleMultiplier, bool useVIOutputSize, OutputRect& rect);
    static bool computeOutputRect(const nerith::RenderSwapChain* swapChain, const VI& vi, float2 scale,
                                  uint32_t downsampleMultiplier, bool useVIOutputSize, OutputRect& rect);

    // The push constants of one render, taking the next grain seed.
    static VideoInterfaceCB makeConstants(const OutputParams& params);

    std::unique_ptr<VideoInterfaceDescriptorSet> descriptorSet;
    const nerith::RenderSampler* descriptorSetSampler = nullptr;
};

} // namespace Kova
