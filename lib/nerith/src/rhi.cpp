/*
 * Pins the public interface with compile-time checks on enum values, flag bits, enum sizes and
 * struct field orders, and computes the byte size of one element of a RenderFormat. The
 * static_asserts fail the build when an enumerator moves or a field is reordered. Each order check
 * compares only two offsets, so a record's layout is guarded as a chain of adjacent pairs.
 * RenderFormatElementSize depends on the same numbering: its ranges are contiguous spans of
 * RenderFormat values, so inserting a format shifts every range after it.
 */
#include "nerith/rhi.h"

#include <cstddef>

namespace nerith {

// The values and field orders of the interface are shared with the other back end and
// with callers that fill records field by field; keep them fixed.
static_assert(uint32_t(RenderFormat::R32G32B32A32_TYPELESS) == 1);
// Several of these values sit on the range edges tested in RenderFormatElementSize. For example,
// B8G8R8A8_UNORM = 24 ends the 4-byte span 19..24, and BC1_TYPELESS = 54 starts the
// block-compressed spans.
static_assert(uint32_t(RenderFormat::B8G8R8A8_UNORM) == 24);
static_assert(uint32_t(RenderFormat::D32_FLOAT) == 32);
static_assert(uint32_t(RenderFormat::D32_FLOAT_S8_UINT) == 33);
static_assert(uint32_t(RenderFormat::D16_UNORM) == 44);
static_assert(uint32_t(RenderFormat::R8_SINT) == 53);
static_assert(uint32_t(RenderFormat::BC1_TYPELESS) == 54);
static_assert(uint32_t(RenderFormat::BC6H_UF16) == 70);
static_assert(uint32_t(RenderFormat::BC7_UNORM_SRGB) == 74);
static_assert(uint32_t(RenderTextureLayout::PRESENT) == 10);
static_assert(uint32_t(RenderDescriptorRangeType::ACCELERATION_STRUCTURE) == 11);
static_assert(uint32_t(RenderComparisonFunction::ALWAYS) == 8);
static_assert(uint32_t(RenderPrimitiveTopology::TRIANGLE_FAN) == 6);
static_assert(uint32_t(RenderBlend::INV_SRC1_ALPHA) == 17);
static_assert(uint32_t(RenderBlendOperation::MAX) == 5);
static_assert(uint32_t(RenderLogicOperation::OR_INVERTED) == 16);
static_assert(uint32_t(RenderStencilOp::DECREMENT_AND_WRAP) == 8);
static_assert(uint32_t(RenderResolveMode::AVERAGE) == 2);
static_assert(uint32_t(RenderSwizzle::A) == 6);
static_assert(uint32_t(RenderDeviceType::CPU) == 4);
static_assert(uint32_t(RenderRaytracingSymbolType::CALLABLE) == 6);
static_assert(uint32_t(RenderTextureAddressMode::MIRROR_ONCE) == 5);
static_assert(uint32_t(RenderBorderColor::OPAQUE_WHITE) == 3);
// Fixed underlying sizes keep the records that embed these enums at the same layout: 4 bytes for
// RenderFormat and RenderTextureLayout, 1 byte for RenderSwizzle.
static_assert(sizeof(RenderFormat) == 4 && sizeof(RenderTextureLayout) == 4 && sizeof(RenderSwizzle) == 1);
// Flag bit values are pinned as well as enumerators, so masks built by callers keep their meaning.
static_assert(RenderBufferFlag::UNORDERED_ACCESS == 0x200 && RenderTextureFlag::CUBE == 0x10);
static_assert(RenderShaderStage::CALLABLE == 0x200 && RenderBarrierStage::ALL == 0x7);

// Stringizing builds the failure message, for example "RenderBufferDesc: size before heapType".
// Only relative order is checked, not exact offsets or padding.
#define NERITH_ORDER(type, a, b) static_assert(offsetof(type, a) < offsetof(type, b), #type ": " #a " before " #b)
NERITH_ORDER(RenderBufferReference, ref, offset);
NERITH_ORDER(RenderVertexBufferView, buffer, size);
NERITH_ORDER(RenderVertexBufferView, size, stride);
NERITH_ORDER(RenderIndexBufferView, size, format);
NERITH_ORDER(RenderViewport, height, minDepth);
NERITH_ORDER(RenderRect, top, right);
NERITH_ORDER(RenderBox, front, right);
NERITH_ORDER(RenderClearValue, format, color);
NERITH_ORDER(RenderMultisampling, sampleCount, sampleLocations);
NERITH_ORDER(RenderMultisampling, sampleLocations, sampleLocationsEnabled);
NERITH_ORDER(RenderTextureCopyLocation, texture, buffer);
NERITH_ORDER(RenderTextureCopyLocation, buffer, type);
// Three chained pairs fix all four fields of RenderBufferDesc in order: size, heapType, flags,
// committed.
NERITH_ORDER(RenderBufferDesc, size, heapType);
NERITH_ORDER(RenderBufferDesc, heapType, flags);
NERITH_ORDER(RenderBufferDesc, flags, committed);
// Only the listed pairs are compared here: width against depth and mipLevels against arraySize
// have no check.
NERITH_ORDER(RenderTextureDesc, dimension, width);
NERITH_ORDER(RenderTextureDesc, depth, mipLevels);
NERITH_ORDER(RenderTextureDesc, arraySize, multisampling);
NERITH_ORDER(RenderTextureDesc, multisampling, format);
NERITH_ORDER(RenderTextureDesc, format, textureArrangement);
NERITH_ORDER(RenderTextureDesc, textureArrangement, optimizedClearValue);
NERITH_ORDER(RenderTextureDesc, optimizedClearValue, flags);
NERITH_ORDER(RenderTextureDesc, flags, committed);
NERITH_ORDER(RenderTextureViewDesc, format, dimension);
NERITH_ORDER(RenderTextureViewDesc, dimension, mipLevels);
NERITH_ORDER(RenderTextureViewDesc, mipLevels, mipSlice);
NERITH_ORDER(RenderTextureViewDesc, mipSlice, arraySize);
NERITH_ORDER(RenderTextureViewDesc, arraySize, arrayIndex);
NERITH_ORDER(RenderTextureViewDesc, arrayIndex, componentMapping);
NERITH_ORDER(RenderSamplerDesc, mipmapMode, addressU);
NERITH_ORDER(RenderSamplerDesc, addressW, mipLODBias);
NERITH_ORDER(RenderSamplerDesc, maxAnisotropy, anisotropyEnabled);
NERITH_ORDER(RenderSamplerDesc, comparisonEnabled, borderColor);
NERITH_ORDER(RenderSamplerDesc, maxLOD, shaderVisibility);
NERITH_ORDER(RenderDescriptorRange, count, binding);
NERITH_ORDER(RenderDescriptorRange, binding, immutableSampler);
NERITH_ORDER(RenderDescriptorSetDesc, descriptorRangesCount, lastRangeIsBoundless);
NERITH_ORDER(RenderDescriptorSetDesc, lastRangeIsBoundless, boundlessRangeSize);
NERITH_ORDER(RenderPushConstantRange, binding, set);
NERITH_ORDER(RenderPushConstantRange, set, offset);
NERITH_ORDER(RenderPushConstantRange, size, stageFlags);
NERITH_ORDER(RenderPipelineLayoutDesc, pushConstantRangesCount, descriptorSetDescs);
NERITH_ORDER(RenderPipelineLayoutDesc, descriptorSetDescsCount, rootDescriptorDescs);
NERITH_ORDER(RenderPipelineLayoutDesc, isLocal, allowInputLayout);
NERITH_ORDER(RenderComputePipelineDesc, pipelineLayout, computeShader);
NERITH_ORDER(RenderInputElement, semanticIndex, location);
NERITH_ORDER(RenderInputElement, format, slotIndex);
NERITH_ORDER(RenderBlendDesc, blendOp, srcBlendAlpha);
NERITH_ORDER(RenderBlendDesc, blendOpAlpha, renderTargetWriteMask);
NERITH_ORDER(RenderGraphicsPipelineDesc, pixelShader, depthFunction);
NERITH_ORDER(RenderGraphicsPipelineDesc, depthClipEnabled, depthBias);
NERITH_ORDER(RenderGraphicsPipelineDesc, dynamicDepthBiasEnabled, depthEnabled);
NERITH_ORDER(RenderGraphicsPipelineDesc, stencilEnabled, stencilReadMask);
NERITH_ORDER(RenderGraphicsPipelineDesc, stencilReference, stencilFrontFace);
NERITH_ORDER(RenderGraphicsPipelineDesc, stencilBackFace, multisampling);
NERITH_ORDER(RenderGraphicsPipelineDesc, alphaToCoverageEnabled, primitiveTopology);
NERITH_ORDER(RenderGraphicsPipelineDesc, frontFace, renderTargetFormat);
NERITH_ORDER(RenderGraphicsPipelineDesc, renderTargetBlend, renderTargetCount);
NERITH_ORDER(RenderGraphicsPipelineDesc, logicOp, depthTargetFormat);
NERITH_ORDER(RenderGraphicsPipelineDesc, depthTargetFormat, inputSlots);
NERITH_ORDER(RenderGraphicsPipelineDesc, inputElementsCount, specConstants);
NERITH_ORDER(RenderRaytracingPipelineDesc, pipelineLayout, maxPayloadSize);
NERITH_ORDER(RenderRaytracingPipelineDesc, maxRecursionDepth, stateUpdateEnabled);
NERITH_ORDER(RenderAccelerationStructureDesc, type, buffer);
NERITH_ORDER(RenderBottomLevelASMesh, indexBuffer, vertexBuffer);
NERITH_ORDER(RenderBottomLevelASMesh, vertexStride, isOpaque);
NERITH_ORDER(RenderTopLevelASInstance, cullDisable, transform);
NERITH_ORDER(RenderFramebufferDesc, colorAttachmentViews, colorAttachmentsCount);
NERITH_ORDER(RenderFramebufferDesc, depthAttachmentView, depthAttachmentReadOnly);
// Two separate pairs are checked, so fields between format and enablePresentWait are not ordered
// by these checks.
NERITH_ORDER(RenderSwapChainDesc, window, format);
NERITH_ORDER(RenderSwapChainDesc, enablePresentWait, maxFrameLatency);
NERITH_ORDER(RenderPoolDesc, useLinearAlgorithm, allowOnlyBuffers);
NERITH_ORDER(RenderDeviceDescription, name, type);
NERITH_ORDER(RenderDeviceDescription, driverVersion, dedicatedVideoMemory);
NERITH_ORDER(RenderDeviceCapabilities, displayTiming, maxTextureSize);
NERITH_ORDER(RenderDeviceCapabilities, gpuUploadHeap, baseFeatures);
#undef NERITH_ORDER

// Takes the enum's raw value and finds the span that contains it.
uint32_t RenderFormatElementSize(RenderFormat format) {
    const uint32_t value = uint32_t(format);
    // Values outside 1..74, including 0, fall through every test to the final return of 1.
    if (value >= 1 && value <= 4) return 16;   // R32G32B32A32
    if (value >= 5 && value <= 8) return 12;   // R32G32B32
    if (value >= 9 && value <= 14) return 8;   // R16G16B16A16
    if (value >= 15 && value <= 18) return 8;  // R32G32
    if (value >= 19 && value <= 24) return 4;  // R8G8B8A8, B8G8R8A8
    if (value >= 25 && value <= 30) return 4;  // R16G16
    if (value == 31 || value == 32) return 4;  // R32_TYPELESS, D32_FLOAT
    // The depth-stencil pair counts as 8 bytes per texel, unlike D32_FLOAT at 4.
    if (value == 33) return 8;                 // D32_FLOAT_S8_UINT
    if (value >= 34 && value <= 36) return 4;  // R32
    if (value >= 37 && value <= 41) return 2;  // R8G8
    if (value >= 42 && value <= 48) return 2;  // R16, D16_UNORM
    if (value >= 49 && value <= 53) return 1;  // R8
    // For block-compressed formats the result is bytes per 4x4 block, not per texel: 8 for BC1 and
    // BC4, 16 for BC2, BC3, BC5, BC6H and BC7.
    if (value >= 54 && value <= 56) return 8;  // BC1
    if (value >= 57 && value <= 62) return 16; // BC2, BC3
    if (value >= 63 && value <= 65) return 8;  // BC4
    if (value >= 66 && value <= 74) return 16; // BC5, BC6H, BC7
    return 1;
}

} // namespace nerith
