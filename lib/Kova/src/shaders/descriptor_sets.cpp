/*
 * Builds the sampler sets and the shader resource layouts that the renderer binds. `SamplerSet`
 * fills a three-by-three grid of address-mode combinations plus a border sampler from one filter
 * choice, and exposes them by a flat index. Each descriptor set constructor calls `builder.begin`,
 * adds bindings at explicit slot numbers and keeps the returned handles in members, then calls
 * `finish`. `finish` ends the layout and creates the set only when a device is given. Constructors
 * that take a `ShaderLibrary` embed its linear or nearest samplers as immutable samplers, so those
 * sampler sets must be set up first.
 */
#include "kova/descriptor_sets.h"

#include <limits>

#include "kova/shader_library.h"

namespace Kova {

using nerith::RenderTextureAddressMode;

SamplerSet::~SamplerSet() {
    borderBorder.reset();
    clampClamp.reset();
    clampMirror.reset();
    clampWrap.reset();
    mirrorClamp.reset();
    mirrorMirror.reset();
    mirrorWrap.reset();
    wrapClamp.reset();
    wrapMirror.reset();
    wrapWrap.reset();
}

// Filter, anisotropy and the U and V modes vary; everything else is shared. The −0.25 LOD bias
// picks slightly finer mips. The maximum anisotropy of 16 only applies when `anisotropic` is true.
// A float-max `maxLOD` leaves the mip chain unclamped, and the border colour matters only for
// `BORDER` addressing.
nerith::RenderSamplerDesc SamplerSet::samplerDesc(nerith::RenderFilter filter, bool anisotropic,
                                                  RenderTextureAddressMode addressU,
                                                  RenderTextureAddressMode addressV) {
    nerith::RenderSamplerDesc desc;
    desc.minFilter = filter;
    desc.magFilter = filter;
    desc.mipmapMode = nerith::RenderMipmapMode::LINEAR;
    desc.addressU = addressU;
    desc.addressV = addressV;
    desc.addressW = RenderTextureAddressMode::CLAMP;
    desc.mipLODBias = -0.25f;
    desc.maxAnisotropy = 16;
    desc.anisotropyEnabled = anisotropic;
    desc.comparisonFunction = nerith::RenderComparisonFunction::NEVER;
    desc.comparisonEnabled = false;
    desc.borderColor = nerith::RenderBorderColor::OPAQUE_BLACK;
    desc.minLOD = 0.0f;
    desc.maxLOD = std::numeric_limits<float>::max();
    desc.shaderVisibility = nerith::RenderShaderVisibility::ALL;
    return desc;
}

void SamplerSet::setup(nerith::RenderDevice* device, nerith::RenderFilter filter, bool anisotropic) {
    constexpr RenderTextureAddressMode modes[3] = {RenderTextureAddressMode::WRAP, RenderTextureAddressMode::MIRROR,
                                                   RenderTextureAddressMode::CLAMP};
    std::unique_ptr<nerith::RenderSampler>* members[9] = {&wrapWrap,   &wrapMirror,   &wrapClamp,
                                                          &mirrorWrap, &mirrorMirror, &mirrorClamp,
                                                          &clampWrap,  &clampMirror,  &clampClamp};
    // `k / 3` picks the U mode and `k % 3` the V mode. For example, `k` = 5 gives `MIRROR`,
    // `CLAMP`, which is `mirrorClamp`, so the member array must stay in this row-major order.
    // Calling setup again replaces and releases the previous samplers.
    for (uint32_t k = 0; k < 9; k++) {
        *members[k] = device->createSampler(samplerDesc(filter, anisotropic, modes[k / 3], modes[k % 3]));
    }
    // The border sampler sits outside the grid. `get` exposes it as index 9.
    borderBorder = device->createSampler(
        samplerDesc(filter, anisotropic, RenderTextureAddressMode::BORDER, RenderTextureAddressMode::BORDER));
}

const nerith::RenderSampler* SamplerSet::get(uint32_t k) const {
    // Uses the same order as `setup`, with `borderBorder` appended at index 9.
    const std::unique_ptr<nerith::RenderSampler>* members[10] = {&wrapWrap,     &wrapMirror,  &wrapClamp, &mirrorWrap,
                                                                 &mirrorMirror, &mirrorClamp, &clampWrap, &clampMirror,
                                                                 &clampClamp,   &borderBorder};
    // An index of 10 or more returns null, as does any index before `setup` has filled the member.
    return k < 10 ? members[k]->get() : nullptr;
}

DescriptorSetBase::~DescriptorSetBase() {
    descriptorSet.reset();
}

void DescriptorSetBase::finish(nerith::RenderDevice* device, bool lastRangeIsBoundless, uint32_t boundlessRangeSize) {
    // `end` always runs, so the layout is complete even without a device. With a null device,
    // `descriptorSet` is left as it was. Only `TextureDescriptorSet` passes the boundless
    // arguments.
    builder.end(lastRangeIsBoundless, boundlessRangeSize);
    if (device != nullptr) {
        descriptorSet = builder.create(device);
    }
}

BicubicScalingDescriptorSet::BicubicScalingDescriptorSet(const ShaderLibrary* library, nerith::RenderDevice* device) {
    builder.begin();
    gInput = builder.addTexture(1);
    gOutput = builder.addReadWriteTexture(2);
    // The sampler pointer is read at construction, so `library->nearestSamplers` must already be
    // set up or a null sampler is embedded.
    gSampler = builder.addImmutableSampler(3, library->nearestSamplers.clampClamp.get());
    finish(device);
}

BoxFilterDescriptorSet::BoxFilterDescriptorSet(nerith::RenderDevice* device) {
    builder.begin();
    gInput = builder.addTexture(1);
    gOutput = builder.addReadWriteTexture(2);
    finish(device);
}

ComposeDescriptorSet::ComposeDescriptorSet(const ShaderLibrary* library, nerith::RenderDevice* device) {
    builder.begin();
    // Slot 0 holds the linear clamp sampler and slots 1 to 7 hold the seven input textures.
    gSampler = builder.addImmutableSampler(0, library->linearSamplers.clampClamp.get());
    gUnused1 = builder.addTexture(1);
    gDiffuse = builder.addTexture(2);
    gDirectLight = builder.addTexture(3);
    gIndirectLight = builder.addTexture(4);
    gReflection = builder.addTexture(5);
    gRefraction = builder.addTexture(6);
    gTransparent = builder.addTexture(7);
    finish(device);
}

FbChangesClearDescriptorSet::FbChangesClearDescriptorSet(nerith::RenderDevice* device) {
    builder.begin();
    // The only binding is at slot 0. Every other set here that holds an output count binds it at
    // slot 3.
    gOutputCount = builder.addReadWriteStructuredBuffer(0);
    finish(device);
}

FbChangesInputDescriptorSet::FbChangesInputDescriptorSet(nerith::RenderDevice* device) {
    builder.begin();
    // The two formatted inputs take slots 1 and 2, and the read-write count buffer follows at slot
    // 3.
    gNewInput = builder.addFormattedBuffer(1);
    gCurInput = builder.addFormattedBuffer(2);
    gOutputCount = builder.addReadWriteStructuredBuffer(3);
    finish(device);
}

FbChangesOutputDescriptorSet::FbChangesOutputDescriptorSet(nerith::RenderDevice* device) {
    builder.begin();
    gOutputChangeColor = builder.addReadWriteTexture(0);
    gOutputChangeDepth = builder.addReadWriteTexture(1);
    gOutputChangeBoolean = builder.addReadWriteTexture(2);
    finish(device);
}

FbReinterpretDescriptorSet::FbReinterpretDescriptorSet(nerith::RenderDevice* device) {
    builder.begin();
    gInputColor = builder.addTexture(1);
    gInputTLUT = builder.addTexture(2);
    gOutput = builder.addReadWriteTexture(3);
    finish(device);
}

FbWriteOutputDescriptorSet::FbWriteOutputDescriptorSet(nerith::RenderDevice* device) {
    builder.begin();
    gOutput = builder.addReadWriteFormattedBuffer(1);
    finish(device);
}

FbWriteInputDescriptorSet::FbWriteInputDescriptorSet(nerith::RenderDevice* device) {
    builder.begin();
    gInput = builder.addTexture(0);
    finish(device);
}

LowPassFilterDescriptorSet::LowPassFilterDescriptorSet(const ShaderLibrary* library, nerith::RenderDevice* device) {
    builder.begin();
    gInput = builder.addTexture(1);
    gOutput = builder.addReadWriteTexture(2);
    gSampler = builder.addImmutableSampler(3, library->nearestSamplers.clampClamp.get());
    finish(device);
}

HistogramAverageDescriptorSet::HistogramAverageDescriptorSet(nerith::RenderDevice* device) {
    builder.begin();
    // The histogram buffer is read-only here. The clear and build sets bind it read-write.
    LuminanceHistogram = builder.addByteAddressBuffer(1);
    LuminanceOutput = builder.addReadWriteTexture(2);
    finish(device);
}

HistogramClearDescriptorSet::HistogramClearDescriptorSet(nerith::RenderDevice* device) {
    builder.begin();
    LuminanceHistogram = builder.addReadWriteByteAddressBuffer(0);
    finish(device);
}

HistogramSetDescriptorSet::HistogramSetDescriptorSet(nerith::RenderDevice* device) {
    builder.begin();
    LuminanceOutput = builder.addReadWriteTexture(1);
    finish(device);
}

LuminanceHistogramDescriptorSet::LuminanceHistogramDescriptorSet(nerith::RenderDevice* device) {
    builder.begin();
    HDRTexture = builder.addTexture(1);
    LuminanceHistogram = builder.addReadWriteByteAddressBuffer(2);
    finish(device);
}

RSPModifyDescriptorSet::RSPModifyDescriptorSet(nerith::RenderDevice* device) {
    builder.begin();
    // A read-only formatted input at slot 1 and a read-write structured buffer at slot 2.
    srcModifyPos = builder.addFormattedBuffer(1);
    screenPos = builder.addReadWriteStructuredBuffer(2);
    finish(device);
}

RSPProcessDescriptorSet::RSPProcessDescriptorSet(nerith::RenderDevice* device) {
    builder.begin();
    // Slots 1 to 21 run contiguously. Inputs come first, then the per-draw state and transforms,
    // then the three read-write outputs.
    srcPos = builder.addFormattedBuffer(1);
    srcVel = builder.addFormattedBuffer(2);
    srcTc = builder.addFormattedBuffer(3);
    srcTcVel = builder.addFormattedBuffer(4);
    srcCol = builder.addFormattedBuffer(5);
    srcNorm = builder.addFormattedBuffer(6);
    srcViewProjIndices = builder.addFormattedBuffer(7);
    srcWorldIndices = builder.addFormattedBuffer(8);
    srcFogIndices = builder.addFormattedBuffer(9);
    srcLightIndices = builder.addFormattedBuffer(10);
    srcLightCounts = builder.addFormattedBuffer(11);
    srcLookAtIndices = builder.addFormattedBuffer(12);
    rspViewportVector = builder.addStructuredBuffer(13);
    rspFogVector = builder.addStructuredBuffer(14);
    rspLightVector = builder.addStructuredBuffer(15);
    rspLookAtVector = builder.addStructuredBuffer(16);
    viewProjTransforms = builder.addStructuredBuffer(17);
    worldTransforms = builder.addStructuredBuffer(18);
    dstPos = builder.addReadWriteStructuredBuffer(19);
    dstTc = builder.addReadWriteStructuredBuffer(20);
    dstCol = builder.addReadWriteStructuredBuffer(21);
    finish(device);
}

RSPSmoothNormalDescriptorSet::RSPSmoothNormalDescriptorSet(nerith::RenderDevice* device) {
    builder.begin();
    // Three structured inputs at slots 1 to 3 and the output normals at slot 4.
    srcWorldPos = builder.addStructuredBuffer(1);
    srcCol = builder.addStructuredBuffer(2);
    srcFaceIndices = builder.addStructuredBuffer(3);
    dstWorldNorm = builder.addReadWriteStructuredBuffer(4);
    finish(device);
}

RSPWorldDescriptorSet::RSPWorldDescriptorSet(nerith::RenderDevice* device) {
    builder.begin();
    // Formatted inputs at 1 to 4, matrix arrays at 5 to 7 and read-write outputs at 8 to 10.
    srcPos = builder.addFormattedBuffer(1);
    srcVel = builder.addFormattedBuffer(2);
    srcNorm = builder.addFormattedBuffer(3);
    srcIndices = builder.addFormattedBuffer(4);
    worldMats = builder.addStructuredBuffer(5);
    invTWorldMats = builder.addStructuredBuffer(6);
    prevWorldMats = builder.addStructuredBuffer(7);
    dstPos = builder.addReadWriteStructuredBuffer(8);
    dstNorm = builder.addReadWriteStructuredBuffer(9);
    dstVel = builder.addReadWriteStructuredBuffer(10);
    finish(device);
}

TextureResolveDescriptorSet::TextureResolveDescriptorSet(nerith::RenderDevice* device) {
    builder.begin();
    gInput = builder.addTexture(1);
    finish(device);
}

FbChangesDrawDescriptorSet::FbChangesDrawDescriptorSet(nerith::RenderDevice* device) {
    builder.begin();
    gColor = builder.addTexture(1);
    gDepth = builder.addTexture(2);
    gBoolean = builder.addTexture(3);
    finish(device);
}

RenderTargetCopyDescriptorSet::RenderTargetCopyDescriptorSet(nerith::RenderDevice* device) {
    builder.begin();
    gInput = builder.addTexture(1);
    finish(device);
}

PostProcessDescriptorSet::PostProcessDescriptorSet(const ShaderLibrary* library, nerith::RenderDevice* device) {
    builder.begin();
    RtParams = builder.addConstantBuffer(0);
    gInput = builder.addTexture(1);
    gFlow = builder.addTexture(2);
    gLumaAvg = builder.addTexture(3);
    gSampler = builder.addImmutableSampler(4, library->linearSamplers.clampClamp.get());
    finish(device);
}

FramebufferRendererDescriptorSet::FramebufferRendererDescriptorSet(const ShaderLibrary* library, bool raytracing,
                                                                   nerith::RenderDevice* device) {
    builder.begin();
    // Buffers take slots 1 to 6 and the samplers follow from slot 7.
    FrParams = builder.addConstantBuffer(1);
    instanceRDPParams = builder.addStructuredBuffer(2);
    RDPTiles = builder.addStructuredBuffer(3);
    GPUTiles = builder.addStructuredBuffer(4);
    instanceRenderIndices = builder.addStructuredBuffer(5);
    DynamicRenderParams = builder.addStructuredBuffer(6);

    uint32_t* linear[9] = {&gLinearWrapWrapSampler,   &gLinearWrapMirrorSampler,   &gLinearWrapClampSampler,
                           &gLinearMirrorWrapSampler, &gLinearMirrorMirrorSampler, &gLinearMirrorClampSampler,
                           &gLinearClampWrapSampler,  &gLinearClampMirrorSampler,  &gLinearClampClampSampler};
    uint32_t* nearest[9] = {&gNearestWrapWrapSampler,   &gNearestWrapMirrorSampler,   &gNearestWrapClampSampler,
                            &gNearestMirrorWrapSampler, &gNearestMirrorMirrorSampler, &gNearestMirrorClampSampler,
                            &gNearestClampWrapSampler,  &gNearestClampMirrorSampler,  &gNearestClampClampSampler};
    // Linear samplers go in slots 7 to 15 and nearest samplers in slots 16 to 24, both in
    // `SamplerSet::get` order. For example, `k` = 7 puts `clampMirror` at slot 14 and slot 23.
    // Both library sampler sets must be set up beforehand.
    for (uint32_t k = 0; k < 9; k++) {
        *linear[k] = builder.addImmutableSampler(7 + k, library->linearSamplers.get(k));
    }
    for (uint32_t k = 0; k < 9; k++) {
        *nearest[k] = builder.addImmutableSampler(16 + k, library->nearestSamplers.get(k));
    }
    RtParams = builder.addConstantBuffer(25);
    // Slot 26 is added only when ray tracing is on. Otherwise the slot stays empty and `gRtScene`
    // is set to 0.
    gRtScene = raytracing ? builder.addAccelerationStructure(26) : 0;
    // The array ranges start at slots 27, 41 and 45, with a single texture at 67. The counts must
    // stay within 14, 4 and 22 respectively, or their slots run into the next range.
    for (uint32_t i = 0; i < ByteAddressBufferCount; i++) {
        byteAddressBuffers[i] = builder.addByteAddressBuffer(27 + i);
    }
    for (uint32_t i = 0; i < ReadWriteFormattedBufferCount; i++) {
        readWriteFormattedBuffers[i] = builder.addReadWriteFormattedBuffer(41 + i);
    }
    for (uint32_t i = 0; i < ReadWriteTextureCount; i++) {
        readWriteTextures[i] = builder.addReadWriteTexture(45 + i);
    }
    gTexture67 = builder.addTexture(67);
    finish(device);
}

TextureDescriptorSet::TextureDescriptorSet(nerith::RenderDevice* device, uint32_t unboundedSize, uint32_t declaredCount)
    : unboundedSize(unboundedSize) {
    builder.begin();
    gTextures = builder.addTexture(0, declaredCount);
    finish(device, true, unboundedSize);
}

uint32_t TextureDescriptorSet::declaredCountFor(const nerith::RenderDeviceCapabilities& capabilities) {
    // Devices with descriptor indexing declare `MaxTextures`; all others declare
    // `BoundedTextures`.
    return capabilities.descriptorIndexing ? MaxTextures : BoundedTextures;
}

FramebufferDescriptorSet::FramebufferDescriptorSet(nerith::RenderDevice* device) {
    builder.begin();
    FbParams = builder.addConstantBuffer(0);
    gTexture1 = builder.addTexture(1);
    gBackgroundDepth = builder.addTexture(2);
    finish(device);
}

RSPVertexTestZDescriptorSet::RSPVertexTestZDescriptorSet(nerith::RenderDevice* device) {
    builder.begin();
    screenPos = builder.addStructuredBuffer(1);
    srcFaceIndices = builder.addStructuredBuffer(2);
    dstFaceIndices = builder.addReadWriteStructuredBuffer(3);
    finish(device);
}

VideoInterfaceDescriptorSet::VideoInterfaceDescriptorSet(const nerith::RenderSampler* sampler,
                                                         nerith::RenderDevice* device) {
    builder.begin();
    gInput = builder.addTexture(1);
    // The sampler comes from the caller rather than from a `ShaderLibrary`, so its lifetime is the
    // caller's responsibility.
    gSampler = builder.addImmutableSampler(2, sampler);
    finish(device);
}

TextureDecodeDescriptorSet::TextureDecodeDescriptorSet(nerith::RenderDevice* device) {
    builder.begin();
    // The input texture is at slot 1 and the read-write output at slot 2.
    TMEM = builder.addTexture(1);
    RGBA32 = builder.addReadWriteTexture(2);
    finish(device);
}

} // namespace Kova
