/*
 * Turns texture-pack file bytes into a GPU texture. The first four bytes choose the path: "DDS "
 * goes to setDDS, and the PNG signature is decoded to RGBA8 by stb_image and handed to setRGBA32.
 * Both paths lay the pixels out in a mapped upload buffer with aligned row pitches and mip
 * offsets. They then record a barrier to COPY_DEST and one copy per mip on the given command list.
 * Those copies read the upload buffer returned through uploadBuffer when the command list
 * executes, so that buffer has to outlive them.
 */
#include "kova/texture.h"

#include "kova/texture_cache.h"

#include "kova/dds.h"

// PNG decoding stays private to this file.
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#include <stb/stb_image.h>

#include <algorithm>
#include <bit>
#include <climits>
#include <cstddef>
#include <cstring>
#include <numeric>
#include <vector>

namespace Kova {

namespace {

// Row pitch and mip start alignments for buffer-to-texture copies, and the largest side accepted
// from either format.
constexpr uint64_t ROW_ALIGNMENT = 256;
constexpr uint64_t MIP_ALIGNMENT = 512;
constexpr uint32_t MAX_DIMENSION = 16384;

// Rounds up to a multiple of alignment, e.g. alignUp(400, 256) = 512.
uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// Buffers from a pool are created under poolMutex when one is given; buffers from the device are
// created without taking the lock.
std::unique_ptr<nerith::RenderBuffer> createUploadBuffer(nerith::RenderDevice* device, uint64_t size,
                                                         nerith::RenderPool* pool, std::mutex* poolMutex) {
    nerith::RenderBufferDesc desc;
    desc.size = size;
    desc.heapType = nerith::RenderHeapType::UPLOAD;
    desc.flags = 0;
    desc.committed = false;
    if (pool != nullptr) {
        std::unique_lock<std::mutex> lock;
        if (poolMutex != nullptr) {
            lock = std::unique_lock<std::mutex>(*poolMutex);
        }
        return pool->createBuffer(desc);
    }
    return device->createBuffer(desc);
}

// Where one mip lives in the upload buffer and where it lives in the file. The two can differ in
// both row size and row count because the texture is rounded up to whole blocks.
struct MipLayout {
    uint64_t offset = 0; // start in the upload buffer
    uint64_t rowPitch = 0;
    uint32_t rows = 0;         // block rows the copy into the texture reads
    uint64_t sourceOffset = 0; // start of the mip in the file
    uint64_t sourceRowBytes = 0;
    uint32_t sourceRows = 0;
};

uint32_t ceilDiv(uint32_t value, uint32_t divisor) {
    return (value + divisor - 1) / divisor;
}

// The PNG without the empty image-data chunks that come before its first one with data,
// or empty when it has none. The decoder sizes its data buffer from the first image-data
// chunk and would copy an empty one to a null pointer; an empty chunk carries nothing, so
// the image decodes the same without it.
std::vector<uint8_t> withoutLeadingEmptyImageData(const std::vector<uint8_t>& png) {
    // A chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC. A
    // zero-length IDAT therefore takes exactly ChunkFrame bytes.
    constexpr size_t SignatureSize = 8;
    constexpr size_t ChunkFrame = 12; // length, type, CRC
    std::vector<size_t> empty;
    size_t at = SignatureSize;
    // The first test keeps png.size() - ChunkFrame from wrapping below zero on inputs under 12
    // bytes.
    while (png.size() >= ChunkFrame && at <= png.size() - ChunkFrame) {
        const uint64_t length = (uint64_t(png[at]) << 24) | (uint64_t(png[at + 1]) << 16) |
                                (uint64_t(png[at + 2]) << 8) | uint64_t(png[at + 3]);
        if (std::memcmp(png.data() + at + 4, "IDAT", 4) == 0) {
            if (length != 0) {
                break;
            }
            empty.push_back(at);
        }
        // Stops at a chunk that runs past the end of the input, so a length read from the file can
        // never move past the buffer.
        if (length > png.size() - at - ChunkFrame) {
            break;
        }
        at += ChunkFrame + size_t(length);
    }
    // Returning empty means nothing was removed, and the caller then decodes the original bytes.
    if (empty.empty()) {
        return {};
    }
    std::vector<uint8_t> kept;
    kept.reserve(png.size() - empty.size() * ChunkFrame);
    size_t from = 0;
    for (const size_t chunk : empty) {
        // Copies everything between the removed chunks. For example, an empty IDAT at byte 33 is
        // skipped by copying bytes 0 to 32 and resuming at 45.
        kept.insert(kept.end(), png.begin() + std::ptrdiff_t(from), png.begin() + std::ptrdiff_t(chunk));
        from = chunk + ChunkFrame;
    }
    kept.insert(kept.end(), png.begin() + std::ptrdiff_t(from), png.end());
    return kept;
}

} // namespace

void Texture::setRGBA32(nerith::RenderDevice* device, nerith::RenderCommandList* commandList, const uint8_t* pixels,
                        uint64_t, uint32_t width, uint32_t height, uint32_t rowBytes,
                        std::unique_ptr<nerith::RenderBuffer>& uploadBuffer, nerith::RenderPool* pool,
                        std::mutex* poolMutex) {
    format = nerith::RenderFormat::R8G8B8A8_UNORM;
    this->width = width;
    this->height = height;
    mipmaps = 1;

    texture = device->createTexture(
        nerith::RenderTextureDesc::Texture2D(width, height, nerith::RenderFormat::R8G8B8A8_UNORM));

    // Upload rows are padded to the row alignment. For example, width 100 gives 400 bytes per row
    // and a pitch of 512, so the rows are copied one by one. At width 64 the 256-byte rows already
    // match the pitch and one memcpy suffices.
    const uint64_t rowPitch = alignUp(rowBytes, ROW_ALIGNMENT);
    const uint64_t size = rowPitch * height;
    uploadBuffer = createUploadBuffer(device, size, pool, poolMutex);
    memorySize = size;

    auto* destination = static_cast<uint8_t*>(uploadBuffer->map());
    if (rowBytes < rowPitch) {
        for (uint32_t row = 0; row < height; row++) {
            std::memcpy(destination + row * rowPitch, pixels + uint64_t(row) * rowBytes, rowBytes);
        }
    } else {
        std::memcpy(destination, pixels, size);
    }
    uploadBuffer->unmap();

    const nerith::RenderTextureBarrier barrier = {texture.get(), nerith::RenderTextureLayout::COPY_DEST};
    commandList->barriers(nerith::RenderBarrierStage::COPY, nullptr, 0, &barrier, 1);
    commandList->copyTextureRegion(
        nerith::RenderTextureCopyLocation::Subresource(texture.get(), 0),
        nerith::RenderTextureCopyLocation::PlacedFootprint(uploadBuffer.get(), nerith::RenderFormat::R8G8B8A8_UNORM,
                                                           width, height, 1, uint32_t(rowPitch / 4), 0));
}

bool Texture::setDDS(nerith::RenderDevice* device, nerith::RenderCommandList* commandList, const uint8_t* bytes,
                     uint64_t byteCount, std::unique_ptr<nerith::RenderBuffer>& uploadBuffer, nerith::RenderPool* pool,
                     std::mutex* poolMutex) {
    DDSHeader header;
    // Every false return in this method happens before any texture or upload buffer is created, so
    // the outputs stay untouched on failure.
    if (!readDDSHeader(bytes, byteCount, header)) {
        return false;
    }
    // Cube maps and volume textures would need one slice per face or depth level; they are
    // not used by texture packs.
    if (header.type == DDSTextureType::Cubemap || header.type == DDSTextureType::Texture3D) {
        return false;
    }
    const nerith::RenderFormat renderFormat = toRenderFormat(header.dxgiFormat);
    if (renderFormat == nerith::RenderFormat::UNKNOWN) {
        return false;
    }
    if (header.width == 0 || header.height == 0 || header.width > MAX_DIMENSION || header.height > MAX_DIMENSION) {
        return false;
    }
    // The longest possible mip chain, e.g. 9 levels for 256 (256 down to 1); more mips than that
    // are refused.
    const uint32_t fullChain = uint32_t(std::bit_width(std::max(header.width, header.height)));
    if (header.mipCount > fullChain) {
        return false;
    }

    const uint32_t block = dxgiBlockSize(header.dxgiFormat);
    // A copy reads its rows a whole number of elements (texels, or blocks) apart, from an
    // offset that is a whole number of elements: pitches and mip starts are aligned to both
    // the copy alignments and the element size (768 and 1536 bytes for 12-byte texels).
    const uint64_t elementSize = std::max(1u, nerith::RenderFormatElementSize(renderFormat));
    const uint64_t rowAlignment = std::lcm(ROW_ALIGNMENT, elementSize);
    const uint64_t mipAlignment = std::lcm(MIP_ALIGNMENT, elementSize);
    // Sides are rounded up to whole blocks, e.g. 10 with block 4 becomes 12. The texture is
    // created at this size.
    const uint32_t roundedWidth = ceilDiv(header.width, block) * block;
    const uint32_t roundedHeight = ceilDiv(header.height, block) * block;

    // The buffer holds what the copies into the (rounded) texture read; the file holds the
    // mips of the header's size. Both are laid out from their own dimensions, and only the
    // rows the file has are copied.
    std::vector<MipLayout> mips(header.mipCount);
    uint64_t bufferSize = 0;
    uint64_t sourceOffset = header.headerSize;
    for (uint32_t i = 0; i < header.mipCount; i++) {
        MipLayout& mip = mips[i];
        // Buffer rows come from the rounded size halved per level. bitsPerBlock allows row sizes
        // that are not whole bytes and are rounded up: 3 blocks of 64 bits give 24 bytes and a
        // 256-byte pitch.
        const uint32_t blocksAcross = std::max(1u, ceilDiv(std::max(1u, roundedWidth >> i), header.blockWidth));
        const uint64_t rowBytes = (uint64_t(header.bitsPerBlock) * blocksAcross + 7) / 8;
        mip.rowPitch = alignUp(rowBytes, rowAlignment);
        mip.rows = std::max(1u, ceilDiv(std::max(1u, roundedHeight >> i), block));
        // Each mip starts on the mip alignment after the end of the one before it.
        mip.offset = alignUp(bufferSize, mipAlignment);
        bufferSize = mip.offset + mip.rows * mip.rowPitch;

        // The file stores mips packed with no padding, sized from the header's own width and
        // height, so sourceOffset advances by exactly each mip's byte count.
        const uint32_t sourceAcross = std::max(1u, ceilDiv(header.width >> i, header.blockWidth));
        mip.sourceRows = std::max(1u, ceilDiv(header.height >> i, header.blockHeight));
        mip.sourceRowBytes = (uint64_t(header.bitsPerBlock) * sourceAcross + 7) / 8;
        mip.sourceOffset = sourceOffset;
        sourceOffset += (uint64_t(header.bitsPerBlock) * sourceAcross * mip.sourceRows) / 8;
    }
    // A file too short to hold every mip is refused, so the copies below never read past
    // byteCount.
    if (sourceOffset > byteCount) {
        return false;
    }

    nerith::RenderTextureDesc desc;
    desc.dimension = header.type == DDSTextureType::Texture1D ? nerith::RenderTextureDimension::TEXTURE_1D
                                                              : nerith::RenderTextureDimension::TEXTURE_2D;
    desc.width = roundedWidth;
    desc.height = roundedHeight;
    desc.depth = 1;
    desc.mipLevels = header.mipCount;
    desc.arraySize = 1;
    desc.format = renderFormat;
    desc.flags = 0;
    texture = device->createTexture(desc);
    // The recorded size is the rounded one, not the header's.
    width = roundedWidth;
    height = roundedHeight;
    mipmaps = header.mipCount;
    format = renderFormat;

    uploadBuffer = createUploadBuffer(device, bufferSize, pool, poolMutex);
    memorySize = bufferSize;
    auto* destination = static_cast<uint8_t*>(uploadBuffer->map());
    // Zeroing means rows and row tails the file does not supply, such as the rows added by
    // rounding, upload as zeros.
    std::memset(destination, 0, bufferSize);
    for (const MipLayout& mip : mips) {
        // Copies only what both layouts have. When a file row fills the whole pitch, the mip is
        // contiguous in both places and goes in one memcpy.
        const uint32_t rows = std::min(mip.rows, mip.sourceRows);
        const uint64_t rowBytes = std::min(mip.sourceRowBytes, mip.rowPitch);
        if (rowBytes == mip.rowPitch) {
            std::memcpy(destination + mip.offset, bytes + mip.sourceOffset, rows * mip.rowPitch);
        } else {
            for (uint32_t row = 0; row < rows; row++) {
                std::memcpy(destination + mip.offset + row * mip.rowPitch,
                            bytes + mip.sourceOffset + row * mip.sourceRowBytes, rowBytes);
            }
        }
    }
    uploadBuffer->unmap();

    const nerith::RenderTextureBarrier barrier = {texture.get(), nerith::RenderTextureLayout::COPY_DEST};
    commandList->barriers(nerith::RenderBarrierStage::COPY, nullptr, 0, &barrier, 1);
    for (uint32_t i = 0; i < header.mipCount; i++) {
        const MipLayout& mip = mips[i];
        // Turns the pitch back into a width in texels: a 768-byte pitch of 12-byte texels with
        // block 1 gives 64.
        const uint32_t rowWidth = uint32_t(mip.rowPitch / elementSize) * block;
        commandList->copyTextureRegion(nerith::RenderTextureCopyLocation::Subresource(texture.get(), i),
                                       nerith::RenderTextureCopyLocation::PlacedFootprint(
                                           uploadBuffer.get(), renderFormat, std::max(1u, roundedWidth >> i),
                                           std::max(1u, roundedHeight >> i), 1, rowWidth, mip.offset));
    }
    return true;
}

std::unique_ptr<Texture> TextureCache::loadTextureFromBytes(nerith::RenderDevice* device,
                                                            nerith::RenderCommandList* commandList,
                                                            const std::vector<uint8_t>& bytes,
                                                            std::unique_ptr<nerith::RenderBuffer>& uploadBuffer,
                                                            nerith::RenderPool* pool, std::mutex* poolMutex) {
    if (bytes.size() < 4) {
        return nullptr;
    }
    // The magic is read little-endian: 0x20534444 is "DDS " and 0x474E5089 is the start of the PNG
    // signature.
    const uint32_t magic =
        uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
    auto texture = std::make_unique<Texture>();
    if (magic == 0x20534444u) {
        if (!texture->setDDS(device, commandList, bytes.data(), bytes.size(), uploadBuffer, pool, poolMutex)) {
            return nullptr;
        }
        return texture;
    }
    if (magic == 0x474E5089u) {
        // stb_image takes the length as an int, so longer inputs are refused.
        if (bytes.size() > size_t(INT32_MAX)) {
            return nullptr;
        }
        const std::vector<uint8_t> trimmed = withoutLeadingEmptyImageData(bytes);
        const std::vector<uint8_t>& png = trimmed.empty() ? bytes : trimmed;
        int width = 0;
        int height = 0;
        int channels = 0;
        // Sides past what a GPU texture may have are refused before decoding, as for DDS.
        if (stbi_info_from_memory(png.data(), int(png.size()), &width, &height, &channels) == 0 ||
            width > int(MAX_DIMENSION) || height > int(MAX_DIMENSION)) {
            return nullptr;
        }
        // The last argument forces 4 channels, so the pixels are always RGBA8 at width * 4 bytes
        // per row, which is what setRGBA32 receives.
        stbi_uc* pixels = stbi_load_from_memory(png.data(), int(png.size()), &width, &height, &channels, 4);
        if (pixels == nullptr) {
            return nullptr;
        }
        texture->setRGBA32(device, commandList, pixels, uint64_t(width) * uint64_t(height) * 4, uint32_t(width),
                           uint32_t(height), uint32_t(width) * 4, uploadBuffer, pool, poolMutex);
        // setRGBA32 has already copied the pixels into the mapped upload buffer, so the decoded
        // image can be freed here.
        stbi_image_free(pixels);
        return texture;
    }
    return nullptr;
}

} // namespace Kova
