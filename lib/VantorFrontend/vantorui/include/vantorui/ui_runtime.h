#pragma once
// What the UI framework takes from the program around it: how fatal errors are shown
// and end the process, the clock, the lock that guards the UI tree, and the document
// engine context that UI contexts create their documents in.
#include <chrono>
#include <mutex>

namespace Rml {
class Context;
class ElementDocument;
} // namespace Rml

namespace vantorui {

struct UiRuntimeHooks {
    // Shows an error to the player. Default: "[ERROR] <text>" on standard output.
    void (*message_box)(const char* text) = nullptr;
    // Ends the process. Default: the runtime's exit_with_status. The UI never continues
    // after calling it: if it returns (or throws), the fatal path does not go on.
    void (*exit_with_status)(const char* file, int line, const char* function, int status) = nullptr;
    // Time since the program started. Default: the runtime's clock.
    std::chrono::nanoseconds (*time_since_start)() = nullptr;
};

// Replaces the hooks; empty members take their defaults.
void set_ui_runtime_hooks(const UiRuntimeHooks& hooks);
const UiRuntimeHooks& get_ui_runtime_hooks();
void show_message_box(const char* text);
std::chrono::nanoseconds ui_time_since_start();

// The UI tree lock: recursive, and it knows whether the calling thread holds it. Every
// change to the element tree and every event dispatch of the document engine happens
// under it. The one rule between it and the contexts' own locks: a thread that holds it
// never waits for a context's lock (it only tries to take one, and leaves the work for
// later when another thread has that context), and a thread waits for a context's lock
// only while it holds no lock at all. So a thread may hold a context and wait for this
// lock, and nobody holding this lock waits for anything a context holder has.
class UiLock {
public:
    void lock();
    bool try_lock();
    void unlock();
    // Whether the calling thread holds it (once or more).
    bool held_by_this_thread() const;

private:
    std::recursive_mutex mutex;
};
UiLock& ui_state_mutex();

// The document engine context in which new UI contexts make their documents (set by
// the UI start; null before).
void set_ui_rml_context(Rml::Context* context);
Rml::Context* get_ui_rml_context();
// A new document with the tag "body" in that context, made under the UI lock; null when
// there is no context.
Rml::ElementDocument* create_rml_document();

} // namespace vantorui
