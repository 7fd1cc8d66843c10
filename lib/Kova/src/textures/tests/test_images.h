#pragma once

// Image files built by tests: PNG through zlib, DDS files with block-compressed data, and
// low-mip cache files.

#include <cstdint>
#include <string>
#include <vector>

namespace kova_test {

// An 8-bit RGBA PNG of width x height from rows of width * 4 bytes.
std::vector<uint8_t> encodePNG(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba);

// A BC1 DDS file (classic header, "DXT1") whose mip data are numbered bytes.
std::vector<uint8_t> makeBC1DDS(uint32_t width, uint32_t height, uint32_t mipCount);

// A DDS file with the DX10 extension, one 2D mip, holding data.
std::vector<uint8_t> makeDX10DDS(uint32_t width, uint32_t height, uint32_t dxgiFormat,
                                 const std::vector<uint8_t>& data);

// One entry of a low-mip cache file.
struct LowMipEntry {
    std::string path;
    uint32_t width, height, format; // format: a DXGI number
    std::vector<uint32_t> mipSizes;
    std::vector<uint32_t> rowPitches;
    uint32_t version = 3;
};

// The file of the entries; each level's data starts at a multiple of 512 from the start of
// the file and is filled with its level number.
std::vector<uint8_t> encodeLowMipCache(const std::vector<LowMipEntry>& entries);

} // namespace kova_test
