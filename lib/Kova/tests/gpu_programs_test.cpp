// The fixed programs run on the machine's Vulkan driver and are checked against CPU
// reference computations.
#include "kova/render_target.h"
#include "kova/render_worker.h"
#include "kova/scratch_texture.h"
#include "kova/shader_library.h"
#include "kova/shader_programs.h"
#include "kova/target_size.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <random>

#include "TestSamplesPS.spv.h"
#include "TestStretchedVS.spv.h"
#include "TestUVPS.spv.h"
#include "n64_pixels_reference.h"
#include "vulkan_device.h"

namespace {

using nerith::RenderFormat;
using nerith::RenderTextureLayout;
namespace Programs = Kova::ShaderPrograms;

// Compute outputs in these tests are created with both flags and bound in GENERAL layout.
constexpr nerith::RenderTextureFlags StorageFlags =
    nerith::RenderTextureFlag::STORAGE | nerith::RenderTextureFlag::UNORDERED_ACCESS;

// A CPU copy of read-back texels, row-major with channels interleaved: width 8, x 2, y 1, c 3
// reads index (1 * 8 + 2) * 4 + 3 = 43.
struct Image {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 4;
    std::vector<float> texels;

    float at(uint32_t x, uint32_t y, uint32_t c) const { return texels[(y * width + x) * channels + c]; }
};

// The CPU side of the TEA seed and the 24-bit generator of the video-interface grain.
uint32_t initRand(uint32_t v0, uint32_t v1) {
    // Sixteen rounds mix the two words with a running sum; only v0 is returned. The grain test
    // seeds it with the grain seed and y * 65536 + x, so each pixel gets its own starting state
    // for nextRand.
    uint32_t s0 = 0;
    for (int n = 0; n < 16; n++) {
        s0 += 0x9E3779B9u;
        v0 += ((v1 << 4) + 0xA341316Cu) ^ (v1 + s0) ^ ((v1 >> 5) + 0xC8013EA4u);
        v1 += ((v0 << 4) + 0xAD90777Du) ^ (v0 + s0) ^ ((v0 >> 5) + 0x7E95761Eu);
    }
    return v0;
}

// One linear congruential step updates the state in place; the low 24 bits divided by 2^24 give a
// value in [0, 1). For example, low bits of 0x800000 give 0.5.
float nextRand(uint32_t& s) {
    s = 1664525u * s + 1013904223u;
    return float(s & 0xFFFFFFu) / 16777216.0f;
}

// One Vulkan device, shader library and render worker are shared by every test of the suite. They
// are built once in SetUpTestSuite and deleted in TearDownTestSuite, and each test's own resources
// are created through the static helpers below.
class GpuPrograms : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        vulkan = new kova_test::VulkanDevice(true);
        // With no device, set-up stops here and leaves the library and worker null; the per-test
        // SetUp then fails each test before anything touches them.
        if (vulkan->device == nullptr) {
            return;
        }
        // This library is built with both flags false; TargetPrograms builds its own libraries for
        // the other colour formats and sample counts.
        library = new Kova::ShaderLibrary(false, false);
        library->setup(vulkan->renderInterface.get(), vulkan->device.get());
        // makeMultisampling gives 1 sample here (no sample locations on this driver)...
        library->setupMultisampling(vulkan->renderInterface.get(), vulkan->device.get(),
                                    Kova::makeMultisampling(4, vulkan->device->getCapabilities().sampleLocations));
        // Messages raised while building the library are kept apart so that
        // LibraryBuildsEveryRecordSilently can report them, instead of leaving them for the first
        // test's TearDown.
        setupValidation = kova_test::VulkanDevice::takeValidationMessages();
        // ...and a hand-made 4-sample description builds the multisample records.
        nerith::RenderMultisampling four;
        four.sampleCount = 4;
        // A second multisampling set-up with four samples is done by hand so the multisample
        // records exist even when makeMultisampling falls back to one sample.
        library->setupMultisampling(vulkan->renderInterface.get(), vulkan->device.get(), four);
        const std::vector<std::string> more = kova_test::VulkanDevice::takeValidationMessages();
        setupValidation.insert(setupValidation.end(), more.begin(), more.end());
        worker = new Kova::RenderWorker(vulkan->device.get(), "Test Worker", nerith::RenderCommandListType::DIRECT);
    }

    static void TearDownTestSuite() {
        // The worker and library were created on the device, so they are deleted before it; the
        // pointers are then nulled.
        delete worker;
        delete library;
        delete vulkan;
        worker = nullptr;
        library = nullptr;
        vulkan = nullptr;
    }

    // A fatal failure in SetUp skips the test body, so no test dereferences a missing device.
    void SetUp() override { ASSERT_NE(vulkan->device, nullptr); }

    // Any validation message raised while the test ran fails that test, so a program whose output
    // is right but whose API use is flagged still shows up.
    void TearDown() override {
        for (const std::string& message : kova_test::VulkanDevice::takeValidationMessages()) {
            ADD_FAILURE() << "validation: " << message;
        }
    }

    static nerith::RenderDevice* device() { return vulkan->device.get(); }
    static nerith::RenderCommandList* list() { return worker->commandList.get(); }

    static std::unique_ptr<nerith::RenderTexture> texture(uint32_t width, uint32_t height, RenderFormat format,
                                                          nerith::RenderTextureFlags flags, uint32_t samples = 1) {
        nerith::RenderTextureDesc desc = nerith::RenderTextureDesc::Texture2D(width, height, format, flags);
        desc.multisampling.sampleCount = samples;
        return device()->createTexture(desc);
    }

    static std::unique_ptr<nerith::RenderBuffer> buffer(uint64_t size, nerith::RenderHeapType heap,
                                                        nerith::RenderBufferFlags flags = 0) {
        return device()->createBuffer({size, heap, flags, false});
    }

    // Fills a texture from host bytes and leaves it ready to be read by shaders.
    static void upload(nerith::RenderTexture* target, RenderFormat format, uint32_t width, uint32_t height,
                       const void* data, uint32_t texelBytes,
                       RenderTextureLayout finalLayout = RenderTextureLayout::SHADER_READ) {
        // The staging buffer holds exactly width * height * texelBytes bytes, with no row padding.
        auto staging = buffer(uint64_t(width) * height * texelBytes, nerith::RenderHeapType::UPLOAD);
        std::memcpy(staging->map(), data, size_t(width) * height * texelBytes);
        staging->unmap();
        // The texture is moved to COPY_DEST before the copy and to finalLayout after it.
        // SHADER_READ is the default; GENERAL suits textures that a compute program writes next.
        // Descriptor sets later bind the texture in that layout.
        Kova::RenderWorkerScope scope(worker);
        nerith::RenderTextureBarrier toCopy = {target, RenderTextureLayout::COPY_DEST};
        list()->barriers(nerith::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        list()->copyTextureRegion(
            nerith::RenderTextureCopyLocation::Subresource(target),
            nerith::RenderTextureCopyLocation::PlacedFootprint(staging.get(), format, width, height, 1, width));
        nerith::RenderTextureBarrier toRead = {target, finalLayout};
        list()->barriers(nerith::RenderBarrierStage::ALL, nullptr, 0, &toRead, 1);
    }

    static std::vector<uint8_t> readBack(nerith::RenderTexture* source, RenderFormat format, uint32_t width,
                                         uint32_t height, uint32_t texelBytes) {
        // The size is computed in 64 bits so that large width-by-height products do not wrap
        // before the buffer is created.
        const uint64_t size = uint64_t(width) * height * texelBytes;
        auto readback = buffer(size, nerith::RenderHeapType::READBACK);
        {
            Kova::RenderWorkerScope scope(worker);
            nerith::RenderTextureBarrier toCopy = {source, RenderTextureLayout::COPY_SOURCE};
            list()->barriers(nerith::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            list()->copyTextureRegion(
                nerith::RenderTextureCopyLocation::PlacedFootprint(readback.get(), format, width, height, 1, width),
                nerith::RenderTextureCopyLocation::Subresource(source));
        }
        std::vector<uint8_t> bytes(size);
        std::memcpy(bytes.data(), readback->map(), size);
        readback->unmap();
        return bytes;
    }

    static Image readFloatImage(nerith::RenderTexture* source, uint32_t width, uint32_t height) {
        // R32G32B32A32_FLOAT is 16 bytes per texel, so the read-back bytes are copied straight
        // into the float vector.
        const std::vector<uint8_t> bytes = readBack(source, RenderFormat::R32G32B32A32_FLOAT, width, height, 16);
        Image image{width, height, 4, std::vector<float>(size_t(width) * height * 4)};
        std::memcpy(image.texels.data(), bytes.data(), bytes.size());
        return image;
    }

    // Draws the full-screen triangle into a one-target framebuffer over the whole target.
    static void drawFullScreen(nerith::RenderTexture* target, uint32_t width, uint32_t height,
                               const nerith::RenderPipeline* pipeline, const nerith::RenderPipelineLayout* layout,
                               nerith::RenderDescriptorSet* set, const void* constants, uint32_t constantsSize) {
        // A framebuffer with this one colour attachment is created for every call and released
        // when the function returns.
        const nerith::RenderTexture* attachments[] = {target};
        nerith::RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = attachments;
        framebufferDesc.colorAttachmentsCount = 1;
        auto framebuffer = device()->createFramebuffer(framebufferDesc);
        Kova::RenderWorkerScope scope(worker);
        nerith::RenderTextureBarrier toColor = {target, RenderTextureLayout::COLOR_WRITE};
        list()->barriers(nerith::RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
        list()->setFramebuffer(framebuffer.get());
        // Clearing to 0.25 first means a pixel the triangle misses keeps a known value instead of
        // old contents.
        list()->clearColor(0, {0.25f, 0.25f, 0.25f, 0.25f});
        list()->setPipeline(pipeline);
        list()->setGraphicsPipelineLayout(layout);
        // The descriptor set and push constants are optional: a null set or a size of zero skips
        // binding them.
        if (set != nullptr) {
            list()->setGraphicsDescriptorSet(set, 0);
        }
        if (constantsSize > 0) {
            list()->setGraphicsPushConstants(0, constants, 0, constantsSize);
        }
        const nerith::RenderViewport viewport = {0, 0, float(width), float(height), 0, 1};
        const nerith::RenderRect scissor = {0, 0, int32_t(width), int32_t(height)};
        list()->setViewports(&viewport, 1);
        list()->setScissors(&scissor, 1);
        // No vertex buffers are bound; the three vertices of the draw are produced by the vertex
        // shader alone.
        list()->setVertexBuffers(0, nullptr, 0, nullptr);
        list()->drawInstanced(3, 1, 0, 0);
        // The framebuffer is unbound before the scope closes, since the framebuffer object is
        // destroyed when the function returns.
        list()->setFramebuffer(nullptr);
    }

    // The barriers come first, then the pipeline, layout, descriptor set 0, push constants when
    // given, and a dispatch of x by y by 1 groups. Taking the barrier vectors by value lets
    // callers pass brace lists.
    static void dispatch(const Kova::PipelineRecord& record, nerith::RenderDescriptorSet* set, const void* constants,
                         uint32_t constantsSize, uint32_t x, uint32_t y,
                         std::vector<nerith::RenderTextureBarrier> textures,
                         std::vector<nerith::RenderBufferBarrier> buffers) {
        Kova::RenderWorkerScope scope(worker);
        list()->barriers(nerith::RenderBarrierStage::COMPUTE, buffers.data(), uint32_t(buffers.size()), textures.data(),
                         uint32_t(textures.size()));
        list()->setPipeline(record.pipeline.get());
        list()->setComputePipelineLayout(record.pipelineLayout.get());
        list()->setComputeDescriptorSet(set, 0);
        if (constantsSize > 0) {
            list()->setComputePushConstants(0, constants, 0, constantsSize);
        }
        list()->dispatch(x, y, 1);
    }

    // SPIR-V code is passed with its byte size and the entry point name to look up.
    static std::unique_ptr<nerith::RenderShader> shader(const uint32_t* code, size_t size, const char* entry) {
        return device()->createShader(code, size, entry, nerith::RenderShaderFormat::SPIRV);
    }

    // A fixed seed gives the same inputs on every run, so a failing texel can be reproduced;
    // values lie in [0, 1).
    static std::vector<float> randomFloats(size_t count, uint32_t seed) {
        std::mt19937 random(seed);
        std::uniform_real_distribution<float> distribution(0.0f, 1.0f);
        std::vector<float> values(count);
        for (float& value : values) {
            value = distribution(random);
        }
        return values;
    }

    static kova_test::VulkanDevice* vulkan;
    static Kova::ShaderLibrary* library;
    static Kova::RenderWorker* worker;
    static std::vector<std::string> setupValidation;
};

kova_test::VulkanDevice* GpuPrograms::vulkan = nullptr;
Kova::ShaderLibrary* GpuPrograms::library = nullptr;
Kova::RenderWorker* GpuPrograms::worker = nullptr;
std::vector<std::string> GpuPrograms::setupValidation;

// Every record of the library must have both a pipeline and a layout; the streamed index gives the
// record's position in the list. makeMultisampling(4) is also expected to give 4 samples only when
// the driver reports sample locations, and 1 otherwise.
TEST_F(GpuPrograms, LibraryBuildsEveryRecordSilently) {
    for (const std::string& message : setupValidation) {
        ADD_FAILURE() << "validation during set-up: " << message;
    }
    const Kova::PipelineRecord* records[] = {&library->bicubicScaling,
                                             &library->boxFilter,
                                             &library->compose,
                                             &library->visualization,
                                             &library->fbChangesClear,
                                             &library->fbChangesDrawColor,
                                             &library->fbChangesDrawDepth,
                                             &library->fbChangesCompare,
                                             &library->fbChangesAll,
                                             &library->fbReinterpret,
                                             &library->fbWriteColor,
                                             &library->fbWriteDepth,
                                             &library->fbWriteDepthMS,
                                             &library->lowPassFilter,
                                             &library->histogramAverage,
                                             &library->histogramClear,
                                             &library->histogramSet,
                                             &library->emptyCompute,
                                             &library->luminanceHistogram,
                                             &library->postProcess,
                                             &library->rspModify,
                                             &library->rspProcess,
                                             &library->rspSmoothNormal,
                                             &library->rspVertexTestZ,
                                             &library->rspVertexTestZMS,
                                             &library->rspWorld,
                                             &library->colorToDepth,
                                             &library->depthToColor,
                                             &library->colorToDepthMS,
                                             &library->depthToColorMS,
                                             &library->textureDecode,
                                             &library->textureCopy,
                                             &library->textureResolve,
                                             &library->videoInterfaceLinear,
                                             &library->videoInterfaceNearest,
                                             &library->videoInterfacePixel};
    int index = 0;
    for (const Kova::PipelineRecord* record : records) {
        EXPECT_NE(record->pipeline, nullptr) << index;
        EXPECT_NE(record->pipelineLayout, nullptr) << index;
        index++;
    }
    EXPECT_EQ(Kova::makeMultisampling(4, device()->getCapabilities().sampleLocations).sampleCount,
              device()->getCapabilities().sampleLocations ? 4u : 1u);
}

TEST_F(GpuPrograms, FullScreenTriangleGivesTheTopLeftPixelItsCentre) {
    // The expected red and green are the pixel centre divided by the size: pixel 5, 3 of a 16 by 8
    // target expects 5.5 / 16 = 0.34375 and 3.5 / 8 = 0.4375.
    constexpr uint32_t W = 16, H = 8;
    auto target = texture(W, H, RenderFormat::R32G32B32A32_FLOAT, nerith::RenderTextureFlag::RENDER_TARGET);
    auto layout = device()->createPipelineLayout({});
    auto vs = shader(Programs::FullScreenVS.spirv, Programs::FullScreenVS.spirvSize, "VSMain");
    auto ps = shader(TestUVPSSPIRV, sizeof(TestUVPSSPIRV), "PSMain");
    auto pipeline = device()->createGraphicsPipeline(
        Kova::fullScreenPipelineDesc(layout.get(), vs.get(), ps.get(), RenderFormat::R32G32B32A32_FLOAT));
    drawFullScreen(target.get(), W, H, pipeline.get(), layout.get(), nullptr, nullptr, 0);
    const Image image = readFloatImage(target.get(), W, H);
    for (const auto& [x, y] : {std::pair{0u, 0u}, std::pair{W - 1, 0u}, std::pair{0u, H - 1}, std::pair{5u, 3u}}) {
        EXPECT_NEAR(image.at(x, y, 0), (float(x) + 0.5f) / W, 1e-5f) << x << "," << y;
        EXPECT_NEAR(image.at(x, y, 1), (float(y) + 0.5f) / H, 1e-5f) << x << "," << y;
    }
}

TEST_F(GpuPrograms, TextureCopyCopiesTexelsInPlace) {
    constexpr uint32_t W = 8, H = 8;
    // Random floats of full precision mean that any filtering or conversion on the way would
    // change at least one texel, which the equality at the end would catch.
    const std::vector<float> source = randomFloats(W * H * 4, 1);
    auto input = texture(W, H, RenderFormat::R32G32B32A32_FLOAT, 0);
    upload(input.get(), RenderFormat::R32G32B32A32_FLOAT, W, H, source.data(), 16);
    // A float target stands in for the library's colour format so that the copy is exact.
    auto vs = shader(Programs::FullScreenVS.spirv, Programs::FullScreenVS.spirvSize, "VSMain");
    auto ps = shader(Programs::TextureCopyPS.spirv, Programs::TextureCopyPS.spirvSize, "PSMain");
    auto pipeline = device()->createGraphicsPipeline(Kova::fullScreenPipelineDesc(
        library->textureCopy.pipelineLayout.get(), vs.get(), ps.get(), RenderFormat::R32G32B32A32_FLOAT));
    auto target = texture(W, H, RenderFormat::R32G32B32A32_FLOAT, nerith::RenderTextureFlag::RENDER_TARGET);
    Kova::TextureResolveDescriptorSet set(device());
    set.descriptorSet->setTexture(set.gInput, input.get(), RenderTextureLayout::SHADER_READ);
    // Two zeros, then the width and height, are passed the same way in the resolve test below.
    const float constants[4] = {0.0f, 0.0f, float(W), float(H)};
    drawFullScreen(target.get(), W, H, pipeline.get(), library->textureCopy.pipelineLayout.get(),
                   set.descriptorSet.get(), constants, sizeof(constants));
    // Exact equality is required, since every step is 32-bit float.
    EXPECT_EQ(readFloatImage(target.get(), W, H).texels, source);
}

// Each of the four samples of a pixel is given a different value, so only an average of all four
// gives the expected byte.
TEST_F(GpuPrograms, TextureResolveAveragesFourDistinctSamples) {
    constexpr uint32_t W = 4, H = 4;
    auto multisampled = texture(W, H, RenderFormat::R8G8B8A8_UNORM, nerith::RenderTextureFlag::RENDER_TARGET, 4);
    auto layout = [] {
        nerith::PipelineLayoutBuilder builder;
        builder.begin();
        builder.addPushConstant(0, 0, 16, nerith::RenderShaderStage::PIXEL);
        builder.end();
        return builder.create(device());
    }();
    auto vs = shader(Programs::FullScreenVS.spirv, Programs::FullScreenVS.spirvSize, "VSMain");
    auto ps = shader(TestSamplesPSSPIRV, sizeof(TestSamplesPSSPIRV), "PSMain");
    nerith::RenderGraphicsPipelineDesc desc =
        Kova::fullScreenPipelineDesc(layout.get(), vs.get(), ps.get(), RenderFormat::R8G8B8A8_UNORM);
    desc.multisampling.sampleCount = 4;
    auto samplesPipeline = device()->createGraphicsPipeline(desc);
    // These values become 0, 51, 153 and 255 in an 8-bit unorm target; their mean is the 114.75
    // checked below, and a tolerance of 1 accepts 114 or 115.
    const float sampleValues[4] = {0.0f, 0.2f, 0.6f, 1.0f};
    drawFullScreen(multisampled.get(), W, H, samplesPipeline.get(), layout.get(), nullptr, sampleValues,
                   sizeof(sampleValues));
    {
        Kova::RenderWorkerScope scope(worker);
        // The multisampled target must be in SHADER_READ, the layout the resolve's descriptor set
        // names, before it is read as input.
        nerith::RenderTextureBarrier toRead = {multisampled.get(), RenderTextureLayout::SHADER_READ};
        list()->barriers(nerith::RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
    }

    auto target = texture(W, H, RenderFormat::R8G8B8A8_UNORM, nerith::RenderTextureFlag::RENDER_TARGET);
    Kova::TextureResolveDescriptorSet set(device());
    set.descriptorSet->setTexture(set.gInput, multisampled.get(), RenderTextureLayout::SHADER_READ);
    const float constants[4] = {0.0f, 0.0f, float(W), float(H)};
    drawFullScreen(target.get(), W, H, library->textureResolve.pipeline.get(),
                   library->textureResolve.pipelineLayout.get(), set.descriptorSet.get(), constants, sizeof(constants));
    const std::vector<uint8_t> bytes = readBack(target.get(), RenderFormat::R8G8B8A8_UNORM, W, H, 4);
    // (0 + 51 + 153 + 255) / 4 = 114.75.
    for (size_t i = 0; i < bytes.size(); i++) {
        EXPECT_NEAR(bytes[i], 114.75, 1.0) << i;
    }
}

// Video output: nearest sampling of a 32x32 texture whose top-left 12x10 is the image.
class VideoInterface : public GpuPrograms {
protected:
    // The output is 16 by 16 and the source texture 32 by 32; T is also used as the texel row
    // length when the expected colours are read.
    static constexpr uint32_t W = 16, H = 16, T = 32;

    // The layout mirrors the programs' push constants; the static_assert pins it at nine 4-byte
    // fields with no padding.
    struct Constants {
        float videoResolution[2];
        float textureResolution[2];
        float gamma;
        uint32_t filmGrain;
        uint32_t grainSeed;
        float fbWidth;
        float fbHeight;
    };
    static_assert(sizeof(Constants) == 36);

    void SetUp() override {
        GpuPrograms::SetUp();
        // Seed 7 gives the same random bytes every run; they are kept in source so that expected
        // colours can be computed on the CPU.
        std::vector<uint8_t> texels(T * T * 4);
        std::mt19937 random(7);
        for (uint8_t& texel : texels) {
            texel = uint8_t(random() % 256);
        }
        source = texels;
        input = texture(T, T, RenderFormat::R8G8B8A8_UNORM, 0);
        upload(input.get(), RenderFormat::R8G8B8A8_UNORM, T, T, texels.data(), 4);
        // The descriptor set is built with the library's nearest sampler called borderBorder, and
        // the input texture is bound in SHADER_READ, the layout the upload left it in.
        set =
            std::make_unique<Kova::VideoInterfaceDescriptorSet>(library->nearestSamplers.borderBorder.get(), device());
        set->descriptorSet->setTexture(set->gInput, input.get(), RenderTextureLayout::SHADER_READ);
        target = texture(W, H, RenderFormat::B8G8R8A8_UNORM, nerith::RenderTextureFlag::RENDER_TARGET);
    }

    // Pixel (x, y) of the B8G8R8A8 result as RGBA in 0..255.
    std::array<int, 4> pixel(const std::vector<uint8_t>& bytes, uint32_t x, uint32_t y) const {
        // B8G8R8A8 stores blue first, so bytes 2, 1 and 0 are red, green and blue, and byte 3 is
        // alpha.
        const uint8_t* p = &bytes[(y * W + x) * 4];
        return {p[2], p[1], p[0], p[3]};
    }

    float sourceChannel(uint32_t tx, uint32_t ty, uint32_t c) const {
        // Source bytes are scaled to 0..1 to match what an 8-bit unorm sample returns.
        return float(source[(ty * T + tx) * 4 + c]) / 255.0f;
    }

    std::vector<uint8_t> source;
    std::unique_ptr<nerith::RenderTexture> input;
    std::unique_ptr<Kova::VideoInterfaceDescriptorSet> set;
    std::unique_ptr<nerith::RenderTexture> target;
};

TEST_F(VideoInterface, AppliesGammaInsideWithOpaqueAlpha) {
    // Video resolution 12 by 10 on a 32 by 32 texture picks texels from the image corner only.
    // Gamma 0.4545454 is applied as a power, and film grain is off.
    const Constants constants = {{12, 10}, {float(T), float(T)}, 0.4545454f, 0, 0, 320, 240};
    drawFullScreen(target.get(), W, H, library->videoInterfaceNearest.pipeline.get(),
                   library->videoInterfaceNearest.pipelineLayout.get(), set->descriptorSet.get(), &constants,
                   sizeof(constants));
    const std::vector<uint8_t> bytes = readBack(target.get(), RenderFormat::B8G8R8A8_UNORM, W, H, 4);
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            // uv x videoResolution picks the texel; the margins keep it clear of texel edges.
            const uint32_t tx = uint32_t((float(x) + 0.5f) / W * 12.0f);
            const uint32_t ty = uint32_t((float(y) + 0.5f) / H * 10.0f);
            const std::array<int, 4> actual = pixel(bytes, x, y);
            for (uint32_t c = 0; c < 3; c++) {
                const float expected = std::pow(sourceChannel(tx, ty, c), constants.gamma) * 255.0f;
                ASSERT_NEAR(actual[c], expected, 1.0) << x << "," << y << " channel " << c;
            }
            // Alpha comes out as 255 whatever the source alpha byte was.
            ASSERT_EQ(actual[3], 255) << x << "," << y;
        }
    }
}

TEST_F(VideoInterface, PixelScalingKeepsAOneToOneImage) {
    // One screen pixel per texel: the sharpened position is the texel centre. The nearest
    // sampler reads it; this driver's anisotropic linear sampler blends neighbours even at
    // texel centres, which would hide the shader's own result.
    auto vs = shader(Programs::FullScreenVS.spirv, Programs::FullScreenVS.spirvSize, "VSMain");
    auto ps = shader(Programs::VideoInterfacePixelPS.spirv, Programs::VideoInterfacePixelPS.spirvSize, "PSMain");
    auto pipeline = device()->createGraphicsPipeline(Kova::fullScreenPipelineDesc(
        library->videoInterfaceNearest.pipelineLayout.get(), vs.get(), ps.get(), RenderFormat::B8G8R8A8_UNORM));
    // The video resolution equals the output size and gamma is 1, so pixel x, y must carry texel
    // x, y unchanged.
    const Constants constants = {{float(W), float(H)}, {float(T), float(T)}, 1.0f, 0, 0, 320, 240};
    drawFullScreen(target.get(), W, H, pipeline.get(), library->videoInterfaceNearest.pipelineLayout.get(),
                   set->descriptorSet.get(), &constants, sizeof(constants));
    const std::vector<uint8_t> bytes = readBack(target.get(), RenderFormat::B8G8R8A8_UNORM, W, H, 4);
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            const std::array<int, 4> actual = pixel(bytes, x, y);
            for (uint32_t c = 0; c < 3; c++) {
                // The tolerance of one step covers the rounding back to 8 bits.
                ASSERT_NEAR(actual[c], sourceChannel(x, y, c) * 255.0f, 1.0) << x << "," << y << " channel " << c;
            }
            ASSERT_EQ(actual[3], 255);
        }
    }
}

