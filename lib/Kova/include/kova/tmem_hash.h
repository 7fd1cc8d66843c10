#pragma once

// Identity of textures drawn from texture memory: a 64-bit XXH3 hash of the TMEM bytes a
// tile can sample plus the tile's shape, and the plain hash of a TMEM byte range.

#include "kova/load_tile.h"

#include <cstdint>

namespace Kova {

constexpr uint32_t TMEM_BYTES = 4096;
// Version new textures are hashed with; older versions only find replacements in packs
// made with them.
constexpr uint32_t TMEM_HASH_VERSION = 5;

// Hash of the TMEM bytes the tile samples (rows, its half of TMEM, the palette entries it
// references) followed by width, height, TLUT mode, line, siz and fmt. tmem must hold
// TMEM_BYTES bytes. Versions 0 to 5.
uint64_t hashTMEMTile(const uint8_t* tmem, const LoadTile& tile, uint16_t width, uint16_t height, uint32_t tlut,
    uint32_t version);

// Hash of the TMEM bytes [start, start + count) followed by start and count as 16-bit
// values. The bytes hashed are limited to TMEM: a range running past its end hashes only
// the bytes inside it (the trailer still holds the requested start and count).
uint64_t hashTMEMRange(const uint8_t* tmem, uint32_t start, uint32_t count);

} // namespace Kova
