/*
 * Builds the fixed raster pipelines and picks the shader code that the specialised path starts
 * from. deriveRasterPipelineTraits turns a ShaderDescription into depth, cull and blend traits.
 * createRasterPipeline turns those traits into one graphics pipeline description through
 * fillFixedState and rasterBlend. UbershaderPipelines builds one pipeline for each mix of four
 * traits, spread over worker threads. List 0 goes first, and the other lists wait until pipeline 0
 * is stored or the set is cancelled. Three dither-noise pipelines are built on the calling thread.
 * waitForPipelines joins the workers and releases the shaders and job lists once.
 */
#include "kova/raster_pipelines.h"

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <system_error>

#include "kova/descriptor_sets.h"
#include "kova/shader_library.h"

// The generated headers of the raster shaders: const uint32_t <name>SPIRV[].
#include "DitherNoisePS1.spv.h"
#include "DitherNoisePS2.spv.h"
#include "DitherNoisePS3.spv.h"
#include "RasterMSPS32.spv.h"
#include "RasterMSPS8192.spv.h"
#include "RasterPS32.spv.h"
#include "RasterPS8192.spv.h"
#include "RasterVS.spv.h"
#include "SpecRasterPS2_32.spv.h"
#include "SpecRasterPS2_8192.spv.h"
#include "SpecRasterPS3_32.spv.h"
#include "SpecRasterPS3_8192.spv.h"
#include "SpecRasterPS8_32.spv.h"
#include "SpecRasterPS8_8192.spv.h"
#include "SpecRasterPS9_32.spv.h"
#include "SpecRasterPS9_8192.spv.h"
#include "SpecRasterVS0.spv.h"
#include "SpecRasterVS1.spv.h"

