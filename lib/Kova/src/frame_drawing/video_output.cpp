/*
 * Places the video image in the window and draws it. computeOutputRect fits the image into the
 * window, preserving its aspect ratio and centring it, then turns the video interface's normalized
 * viewport and scissor into window pixels. makeConstants fills the push constants: sizes, a gamma
 * exponent, a film-grain flag and a seed taken from a shared counter. render rejects an
 * unplaceable image, picks a sampler and pipeline from the filtering mode, and rebuilds its
 * descriptor set only when the sampler changes. It then binds everything and draws three vertices
 * with one instance.
 */
#include "kova/video_output.h"

#include <cmath>

#include "kova/descriptor_sets.h"
#include "kova/shader_library.h"

namespace Kova {

namespace {

// Incremented once per constants block, so consecutive frames get different grain seeds. Being
// unsigned, it wraps to 0 after its maximum.
std::atomic<uint32_t> grainSeedCounter{0};

} // namespace

std::atomic<bool> filmGrainEnabled{true};

VideoOutputRenderer::VideoOutputRenderer() = default;

VideoOutputRenderer::~VideoOutputRenderer() = default;

bool VideoOutputRenderer::computeOutputRect(uint32_t windowWidth, uint32_t windowHeight, const VI& vi, float2 scale,
                                            uint32_t downsampleMultiplier, bool useVIOutputSize, OutputRect& rect) {
    // The base size is 320x240 unless the video interface's output size is requested. A height
    // over 300 or a width over 400 is halved, so 640x480 becomes 320x240.
    float2 s(320.0f, 240.0f);
    if (useVIOutputSize) {
        const VI::Size size = vi.outputSize();
        s = float2(float(size.width), float(size.height));
    }
    if (s.y > 300.0f) {
        s.y *= 0.5f;
    }
    if (s.x > 400.0f) {
        s.x *= 0.5f;
    }
    // A downsample multiplier of 0 is treated as 1.
    const float m = float(downsampleMultiplier == 0 ? 1 : downsampleMultiplier);
    const float2 e(scale.x * s.x / m, scale.y * s.y / m);
    const float W = float(windowWidth);
    const float H = float(windowHeight);
    // Before the game programs the VI there is no image to place (and no scale to
    // compute); a window of no size has no room for one.
    if (!(e.x > 0.0f) || !(e.y > 0.0f) || !(W > 0.0f) || !(H > 0.0f)) {
        return false;
    }
    // The image fills the window's height when its aspect ratio is narrower than the window's, and
    // fills the width otherwise. For example, a 320x240 image in a 1920x1080 window gives 1.333 <
    // 1.778, so k = 4.5 and the 1440-pixel-wide image starts at x = 240.
    const float k = (e.x / e.y < W / H) ? H / e.y : W / e.x;
    // Maps normalized image coordinates to window pixels around the window centre.
    const auto corner = [&](float x, float y) {
        return float2((x * e.x - e.x / 2.0f) * k + W / 2.0f, (y * e.y - e.y / 2.0f) * k + H / 2.0f);
    };
    const VI::Rect viewport = vi.normalizedViewport();
    const float2 v0 = corner(viewport.x, viewport.y);
    const float2 v1 = corner(viewport.x + viewport.width, viewport.y + viewport.height);
    rect.viewport = nerith::RenderViewport{v0.x, v0.y, v1.x - v0.x, v1.y - v0.y, 0.0f, 1.0f};
    const VI::Rect scissor = vi.normalizedScissor();
    const float2 s0 = corner(scissor.x, scissor.y);
    const float2 s1 = corner(scissor.x + scissor.width, scissor.y + scissor.height);
    // The scissor is rounded to whole pixels and stored as two corners, while the viewport keeps
    // fractional position and size.
    rect.scissor = nerith::RenderRect{int32_t(std::lround(s0.x)), int32_t(std::lround(s0.y)),
                                      int32_t(std::lround(s1.x)), int32_t(std::lround(s1.y))};
    return true;
}

bool VideoOutputRenderer::computeOutputRect(const nerith::RenderSwapChain* swapChain, const VI& vi, float2 scale,
                                            uint32_t downsampleMultiplier, bool useVIOutputSize, OutputRect& rect) {
    return computeOutputRect(swapChain->getWidth(), swapChain->getHeight(), vi, scale, downsampleMultiplier,
                             useVIOutputSize, rect);
}

VideoInterfaceCB VideoOutputRenderer::makeConstants(const OutputParams& params) {
    VideoInterfaceCB cb;
    const VI::Size size = params.vi.outputSize();
    const float m = float(params.downsampleMultiplier == 0 ? 1 : params.downsampleMultiplier);
    cb.videoResolution[0] = float(size.width) * params.resolutionScale.x / m;
    cb.videoResolution[1] = float(size.height) * params.resolutionScale.y / m;
    cb.textureResolution[0] = float(params.textureWidth);
    cb.textureResolution[1] = float(params.textureHeight);
    cb.gamma = params.vi.gammaEnabled() ? 0.45454544f : 1.0f;
    // Film grain follows bit 2 of the video interface status, and only while the global flag is
    // set.
    cb.filmGrain = filmGrainEnabled.load() ? (params.vi.status >> 2) & 1 : 0;
    cb.grainSeed = grainSeedCounter.fetch_add(1);
    cb.fbWidth = float(size.width);
    cb.fbHeight = float(size.height);
    return cb;
}

bool VideoOutputRenderer::render(const OutputParams& params) {
    OutputRect rect;
    if (!computeOutputRect(params.swapChain, params.vi, float2(params.resolutionScale.x, params.resolutionScale.y),
                           params.downsampleMultiplier, params.useVIOutputSize, rect)) {
        return false;
    }
    const ShaderLibrary* library = params.shaderLibrary;
    const nerith::RenderSampler* sampler = library->linearSamplers.borderBorder.get();
    const PipelineRecord* record = &library->videoInterfaceLinear;
    // Filtering 0 uses the nearest sampler and pipeline. Filtering 2 keeps the linear sampler with
    // the pixel pipeline. Any other value uses linear for both.
    if (params.filtering == 0) {
        sampler = library->nearestSamplers.borderBorder.get();
        record = &library->videoInterfaceNearest;
    } else if (params.filtering == 2) {
        record = &library->videoInterfacePixel;
    }
    // The descriptor set is built on first use and rebuilt only when the sampler changes. The
    // input texture is rebound on every call.
    if (descriptorSet == nullptr || descriptorSetSampler != sampler) {
        auto set = std::make_unique<VideoInterfaceDescriptorSet>(sampler, params.device);
        descriptorSet = std::move(set);
        descriptorSetSampler = sampler;
    }
    descriptorSet->descriptorSet->setTexture(descriptorSet->gInput, params.texture,
                                             nerith::RenderTextureLayout::SHADER_READ, nullptr);

    nerith::RenderCommandList* list = params.commandList;
    list->setViewports(&rect.viewport, 1);
    list->setScissors(&rect.scissor, 1);
    const VideoInterfaceCB cb = makeConstants(params);
    list->setPipeline(record->pipeline.get());
    list->setGraphicsPipelineLayout(record->pipelineLayout.get());
    list->setGraphicsDescriptorSet(descriptorSet->descriptorSet.get(), 0);
    list->setGraphicsPushConstants(0, &cb, 0, sizeof(cb));
    list->drawInstanced(3, 1, 0, 0);
    return true;
}

} // namespace Kova
