/*
 * A fake render device for the texture tests: its buffers and textures record what is done with
 * them, and its queues turn each submission into a record. Each submission gathers the copies and
 * dispatches recorded on its command lists. Recorded textures enter a shared live set when made
 * and leave it when destroyed, so barriers that name a destroyed texture can be counted.
 * Submissions wait under the device mutex until takeSubmissions collects them, and an optional
 * onSubmit callback sees each one as it is submitted.
 */
#include "recording_device.h"

namespace kova_test {

namespace {

// Fences and semaphores hold no state, and waiting on a fence returns at once.
class RecordingFence : public nerith::RenderCommandFence {};
class RecordingSemaphore : public nerith::RenderCommandSemaphore {};

// Pools forward to the device, so pooled resources are recorded in the same lists.
class RecordingPool : public nerith::RenderPool {
public:
    explicit RecordingPool(RecordingDevice* device) : device(device) {}
    std::unique_ptr<nerith::RenderBuffer> createBuffer(const nerith::RenderBufferDesc& desc) override {
        return device->createBuffer(desc);
    }
    std::unique_ptr<nerith::RenderTexture> createTexture(const nerith::RenderTextureDesc& desc) override {
        return device->createTexture(desc);
    }

private:
    RecordingDevice* device;
};

class RecordingQueue : public nerith::RenderCommandQueue {
public:
    RecordingQueue(RecordingDevice* device, nerith::RenderCommandListType type) : device(device), type(type) {}
    std::unique_ptr<nerith::RenderCommandList> createCommandList() override {
        // Each list gets the device's live set, so its barriers can check whether their textures
        // still exist.
        return std::make_unique<RecordingCommandList>(device->live);
    }
    std::unique_ptr<nerith::RenderSwapChain> createSwapChain(const nerith::RenderSwapChainDesc&) override {
        return nullptr;
    }
    // Only the semaphore counts and whether a fence was passed are kept; nothing is waited on or
    // signalled.
    void executeCommandLists(const nerith::RenderCommandList** lists, uint32_t listCount,
                             nerith::RenderCommandSemaphore**, uint32_t waitCount, nerith::RenderCommandSemaphore**,
                             uint32_t signalCount, nerith::RenderCommandFence* fence) override {
        RecordedSubmission submission;
        submission.type = type;
        submission.waitSemaphores = waitCount;
        submission.signalSemaphores = signalCount;
        submission.signalsFence = fence != nullptr;
        for (uint32_t i = 0; i < listCount; i++) {
            // The fake lists are the queue's own: what they recorded moves to the submission.
            auto* list = const_cast<RecordingCommandList*>(dynamic_cast<const RecordingCommandList*>(lists[i]));
            // A list of any other type fails the cast and adds nothing.
            if (list != nullptr) {
                submission.copies.insert(submission.copies.end(), list->copies.begin(), list->copies.end());
                submission.dispatches += list->dispatches;
                // Clearing after the move keeps a reused list from reporting the same commands in
                // a later submission.
                list->copies.clear();
                list->barrierCalls.clear();
                list->dispatches = 0;
            }
        }
        {
            std::lock_guard<std::mutex> lock(device->mutex);
            device->submissions.push_back(submission);
        }
        // Runs after the lock is released, so the callback can call takeSubmissions without
        // deadlocking.
        if (device->onSubmit) {
            device->onSubmit(submission);
        }
    }
    void waitForCommandFence(nerith::RenderCommandFence*) override {}

private:
    RecordingDevice* device;
    nerith::RenderCommandListType type;
};

} // namespace

// Joining the shared set on construction and leaving it on destruction keeps the set equal to the
// textures still alive; the shared pointer keeps the set itself alive as long as any texture or
// list holds it.
RecordedTexture::RecordedTexture(const nerith::RenderTextureDesc& desc, std::shared_ptr<LiveTextures> live)
    : desc(desc), live(std::move(live)) {
    std::lock_guard<std::mutex> lock(this->live->mutex);
    this->live->textures.insert(this);
}

RecordedTexture::~RecordedTexture() {
    std::lock_guard<std::mutex> lock(live->mutex);
    live->textures.erase(this);
}

// Every call is recorded with copies of its texture barriers, and buffer barriers are ignored.
// When a live set is present, each barrier on a texture no longer in it raises
// barriersOnDeletedTextures.
void RecordingCommandList::barriers(nerith::RenderBarrierStages stages, const nerith::RenderBufferBarrier*, uint32_t,
                                    const nerith::RenderTextureBarrier* textureBarriers, uint32_t count) {
    barrierCalls.push_back({stages, std::vector<nerith::RenderTextureBarrier>(textureBarriers, textureBarriers + count)});
    if (live == nullptr) {
        return;
    }
    std::lock_guard<std::mutex> lock(live->mutex);
    for (uint32_t i = 0; i < count; i++) {
        if (live->textures.count(textureBarriers[i].texture) == 0) {
            live->barriersOnDeletedTextures++;
        }
    }
}

// Swaps the stored list out under the lock, so each submission is returned once.
std::vector<RecordedSubmission> RecordingDevice::takeSubmissions() {
    std::lock_guard<std::mutex> lock(mutex);
    std::vector<RecordedSubmission> taken;
    taken.swap(submissions);
    return taken;
}

// The device keeps the raw pointer while the caller owns the texture.
std::unique_ptr<nerith::RenderTexture> RecordingDevice::createTexture(const nerith::RenderTextureDesc& desc) {
    auto texture = std::make_unique<RecordedTexture>(desc, live);
    std::lock_guard<std::mutex> lock(mutex);
    textures.push_back(texture.get());
    return texture;
}

std::unique_ptr<nerith::RenderBuffer> RecordingDevice::createBuffer(const nerith::RenderBufferDesc& desc) {
    auto buffer = std::make_unique<RecordedBuffer>(desc);
    std::lock_guard<std::mutex> lock(mutex);
    buffers.push_back(buffer.get());
    return buffer;
}

std::unique_ptr<nerith::RenderDescriptorSet>
RecordingDevice::createDescriptorSet(const nerith::RenderDescriptorSetDesc&) {
    return std::make_unique<RecordedDescriptorSet>();
}

std::unique_ptr<nerith::RenderCommandQueue> RecordingDevice::createCommandQueue(nerith::RenderCommandListType type) {
    return std::make_unique<RecordingQueue>(this, type);
}

std::unique_ptr<nerith::RenderPool> RecordingDevice::createPool(const nerith::RenderPoolDesc&) {
    return std::make_unique<RecordingPool>(this);
}

std::unique_ptr<nerith::RenderCommandFence> RecordingDevice::createCommandFence() {
    return std::make_unique<RecordingFence>();
}

std::unique_ptr<nerith::RenderCommandSemaphore> RecordingDevice::createCommandSemaphore() {
    return std::make_unique<RecordingSemaphore>();
}

// Texture code creates nothing else; these give null so that a stray call shows up.
std::unique_ptr<nerith::RenderShader> RecordingDevice::createShader(const void*, uint64_t, const char*,
                                                                    nerith::RenderShaderFormat) {
    return nullptr;
}
std::unique_ptr<nerith::RenderSampler> RecordingDevice::createSampler(const nerith::RenderSamplerDesc&) {
    return nullptr;
}
std::unique_ptr<nerith::RenderPipeline>
RecordingDevice::createComputePipeline(const nerith::RenderComputePipelineDesc&) {
    return nullptr;
}
std::unique_ptr<nerith::RenderPipeline>
RecordingDevice::createGraphicsPipeline(const nerith::RenderGraphicsPipelineDesc&) {
    return nullptr;
}
std::unique_ptr<nerith::RenderPipeline>
RecordingDevice::createRaytracingPipeline(const nerith::RenderRaytracingPipelineDesc&, const nerith::RenderPipeline*) {
    return nullptr;
}
std::unique_ptr<nerith::RenderAccelerationStructure>
RecordingDevice::createAccelerationStructure(const nerith::RenderAccelerationStructureDesc&) {
    return nullptr;
}
std::unique_ptr<nerith::RenderPipelineLayout>
RecordingDevice::createPipelineLayout(const nerith::RenderPipelineLayoutDesc&) {
    return nullptr;
}
std::unique_ptr<nerith::RenderFramebuffer> RecordingDevice::createFramebuffer(const nerith::RenderFramebufferDesc&) {
    return nullptr;
}
std::unique_ptr<nerith::RenderQueryPool> RecordingDevice::createQueryPool(uint32_t) {
    return nullptr;
}

} // namespace kova_test
