/*
 * Builds a framebuffer's Direct3D 12 views. For each color attachment it takes one descriptor from
 * the render-target heap and writes a render-target view into it, then does the same for an
 * optional depth attachment using the depth-stencil heap. An attachment can be given as a texture
 * view, whose format, mip, array range and dimension then apply, or as a bare texture, which is
 * viewed whole at mip 0. The handles and heap indices are kept so the destructor can return each
 * descriptor to the heap it came from.
 */
#include "d3d12_framebuffer.h"

#include <cstdio>

namespace nerith {

D3D12Framebuffer::D3D12Framebuffer(ID3D12Device* device, D3D12DescriptorHeapAllocator& renderTargetHeap,
                                   D3D12DescriptorHeapAllocator& depthStencilHeap, const RenderFramebufferDesc& desc)
    : renderTargetHeap(renderTargetHeap), depthStencilHeap(depthStencilHeap) {
    // Attachments that are null, or whose descriptor allocation fails, are skipped. colorTargets,
    // colorHandles and colorIndices therefore stay parallel to each other but not to attachment
    // numbers: if attachment 1 is skipped, attachment 2 lands at position 1.
    for (uint32_t i = 0; i < desc.colorAttachmentsCount; i++) {
        // When colorAttachmentViews is non-null it is read at every index, and its entries are
        // cast unchecked to D3D12TextureView; a null entry falls back to colorAttachments[i].
        const auto* view = desc.colorAttachmentViews != nullptr
                               ? static_cast<const D3D12TextureView*>(desc.colorAttachmentViews[i])
                               : nullptr;
        const auto* texture =
            view != nullptr ? view->texture : static_cast<const D3D12Texture*>(desc.colorAttachments[i]);
        if (texture == nullptr) {
            continue;
        }
        // Only attachment 0 sets the size. If it is skipped, width and height stay 0, because the
        // depth attachment sets them only when there are no color attachments.
        if (i == 0) {
            width = texture->desc.width;
            height = texture->desc.height;
        }
        uint32_t index = renderTargetHeap.allocate(1);
        if (index == d3d12::InvalidOffset) {
            std::fprintf(stderr, "Allocator was unable to find free space for the set.");
            continue;
        }
        // Multisampling and array-ness come from the texture even when a view is given; the view
        // supplies only the mip, the first slice and the slice count.
        bool multisampled = texture->desc.multisampling.sampleCount >= 2;
        bool array = texture->desc.arraySize >= 2;
        D3D12_RENDER_TARGET_VIEW_DESC rtv = {};
        rtv.Format =
            static_cast<DXGI_FORMAT>(d3d12::toDXGIFormat(view != nullptr ? view->desc.format : texture->desc.format));
        uint32_t mip = view != nullptr ? view->desc.mipSlice : 0;
        uint32_t first = view != nullptr ? view->desc.arrayIndex : 0;
        uint32_t count = view != nullptr ? view->desc.arraySize : texture->desc.arraySize;
        bool is3D = view != nullptr ? view->dimension == RenderTextureViewDimension::TEXTURE_3D
                                    : texture->desc.dimension == RenderTextureDimension::TEXTURE_3D;
        bool is1D = view != nullptr ? view->dimension == RenderTextureViewDimension::TEXTURE_1D
                                    : texture->desc.dimension == RenderTextureDimension::TEXTURE_1D;
        // 3D is tested first, then 1D, so a 3D or 1D texture never gets a multisampled view. A 3D
        // target covers only the chosen mip and depth slice 0 (FirstWSlice 0, WSize 1).
        if (is3D) {
            rtv.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE3D;
            rtv.Texture3D = {mip, 0, 1};
        } else if (is1D) {
            if (array) {
                rtv.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE1DARRAY;
                rtv.Texture1DArray = {mip, first, count};
            } else {
                rtv.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE1D;
                rtv.Texture1D = {mip};
            }
        } else if (multisampled) {
            if (array) {
                rtv.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY;
                // Multisampled views carry no mip level, so mip is not used in either multisampled
                // case.
                rtv.Texture2DMSArray = {first, count};
            } else {
                rtv.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DMS;
            }
        } else if (array) {
            rtv.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DARRAY;
            rtv.Texture2DArray = {mip, first, count, 0};
        } else {
            rtv.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
            rtv.Texture2D = {mip, 0};
        }
        // The view is written at the allocated heap slot, and the index is kept so the destructor
        // can free it.
        D3D12_CPU_DESCRIPTOR_HANDLE handle = renderTargetHeap.getCPUHandleAt(index);
        device->CreateRenderTargetView(texture->resource, &rtv, handle);
        colorTargets.push_back(texture);
        colorHandles.push_back(handle);
        colorIndices.push_back(index);
    }

    const auto* depthView = static_cast<const D3D12TextureView*>(desc.depthAttachmentView);
    const auto* depth =
        depthView != nullptr ? depthView->texture : static_cast<const D3D12Texture*>(desc.depthAttachment);
    // Without a depth attachment, depthIndex stays InvalidOffset and depthHandle stays zeroed,
    // which the destructor relies on.
    if (depth == nullptr) {
        return;
    }
    // Depth supplies the size only when colorAttachmentsCount is 0. A count above 0 in which every
    // color attachment is null leaves the size at 0 x 0.
    if (desc.colorAttachmentsCount == 0) {
        width = depth->desc.width;
        height = depth->desc.height;
    }
    uint32_t index = depthStencilHeap.allocate(1);
    if (index == d3d12::InvalidOffset) {
        std::fprintf(stderr, "Allocator was unable to find free space for the set.");
        return;
    }
    bool multisampled = depth->desc.multisampling.sampleCount >= 2;
    bool array = depth->desc.arraySize >= 2;
    D3D12_DEPTH_STENCIL_VIEW_DESC dsv = {};
    // depthStencilDXGIFormat turns the typeless 32-bit depth plus 8-bit stencil format into its
    // depth-stencil form; other formats pass through as toDXGIFormat gives them.
    dsv.Format = static_cast<DXGI_FORMAT>(
        d3d12::depthStencilDXGIFormat(depthView != nullptr ? depthView->desc.format : depth->desc.format));
    // Read-only marks just the depth plane; the stencil read-only flag is never set.
    dsv.Flags = desc.depthAttachmentReadOnly ? D3D12_DSV_FLAG_READ_ONLY_DEPTH : D3D12_DSV_FLAG_NONE;
    uint32_t mip = depthView != nullptr ? depthView->desc.mipSlice : 0;
    uint32_t first = depthView != nullptr ? depthView->desc.arrayIndex : 0;
    uint32_t count = depthView != nullptr ? depthView->desc.arraySize : depth->desc.arraySize;
    bool is1D = depthView != nullptr ? depthView->dimension == RenderTextureViewDimension::TEXTURE_1D
                                     : depth->desc.dimension == RenderTextureDimension::TEXTURE_1D;
    // Direct3D 12 has no 3D depth-stencil view, so a depth texture becomes a 1D, multisampled 2D
    // or 2D view, each with or without an array.
    if (is1D) {
        if (array) {
            dsv.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE1DARRAY;
            dsv.Texture1DArray = {mip, first, count};
        } else {
            dsv.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE1D;
            dsv.Texture1D = {mip};
        }
    } else if (multisampled) {
        if (array) {
            dsv.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2DMSARRAY;
            dsv.Texture2DMSArray = {first, count};
        } else {
            dsv.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2DMS;
        }
    } else if (array) {
        dsv.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2DARRAY;
        dsv.Texture2DArray = {mip, first, count};
    } else {
        dsv.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2D;
        dsv.Texture2D = {mip};
    }
    depthHandle = depthStencilHeap.getCPUHandleAt(index);
    device->CreateDepthStencilView(depth->resource, &dsv, depthHandle);
    depthTarget = depth;
    depthIndex = index;
}

D3D12Framebuffer::~D3D12Framebuffer() {
    // Each stored index came from a successful allocate, so skipped attachments free nothing.
    for (uint32_t index : colorIndices) {
        renderTargetHeap.free(index, 1);
    }
    if (depthIndex != d3d12::InvalidOffset) {
        depthStencilHeap.free(depthIndex, 1);
    }
}

} // namespace nerith
