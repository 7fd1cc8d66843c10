/*
 * Each class here derives from DescriptorSetBase, which owns a builder for the layout and, once
 * created, the device's descriptor set; a derived class exposes only the binding indices its
 * shader uses. SamplerSet groups the samplers of one filter. Five constructors also take a
 * ShaderLibrary, and each of those five classes has sampler bindings. VideoInterfaceDescriptorSet
 * is the one that receives a sampler directly. An index member is valid only inside its own set:
 * FbChangesClearDescriptorSet and FbChangesInputDescriptorSet both have gOutputCount, and the two
 * are separate indices.
 */
#pragma once

// The descriptor sets of the fixed and raster shaders: each class describes the bindings
// its shader declares and, given a device, creates the set. The index members are the
// first descriptor index of each binding inside the set (what setTexture, setBuffer and
// setSampler take). Built without a device, a set only describes its layout.

#include <cstdint>
#include <memory>

#include <nerith/builders.h>
#include <nerith/rhi.h>

namespace Kova {

// Only forward-declared: constructors take the library by const pointer, so this header does not
// need its definition.
class ShaderLibrary;

// Ten samplers of one filter, by address mode along U then V.
struct SamplerSet {
    // Declaration order is the order get counts in: wrapWrap is 0, mirrorWrap 3, clampClamp 8 and
    // borderBorder 9.
    std::unique_ptr<nerith::RenderSampler> wrapWrap;
    std::unique_ptr<nerith::RenderSampler> wrapMirror;
    std::unique_ptr<nerith::RenderSampler> wrapClamp;
    std::unique_ptr<nerith::RenderSampler> mirrorWrap;
    std::unique_ptr<nerith::RenderSampler> mirrorMirror;
    std::unique_ptr<nerith::RenderSampler> mirrorClamp;
    std::unique_ptr<nerith::RenderSampler> clampWrap;
    std::unique_ptr<nerith::RenderSampler> clampMirror;
    std::unique_ptr<nerith::RenderSampler> clampClamp;
    // The only member with border addressing; there is no pair that mixes border with another
    // mode.
    std::unique_ptr<nerith::RenderSampler> borderBorder;

    // Move-only, since the unique_ptr members cannot be copied; a move hands every sampler over to
    // the new set.
    SamplerSet() = default;
    SamplerSet(SamplerSet&&) = default;
    SamplerSet& operator=(SamplerSet&&) = default;
    ~SamplerSet();

    // The description every sampler of a set starts from.
    static nerith::RenderSamplerDesc samplerDesc(nerith::RenderFilter filter, bool anisotropic,
                                                 nerith::RenderTextureAddressMode addressU,
                                                 nerith::RenderTextureAddressMode addressV);
    void setup(nerith::RenderDevice* device, nerith::RenderFilter filter, bool anisotropic);
    // Member k of wrapWrap ... borderBorder.
    const nerith::RenderSampler* get(uint32_t k) const;
};

// Not copyable because it owns the device set, and the virtual destructor lets a derived set be
// destroyed through a base pointer.
class DescriptorSetBase {
public:
    DescriptorSetBase() = default;
    DescriptorSetBase(const DescriptorSetBase&) = delete;
    DescriptorSetBase& operator=(const DescriptorSetBase&) = delete;
    virtual ~DescriptorSetBase();

