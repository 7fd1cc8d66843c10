/*
 * Checks how TextureCache::loadTextureFromBytes and Texture::setRGBA32 turn PNG and DDS bytes into
 * a texture on a recording device. The tests inspect the texture description, the upload buffer's
 * size and contents, and the barriers and buffer-to-texture copies recorded on the command list.
 * Rows sit at 256-byte steps in the upload buffer, and mips start on 512-byte boundaries. Refused
 * inputs must create and record nothing. Separate tests cover per-format element sizes, mapping
 * DXGI values to render formats in both directions, and reading DDS headers with and without the
 * DX10 extension.
 */
#include "kova/dds.h"
#include "kova/texture_cache.h"
#include "recording_device.h"
#include "test_images.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

namespace {

using kova_test::RecordedBuffer;
using kova_test::RecordedTexture;
using kova_test::RecordingCommandList;
using kova_test::RecordingDevice;
using nerith::RenderFormat;

// Runs the loader once at construction, and upload receives the staging buffer the loader fills.
// buffer() and desc() cast to the recording types and dereference, so call them only after
// checking that the texture is not null.
struct Loaded {
    RecordingDevice device;
    RecordingCommandList list;
    std::unique_ptr<nerith::RenderBuffer> upload;
    std::unique_ptr<Kova::Texture> texture;

