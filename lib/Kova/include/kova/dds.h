#pragma once

// A small reader of DDS file headers (the classic header and its DX10 extension), and the
// table between DXGI format values and the render formats of nerith.

#include "nerith/rhi.h"

#include <cstddef>
#include <cstdint>

namespace Kova {

enum class DDSTextureType : uint32_t { Texture1D = 1, Texture2D = 2, Texture3D = 3, Cubemap = 4 };

struct DDSHeader {
    uint32_t dxgiFormat = 0; // DXGI format value; 0 when the pixel format is not known
    DDSTextureType type = DDSTextureType::Texture2D;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t depth = 1;
    uint32_t mipCount = 1;
    uint32_t bitsPerBlock = 0; // bits of one texel, or of one block of a block-compressed format
    uint32_t blockWidth = 1;
    uint32_t blockHeight = 1;
    uint32_t headerSize = 0; // offset of the first texel data
};

// Reads the header at the start of bytes. False when the bytes are not a DDS file, are
// too short for their header, or name a pixel format this reader does not know.
bool readDDSHeader(const uint8_t* bytes, size_t size, DDSHeader& header);

// Block size of a DXGI format: 4 for the block-compressed formats, 1 for the others.
uint32_t dxgiBlockSize(uint32_t dxgiFormat);

// The render format that uses a DXGI format value; UNKNOWN for values no render format uses.
nerith::RenderFormat toRenderFormat(uint32_t dxgiFormat);

} // namespace Kova

namespace nerith {

// The DXGI format value of a render format (0 for UNKNOWN and values past the table).
uint32_t toDXGIFormat(RenderFormat format);

} // namespace nerith