    // Kept after finish, so the layout can still be read from a set that was built without a
    // device.
    nerith::DescriptorSetBuilder builder;
    // Stays null when no device was given to finish.
    std::unique_ptr<nerith::RenderDescriptorSet> descriptorSet;

protected:
    // Closes the builder and creates the set when a device is given.
    void finish(nerith::RenderDevice* device, bool lastRangeIsBoundless = false, uint32_t boundlessRangeSize = 0);
};

class BicubicScalingDescriptorSet : public DescriptorSetBase {
public:
    BicubicScalingDescriptorSet(const ShaderLibrary* library, nerith::RenderDevice* device);
    uint32_t gInput, gOutput, gSampler;
};

class BoxFilterDescriptorSet : public DescriptorSetBase {
public:
    explicit BoxFilterDescriptorSet(nerith::RenderDevice* device);
    uint32_t gInput, gOutput;
};

class ComposeDescriptorSet : public DescriptorSetBase {
public:
    ComposeDescriptorSet(const ShaderLibrary* library, nerith::RenderDevice* device);
    uint32_t gSampler, gUnused1, gDiffuse, gDirectLight, gIndirectLight, gReflection, gRefraction, gTransparent;
};

class FbChangesClearDescriptorSet : public DescriptorSetBase {
public:
    explicit FbChangesClearDescriptorSet(nerith::RenderDevice* device);
    uint32_t gOutputCount;
};

class FbChangesInputDescriptorSet : public DescriptorSetBase {
public:
    explicit FbChangesInputDescriptorSet(nerith::RenderDevice* device);
    uint32_t gNewInput, gCurInput, gOutputCount;
};

class FbChangesOutputDescriptorSet : public DescriptorSetBase {
public:
    explicit FbChangesOutputDescriptorSet(nerith::RenderDevice* device);
    uint32_t gOutputChangeColor, gOutputChangeDepth, gOutputChangeBoolean;
};

class FbReinterpretDescriptorSet : public DescriptorSetBase {
public:
    explicit FbReinterpretDescriptorSet(nerith::RenderDevice* device);
    uint32_t gInputColor, gInputTLUT, gOutput;
};

class FbWriteOutputDescriptorSet : public DescriptorSetBase {
public:
    explicit FbWriteOutputDescriptorSet(nerith::RenderDevice* device);
    uint32_t gOutput;
};

class FbWriteInputDescriptorSet : public DescriptorSetBase {
public:
    explicit FbWriteInputDescriptorSet(nerith::RenderDevice* device);
    uint32_t gInput;
};

class LowPassFilterDescriptorSet : public DescriptorSetBase {
public:
    LowPassFilterDescriptorSet(const ShaderLibrary* library, nerith::RenderDevice* device);
    uint32_t gInput, gOutput, gSampler;
};

class HistogramAverageDescriptorSet : public DescriptorSetBase {
public:
    explicit HistogramAverageDescriptorSet(nerith::RenderDevice* device);
    uint32_t LuminanceHistogram, LuminanceOutput;
};

class HistogramClearDescriptorSet : public DescriptorSetBase {
public:
    explicit HistogramClearDescriptorSet(nerith::RenderDevice* device);
    uint32_t LuminanceHistogram;
};

class HistogramSetDescriptorSet : public DescriptorSetBase {
public:
    explicit HistogramSetDescriptorSet(nerith::RenderDevice* device);
    uint32_t LuminanceOutput;
};

class LuminanceHistogramDescriptorSet : public DescriptorSetBase {
public:
    explicit LuminanceHistogramDescriptorSet(nerith::RenderDevice* device);
    uint32_t HDRTexture, LuminanceHistogram;
};

class RSPModifyDescriptorSet : public DescriptorSetBase {
public:
    explicit RSPModifyDescriptorSet(nerith::RenderDevice* device);
    uint32_t srcModifyPos, screenPos;
};

class RSPProcessDescriptorSet : public DescriptorSetBase {
public:
    explicit RSPProcessDescriptorSet(nerith::RenderDevice* device);
    // Twelve source bindings, then six parameter and transform bindings, then three destinations;
    // each is a first index inside this set only.
    uint32_t srcPos, srcVel, srcTc, srcTcVel, srcCol, srcNorm, srcViewProjIndices, srcWorldIndices, srcFogIndices,
        srcLightIndices, srcLightCounts, srcLookAtIndices;
    uint32_t rspViewportVector, rspFogVector, rspLightVector, rspLookAtVector, viewProjTransforms, worldTransforms;
    uint32_t dstPos, dstTc, dstCol;
};

class RSPSmoothNormalDescriptorSet : public DescriptorSetBase {
public:
    explicit RSPSmoothNormalDescriptorSet(nerith::RenderDevice* device);
    uint32_t srcWorldPos, srcCol, srcFaceIndices, dstWorldNorm;
};

class RSPWorldDescriptorSet : public DescriptorSetBase {
public:
    explicit RSPWorldDescriptorSet(nerith::RenderDevice* device);
    uint32_t srcPos, srcVel, srcNorm, srcIndices, worldMats, invTWorldMats, prevWorldMats, dstPos, dstNorm, dstVel;
};

class TextureResolveDescriptorSet : public DescriptorSetBase {
public:
    explicit TextureResolveDescriptorSet(nerith::RenderDevice* device);
    uint32_t gInput;
};

class FbChangesDrawDescriptorSet : public DescriptorSetBase {
public:
    explicit FbChangesDrawDescriptorSet(nerith::RenderDevice* device);
    uint32_t gColor, gDepth, gBoolean;
};

class RenderTargetCopyDescriptorSet : public DescriptorSetBase {
public:
    explicit RenderTargetCopyDescriptorSet(nerith::RenderDevice* device);
    uint32_t gInput;
};

class PostProcessDescriptorSet : public DescriptorSetBase {
public:
    PostProcessDescriptorSet(const ShaderLibrary* library, nerith::RenderDevice* device);
    uint32_t RtParams, gInput, gFlow, gLumaAvg, gSampler;
};

// Set 0 of the raster pipelines.
class FramebufferRendererDescriptorSet : public DescriptorSetBase {
public:
    FramebufferRendererDescriptorSet(const ShaderLibrary* library, bool raytracing, nerith::RenderDevice* device);

    // Each count equals the width of its binding range: bindings 27 to 40 give 14, 41 to 44 give
    // 4, and 45 to 66 give 22.
    static constexpr uint32_t ByteAddressBufferCount = 14;
    static constexpr uint32_t ReadWriteFormattedBufferCount = 4;
    static constexpr uint32_t ReadWriteTextureCount = 22;