    explicit Loaded(const std::vector<uint8_t>& bytes) {
        texture = Kova::TextureCache::loadTextureFromBytes(&device, &list, bytes, upload);
    }
    RecordedBuffer& buffer() { return *static_cast<RecordedBuffer*>(upload.get()); }
    const nerith::RenderTextureDesc& desc() { return static_cast<RecordedTexture*>(texture->texture.get())->desc; }
};

TEST(TextureFromBytes, PngBecomesAnRgbaTextureWithRowsPaddedTo256Bytes) {
    std::vector<uint8_t> pixels(3 * 5 * 4);
    for (size_t i = 0; i < pixels.size(); i++) {
        pixels[i] = uint8_t(i * 3 + 1);
    }
    // A 3 x 5 RGBA image has 12-byte rows, and each row is padded to 256 bytes, so 5 rows need
    // 1280 bytes in both the upload buffer and memorySize.
    Loaded loaded(kova_test::encodePNG(3, 5, pixels));
    ASSERT_NE(loaded.texture, nullptr);
    EXPECT_EQ(loaded.texture->width, 3u);
    EXPECT_EQ(loaded.texture->height, 5u);
    EXPECT_EQ(loaded.texture->mipmaps, 1u);
    EXPECT_EQ(loaded.texture->format, RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(loaded.texture->memorySize, 1280u);
    EXPECT_EQ(loaded.desc().dimension, nerith::RenderTextureDimension::TEXTURE_2D);
    EXPECT_EQ(loaded.desc().format, RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(loaded.buffer().desc.size, 1280u);
    EXPECT_EQ(loaded.buffer().desc.heapType, nerith::RenderHeapType::UPLOAD);
    EXPECT_FALSE(loaded.buffer().desc.committed);
    // Row r is at r * 256 in the buffer and at r * 12 in the source; the padding bytes are not
    // compared.
    for (uint32_t row = 0; row < 5; row++) {
        EXPECT_EQ(std::memcmp(loaded.buffer().bytes.data() + row * 256, pixels.data() + row * 12, 12), 0) << row;
    }

    // One barrier puts the texture in COPY_DEST before the single copy.
    ASSERT_EQ(loaded.list.barrierCalls.size(), 1u);
    EXPECT_EQ(loaded.list.barrierCalls[0].stages, nerith::RenderBarrierStage::COPY);
    ASSERT_EQ(loaded.list.barrierCalls[0].textures.size(), 1u);
    EXPECT_EQ(loaded.list.barrierCalls[0].textures[0].layout, nerith::RenderTextureLayout::COPY_DEST);
    ASSERT_EQ(loaded.list.copies.size(), 1u);
    const auto& copy = loaded.list.copies[0];
    EXPECT_EQ(copy.destination.texture, loaded.texture->texture.get());
    EXPECT_EQ(copy.destination.subresource.index, 0u);
    EXPECT_EQ(copy.source.buffer, loaded.upload.get());
    EXPECT_EQ(copy.source.placedFootprint.width, 3u);
    EXPECT_EQ(copy.source.placedFootprint.height, 5u);
    // The row width is counted in texels: the 256-byte pitch holds 64 four-byte texels.
    EXPECT_EQ(copy.source.placedFootprint.rowWidth, 64u);
    EXPECT_EQ(copy.source.placedFootprint.offset, 0u);
}

TEST(TextureFromBytes, RgbaRowsOfAPaddedWidthAreCopiedAsTheyAre) {
    RecordingDevice device;
    RecordingCommandList list;
    std::unique_ptr<nerith::RenderBuffer> upload;
    std::vector<uint8_t> pixels(256 * 2 * 4);
    for (size_t i = 0; i < pixels.size(); i++) {
        pixels[i] = uint8_t(i ^ (i >> 8));
    }
    Kova::Texture texture;
    // 256 texels of 4 bytes make 1024-byte rows, which is already a multiple of 256. The buffer
    // therefore equals the source byte for byte, and the footprint row is 256 texels.
    texture.setRGBA32(&device, &list, pixels.data(), pixels.size(), 256, 2, 1024, upload);
    auto& buffer = *static_cast<RecordedBuffer*>(upload.get());
    ASSERT_EQ(buffer.bytes.size(), pixels.size());
    EXPECT_EQ(buffer.bytes, pixels);
    ASSERT_EQ(list.copies.size(), 1u);
    EXPECT_EQ(list.copies[0].source.placedFootprint.rowWidth, 256u);
}

TEST(TextureFromBytes, Bc1DdsIsRoundedToWholeBlocks) {
    // 10 x 6 rounds up to 12 x 8 because BC1 blocks are 4 x 4 texels.
    const auto file = kova_test::makeBC1DDS(10, 6, 1);
    Loaded loaded(file);
    ASSERT_NE(loaded.texture, nullptr);
    EXPECT_EQ(loaded.texture->width, 12u);
    EXPECT_EQ(loaded.texture->height, 8u);
    EXPECT_EQ(loaded.texture->format, RenderFormat::BC1_UNORM);
    EXPECT_EQ(loaded.desc().width, 12u);
    EXPECT_EQ(loaded.desc().height, 8u);
    EXPECT_EQ(loaded.desc().mipLevels, 1u);
    // 3 blocks of 8 bytes across padded to 256, 2 block rows.
    EXPECT_EQ(loaded.buffer().desc.size, 512u);
    EXPECT_EQ(loaded.texture->memorySize, 512u);
    // Block data starts after the 128-byte header. Each 24-byte block row lands at a 256-byte
    // step, and byte 24 is zero padding.
    const uint8_t* data = file.data() + 128;
    EXPECT_EQ(std::memcmp(loaded.buffer().bytes.data(), data, 24), 0);
    EXPECT_EQ(std::memcmp(loaded.buffer().bytes.data() + 256, data + 24, 24), 0);
    EXPECT_EQ(loaded.buffer().bytes[24], 0);
    ASSERT_EQ(loaded.list.copies.size(), 1u);
    const auto& footprint = loaded.list.copies[0].source.placedFootprint;
    EXPECT_EQ(footprint.format, RenderFormat::BC1_UNORM);
    EXPECT_EQ(footprint.width, 12u);
    EXPECT_EQ(footprint.height, 8u);
    // 256 bytes hold 32 blocks of 8 bytes, which cover 128 texels across.
    EXPECT_EQ(footprint.rowWidth, 128u);
}

TEST(TextureFromBytes, DdsMipChainStartsEveryMipOn512Bytes) {
    const auto file = kova_test::makeBC1DDS(16, 16, 5);
    Loaded loaded(file);
    ASSERT_NE(loaded.texture, nullptr);
    EXPECT_EQ(loaded.texture->mipmaps, 5u);
    EXPECT_EQ(loaded.desc().mipLevels, 5u);
    struct Mip {
        uint64_t offset;
        uint32_t size;
        uint32_t blockRows;
        uint32_t rowBytes;
        uint64_t source;
    };
    // Block rows of 4, 2, 1, 1, 1 and rows of 32, 16, 8, 8, 8 bytes.
    const Mip mips[] = {
        {0, 16, 4, 32, 128}, {1024, 8, 2, 16, 256}, {1536, 4, 1, 8, 288}, {2048, 2, 1, 8, 296}, {2560, 1, 1, 8, 304}};
    ASSERT_EQ(loaded.list.copies.size(), 5u);
    // In the buffer, 4 block rows take 1024 bytes and 2 take 512 (up to 1536). Each single
    // 256-byte row rounds up to the next 512, giving 2048 and 2560, and the last mip adds 256. In
    // the file the mips are packed: 128 + 128 = 256, then + 32 = 288, + 8 = 296 and + 8 = 304.
    EXPECT_EQ(loaded.buffer().desc.size, 2560u + 256u);
    for (uint32_t i = 0; i < 5; i++) {
        const auto& copy = loaded.list.copies[i];
        EXPECT_EQ(copy.destination.subresource.index, i);
        EXPECT_EQ(copy.source.placedFootprint.offset, mips[i].offset) << i;
        EXPECT_EQ(copy.source.placedFootprint.width, mips[i].size) << i;
        EXPECT_EQ(copy.source.placedFootprint.height, mips[i].size) << i;
        // Each block row is compared at its 256-byte step in the buffer against the packed row in
        // the file.
        for (uint32_t row = 0; row < mips[i].blockRows; row++) {
            EXPECT_EQ(std::memcmp(loaded.buffer().bytes.data() + mips[i].offset + row * 256,
                                  file.data() + mips[i].source + row * mips[i].rowBytes, mips[i].rowBytes),
                      0)
                << "mip " << i << " row " << row;
        }
    }
}

TEST(TextureFromBytes, DdsRowsComeFromTheFileHeightAndNeverReadPastIt) {
    // 8 x 17 texels: the file holds 5, 2 and 1 block rows for its three mips, while the
    // texture (rounded to 8 x 20) copies 5, 3 and 2 block rows.
    const auto file = kova_test::makeBC1DDS(8, 17, 3);
    // The file holds the 128-byte header, then 2 blocks x 5 rows x 8 bytes = 80, then 1 block x 2
    // rows = 16, then one 8-byte block.
    ASSERT_EQ(file.size(), 128u + 80u + 16u + 8u);
    Loaded loaded(file);
    ASSERT_NE(loaded.texture, nullptr);
    EXPECT_EQ(loaded.texture->height, 20u);
    ASSERT_EQ(loaded.list.copies.size(), 3u);
    const auto& buffer = loaded.buffer().bytes;
    const uint64_t mip1 = loaded.list.copies[1].source.placedFootprint.offset;
    // Mip 1 is 10 texels high: half of the rounded 20, not half of the file's 17.
    EXPECT_EQ(loaded.list.copies[1].source.placedFootprint.height, 10u);
    // Mip 1 starts at 128 + 80 = 208 in the file. Its rows are 8 bytes apart there and 256 bytes
    // apart in the buffer.
    EXPECT_EQ(std::memcmp(buffer.data() + mip1, file.data() + 208, 8), 0);
    EXPECT_EQ(std::memcmp(buffer.data() + mip1 + 256, file.data() + 216, 8), 0);
    // The third block row the texture reads is not in the file: it stays zero.
    EXPECT_EQ(std::vector<uint8_t>(buffer.begin() + mip1 + 512, buffer.begin() + mip1 + 520),
              std::vector<uint8_t>(8, 0));
    const uint64_t mip2 = loaded.list.copies[2].source.placedFootprint.offset;
    // Mip 2 starts at 208 + 16 = 224.
    EXPECT_EQ(std::memcmp(buffer.data() + mip2, file.data() + 224, 8), 0);
}

// Twelve-byte texels fit no whole number into 256 bytes: rows and mips lie a multiple of
// both apart, and the copy reads them there.
TEST(TextureFromBytes, DdsOfTwelveByteTexelsIsCopiedAtItsPitch) {
    std::vector<uint8_t> texels(4 * 4 * 12);
    for (size_t i = 0; i < texels.size(); i++) {
        texels[i] = uint8_t(i + 1);
    }
    // 4 x 4 texels of 12 bytes, so each source row is 48 bytes.
    Loaded loaded(kova_test::makeDX10DDS(4, 4, 6, texels)); // R32G32B32_FLOAT
    ASSERT_NE(loaded.texture, nullptr);
    ASSERT_EQ(loaded.list.copies.size(), 1u);
    const auto& footprint = loaded.list.copies[0].source.placedFootprint;
    EXPECT_EQ(footprint.rowWidth, 64u); // 768 bytes
    // 768 is the smallest multiple of both 12 and 256, so rows lie 768 bytes apart, 4 rows fill
    // 3072 bytes, and each row spans 64 texels.
    EXPECT_EQ(loaded.buffer().desc.size, 4u * 768);
    for (uint32_t row = 0; row < 4; row++) {
        EXPECT_EQ(std::memcmp(loaded.buffer().bytes.data() + row * 768, texels.data() + row * 48, 48), 0) << row;
    }
}

// An empty image-data chunk is allowed anywhere among them; before the first one with data
// it is left out, so the decoder never copies it (to a buffer it has not made yet).
TEST(TextureFromBytes, PngWithEmptyImageDataChunksDecodesAsWithout) {
    std::vector<uint8_t> pixels(2 * 2 * 4);
    for (size_t i = 0; i < pixels.size(); i++) {
        pixels[i] = uint8_t(i * 9 + 2);
    }
    const std::vector<uint8_t> png = kova_test::encodePNG(2, 2, pixels);
    // A complete image-data chunk with a length of zero and no data bytes.
    const std::vector<uint8_t> emptyData = {0, 0, 0, 0, 'I', 'D', 'A', 'T', 0x35, 0xAF, 0x06, 0x1E};
    // The 8-byte signature plus the header chunk, which is 12 bytes of framing around 13 bytes of
    // data; the empty chunks go in right after it.
    constexpr size_t AfterHeader = 8 + 12 + 13;
    // Inserts count copies of the empty chunk at byte offset at and leaves the original data chunk
    // intact.
    const auto withEmptyAt = [&](size_t at, int count) {
        std::vector<uint8_t> bytes = png;
        for (int i = 0; i < count; i++) {
            bytes.insert(bytes.begin() + std::ptrdiff_t(at), emptyData.begin(), emptyData.end());
        }
        return bytes;
    };
    // The end chunk carries no data, so it is the file's last 12 bytes.
    const size_t end = png.size() - 12; // before the end chunk
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"one empty chunk first", withEmptyAt(AfterHeader, 1)},
        {"two empty chunks first", withEmptyAt(AfterHeader, 2)},
        {"an empty chunk after the data", withEmptyAt(end, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded loaded(c.bytes);
        ASSERT_NE(loaded.texture, nullptr);
        for (uint32_t row = 0; row < 2; row++) {
            // Each variant must decode like the plain file: 8-byte rows at 256-byte steps.
            EXPECT_EQ(std::memcmp(loaded.buffer().bytes.data() + row * 256, pixels.data() + row * 8, 8), 0);
        }
    }

    // Only an empty chunk: no image data at all.
    std::vector<uint8_t> noData(png.begin(), png.begin() + AfterHeader);
    noData.insert(noData.end(), emptyData.begin(), emptyData.end());
    noData.insert(noData.end(), png.end() - 12, png.end());
    Loaded refused(noData);
    EXPECT_EQ(refused.texture, nullptr);
}

TEST(TextureFromBytes, RefusedDataCreatesAndRecordsNothing) {
    auto truncated = kova_test::makeBC1DDS(16, 16, 5);
    // One byte short of the last mip's data.
    truncated.resize(truncated.size() - 1);
    // DXGI values 19 and 85 both map to UNKNOWN in DxgiValuesMapBothWays.
    auto unknownFormat = kova_test::makeDX10DDS(4, 4, 19, std::vector<uint8_t>(128));
    auto noRenderFormat = kova_test::makeDX10DDS(4, 4, 85, std::vector<uint8_t>(32));
    auto tooManyMips = kova_test::makeBC1DDS(4, 4, 3);
    // Byte 28 is the mip count in the DDS header. A count of 4 exceeds the 3 levels of a 4 x 4
    // image, and the 64 extra zero bytes keep the file long enough to hold a fourth level.
    tooManyMips[28] = 4;
    tooManyMips.resize(tooManyMips.size() + 64, 0);
    const std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0};
    std::vector<uint8_t> brokenPng = kova_test::encodePNG(2, 2, std::vector<uint8_t>(16, 7));
    // Dropping 20 bytes removes the 12-byte end chunk and the tail of the data chunk.
    brokenPng.resize(brokenPng.size() - 20);
    const std::vector<uint8_t> widePng = kova_test::encodePNG(20000, 2, std::vector<uint8_t>(20000 * 2 * 4, 1));
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"truncated DDS", truncated},
        {"DXGI 19", unknownFormat},
        {"format without render format", noRenderFormat},
        {"more mips than the chain", tooManyMips},
        {"neither DDS nor PNG", gif},
        {"damaged PNG", brokenPng},
        {"PNG wider than a texture may be", widePng},
        {"three bytes", {'D', 'D', 'S'}},
    };
    for (const auto& c : cases) {
        Loaded loaded(c.bytes);
        // A refusal must happen before any texture is created or any barrier or copy is recorded.
        EXPECT_EQ(loaded.texture, nullptr) << c.name;
        EXPECT_TRUE(loaded.device.textures.empty()) << c.name;
        EXPECT_TRUE(loaded.list.copies.empty() && loaded.list.barrierCalls.empty()) << c.name;
    }
}

