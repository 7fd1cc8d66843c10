// For tests that look at the callback records the UI queued, or clear them away, without
// running them.
#pragma once

#include "vantorui/ui_callbacks.h"

namespace vantorui::callbacks_testing {

// Takes the oldest waiting record, as delivery would offer it (none of a context whose
// record is being delivered, none while this thread delivers), into `out`; false when none
// is offered. The other records keep waiting, in order.
inline bool try_take_queued_callback(QueuedCallback& out) {
    bool taken = false;
    deliver_queued_callbacks([&](const QueuedCallback& entry) {
        if (taken) {
            return false;
        }
        out = entry;
        taken = true;
        return true;
    });
    return taken;
}

} // namespace vantorui::callbacks_testing
