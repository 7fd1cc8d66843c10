#pragma once

// The raster pipelines of N64 triangles and rectangles: the fixed state a shader description
// selects, the pipeline built from it, and the ubershader set that draws every description
// until its specialised pipeline exists.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <nerith/rhi.h>

#include "kova/workload.h"

namespace Kova {

class ShaderLibrary;

struct RasterPipelineTraits {
    bool blendFromMemory = false;
    bool cullFront = false;
    bool noDepthClip = false;
    bool depthTest = false;
    bool depthWrite = false;
    bool coverageWrap = false;
    bool additiveBlend = false;
    bool usesHDR = false;
};

RasterPipelineTraits deriveRasterPipelineTraits(const ShaderDescription& description);

struct RasterPipelineDesc {
    nerith::RenderDevice* device = nullptr;
    const nerith::RenderPipelineLayout* pipelineLayout = nullptr;
    const nerith::RenderShader* vertexShader = nullptr;
    const nerith::RenderShader* pixelShader = nullptr;
    RasterPipelineTraits traits;
    std::vector<nerith::RenderSpecConstant> specConstants;
    nerith::RenderMultisampling multisampling;
};

// The vertex input of every raster pipeline: position, texture coordinate and colour, each
// in its own slot.
constexpr uint32_t RasterInputCount = 3;
extern const nerith::RenderInputSlot rasterInputSlots[RasterInputCount];
extern const nerith::RenderInputElement rasterInputElements[RasterInputCount];

std::unique_ptr<nerith::RenderPipeline> createRasterPipeline(const RasterPipelineDesc& desc);

// The byte code of the ubershader and dither-noise shaders for one shader format; null when
// the format has none.
struct RasterShaderCode {
    const void* code = nullptr;
    uint64_t size = 0;
};
RasterShaderCode rasterVertexShaderCode(nerith::RenderShaderFormat format);
// The pixel shader for the sample count and the texture array size the layout declares.
RasterShaderCode rasterPixelShaderCode(nerith::RenderShaderFormat format, uint32_t sampleCount, uint32_t textureCount);
// Dither-noise shader 1 (add), 2 (subtract) or 3 (subtract only).
RasterShaderCode ditherNoiseShaderCode(nerith::RenderShaderFormat format, uint32_t which);
// The specialisable SPIR-V module of a specialiser slot: 0 and 1 the vertex stage without and
// with the flat colour, 2 and 3 the pixel stage without it (one sample, more), 8 and 9 with
// it. The description words are the constants of SpecIds 0 (omL), 1 (omH), 2 (ccL), 3 (ccH)
// and 4 (flags). Other slots have none.
RasterShaderCode specializableRasterModule(uint32_t slot, uint32_t textureCount);

class UbershaderPipelines {
public:
    static constexpr uint32_t PipelineCount = 16;

    UbershaderPipelines(nerith::RenderDevice* device, nerith::RenderShaderFormat shaderFormat,
                        const nerith::RenderMultisampling& multisampling, const ShaderLibrary* library,
                        uint32_t pipelineThreadCount);
    // Cancels, then joins the pipeline threads.
    ~UbershaderPipelines();
    UbershaderPipelines(const UbershaderPipelines&) = delete;
    UbershaderPipelines& operator=(const UbershaderPipelines&) = delete;

    // Returns once all sixteen pipelines exist (after cancel: once the threads ended).
    void waitForPipelines();
    // The pipeline threads end after the pipelines they are creating; the others are never
    // made. On a software device each takes seconds: a renderer that goes right after its
    // start does not wait for all sixteen.
    void cancel();
    static uint32_t pipelineIndex(bool depthTest, bool depthWrite, bool coverageWrap, bool additiveBlend) {
        return uint32_t(depthTest) + 2 * uint32_t(depthWrite) + 4 * uint32_t(coverageWrap) +
               8 * uint32_t(additiveBlend);
    }
    nerith::RenderPipeline* getPipeline(bool depthTest, bool depthWrite, bool coverageWrap, bool additiveBlend) const {
        return pipelines[pipelineIndex(depthTest, depthWrite, coverageWrap, additiveBlend)].get();
    }

    std::unique_ptr<nerith::RenderPipeline> pipelines[PipelineCount];
    std::unique_ptr<nerith::RenderPipeline> ditherNoiseAddPipeline;
    std::unique_ptr<nerith::RenderPipeline> ditherNoiseSubtractPipeline;
    std::unique_ptr<nerith::RenderPipeline> ditherNoiseSubtractOnlyPipeline;
    std::mutex pipelinesLock;
    std::condition_variable firstPipelineCondition;
    bool ready = false;
    std::unique_ptr<nerith::RenderPipelineLayout> pipelineLayout;
    // One list per pipeline thread; emptied once the threads are joined.
    std::vector<std::vector<RasterPipelineDesc>> jobs;
    std::vector<std::thread> pipelineThreads;
    std::unique_ptr<nerith::RenderShader> vertexShader;
    std::unique_ptr<nerith::RenderShader> pixelShader;

private:
    void runJobs(uint32_t list);
    // Set under pipelinesLock once pipeline 0 was created (even when the device refused it).
    bool firstPipelineDone = false;
    // Set under pipelinesLock by cancel: the threads take no further job.
    std::atomic<bool> cancelled{false};
};

} // namespace Kova
