// The debugger: a visibility flag for one host context.
#include <RmlUi/Debugger.h>

namespace Rml {
namespace Debugger {
namespace {
Context* g_host = nullptr;
bool g_visible = false;
} // namespace

bool Initialise(Context* host_context) {
    if (!host_context || g_host) return false;
    g_host = host_context;
    return true;
}
void Shutdown() {
    g_host = nullptr;
    g_visible = false;
}
void SetVisible(bool visibility) {
    g_visible = g_host && visibility;
}
bool IsVisible() {
    return g_visible;
}
Context* GetHostContext() {
    return g_host;
}

} // namespace Debugger
} // namespace Rml
