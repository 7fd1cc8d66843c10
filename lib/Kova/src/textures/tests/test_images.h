#pragma once

// Image files built by tests: PNG through zlib, DDS files with block-compressed data.

#include <cstdint>
#include <vector>

namespace kova_test {

// An 8-bit RGBA PNG of width x height from rows of width * 4 bytes.
std::vector<uint8_t> encodePNG(uint32_t width, uint32_t height, const std::vector<uint8_t>& rgba);

// A BC1 DDS file (classic header, "DXT1") whose mip data are numbered bytes.
std::vector<uint8_t> makeBC1DDS(uint32_t width, uint32_t height, uint32_t mipCount);

// A DDS file with the DX10 extension, one 2D mip, holding data.
std::vector<uint8_t> makeDX10DDS(uint32_t width, uint32_t height, uint32_t dxgiFormat,
                                 const std::vector<uint8_t>& data);

} // namespace kova_test
