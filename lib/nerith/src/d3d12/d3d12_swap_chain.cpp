/*
 * Presents frames to a window through a DXGI flip-model swap chain on a Direct3D 12 queue, and is
 * built only on Windows. The constructor sizes the chain from the window's client area, creates it
 * and upgrades it to IDXGISwapChain3. It then wraps each back buffer in an empty D3D12Texture that
 * takeBuffers fills. A setup failure is reported and ends construction early; present, resize and
 * acquireTexture check swapChain for null. resize must drop every back-buffer reference through
 * releaseBuffers before ResizeBuffers, then take them again, because these textures have no
 * allocation to release them.
 */
#ifdef _WIN32

#include "d3d12_swap_chain.h"

#include "d3d12_device.h"

namespace nerith {

D3D12SwapChain::D3D12SwapChain(D3D12CommandQueue* commandQueue, const RenderSwapChainDesc& desc)
    : commandQueue(commandQueue), desc(desc) {
    format = static_cast<DXGI_FORMAT>(d3d12::toDXGIFormat(desc.format));
    // The chain is created at the window's current client size, which also becomes the back-buffer
    // textures' width and height.
    clientSize(width, height);
    D3D12Interface* renderInterface = commandQueue->device->renderInterface;
    // The same flags are reused by ResizeBuffers and by presentFlags.
    chainFlags = d3d12::swapChainFlags(renderInterface->tearingSupported);
    if (commandQueue->queue == nullptr || renderInterface->dxgiFactory == nullptr) {
        std::fprintf(stderr, "A swap chain needs a Direct3D 12 queue and a DXGI factory.\n");
        return;
    }

    DXGI_SWAP_CHAIN_DESC1 chainDesc = {};
    chainDesc.Width = width;
    chainDesc.Height = height;
    chainDesc.Format = format;
    chainDesc.Stereo = FALSE;
    chainDesc.SampleDesc.Count = 1;
    chainDesc.SampleDesc.Quality = 0;
    chainDesc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    chainDesc.BufferCount = desc.textureCount;
    chainDesc.Scaling = DXGI_SCALING_STRETCH;
    // Direct3D 12 requires a flip-model swap effect.
    chainDesc.SwapEffect = DXGI_SWAP_EFFECT_FLIP_DISCARD;
    chainDesc.AlphaMode = DXGI_ALPHA_MODE_UNSPECIFIED;
    chainDesc.Flags = chainFlags;

    IDXGISwapChain1* chain1 = nullptr;
    HRESULT result = renderInterface->dxgiFactory->CreateSwapChainForHwnd(commandQueue->queue, hwnd(), &chainDesc,
                                                                          nullptr, nullptr, &chain1);
    if (FAILED(result)) {
        d3d12::reportFailure("CreateSwapChainForHwnd failed with error code 0x%lX.\n", result);
        return;
    }
    // Stops DXGI from switching fullscreen on Alt+Enter for this window.
    result = renderInterface->dxgiFactory->MakeWindowAssociation(hwnd(), DXGI_MWA_NO_ALT_ENTER);
    if (FAILED(result)) {
        d3d12::reportFailure("MakeWindowAssociation failed with error code 0x%lX.\n", result);
        chain1->Release();
        return;
    }
    // IDXGISwapChain3 provides GetCurrentBackBufferIndex. QueryInterface adds its own reference,
    // so chain1's reference is released in either case.
    result = chain1->QueryInterface(IID_IDXGISwapChain3, reinterpret_cast<void**>(&swapChain));
    chain1->Release();
    if (FAILED(result)) {
        d3d12::reportFailure("QueryInterface of the swap chain failed with error code 0x%lX.\n", result);
        swapChain = nullptr;
        return;
    }
    // A failure here is only reported; setup continues.
    result = swapChain->SetMaximumFrameLatency(desc.maxFrameLatency);
    if (FAILED(result)) {
        d3d12::reportFailure("SetMaximumFrameLatency failed with error code 0x%lX.\n", result);
    }
    waitableObject = swapChain->GetFrameLatencyWaitableObject();

    for (uint32_t i = 0; i < desc.textureCount; i++) {
        // Each texture starts empty, describing a single-mip 2D render target in the chain's
        // format; takeBuffers attaches the resource and size.
        auto texture = std::make_unique<D3D12Texture>();
        texture->desc.dimension = RenderTextureDimension::TEXTURE_2D;
        texture->desc.format = desc.format;
        texture->desc.depth = 1;
        texture->desc.mipLevels = 1;
        texture->desc.arraySize = 1;
        texture->desc.flags = RenderTextureFlag::RENDER_TARGET;
        textures.push_back(std::move(texture));
    }
    takeBuffers();
}

D3D12SwapChain::~D3D12SwapChain() {
    // Back-buffer references are dropped before the chain itself is released.
    releaseBuffers();
    if (waitableObject != nullptr) {
        CloseHandle(waitableObject);
    }
    if (swapChain != nullptr) {
        swapChain->Release();
    }
}

void D3D12SwapChain::clientSize(uint32_t& clientWidth, uint32_t& clientHeight) const {
    RECT rect = {};
    GetClientRect(hwnd(), &rect);
    clientWidth = static_cast<uint32_t>(rect.right - rect.left);
    clientHeight = static_cast<uint32_t>(rect.bottom - rect.top);
}

void D3D12SwapChain::takeBuffers() {
    for (uint32_t i = 0; i < textures.size(); i++) {
        D3D12Texture& texture = *textures[i];
        ID3D12Resource* buffer = nullptr;
        // GetBuffer adds a reference that the texture holds until releaseBuffers; on failure the
        // texture's resource is left null.
        HRESULT result = swapChain->GetBuffer(i, IID_ID3D12Resource, reinterpret_cast<void**>(&buffer));
        if (FAILED(result)) {
            d3d12::reportFailure("GetBuffer failed with error code 0x%lX.\n", result);
            buffer = nullptr;
        }
        texture.resource = buffer;
        texture.desc.width = width;
        texture.desc.height = height;
        texture.currentState = 0; // COMMON, which is also PRESENT
        // Back buffers come out of the chain ready to present, so layout tracking starts there.
        texture.currentLayout = RenderTextureLayout::PRESENT;
    }
}

void D3D12SwapChain::releaseBuffers() {
    for (auto& texture : textures) {
        if (texture->resource != nullptr) {
            texture->resource->Release();
            texture->resource = nullptr;
        }
    }
}

bool D3D12SwapChain::present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores,
                             uint32_t waitSemaphoreCount) {
    // The presenting queue runs after the lists submitted to it: no semaphore is needed.
    (void)textureIndex;
    (void)waitSemaphores;
    (void)waitSemaphoreCount;
    if (swapChain == nullptr) {
        return false;
    }
    // The sync interval and flags come from the vsync setting, the present-wait option and the
    // creation flags.
    HRESULT result = swapChain->Present(d3d12::presentSyncInterval(vsyncEnabled, desc.enablePresentWait),
                                        d3d12::presentFlags(vsyncEnabled, chainFlags));
    return !FAILED(result);
}

