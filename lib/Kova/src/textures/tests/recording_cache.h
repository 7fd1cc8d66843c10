#pragma once

// A texture cache on the recording device, with the renderer's two texture workers. The
// shader library is not set up: the decode pipeline is null and its dispatches are only
// recorded.

#include "kova/render_worker.h"
#include "kova/shader_library.h"
#include "kova/texture_cache.h"
#include "recording_device.h"

#include <memory>

namespace kova_test {

struct RecordingCache {
    RecordingDevice device;
    Kova::ShaderLibrary library{false, false};
    Kova::RenderWorker direct{&device, "Texture Direct", nerith::RenderCommandListType::DIRECT};
    Kova::RenderWorker copy{&device, "Texture Copy", nerith::RenderCommandListType::COPY};
    std::unique_ptr<Kova::TextureCache> cache = std::make_unique<Kova::TextureCache>(&direct, &copy, 1, &library);

    // The texture of a hash, null when it is not in the map.
    Kova::Texture* find(uint64_t hash, uint64_t frame = 0) {
        uint32_t index = 0;
        return cache->useTextureIndex(hash, frame, index) ? cache->getTexture(index) : nullptr;
    }
};

} // namespace kova_test
