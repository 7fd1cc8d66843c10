// Render to RAM on the machine's Vulkan driver: a flushed frame is drawn by the state's own
// framebuffer pass and its colour image is in RDRAM before the flush returns.
#include "kova/display_list.h"
#include "kova/render_worker.h"
#include "kova/shader_cache.h"
#include "kova/shader_library.h"

#include <kova/testing/fake_texture_cache.h>
#include <test_support/display_list_builder.h>

#include <gtest/gtest.h>

#include <xxhash.h>

#include <cstring>
#include <string>

#include "rsp_fixture.h"
#include "vulkan_device.h"

namespace render_to_ram_gpu_test {

using test_support::DisplayListBuilder;

constexpr uint32_t Text = 0x00400000;
constexpr uint32_t Data = 0x00402000;
constexpr uint32_t List = 0x00410000;
constexpr uint32_t Color = 0x00600000;
constexpr uint16_t Red = 0xF801;
constexpr uint16_t Green = 0x07C1;

Kova::dxc::HResult noCompiler(const Kova::dxc::Guid&, const Kova::dxc::Guid&, void**) {
    return Kova::dxc::Fail;
}

class RenderToRAMGPU : public kova_test::RSPTest, public testing::WithParamInterface<uint32_t> {
protected:
    void SetUp() override {
        RSPTest::SetUp();
        if (vulkan.device == nullptr) {
            GTEST_SKIP() << "no Vulkan device";
        }
        device = vulkan.device.get();
        for (uint32_t i = 0; i < 0x40; i++) {
            rdram[Text + i] = uint8_t(i * 3 + 1);
            rdram[Data + i] = uint8_t(i * 11 + 7);
        }
        Kova::GBIDatabase database;
        database.text = {{0x40, XXH3_64bits(rdram + Text, 0x40), {&version}}};
        database.data = {{0x40, XXH3_64bits(rdram + Data, 0x40), {&version}}};
        interpreter = std::make_unique<Kova::DisplayListInterpreter>(database);
        interpreter->setState(state.get());
        multisampling.sampleCount = GetParam();
        library = std::make_unique<Kova::ShaderLibrary>(false, false);
        library->setup(vulkan.renderInterface.get(), device);
        library->setupMultisampling(vulkan.renderInterface.get(), device, multisampling);
        shaderCache = std::make_unique<Kova::ShaderCache>(0, 4, Kova::ShaderCacheHooks{}, noCompiler);
        shaderCache->setup(device, nerith::RenderShaderFormat::SPIRV, library.get(), multisampling);
        worker =
            std::make_unique<Kova::RenderWorker>(device, "Framebuffer Graphics", nerith::RenderCommandListType::DIRECT);
        for (auto& uploader : uploaders) {
            uploader = std::make_unique<Kova::BufferUploader>(device);
        }
        textures = std::make_unique<kova_testing::FakeTextureCache>(device, library.get());
        Kova::StateContext context;
        context.interpreter = interpreter.get();
        context.device = device;
        context.framebufferWorker = worker.get();
        context.shaderLibrary = library.get();
        for (uint32_t i = 0; i < 3; i++) {
            context.uploaders[i] = uploaders[i].get();
        }
        context.workloadQueue = &queue;
        context.shaderCache = shaderCache.get();
        context.textureCache = textures.get();
        state->setup(context);
        state->renderTargetManager.setMultisampling(multisampling);
        state->context.emulatorConfig->renderToRAM = true;
    }

    void TearDown() override {
        if (state != nullptr) {
            state->setWorkloadQueue(nullptr);
        }
        for (Kova::Workload& w : queue.workloads) {
            for (Kova::BufferPair& pair : w.drawBuffers) {
                pair = Kova::BufferPair();
            }
            for (Kova::OutputBuffer& output : w.outputBuffers) {
                output.buffer.reset();
            }
        }
        state.reset();
        textures.reset();
        for (auto& uploader : uploaders) {
            uploader.reset();
        }
        shaderCache.reset();
        worker.reset();
        library.reset();
        RSPTest::TearDown();
    }

    uint16_t pixel(uint32_t x, uint32_t y) const {
        uint16_t v;
        std::memcpy(&v, rdram + ((Color + 2 * (y * 320 + x)) ^ 2), 2);
        return v;
    }

    kova_test::VulkanDevice vulkan{true};
    nerith::RenderDevice* device = nullptr;
    const Kova::GBIVersion version{"F3DEX2 test", Kova::GBIFamily::F3DEX2, {0, 0, 0, 0}, false};
    std::unique_ptr<Kova::DisplayListInterpreter> interpreter;
    nerith::RenderMultisampling multisampling;
    std::unique_ptr<Kova::ShaderLibrary> library;
    std::unique_ptr<Kova::ShaderCache> shaderCache;
    std::unique_ptr<Kova::RenderWorker> worker;
    std::unique_ptr<Kova::BufferUploader> uploaders[3];
    std::unique_ptr<kova_testing::FakeTextureCache> textures;
    Kova::WorkloadQueue queue;
};

// Two fills (red over the image, green over 32 x 32 pixels at (16, 16)): when the flush
// returns, RDRAM holds the drawn words, and the next check of the game's changes finds none.
TEST_P(RenderToRAMGPU, AFlushedFrameIsInRDRAMWhenTheFlushReturns) {
    DisplayListBuilder b;
    b.colorImage(0, 2, 320, Color)
        .scissor(0, 0, 320 << 2, 240 << 2)
        .otherMode(0x300000u | 0xC0u, 0)
        .fillColor((uint32_t(Red) << 16) | Red)
        .fillRect(0, 0, 319 << 2, 239 << 2)
        .fillColor((uint32_t(Green) << 16) | Green)
        .fillRect(16 << 2, 16 << 2, 47 << 2, 47 << 2)
        .fullSync()
        .end();
    b.write(rdram, List);
    rsp().reset();
    interpreter->loadUcodeGBI(Text, Data, true);
    interpreter->processDisplayLists(List, rdram + List);

    for (uint32_t y = 0; y < 240; y++) {
        for (uint32_t x = 0; x < 320; x++) {
            const bool inside = x >= 16 && x < 48 && y >= 16 && y < 48;
            ASSERT_EQ(pixel(x, y), inside ? Green : Red) << x << "," << y;
        }
    }
    ASSERT_TRUE(state->framebufferCheckPending);
    state->checkFramebufferChanges();
    EXPECT_TRUE(state->framebufferDiscards.empty());
    EXPECT_TRUE(state->framebufferOperations.empty());
    EXPECT_NE(state->framebufferManager.find(Color), nullptr);
    for (const std::string& message : kova_test::VulkanDevice::takeValidationMessages()) {
        ADD_FAILURE() << message;
    }
}

INSTANTIATE_TEST_SUITE_P(Samples, RenderToRAMGPU, testing::Values(1u, 4u));

} // namespace render_to_ram_gpu_test