void D3D12SwapChain::wait() {
    if (waitableObject != nullptr) {
        // Blocks until the chain's frame-latency object signals that another frame may begin.
        WaitForSingleObject(waitableObject, INFINITE);
    }
}

bool D3D12SwapChain::resize() {
    clientSize(width, height);
    // A zero side, as for a minimized window, returns false before any buffer is released.
    if (width == 0 || height == 0 || swapChain == nullptr) {
        return false;
    }
    // ResizeBuffers fails while any back-buffer reference is held, so all are released first.
    releaseBuffers();
    // The zeros keep the buffer count and format and take the new size from the window. On failure
    // the textures are left without resources.
    HRESULT result = swapChain->ResizeBuffers(0, 0, 0, DXGI_FORMAT_UNKNOWN, chainFlags);
    if (FAILED(result)) {
        d3d12::reportFailure("ResizeBuffers failed with error code 0x%lX.\n", result);
        return false;
    }
    takeBuffers();
    return true;
}

bool D3D12SwapChain::needsResize() const {
    uint32_t clientWidth = 0, clientHeight = 0;
    clientSize(clientWidth, clientHeight);
    // A chain that was never built always reports that it needs a resize.
    return swapChain == nullptr || clientWidth != width || clientHeight != height;
}

bool D3D12SwapChain::acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) {
    // Queue order and the flip model make the semaphore unnecessary.
    (void)signalSemaphore;
    if (swapChain == nullptr) {
        return false;
    }
    *textureIndex = swapChain->GetCurrentBackBufferIndex();
    return true;
}

} // namespace nerith

#endif