TEST_F(VideoInterface, BlackOutsideTheImageAndAFixedGrainInside) {
    auto vs = shader(TestStretchedVSSPIRV, sizeof(TestStretchedVSSPIRV), "VSMain");
    auto ps = shader(Programs::VideoInterfacePS.spirv, Programs::VideoInterfacePS.spirvSize, "PSMain");
    auto pipeline = device()->createGraphicsPipeline(Kova::fullScreenPipelineDesc(
        library->videoInterfaceNearest.pipelineLayout.get(), vs.get(), ps.get(), RenderFormat::B8G8R8A8_UNORM));
    // The stretched triangle gives uv (x + 0.5) / 8: the image fills the top-left 8x8 and
    // the framebuffer position of the grain is the pixel itself.
    const Constants constants = {{T, T}, {float(T), float(T)}, 1.0f, 1, 0x1234567u, 8, 8};
    drawFullScreen(target.get(), W, H, pipeline.get(), library->videoInterfaceNearest.pipelineLayout.get(),
                   set->descriptorSet.get(), &constants, sizeof(constants));
    const std::vector<uint8_t> bytes = readBack(target.get(), RenderFormat::B8G8R8A8_UNORM, W, H, 4);
    uint32_t grainDifferences = 0;
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            const std::array<int, 4> actual = pixel(bytes, x, y);
            ASSERT_EQ(actual[3], 255) << x << "," << y;
            // Pixels outside the 8 by 8 image must be black in all three colour channels while
            // still having alpha 255.
            if (x >= 8 || y >= 8) {
                EXPECT_EQ(actual[0], 0) << x << "," << y;
                EXPECT_EQ(actual[1], 0) << x << "," << y;
                EXPECT_EQ(actual[2], 0) << x << "," << y;
                continue;
            }
            // Pixel 2 maps to (2.5) / 8 * 32 = 10, so it shows texel 10.
            const uint32_t tx = uint32_t((float(x) + 0.5f) / 8.0f * T);
            const uint32_t ty = uint32_t((float(y) + 0.5f) / 8.0f * T);
            // The seed uses the pixel position packed as y * 65536 + x, matching the framebuffer
            // position the stretched triangle gives.
            uint32_t seed = initRand(constants.grainSeed, y * 65536u + x);
            const float grain[3] = {nextRand(seed), nextRand(seed), nextRand(seed)};
            for (uint32_t c = 0; c < 3; c++) {
                const float plain = sourceChannel(tx, ty, c);
                // The grain moves each channel by (g - 0.5) * 7 / 255, up to 3.5 steps either way,
                // and is then clamped to 0..1.
                const float expected = std::clamp(plain + (grain[c] - 0.5f) * (7.0f / 255.0f), 0.0f, 1.0f) * 255.0f;
                EXPECT_NEAR(actual[c], expected, 1.0) << x << "," << y << " channel " << c;
                // This counts channels that are at least one step away from the plain texel value.
                grainDifferences += std::abs(float(actual[c]) - plain * 255.0f) >= 1.0f;
            }
        }
    }
    // The grain is there: most channels moved by a step or more.
    EXPECT_GT(grainDifferences, 64u);
}

