/*
 * Keeps process-wide UI hooks and the shared RmlUi context. Hooks live in one function-local
 * static that is filled with defaults on first use and replaced by set_ui_runtime_hooks. The
 * context pointer is read and written only under the lock returned by ui_state_mutex.
 */
#include "vantorui/ui_runtime.h"

#include <cstdio>

#include <RmlUi/Core/Context.h>
#include <halvane/errors.h>
#include <halvane/timers.h>

namespace vantorui {
namespace {

void print_error(const char* text) {
    std::printf("[ERROR] %s\n", text);
    std::fflush(stdout);
}

// Each empty hook gets its default, so callers such as show_message_box can invoke a hook without
// a null check.
UiRuntimeHooks with_defaults(UiRuntimeHooks hooks) {
    if (!hooks.message_box) {
        hooks.message_box = &print_error;
    }
    if (!hooks.exit_with_status) {
        hooks.exit_with_status = &Halvane::exit_with_status;
    }
    if (!hooks.time_since_start) {
        hooks.time_since_start = &Halvane::time_since_start;
    }
    return hooks;
}

UiRuntimeHooks& hooks_storage() {
    static UiRuntimeHooks hooks = with_defaults({});
    return hooks;
}

Rml::Context* g_rml_context = nullptr;

} // namespace

void set_ui_runtime_hooks(const UiRuntimeHooks& hooks) {
    hooks_storage() = with_defaults(hooks);
}
const UiRuntimeHooks& get_ui_runtime_hooks() {
    return hooks_storage();
}
void show_message_box(const char* text) {
    hooks_storage().message_box(text);
}
std::chrono::nanoseconds ui_time_since_start() {
    return hooks_storage().time_since_start();
}

namespace {
// lock and try_lock raise this and unlock lowers it, so held_by_this_thread reports only on the
// calling thread.
thread_local int t_ui_lock_depth = 0;
} // namespace

void UiLock::lock() {
    mutex.lock();
    t_ui_lock_depth++;
}
bool UiLock::try_lock() {
    if (!mutex.try_lock()) {
        return false;
    }
    t_ui_lock_depth++;
    return true;
}
void UiLock::unlock() {
    t_ui_lock_depth--;
    mutex.unlock();
}
bool UiLock::held_by_this_thread() const {
    return t_ui_lock_depth > 0;
}

UiLock& ui_state_mutex() {
    static UiLock lock;
    return lock;
}

void set_ui_rml_context(Rml::Context* context) {
    std::lock_guard lock(ui_state_mutex());
    g_rml_context = context;
}

Rml::Context* get_ui_rml_context() {
    std::lock_guard lock(ui_state_mutex());
    return g_rml_context;
}

Rml::ElementDocument* create_rml_document() {
    std::lock_guard lock(ui_state_mutex());
    // The lock is held across both the check and the call, so the context cannot change between
    // them. The result is null when no context is set.
    return g_rml_context ? g_rml_context->CreateDocument("body") : nullptr;
}

} // namespace vantorui