namespace Kova {

namespace {

using nerith::RenderBlend;
using nerith::RenderBlendOperation;
using nerith::RenderComparisonFunction;

// Example: bit(0b100, 2) is true and bit(0b100, 1) is false.
bool bit(uint32_t word, uint32_t index) {
    return ((word >> index) & 1u) != 0;
}

// The blender reads the memory colour through P or M (selector 1) with a weight that is not 0.
bool blenderReadsMemory(uint32_t p, uint32_t a, uint32_t m, uint32_t b) {
    // Example: p=1, a=0 gives true; p=1, a=3 with m=0 gives false, because weight 3 cancels the
    // read through P.
    return (p == 1 && a != 3) || (m == 1 && b != 3);
}

// N is deduced from the array, so the size is in bytes (4 × N), not in words.
template <size_t N> RasterShaderCode spirv(const uint32_t (&words)[N]) {
    return {words, sizeof(words)};
}

// Blending of target 0 as the traits ask; target 1 and above stay unused.
nerith::RenderBlendDesc rasterBlend(const RasterPipelineTraits& traits) {
    // Starts from a pass-through blend: src ONE, dst ZERO, no blending.
    nerith::RenderBlendDesc blend;
    blend.blendEnabled = false;
    blend.srcBlend = RenderBlend::ONE;
    blend.dstBlend = RenderBlend::ZERO;
    blend.blendOp = RenderBlendOperation::ADD;
    blend.srcBlendAlpha = RenderBlend::ONE;
    blend.dstBlendAlpha = RenderBlend::ZERO;
    blend.blendOpAlpha = RenderBlendOperation::ADD;
    blend.renderTargetWriteMask = nerith::RenderColorWrite::ALL;
    if (traits.blendFromMemory) {
        blend.blendEnabled = true;
        blend.srcBlend = RenderBlend::SRC1_ALPHA;
        blend.dstBlend = RenderBlend::INV_SRC1_ALPHA;
    }
    // Comes after blendFromMemory, so when both are set the colour blend ends up ONE/ONE.
    if (traits.additiveBlend) {
        blend.blendEnabled = true;
        blend.srcBlend = RenderBlend::ONE;
        blend.dstBlend = RenderBlend::ONE;
    }
    // Only the destination alpha factor changes, so the colour factors chosen above are kept.
    if (traits.coverageWrap) {
        blend.blendEnabled = true;
        blend.dstBlendAlpha = RenderBlend::ONE;
    }
    return blend;
}

// HDR picks the 16-bit-per-channel format, otherwise 8 bits per channel; the dither pipelines use
// this too.
nerith::RenderFormat colorTargetFormat(bool usesHDR) {
    return usesHDR ? nerith::RenderFormat::R16G16B16A16_UNORM : nerith::RenderFormat::R8G8B8A8_UNORM;
}

// Sets the state shared by the raster and dither pipelines: no stencil, triangle lists, clockwise
// front faces, one colour target and a D32 depth target. It leaves target 0's blend and the depth,
// cull and multisampling fields to the caller.
void fillFixedState(nerith::RenderGraphicsPipelineDesc& desc, bool usesHDR) {
    desc.depthBias = 0;
    desc.depthBiasClamp = 0.0f;
    desc.slopeScaledDepthBias = 0.0f;
    desc.stencilEnabled = false;
    desc.stencilReadMask = 0xFF;
    desc.stencilWriteMask = 0xFF;
    for (nerith::RenderStencilOpDesc* face : {&desc.stencilFrontFace, &desc.stencilBackFace}) {
        face->passOp = nerith::RenderStencilOp::KEEP;
        face->failOp = nerith::RenderStencilOp::KEEP;
        face->depthFailOp = nerith::RenderStencilOp::KEEP;
        face->compareFunction = RenderComparisonFunction::ALWAYS;
    }
    desc.alphaToCoverageEnabled = false;
    desc.primitiveTopology = nerith::RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.frontFace = nerith::RenderFrontFace::CLOCKWISE;
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = colorTargetFormat(usesHDR);
    // Slots 1 to 7 are cleared, so only slot 0 is bound, which matches renderTargetCount = 1.
    for (uint32_t i = 1; i < 8; i++) {
        desc.renderTargetFormat[i] = nerith::RenderFormat::UNKNOWN;
        desc.renderTargetBlend[i].blendEnabled = false;
        desc.renderTargetBlend[i].renderTargetWriteMask = nerith::RenderColorWrite::ALL;
    }
    desc.logicOpEnabled = false;
    desc.logicOp = nerith::RenderLogicOperation::NOOP;
    desc.depthTargetFormat = nerith::RenderFormat::D32_FLOAT;
    // Every raster pipeline shares the same three-stream vertex layout defined below.
    desc.inputSlots = rasterInputSlots;
    desc.inputSlotsCount = RasterInputCount;
    desc.inputElements = rasterInputElements;
    desc.inputElementsCount = RasterInputCount;
}

} // namespace

uint64_t ShaderDescription::hash() const {
    // Hashes the same five fields that DescriptionEqual compares, so equal descriptions always
    // hash equal; the 20 bytes are read in the order ccL, ccH, omL, omH, flags.
    uint32_t words[5] = {ccL, ccH, omL, omH, flags};
    return XXH3_64bits(words, sizeof(words));
}

// Emits HLSL statements that fill a RenderParams; e.g. omL = 5 gives "rp.omL = 5U;". flags gets no
// U suffix.
std::string ShaderDescription::toRenderParamsCode() const {
    std::string text = "RenderParams rp;";
    text += "rp.omL = " + std::to_string(omL) + "U;";
    text += "rp.omH = " + std::to_string(omH) + "U;";
    text += "rp.ccL = " + std::to_string(ccL) + "U;";
    text += "rp.ccH = " + std::to_string(ccH) + "U;";
    text += "rp.flags = " + std::to_string(flags) + ";";
    return text;
}

// Reads every trait from fixed bit positions in the description. The first three traits are read
// before the early return, so they apply for every cycle value.
RasterPipelineTraits deriveRasterPipelineTraits(const ShaderDescription& d) {
    RasterPipelineTraits traits;
    traits.noDepthClip = bit(d.flags, 1);
    traits.usesHDR = bit(d.flags, 29);
    traits.coverageWrap = bit(d.omL, 8);
    // cycle is bits 20–21 of omH. For cycle 2, cull, depth and blend traits stay at their
    // defaults.
    const uint32_t cycle = (d.omH >> 20) & 3;
    if (cycle == 2) {
        return traits;
    }
    traits.cullFront = bit(d.flags, 2);
    // Depth test needs bit 4 of omL set and bits 10–11 not both set; e.g. omL = 0x10 tests, omL =
    // 0xC10 does not.
    traits.depthTest = bit(d.omL, 4) && ((d.omL >> 10) & 3) != 3;
    traits.depthWrite = bit(d.omL, 5);

    const bool forceBlend = bit(d.omL, 14);
    // Two selector sets from the top of omL: set 0 from bits 30/26/22/18 and set 1 from bits
    // 28/24/20/16, each two bits wide.
    const uint32_t p0 = (d.omL >> 30) & 3, a0 = (d.omL >> 26) & 3, m0 = (d.omL >> 22) & 3, b0 = (d.omL >> 18) & 3;
    const uint32_t p1 = (d.omL >> 28) & 3, a1 = (d.omL >> 24) & 3, m1 = (d.omL >> 20) & 3, b1 = (d.omL >> 16) & 3;
    // Cycle 1 uses set 1 first. If that test fails, it falls through to the final else and tests
    // set 0 with blenderReadsMemory. Example: cycle 1, no forceBlend, p1 = 0, p0 = 1, a0 = 0 gives
    // true through the fallback.
    if (cycle == 1 && (forceBlend ? blenderReadsMemory(p1, a1, m1, b1) : p1 == 1)) {
        traits.blendFromMemory = true;
    } else if (cycle == 3) {
        traits.blendFromMemory = false;
    } else if (cycle == 0 && !forceBlend) {
        traits.blendFromMemory = p0 == 1;
    } else {
        traits.blendFromMemory = blenderReadsMemory(p0, a0, m0, b0);
    }

    // Additive needs forceBlend, a weight A that is not 3, P not reading memory, M reading memory
    // and B equal to 2. In cycle 1, set 0 must also avoid memory through P and M, and set 1 is
    // tested. Example: cycle 0, p0=0, a0=0, m0=1, b0=2 gives additive.
    if (forceBlend && (cycle == 0 || cycle == 1)) {
        bool tested = true;
        uint32_t p = p0, a = a0, m = m0, b = b0;
        if (cycle == 1) {
            tested = p0 != 1 && m0 != 1;
            p = p1, a = a1, m = m1, b = b1;
        }
        traits.additiveBlend = tested && p != 1 && m == 1 && a != 3 && b == 2;
    }
    return traits;
}

// Each stream has its own slot; the strides 16, 8 and 16 match the float4, float2 and float4
// formats of the elements below.
const nerith::RenderInputSlot rasterInputSlots[RasterInputCount] = {
    {0, 16, nerith::RenderInputSlotClassification::PER_VERTEX_DATA},
    {1, 8, nerith::RenderInputSlotClassification::PER_VERTEX_DATA},
    {2, 16, nerith::RenderInputSlotClassification::PER_VERTEX_DATA},
};

// One element per slot, each at offset 0 in its slot.
const nerith::RenderInputElement rasterInputElements[RasterInputCount] = {
    {"POSITION", 0, 0, nerith::RenderFormat::R32G32B32A32_FLOAT, 0, 0},
    {"TEXCOORD", 0, 1, nerith::RenderFormat::R32G32_FLOAT, 1, 0},
    {"COLOR", 0, 2, nerith::RenderFormat::R32G32B32A32_FLOAT, 2, 0},
};

// Depth is on if the traits test or write. Write-only uses ALWAYS, so every fragment writes depth.
// fillFixedState runs before target 0's blend is set, and that blend is the only one taken from
// the traits.
std::unique_ptr<nerith::RenderPipeline> createRasterPipeline(const RasterPipelineDesc& desc) {
    const RasterPipelineTraits& traits = desc.traits;
    nerith::RenderGraphicsPipelineDesc pipeline;
    pipeline.pipelineLayout = desc.pipelineLayout;
    pipeline.vertexShader = desc.vertexShader;
    pipeline.geometryShader = nullptr;
    pipeline.pixelShader = desc.pixelShader;
    pipeline.depthFunction = traits.depthTest ? RenderComparisonFunction::LESS : RenderComparisonFunction::ALWAYS;
    pipeline.depthClipEnabled = !traits.noDepthClip;
    pipeline.depthEnabled = traits.depthTest || traits.depthWrite;
    pipeline.depthWriteEnabled = traits.depthWrite;
    pipeline.multisampling = desc.multisampling;
    pipeline.cullMode = traits.cullFront ? nerith::RenderCullMode::FRONT : nerith::RenderCullMode::NONE;
    fillFixedState(pipeline, traits.usesHDR);
    pipeline.renderTargetBlend[0] = rasterBlend(traits);
    // An empty constant list is passed as null with count 0 rather than as a pointer into an empty
    // vector.
    pipeline.specConstants = desc.specConstants.empty() ? nullptr : desc.specConstants.data();
    pipeline.specConstantsCount = uint32_t(desc.specConstants.size());
    return desc.device->createGraphicsPipeline(pipeline);
}

RasterShaderCode rasterVertexShaderCode(nerith::RenderShaderFormat format) {
    // Only SPIR-V has embedded code. Any other format returns an empty RasterShaderCode, and the
    // UbershaderPipelines constructor treats that as having no shaders.
    return format == nerith::RenderShaderFormat::SPIRV ? spirv(RasterVSSPIRV) : RasterShaderCode{};
}

// The variant depends on sample count (2 or more picks multisampled) and on whether the declared
// texture count fits BoundedTextures. Example: 4 samples with a count above the bound gives
// RasterMSPS8192.
RasterShaderCode rasterPixelShaderCode(nerith::RenderShaderFormat format, uint32_t sampleCount, uint32_t textureCount) {
    if (format != nerith::RenderShaderFormat::SPIRV) {
        return {};
    }
    const bool bounded = textureCount <= TextureDescriptorSet::BoundedTextures;
    if (sampleCount >= 2) {
        return bounded ? spirv(RasterMSPS32SPIRV) : spirv(RasterMSPS8192SPIRV);
    }
    return bounded ? spirv(RasterPS32SPIRV) : spirv(RasterPS8192SPIRV);
}

// which 1, 2 and 3 match the add, subtract and subtract-only pipelines that the constructor fills
// in that order; any other value gives empty code.
RasterShaderCode ditherNoiseShaderCode(nerith::RenderShaderFormat format, uint32_t which) {
    if (format != nerith::RenderShaderFormat::SPIRV) {
        return {};
    }
    switch (which) {
    case 1: return spirv(DitherNoisePS1SPIRV);
    case 2: return spirv(DitherNoisePS2SPIRV);
    case 3: return spirv(DitherNoisePS3SPIRV);
    default: return {};
    }
}

// Slots 0 and 1 are vertex modules; 2, 3, 8 and 9 are pixel modules, matching what
// specializedRasterSlots returns. Other slots give empty code. No format is checked here, so this
// is always SPIR-V.
RasterShaderCode specializableRasterModule(uint32_t slot, uint32_t textureCount) {
    const bool bounded = textureCount <= TextureDescriptorSet::BoundedTextures;
    switch (slot) {
    case 0: return spirv(SpecRasterVS0SPIRV);
    case 1: return spirv(SpecRasterVS1SPIRV);
    case 2: return bounded ? spirv(SpecRasterPS2_32SPIRV) : spirv(SpecRasterPS2_8192SPIRV);
    case 3: return bounded ? spirv(SpecRasterPS3_32SPIRV) : spirv(SpecRasterPS3_8192SPIRV);
    case 8: return bounded ? spirv(SpecRasterPS8_32SPIRV) : spirv(SpecRasterPS8_8192SPIRV);
    case 9: return bounded ? spirv(SpecRasterPS9_32SPIRV) : spirv(SpecRasterPS9_8192SPIRV);
    default: return {};
    }
}

UbershaderPipelines::UbershaderPipelines(nerith::RenderDevice* device, nerith::RenderShaderFormat shaderFormat,
                                         const nerith::RenderMultisampling& multisampling, const ShaderLibrary* library,
                                         uint32_t pipelineThreadCount) {
    // The texture count chooses between the 32 and 8192 shader variants and also sizes the texture
    // descriptor sets below, so both agree.
    const uint32_t textureCount = TextureDescriptorSet::declaredCountFor(device->getCapabilities());
    const RasterShaderCode vertexCode = rasterVertexShaderCode(shaderFormat);
    const RasterShaderCode pixelCode = rasterPixelShaderCode(shaderFormat, multisampling.sampleCount, textureCount);
    // A format without shaders (DXIL is not built here) leaves the set empty.
    if (vertexCode.code == nullptr || pixelCode.code == nullptr) {
        return;
    }
    vertexShader = device->createShader(vertexCode.code, vertexCode.size, "VSMain", shaderFormat);
    pixelShader = device->createShader(pixelCode.code, pixelCode.size, "PSMain", shaderFormat);

    {
        // The descriptor sets are made without resources only to borrow their builders. The layout
        // has a 32-byte push constant for both stages, then sets in the order renderer, texture,
        // texture, framebuffer. ShaderCache::build reuses this layout for specialised pipelines.
        const FramebufferRendererDescriptorSet rendererSet(library, device->getCapabilities().raytracing, nullptr);
        const TextureDescriptorSet textureSet(nullptr, 0, textureCount);
        const FramebufferDescriptorSet framebufferSet(nullptr);
        nerith::PipelineLayoutBuilder builder;
        builder.begin();
        builder.addPushConstant(0, 0, 32, nerith::RenderShaderStage::VERTEX | nerith::RenderShaderStage::PIXEL);
        builder.addDescriptorSet(rendererSet.builder);
        builder.addDescriptorSet(textureSet.builder);
        builder.addDescriptorSet(textureSet.builder);
        builder.addDescriptorSet(framebufferSet.builder);
        builder.end();
        pipelineLayout = builder.create(device);
    }

    // At least one list: a thread count of 0 still creates the pipelines.
    const uint32_t listCount = std::clamp<uint32_t>(pipelineThreadCount, 1, PipelineCount);
    jobs.resize(listCount);
    // Bits 0–3 of i choose depthTest, depthWrite, coverageWrap and additiveBlend, so all 16 mixes
    // are covered. Jobs are dealt round-robin with i % listCount.
    for (uint32_t i = 0; i < PipelineCount; i++) {
        RasterPipelineDesc job;
        job.device = device;
        job.pipelineLayout = pipelineLayout.get();
        job.vertexShader = vertexShader.get();
        job.pixelShader = pixelShader.get();
        job.multisampling = multisampling;
        // Every ubershader pipeline blends from memory, culls nothing and skips depth clipping,
        // whatever description it later draws.
        job.traits.blendFromMemory = true;
        job.traits.cullFront = false;
        job.traits.noDepthClip = true;
        job.traits.depthTest = (i & 1) != 0;
        job.traits.depthWrite = (i & 2) != 0;
        job.traits.coverageWrap = (i & 4) != 0;
        job.traits.additiveBlend = (i & 8) != 0;
        job.traits.usesHDR = library->usesHDR;
        jobs[i % listCount].push_back(std::move(job));
    }
    for (uint32_t k = 0; k < listCount; k++) {
        // Threads start from list 0 upward, so any thread already waiting is released by list 0's
        // thread. That lets waitForPipelines join them before the error is thrown.
        try {
            pipelineThreads.emplace_back(&UbershaderPipelines::runJobs, this, k);
        } catch (...) {
            waitForPipelines();
            throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                    "Unable to start a pipeline thread");
        }
    }

