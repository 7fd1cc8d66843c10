#include "vantorui/ui_callbacks.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <deque>
#include <mutex>
#include <vector>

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

// Entries that delivery held back (their context was not free), oldest first; still
// counted as waiting. Touched only by the one thread that delivers at a time.
std::mutex g_delivery_mutex;
std::deque<QueuedCallback> g_held_back;
thread_local bool t_delivering = false; // a delivered function that delivers again gets nothing

void taken_one() {
    g_waiting.fetch_sub(1, std::memory_order_acq_rel);
    g_drop_reported.store(false);
}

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
    {
        std::lock_guard lock(g_delivery_mutex);
        if (!g_held_back.empty()) {
            out = g_held_back.front();
            g_held_back.pop_front();
            taken_one();
            return true;
        }
    }
    if (!callback_queue().try_dequeue(out)) {
        return false;
    }
    taken_one();
    return true;
}

void deliver_queued_callbacks(const std::function<bool(const QueuedCallback&)>& deliver) {
    // The delivered functions may wait for messages, letting other game threads run and
    // deliver: those find the lock taken and leave the entries to this thread.
    if (t_delivering) {
        return;
    }
    std::unique_lock lock(g_delivery_mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        return;
    }
    t_delivering = true;
    struct Delivering {
        ~Delivering() { t_delivering = false; }
    } delivering;
    std::vector<QueuedCallback> batch(std::make_move_iterator(g_held_back.begin()),
                                      std::make_move_iterator(g_held_back.end()));
    g_held_back.clear();
    for (QueuedCallback entry; callback_queue().try_dequeue(entry);) {
        batch.push_back(entry);
    }
    std::vector<ContextId> refused;
    size_t next = 0;
    try {
        for (; next < batch.size(); next++) {
            const QueuedCallback& entry = batch[next];
            const ContextId context = entry.callback.context;
            if (std::find(refused.begin(), refused.end(), context) != refused.end() || !deliver(entry)) {
                refused.push_back(context);
                g_held_back.push_back(entry);
                continue;
            }
            taken_one();
        }
    } catch (...) {
        // A thread that is ending unwinds through here: the entry it ran is gone, what it
        // did not get to waits.
        taken_one();
        g_held_back.insert(g_held_back.end(), batch.begin() + long(next) + 1, batch.end());
        throw;
    }
}

} // namespace vantorui
