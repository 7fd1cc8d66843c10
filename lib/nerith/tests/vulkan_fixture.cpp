/*
 * Test support for running the renderer's Vulkan backend on the machine's driver with validation
 * turned on. validatedOptions routes every validation message into one process-wide ValidationLog.
 * The VulkanTest fixture makes one interface and device per test suite, and drains the log after
 * each test and again after the suite is torn down, turning each message into a test failure.
 * samplerDesc and pipelineDesc give filled-in descriptions that tests then change field by field.
 */
#include "vulkan_fixture.h"

namespace nerith_test {

void ValidationLog::add(const char* message) {
    // The mutex makes add and take exclusive, so a message arriving during a take is neither lost
    // nor split.
    std::lock_guard<std::mutex> lock(mutex);
    messages.emplace_back(message);
}

std::vector<std::string> ValidationLog::take() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<std::string> result;
    // Swapping hands back everything collected so far and leaves the log empty, so each message is
    // reported once.
    result.swap(messages);
    return result;
}

nerith::RenderSamplerDesc samplerDesc() {
    using namespace nerith;
    RenderSamplerDesc desc;
    desc.minFilter = RenderFilter::LINEAR;
    desc.magFilter = RenderFilter::LINEAR;
    desc.mipmapMode = RenderMipmapMode::LINEAR;
    desc.addressU = RenderTextureAddressMode::CLAMP;
    desc.addressV = RenderTextureAddressMode::CLAMP;
    desc.addressW = RenderTextureAddressMode::CLAMP;
    desc.maxAnisotropy = 16;
    desc.comparisonFunction = RenderComparisonFunction::NEVER;
    desc.borderColor = RenderBorderColor::OPAQUE_BLACK;
    // This is the largest finite float, so the sampler places no upper limit on the level of
    // detail.
    desc.maxLOD = 3.402823466e+38f;
    desc.shaderVisibility = RenderShaderVisibility::ALL;
    return desc;
}

nerith::RenderGraphicsPipelineDesc pipelineDesc() {
    using namespace nerith;
    RenderGraphicsPipelineDesc desc;
    desc.depthFunction = RenderComparisonFunction::ALWAYS;
    desc.stencilReadMask = 0xFF;
    desc.stencilWriteMask = 0xFF;
    // Both stencil faces keep every value and always pass, so stencil has no effect even if a test
    // turns it on.
    for (RenderStencilOpDesc* face : {&desc.stencilFrontFace, &desc.stencilBackFace}) {
        *face = {RenderStencilOp::KEEP, RenderStencilOp::KEEP, RenderStencilOp::KEEP, RenderComparisonFunction::ALWAYS};
    }
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_LIST;
    desc.cullMode = RenderCullMode::NONE;
    desc.frontFace = RenderFrontFace::CLOCKWISE;
    for (RenderBlendDesc& blend : desc.renderTargetBlend) {
        // Blending is disabled with ONE/ZERO factors, so the source colour is written as is to
        // every channel of every target.
        blend = {false,
                 RenderBlend::ONE,
                 RenderBlend::ZERO,
                 RenderBlendOperation::ADD,
                 RenderBlend::ONE,
                 RenderBlend::ZERO,
                 RenderBlendOperation::ADD,
                 RenderColorWrite::ALL};
    }
    desc.logicOp = RenderLogicOperation::NOOP;
    return desc;
}

ValidationLog& validationLog() {
    // A function-local static is built on first use and outlives the suites, so the callback never
    // writes to a destroyed log.
    static ValidationLog log;
    return log;
}

nerith::VulkanInterfaceOptions validatedOptions() {
    nerith::VulkanInterfaceOptions options;
    options.validation = true;
    options.validationMessage = [](const char* message) { validationLog().add(message); };
    return options;
}

std::unique_ptr<nerith::RenderInterface> VulkanTest::renderInterface;
std::unique_ptr<nerith::RenderDevice> VulkanTest::device;

void VulkanTest::SetUpTestSuite() {
    renderInterface = nerith::CreateVulkanInterface(validatedOptions());
    // The device is made only when the interface exists; SetUp then fails each test cleanly
    // instead of dereferencing null.
    if (renderInterface) {
        device = renderInterface->createDevice();
    }
}

void VulkanTest::TearDownTestSuite() {
    // The device goes before the interface it came from.
    device.reset();
    renderInterface.reset();
    // Messages raised while the device and interface are destroyed come after the last TearDown,
    // so they are reported here, outside any one test.
    for (const std::string& message : validationLog().take()) {
        ADD_FAILURE() << "validation: " << message;
    }
}

void VulkanTest::SetUp() {
    ASSERT_NE(renderInterface, nullptr);
    ASSERT_NE(device, nullptr);
}

void VulkanTest::TearDown() {
    // Messages raised during the test that just ran are charged to that test.
    for (const std::string& message : validationLog().take()) {
        ADD_FAILURE() << "validation: " << message;
    }
}

} // namespace nerith_test
