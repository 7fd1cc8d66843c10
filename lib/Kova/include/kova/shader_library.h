#pragma once

// Every fixed pipeline of the renderer with its own layout, and the two sampler sets the
// raster and fixed shaders use as immutable samplers.

#include <atomic>
#include <memory>

#include <nerith/rhi.h>

#include "kova/descriptor_sets.h"

namespace Kova {

struct ShaderProgram;

struct PipelineRecord {
    std::unique_ptr<nerith::RenderPipeline> pipeline;
    std::unique_ptr<nerith::RenderPipelineLayout> pipelineLayout;

    PipelineRecord() = default;
    PipelineRecord(PipelineRecord&&) = default;
    PipelineRecord& operator=(PipelineRecord&&) = default;
    // The pipeline goes before the layout it was created against.
    ~PipelineRecord();
};

class ShaderLibrary {
public:
    ShaderLibrary(bool usesHDR, bool hardwareResolve);
    ~ShaderLibrary();
    ShaderLibrary(const ShaderLibrary&) = delete;
    ShaderLibrary& operator=(const ShaderLibrary&) = delete;

    // The sampler sets and every record that does not depend on the sample count.
    void setup(nerith::RenderInterface* renderInterface, nerith::RenderDevice* device);
    // The records that depend on the multisampling description; called again after a
    // change of it.
    void setupMultisampling(nerith::RenderInterface* renderInterface, nerith::RenderDevice* device,
                            const nerith::RenderMultisampling& multisampling);

    // R16G16B16A16_UNORM with HDR, else R8G8B8A8_UNORM.
    nerith::RenderFormat colorFormat() const;

    SamplerSet linearSamplers;
    SamplerSet nearestSamplers;
    bool usesHDR;
    // Resolves with the device's own resolve instead of a copy shader. The "Game editor"
    // changes it on the graphics thread while the workload and present threads resolve.
    std::atomic<bool> hardwareResolve;
    PipelineRecord bicubicScaling;
    PipelineRecord boxFilter;
    PipelineRecord compose;
    PipelineRecord visualization;
    PipelineRecord fbChangesClear;
    PipelineRecord fbChangesDrawColor;
    PipelineRecord fbChangesDrawDepth;
    PipelineRecord fbChangesCompare;
    PipelineRecord fbChangesAll;
    PipelineRecord fbReinterpret;
    PipelineRecord fbWriteColor;
    PipelineRecord fbWriteDepth;
    PipelineRecord fbWriteDepthMS;
    PipelineRecord lowPassFilter;
    PipelineRecord histogramAverage;
    PipelineRecord histogramClear;
    PipelineRecord histogramSet;
    PipelineRecord emptyCompute;
    PipelineRecord luminanceHistogram;
    PipelineRecord postProcess;
    PipelineRecord rspModify;
    PipelineRecord rspProcess;
    PipelineRecord rspSmoothNormal;
    PipelineRecord rspVertexTestZ;
    PipelineRecord rspVertexTestZMS;
    PipelineRecord rspWorld;
    PipelineRecord colorToDepth;
    PipelineRecord depthToColor;
    PipelineRecord colorToDepthMS;
    PipelineRecord depthToColorMS;
    PipelineRecord textureDecode;
    PipelineRecord textureCopy;
    PipelineRecord textureResolve;
    PipelineRecord videoInterfaceLinear;
    PipelineRecord videoInterfaceNearest;
    PipelineRecord videoInterfacePixel;
};

// The state every full-screen pipeline of the library starts from: the triangle of
// `FullScreenVS`, no culling, depth or stencil, one colour target, one sample, no blending.
nerith::RenderGraphicsPipelineDesc fullScreenPipelineDesc(const nerith::RenderPipelineLayout* layout,
                                                          const nerith::RenderShader* vertexShader,
                                                          const nerith::RenderShader* pixelShader,
                                                          nerith::RenderFormat format);
// Source alpha over the destination on target 0.
void enableAlphaBlending(nerith::RenderGraphicsPipelineDesc& desc);

} // namespace Kova
