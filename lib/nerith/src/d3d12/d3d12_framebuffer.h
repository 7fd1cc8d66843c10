/*
 * Declares the Direct3D 12 framebuffer, which creates its views in the constructor and returns
 * their descriptors to the two referenced heap allocators in its destructor.
 */
#pragma once

// Framebuffers of the Direct3D 12 back end: render-target and depth-stencil views taken from
// the device's CPU-only descriptor heaps.

#include "d3d12_api.h"
#include "d3d12_resources.h"

#include <nerith/rhi.h>

#include <vector>

namespace nerith {

class D3D12Framebuffer : public RenderFramebuffer {
public:
    D3D12Framebuffer(ID3D12Device* device, D3D12DescriptorHeapAllocator& renderTargetHeap,
                     D3D12DescriptorHeapAllocator& depthStencilHeap, const RenderFramebufferDesc& desc);
    ~D3D12Framebuffer() override;
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }

    // Held by reference, so both allocators must outlive the framebuffer.
    D3D12DescriptorHeapAllocator& renderTargetHeap;
    D3D12DescriptorHeapAllocator& depthStencilHeap;
    uint32_t width = 0;
    uint32_t height = 0;
    // Parallel vectors: entry k of each belongs to the same color attachment.
    std::vector<const D3D12Texture*> colorTargets;
    std::vector<D3D12_CPU_DESCRIPTOR_HANDLE> colorHandles;
    std::vector<uint32_t> colorIndices;
    const D3D12Texture* depthTarget = nullptr;
    D3D12_CPU_DESCRIPTOR_HANDLE depthHandle = {};
    // InvalidOffset means no depth descriptor was allocated.
    uint32_t depthIndex = d3d12::InvalidOffset;
};

} // namespace nerith
