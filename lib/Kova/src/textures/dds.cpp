/*
 * Maps between the engine's render formats and DXGI format numbers, and reads a DDS header into a
 * DDSHeader. readDDSHeader checks the fixed 128-byte header, takes the format from the 20-byte
 * DX10 extension or by matching the classic pixel-format block in legacyFormat, and derives the
 * bits and texels per block from the resulting DXGI number. toRenderFormat is built once by
 * inverting nerith::toDXGIFormat.
 */
#include "kova/dds.h"
#include "little_endian.h"

#include <cstring>

namespace nerith {

uint32_t toDXGIFormat(RenderFormat format) {
    // Indexed by render format value.
    static constexpr uint8_t table[] = {
        0,                                  // UNKNOWN
        1,  2,  3,  4,                      // R32G32B32A32
        5,  6,  7,  8,                      // R32G32B32
        9,  10, 11, 12, 13, 14,             // R16G16B16A16
        15, 16, 17, 18,                     // R32G32
        27, 28, 30, 31, 32,                 // R8G8B8A8
        87,                                 // B8G8R8A8_UNORM
        33, 34, 35, 36, 37, 38,             // R16G16
        39, 40, 20, 41, 42, 43,             // R32_TYPELESS, D32_FLOAT, D32_FLOAT_S8_UINT, R32
        48, 49, 50, 51, 52,                 // R8G8
        53, 54, 55, 56, 57, 58, 59,         // R16, D16_UNORM
        60, 61, 62, 63, 64,                 // R8
        70, 71, 72, 73, 74, 75, 76, 77, 78, // BC1, BC2, BC3
        79, 80, 81, 82, 83, 84,             // BC4, BC5
        94, 95, 96, 97, 98, 99,             // BC6H, BC7
    };
    // The table must have exactly one entry per render format up to BC7_UNORM_SRGB, so adding a
    // format without an entry fails to compile.
    static_assert(sizeof(table) == uint32_t(RenderFormat::BC7_UNORM_SRGB) + 1);
    const uint32_t value = uint32_t(format);
    // Values past the table give 0, the same as for UNKNOWN.
    return value < sizeof(table) ? table[value] : 0;
}

} // namespace nerith

