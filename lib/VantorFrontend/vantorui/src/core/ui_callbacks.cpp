#include "vantorui/ui_callbacks.h"

#include <atomic>
#include <cstdio>

#include <concurrentqueue/concurrentqueue.h>

namespace vantorui {
namespace {

moodycamel::ConcurrentQueue<QueuedCallback>& callback_queue() {
    static moodycamel::ConcurrentQueue<QueuedCallback> queue(kMaxQueuedCallbacks);
    return queue;
}

// Records waiting (counted before they are enqueued, so the bound holds across
// producers), and whether the drops of the current full spell were reported.
std::atomic<size_t> g_waiting{0};
std::atomic<bool> g_drop_reported{false};

} // namespace

void queue_callback(ResourceId resource, const Event& event, const UICallback& callback) {
    if (g_waiting.fetch_add(1, std::memory_order_acq_rel) >= kMaxQueuedCallbacks) {
        g_waiting.fetch_sub(1, std::memory_order_acq_rel);
        if (!g_drop_reported.exchange(true)) {
            std::fprintf(stderr, "Mod UI callbacks are not being run; further events for them are dropped\n");
        }
        return;
    }
    if (!callback_queue().enqueue(QueuedCallback{resource, event, callback})) {
        // Memory exhausted: the record is lost; the element's own handling goes on.
        g_waiting.fetch_sub(1, std::memory_order_acq_rel);
    }
}

bool try_take_queued_callback(QueuedCallback& out) {
    if (!callback_queue().try_dequeue(out)) {
        return false;
    }
    g_waiting.fetch_sub(1, std::memory_order_acq_rel);
    g_drop_reported.store(false);
    return true;
}

} // namespace vantorui