    // Built on this thread while the workers run; index which − 1 maps 1, 2, 3 to add, subtract
    // and subtract-only.
    std::unique_ptr<nerith::RenderPipeline>* ditherPipelines[3] = {
        &ditherNoiseAddPipeline, &ditherNoiseSubtractPipeline, &ditherNoiseSubtractOnlyPipeline};
    for (uint32_t which = 1; which <= 3; which++) {
        const RasterShaderCode code = ditherNoiseShaderCode(shaderFormat, which);
        std::unique_ptr<nerith::RenderShader> shader =
            device->createShader(code.code, code.size, "PSMain", shaderFormat);
        nerith::RenderGraphicsPipelineDesc desc;
        desc.pipelineLayout = pipelineLayout.get();
        desc.vertexShader = vertexShader.get();
        desc.pixelShader = shader.get();
        // Depth is fully off. The colour is added for which 1 and reverse-subtracted (dst − src)
        // for 2 and 3. With src ZERO and dst ONE, alpha is left as it was.
        desc.depthFunction = RenderComparisonFunction::NEVER;
        desc.depthClipEnabled = false;
        desc.depthEnabled = false;
        desc.depthWriteEnabled = false;
        desc.multisampling = multisampling;
        desc.cullMode = nerith::RenderCullMode::NONE;
        fillFixedState(desc, library->usesHDR);
        nerith::RenderBlendDesc& blend = desc.renderTargetBlend[0];
        blend.blendEnabled = true;
        blend.srcBlend = RenderBlend::ONE;
        blend.dstBlend = RenderBlend::ONE;
        blend.blendOp = which == 1 ? RenderBlendOperation::ADD : RenderBlendOperation::REV_SUBTRACT;
        blend.srcBlendAlpha = RenderBlend::ZERO;
        blend.dstBlendAlpha = RenderBlend::ONE;
        blend.blendOpAlpha = RenderBlendOperation::ADD;
        blend.renderTargetWriteMask = nerith::RenderColorWrite::ALL;
        *ditherPipelines[which - 1] = device->createGraphicsPipeline(desc);
    }
}

