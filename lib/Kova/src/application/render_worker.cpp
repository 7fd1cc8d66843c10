/*
 * Records and runs GPU work synchronously and fills buffers through a background copy thread.
 * RenderWorker owns a command queue, one command list and a fence. RenderWorkerScope begins the
 * list when built; when destroyed it ends the list, submits it and blocks on the fence.
 * BufferUploader::submit sizes the GPU and upload buffers on the caller's thread, then wakes a
 * thread that copies CPU data into the mapped upload buffers. After waitForUploads, the record
 * methods add barriers and buffer-to-buffer copies for the same batch to a worker's list.
 */
#include "kova/render_worker.h"

#include <cstring>

#include "kova/timing.h"

namespace Kova {

RenderWorker::RenderWorker(nerith::RenderDevice* device, const std::string& name,
                           nerith::RenderCommandListType commandListType)
    : device(device), name(name) {
    commandQueue = device->createCommandQueue(commandListType);
    commandList = commandQueue->createCommandList();
    commandFence = device->createCommandFence();
}

RenderWorker::~RenderWorker() {
    // Released in reverse order of creation: fence, list, then the queue the list came from.
    commandFence.reset();
    commandList.reset();
    commandQueue.reset();
}

void RenderWorker::execute() {
    const nerith::RenderCommandList* lists[] = {commandList.get()};
    // Submits the one list; the fence given here is the one that wait blocks on.
    commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, commandFence.get());
}

void RenderWorker::wait() {
    commandQueue->waitForCommandFence(commandFence.get());
}

RenderWorkerScope::RenderWorkerScope(RenderWorker* worker) : worker(worker) {
    worker->commandList->begin();
}

RenderWorkerScope::~RenderWorkerScope() {
    worker->commandList->end();
    worker->execute();
    worker->wait();
}

BufferUploader::BufferUploader(nerith::RenderDevice* device) : device(device) {
    // Running is set before the thread starts, so that a destructor that comes first
    // still stops it.
    running = true;
    thread = std::thread(&BufferUploader::threadLoop, this);
}

BufferUploader::~BufferUploader() {
    {
        // Cleared under the list mutex: the thread either has not checked the flag yet or
        // is already waiting and gets the wake-up.
        std::lock_guard<std::mutex> lock(listMutex);
        running = false;
    }
    workCondition.notify_all();
    thread.join();
}

uint64_t BufferUploader::capacityFor(uint64_t required) {
    // Grows by half for headroom, is at least 256 bytes and is rounded up to a multiple of 256.
    // Required 1000 gives 1500 and then 1536; required 100 gives 150, which is raised to 256.
    uint64_t capacity = (3 * required) / 2;
    if (capacity < 257) {
        capacity = 256;
    }
    return (capacity + 255) & ~uint64_t(255);
}

void BufferUploader::submit(RenderWorker* worker, const std::vector<BufferUpload>& newUploads) {
    {
        std::lock_guard<std::mutex> lock(listMutex);
        // Taking listMutex also waits for any copy the thread is doing, since the loop holds that
        // mutex while it copies.
        uploads = newUploads;
        prepareBuffers(worker->device);
        std::lock_guard<std::mutex> doneLock(doneMutex);
        busy = true;
    }
    workCondition.notify_all();
}

