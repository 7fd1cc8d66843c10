#pragma once

// The texture record shared by the texture cache, the replacement packs and the user
// interface, and the routines that turn image data into a GPU texture. None of them
// submits GPU work: each records its upload into the caller's command list and hands the
// upload buffer to the caller, who keeps it alive until the list has run.

#include "kova/load_tile.h"
#include "nerith/rhi.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Kova {

struct Texture {
    uint64_t creationFrame = 0;
    std::unique_ptr<nerith::RenderTexture> texture;
    std::unique_ptr<nerith::RenderTexture> tmemTexture;
    nerith::RenderFormat format = nerith::RenderFormat::UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t tlut = 0;
    LoadTile loadTile;
    uint32_t mipmaps = 0;
    uint64_t memorySize = 0;
    std::vector<uint8_t> bytes;
    bool decode = false;

    // Creates an RGBA8 texture of width x height from pixels holding height rows of rowBytes
    // bytes and records its upload. Rows are padded to 256 bytes in the upload buffer.
    void setRGBA32(nerith::RenderDevice* device, nerith::RenderCommandList* commandList, const uint8_t* pixels,
                   uint64_t byteCount, uint32_t width, uint32_t height, uint32_t rowBytes,
                   std::unique_ptr<nerith::RenderBuffer>& uploadBuffer, nerith::RenderPool* pool = nullptr,
                   std::mutex* poolMutex = nullptr);

    // Creates the texture of a DDS file with all its mips and records their upload. False,
    // with nothing created or recorded, for a header that does not decode, a format with no
    // render format, a cube map or volume texture, or a file shorter than its mips.
    bool setDDS(nerith::RenderDevice* device, nerith::RenderCommandList* commandList, const uint8_t* bytes,
                uint64_t byteCount, std::unique_ptr<nerith::RenderBuffer>& uploadBuffer,
                nerith::RenderPool* pool = nullptr, std::mutex* poolMutex = nullptr);
};

} // namespace Kova