TEST(TextureFormats, ElementSizes) {
    const struct {
        uint32_t format;
        uint32_t size;
    } cases[] = {{0, 1},   {1, 16},  {4, 16}, {5, 12}, {9, 8},   {18, 8},  {19, 4}, {20, 4},  {24, 4}, {31, 4},
                 {32, 4},  {33, 8},  {34, 4}, {37, 2}, {44, 2},  {48, 2},  {49, 1}, {53, 1},  {54, 8}, {56, 8},
                 {57, 16}, {62, 16}, {63, 8}, {65, 8}, {66, 16}, {74, 16}, {75, 1}, {1000, 1}};
    // Values outside the table's formats, such as 1000, report 1.
    for (const auto& c : cases) {
        EXPECT_EQ(nerith::RenderFormatElementSize(RenderFormat(c.format)), c.size) << c.format;
    }
}

TEST(TextureFormats, DxgiValuesMapBothWays) {
    const struct {
        uint32_t dxgi;
        RenderFormat format;
    } cases[] = {{0, RenderFormat::UNKNOWN},          {2, RenderFormat::R32G32B32A32_FLOAT},
                 {19, RenderFormat::UNKNOWN},         {20, RenderFormat::D32_FLOAT_S8_UINT},
                 {24, RenderFormat::UNKNOWN},         {28, RenderFormat::R8G8B8A8_UNORM},
                 {29, RenderFormat::UNKNOWN},         {40, RenderFormat::D32_FLOAT},
                 {55, RenderFormat::D16_UNORM},       {62, RenderFormat::R8_UINT},
                 {65, RenderFormat::UNKNOWN},         {71, RenderFormat::BC1_UNORM},
                 {84, RenderFormat::BC5_SNORM},       {85, RenderFormat::UNKNOWN},
                 {87, RenderFormat::B8G8R8A8_UNORM},  {95, RenderFormat::BC6H_UF16},
                 {99, RenderFormat::BC7_UNORM_SRGB},  {100, RenderFormat::UNKNOWN},
                 {0xFFFFFFFFu, RenderFormat::UNKNOWN}};
    for (const auto& c : cases) {
        EXPECT_EQ(Kova::toRenderFormat(c.dxgi), c.format) << c.dxgi;
    }
    // Every render format goes to a DXGI value and back.
    for (uint32_t value = 1; value <= uint32_t(RenderFormat::BC7_UNORM_SRGB); value++) {
        EXPECT_EQ(Kova::toRenderFormat(nerith::toDXGIFormat(RenderFormat(value))), RenderFormat(value)) << value;
    }
}