TEST_F(GpuPrograms, BoxFilterClampsAtTheEdges) {
    constexpr uint32_t W = 8, H = 8;
    const std::vector<float> source = randomFloats(W * H * 4, 2);
    auto input = texture(W, H, RenderFormat::R32G32B32A32_FLOAT, 0);
    upload(input.get(), RenderFormat::R32G32B32A32_FLOAT, W, H, source.data(), 16);
    auto output = texture(W, H, RenderFormat::R32G32B32A32_FLOAT, StorageFlags);
    Kova::BoxFilterDescriptorSet set(device());
    set.descriptorSet->setTexture(set.gInput, input.get(), RenderTextureLayout::SHADER_READ);
    set.descriptorSet->setTexture(set.gOutput, output.get(), RenderTextureLayout::GENERAL);
    // The constants are the size, a 2 by 2 block and a block offset of +1 in x and -1 in y.
    const int32_t constants[6] = {int32_t(W), int32_t(H), 2, 2, 1, -1};
    // A single group covers the whole 8 by 8 output, since every pixel is checked.
    dispatch(library->boxFilter, set.descriptorSet.get(), constants, sizeof(constants), 1, 1,
             {{output.get(), RenderTextureLayout::GENERAL}}, {});
    const Image result = readFloatImage(output.get(), W, H);
    const Image in{W, H, 4, source};
    for (uint32_t y = 0; y < H; y++) {
        for (uint32_t x = 0; x < W; x++) {
            for (uint32_t c = 0; c < 4; c++) {
                float sum = 0.0f;
                for (int i = 0; i < 2; i++) {
                    for (int j = 0; j < 2; j++) {
                        // Each output averages the 2 by 2 block starting at (2x + 1, 2y - 1),
                        // clamped into the image. At pixel 0, 0 the row is clamped from -1 to 0
                        // for both rows of the block, so texels 1, 0 and 2, 0 are each counted
                        // twice.
                        const int qx = std::clamp(int(x) * 2 + i + 1, 0, int(W) - 1);
                        const int qy = std::clamp(int(y) * 2 + j - 1, 0, int(H) - 1);
                        sum += in.at(qx, qy, c);
                    }
                }
                ASSERT_NEAR(result.at(x, y, c), sum / 4.0f, 1e-6f) << x << "," << y;
            }
        }
    }
}

TEST_F(GpuPrograms, LowPassFilterWeightsByPosition) {
    constexpr uint32_t W = 8, H = 6;
    const std::vector<float> source = randomFloats(W * H * 4, 3);
    auto input = texture(W, H, RenderFormat::R32G32B32A32_FLOAT, 0);
    upload(input.get(), RenderFormat::R32G32B32A32_FLOAT, W, H, source.data(), 16);
    auto output = texture(W, H, RenderFormat::R32G32B32A32_FLOAT, StorageFlags);
    Kova::LowPassFilterDescriptorSet set(library, device());
    set.descriptorSet->setTexture(set.gInput, input.get(), RenderTextureLayout::SHADER_READ);
    set.descriptorSet->setTexture(set.gOutput, output.get(), RenderTextureLayout::GENERAL);
    struct {
        uint32_t size[2];
        float texelSize[2];
    } constants = {{W, H}, {1.0f / W, 1.0f / H}};
    dispatch(library->lowPassFilter, set.descriptorSet.get(), &constants, sizeof(constants), 1, 1,
             {{output.get(), RenderTextureLayout::GENERAL}}, {});
    const Image result = readFloatImage(output.get(), W, H);
    const Image in{W, H, 4, source};
    // Neighbour reads are clamped to the last row and column, so at the edges the extra taps fall
    // back onto the pixel itself.
    const auto at = [&](uint32_t x, uint32_t y, uint32_t c) {
        return in.at(std::min(x, W - 1), std::min(y, H - 1), c);
    };
    // Each case weighs the pixel, its right neighbour, the one below and the one below-right;
    // every row of weights sums to 1. At W - 1, H - 1 all the weight rests on the pixel itself,
    // and on the last row both lower taps get zero.
    const struct {
        uint32_t x, y;
        float w[4];
    } cases[] = {
        {0, 0, {0.375790387f, 0.237227008f, 0.237227008f, 0.149755582f}},
        {W - 1, H - 1, {1.0f, 0.0f, 0.0f, 0.0f}},
        {W - 1, 0, {0.61301738f, 0.0f, 0.38698259f, 0.0f}},
        {3, 2, {0.519827008f, 0.201164007f, 0.201164007f, 0.0778469965f}},
        {0, 3, {0.44197917f, 0.279010415f, 0.171038195f, 0.107972212f}},
        {4, H - 1, {0.720989585f, 0.279010415f, 0.0f, 0.0f}},
    };
    for (const auto& c : cases) {
        for (uint32_t channel = 0; channel < 4; channel++) {
            const float expected = c.w[0] * at(c.x, c.y, channel) + c.w[1] * at(c.x + 1, c.y, channel) +
                                   c.w[2] * at(c.x, c.y + 1, channel) + c.w[3] * at(c.x + 1, c.y + 1, channel);
            EXPECT_NEAR(result.at(c.x, c.y, channel), expected, 1e-5f) << c.x << "," << c.y;
        }
    }
}

// The buffer has 128 words: the first 64 are the bins the programs use, and the rest let the clear
// test show where the bound range stops. The 1 by 1 float texture carries the luminance between
// programs.
class Histogram : public GpuPrograms {
protected:
    void SetUp() override {
        GpuPrograms::SetUp();
        histogram = buffer(128 * 4, nerith::RenderHeapType::DEFAULT,
                           nerith::RenderBufferFlag::STORAGE | nerith::RenderBufferFlag::UNORDERED_ACCESS);
        luminance = texture(1, 1, RenderFormat::R32_FLOAT, StorageFlags);
    }

