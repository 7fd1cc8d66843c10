#pragma once

// Pairs of textures into which framebuffer pixels that the game wrote by CPU are decoded
// (the values and a changed-pixel mask) before they are drawn into a render target.

#include <cstdint>
#include <map>
#include <memory>

#include <nerith/rhi.h>

#include "kova/descriptor_sets.h"

namespace Kova {

class RenderWorker;

struct ScratchTexture {
    uint64_t id = 0;
    uint32_t isDepth = 0;
    // Each raised to the next multiple of 32.
    uint32_t width = 0;
    uint32_t height = 0;
    // Depth: R32_FLOAT; colour: the render targets' colour format.
    std::unique_ptr<nerith::RenderTexture> valueTexture;
    // R8_UINT, non-zero where the pixel changed.
    std::unique_ptr<nerith::RenderTexture> maskTexture;
    std::unique_ptr<FbChangesDrawDescriptorSet> drawDescriptorSet;
    std::unique_ptr<FbChangesOutputDescriptorSet> writeDescriptorSet;
    bool usesHDR = false;
};

// Keeps every pair it made for the pool's life and hands out free pairs of the same kind,
// colour format and padded size. Used by one thread at a time.
class ScratchTexturePool {
public:
    ScratchTexturePool() = default;
    ScratchTexturePool(const ScratchTexturePool&) = delete;
    ScratchTexturePool& operator=(const ScratchTexturePool&) = delete;

    // A free pair of that kind and size, marked used; made on the worker's device when
    // none is free. The pointer stays valid for the pool's life.
    ScratchTexture* useTexture(RenderWorker* worker, bool isDepth, uint32_t width, uint32_t height, bool usesHDR);
    // Null for an id the pool never gave.
    ScratchTexture* find(uint64_t id);
    void release(uint64_t id);
    void resetUsage();
    size_t size() const { return entries.size(); }

private:
    struct Entry {
        ScratchTexture texture;
        bool used = false;
    };
    uint64_t nextId = 1;
    std::map<uint64_t, Entry> entries;
};

} // namespace Kova