    uint32_t FrParams, instanceRDPParams, RDPTiles, GPUTiles, instanceRenderIndices, DynamicRenderParams;
    // Nine sampler indices per filter, one for each wrap, mirror or clamp pair in the same
    // U-then-V order as SamplerSet. Neither this group nor the nearest group has a border index.
    uint32_t gLinearWrapWrapSampler, gLinearWrapMirrorSampler, gLinearWrapClampSampler, gLinearMirrorWrapSampler,
        gLinearMirrorMirrorSampler, gLinearMirrorClampSampler, gLinearClampWrapSampler, gLinearClampMirrorSampler,
        gLinearClampClampSampler;
    uint32_t gNearestWrapWrapSampler, gNearestWrapMirrorSampler, gNearestWrapClampSampler, gNearestMirrorWrapSampler,
        gNearestMirrorMirrorSampler, gNearestMirrorClampSampler, gNearestClampWrapSampler, gNearestClampMirrorSampler,
        gNearestClampClampSampler;
    uint32_t RtParams;
    // 0 when the set has no acceleration structure.
    uint32_t gRtScene;
    // Bindings 27 to 40, 41 to 44 and 45 to 66.
    uint32_t byteAddressBuffers[ByteAddressBufferCount];
    uint32_t readWriteFormattedBuffers[ReadWriteFormattedBufferCount];
    uint32_t readWriteTextures[ReadWriteTextureCount];
    // Binding 67.
    uint32_t gTexture67;

    // Named images of the ray-tracing shaders among the read-write textures.
    uint32_t gShadingPosition() const { return readWriteTextures[46 - 45]; }
    uint32_t gShadingNormal() const { return readWriteTextures[47 - 45]; }
    uint32_t gShadingSpecular() const { return readWriteTextures[48 - 45]; }
    uint32_t gDiffuse() const { return readWriteTextures[49 - 45]; }
    uint32_t gInstanceId() const { return readWriteTextures[50 - 45]; }
    uint32_t gDirectLightAccum() const { return readWriteTextures[51 - 45]; }
    uint32_t gIndirectLightAccum() const { return readWriteTextures[52 - 45]; }
    uint32_t gReflection() const { return readWriteTextures[53 - 45]; }
    uint32_t gRefraction() const { return readWriteTextures[54 - 45]; }
    uint32_t gTransparent() const { return readWriteTextures[55 - 45]; }
    uint32_t gFlow() const { return readWriteTextures[56 - 45]; }
    uint32_t gReactiveMask() const { return readWriteTextures[57 - 45]; }
    uint32_t gLockMask() const { return readWriteTextures[58 - 45]; }
    // Binding 60 gives index 15. Bindings 59 and 61 to 64, slots 14 and 16 to 19, have no named
    // accessor and are reached only through the array.
    uint32_t gDepth() const { return readWriteTextures[60 - 45]; }
    uint32_t gFilteredDirectLight() const { return readWriteTextures[65 - 45]; }
    // Binding 66 gives index 21, the last of the 22 slots.
    uint32_t gFilteredIndirectLight() const { return readWriteTextures[66 - 45]; }
};

// Binding 0: an unbounded array of textures. Devices without descriptor indexing cannot
// make the array's size variable, so it is declared with a count they can hold.
class TextureDescriptorSet : public DescriptorSetBase {
public:
    // MaxTextures is the declared count a constructor uses when none is passed; BoundedTextures is
    // a much smaller alternative count.
    static constexpr uint32_t MaxTextures = 8192;
    static constexpr uint32_t BoundedTextures = 32;

    // The size kept in unboundedSize and the count the binding is declared with are separate
    // arguments; only the first is stored as a member.
    TextureDescriptorSet(nerith::RenderDevice* device, uint32_t unboundedSize, uint32_t declaredCount = MaxTextures);
    // The count to declare on a device with these capabilities.
    static uint32_t declaredCountFor(const nerith::RenderDeviceCapabilities& capabilities);

    uint32_t unboundedSize;
    uint32_t gTextures;
};

class FramebufferDescriptorSet : public DescriptorSetBase {
public:
    explicit FramebufferDescriptorSet(nerith::RenderDevice* device);
    uint32_t FbParams, gTexture1, gBackgroundDepth;
};

class RSPVertexTestZDescriptorSet : public DescriptorSetBase {
public:
    explicit RSPVertexTestZDescriptorSet(nerith::RenderDevice* device);
    uint32_t screenPos, srcFaceIndices, dstFaceIndices;
};

class VideoInterfaceDescriptorSet : public DescriptorSetBase {
public:
    // Unlike the other sets, it is handed a sampler the caller owns, as a const pointer; it holds
    // no sampler member of its own.
    VideoInterfaceDescriptorSet(const nerith::RenderSampler* sampler, nerith::RenderDevice* device);
    uint32_t gInput, gSampler;
};

class TextureDecodeDescriptorSet : public DescriptorSetBase {
public:
    explicit TextureDecodeDescriptorSet(nerith::RenderDevice* device);
    uint32_t TMEM, RGBA32;
};

} // namespace Kova