    void writeHistogram(const std::vector<uint32_t>& words) {
        // The words are copied to the start of the histogram buffer through an upload buffer,
        // after a barrier that readies the histogram for writing.
        auto staging = buffer(words.size() * 4, nerith::RenderHeapType::UPLOAD);
        std::memcpy(staging->map(), words.data(), words.size() * 4);
        staging->unmap();
        Kova::RenderWorkerScope scope(worker);
        nerith::RenderBufferBarrier toCopy = {histogram.get(), nerith::RenderBufferAccess::WRITE};
        list()->barriers(nerith::RenderBarrierStage::COPY, &toCopy, 1, nullptr, 0);
        list()->copyBufferRegion({histogram.get(), 0}, {staging.get(), 0}, words.size() * 4);
    }

    std::vector<uint32_t> readHistogram() {
        auto readback = buffer(128 * 4, nerith::RenderHeapType::READBACK);
        {
            Kova::RenderWorkerScope scope(worker);
            nerith::RenderBufferBarrier toCopy = {histogram.get(), nerith::RenderBufferAccess::READ};
            list()->barriers(nerith::RenderBarrierStage::COPY, &toCopy, 1, nullptr, 0);
            list()->copyBufferRegion({readback.get(), 0}, {histogram.get(), 0}, 128 * 4);
        }
        std::vector<uint32_t> words(128);
        std::memcpy(words.data(), readback->map(), 128 * 4);
        readback->unmap();
        return words;
    }

    // histogramSet first writes the previous value into the luminance texel, with that float as a
    // 4-byte push constant. histogramAverage then reads the bins, blends toward the new average,
    // and the texel is read back as the result.
    float setAndAverage(float previous, uint32_t pixelCount, float minLuminance, float range, float timeDelta,
                        float tau) {
        Kova::HistogramSetDescriptorSet setSet(device());
        setSet.descriptorSet->setTexture(setSet.LuminanceOutput, luminance.get(), RenderTextureLayout::GENERAL);
        dispatch(library->histogramSet, setSet.descriptorSet.get(), &previous, 4, 1, 1,
                 {{luminance.get(), RenderTextureLayout::GENERAL}}, {});
        Kova::HistogramAverageDescriptorSet averageSet(device());
        averageSet.descriptorSet->setBuffer(averageSet.LuminanceHistogram, histogram.get(), 0);
        averageSet.descriptorSet->setTexture(averageSet.LuminanceOutput, luminance.get(), RenderTextureLayout::GENERAL);
        struct {
            uint32_t pixelCount;
            float minLuminance, luminanceRange, timeDelta, tau;
        } constants = {pixelCount, minLuminance, range, timeDelta, tau};
        dispatch(library->histogramAverage, averageSet.descriptorSet.get(), &constants, sizeof(constants), 1, 1,
                 {{luminance.get(), RenderTextureLayout::GENERAL}},
                 {{histogram.get(), nerith::RenderBufferAccess::READ}});
        float result = 0.0f;
        const std::vector<uint8_t> bytes = readBack(luminance.get(), RenderFormat::R32_FLOAT, 1, 1, 4);
        std::memcpy(&result, bytes.data(), 4);
        return result;
    }

    static float reference(const std::vector<uint32_t>& bins, float previous, uint32_t pixelCount, float minLuminance,
                           float range, float timeDelta, float tau) {
        // The bin indexes are weighted in 64 bits so the sum of count times index cannot overflow.
        uint64_t sum = 0;
        for (uint32_t i = 0; i < 64; i++) {
            sum += uint64_t(bins[i]) * i;
        }
        // Pixels in bin 0 are left out of the divisor, which is kept at least 1, and 1 is taken
        // off the average. For 10, 30, 60 and 5 pixels in bins 0, 5, 40 and 63, the sum is 2865
        // and the divisor 95, giving 30.16 - 1 = 29.16.
        const float average = float(sum) / std::max(float(pixelCount) - float(bins[0]), 1.0f) - 1.0f;
        // Bins 1 to 63 span 62 steps, so the average is mapped onto minLuminance plus its share of
        // range: 29.16 / 62 * 4 is about 1.88.
        const float l = average / 62.0f * range + minLuminance;
        // The result moves from the previous value toward the new one by 1 - exp(-timeDelta *
        // tau); it is then held at no less than 0.000001.
        const float result = previous + (l - previous) * (1.0f - std::exp(-timeDelta * tau));
        return std::max(result, 0.000001f);
    }

    std::unique_ptr<nerith::RenderBuffer> histogram;
    std::unique_ptr<nerith::RenderTexture> luminance;
};

// All 1000 pixels in bin 0 give a sum of 0, and the divisor falls back to 1, so the average is -1.
// The luminance is -1 / 62 * 10 + 0.01, about -0.151, and the result is 0.5 - 0.651 * 0.632, about
// 0.088: finite, with no division by zero.
TEST_F(Histogram, AverageWithEveryPixelInBinZeroDividesByOne) {
    std::vector<uint32_t> bins(64, 0);
    bins[0] = 1000;
    writeHistogram(bins);
    const float result = setAndAverage(0.5f, 1000, 0.01f, 10.0f, 0.5f, 2.0f);
    ASSERT_TRUE(std::isfinite(result));
    EXPECT_NEAR(result, reference(bins, 0.5f, 1000, 0.01f, 10.0f, 0.5f, 2.0f), 1e-5f);
}

TEST_F(Histogram, AverageOfSpreadBinsAndAnInvalidPreviousValue) {
    std::vector<uint32_t> bins(64, 0);
    bins[0] = 10;
    bins[5] = 30;
    bins[40] = 60;
    bins[63] = 5;
    writeHistogram(bins);
    EXPECT_NEAR(setAndAverage(0.25f, 105, 0.0f, 4.0f, 1.0f / 60.0f, 1.5f),
                reference(bins, 0.25f, 105, 0.0f, 4.0f, 1.0f / 60.0f, 1.5f), 1e-5f);
    // A NaN left in the output counts as 1.
    EXPECT_NEAR(setAndAverage(std::nanf(""), 105, 0.0f, 4.0f, 0.5f, 1.0f),
                reference(bins, 1.0f, 105, 0.0f, 4.0f, 0.5f, 1.0f), 1e-5f);
}

TEST_F(Histogram, ClearReachesEveryBin) {
    std::vector<uint32_t> words(128, 7);
    writeHistogram(words);
    Kova::HistogramClearDescriptorSet set(device());
    // Only the first 64 words, 256 bytes, are bound, so the clear must reach every bin without
    // writing past the range.
    set.descriptorSet->setBuffer(set.LuminanceHistogram, histogram.get(), 64 * 4);
    dispatch(library->histogramClear, set.descriptorSet.get(), nullptr, 0, 1, 1, {},
             {{histogram.get(), nerith::RenderBufferAccess::WRITE}});
    const std::vector<uint32_t> result = readHistogram();
    for (uint32_t i = 0; i < 64; i++) {
        ASSERT_EQ(result[i], 0u) << i;
    }
    // Words past the bound range are not touched.
    for (uint32_t i = 64; i < 128; i++) {
        ASSERT_EQ(result[i], 7u) << i;
    }
}

} // namespace

namespace {

namespace ref = n64_reference;

TEST(PixelEncodings, ReferenceGivesTheKnownValues) {
    const ref::Color red = ref::rgba16ToColor(ref::endianSwap(0x01F8, 2));
    EXPECT_EQ(red.r, 1.0f);
    EXPECT_EQ(red.g, 0.0f);
    EXPECT_EQ(red.b, 0.0f);
    EXPECT_EQ(red.a, 1.0f);
    const ref::Color green = ref::rgba16ToColor(0x07C0);
    EXPECT_EQ(green.r, 0.0f);
    EXPECT_EQ(green.g, 1.0f);
    EXPECT_EQ(green.b, 0.0f);
    EXPECT_EQ(green.a, 0.0f);
    EXPECT_EQ(ref::depth16ToFloat(0), 0.0f);
    EXPECT_EQ(ref::depth16ToFloat(0xFFFC), 1.0f);
    EXPECT_EQ(ref::floatToDepth16(1.0f), 0xFFFCu);
    EXPECT_EQ(ref::floatToDepth16(0.0f), 0u);
    // The first and last mantissa of every exponent survive a trip through float depth,
    // and depth grows across each exponent boundary.
    for (uint32_t e = 0; e < 8; e++) {
        for (uint32_t word : {e << 13, (e << 13) | 0x1FFCu}) {
            EXPECT_EQ(ref::floatToDepth16(ref::depth16ToFloat(word)), word) << std::hex << word;
        }
        if (e > 0) {
            // The last word of one exponent must decode below the first word of the next, so depth
            // rises across the boundary.
            EXPECT_LT(ref::depth16ToFloat(((e - 1) << 13) | 0x1FFCu), ref::depth16ToFloat(e << 13)) << e;
        }
    }
    // Pattern 3 adds nothing: 0x47 (8 after the shift, remainder 7) stays 8 in every position.
    for (uint32_t i = 0; i < 16; i++) {
        EXPECT_EQ(ref::ditherValue(3, i & 3, i >> 2, 0xFFFFFFFFu), 0u);
    }
    const ref::Color c = {71.0f / 255.0f, 0.0f, 0.0f, 1.0f};
    // With dither 1, 71 becomes 72, whose top five bits are 9 instead of 8.
    EXPECT_EQ(ref::colorToRgba16(c, 0, false) >> 11, 8u);
    EXPECT_EQ(ref::colorToRgba16(c, 1, false) >> 11, 9u);
    // The alpha bit is bit 2 of the coverage in the alpha channel's own range.
    const ref::Color faint = {0.0f, 0.0f, 0.0f, 0.0001f};
    // The last argument picks the coverage range: without it, 0.0001 scaled by 255 rounds to 0.
    EXPECT_EQ(ref::colorToRgba16(faint, 0, false) & 1, 0u); // 0.0255 rounds to 0
    EXPECT_EQ(ref::colorToRgba16(faint, 0, true) & 1, 1u);  // 6.55 rounds to 7
    const ref::Color twelve = {0.0f, 0.0f, 0.0f, 12.0f / 255.0f};
    // 12 / 255 sets the alpha bit in both ranges.
    EXPECT_EQ(ref::colorToRgba16(twelve, 0, false) & 1, 1u);
    EXPECT_EQ(ref::colorToRgba16(twelve, 0, true) & 1, 1u);
}

class PixelPrograms : public GpuPrograms {
protected:
    // Words go into an upload-heap buffer marked FORMATTED, so it can be viewed as R32_UINT. The
    // writable version adds the storage flags for outputs, and results are read back by mapping it
    // directly.
    static std::unique_ptr<nerith::RenderBuffer> wordBuffer(const std::vector<uint32_t>& words, bool writable) {
        auto result =
            buffer(words.size() * 4, nerith::RenderHeapType::UPLOAD,
                   nerith::RenderBufferFlag::FORMATTED |
                       (writable ? nerith::RenderBufferFlag::STORAGE | nerith::RenderBufferFlag::UNORDERED_ACCESS : 0));
        std::memcpy(result->map(), words.data(), words.size() * 4);
        result->unmap();
        return result;
    }

    // Results are read straight from the mapped buffer, without a copy to a read-back heap.
    static std::vector<uint32_t> words(nerith::RenderBuffer* source, size_t count) {
        std::vector<uint32_t> result(count);
        std::memcpy(result.data(), source->map(), count * 4);
        source->unmap();
        return result;
    }

