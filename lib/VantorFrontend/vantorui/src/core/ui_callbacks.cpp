#include "vantorui/ui_callbacks.h"

#include <concurrentqueue/concurrentqueue.h>

namespace vantorui {
namespace {

moodycamel::ConcurrentQueue<QueuedCallback>& callback_queue() {
    static moodycamel::ConcurrentQueue<QueuedCallback> queue(1024);
    return queue;
}

} // namespace

void queue_callback(ResourceId resource, const Event& event, const UICallback& callback) {
    // Without room (memory exhausted) the entry is dropped; the element's own handling
    // goes on regardless.
    callback_queue().enqueue(QueuedCallback{resource, event, callback});
}

bool try_take_queued_callback(QueuedCallback& out) {
    return callback_queue().try_dequeue(out);
}

} // namespace vantorui
