/*
 * Computes 64-bit XXH3 hashes of TMEM contents. hashTMEM sends a tile's rows through TileHasher,
 * which streams texel bytes into one XXH3 state and handles wrapping at the end of the TMEM half
 * and swapped words on odd rows. From version 5 with a palette, TileHasher also notes which
 * palette entries the texels use. hashTMEM then hashes the palette bytes, either whole or only the
 * entries used. Last it appends the tile's size and format fields in little-endian order, so the
 * result does not depend on the host's byte order. The version argument selects which of these
 * behaviours apply. hashTMEMRange hashes a plain byte span together with its bounds.
 */
#include "kova/texture_cache.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

#include <algorithm>

namespace Kova {

namespace {

// Each value is fed as fixed little-endian bytes, so the same inputs give the same hash on any
// host.
void feedLE16(XXH3_state_t* state, uint16_t value) {
    const uint8_t bytes[2] = {uint8_t(value), uint8_t(value >> 8)};
    XXH3_64bits_update(state, bytes, sizeof(bytes));
}

void feedLE32(XXH3_state_t* state, uint32_t value) {
    const uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    XXH3_64bits_update(state, bytes, sizeof(bytes));
}

// Streams the texel bytes of one tile into the hash state, marking the palette entries
// they reference when asked to.
class TileHasher {
public:
    // limit is the size of the half being read, 2048 or 4096. fourBit makes each byte mark two
    // palette indices instead of one.
    TileHasher(XXH3_state_t* state, const uint8_t* tmem, uint32_t limit, uint32_t version, bool marking, bool fourBit)
        : state(state), tmem(tmem), limit(limit), version(version), marking(marking), fourBit(fourBit) {}

    // Feeds size bytes from address of the TMEM half selected by base (0 or 2048), wrapping
    // once to the start of the half and swapping the 32-bit halves of odd rows' words.
    void range(uint32_t address, uint32_t size, uint32_t base, bool oddRow) {
        // The widening to 64 bits keeps address + size from overflowing. The wrapped part restarts
        // at 0 and is capped at address, so it stops before the bytes already fed. Example: limit
        // 2048, address 2000, size 100 feeds 48 bytes at 2000, then 52 bytes from 0.
        if (address + uint64_t(size) > limit) {
            const uint32_t head = limit - address;
            feed(base, address, head);
            size = std::min(address, size - head);
            address = 0;
        }
        // Whole 8-byte groups are fed in address order. A tail of 5 to 7 bytes is fed as size - 4
        // bytes at address, then the 4 bytes at address + 4. A tail of 1 to 4 bytes is read from
        // address + 4, the group's other word. Example: a 14-byte row feeds 8 bytes, then 2 bytes
        // at +8, then 4 bytes at +12.
        if (oddRow && version >= 4) {
            if (size >= 8) {
                const uint32_t aligned = size & ~7u;
                feed(base, address, aligned);
                address += aligned;
                size &= 7u;
            }
            if (size >= 5) {
                feed(base, address, size - 4);
                feed(base, address + 4, 4);
            } else if (size >= 1) {
                feed(base, address + 4, size);
            }
        } else {
            feed(base, address, size);
        }
    }

    // Palette entries referenced by the bytes fed so far (only filled when marking).
    uint8_t referenced[256] = {};

private:
    void feed(uint32_t base, uint32_t address, uint32_t size) {
        if (size == 0) {
            return;
        }
        // Addresses stay below the limit of the half; the last guard keeps a word-swapped
        // tail of an unaligned row inside TMEM as well.
        const uint32_t first = base | address;
        if (first >= TMEM_BYTES) {
            return;
        }
        size = std::min(size, TMEM_BYTES - first);
        const uint8_t* bytes = tmem + first;
        XXH3_64bits_update(state, bytes, size);
        if (marking) {
            mark(bytes, size);
        }
    }

    // A 4-bit texel byte holds two indices, one per nibble, so only entries 0 to 15 can be marked.
    // Eight-bit bytes index all 256 entries.
    void mark(const uint8_t* bytes, uint32_t size) {
        if (fourBit) {
            for (uint32_t i = 0; i < size; i++) {
                referenced[bytes[i] & 0x0F] = 1;
                referenced[bytes[i] >> 4] = 1;
            }
        } else {
            for (uint32_t i = 0; i < size; i++) {
                referenced[bytes[i]] = 1;
            }
        }
    }

