#pragma once
// The Direct3D 12 objects behind the render hardware interface, for code that records with
// Direct3D itself (the renderer's developer inspector on Windows). Every function answers
// false or null for objects of another back end. On Linux the types come from vkd3d.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIDL_EXPLICIT_AGGREGATE_RETURNS
#define WIDL_EXPLICIT_AGGREGATE_RETURNS
#endif
#ifdef _WIN32
#include <windows.h>
#include <d3d12.h>
#include <dxgiformat.h>
#else
// vkd3d's stand-ins for the Windows types, which its Direct3D 12 header expects first.
#include <vkd3d/vkd3d_windows.h>
#include <vkd3d/vkd3d_d3d12.h>
#endif

#include <cstdint>

namespace nerith {

class RenderDevice;
class RenderDescriptorSet;
class RenderCommandList;
class RenderSwapChain;

struct D3D12DeviceHandles {
    ID3D12Device* device = nullptr;
    // The shader-visible heap of every set's texture and buffer descriptors.
    ID3D12DescriptorHeap* viewHeap = nullptr;
};

bool d3d12DeviceHandles(const RenderDevice* device, D3D12DeviceHandles& handles);
// The CPU and GPU handles of a set's descriptor in the device's view heap.
bool d3d12DescriptorHandles(const RenderDescriptorSet* set, uint32_t descriptorIndex,
                            D3D12_CPU_DESCRIPTOR_HANDLE& cpuHandle, D3D12_GPU_DESCRIPTOR_HANDLE& gpuHandle);
// The list's Direct3D command list, with the device's descriptor heaps bound on it.
ID3D12GraphicsCommandList* d3d12GraphicsCommandList(RenderCommandList* commandList);
#ifdef _WIN32
// The format of the swap chain's images; DXGI_FORMAT_UNKNOWN for another back end's.
DXGI_FORMAT d3d12SwapChainFormat(const RenderSwapChain* swapChain);
#endif

} // namespace nerith
