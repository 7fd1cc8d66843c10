// A pack's low-mip cache: small GPU-ready mip chains of its images, shown while the full
// images stream in.
#include "kova/texture_cache.h"

#include "kova/dds.h"
#include "little_endian.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>

namespace Kova {

namespace low_mip_cache_detail {

constexpr uint32_t HeaderBytes = 28;
constexpr uint64_t MipAlignment = 512;
constexpr uint32_t MaxDimension = 16384;

uint64_t alignMip(uint64_t position) {
    return (position + MipAlignment - 1) / MipAlignment * MipAlignment;
}

struct PendingLowMip {
    std::string path;
    std::unique_ptr<Texture> texture;
};

} // namespace low_mip_cache_detail

bool TextureCache::loadLowMipCache(nerith::RenderDevice* device, nerith::RenderCommandList* commandList,
                                   const uint8_t* bytes, uint64_t byteCount,
                                   std::unique_ptr<nerith::RenderBuffer>& uploadBuffer,
                                   std::unordered_map<std::string, ReplacementMap::LowMipTexture>& lowMipTextures,
                                   uint64_t& totalBytes) {
    using namespace low_mip_cache_detail;
    std::vector<PendingLowMip> pending;
    std::vector<nerith::RenderTextureBarrier> barriers;
    struct Copy {
        nerith::RenderTexture* texture;
        uint32_t mip;
        nerith::RenderFormat format;
        uint32_t width, height, rowWidth;
        uint64_t offset;
    };
    std::vector<Copy> copies;
    // Levels the GPU cannot copy straight from the file, rows packed anew; they follow the
    // file's bytes in the upload buffer.
    std::vector<uint8_t> repacked;
    uint64_t fileBytes = 0;
    uint64_t position = 0;
    while (position < byteCount) {
        // Every part of an entry must lie inside the file: a truncated file is rejected as
        // a whole, like a bad entry (the textures made so far go with the vector).
        if (byteCount - position < HeaderBytes) {
            return false;
        }
        const uint8_t* entry = bytes + position;
        const uint32_t version = readLE32(entry + 4);
        if (std::memcmp(entry, "LOMC", 4) != 0 || version > LOW_MIP_CACHE_VERSION) {
            return false;
        }
        const uint32_t width = readLE32(entry + 8);
        const uint32_t height = readLE32(entry + 12);
        const uint32_t dxgiFormat = readLE32(entry + 16);
        const uint32_t mipCount = readLE32(entry + 20);
        const uint32_t pathLength = readLE32(entry + 24);
        const uint64_t arraysEnd = position + HeaderBytes + uint64_t(mipCount) * 8;
        if (arraysEnd > byteCount || byteCount - arraysEnd < pathLength) {
            return false;
        }
        std::string path(reinterpret_cast<const char*>(bytes + arraysEnd), pathLength);
        std::replace(path.begin(), path.end(), '\\', '/');
        position = arraysEnd + pathLength;
        const uint64_t mipsStart = position;
        for (uint32_t j = 0; j < mipCount; j++) {
            const uint64_t size = readLE32(entry + HeaderBytes + 4 * j);
            const uint64_t offset = alignMip(position);
            if (offset > byteCount || byteCount - offset < size) {
                return false;
            }
            position = offset + size;
        }

        // Entries that cannot be a texture are skipped unread; a path held by a pack of
        // higher priority too.
        const nerith::RenderFormat format = toRenderFormat(dxgiFormat);
        const uint32_t chainLength = uint32_t(std::bit_width(std::max(std::max(width, height), 1u)));
        const bool usable = format != nerith::RenderFormat::UNKNOWN && width > 0 && height > 0 &&
                            width <= MaxDimension && height <= MaxDimension && mipCount > 0 && mipCount <= chainLength;
        if (!usable || lowMipTextures.count(path) != 0) {
            continue;
        }
        // The copy of a level reads its rows at the stored pitch: every row must fit in the
        // pitch and the last one must end inside the level's data, or the GPU would read
        // past the level (and past the upload). Such an entry, when it would be read,
        // refuses the file.
        const uint32_t elementSize = std::max(nerith::RenderFormatElementSize(format), 1u);
        const uint32_t blockSize = dxgiBlockSize(dxgiFormat);
        for (uint32_t j = 0; j < mipCount; j++) {
            const uint64_t size = readLE32(entry + HeaderBytes + 4 * j);
            const uint64_t rowPitch = readLE32(entry + HeaderBytes + 4 * mipCount + 4 * j);
            const uint64_t levelWidth = std::max(1u, width >> j);
            const uint64_t levelHeight = std::max(1u, height >> j);
            const uint64_t rowBytes = (levelWidth + blockSize - 1) / blockSize * elementSize;
            const uint64_t rows = (levelHeight + blockSize - 1) / blockSize;
            if (rowPitch < rowBytes || (rows - 1) * rowPitch + rowBytes > size) {
                return false;
            }
        }
        // A path stored twice in one file keeps its later entry: the earlier one's texture
        // and copies go.
        const auto earlier = std::find_if(pending.begin(), pending.end(),
                                          [&](const PendingLowMip& lowMip) { return lowMip.path == path; });
        if (earlier != pending.end()) {
            const nerith::RenderTexture* replaced = earlier->texture->texture.get();
            std::erase_if(copies, [&](const Copy& copy) { return copy.texture == replaced; });
            std::erase_if(barriers,
                          [&](const nerith::RenderTextureBarrier& barrier) { return barrier.texture == replaced; });
            fileBytes -= earlier->texture->memorySize;
            pending.erase(earlier);
        }
        auto texture = std::make_unique<Texture>();
        texture->format = format;
        texture->width = width;
        texture->height = height;
        texture->mipmaps = mipCount;
        nerith::RenderTextureDesc textureDesc = nerith::RenderTextureDesc::Texture2D(width, height, format);
        textureDesc.mipLevels = mipCount;
        texture->texture = device->createTexture(textureDesc);
        uint64_t mipPosition = mipsStart;
        for (uint32_t j = 0; j < mipCount; j++) {
            const uint64_t size = readLE32(entry + HeaderBytes + 4 * j);
            const uint32_t rowPitch = readLE32(entry + HeaderBytes + 4 * mipCount + 4 * j);
            const uint64_t offset = alignMip(mipPosition);
            const uint32_t levelWidth = std::max(1u, width >> j);
            const uint32_t levelHeight = std::max(1u, height >> j);
            barriers.push_back({texture->texture.get(), nerith::RenderTextureLayout::COPY_DEST});
            if (rowPitch % elementSize == 0 && offset % elementSize == 0) {
                copies.push_back({texture->texture.get(), j, format, levelWidth, levelHeight,
                                  rowPitch / elementSize * blockSize, offset});
            } else {
                // A copy counts its rows in texels (or blocks) and starts on a whole one: a
                // pitch or level offset that is no multiple of the element size (12-byte
                // texels at a 256-byte pitch) cannot be read in place. The rows, read at the
                // stored pitch, are packed after the file at a whole-element offset.
                const uint64_t blocksWide = (levelWidth + blockSize - 1) / blockSize;
                const uint64_t rows = (levelHeight + blockSize - 1) / blockSize;
                const uint64_t rowBytes = blocksWide * elementSize;
                const uint64_t alignment = std::lcm(MipAlignment, uint64_t(elementSize));
                const uint64_t packedOffset = (byteCount + repacked.size() + alignment - 1) / alignment * alignment;
                repacked.resize(size_t(packedOffset - byteCount + rows * rowBytes));
                for (uint64_t row = 0; row < rows; row++) {
                    std::memcpy(repacked.data() + (packedOffset - byteCount) + row * rowBytes,
                                bytes + offset + row * rowPitch, size_t(rowBytes));
                }
                copies.push_back({texture->texture.get(), j, format, levelWidth, levelHeight,
                                  uint32_t(blocksWide * blockSize), packedOffset});
            }
            mipPosition = offset + size;
            texture->memorySize += size;
        }
        fileBytes += texture->memorySize;
        pending.push_back({path, std::move(texture)});
    }

    nerith::RenderBufferDesc desc;
    desc.size = byteCount + repacked.size();
    desc.heapType = nerith::RenderHeapType::UPLOAD;
    uploadBuffer = device->createBuffer(desc);
    uint8_t* mapped = static_cast<uint8_t*>(uploadBuffer->map());
    std::memcpy(mapped, bytes, byteCount);
    if (!repacked.empty()) {
        std::memcpy(mapped + byteCount, repacked.data(), repacked.size());
    }
    uploadBuffer->unmap();

    for (PendingLowMip& lowMip : pending) {
        ReplacementMap::LowMipTexture& record = lowMipTextures[lowMip.path];
        record.texture = std::move(lowMip.texture);
        record.barrierRecorded = false;
    }
    if (!barriers.empty()) {
        commandList->barriers(nerith::RenderBarrierStage::COPY, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    }
    for (const Copy& copy : copies) {
        commandList->copyTextureRegion(
            nerith::RenderTextureCopyLocation::Subresource(copy.texture, copy.mip),
            nerith::RenderTextureCopyLocation::PlacedFootprint(uploadBuffer.get(), copy.format, copy.width, copy.height,
                                                               1, copy.rowWidth, copy.offset));
    }
    totalBytes += fileBytes;
    return true;
}

} // namespace Kova
