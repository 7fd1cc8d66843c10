#pragma once

// Hashes of texture memory (TMEM). The hash of a tile's texture is
// TextureCache::hashTMEM (kova/texture_cache.h); this is the plain hash of a byte range.

#include <cstdint>

namespace Kova {

constexpr uint32_t TMEM_BYTES = 4096;
// Version new textures are hashed with; older versions only find replacements in packs
// made with them.
constexpr uint32_t TMEM_HASH_VERSION = 5;

// Hash of the TMEM bytes [start, start + count) followed by start and count as 16-bit
// values. The bytes hashed are limited to TMEM: a range running past its end hashes only
// the bytes inside it (the trailer still holds the requested start and count).
uint64_t hashTMEMRange(const uint8_t* tmem, uint32_t start, uint32_t count);

} // namespace Kova
