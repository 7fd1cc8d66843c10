#pragma once
// The debugger of the UI document engine: only its visibility is kept.
#include "Core/Context.h"

namespace Rml {
namespace Debugger {
// Attaches the debugger to a context; false when it already is or the context is null.
bool Initialise(Context* host_context);
void Shutdown();
// Has no visible effect; the flag is kept and reported.
void SetVisible(bool visibility);
bool IsVisible();
// The context the debugger is attached to, or null.
Context* GetHostContext();
} // namespace Debugger
} // namespace Rml
