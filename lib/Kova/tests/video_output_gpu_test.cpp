// The VI image drawn into a window-sized target on the Vulkan driver: placed with black
// bars, the sampler set rebuilt only when the filtering changes between nearest and linear.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include <kova/descriptor_sets.h>
#include <kova/render_worker.h>
#include <kova/shader_library.h>
#include <kova/video_output.h>

#include "vulkan_device.h"

namespace video_output_gpu_test {

using nerith::RenderFormat;
using nerith::RenderTextureLayout;

// Only the size of the window matters to the placement.
class SizedSwapChain final : public nerith::RenderSwapChain {
public:
    // Only the width and height carry values. Every other override returns false, zero, null or an
    // empty value.
    SizedSwapChain(uint32_t width, uint32_t height) : width(width), height(height) {}
    bool present(uint32_t, nerith::RenderCommandSemaphore**, uint32_t) override { return false; }
    void wait() override {}
    bool resize() override { return false; }
    bool needsResize() const override { return false; }
    void setVsyncEnabled(bool) override {}
    bool isVsyncEnabled() const override { return false; }
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    nerith::RenderTexture* getTexture(uint32_t) override { return nullptr; }
    uint32_t getTextureCount() const override { return 0; }
    bool acquireTexture(nerith::RenderCommandSemaphore*, uint32_t*) override { return false; }
    nerith::RenderWindow getWindow() const override { return {}; }
    bool isEmpty() const override { return false; }
    uint32_t getRefreshRate() const override { return 0; }

    uint32_t width, height;
};

// Status 3 selects 32-bit pixels. The horizontal span equals the width and the vertical span is 2
// * (height - 2), so the height must be at least 2 to keep the unsigned subtraction from wrapping.
Kova::VI makeVI(uint32_t width, uint32_t height) {
    Kova::VI vi;
    vi.status = 0x3;
    vi.width = width;
    vi.hVideo = (108u << 16) | (108u + width);
    vi.vVideo = (37u << 16) | (37u + 2 * (height - 2));
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    return vi;
}

// One Vulkan device, shader library and worker are shared by the whole suite. When no device is
// available, the suite setup stops early and leaves the library and worker null, and each test's
// SetUp then fails its assert before it can use them. TearDownTestSuite deletes in the reverse
// order of creation, so the worker and library go before the device they were built on.
class VideoOutputGpu : public ::testing::Test {
protected:
    // The target is a 64x32 window, twice as wide as it is tall.
    static constexpr uint32_t W = 64, H = 32;

    static void SetUpTestSuite() {
        vulkan = new kova_test::VulkanDevice(true);
        if (vulkan->device == nullptr) {
            return;
        }
        library = new Kova::ShaderLibrary(false, false);
        library->setup(vulkan->renderInterface.get(), vulkan->device.get());
        worker = new Kova::RenderWorker(vulkan->device.get(), "Test Worker", nerith::RenderCommandListType::DIRECT);
    }
    static void TearDownTestSuite() {
        delete worker;
        delete library;
        delete vulkan;
    }
    void SetUp() override { ASSERT_NE(vulkan->device, nullptr); }
    // Validation messages gathered during a test turn into failures of that test.
    void TearDown() override {
        for (const std::string& message : kova_test::VulkanDevice::takeValidationMessages()) {
            ADD_FAILURE() << "validation: " << message;
        }
    }

    static nerith::RenderDevice* device() { return vulkan->device.get(); }
    static nerith::RenderCommandList* list() { return worker->commandList.get(); }

    static std::unique_ptr<nerith::RenderTexture> texture(uint32_t width, uint32_t height, RenderFormat format,
                                                          nerith::RenderTextureFlags flags) {
        return device()->createTexture(nerith::RenderTextureDesc::Texture2D(width, height, format, flags));
    }