namespace Kova {

namespace {

// Puts the first character in the lowest byte, matching a little-endian read of the same four file
// bytes, as in the DDS magic check below.
constexpr uint32_t fourCC(char a, char b, char c, char d) {
    return uint32_t(uint8_t(a)) | (uint32_t(uint8_t(b)) << 8) | (uint32_t(uint8_t(c)) << 16) |
           (uint32_t(uint8_t(d)) << 24);
}

// Bits of one texel (or one block) of the DXGI formats a DDS file may carry; 0 when unknown.
uint32_t dxgiBitsPerElement(uint32_t dxgi) {
    // For block-compressed formats this is the size of one block, which dxgiBlockSize gives as 4
    // texels wide and high.
    if (dxgi >= 1 && dxgi <= 4) return 128;
    if (dxgi >= 5 && dxgi <= 8) return 96;
    if (dxgi >= 9 && dxgi <= 22) return 64;
    if (dxgi >= 23 && dxgi <= 47) return 32;
    if (dxgi >= 48 && dxgi <= 59) return 16;
    if (dxgi >= 60 && dxgi <= 65) return 8;
    if (dxgi == 67 || dxgi == 68 || dxgi == 69) return 32;
    if (dxgi >= 70 && dxgi <= 72) return 64;  // BC1
    if (dxgi >= 73 && dxgi <= 78) return 128; // BC2, BC3
    if (dxgi >= 79 && dxgi <= 81) return 64;  // BC4
    if (dxgi >= 82 && dxgi <= 84) return 128; // BC5
    if (dxgi == 85 || dxgi == 86) return 16;
    if (dxgi >= 87 && dxgi <= 93) return 32;
    if (dxgi >= 94 && dxgi <= 99) return 128; // BC6H, BC7
    return 0;
}

bool isBlockCompressed(uint32_t dxgi) {
    return (dxgi >= 70 && dxgi <= 84) || (dxgi >= 94 && dxgi <= 99);
}

// DXGI format of a classic pixel-format block (no DX10 extension); 0 when not known.
uint32_t legacyFormat(uint32_t flags, uint32_t code, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    // The first of these flags found set, in the order FOURCC, RGB, LUMINANCE, ALPHA, decides the
    // format; when its test fails the result is 0 without trying the others.
    constexpr uint32_t ALPHAPIXELS = 0x1, ALPHA = 0x2, FOURCC = 0x4, RGB = 0x40, LUMINANCE = 0x20000;
    if ((flags & FOURCC) != 0) {
        switch (code) {
        case fourCC('D', 'X', 'T', '1'): return 71;
        case fourCC('D', 'X', 'T', '2'):
        case fourCC('D', 'X', 'T', '3'): return 74;
        case fourCC('D', 'X', 'T', '4'):
        case fourCC('D', 'X', 'T', '5'): return 77;
        case fourCC('A', 'T', 'I', '1'):
        case fourCC('B', 'C', '4', 'U'): return 80;
        case fourCC('B', 'C', '4', 'S'): return 81;
        case fourCC('A', 'T', 'I', '2'):
        case fourCC('B', 'C', '5', 'U'): return 83;
        case fourCC('B', 'C', '5', 'S'): return 84;
        // Small codes are matched as plain numbers rather than as four characters.
        case 36: return 11;  // A16B16G16R16
        case 110: return 13; // Q16W16V16U16
        case 111: return 54; // R16F
        case 112: return 34; // G16R16F
        case 113: return 10; // A16B16G16R16F
        case 114: return 41; // R32F
        case 115: return 16; // G32R32F
        case 116: return 2;  // A32B32G32R32F
        default: return 0;
        }
    }
    if ((flags & RGB) != 0) {
        const bool alpha = (flags & ALPHAPIXELS) != 0;
        // Formats are told apart by bit count and channel masks; the alpha mask is only checked
        // when ALPHAPIXELS is set, so without that flag any alpha mask is accepted here.
        if (bits == 32) {
            if (r == 0xFF && g == 0xFF00 && b == 0xFF0000 && (a == 0xFF000000u || !alpha)) return 28;
            if (r == 0xFF0000 && g == 0xFF00 && b == 0xFF) return alpha && a == 0xFF000000u ? 87 : 88;
            if (r == 0xFFFF && g == 0xFFFF0000u) return 35;
            if (r == 0xFFFFFFFFu) return 41;
        } else if (bits == 16) {
            if (r == 0xF800 && g == 0x7E0 && b == 0x1F) return 85;
            if (r == 0x7C00 && g == 0x3E0 && b == 0x1F) return 86;
        }
        return 0;
    }
    if ((flags & LUMINANCE) != 0) {
        if (bits == 8 && r == 0xFF) return 61;
        if (bits == 16 && r == 0xFFFF) return 56;
        if (bits == 16 && r == 0xFF && a == 0xFF00) return 49;
        return 0;
    }
    if ((flags & ALPHA) != 0 && bits == 8) {
        return 65;
    }
    return 0;
}

} // namespace

uint32_t dxgiBlockSize(uint32_t dxgiFormat) {
    return isBlockCompressed(dxgiFormat) ? 4u : 1u;
}

nerith::RenderFormat toRenderFormat(uint32_t dxgiFormat) {
    // 19 (R32G8X24_TYPELESS) and the formats nerith lacks stay UNKNOWN.
    static const auto table = [] {
        struct Table {
            nerith::RenderFormat values[100] = {};
        } result;
        for (uint32_t value = uint32_t(nerith::RenderFormat::BC7_UNORM_SRGB); value >= 1; value--) {
            const uint32_t dxgi = nerith::toDXGIFormat(nerith::RenderFormat(value));
            if (dxgi != 0 && dxgi < 100) {
                result.values[dxgi] = nerith::RenderFormat(value);
            }
        }
        return result;
    }();
    // DXGI values of 100 and above fall outside the table and give UNKNOWN.
    return dxgiFormat < 100 ? table.values[dxgiFormat] : nerith::RenderFormat::UNKNOWN;
}

bool readDDSHeader(const uint8_t* bytes, size_t size, DDSHeader& header) {
    constexpr size_t classicSize = 128;
    constexpr size_t extendedSize = classicSize + 20;
    // Refuses a null or short buffer, a wrong magic, a header size other than 124 or a
    // pixel-format size other than 32; header is written only on success.
    if (bytes == nullptr || size < classicSize || readLE32(bytes) != fourCC('D', 'D', 'S', ' ') ||
        readLE32(bytes + 4) != 124 || readLE32(bytes + 76) != 32) {
        return false;
    }
    constexpr uint32_t CAPS2_CUBEMAP = 0x200, CAPS2_VOLUME = 0x200000;
    DDSHeader result;
    result.height = readLE32(bytes + 12);
    result.width = readLE32(bytes + 16);
    const uint32_t depth = readLE32(bytes + 24);
    const uint32_t mipCount = readLE32(bytes + 28);
    // A zero mip count is read as one level.
    result.mipCount = mipCount == 0 ? 1 : mipCount;
    const uint32_t pixelFlags = readLE32(bytes + 80);
    const uint32_t code = readLE32(bytes + 84);
    const uint32_t caps2 = readLE32(bytes + 112);
    // The extension is read only when the FOURCC flag is set and the code is DX10, and then the
    // file must be at least 148 bytes.
    if ((pixelFlags & 0x4) != 0 && code == fourCC('D', 'X', '1', '0')) {
        if (size < extendedSize) {
            return false;
        }
        result.dxgiFormat = readLE32(bytes + 128);
        const uint32_t dimension = readLE32(bytes + 132);
        const uint32_t miscFlag = readLE32(bytes + 136);
        // Dimension values other than 2, 3 and 4 are refused; 3 with misc flag bit 0x4 is a
        // cubemap.
        switch (dimension) {
        case 2: result.type = DDSTextureType::Texture1D; break;
        case 3: result.type = (miscFlag & 0x4) != 0 ? DDSTextureType::Cubemap : DDSTextureType::Texture2D; break;
        case 4: result.type = DDSTextureType::Texture3D; break;
        default: return false;
        }
        result.headerSize = uint32_t(extendedSize);
    } else {
        result.dxgiFormat = legacyFormat(pixelFlags, code, readLE32(bytes + 88), readLE32(bytes + 92),
                                         readLE32(bytes + 96), readLE32(bytes + 100), readLE32(bytes + 104));
        // In a classic header the cubemap flag wins over the volume flag; with neither, type keeps
        // its DDSHeader default.
        if ((caps2 & CAPS2_CUBEMAP) != 0) {
            result.type = DDSTextureType::Cubemap;
        } else if ((caps2 & CAPS2_VOLUME) != 0) {
            result.type = DDSTextureType::Texture3D;
        }
        result.headerSize = uint32_t(classicSize);
    }
    // Depth is taken only for 3D textures, with 0 read as 1.
    if (result.type == DDSTextureType::Texture3D) {
        result.depth = depth == 0 ? 1 : depth;
    }
    result.bitsPerBlock = dxgiBitsPerElement(result.dxgiFormat);
    // A format with no known size, including the 0 that legacyFormat gives for an unrecognised
    // block, fails the whole header.
    if (result.bitsPerBlock == 0) {
        return false;
    }
    result.blockWidth = result.blockHeight = dxgiBlockSize(result.dxgiFormat);
    header = result;
    return true;
}

} // namespace Kova