UbershaderPipelines::~UbershaderPipelines() {
    // Cancelling first makes workers skip the jobs they have not started, so the join only waits
    // for pipelines already being built.
    cancel();
    waitForPipelines();
    pipelineLayout.reset();
    ditherNoiseAddPipeline.reset();
    ditherNoiseSubtractPipeline.reset();
    ditherNoiseSubtractOnlyPipeline.reset();
    for (std::unique_ptr<nerith::RenderPipeline>& pipeline : pipelines) {
        pipeline.reset();
    }
}

// The flag is written under the lock so a worker between its predicate check and its wait still
// sees it; notify_all then releases every waiting list.
void UbershaderPipelines::cancel() {
    {
        std::lock_guard<std::mutex> lock(pipelinesLock);
        cancelled = true;
    }
    firstPipelineCondition.notify_all();
}

// Lists other than 0 block until pipeline 0 is stored or cancel() runs. cancelled is checked
// before each job, so a build already in progress always finishes.
void UbershaderPipelines::runJobs(uint32_t list) {
    if (list != 0) {
        std::unique_lock<std::mutex> lock(pipelinesLock);
        firstPipelineCondition.wait(lock, [this] { return firstPipelineDone || cancelled; });
    }
    for (const RasterPipelineDesc& job : jobs[list]) {
        if (cancelled) {
            return;
        }
        const RasterPipelineTraits& t = job.traits;
        const uint32_t index = pipelineIndex(t.depthTest, t.depthWrite, t.coverageWrap, t.additiveBlend);
        if (index == 0) {
            // Stored and flagged under the same lock the waiters use, then all waiters are woken
            // after the lock is released.
            std::unique_ptr<nerith::RenderPipeline> first = createRasterPipeline(job);
            {
                std::lock_guard<std::mutex> lock(pipelinesLock);
                pipelines[0] = std::move(first);
                firstPipelineDone = true;
            }
            firstPipelineCondition.notify_all();
        } else {
            pipelines[index] = createRasterPipeline(job);
        }
    }
}

// Runs only once: later calls see ready and return. After every worker is joined, the job lists
// and both ubershader shader objects are released.
void UbershaderPipelines::waitForPipelines() {
    if (ready) {
        return;
    }
    for (std::thread& thread : pipelineThreads) {
        thread.join();
    }
    pipelineThreads.clear();
    jobs.clear();
    vertexShader.reset();
    pixelShader.reset();
    ready = true;
}

} // namespace Kova