void BufferUploader::prepareBuffers(nerith::RenderDevice* device) {
    for (BufferUpload& upload : uploads) {
        BufferPair& pair = *upload.target;
        const uint64_t required = upload.end * upload.stride;
        const bool missing = pair.gpuBuffer == nullptr;
        // A pair is rebuilt only when it has no GPU buffer, or when it has data to copy and is too
        // small. A pair that is big enough keeps its buffers and views.
        if (!missing && !(upload.hasData() && pair.capacity < required)) {
            continue;
        }
        // Views refer to the old GPU buffer, so they are dropped with it and rebuilt for each
        // requested format.
        pair.views.clear();
        pair.capacity = capacityFor(required);
        pair.uploadBuffer = device->createBuffer({pair.capacity, nerith::RenderHeapType::UPLOAD, 0, false});
        pair.gpuBuffer =
            device->createBuffer({pair.capacity, nerith::RenderHeapType::DEFAULT, upload.bufferFlags, false});
        if (!pair.uploadBuffer || !pair.gpuBuffer) {
            // The render interface has reported the failure; the pair stays empty and is
            // skipped until a later submit manages to create it.
            pair.uploadBuffer.reset();
            pair.gpuBuffer.reset();
            pair.capacity = 0;
            continue;
        }
        pair.views.reserve(upload.formats.size());
        for (nerith::RenderFormat format : upload.formats) {
            pair.views.push_back(pair.gpuBuffer->createBufferFormattedView(format));
        }
        // A new buffer holds nothing: the whole range is copied.
        upload.start = 0;
    }
}

void BufferUploader::waitForUploads() {
    std::unique_lock<std::mutex> lock(doneMutex);
    doneCondition.wait(lock, [this] { return !busy; });
}

void BufferUploader::recordBarriers(RenderWorker* worker, nerith::RenderBarrierStages stages,
                                    nerith::RenderBufferAccessBits access) {
    thread_local std::vector<nerith::RenderBufferBarrier> barriers;
    barriers.clear();
    for (const BufferUpload& upload : uploads) {
        // Uses the same filter as recordCopies, so exactly the buffers that get copied are
        // transitioned.
        if (upload.hasData() && upload.target->gpuBuffer) {
            barriers.push_back({upload.target->gpuBuffer.get(), access});
        }
    }
    if (!barriers.empty()) {
        worker->commandList->barriers(stages, barriers.data(), uint32_t(barriers.size()), nullptr, 0);
    }
}

void BufferUploader::recordBarriersBeforeCopy(RenderWorker* worker) {
    recordBarriers(worker, nerith::RenderBarrierStage::COPY, nerith::RenderBufferAccess::WRITE);
}

void BufferUploader::recordCopies(RenderWorker* worker) {
    for (const BufferUpload& upload : uploads) {
        if (!upload.hasData() || !upload.target->gpuBuffer) {
            continue;
        }
        // Source and destination use the same byte offset, which is the element range [start, end)
        // times stride. For example, start 2, end 5 and stride 16 copy 48 bytes from offset 32.
        const uint64_t offset = upload.start * upload.stride;
        worker->commandList->copyBufferRegion({upload.target->gpuBuffer.get(), offset},
                                              {upload.target->uploadBuffer.get(), offset},
                                              (upload.end - upload.start) * upload.stride);
    }
}

void BufferUploader::recordBarriersAfterCopy(RenderWorker* worker) {
    recordBarriers(worker, nerith::RenderBarrierStage::ALL, nerith::RenderBufferAccess::READ);
}

void BufferUploader::threadLoop() {
    setCurrentThreadName("Kova Buffer");
    while (running) {
        std::unique_lock<std::mutex> lock(listMutex);
        workCondition.wait(lock, [this] { return !running || busy; });
        if (running) {
            for (const BufferUpload& upload : uploads) {
                if (!upload.hasData() || !upload.target->uploadBuffer) {
                    continue;
                }
                const uint64_t begin = upload.start * upload.stride;
                const uint64_t end = upload.end * upload.stride;
                nerith::RenderBuffer* buffer = upload.target->uploadBuffer.get();
                uint8_t* mapped = static_cast<uint8_t*>(buffer->map(0, nullptr));
                if (mapped == nullptr) {
                    continue;
                }
                // Only the changed byte range is copied, to the same offset it has in the source
                // data.
                std::memcpy(mapped + begin, static_cast<const uint8_t*>(upload.data) + begin, end - begin);
                const nerith::RenderRange written = {begin, end};
                buffer->unmap(0, &written);
            }
        }
        {
            std::lock_guard<std::mutex> doneLock(doneMutex);
            // Cleared even when stopping, so waiters are released. A mapping failure skips that
            // upload but still ends the batch.
            busy = false;
        }
        doneCondition.notify_all();
    }
}

} // namespace Kova
