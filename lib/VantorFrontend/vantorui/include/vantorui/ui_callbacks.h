#pragma once
// Mod callbacks are never run where an event happens (inside the UI frame): each event
// an element handles is queued once per callback registered on it, to be run later on a
// game thread.
#include <cstddef>

#include "vantorui/element.h"

namespace vantorui {

struct QueuedCallback {
    ResourceId resource;
    Event event;
    UICallback callback;
};

// At most this many records wait; while the queue is full (no game thread runs them)
// further records are dropped, and the first drop of each full spell is reported.
inline constexpr size_t kMaxQueuedCallbacks = 1024;

// Any thread; entries of one thread keep their order.
void queue_callback(ResourceId resource, const Event& event, const UICallback& callback);
// Takes the oldest queued entry of some producer; false when the queue is empty.
bool try_take_queued_callback(QueuedCallback& out);

} // namespace vantorui
