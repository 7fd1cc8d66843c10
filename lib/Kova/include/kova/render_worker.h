#pragma once

// A named unit of GPU submission (one queue, one command list, one fence) and the
// uploader that moves arrays of CPU data into GPU buffers on its own thread.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nerith/rhi.h>

namespace Kova {

class RenderWorker {
public:
    RenderWorker(nerith::RenderDevice* device, const std::string& name, nerith::RenderCommandListType commandListType);
    ~RenderWorker();
    RenderWorker(const RenderWorker&) = delete;
    RenderWorker& operator=(const RenderWorker&) = delete;

    // Submits the command list; the worker's fence is signalled when the GPU is done.
    void execute();
    // Waits for the fence of the last `execute`.
    void wait();

    nerith::RenderDevice* device;
    std::string name;
    std::unique_ptr<nerith::RenderCommandQueue> commandQueue;
    std::unique_ptr<nerith::RenderCommandList> commandList;
    std::unique_ptr<nerith::RenderCommandFence> commandFence;
};

// Begins the worker's command list; at the end of the scope ends it, executes it and
// waits for the GPU.
class RenderWorkerScope {
public:
    explicit RenderWorkerScope(RenderWorker* worker);
    ~RenderWorkerScope();
    RenderWorkerScope(const RenderWorkerScope&) = delete;
    RenderWorkerScope& operator=(const RenderWorkerScope&) = delete;

private:
    RenderWorker* worker;
};

// An upload buffer and the GPU buffer it is copied into, owned by the keeper of the data.
struct BufferPair {
    std::unique_ptr<nerith::RenderBuffer> uploadBuffer;
    std::unique_ptr<nerith::RenderBuffer> gpuBuffer;
    std::vector<std::unique_ptr<nerith::RenderBufferFormattedView>> views;
    uint64_t capacity = 0;
};

// One array to upload: elements [start, end) of `data` into `target`, whose buffers must
// hold `end` elements.
struct BufferUpload {
    const void* data = nullptr;
    uint64_t start = 0;
    uint64_t end = 0;
    uint64_t stride = 0;
    nerith::RenderBufferFlags bufferFlags = 0;
    std::vector<nerith::RenderFormat> formats;
    BufferPair* target = nullptr;

    bool hasData() const { return data != nullptr && start < end; }
};

class BufferUploader {
public:
    explicit BufferUploader(nerith::RenderDevice* device);
    ~BufferUploader();
    BufferUploader(const BufferUploader&) = delete;
    BufferUploader& operator=(const BufferUploader&) = delete;

    // Creates or grows the target pairs on the calling thread and hands the copies to the
    // upload thread.
    void submit(RenderWorker* worker, const std::vector<BufferUpload>& uploads);
    // Returns once the upload thread has copied everything submitted.
    void waitForUploads();
    void recordBarriersBeforeCopy(RenderWorker* worker);
    void recordCopies(RenderWorker* worker);
    void recordBarriersAfterCopy(RenderWorker* worker);

    // Capacity in bytes of a pair recreated for `required` bytes: 1.5 times the need in
    // multiples of 256 bytes, at least 256.
    static uint64_t capacityFor(uint64_t required);

private:
    void prepareBuffers(nerith::RenderDevice* device);
    void recordBarriers(RenderWorker* worker, nerith::RenderBarrierStages stages,
                        nerith::RenderBufferAccessBits access);
    void threadLoop();

    std::thread thread;
    std::atomic<bool> running{false};
    bool busy = false;
    std::mutex listMutex;
    std::mutex doneMutex;
    std::condition_variable workCondition;
    std::condition_variable doneCondition;
    nerith::RenderDevice* device;
    std::vector<BufferUpload> uploads;
};

} // namespace Kova
