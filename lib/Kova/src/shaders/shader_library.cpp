/*
 * Builds every render pipeline the renderer uses from precompiled shader programs, in two passes.
 * setup creates the samplers and the pipelines that do not depend on multisampling, and
 * setupMultisampling creates those whose state or shader variant depends on the sample count. Each
 * pipeline is kept in a PipelineRecord that owns its layout and its pipeline. Creator picks each
 * program's code for the device's shader format and creates shaders and pipelines.
 * LayoutDescription turns a push-constant size and descriptor sets into a layout. Shader objects
 * live only for their step, while layouts stay in the records.
 */
#include "kova/shader_library.h"

#include <initializer_list>

#include "kova/shader_programs.h"

namespace Kova {

namespace {

using nerith::RenderFormat;
namespace Programs = ShaderPrograms;

// A pipeline layout of at most one push-constant range (binding 0, set 0, one stage) and
// the given descriptor sets in set order.
struct LayoutDescription {
    // The builder is filled once in the constructor, so create can be called several times to give
    // several records their own layout objects from one description.
    nerith::PipelineLayoutBuilder builder;

    // pushConstantSize is in bytes; a size of 0 adds no push-constant range at all.
    LayoutDescription(uint32_t pushConstantSize, nerith::RenderShaderStageFlags stage,
                      std::initializer_list<const DescriptorSetBase*> sets) {
        builder.begin();
        if (pushConstantSize > 0) {
            builder.addPushConstant(0, 0, pushConstantSize, stage);
        }
        for (const DescriptorSetBase* set : sets) {
            builder.addDescriptorSet(set->builder);
        }
        builder.end();
    }

    std::unique_ptr<nerith::RenderPipelineLayout> create(nerith::RenderDevice* device) const {
        return builder.create(device);
    }
};

class Creator {
public:
    // The shader format is read once from the interface's capabilities and used for every shader
    // this creator makes.
    Creator(nerith::RenderInterface* renderInterface, nerith::RenderDevice* device)
        : device(device), format(renderInterface->getCapabilities().shaderFormat) {}

    // Passes the program's code and size for the creator's format; for a format the program has no
    // code in, these are null and 0.
    std::unique_ptr<nerith::RenderShader> shader(const ShaderProgram& program, const char* entryPoint) const {
        return device->createShader(program.code(format), program.size(format), entryPoint, format);
    }

    // Creates the record's layout, then its shader, then the pipeline.
    void compute(PipelineRecord& record, const ShaderProgram& program, const LayoutDescription& layout) const {
        record.pipelineLayout = layout.create(device);
        // Compute programs always use the entry point CSMain. The shader object is needed only
        // while the pipeline is created and is destroyed when this function returns.
        std::unique_ptr<nerith::RenderShader> computeShader = shader(program, "CSMain");
        nerith::RenderComputePipelineDesc desc;
        // The record keeps owning the layout; the description only points at it.
        desc.pipelineLayout = record.pipelineLayout.get();
        desc.computeShader = computeShader.get();
        record.pipeline = device->createComputePipeline(desc);
    }

    // Callers set record.pipelineLayout first and point desc at it, so the layout outlives the
    // pipeline description.
    void graphics(PipelineRecord& record, const nerith::RenderGraphicsPipelineDesc& desc) const {
        record.pipeline = device->createGraphicsPipeline(desc);
    }

