// The state's checks for framebuffers that the game changed in RDRAM by CPU: at the start
// of a display-list batch (every tracked framebuffer) and at a screen update (the one the
// VI shows).
#include <kova/render_worker.h>
#include <kova/state.h>

namespace Kova {

void State::checkFramebufferChanges() {
    if (!framebufferCheckPending) {
        return;
    }
    Workload& workload = currentWorkload();
    framebufferManager.snapshotRAM(workload.ramSnapshot, rdram, workload.currentFramebufferPairIndex());
    framebufferManager.collectChangedRAM(rdram, changedFramebuffers, true);
    RenderWorker* worker = context.framebufferWorker;
    const ShaderLibrary* library = context.shaderLibrary;
    if (!changedFramebuffers.empty() && worker != nullptr && library != nullptr) {
        RenderWorkerScope scope(worker);
        framebufferManager.uploadChangedRAM(worker, changedFramebuffers.data(), uint32_t(changedFramebuffers.size()),
                                            workload.scratchTextures, rdram, true, framebufferOperations,
                                            framebufferDiscards, library);
    }
    // The records are gone after the discard.
    changedFramebuffers.clear();
    framebufferManager.discardFramebuffers(framebufferDiscards);
    framebufferCheckPending = false;
}

bool State::checkDisplayedFramebuffer(const VI& vi, ScratchTexturePool& pool, std::mutex& poolMutex,
                                      std::vector<FramebufferOperation>& operations) {
    RenderWorker* worker = context.framebufferWorker;
    const ShaderLibrary* library = context.shaderLibrary;
    if (!vi.isVisible() || worker == nullptr || library == nullptr) {
        return false;
    }
    Framebuffer* record = framebufferManager.find(vi.fbAddress());
    if (record == nullptr || record->width != vi.outputSize().width || record->siz != vi.fbSiz()) {
        return false;
    }
    const uint64_t hash = framebufferManager.hashRAM(*record, rdram);
    if (hash == record->RAMHash) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(poolMutex);
        RenderWorkerScope scope(worker);
        // Only the latest upload is kept as the comparison base: the displayed framebuffer
        // may be uploaded at every screen update without a frame that resets its uploader.
        record->uploader.resetFrame();
        thread_local std::vector<uint32_t> discards;
        Framebuffer* const records[1] = {record};
        framebufferManager.uploadChangedRAM(worker, records, 1, pool, rdram, false, operations, discards, library);
        discards.clear();
        const float scale[2] = {1.0f, 1.0f};
        framebufferManager.prepareAndRecordOperations(worker, pool, nullptr, library, context.textureCache, operations,
                                                      renderTargetManager, scale, 0, submissionFrame);
    }
    record->RAMHash = hash;
    return true;
}

} // namespace Kova
