#pragma once
// Look-ups inside the calling thread's open context that never fail fatally.
#include "vantorui/ui_context.h"

namespace vantorui::detail {

// The live style or element under the id in this thread's open context, or null (also
// when no context is open).
Style* find_open_resource(ResourceId id);
// The root element of this thread's open context, or null.
Document* open_root_element();

// This thread's open context put aside, with the locks it holds: `suspend_open_context`
// leaves the thread with no context open (still holding them), `resume_open_context`
// makes it the open context again.
struct SuspendedContext {
    void* details = nullptr;
    ContextId id = ContextId::null();
    bool holds_ui_lock = false;
};
SuspendedContext suspend_open_context();
void resume_open_context(const SuspendedContext& suspended);

} // namespace vantorui::detail
