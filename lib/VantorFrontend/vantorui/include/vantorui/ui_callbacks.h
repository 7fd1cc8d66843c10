#pragma once
// Mod callbacks are never run where an event happens (inside the UI frame): each event
// an element handles is queued once per callback registered on it, to be run later on a
// game thread.
#include <cstddef>
#include <functional>

#include "vantorui/element.h"

namespace vantorui {

struct QueuedCallback {
    ResourceId resource;
    Event event;
    UICallback callback;
};

// At most this many records of one context wait; while a context's room is full (no game
// thread runs them, or its records wait for it to be free) its further records are dropped,
// and the first drop of each full spell is reported. Other contexts keep their own room.
inline constexpr size_t kMaxQueuedCallbacks = 1024;

// Any thread; entries of one thread keep their order.
void queue_callback(ResourceId resource, const Event& event, const UICallback& callback);
// Offers the waiting entries, oldest first, to `deliver`, which runs them or refuses one
// (false) whose context is not free. A refused entry keeps waiting, and so does every later
// entry of the same context, so that each context's entries arrive in order; they are
// offered again by the next call. Entries queued meanwhile wait for the next call too.
// Several threads may deliver at once, each context's entries one at a time: while one is
// being delivered (a function that waits for a message, say) the later entries of its
// context wait, and other threads go on delivering those of other contexts.
void deliver_queued_callbacks(const std::function<bool(const QueuedCallback&)>& deliver);

} // namespace vantorui
