#pragma once
// Look-ups inside the calling thread's open context that never fail fatally.
#include "vantorui/ui_context.h"

namespace vantorui::detail {

// The live style or element under the id in this thread's open context, or null (also
// when no context is open).
Style* find_open_resource(ResourceId id);
// The root element of this thread's open context, or null.
Document* open_root_element();

} // namespace vantorui::detail
