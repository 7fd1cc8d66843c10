#include <vantor/runtime/mod_system.h>

namespace vantor {

namespace {
ModSystemHooks g_hooks;
} // namespace

void set_mod_system_hooks(const ModSystemHooks& hooks) {
    g_hooks = hooks;
}

const ModSystemHooks& get_mod_system_hooks() {
    return g_hooks;
}

} // namespace vantor
