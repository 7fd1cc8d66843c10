#include "vantorui/ui_callbacks.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <concurrentqueue/concurrentqueue.h>

namespace vantorui {
namespace {

moodycamel::ConcurrentQueue<QueuedCallback>& callback_queue() {
    static moodycamel::ConcurrentQueue<QueuedCallback> queue(kMaxQueuedCallbacks);
    return queue;
}

// Per context: its records waiting (counted before they are enqueued, so the bound holds
// across producers), and whether the drops of its current full spell were reported. A
// context whose records keep waiting fills only its own room.
struct Waiting {
    size_t records = 0;
    bool drop_reported = false;
};
std::mutex g_waiting_mutex;
std::unordered_map<ContextId, Waiting> g_waiting;

enum class Counted { yes, dropped, first_drop };

Counted count_one(ContextId context) {
    std::lock_guard lock(g_waiting_mutex);
    Waiting& waiting = g_waiting[context];
    if (waiting.records >= kMaxQueuedCallbacks) {
        return std::exchange(waiting.drop_reported, true) ? Counted::dropped : Counted::first_drop;
    }
    waiting.records++;
    return Counted::yes;
}

void taken_one(ContextId context) {
    std::lock_guard lock(g_waiting_mutex);
    auto it = g_waiting.find(context);
    if (it == g_waiting.end()) {
        return;
    }
    if (--it->second.records == 0) {
        g_waiting.erase(it);
    } else {
        it->second.drop_reported = false;
    }
}

// Records that delivery took off the queue and has not delivered yet, per context, each
// context's oldest first; `order` is the order they were taken in. A context whose record
// is being delivered (on any thread) is running: nothing else of it is offered meanwhile.
struct Held {
    uint64_t order;
    QueuedCallback entry;
};
struct ContextRecords {
    ContextId context;
    std::deque<Held> records;
    bool running = false;
};

// Held only for the bookkeeping, never while a record is delivered.
std::mutex g_delivery_mutex;
std::vector<ContextRecords> g_held;
uint64_t g_next_order = 0;
thread_local bool t_delivering = false; // a delivered function that delivers again gets nothing

ContextRecords& held_of(ContextId context) {
    auto it = std::find_if(g_held.begin(), g_held.end(), [&](const ContextRecords& c) { return c.context == context; });
    if (it == g_held.end()) {
        g_held.push_back(ContextRecords{context, {}, false});
        return g_held.back();
    }
    return *it;
}

void forget_if_done(ContextId context) {
    std::erase_if(g_held,
                  [&](const ContextRecords& c) { return c.context == context && !c.running && c.records.empty(); });
}

void take_queued() {
    for (QueuedCallback entry; callback_queue().try_dequeue(entry);) {
        held_of(entry.callback.context).records.push_back(Held{g_next_order++, std::move(entry)});
    }
}

// The context whose oldest held record is the oldest of those that `offer` accepts.
template <typename Offer> ContextRecords* oldest_held(Offer offer) {
    ContextRecords* oldest = nullptr;
    for (ContextRecords& c : g_held) {
        if (!c.records.empty() && offer(c) &&
            (oldest == nullptr || c.records.front().order < oldest->records.front().order)) {
            oldest = &c;
        }
    }
    return oldest;
}

} // namespace

void queue_callback(ResourceId resource, const Event& event, const UICallback& callback) {
    switch (count_one(callback.context)) {
    case Counted::yes: break;
    case Counted::first_drop:
        std::fprintf(stderr, "Mod UI callbacks are not being run; further events for them are dropped\n");
        return;
    case Counted::dropped: return;
    }
    if (!callback_queue().enqueue(QueuedCallback{resource, event, callback})) {
        // Memory exhausted: the record is lost; the element's own handling goes on.
        taken_one(callback.context);
    }
}

void deliver_queued_callbacks(const std::function<bool(const QueuedCallback&)>& deliver) {
    // The delivered functions may wait for messages, letting other game threads run and
    // deliver: those go on with the records of other contexts.
    if (t_delivering) {
        return;
    }
    t_delivering = true;
    struct Delivering {
        ~Delivering() { t_delivering = false; }
    } delivering;

    std::unique_lock lock(g_delivery_mutex);
    take_queued();
    const uint64_t end = g_next_order; // records queued from here on wait for the next call
    std::vector<ContextId> refused;
    auto offered = [&](const ContextRecords& c) {
        return !c.running && c.records.front().order < end &&
               std::find(refused.begin(), refused.end(), c.context) == refused.end();
    };
    while (ContextRecords* next = oldest_held(offered)) {
        const ContextId context = next->context;
        Held held = std::move(next->records.front());
        next->records.pop_front();
        next->running = true;
        lock.unlock();
        bool delivered = false;
        try {
            delivered = deliver(held.entry);
        } catch (...) {
            // A thread that is ending unwinds through here: the record it ran is gone.
            lock.lock();
            held_of(context).running = false;
            forget_if_done(context);
            taken_one(context);
            throw;
        }
        lock.lock();
        ContextRecords& records = held_of(context);
        records.running = false;
        if (delivered) {
            forget_if_done(context);
            taken_one(context);
        } else {
            // Still older than every other record of its context.
            records.records.push_front(std::move(held));
            refused.push_back(context);
        }
    }
}

} // namespace vantorui