TEST(DdsHeader, ClassicPixelFormatsAndTheDx10Extension) {
    Kova::DDSHeader header;
    const auto bc1 = kova_test::makeBC1DDS(8, 4, 2);
    // The 4-byte magic plus the 124-byte classic header make 128 bytes, and BC1 stores 64 bits per
    // block that is 4 texels wide.
    ASSERT_TRUE(Kova::readDDSHeader(bc1.data(), bc1.size(), header));
    EXPECT_EQ(header.dxgiFormat, 71u);
    EXPECT_EQ(header.bitsPerBlock, 64u);
    EXPECT_EQ(header.blockWidth, 4u);
    EXPECT_EQ(header.headerSize, 128u);
    EXPECT_EQ(header.mipCount, 2u);
    const auto dx10 = kova_test::makeDX10DDS(2, 2, 28, std::vector<uint8_t>(16));
    // The DX10 extension adds 20 bytes, making the header 148, and uncompressed texels have a
    // block width of 1.
    ASSERT_TRUE(Kova::readDDSHeader(dx10.data(), dx10.size(), header));
    EXPECT_EQ(header.dxgiFormat, 28u);
    EXPECT_EQ(header.bitsPerBlock, 32u);
    EXPECT_EQ(header.blockWidth, 1u);
    EXPECT_EQ(header.headerSize, 148u);
    EXPECT_EQ(header.type, Kova::DDSTextureType::Texture2D);
    // The extension promised but cut off.
    EXPECT_FALSE(Kova::readDDSHeader(dx10.data(), 140, header));
}

} // namespace
