/*
 * Declares the Direct3D 12 implementation of RenderSwapChain over an IDXGISwapChain3. The inline
 * accessors answer from cached fields (width, height, vsyncEnabled, desc) without calling into
 * DXGI, while present, acquireTexture, resize and wait are defined out of line.
 */
#pragma once

// The DXGI flip-model swap chain of the Direct3D 12 back end. Windows only: vkd3d has no DXGI.

#ifdef _WIN32

#include "d3d12_api.h"
#include "d3d12_resources.h"

#include <nerith/rhi.h>

#include <memory>
#include <vector>

namespace nerith {

class D3D12CommandQueue;

class D3D12SwapChain : public RenderSwapChain {
public:
    D3D12SwapChain(D3D12CommandQueue* commandQueue, const RenderSwapChainDesc& desc);
    ~D3D12SwapChain() override;
    bool present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount) override;
    void wait() override;
    bool resize() override;
    bool needsResize() const override;
    // Only records the flag; nothing is called on the DXGI chain here.
    void setVsyncEnabled(bool vsyncEnabled) override { this->vsyncEnabled = vsyncEnabled; }
    bool isVsyncEnabled() const override { return vsyncEnabled; }
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    // No bounds check: textureIndex must be below textures.size(), and getTextureCount reports
    // desc.textureCount rather than the vector's size.
    RenderTexture* getTexture(uint32_t textureIndex) override { return textures[textureIndex].get(); }
    uint32_t getTextureCount() const override { return desc.textureCount; }
    bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) override;
    RenderWindow getWindow() const override { return desc.window; }
    // A chain with a cached width or height of 0 counts as empty even when the DXGI object exists.
    bool isEmpty() const override { return swapChain == nullptr || width == 0 || height == 0; }
    // Always 0: this back end reports no refresh rate.
    uint32_t getRefreshRate() const override { return 0; }

    IDXGISwapChain3* swapChain = nullptr;
    HANDLE waitableObject = nullptr;
    D3D12CommandQueue* commandQueue;
    std::vector<std::unique_ptr<D3D12Texture>> textures;
    RenderSwapChainDesc desc;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    bool vsyncEnabled = true;
    uint32_t chainFlags = 0;

private:
    // desc.window.window holds the handle as an integer, so it is converted through uintptr_t
    // before the cast to a pointer type.
    HWND hwnd() const { return reinterpret_cast<HWND>(static_cast<uintptr_t>(desc.window.window)); }
    void clientSize(uint32_t& clientWidth, uint32_t& clientHeight) const;
    void takeBuffers();
    void releaseBuffers();
};

} // namespace nerith

#endif