    // A 320x240 image (the drawn target of a 320x240 output) of one colour (RGBA 255, 128, 0).
    std::unique_ptr<nerith::RenderTexture> orangeImage() {
        // The image is filled through an upload-heap staging buffer and copied with a row length
        // of 320 texels. It is then moved to SHADER_READ so that the renderer can sample it.
        auto image = texture(320, 240, RenderFormat::R8G8B8A8_UNORM, 0);
        std::vector<uint8_t> texels(320 * 240 * 4);
        for (size_t i = 0; i < texels.size(); i += 4) {
            texels[i] = 255;
            texels[i + 1] = 128;
            texels[i + 2] = 0;
            texels[i + 3] = 255;
        }
        auto staging = device()->createBuffer({texels.size(), nerith::RenderHeapType::UPLOAD, 0, false});
        std::memcpy(staging->map(), texels.data(), texels.size());
        staging->unmap();
        // The scope is declared after the staging buffer, so on return it closes before the
        // staging buffer is destroyed.
        Kova::RenderWorkerScope scope(worker);
        nerith::RenderTextureBarrier toCopy = {image.get(), RenderTextureLayout::COPY_DEST};
        list()->barriers(nerith::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
        list()->copyTextureRegion(nerith::RenderTextureCopyLocation::Subresource(image.get()),
                                  nerith::RenderTextureCopyLocation::PlacedFootprint(
                                      staging.get(), RenderFormat::R8G8B8A8_UNORM, 320, 240, 1, 320));
        nerith::RenderTextureBarrier toRead = {image.get(), RenderTextureLayout::SHADER_READ};
        list()->barriers(nerith::RenderBarrierStage::ALL, nullptr, 0, &toRead, 1);
        return image;
    }

    // Clears the target to black, draws through the renderer and reads the result back as
    // B8G8R8A8 bytes; `drawn` tells whether the renderer recorded a draw.
    std::vector<uint8_t> draw(Kova::VideoOutputRenderer& renderer, const nerith::RenderTexture* image,
                              const Kova::VI& vi, uint32_t filtering, bool& drawn) {
        // A fresh target is made on each call and cleared to black, so any pixel the renderer
        // leaves untouched reads as black.
        auto target = texture(W, H, RenderFormat::B8G8R8A8_UNORM, nerith::RenderTextureFlag::RENDER_TARGET);
        const nerith::RenderTexture* attachments[] = {target.get()};
        nerith::RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = attachments;
        framebufferDesc.colorAttachmentsCount = 1;
        auto framebuffer = device()->createFramebuffer(framebufferDesc);
        SizedSwapChain swapChain(W, H);
        {
            Kova::RenderWorkerScope scope(worker);
            nerith::RenderTextureBarrier toColor = {target.get(), RenderTextureLayout::COLOR_WRITE};
            list()->barriers(nerith::RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
            list()->setFramebuffer(framebuffer.get());
            list()->clearColor(0, {0.0f, 0.0f, 0.0f, 1.0f});
            Kova::VideoOutputRenderer::OutputParams params;
            params.device = device();
            params.commandList = list();
            params.texture = image;
            params.swapChain = &swapChain;
            params.shaderLibrary = library;
            params.textureWidth = 320;
            params.textureHeight = 240;
            params.filtering = filtering;
            params.vi = vi;
            // The renderer's result is passed back through drawn. The framebuffer is unbound
            // afterwards, while the scope is still open.
            drawn = renderer.render(params);
            list()->setFramebuffer(nullptr);
        }
        // At four bytes per texel the readback holds 64 * 32 * 4 = 8192 bytes.
        const uint64_t size = W * H * 4;
        auto readback = device()->createBuffer({size, nerith::RenderHeapType::READBACK, 0, false});
        {
            Kova::RenderWorkerScope scope(worker);
            nerith::RenderTextureBarrier toCopy = {target.get(), RenderTextureLayout::COPY_SOURCE};
            list()->barriers(nerith::RenderBarrierStage::COPY, nullptr, 0, &toCopy, 1);
            // The copy is recorded in a second scope, and the mapped bytes are read only after
            // that scope has closed.
            list()->copyTextureRegion(nerith::RenderTextureCopyLocation::PlacedFootprint(
                                          readback.get(), RenderFormat::B8G8R8A8_UNORM, W, H, 1, W),
                                      nerith::RenderTextureCopyLocation::Subresource(target.get()));
        }
        std::vector<uint8_t> bytes(size);
        std::memcpy(bytes.data(), readback->map(), size);
        readback->unmap();
        return bytes;
    }

    // The offset of a texel is (y * 64 + x) * 4. The B8G8R8A8 bytes are reordered into red, green
    // and blue.
    static std::array<int, 3> rgb(const std::vector<uint8_t>& bytes, uint32_t x, uint32_t y) {
        const uint8_t* p = &bytes[(y * W + x) * 4];
        return {p[2], p[1], p[0]};
    }

    static kova_test::VulkanDevice* vulkan;
    static Kova::ShaderLibrary* library;
    static Kova::RenderWorker* worker;
};

// The static members start null; the suite setup fills them.
kova_test::VulkanDevice* VideoOutputGpu::vulkan = nullptr;
Kova::ShaderLibrary* VideoOutputGpu::library = nullptr;
Kova::RenderWorker* VideoOutputGpu::worker = nullptr;

// The image's height fills the window's 32 rows, so its width is 32 * 4 / 3 = 42.67, and it is
// centred at (64 - 42.67) / 2 = 10.67. The columns checked sit just outside and inside the edges
// at 10.67 and 53.33, on the top, middle and bottom rows.
TEST_F(VideoOutputGpu, FourByThreeImageInAWideWindowGetsBarsLeftAndRight) {
    auto image = orangeImage();
    Kova::VideoOutputRenderer renderer;
    bool drawn = false;
    // 320x240 in 64x32: the image is 42.67 wide, from x 10.67 to 53.33.
    const std::vector<uint8_t> bytes = draw(renderer, image.get(), makeVI(320, 240), 0, drawn);
    ASSERT_TRUE(drawn);
    const std::array<int, 3> black = {0, 0, 0};
    const std::array<int, 3> orange = {255, 128, 0};
    for (uint32_t y : {0u, 15u, 31u}) {
        for (uint32_t x : {0u, 9u, 54u, 63u}) {
            EXPECT_EQ(rgb(bytes, x, y), black) << x << "," << y;
        }
        for (uint32_t x : {11u, 32u, 52u}) {
            EXPECT_EQ(rgb(bytes, x, y), orange) << x << "," << y;
        }
    }
}

TEST_F(VideoOutputGpu, UnprogrammedVIDrawsNothing) {
    auto image = orangeImage();
    Kova::VideoOutputRenderer renderer;
    bool drawn = true;
    // A default-constructed VI is not drawn: the target stays black in every texel and no
    // descriptor set is created.
    const std::vector<uint8_t> bytes = draw(renderer, image.get(), Kova::VI{}, 1, drawn);
    EXPECT_FALSE(drawn);
    for (uint32_t i = 0; i < W * H; i++) {
        ASSERT_EQ(rgb(bytes, i % W, i / W), (std::array<int, 3>{0, 0, 0})) << i;
    }
    EXPECT_EQ(renderer.descriptorSet, nullptr);
}

TEST_F(VideoOutputGpu, SamplerSetFollowsTheFiltering) {
    auto image = orangeImage();
    Kova::VideoOutputRenderer renderer;
    bool drawn = false;
    // Filtering 1 selects the linear border sampler and builds the set.
    draw(renderer, image.get(), makeVI(320, 240), 1, drawn);
    ASSERT_TRUE(drawn);
    const Kova::VideoInterfaceDescriptorSet* linearSet = renderer.descriptorSet.get();
    EXPECT_EQ(renderer.descriptorSetSampler, library->linearSamplers.borderBorder.get());
    // Pixel scaling uses the same sampler: the set stays.
    const std::vector<uint8_t> bytes = draw(renderer, image.get(), makeVI(320, 240), 2, drawn);
    EXPECT_EQ(renderer.descriptorSet.get(), linearSet);
    EXPECT_EQ(rgb(bytes, 32, 16), (std::array<int, 3>{255, 128, 0}));
    // Filtering 0 switches to the nearest border sampler, which the renderer records as its
    // current sampler.
    draw(renderer, image.get(), makeVI(320, 240), 0, drawn);
    EXPECT_EQ(renderer.descriptorSetSampler, library->nearestSamplers.borderBorder.get());
}

} // namespace video_output_gpu_test
