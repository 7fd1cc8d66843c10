/*
 * Builds image files byte by byte for the texture tests. A PNG is built from zlib-compressed rows
 * and three chunks, each followed by its CRC. A DDS file has a 128-byte header, written by
 * overwriting offsets in a zeroed buffer, with an optional 20-byte extension. A low-mip cache file
 * holds its entries back to back, and each mip level starts at a 512-byte boundary.
 */
#include "test_images.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace kova_test {

namespace {

// Appends the most significant byte first, as PNG lengths, sizes and CRCs need.
void putBE32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) {
        out.push_back(uint8_t(value >> shift));
    }
}

// Overwrites four bytes at an offset, least significant first; the vector must already hold at + 4
// bytes.
void putLE32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; i++) {
        out[at + i] = uint8_t(value >> (8 * i));
    }
}

// The CRC covers the type and data but not the length, so start is taken after the length has been
// written.
void chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    putBE32(out, uint32_t(data.size()));
    const size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    putBE32(out, uint32_t(crc32(0, out.data() + start, uInt(out.size() - start))));
}

// The buffer is the 4-byte magic plus the 124-byte structure that the size field names. Height is
// written before width, and one extra flag bit is set only when there is more than one mip level.
std::vector<uint8_t> ddsHeader(uint32_t width, uint32_t height, uint32_t mipCount, uint32_t pixelFlags, uint32_t code) {
    std::vector<uint8_t> out(128, 0);
    std::memcpy(out.data(), "DDS ", 4);
    putLE32(out, 4, 124);
    putLE32(out, 8, 0x1007 | (mipCount > 1 ? 0x20000 : 0));
    putLE32(out, 12, height);
    putLE32(out, 16, width);
    putLE32(out, 28, mipCount);
    putLE32(out, 76, 32);
    putLE32(out, 80, pixelFlags);
    putLE32(out, 84, code);
    putLE32(out, 108, 0x1000);
    return out;
}

} // namespace

std::vector<uint8_t> encodePNG(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> raw;
    for (uint32_t row = 0; row < height; row++) {
        // Each PNG row begins with filter type 0, so the rows are stored unfiltered; rgba must
        // hold width * height * 4 bytes.
        raw.push_back(0);
        raw.insert(raw.end(), rgba.begin() + row * width * 4, rgba.begin() + (row + 1) * width * 4);
    }
    uLongf compressedSize = compressBound(uLong(raw.size()));
    std::vector<uint8_t> compressed(compressedSize);
    compress(compressed.data(), &compressedSize, raw.data(), uLong(raw.size()));
    compressed.resize(compressedSize);

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    putBE32(header, width);
    putBE32(header, height);
    // Bit depth 8 and colour type 6 (RGBA), followed by the compression, filter and interlace
    // methods, all 0.
    header.insert(header.end(), {8, 6, 0, 0, 0});
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", compressed);
    chunk(out, "IEND", {});
    return out;
}

std::vector<uint8_t> makeBC1DDS(uint32_t width, uint32_t height, uint32_t mipCount) {
    std::vector<uint8_t> out = ddsHeader(width, height, mipCount, 0x4, 0x31545844);
    uint32_t counter = 1;
    for (uint32_t i = 0; i < mipCount; i++) {
        // BC1 uses 8 bytes per 4 x 4 block, rounded up and at least one block; 16 x 8 with 2
        // levels gives 4 * 2 * 8 = 64 bytes, then 2 * 1 * 8 = 16.
        const uint32_t across = std::max(1u, ((width >> i) + 3) / 4);
        const uint32_t down = std::max(1u, ((height >> i) + 3) / 4);
        for (uint32_t b = 0; b < across * down * 8; b++) {
            // The counter runs on across levels and wraps into 1..251, so no byte is zero and a
            // misplaced level shows as wrong bytes.
            out.push_back(uint8_t(counter++ % 251 + 1));
        }
    }
    return out;
}

std::vector<uint8_t> makeDX10DDS(uint32_t width, uint32_t height, uint32_t dxgiFormat,
                                 const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out = ddsHeader(width, height, 1, 0x4, 0x30315844);
    // The 20-byte extension follows the classic header: the format at 128, the dimension value 3
    // at 132 and an array size of 1 at 140.
    out.resize(148, 0);
    putLE32(out, 128, dxgiFormat);
    putLE32(out, 132, 3);
    putLE32(out, 140, 1);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

std::vector<uint8_t> encodeLowMipCache(const std::vector<LowMipEntry>& entries) {
    std::vector<uint8_t> bytes;
    auto put32 = [&bytes](uint32_t value) {
        for (int i = 0; i < 4; i++) {
            bytes.push_back(uint8_t(value >> (8 * i)));
        }
    };
    for (const LowMipEntry& e : entries) {
        bytes.insert(bytes.end(), {'L', 'O', 'M', 'C'});
        put32(e.version);
        put32(e.width);
        put32(e.height);
        put32(e.format);
        // Only the mip count is written; the row pitches follow the sizes without a count of their
        // own.
        put32(uint32_t(e.mipSizes.size()));
        put32(uint32_t(e.path.size()));
        for (uint32_t size : e.mipSizes) {
            put32(size);
        }
        for (uint32_t pitch : e.rowPitches) {
            put32(pitch);
        }
        bytes.insert(bytes.end(), e.path.begin(), e.path.end());
        for (size_t j = 0; j < e.mipSizes.size(); j++) {
            // Padding is measured from the start of the whole file, so a later entry's levels also
            // land on 512-byte boundaries; one level and a 5-byte path pad 41 bytes up to 512.
            bytes.resize((bytes.size() + 511) / 512 * 512, 0);
            bytes.insert(bytes.end(), e.mipSizes[j], uint8_t(j));
        }
    }
    return bytes;
}

} // namespace kova_test