    nerith::RenderDevice* device;
    nerith::RenderShaderFormat format;
};

constexpr nerith::RenderShaderStageFlags Compute = nerith::RenderShaderStage::COMPUTE;
constexpr nerith::RenderShaderStageFlags Pixel = nerith::RenderShaderStage::PIXEL;

// The depth test always passes and every fragment writes depth, so a full-screen pass overwrites
// the whole D32 depth target.
void enableDepthAlways(nerith::RenderGraphicsPipelineDesc& desc) {
    desc.depthEnabled = true;
    desc.depthWriteEnabled = true;
    desc.depthFunction = nerith::RenderComparisonFunction::ALWAYS;
    desc.depthTargetFormat = RenderFormat::D32_FLOAT;
}

} // namespace

// The pipeline is released before the layout it was created with.
PipelineRecord::~PipelineRecord() {
    pipeline.reset();
    pipelineLayout.reset();
}

// Gives a non-culled triangle-list pipeline with depth, stencil and logic ops off, default
// multisampling, and one colour target in format. Callers change the returned copy to enable
// blending, depth or multisampling.
nerith::RenderGraphicsPipelineDesc fullScreenPipelineDesc(const nerith::RenderPipelineLayout* layout,
                                                          const nerith::RenderShader* vertexShader,
                                                          const nerith::RenderShader* pixelShader,
                                                          nerith::RenderFormat format) {
    nerith::RenderGraphicsPipelineDesc desc;
    desc.pipelineLayout = layout;
    desc.vertexShader = vertexShader;
    desc.pixelShader = pixelShader;
    desc.primitiveTopology = nerith::RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.cullMode = nerith::RenderCullMode::NONE;
    desc.frontFace = nerith::RenderFrontFace::CLOCKWISE;
    desc.depthClipEnabled = false;
    desc.depthEnabled = false;
    desc.depthWriteEnabled = false;
    desc.depthFunction = nerith::RenderComparisonFunction::NEVER;
    desc.stencilEnabled = false;
    desc.stencilReadMask = 0xFF;
    desc.stencilWriteMask = 0xFF;
    // Stencil is off, but both faces still get keep ops and an always-pass compare, so the
    // description holds defined values.
    for (nerith::RenderStencilOpDesc* face : {&desc.stencilFrontFace, &desc.stencilBackFace}) {
        face->failOp = nerith::RenderStencilOp::KEEP;
        face->depthFailOp = nerith::RenderStencilOp::KEEP;
        face->passOp = nerith::RenderStencilOp::KEEP;
        face->compareFunction = nerith::RenderComparisonFunction::ALWAYS;
    }
    desc.multisampling = nerith::RenderMultisampling();
    desc.alphaToCoverageEnabled = false;
    desc.logicOpEnabled = false;
    desc.logicOp = nerith::RenderLogicOperation::NOOP;
    desc.renderTargetCount = 1;
    desc.renderTargetFormat[0] = format;
    // Every blend slot, not only the first, is reset to its default and then given pass-through
    // factors (source × 1 + destination × 0), with all channels written.
    for (nerith::RenderBlendDesc& blend : desc.renderTargetBlend) {
        blend = nerith::RenderBlendDesc();
        blend.srcBlend = nerith::RenderBlend::ONE;
        blend.dstBlend = nerith::RenderBlend::ZERO;
        blend.blendOp = nerith::RenderBlendOperation::ADD;
        blend.srcBlendAlpha = nerith::RenderBlend::ONE;
        blend.dstBlendAlpha = nerith::RenderBlend::ZERO;
        blend.blendOpAlpha = nerith::RenderBlendOperation::ADD;
        blend.renderTargetWriteMask = nerith::RenderColorWrite::ALL;
    }
    return desc;
}

// Changes target 0 only. Colour becomes src × alpha + dst × (1 − alpha), and alpha becomes src +
// dst × (1 − src alpha). Example: alpha 0.25 drawn over alpha 1.0 gives 0.25 + 1.0 × 0.75 = 1.0.
void enableAlphaBlending(nerith::RenderGraphicsPipelineDesc& desc) {
    nerith::RenderBlendDesc& blend = desc.renderTargetBlend[0];
    blend.blendEnabled = true;
    blend.srcBlend = nerith::RenderBlend::SRC_ALPHA;
    blend.dstBlend = nerith::RenderBlend::INV_SRC_ALPHA;
    blend.blendOp = nerith::RenderBlendOperation::ADD;
    blend.srcBlendAlpha = nerith::RenderBlend::ONE;
    blend.dstBlendAlpha = nerith::RenderBlend::INV_SRC_ALPHA;
    blend.blendOpAlpha = nerith::RenderBlendOperation::ADD;
    blend.renderTargetWriteMask = nerith::RenderColorWrite::ALL;
}

ShaderLibrary::ShaderLibrary(bool usesHDR, bool hardwareResolve) : usesHDR(usesHDR), hardwareResolve(hardwareResolve) {}

ShaderLibrary::~ShaderLibrary() = default;

// HDR output uses 16-bit channels and otherwise 8-bit. The texture copy in setup and every
// graphics pipeline in setupMultisampling target this format.
nerith::RenderFormat ShaderLibrary::colorFormat() const {
    return usesHDR ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM;
}

// Creates the pipelines that do not depend on the sample count. Each descriptor set here is built
// only so its builder can describe a layout, and it goes out of scope after its pipeline is made.
// One full-screen vertex shader is shared by every graphics pipeline in this function.
void ShaderLibrary::setup(nerith::RenderInterface* renderInterface, nerith::RenderDevice* device) {
    const Creator create(renderInterface, device);
    const std::unique_ptr<nerith::RenderShader> fullScreenVS = create.shader(Programs::FullScreenVS, "VSMain");

    // The samplers come before the pipelines because the video-interface sets below take a border
    // sampler from them.
    nearestSamplers.setup(device, nerith::RenderFilter::NEAREST, false);
    linearSamplers.setup(device, nerith::RenderFilter::LINEAR, true);

    {
        const BicubicScalingDescriptorSet set(this, nullptr);
        create.compute(bicubicScaling, Programs::BicubicScalingCS, LayoutDescription(16, Compute, {&set}));
    }
    {
        const BoxFilterDescriptorSet set(nullptr);
        create.compute(boxFilter, Programs::BoxFilterCS, LayoutDescription(24, Compute, {&set}));
    }
    {
        const ComposeDescriptorSet set(this, nullptr);
        // Compose writes a 32-bit float target with alpha blending, unlike the other full-screen
        // passes in this function.
        const LayoutDescription layout(0, Pixel, {&set});
        compose.pipelineLayout = layout.create(device);
        const std::unique_ptr<nerith::RenderShader> ps = create.shader(Programs::ComposePS, "PSMain");
        nerith::RenderGraphicsPipelineDesc desc = fullScreenPipelineDesc(
            compose.pipelineLayout.get(), fullScreenVS.get(), ps.get(), RenderFormat::R32G32B32A32_FLOAT);
        enableAlphaBlending(desc);
        create.graphics(compose, desc);
    }
    // EmptyCS gets a layout with neither push constants nor descriptor sets.
    create.compute(emptyCompute, Programs::EmptyCS, LayoutDescription(0, Compute, {}));
    {
        const FbChangesClearDescriptorSet set(nullptr);
        create.compute(fbChangesClear, Programs::FbChangesClearCS, LayoutDescription(0, Compute, {&set}));
    }
    {
        const FbChangesInputDescriptorSet input(nullptr);
        const FbChangesOutputDescriptorSet output(nullptr);
        // One description serves both pipelines; create.compute makes a separate layout object
        // from it for each record.
        const LayoutDescription layout(36, Compute, {&input, &output});
        create.compute(fbChangesCompare, Programs::FbChangesCompareCS, layout);
        create.compute(fbChangesAll, Programs::FbChangesAllCS, layout);
    }
    {
        const FbReinterpretDescriptorSet set(nullptr);
        create.compute(fbReinterpret, Programs::FbReinterpretCS, LayoutDescription(52, Compute, {&set}));
    }
    {
        const FbWriteOutputDescriptorSet output(nullptr);
        const FbWriteInputDescriptorSet input(nullptr);
        // Here the output set comes first and the input set second, the reverse of the fb-changes
        // pair above.
        const LayoutDescription layout(36, Compute, {&output, &input});
        create.compute(fbWriteColor, Programs::FbWriteColorCS, layout);
        create.compute(fbWriteDepth, Programs::FbWriteDepthCS, layout);
        create.compute(fbWriteDepthMS, Programs::FbWriteDepthMSCS, layout);
    }
    {
        const LowPassFilterDescriptorSet set(this, nullptr);
        create.compute(lowPassFilter, Programs::LowPassFilterCS, LayoutDescription(16, Compute, {&set}));
    }
    {
        const HistogramAverageDescriptorSet set(nullptr);
        create.compute(histogramAverage, Programs::HistogramAverageCS, LayoutDescription(20, Compute, {&set}));
    }
    {
        const HistogramClearDescriptorSet set(nullptr);
        create.compute(histogramClear, Programs::HistogramClearCS, LayoutDescription(0, Compute, {&set}));
    }
    {
        const HistogramSetDescriptorSet set(nullptr);
        create.compute(histogramSet, Programs::HistogramSetCS, LayoutDescription(4, Compute, {&set}));
    }
    {
        const LuminanceHistogramDescriptorSet set(nullptr);
        create.compute(luminanceHistogram, Programs::LuminanceHistogramCS, LayoutDescription(16, Compute, {&set}));
    }
    {
        const RSPModifyDescriptorSet set(nullptr);
        create.compute(rspModify, Programs::RSPModifyCS, LayoutDescription(4, Compute, {&set}));
    }
    {
        const RSPProcessDescriptorSet set(nullptr);
        create.compute(rspProcess, Programs::RSPProcessCS, LayoutDescription(16, Compute, {&set}));
    }
    {
        const RSPSmoothNormalDescriptorSet set(nullptr);
        create.compute(rspSmoothNormal, Programs::RSPSmoothNormalCS, LayoutDescription(8, Compute, {&set}));
    }
    {
        const RSPWorldDescriptorSet set(nullptr);
        create.compute(rspWorld, Programs::RSPWorldCS, LayoutDescription(16, Compute, {&set}));
    }
    {
        const TextureResolveDescriptorSet set(nullptr);
        // The texture copy targets colorFormat, so this pipeline depends on the HDR flag given to
        // the constructor.
        const LayoutDescription layout(16, Pixel, {&set});
        textureCopy.pipelineLayout = layout.create(device);
        const std::unique_ptr<nerith::RenderShader> ps = create.shader(Programs::TextureCopyPS, "PSMain");
        create.graphics(textureCopy, fullScreenPipelineDesc(textureCopy.pipelineLayout.get(), fullScreenVS.get(),
                                                            ps.get(), colorFormat()));
    }
    {
        const TextureDecodeDescriptorSet set(nullptr);
        create.compute(textureDecode, Programs::TextureDecodeCS, LayoutDescription(32, Compute, {&set}));
    }

    // The video-interface shaders serve three records; both are made before the layouts.
    const std::unique_ptr<nerith::RenderShader> videoInterfacePS = create.shader(Programs::VideoInterfacePS, "PSMain");
    const std::unique_ptr<nerith::RenderShader> videoInterfacePixelPS =
        create.shader(Programs::VideoInterfacePixelPS, "PSMain");
    // Gives the record its own layout from the description and a full-screen pipeline writing
    // B8G8R8A8_UNORM, whatever the HDR setting.
    const auto videoInterface = [&](PipelineRecord& record, const LayoutDescription& layout,
                                    const nerith::RenderShader* ps) {
        record.pipelineLayout = layout.create(device);
        create.graphics(record, fullScreenPipelineDesc(record.pipelineLayout.get(), fullScreenVS.get(), ps,
                                                       RenderFormat::B8G8R8A8_UNORM));
    };
    {
        // The nearest and linear records differ only in the border sampler placed in their set.
        // The pixel-shader variant reuses the linear description.
        const VideoInterfaceDescriptorSet set(nearestSamplers.borderBorder.get(), nullptr);
        videoInterface(videoInterfaceNearest, LayoutDescription(36, Pixel, {&set}), videoInterfacePS.get());
    }
    {
        const VideoInterfaceDescriptorSet set(linearSamplers.borderBorder.get(), nullptr);
        const LayoutDescription layout(36, Pixel, {&set});
        videoInterface(videoInterfaceLinear, layout, videoInterfacePS.get());
        videoInterface(videoInterfacePixel, layout, videoInterfacePixelPS.get());
    }
}

// Creates the pipelines whose multisampling state or shader depends on the sample count; the
// single-sample records are made for any count. For a count other than 2, 4 or 8, or for a format
// other than DXIL or SPIR-V, no MS variants are made. depthToColorMS and colorToDepthMS still get
// a layout but no new pipeline, and textureResolve gets neither.
void ShaderLibrary::setupMultisampling(nerith::RenderInterface* renderInterface, nerith::RenderDevice* device,
                                       const nerith::RenderMultisampling& multisampling) {
    const Creator create(renderInterface, device);
    // Ray-tracing support is passed to the framebuffer renderer's descriptor set below.
    const bool raytracing = device->getCapabilities().raytracing;
    const std::unique_ptr<nerith::RenderShader> fullScreenVS = create.shader(Programs::FullScreenVS, "VSMain");

    // The per-count programs exist for 2, 4 and 8 samples only.
    const ShaderProgram* depthToColorMSProgram = nullptr;
    const ShaderProgram* colorToDepthMSProgram = nullptr;
    const ShaderProgram* textureResolveProgram = nullptr;
    const bool knownFormat =
        create.format == nerith::RenderShaderFormat::DXIL || create.format == nerith::RenderShaderFormat::SPIRV;
    if (knownFormat) {
        switch (multisampling.sampleCount) {
        case 2:
            depthToColorMSProgram = &Programs::DepthToColorMSPS2;
            colorToDepthMSProgram = &Programs::ColorToDepthMSPS2;
            textureResolveProgram = &Programs::TextureResolvePS2;
            break;
        case 4:
            depthToColorMSProgram = &Programs::DepthToColorMSPS4;
            colorToDepthMSProgram = &Programs::ColorToDepthMSPS4;
            textureResolveProgram = &Programs::TextureResolvePS4;
            break;
        case 8:
            depthToColorMSProgram = &Programs::DepthToColorMSPS8;
            colorToDepthMSProgram = &Programs::ColorToDepthMSPS8;
            textureResolveProgram = &Programs::TextureResolvePS8;
            break;
        default: break;
        }
    }
    // All three program pointers are set together, so testing one tells whether this sample count
    // has variants.
    const bool multisampleRecords = textureResolveProgram != nullptr;
    const RenderFormat format = colorFormat();

    {
        const FbChangesDrawDescriptorSet set(nullptr);
        const LayoutDescription layout(8, Pixel, {&set});
        fbChangesDrawColor.pipelineLayout = layout.create(device);
        fbChangesDrawDepth.pipelineLayout = layout.create(device);
        const std::unique_ptr<nerith::RenderShader> colorPS = create.shader(Programs::FbChangesDrawColorPS, "PSMain");
        nerith::RenderGraphicsPipelineDesc colorDesc =
            fullScreenPipelineDesc(fbChangesDrawColor.pipelineLayout.get(), fullScreenVS.get(), colorPS.get(), format);
        // Only the fb-changes draws, the MS copies, post-processing and visualization get the
        // multisample state. The plain depth/colour copies and the texture resolve keep the
        // default.
        colorDesc.multisampling = multisampling;
        create.graphics(fbChangesDrawColor, colorDesc);
        const std::unique_ptr<nerith::RenderShader> depthPS = create.shader(Programs::FbChangesDrawDepthPS, "PSMain");
        nerith::RenderGraphicsPipelineDesc depthDesc =
            fullScreenPipelineDesc(fbChangesDrawDepth.pipelineLayout.get(), fullScreenVS.get(), depthPS.get(), format);
        enableDepthAlways(depthDesc);
        depthDesc.multisampling = multisampling;
        create.graphics(fbChangesDrawDepth, depthDesc);
    }
    {
        const RenderTargetCopyDescriptorSet set(nullptr);
        const LayoutDescription layout(4, Pixel, {&set});
        depthToColor.pipelineLayout = layout.create(device);
        depthToColorMS.pipelineLayout = layout.create(device);
        colorToDepth.pipelineLayout = layout.create(device);
        colorToDepthMS.pipelineLayout = layout.create(device);

        const std::unique_ptr<nerith::RenderShader> depthToColorPS = create.shader(Programs::DepthToColorPS, "PSMain");
        create.graphics(depthToColor, fullScreenPipelineDesc(depthToColor.pipelineLayout.get(), fullScreenVS.get(),
                                                             depthToColorPS.get(), format));
        if (multisampleRecords) {
            const std::unique_ptr<nerith::RenderShader> ps = create.shader(*depthToColorMSProgram, "PSMain");
            nerith::RenderGraphicsPipelineDesc desc =
                fullScreenPipelineDesc(depthToColor.pipelineLayout.get(), fullScreenVS.get(), ps.get(), format);
            desc.multisampling = multisampling;
            create.graphics(depthToColorMS, desc);
        }

        const std::unique_ptr<nerith::RenderShader> colorToDepthPS = create.shader(Programs::ColorToDepthPS, "PSMain");
        nerith::RenderGraphicsPipelineDesc colorToDepthDesc =
            fullScreenPipelineDesc(colorToDepth.pipelineLayout.get(), fullScreenVS.get(), colorToDepthPS.get(), format);
        enableDepthAlways(colorToDepthDesc);
        create.graphics(colorToDepth, colorToDepthDesc);
        if (multisampleRecords) {
            const std::unique_ptr<nerith::RenderShader> ps = create.shader(*colorToDepthMSProgram, "PSMain");
            nerith::RenderGraphicsPipelineDesc desc =
                fullScreenPipelineDesc(colorToDepth.pipelineLayout.get(), fullScreenVS.get(), ps.get(), format);
            enableDepthAlways(desc);
            desc.multisampling = multisampling;
            create.graphics(colorToDepthMS, desc);
        }
    }
    {
        const PostProcessDescriptorSet set(this, nullptr);
        postProcess.pipelineLayout = LayoutDescription(0, Pixel, {&set}).create(device);
        const std::unique_ptr<nerith::RenderShader> ps = create.shader(Programs::PostProcessPS, "PSMain");
        nerith::RenderGraphicsPipelineDesc desc =
            fullScreenPipelineDesc(postProcess.pipelineLayout.get(), fullScreenVS.get(), ps.get(), format);
        enableAlphaBlending(desc);
        desc.multisampling = multisampling;
        create.graphics(postProcess, desc);
    }
    {
        // The texture set is declared with the device's texture count, and the same set fills both
        // the second and third places of the layout.
        const uint32_t textureCount = TextureDescriptorSet::declaredCountFor(device->getCapabilities());
        const FramebufferRendererDescriptorSet rendererSet(this, raytracing, nullptr);
        const TextureDescriptorSet textureSet(nullptr, 0, textureCount);
        const FramebufferDescriptorSet framebufferSet(nullptr);
        visualization.pipelineLayout =
            LayoutDescription(0, Pixel, {&rendererSet, &textureSet, &textureSet, &framebufferSet}).create(device);
        const std::unique_ptr<nerith::RenderShader> ps = create.shader(Programs::VisualizationPS, "PSMain");
        nerith::RenderGraphicsPipelineDesc desc =
            fullScreenPipelineDesc(visualization.pipelineLayout.get(), fullScreenVS.get(), ps.get(), format);
        enableAlphaBlending(desc);
        desc.multisampling = multisampling;
        create.graphics(visualization, desc);
    }
    {
        const RSPVertexTestZDescriptorSet set(nullptr);
        const FramebufferDescriptorSet framebufferSet(nullptr);
        // Both vertex-test compute pipelines get layouts from this one description, with a 24-byte
        // push-constant range.
        const LayoutDescription layout(24, Compute, {&set, &framebufferSet});
        create.compute(rspVertexTestZ, Programs::RSPVertexTestZCS, layout);
        create.compute(rspVertexTestZMS, Programs::RSPVertexTestZMSCS, layout);
    }
    if (multisampleRecords) {
        const TextureResolveDescriptorSet set(nullptr);
        textureResolve.pipelineLayout = LayoutDescription(16, Pixel, {&set}).create(device);
        const std::unique_ptr<nerith::RenderShader> ps = create.shader(*textureResolveProgram, "PSMain");
        create.graphics(textureResolve, fullScreenPipelineDesc(textureResolve.pipelineLayout.get(), fullScreenVS.get(),
                                                               ps.get(), format));
    }
}

} // namespace Kova
