#pragma once

// The texture cache of the renderer. What exists so far are its static helpers: the
// identity of a texture drawn from TMEM, and textures made from image files. The cache
// object itself (texture map, upload and stream threads) joins this class with its GPU
// half.

#include "kova/load_tile.h"
#include "kova/texture.h"
#include "kova/tmem_hash.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace Kova {

class TextureCache {
public:
    // Hash of the TMEM bytes the tile samples (rows, its half of TMEM, the palette entries
    // it references) followed by width, height, TLUT mode, line, siz and fmt. tmem holds
    // TMEM_BYTES bytes; versions 0 to TMEM_HASH_VERSION.
    static uint64_t hashTMEM(const uint8_t* tmem, const LoadTile& tile, uint16_t width, uint16_t height, uint32_t tlut,
                             uint32_t version);

    // A texture from the bytes of a DDS or PNG file (told apart by their first four bytes,
    // whatever the file is named); null, with nothing recorded, for anything else or data
    // that does not decode.
    static std::unique_ptr<Texture>
    loadTextureFromBytes(nerith::RenderDevice* device, nerith::RenderCommandList* commandList,
                         const std::vector<uint8_t>& bytes, std::unique_ptr<nerith::RenderBuffer>& uploadBuffer,
                         nerith::RenderPool* pool = nullptr, std::mutex* poolMutex = nullptr);
};

} // namespace Kova