    // The layout has two descriptor sets at indexes 0 and 1. Unlike dispatch, push constants are
    // set on every call and there are no buffer barriers.
    static void dispatchTwoSets(const Kova::PipelineRecord& record, nerith::RenderDescriptorSet* set0,
                                nerith::RenderDescriptorSet* set1, const void* constants, uint32_t constantsSize,
                                uint32_t x, uint32_t y, std::vector<nerith::RenderTextureBarrier> textures) {
        Kova::RenderWorkerScope scope(worker);
        list()->barriers(nerith::RenderBarrierStage::COMPUTE, nullptr, 0, textures.data(), uint32_t(textures.size()));
        list()->setPipeline(record.pipeline.get());
        list()->setComputePipelineLayout(record.pipelineLayout.get());
        list()->setComputeDescriptorSet(set0, 0);
        list()->setComputeDescriptorSet(set1, 1);
        list()->setComputePushConstants(0, constants, 0, constantsSize);
        list()->dispatch(x, y, 1);
    }

    // The push constants shared by the change-detection and write-back programs: rectangle offset
    // and size, the format and size codes, dither pattern and seed, and the HDR switch.
    struct FbCommon {
        uint32_t offset[2];
        uint32_t resolution[2];
        uint32_t fmt, siz, ditherPattern, ditherRandomSeed, usesHDR;
    };
};

TEST_F(PixelPrograms, TextureDecodeMatchesTheReferenceForEveryRow) {
    // TMEM holds 4096 random bytes and is uploaded as a one-dimensional R8_UINT texture of the
    // same width.
    std::array<uint8_t, 4096> tmem;
    std::mt19937 random(7);
    for (uint8_t& byte : tmem) {
        byte = uint8_t(random());
    }
    auto tmemTexture = [&] {
        nerith::RenderTextureDesc desc;
        desc.dimension = nerith::RenderTextureDimension::TEXTURE_1D;
        desc.width = 4096;
        desc.height = 1;
        desc.depth = 1;
        desc.mipLevels = 1;
        desc.arraySize = 1;
        desc.format = RenderFormat::R8_UINT;
        desc.flags = 0;
        desc.multisampling.sampleCount = 1;
        return device()->createTexture(desc);
    }();
    upload(tmemTexture.get(), RenderFormat::R8_UINT, 4096, 1, tmem.data(), 1);
    constexpr uint32_t W = 16, H = 4;
    auto output = texture(W, H, RenderFormat::R8G8B8A8_UNORM, StorageFlags);

    struct Case {
        uint32_t siz, fmt, tlut, palette, address;
    };
    std::vector<Case> cases;
    // Every size from 0 to 3 is paired with every format from 0 to 4, palette 3, address 0x123 and
    // no palette type.
    for (uint32_t siz = 0; siz < 4; siz++) {
        for (uint32_t fmt = 0; fmt < 5; fmt++) {
            cases.push_back({siz, fmt, 0, 3, 0x123});
        }
    }
    // Palettes in the upper half, for 4-bit and 8-bit indexes; an unknown palette type.
    for (uint32_t tlut : {0x8000u, 0xC000u, 0x4000u}) {
        cases.push_back({0, 2, tlut, 5, 0x40});
        cases.push_back({1, 2, tlut, 0, 0x40});
    }
    // A 4-bit CI texel whose value exceeds a byte saturates.
    cases.push_back({0, 2, 0, 17, 0});
    for (const Case& c : cases) {
        const uint32_t stride = 32;
        Kova::TextureDecodeDescriptorSet set(device());
        set.descriptorSet->setTexture(set.TMEM, tmemTexture.get(), RenderTextureLayout::SHADER_READ);
        set.descriptorSet->setTexture(set.RGBA32, output.get(), RenderTextureLayout::GENERAL);
        // Push constant order: output size, format, size, address, stride, palette type and
        // palette.
        const uint32_t constants[8] = {W, H, c.fmt, c.siz, c.address, stride, c.tlut, c.palette};
        // Two groups across and one down decode the whole 16 by 4 output, since every texel is
        // compared.
        dispatch(library->textureDecode, set.descriptorSet.get(), constants, sizeof(constants), 2, 1,
                 {{output.get(), RenderTextureLayout::GENERAL}}, {});
        const std::vector<uint8_t> bytes = readBack(output.get(), RenderFormat::R8G8B8A8_UNORM, W, H, 4);
        // The reference decoder is given the same bytes and parameters, and each RGBA byte must
        // match it exactly.
        const ref::TmemTexture reference{tmem.data(), c.fmt, c.siz, c.address, stride, c.tlut, c.palette};
        for (uint32_t y = 0; y < H; y++) {
            for (uint32_t x = 0; x < W; x++) {
                const auto expected = reference.texel(x, y);
                for (uint32_t k = 0; k < 4; k++) {
                    ASSERT_EQ(bytes[(y * W + x) * 4 + k], expected[k])
                        << "siz " << c.siz << " fmt " << c.fmt << " tlut " << c.tlut << " at " << x << "," << y
                        << " channel " << k;
                }
            }
        }
    }
}

TEST(PixelEncodings, OddRowsSwapWordsAndRgba32ReadsTheUpperHalf) {
    std::array<uint8_t, 4096> tmem{};
    for (uint32_t i = 0; i < 16; i++) {
        tmem[i] = uint8_t(i);
        tmem[2048 + i] = uint8_t(0x80 + i);
    }
    // 8-bit I, stride 8: row 1 starts at byte 8 and reads the words of its pair swapped.
    const ref::TmemTexture i8{tmem.data(), 4, 1, 0, 8, 0, 0};
    EXPECT_EQ(i8.texel(0, 0)[0], 0u);
    EXPECT_EQ(i8.texel(0, 1)[0], 12u);
    EXPECT_EQ(i8.texel(4, 1)[0], 8u);
    // RGBA32: red and green from the lower half, blue and alpha from the upper half.
    const ref::TmemTexture rgba32{tmem.data(), 0, 3, 0, 8, 0, 0};
    // Texel 1 reads bytes 2 and 3 for red and green, and 0x82 and 0x83 from the same offset past
    // byte 2048 for blue and alpha.
    EXPECT_EQ(rgba32.texel(1, 0), (std::array<uint32_t, 4>{2, 3, 0x82, 0x83}));
}

TEST_F(PixelPrograms, ReinterpretCoversItsFourCasesAndPassesOthersThrough) {
    constexpr uint32_t W = 16, H = 4;
    std::mt19937 random(11);
    std::vector<uint8_t> colors(W * H * 4);
    for (uint8_t& byte : colors) {
        byte = uint8_t(random());
    }
    std::vector<uint8_t> tlut(4096);
    for (uint8_t& byte : tlut) {
        byte = uint8_t(random());
    }
    auto input = texture(W, H, RenderFormat::R8G8B8A8_UNORM, 0);
    upload(input.get(), RenderFormat::R8G8B8A8_UNORM, W, H, colors.data(), 4);
    auto tlutTexture = texture(4096, 1, RenderFormat::R8_UINT, 0);
    upload(tlutTexture.get(), RenderFormat::R8_UINT, 4096, 1, tlut.data(), 1);
    auto output = texture(W, H, RenderFormat::R8G8B8A8_UNORM, StorageFlags);

    struct Constants {
        uint32_t resolution[2];
        float sampleScale;
        uint32_t srcSiz, srcFmt, dstSiz, dstFmt, tlutFormat, ditherPattern, ditherRandomSeed;
        uint32_t ditherOffset[2];
        uint32_t usesHDR;
    };
    // 13 four-byte fields with no padding, matching the program's push constants.
    static_assert(sizeof(Constants) == 52);
    struct Case {
        uint32_t srcSiz, srcFmt, dstSiz, dstFmt, tlutFormat, ditherPattern;
        bool usesHDR;
    };
    const Case cases[] = {
        {2, 0, 1, 2, 0x8001, 1, false}, // colour-indexed read through an RGBA16 palette, Bayer dither
        {2, 0, 1, 2, 0xC001, 2, true},  // through an IA16 palette, random dither
        {2, 0, 1, 2, 0x0001, 0, false}, // an unknown palette type
        {1, 2, 1, 4, 0, 0, false},      // 8-bit read as I
        {1, 4, 1, 3, 0, 0, false},      // 8-bit read as IA
        {2, 0, 2, 3, 0, 0, false},      // RGBA16 read as IA16
        {3, 0, 3, 0, 0, 0, false},      // anything else passes through
    };
    for (const Case& c : cases) {
        // sampleScale 0.5 makes each input pixel feed two output columns. The dither offset 3, 1
        // is added to the pixel position before dithering and seeding.
        const Constants constants = {{W, H},   0.5f,     c.srcSiz,           c.srcFmt,
                                     c.dstSiz, c.dstFmt, c.tlutFormat,       c.ditherPattern,
                                     0x1234u,  {3, 1},   c.usesHDR ? 1u : 0u};
        Kova::FbReinterpretDescriptorSet set(device());
        set.descriptorSet->setTexture(set.gInputColor, input.get(), RenderTextureLayout::SHADER_READ);
        set.descriptorSet->setTexture(set.gInputTLUT, tlutTexture.get(), RenderTextureLayout::SHADER_READ);
        set.descriptorSet->setTexture(set.gOutput, output.get(), RenderTextureLayout::GENERAL);
        dispatch(library->fbReinterpret, set.descriptorSet.get(), &constants, sizeof(constants), 2, 1,
                 {{output.get(), RenderTextureLayout::GENERAL}}, {});
        const std::vector<uint8_t> bytes = readBack(output.get(), RenderFormat::R8G8B8A8_UNORM, W, H, 4);
        for (uint32_t y = 0; y < H; y++) {
            for (uint32_t x = 0; x < W; x++) {
                // Because sampleScale is 0.5, output column x reads input column x / 2.
                const uint8_t* in = &colors[(y * W + x / 2) * 4]; // sampleScale 0.5
                const ref::Color color = {in[0] / 255.0f, in[1] / 255.0f, in[2] / 255.0f, in[3] / 255.0f};
                const bool odd = (x & 1) != 0;
                std::array<uint32_t, 4> expected = {in[0], in[1], in[2], in[3]};
                if (c.tlutFormat > 0) {
                    // The palette path first encodes the colour as an RGBA16 word with dither at
                    // the offset position.
                    const uint32_t px = x + 3, py = y + 1;
                    const uint32_t seed = ref::initRand(0x1234u, py * W + px);
                    const uint32_t w =
                        ref::colorToRgba16(color, ref::ditherValue(c.ditherPattern, px, py, seed), c.usesHDR);
                    // An even column takes the word's high byte as its index and an odd column the
                    // low byte; the entry is at 2048 + index * 8. For example, index 0xAB gives
                    // 2048 + 171 * 8 = 3416.
                    const uint32_t e = 2048 + (odd ? (w & 0xFF) : (w >> 8)) * 8;
                    // The entry is read as two bytes, high first; the & 4095 keeps both reads
                    // inside the 4096-byte palette texture.
                    const uint32_t v = (uint32_t(tlut[e & 4095]) << 8) | tlut[(e + 1) & 4095];
                    // tlutFormat minus 1 is compared with the palette type, so the +1 in the cases
                    // only marks the palette path as on.
                    if (c.tlutFormat - 1 == 0x8000) {
                        expected = ref::rgba16Bytes(v);
                    } else if (c.tlutFormat - 1 == 0xC000) {
                        expected = {v >> 8, v >> 8, v >> 8, v & 0xFF};
                    } else {
                        expected = {0, 0, 0, 255};
                    }
                } else if (c.srcSiz == 1) {
                    // For 8-bit sources an even column takes the red byte and an odd column the
                    // green byte.
                    const uint32_t v = odd ? in[1] : in[0];
                    if (c.dstFmt == 3) {
                        // Read as IA, each nibble is repeated to fill a byte: 0x5C gives intensity
                        // 0x55 and alpha 0xCC.
                        const uint32_t h = ((v >> 4) << 4) | (v >> 4), l = ((v & 15) << 4) | (v & 15);
                        expected = {h, h, h, l};
                    } else {
                        expected = {v, v, v, v};
                    }
                } else if (c.dstFmt == 3 && c.dstSiz == 2) {
                    // RGBA16 read as IA16 first packs each channel into 10 bits, with 3 in the low
                    // bits when alpha is nonzero. The top 16 bits then become intensity and the
                    // low 16 alpha, each scaled from 65535 down to 255.
                    auto q = [](float f) { return ref::nearest(std::clamp(f * 1023.0f, 0.0f, 1023.0f)); };
                    const uint32_t w =
                        (q(color.r) << 22) | (q(color.g) << 12) | (q(color.b) << 2) | (q(color.a) > 0 ? 3u : 0u);
                    const uint32_t i = ref::nearest(float(w >> 16) / 65535.0f * 255.0f);
                    expected = {i, i, i, ref::nearest(float(w & 0xFFFF) / 65535.0f * 255.0f)};
                }
                for (uint32_t k = 0; k < 4; k++) {
                    ASSERT_EQ(bytes[(y * W + x) * 4 + k], expected[k])
                        << "case dst " << c.dstSiz << "/" << c.dstFmt << " tlut " << c.tlutFormat << " at " << x << ","
                        << y << " channel " << k;
                }
            }
        }
    }
}

// The bool parameter is usesHDR, which picks the colour target format and its texel size.
class FramebufferChanges : public PixelPrograms, public ::testing::WithParamInterface<bool> {};

// 16-bit RGBA words of synthetic RDRAM are decoded where they changed, then written back
// from the decoded colours: without dither the words come back unchanged.
TEST_P(FramebufferChanges, DecodeAndWriteBackRestoreTheWords) {
    const bool usesHDR = GetParam();
    constexpr uint32_t W = 16, H = 8, N = W * H;
    const RenderFormat format = Kova::RenderTarget::colorTargetFormat(usesHDR);
    // HDR colour targets use 8 bytes per texel here, the others 4.
    const uint32_t texelBytes = usesHDR ? 8 : 4;
    std::mt19937 random(usesHDR ? 5 : 6);
    std::vector<uint32_t> newWords(N), curWords(N);
    uint32_t differing = 0;
    // Every third word is the same in both buffers; each other word has one bit flipped, bit k %
    // 16. Of 128 words, 43 match and 85 differ.
    for (uint32_t k = 0; k < N; k++) {
        newWords[k] = random() & 0xFFFF;
        const bool same = (k % 3) == 0;
        curWords[k] = same ? newWords[k] : (newWords[k] ^ (1u << (k % 16)));
        differing += same ? 0 : 1;
    }
    auto newBuffer = wordBuffer(newWords, false);
    auto curBuffer = wordBuffer(curWords, false);
    auto newView = newBuffer->createBufferFormattedView(RenderFormat::R32_UINT);
    auto curView = curBuffer->createBufferFormattedView(RenderFormat::R32_UINT);
    auto counter = buffer(4, nerith::RenderHeapType::UPLOAD,
                          nerith::RenderBufferFlag::STORAGE | nerith::RenderBufferFlag::UNORDERED_ACCESS);
    // The counter starts at zero, so it ends up holding the number of differing words.
    std::memset(counter->map(), 0, 4);
    counter->unmap();

    // Marker values show which pixels the program wrote.
    auto color = texture(W, H, format, StorageFlags);
    // Filling with 0x40 makes untouched pixels recognisable after read-back.
    const std::vector<uint8_t> marker(N * texelBytes, 0x40);
    upload(color.get(), format, W, H, marker.data(), texelBytes, RenderTextureLayout::GENERAL);
    auto depth = texture(W, H, RenderFormat::R32_FLOAT, StorageFlags);
    auto changed = texture(W, H, RenderFormat::R8_UINT, StorageFlags);
    // Starting at 7, neither 0 nor 1, shows that the compare program writes a mark for every
    // pixel, changed or not.
    const std::vector<uint8_t> sevens(N, 7);
    upload(changed.get(), RenderFormat::R8_UINT, W, H, sevens.data(), 1, RenderTextureLayout::GENERAL);

    Kova::FbChangesInputDescriptorSet input(device());
    input.descriptorSet->setBuffer(input.gNewInput, newBuffer.get(), N * 4, nullptr, newView.get());
    input.descriptorSet->setBuffer(input.gCurInput, curBuffer.get(), N * 4, nullptr, curView.get());
    input.descriptorSet->setBuffer(input.gOutputCount, counter.get(), 4);
    Kova::FbChangesOutputDescriptorSet output(device());
    output.descriptorSet->setTexture(output.gOutputChangeColor, color.get(), RenderTextureLayout::GENERAL);
    output.descriptorSet->setTexture(output.gOutputChangeDepth, depth.get(), RenderTextureLayout::GENERAL);
    output.descriptorSet->setTexture(output.gOutputChangeBoolean, changed.get(), RenderTextureLayout::GENERAL);
    // Format 0, size 2 and dither pattern 3, which the reference test shows adds nothing.
    const FbCommon compare = {{0, 0}, {W, H}, 0, 2, 3, 0x55u, usesHDR ? 1u : 0u};
    dispatchTwoSets(library->fbChangesCompare, input.descriptorSet.get(), output.descriptorSet.get(), &compare,
                    sizeof(compare), 2, 1, {{depth.get(), RenderTextureLayout::GENERAL}});

    EXPECT_EQ(words(counter.get(), 1)[0], differing);
    const std::vector<uint8_t> marks = readBack(changed.get(), RenderFormat::R8_UINT, W, H, 1);
    const std::vector<uint8_t> colors = readBack(color.get(), format, W, H, texelBytes);
    for (uint32_t k = 0; k < N; k++) {
        const bool same = (k % 3) == 0;
        ASSERT_EQ(marks[k], same ? 0 : 1) << k;
        if (same) {
            // Pixels whose word did not change keep the marker bytes, so the program wrote colour
            // only where words differ.
            ASSERT_EQ(std::memcmp(&colors[k * texelBytes], marker.data(), texelBytes), 0) << k;
        }
    }

    // Write the changed pixels back; the words of unchanged pixels are left out.
    auto written = wordBuffer(std::vector<uint32_t>(N, 0xDEADBEEFu), true);
    auto writtenView = written->createBufferFormattedView(RenderFormat::R32_UINT);
    Kova::FbWriteOutputDescriptorSet writeOutput(device());
    writeOutput.descriptorSet->setBuffer(writeOutput.gOutput, written.get(), N * 4, nullptr, writtenView.get());
    Kova::FbWriteInputDescriptorSet writeInput(device());
    writeInput.descriptorSet->setTexture(writeInput.gInput, color.get(), RenderTextureLayout::SHADER_READ);
    const FbCommon write = {{0, 0}, {W, H}, 0, 2, 3, 0x55u, usesHDR ? 1u : 0u};
    dispatchTwoSets(library->fbWriteColor, writeOutput.descriptorSet.get(), writeInput.descriptorSet.get(), &write,
                    sizeof(write), 2, 1, {{color.get(), RenderTextureLayout::SHADER_READ}});
    const std::vector<uint32_t> result = words(written.get(), N);
    for (uint32_t k = 0; k < N; k++) {
        if ((k % 3) != 0) {
            // With dither pattern 3, a decoded colour encodes back to exactly the word it came
            // from.
            ASSERT_EQ(result[k], newWords[k]) << std::hex << k;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(ColorFormats, FramebufferChanges, ::testing::Bool());

TEST_F(PixelPrograms, DepthWordsDecodeAndWriteBack) {
    constexpr uint32_t W = 8, H = 1;
    // Every exponent boundary, in N64 byte order.
    std::vector<uint32_t> memory;
    for (uint32_t e = 0; e < 8; e++) {
        // Each boundary word is byte-swapped into the memory order the programs read.
        memory.push_back(ref::endianSwap(e << 13, 2));
    }
    auto newBuffer = wordBuffer(memory, false);
    auto newView = newBuffer->createBufferFormattedView(RenderFormat::R32_UINT);
    auto counter = buffer(4, nerith::RenderHeapType::UPLOAD,
                          nerith::RenderBufferFlag::STORAGE | nerith::RenderBufferFlag::UNORDERED_ACCESS);
    auto color = texture(W, H, RenderFormat::R8G8B8A8_UNORM, StorageFlags);
    auto depth = texture(W, H, RenderFormat::R32_FLOAT, StorageFlags);
    auto changed = texture(W, H, RenderFormat::R8_UINT, StorageFlags);
    Kova::FbChangesInputDescriptorSet input(device());
    input.descriptorSet->setBuffer(input.gNewInput, newBuffer.get(), W * 4, nullptr, newView.get());
    // The same buffer serves as new and current input; fbChangesAll must still decode and mark
    // every word.
    input.descriptorSet->setBuffer(input.gCurInput, newBuffer.get(), W * 4, nullptr, newView.get());
    input.descriptorSet->setBuffer(input.gOutputCount, counter.get(), 4);
    Kova::FbChangesOutputDescriptorSet output(device());
    output.descriptorSet->setTexture(output.gOutputChangeColor, color.get(), RenderTextureLayout::GENERAL);
    output.descriptorSet->setTexture(output.gOutputChangeDepth, depth.get(), RenderTextureLayout::GENERAL);
    output.descriptorSet->setTexture(output.gOutputChangeBoolean, changed.get(), RenderTextureLayout::GENERAL);
    // Format 5 is what drawWords also passes for depth words.
    const FbCommon all = {{0, 0}, {W, H}, 5, 2, 3, 0, 0};
    dispatchTwoSets(library->fbChangesAll, input.descriptorSet.get(), output.descriptorSet.get(), &all, sizeof(all), 1,
                    1,
                    {{color.get(), RenderTextureLayout::GENERAL},
                     {depth.get(), RenderTextureLayout::GENERAL},
                     {changed.get(), RenderTextureLayout::GENERAL}});
    // The depth texture is read back as one float per pixel.
    const Image decoded = [&] {
        const std::vector<uint8_t> bytes = readBack(depth.get(), RenderFormat::R32_FLOAT, W, H, 4);
        Image image{W, H, 1, std::vector<float>(W)};
        std::memcpy(image.texels.data(), bytes.data(), bytes.size());
        return image;
    }();
    const std::vector<uint8_t> marks = readBack(changed.get(), RenderFormat::R8_UINT, W, H, 1);
    for (uint32_t e = 0; e < 8; e++) {
        EXPECT_EQ(marks[e], 1) << e;
        EXPECT_NEAR(decoded.at(e, 0, 0), ref::depth16ToFloat(e << 13), 1e-7f) << e;
    }

    // Depth 1.0, 0, a value beyond 1 (clamped) and the decoded boundaries are written back.
    std::vector<float> depths = {1.0f, 0.0f, 2.0f, decoded.at(3, 0, 0), decoded.at(7, 0, 0), 0.5f, 0.25f, 0.75f};
    auto source = texture(W, H, RenderFormat::R32_FLOAT, 0);
    upload(source.get(), RenderFormat::R32_FLOAT, W, H, depths.data(), 4);
    auto written = wordBuffer(std::vector<uint32_t>(W, 0), true);
    auto writtenView = written->createBufferFormattedView(RenderFormat::R32_UINT);
    Kova::FbWriteOutputDescriptorSet writeOutput(device());
    writeOutput.descriptorSet->setBuffer(writeOutput.gOutput, written.get(), W * 4, nullptr, writtenView.get());
    Kova::FbWriteInputDescriptorSet writeInput(device());
    writeInput.descriptorSet->setTexture(writeInput.gInput, source.get(), RenderTextureLayout::SHADER_READ);
    // No barrier is passed, since the upload already left the source in SHADER_READ.
    dispatchTwoSets(library->fbWriteDepth, writeOutput.descriptorSet.get(), writeInput.descriptorSet.get(), &all,
                    sizeof(all), 1, 1, {});
    const std::vector<uint32_t> result = words(written.get(), W);
    // 1.0 is written as 0xFFFC in memory order, seen here as 0xFCFF; 2.0 is clamped to the same
    // word.
    EXPECT_EQ(result[0], 0xFCFFu);
    EXPECT_EQ(result[1], 0u);
    EXPECT_EQ(result[2], 0xFCFFu);
    EXPECT_EQ(result[3], ref::endianSwap(3u << 13, 2));
    EXPECT_EQ(result[4], ref::endianSwap(7u << 13, 2));
    for (uint32_t k = 5; k < W; k++) {
        // The middle values must match the reference encoder after the same byte swap.
        EXPECT_EQ(result[k], ref::endianSwap(ref::floatToDepth16(depths[k]), 2)) << k;
    }
}

// Render targets on the driver, with libraries built for their colour format and sample
// count. RDRAM words reach a target through a scratch pair and come back through the
// write-back program.
class TargetPrograms : public PixelPrograms {
protected:
    static void SetUpTestSuite() {
        GpuPrograms::SetUpTestSuite();
        if (vulkan->device == nullptr) {
            return;
        }
        // Four libraries are built: without and with HDR, each with 1 or 4 samples.
        for (int hdr = 0; hdr < 2; hdr++) {
            for (int four = 0; four < 2; four++) {
                auto lib = std::make_unique<Kova::ShaderLibrary>(hdr != 0, false);
                lib->setup(vulkan->renderInterface.get(), device());
                lib->setupMultisampling(vulkan->renderInterface.get(), device(), samples(four ? 4 : 1));
                libraries[hdr][four] = std::move(lib);
            }
        }
    }

    static void TearDownTestSuite() {
        for (auto& row : libraries) {
            for (auto& lib : row) {
                lib.reset();
            }
        }
        // The libraries are released before the base class deletes the device they were built on.
        GpuPrograms::TearDownTestSuite();
    }

    static nerith::RenderMultisampling samples(uint32_t count) {
        nerith::RenderMultisampling multisampling;
        multisampling.sampleCount = count;
        // Sample locations are off, so a count of 4 gives a plain 4-sample description.
        multisampling.sampleLocationsEnabled = false;
        return multisampling;
    }

    static Kova::ShaderLibrary* lib(bool usesHDR, uint32_t sampleCount) {
        // Any count above 1 picks the 4-sample library.
        return libraries[usesHDR ? 1 : 0][sampleCount > 1 ? 1 : 0].get();
    }

    // Decodes RDRAM words (new against cur; every word when cur is null) into a scratch
    // pair and draws the changed pixels into the target; returns the change count.
    uint32_t drawWords(Kova::ScratchTexturePool& pool, Kova::RenderTarget& target, const Kova::ShaderLibrary* l,
                       uint32_t width, uint32_t height, const std::vector<uint32_t>& newWords,
                       const std::vector<uint32_t>* curWords, bool depthWords = false) {
        auto newBuffer = wordBuffer(newWords, false);
        // Without a current buffer the new words stand in for it, and fbChangesAll is used below,
        // so every word is decoded.
        auto curBuffer = wordBuffer(curWords != nullptr ? *curWords : newWords, false);
        auto newView = newBuffer->createBufferFormattedView(RenderFormat::R32_UINT);
        auto curView = curBuffer->createBufferFormattedView(RenderFormat::R32_UINT);
        auto counter = wordBuffer({0}, true);
        Kova::FbChangesInputDescriptorSet input(device());
        input.descriptorSet->setBuffer(input.gNewInput, newBuffer.get(), newWords.size() * 4, nullptr, newView.get());
        input.descriptorSet->setBuffer(input.gCurInput, curBuffer.get(), newWords.size() * 4, nullptr, curView.get());
        input.descriptorSet->setBuffer(input.gOutputCount, counter.get(), 4);

        // resetUsage comes before useTexture, so a pool reused across calls can hand back the same
        // scratch pair (ScratchRoundTrip expects one pair after two draws).
        pool.resetUsage();
        Kova::ScratchTexture* scratch = pool.useTexture(worker, depthWords, width, height, target.usesHDR);
        // Format 5 for depth words and 0 for colour; size 2 and dither pattern 3 in both cases.
        const FbCommon constants = {{0, 0}, {width, height}, depthWords ? 5u : 0u,    2,
                                    3,      0x77u,           target.usesHDR ? 1u : 0u};
        {
            Kova::RenderWorkerScope scope(worker);
            nerith::RenderTextureBarrier barriers[] = {{scratch->valueTexture.get(), RenderTextureLayout::GENERAL},
                                                       {scratch->maskTexture.get(), RenderTextureLayout::GENERAL}};
            list()->barriers(nerith::RenderBarrierStage::COMPUTE, nullptr, 0, barriers, 2);
            const Kova::PipelineRecord& record = curWords != nullptr ? l->fbChangesCompare : l->fbChangesAll;
            list()->setPipeline(record.pipeline.get());
            list()->setComputePipelineLayout(record.pipelineLayout.get());
            list()->setComputeDescriptorSet(input.descriptorSet.get(), 0);
            list()->setComputeDescriptorSet(scratch->writeDescriptorSet->descriptorSet.get(), 1);
            list()->setComputePushConstants(0, &constants, 0, sizeof(constants));
            // One group per 8 by 8 tile, rounded up: 40 by 24 needs 5 by 3 groups.
            list()->dispatch((width + 7) / 8, (height + 7) / 8, 1);
            // The scratch contents are copied into the target inside the same scope as the decode
            // that filled them.
            target.copyFromScratchTexture(worker, scratch, width, height, 0, l);
        }
        // The counter is read only after the scope holding the dispatch has closed.
        return words(counter.get(), 1)[0];
    }

    // The target's colours (its resolved texture) written back as 16-bit RGBA words with
    // dither pattern 3, or its depth as depth words.
    std::vector<uint32_t> writeBack(Kova::RenderTarget& target, uint32_t width, uint32_t height) {
        // Depth targets are written back with fbWriteDepth and colour targets with fbWriteColor,
        // both taken from the suite's default library.
        const bool depth = target.usage == Kova::RenderTarget::UsageDepth;
        auto output = wordBuffer(std::vector<uint32_t>(width * height, 0xDEADBEEFu), true);
        auto outputView = output->createBufferFormattedView(RenderFormat::R32_UINT);
        Kova::FbWriteOutputDescriptorSet writeOutput(device());
        writeOutput.descriptorSet->setBuffer(writeOutput.gOutput, output.get(), width * height * 4, nullptr,
                                             outputView.get());
        Kova::FbWriteInputDescriptorSet writeInput(device());
        writeInput.descriptorSet->setTexture(writeInput.gInput, target.getResolvedTexture(),
                                             RenderTextureLayout::SHADER_READ);
        // Format 0, size 2 and dither pattern 3, so a colour decoded from a word encodes back to
        // the same word.
        const FbCommon constants = {{0, 0}, {width, height}, 0, 2, 3, 0x77u, target.usesHDR ? 1u : 0u};
        dispatchTwoSets(depth ? library->fbWriteDepth : library->fbWriteColor, writeOutput.descriptorSet.get(),
                        writeInput.descriptorSet.get(), &constants, sizeof(constants), (width + 7) / 8,
                        (height + 7) / 8, {{target.getResolvedTexture(), RenderTextureLayout::SHADER_READ}});
        return words(output.get(), width * height);
    }

    static std::vector<uint32_t> randomWords(uint32_t count, uint32_t seed) {
        std::mt19937 random(seed);
        std::vector<uint32_t> result(count);
        for (uint32_t& word : result) {
            // Only the low 16 bits are kept, one 16-bit word per pixel.
            word = random() & 0xFFFF;
        }
        return result;
    }

    static std::unique_ptr<Kova::ShaderLibrary> libraries[2][2];
};

std::unique_ptr<Kova::ShaderLibrary> TargetPrograms::libraries[2][2];

class ScratchRoundTrip : public TargetPrograms, public ::testing::WithParamInterface<bool> {};

TEST_P(ScratchRoundTrip, WordsDrawnThroughAScratchPairComeBackUnchanged) {
    const bool usesHDR = GetParam();
    constexpr uint32_t W = 40, H = 24; // pads to a 64 x 32 scratch pair
    Kova::ScratchTexturePool pool;
    Kova::RenderTarget target(0x200000, Kova::RenderTarget::UsageColor, samples(1), usesHDR);
    target.resize(worker, W, H);
    const std::vector<uint32_t> first = randomWords(W * H, 21);
    // Decoding every word does not add to the change count.
    EXPECT_EQ(drawWords(pool, target, lib(usesHDR, 1), W, H, first, nullptr), 0u); // the full decode does not count
    EXPECT_EQ(writeBack(target, W, H), first);

    // Only the words that differ are decoded and drawn over the earlier image.
    std::vector<uint32_t> second = first;
    uint32_t changed = 0;
    // Every seventh word from 0 changes: 138 of the 960.
    for (uint32_t k = 0; k < W * H; k += 7) {
        second[k] ^= 0x0842u;
        changed++;
    }
    EXPECT_EQ(drawWords(pool, target, lib(usesHDR, 1), W, H, second, &first), changed);
    EXPECT_EQ(writeBack(target, W, H), second);
    // Both draws reused one scratch pair from the pool.
    EXPECT_EQ(pool.size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(ColorFormats, ScratchRoundTrip, ::testing::Bool());

class ConvertedCopies : public TargetPrograms, public ::testing::WithParamInterface<uint32_t> {};

// Colour to depth and back keeps bits 2 to 15 of each 16-bit word; multisampled targets
// resolve by command and by shader alike.
TEST_P(ConvertedCopies, ColorToDepthToColorKeepsTheDepthBits) {
    const uint32_t sampleCount = GetParam();
    constexpr uint32_t W = 16, H = 16;
    // Only non-HDR libraries are used; the parameter picks 1 or 4 samples.
    Kova::ShaderLibrary* l = lib(false, sampleCount);
    Kova::ScratchTexturePool pool;
    Kova::RenderTarget color(0x100, Kova::RenderTarget::UsageColor, samples(sampleCount), false);
    Kova::RenderTarget depth(0x100, Kova::RenderTarget::UsageDepth, samples(sampleCount), false);
    Kova::RenderTarget back(0x200, Kova::RenderTarget::UsageColor, samples(sampleCount), false);
    color.resize(worker, W, H);
    depth.resize(worker, W, H);
    back.resize(worker, W, H);
    const std::vector<uint32_t> memory = randomWords(W * H, 33);
    drawWords(pool, color, l, W, H, memory, nullptr);
    for (bool hardwareResolve : {false, true}) {
        // The flag is set on the shared library for each pass and set back to false at the end, so
        // later tests see the same state.
        l->hardwareResolve = hardwareResolve;
        {
            Kova::RenderWorkerScope scope(worker);
            depth.copyFromTargetConverted(worker, &color, 0, 0, W, H, l);
            back.clearColorTarget(worker);
            back.copyFromTargetConverted(worker, &depth, 0, 0, W, H, l);
            // A converted copy leaves a resolve pending; resolveTarget then clears it for four
            // samples but leaves it set with one.
            EXPECT_TRUE(back.resolvePending);
            back.resolveTarget(worker, l);
            EXPECT_EQ(back.resolvePending, sampleCount == 1);
        }
        const std::vector<uint32_t> result = writeBack(back, W, H);
        for (uint32_t k = 0; k < W * H; k++) {
            // Only the low two bits of each 16-bit word are lost, so the swapped words are
            // compared under the 0xFFFC mask.
            ASSERT_EQ(ref::endianSwap(result[k], 2), ref::endianSwap(memory[k], 2) & 0xFFFCu)
                << "word " << k << " hardware resolve " << hardwareResolve;
        }
    }
    l->hardwareResolve = false;
}

TEST_P(ConvertedCopies, DownsampleAveragesResolvedBlocks) {
    const uint32_t sampleCount = GetParam();
    constexpr uint32_t W = 16, H = 16;
    Kova::ShaderLibrary* l = lib(false, sampleCount);
    Kova::ScratchTexturePool pool;
    Kova::RenderTarget target(0, Kova::RenderTarget::UsageColor, samples(sampleCount), false);
    target.resize(worker, W, H);
    const std::vector<uint32_t> memory = randomWords(W * H, 44);
    drawWords(pool, target, l, W, H, memory, nullptr);
    // A multiplier of 2 halves each side, so the downsampled texture is 8 by 8.
    target.downsampleMultiplier = 2;
    {
        Kova::RenderWorkerScope scope(worker);
        target.downsampleTarget(worker, l);
    }
    const std::vector<uint8_t> bytes =
        readBack(target.downsampledTexture.get(), RenderFormat::R8G8B8A8_UNORM, W / 2, H / 2, 4);
    for (uint32_t y = 0; y < H / 2; y++) {
        for (uint32_t x = 0; x < W / 2; x++) {
            for (uint32_t c = 0; c < 4; c++) {
                float sum = 0.0f;
                for (uint32_t j = 0; j < 2; j++) {
                    for (uint32_t i = 0; i < 2; i++) {
                        const uint32_t word = ref::endianSwap(memory[(y * 2 + j) * W + x * 2 + i], 2);
                        sum += float(ref::rgba16Bytes(word)[c]);
                    }
                }
                // Each downsampled byte must be within about half a step of the mean of the 2 by 2
                // block's decoded RGBA16 bytes.
                ASSERT_NEAR(float(bytes[(y * (W / 2) + x) * 4 + c]), sum / 4.0f, 0.51f) << x << "," << y << " " << c;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(SampleCounts, ConvertedCopies, ::testing::Values(1u, 4u));

TEST_F(TargetPrograms, DepthWordsDrawnThroughAScratchPairComeBack) {
    constexpr uint32_t W = 32, H = 8;
    Kova::ScratchTexturePool pool;
    Kova::RenderTarget target(0x300000, Kova::RenderTarget::UsageDepth, samples(1), false);
    target.resize(worker, W, H);
    {
        Kova::RenderWorkerScope scope(worker);
        target.clearDepthTarget(worker);
    }
    // A cleared depth target writes back 0xFFFC in memory order for every pixel.
    EXPECT_EQ(writeBack(target, W, H), std::vector<uint32_t>(W * H, 0xFCFFu)); // cleared to depth 1.0
    std::vector<uint32_t> memory = randomWords(W * H, 55);
    for (uint32_t& word : memory) {
        word &= 0xFCFFu; // the low two bits of the 16-bit word (delta z) are not kept
    }
    drawWords(pool, target, lib(false, 1), W, H, memory, nullptr, true);
    EXPECT_EQ(writeBack(target, W, H), memory);
}

// A multisampled colour target is resolved into a single-sample one, by command and by
// shader, and hands over its scale fields.
TEST_F(TargetPrograms, CopyFromMultisampledTarget) {
    constexpr uint32_t W = 16, H = 16;
    Kova::ShaderLibrary* l = lib(false, 4);
    Kova::ScratchTexturePool pool;
    Kova::RenderTarget source(0, Kova::RenderTarget::UsageColor, samples(4), false);
    source.resize(worker, W, H);
    const std::vector<uint32_t> memory = randomWords(W * H, 66);
    drawWords(pool, source, l, W, H, memory, nullptr);
    // Scale and alignment fields are set on the source so that copyFromTarget can be seen handing
    // them to the copy.
    source.resolutionScale[0] = 2.0f;
    source.resolutionScale[1] = 3.0f;
    source.downsampleMultiplier = 2;
    source.horizontalMisalignment = 1;
    source.downsampleMisalignment = 2;
    for (bool hardwareResolve : {false, true}) {
        l->hardwareResolve = hardwareResolve;
        Kova::RenderTarget copy(0, Kova::RenderTarget::UsageColor, samples(1), false);
        // The copy is 8 columns wider than the source; only the common 16 by 16 is copied, and the
        // cleared columns keep their value.
        copy.resize(worker, W + 8, H); // the common extent is copied
        {
            Kova::RenderWorkerScope scope(worker);
            copy.clearColorTarget(worker);
            copy.copyFromTarget(worker, &source, l);
        }
        EXPECT_EQ(copy.resolutionScale[0], 2.0f);
        EXPECT_EQ(copy.resolutionScale[1], 3.0f);
        EXPECT_EQ(copy.downsampleMultiplier, 2u);
        EXPECT_EQ(copy.horizontalMisalignment, 1u);
        EXPECT_EQ(copy.downsampleMisalignment, 2u);
        // The copy is written back at its own width of 24 words per row.
        const std::vector<uint32_t> result = writeBack(copy, W + 8, H);
        for (uint32_t y = 0; y < H; y++) {
            for (uint32_t x = 0; x < W + 8; x++) {
                // Opaque black (0x0001) where the source does not reach.
                const uint32_t expected = x < W ? memory[y * W + x] : ref::endianSwap(0x0001, 2);
                ASSERT_EQ(result[y * (W + 8) + x], expected) << x << "," << y << " hardware " << hardwareResolve;
            }
        }
    }
    l->hardwareResolve = false;
}

// Every write-back encoding against the reference: sizes, formats, dither patterns, both
// coverage ranges, odd columns and an offset rectangle.
TEST_F(PixelPrograms, WriteColorMatchesTheReference) {
    // The input is 18 by 9, and the written rectangle is 16 by 8 starting at 2, 1.
    constexpr uint32_t W = 16, H = 8, OX = 2, OY = 1;
    constexpr uint32_t TW = W + OX, TH = H + OY;
    std::mt19937 random(77);
    std::vector<uint8_t> colors(TW * TH * 4);
    for (uint8_t& byte : colors) {
        byte = uint8_t(random());
    }
    auto input = texture(TW, TH, RenderFormat::R8G8B8A8_UNORM, 0);
    upload(input.get(), RenderFormat::R8G8B8A8_UNORM, TW, TH, colors.data(), 4);
    struct Case {
        uint32_t siz, fmt, dither;
        bool usesHDR;
    };
    std::vector<Case> cases;
    for (uint32_t dither = 0; dither < 4; dither++) {
        cases.push_back({2, 0, dither, false});
    }
    cases.push_back({2, 0, 1, true});
    cases.push_back({3, 0, 0, false});
    cases.push_back({1, 2, 0, false});
    cases.push_back({1, 4, 0, false});
    cases.push_back({1, 3, 0, false}); // no 8-bit IA encoding: 0
    cases.push_back({2, 3, 0, false}); // 16-bit only for RGBA: 0
    cases.push_back({0, 0, 0, false}); // 4-bit: 0
    // Word indexes use W as the row length, k = py * W + px. The highest is 8 * 16 + 17 = 145, so
    // 162 words leave room past it.
    const uint32_t count = W * (H + OY) + OX + W;
    for (const Case& c : cases) {
        auto output = wordBuffer(std::vector<uint32_t>(count, 0xDEADBEEFu), true);
        auto outputView = output->createBufferFormattedView(RenderFormat::R32_UINT);
        Kova::FbWriteOutputDescriptorSet writeOutput(device());
        writeOutput.descriptorSet->setBuffer(writeOutput.gOutput, output.get(), count * 4, nullptr, outputView.get());
        Kova::FbWriteInputDescriptorSet writeInput(device());
        writeInput.descriptorSet->setTexture(writeInput.gInput, input.get(), RenderTextureLayout::SHADER_READ);
        const FbCommon constants = {{OX, OY}, {W, H}, c.fmt, c.siz, c.dither, 0xC0FFEEu, c.usesHDR ? 1u : 0u};
        dispatchTwoSets(library->fbWriteColor, writeOutput.descriptorSet.get(), writeInput.descriptorSet.get(),
                        &constants, sizeof(constants), 2, 1, {});
        const std::vector<uint32_t> result = words(output.get(), count);
        for (uint32_t y = 0; y < H; y++) {
            for (uint32_t x = 0; x < W; x++) {
                const uint32_t px = x + OX, py = y + OY, k = py * W + px;
                const uint8_t* in = &colors[(py * TW + px) * 4];
                const ref::Color color = {in[0] / 255.0f, in[1] / 255.0f, in[2] / 255.0f, in[3] / 255.0f};
                // The random dither seed is the word index k, computed in the same way as the
                // output position.
                const uint32_t d = ref::ditherValue(c.dither, px, py, ref::initRand(0xC0FFEEu, k));
                // The column's parity is passed to the encoder along with the dither value and HDR
                // flag.
                const uint32_t word = ref::colorToWord(color, c.siz, c.fmt, (px & 1) != 0, d, c.usesHDR);
                // The reference word is byte-swapped by size before being compared with what the
                // program stored.
                ASSERT_EQ(result[k], ref::endianSwap(word, c.siz))
                    << "siz " << c.siz << " fmt " << c.fmt << " dither " << c.dither << " hdr " << c.usesHDR << " at "
                    << px << "," << py;
            }
        }
    }
}

// The decoder of changed words for each size against the reference.
TEST_F(PixelPrograms, ChangedWordsDecodeForEverySize) {
    constexpr uint32_t W = 8, H = 8;
    std::mt19937 random(88);
    std::vector<uint32_t> memory(W * H);
    for (uint32_t& word : memory) {
        word = random();
    }
    auto newBuffer = wordBuffer(memory, false);
    auto newView = newBuffer->createBufferFormattedView(RenderFormat::R32_UINT);
    auto counter = wordBuffer({0}, true);
    auto color = texture(W, H, RenderFormat::R8G8B8A8_UNORM, StorageFlags);
    auto depth = texture(W, H, RenderFormat::R32_FLOAT, StorageFlags);
    auto changed = texture(W, H, RenderFormat::R8_UINT, StorageFlags);
    Kova::FbChangesInputDescriptorSet input(device());
    input.descriptorSet->setBuffer(input.gNewInput, newBuffer.get(), W * H * 4, nullptr, newView.get());
    input.descriptorSet->setBuffer(input.gCurInput, newBuffer.get(), W * H * 4, nullptr, newView.get());
    input.descriptorSet->setBuffer(input.gOutputCount, counter.get(), 4);
    Kova::FbChangesOutputDescriptorSet output(device());
    output.descriptorSet->setTexture(output.gOutputChangeColor, color.get(), RenderTextureLayout::GENERAL);
    output.descriptorSet->setTexture(output.gOutputChangeDepth, depth.get(), RenderTextureLayout::GENERAL);
    output.descriptorSet->setTexture(output.gOutputChangeBoolean, changed.get(), RenderTextureLayout::GENERAL);
    struct Case {
        uint32_t siz, fmt;
    };
    // The cases cover every size, with one or two formats each; combinations the expectations do
    // not list decode to zero.
    for (const Case& c : {Case{0, 0}, Case{1, 2}, Case{1, 3}, Case{2, 0}, Case{2, 3}, Case{3, 0}, Case{3, 4}}) {
        const FbCommon all = {{0, 0}, {W, H}, c.fmt, c.siz, 0, 0, 0};
        dispatchTwoSets(library->fbChangesAll, input.descriptorSet.get(), output.descriptorSet.get(), &all, sizeof(all),
                        1, 1,
                        {{color.get(), RenderTextureLayout::GENERAL},
                         {depth.get(), RenderTextureLayout::GENERAL},
                         {changed.get(), RenderTextureLayout::GENERAL}});
        const std::vector<uint8_t> bytes = readBack(color.get(), RenderFormat::R8G8B8A8_UNORM, W, H, 4);
        for (uint32_t k = 0; k < W * H; k++) {
            const uint32_t s = ref::endianSwap(memory[k], c.siz);
            std::array<uint32_t, 4> expected = {0, 0, 0, 0};
            // Size 1 puts the low byte of the swapped word into all four channels.
            if (c.siz == 1) {
                expected.fill(s & 0xFF);
            } else if (c.siz == 2 && c.fmt == 0) {
                expected = ref::rgba16Bytes(s);
            } else if (c.siz == 3 && c.fmt == 0) {
                // Size 3 with format 0 takes the four bytes of the swapped word, highest first, as
                // red, green, blue and alpha.
                expected = {s >> 24, (s >> 16) & 0xFF, (s >> 8) & 0xFF, s & 0xFF};
            }
            for (uint32_t ch = 0; ch < 4; ch++) {
                ASSERT_EQ(bytes[k * 4 + ch], expected[ch]) << "siz " << c.siz << " fmt " << c.fmt << " word " << k;
            }
        }
    }
}

} // namespace