    XXH3_state_t* state;
    const uint8_t* tmem;
    uint32_t limit;
    uint32_t version;
    bool marking;
    bool fourBit;
};

} // namespace

uint64_t TextureCache::hashTMEM(const uint8_t* tmem, const LoadTile& tile, uint16_t width, uint16_t height,
                                uint32_t tlut, uint32_t version) {
    XXH3_state_t state;
    XXH3_INITSTATE(&state);
    XXH3_64bits_reset(&state);

    // RGBA32 (fmt 0, siz 3) spreads each texel over both 2048-byte halves, so its rows are hashed
    // twice, from base 0 and then from base 2048. From version 3, a palette likewise limits texels
    // to the low half.
    const bool rgba32 = tile.fmt == 0 && tile.siz == 3;
    const bool halfTMEM = rgba32 || (tlut != 0 && version >= 3);
    const uint32_t limit = halfTMEM ? 2048u : 4096u;
    const uint32_t mask = limit - 1;
    // rowBytes is (width << siz) / 2. Example: width 32 at siz 0 gives 16 bytes, and at siz 2
    // gives 64. RGBA32 uses shift 2 because each half holds two bytes of every texel.
    const uint32_t shift = rgba32 ? 2u : tile.siz;
    uint32_t rowBytes = (uint32_t(width) << shift) >> 1;
    // A 4-bit tile of width 1 would give 0 bytes, so at least one byte is hashed per row.
    if (rowBytes == 0) {
        rowBytes = 1;
    }
    // tile.line and tile.tmem count 8-byte words. The start address wraps inside the half.
    const uint32_t stride = uint32_t(tile.line) * 8;
    const uint32_t start = (uint32_t(tile.tmem) * 8) & mask;
    // Palettes begin at 2048. A 4-bit tile selects one 128-byte block of the palette area through
    // tile.palette.
    const uint32_t paletteAddress = tile.siz != 0 ? 2048u : 2048u + uint32_t(tile.palette) * 128;

    TileHasher hasher(&state, tmem, limit, version, version >= 5 && tlut != 0, tile.siz == 0);
    const auto rows = [&](uint32_t base) {
        if (height == 0) {
            return;
        }
        // Before version 2, or when rows are packed with stride <= rowBytes, one span covers every
        // row, gaps included. Example: height 4, stride 16, rowBytes 16 gives 64 bytes. Otherwise
        // each row is fed on its own at its wrapped address, with odd rows flagged.
        if (version < 2 || stride <= rowBytes) {
            hasher.range(start, rowBytes + stride * (uint32_t(height) - 1), base, false);
        } else {
            for (uint32_t i = 0; i < height; i++) {
                hasher.range((start + i * stride) & mask, rowBytes, base, (i & 1) != 0);
            }
        }
    };
    rows(0);
    if (rgba32) {
        rows(2048);
    }

    if (tlut != 0) {
        if (version < 5) {
            // Before version 5 the whole palette is hashed: 128 bytes for 4-bit tiles and 2048
            // bytes otherwise.
            const uint32_t size = tile.siz == 0 ? 128u : 2048u;
            XXH3_64bits_update(&state, tmem + paletteAddress, std::min(size, TMEM_BYTES - paletteAddress));
        } else {
            // Runs of referenced entries go in one call each: the stream does not care.
            for (uint32_t entry = 0; entry < 256;) {
                if (hasher.referenced[entry] == 0) {
                    entry++;
                    continue;
                }
                uint32_t last = entry;
                while (last + 1 < 256 && hasher.referenced[last + 1] != 0) {
                    last++;
                }
                // Each palette entry occupies 8 bytes. A run is clipped to the end of TMEM, and a
                // run that starts past the end is skipped.
                const uint32_t address = paletteAddress + entry * 8;
                if (address < TMEM_BYTES) {
                    XXH3_64bits_update(&state, tmem + address, std::min((last - entry + 1) * 8, TMEM_BYTES - address));
                }
                entry = last + 1;
            }
        }
    }

    // Appending the parameters makes identical bytes read with a different layout, size, format or
    // palette hash differently.
    feedLE16(&state, width);
    feedLE16(&state, height);
    feedLE32(&state, tlut);
    feedLE16(&state, tile.line);
    const uint8_t tail[2] = {tile.siz, tile.fmt};
    XXH3_64bits_update(&state, tail, sizeof(tail));
    return XXH3_64bits_digest(&state);
}

// Bytes past the end of TMEM are dropped. Only the low 16 bits of start and count go into the
// hash.
uint64_t hashTMEMRange(const uint8_t* tmem, uint32_t start, uint32_t count) {
    XXH3_state_t state;
    XXH3_INITSTATE(&state);
    XXH3_64bits_reset(&state);
    if (start < TMEM_BYTES) {
        XXH3_64bits_update(&state, tmem + start, std::min(count, TMEM_BYTES - start));
    }
    feedLE16(&state, uint16_t(start));
    feedLE16(&state, uint16_t(count));
    return XXH3_64bits_digest(&state);
}

} // namespace Kova
