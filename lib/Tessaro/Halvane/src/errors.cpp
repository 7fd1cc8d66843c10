/*
 * Writes error text to stderr and also passes it to the message-box callback when one is
 * registered; stores that callback atomically; logs the status, function and source location
 * before quick-exiting.
 */
#include <halvane/errors.h>

#include <platform/process.h>

#include <atomic>
#include <cstdio>

namespace Halvane {

namespace {
std::atomic<void (*)(const char*)> g_message_box{nullptr};
}

void set_error_callback(const ErrorCallbacks& callbacks) {
    g_message_box.store(callbacks.message_box);
}

void report_error(const char* text) {
    std::fprintf(stderr, "%s\n", text);
    if (auto box = g_message_box.load()) {
        box(text);
    }
}

void exit_with_status(const char* file, int line, const char* function, int status) {
    std::fprintf(stderr, "Exiting with exit status '%i'. Function %s, at file %s:%i\n", status, function, file, line);
    platform::quick_exit(status);
}

} // namespace Halvane
