#pragma once
// UI contexts: one document of the document engine together with the styles and
// elements built on it, addressed by generation-checked ids. A thread opens a context
// before it creates, changes or destroys anything in it and closes it afterwards; it
// has at most one context open. Misuse is fatal ("Fatal error in mod - ...").
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>

namespace Rml {
class ElementDocument;
} // namespace Rml

namespace vantorui {

class Style;
class Element;
class Document;

// A style or element of a context. Bit 30 marks elements; -1 is none; -2 stands for
// the context's root element in the mod interface and is never issued.
struct ResourceId {
    static constexpr uint32_t element_tag = 0x40000000;
    static constexpr uint32_t tag_mask = 0xC0000000;

    uint32_t slot_map_key = 0xFFFFFFFF;

    constexpr bool is_element() const { return (slot_map_key & tag_mask) == element_tag; }
    constexpr bool operator==(const ResourceId&) const = default;
    static constexpr ResourceId null() { return {0xFFFFFFFF}; }
    static constexpr ResourceId root() { return {0xFFFFFFFE}; }
};

enum class ContextErrorType : uint32_t {
    OpenWithoutClose = 0,
    OpenInvalidContext = 1,
    CloseWithoutOpen = 2,
    CloseWrongContext = 3,
    DestroyInvalidElement = 4,
    GetContextWithoutOpen = 5,
    AddResourceWithoutOpen = 6,
    AddResourceToWrongContext = 7,
    UpdateElementWithoutContext = 8,
    UpdateElementInWrongContext = 9,
    SetTextElementWithoutContext = 10,
    SetTextElementInWrongContext = 11,
    GetResourceWithoutOpen = 12,
    GetResourceFailed = 13,
    DestroyResourceWithoutOpen = 14,
    DestroyResourceInWrongContext = 15,
    DestroyResourceNotFound = 16,
    GetDocumentInvalidContext = 17,
    GetAutofocusInvalidContext = 18,
    SetAutofocusInvalidContext = 19,
    InternalError = 20,
};

// The text of a context error ("Unknown UI context error" past the table).
const char* context_error_text(uint32_t index);
// Shows "Fatal error in mod - <text>." and ends the process with status 1.
[[noreturn]] void context_error(ContextErrorType type);

struct ContextId {
    uint32_t slot_id = 0xFFFFFFFF;

    constexpr bool operator==(const ContextId&) const = default;
    static constexpr ContextId null() { return {0xFFFFFFFF}; }

    // Opening takes the context's own lock until `close`; outside a mod's call it also
    // takes the UI tree lock for as long (before the context's lock), so that UI code
    // that keeps a context open keeps the tree to itself. A thread that holds the UI
    // lock never waits for a context: when another thread has this one open there, the
    // open is fatal (20). Inside a mod's call (`vantorui_open_context`, which runs
    // without the UI lock) it waits while another thread has the context open. Fatal
    // when this thread already has a context open or the id is unknown.
    void open();
    // False (and nothing done) when this context is already this thread's open one.
    bool open_if_not_open();
    // Closing first runs the work left for this context while another thread had it
    // (see `defer`), when this thread holds the UI lock.
    void close();

    // Runs `work` with this context open on the calling thread, never waiting: false
    // (and nothing run) when another thread has the context open. The thread's own open
    // context, if any, is put aside meanwhile (without letting its lock go) and is its
    // open context again afterwards; it may be this context.
    bool try_run(const std::function<void()>& work);
    // Keeps `work` to run with this context open, in order, when the context is next
    // free: when its owner closes it, or at the next UI frame that processes it. Under
    // the UI lock. The work must find what it acts on again by id: it runs later.
    void defer(std::function<void()> work);
    // Runs `work` now when `try_run` can, else defers it.
    void run_when_free(std::function<void()> work);
    // Whether no other thread has this context open at this moment (true for an unknown
    // id). Never waits.
    bool is_free();

    Style* create_style();
    ResourceId reserve_resource_id(bool is_element);
    Style* add_resource(ResourceId id, std::unique_ptr<Style> resource);
    // The one way to make an element: T is constructed with its new id first.
    template <typename T, typename... Args> T* create_element(Args&&... args) {
        ResourceId id = reserve_resource_id(true);
        auto element = std::make_unique<T>(id, std::forward<Args>(args)...);
        T* raw = element.get();
        add_resource(id, std::move(element));
        return raw;
    }
    void add_loose_element(Element* element);
    void queue_element_update(ResourceId id);
    void queue_set_text(Element* element, std::string text);
    void destroy_resource(ResourceId id);
    void destroy_element(Element* element);
    // The element that has the document engine's focus, or null.
    Element* get_focused_element();

    // Per UI frame, with this context open: queued Updates, then queued texts.
    void process_updates();

    // These work on any context, open or not.
    Document* get_root_element();
    Rml::ElementDocument* get_document();
    Element* get_autofocus_element();
    void set_autofocus_element(Element* element);
    Element* get_last_focused_element();
    bool captures_input();
    bool captures_mouse();
    void set_captures_input(bool captures);
    void set_captures_mouse(bool captures);
};

// One call of a mod into the UI. Every context shares the one document engine, which is
// not made for several threads at once, so the call holds the UI tree lock for its own
// length (not when `lock_ui` is false: opening a context, which may wait for another
// mod), while the contexts it opens hold only their own locks: a mod that keeps its
// context open between calls (and across message waits) keeps out only the threads that
// open that same context. Work that the context would see while another thread has it
// (events of the document engine, a focus move) is deferred until it is free.
class ModCallScope {
public:
    explicit ModCallScope(bool lock_ui = true);
    ~ModCallScope();
    ModCallScope(const ModCallScope&) = delete;
    ModCallScope& operator=(const ModCallScope&) = delete;

private:
    bool holds_ui_lock;
};

// A new context (closed, not shown). Fatal 0 when this thread has a context open.
ContextId create_context();
// Closes this thread's open context and returns it; null when none was open.
ContextId try_close_current_context();
ContextId get_current_context();
// This thread's open context, null when none is open (never fatal).
ContextId find_current_context();
// The context whose document this is, or null.
ContextId get_context_from_document(Rml::ElementDocument* document);
Style* get_resource(ResourceId id);
// Fatal 13 also when the id names a plain style.
Element* get_element_resource(ResourceId id);
// Destroys every context; run once when the UI shuts down.
void destroy_all_contexts();

} // namespace vantorui

template <> struct std::hash<vantorui::ResourceId> {
    size_t operator()(const vantorui::ResourceId& id) const noexcept { return std::hash<uint32_t>{}(id.slot_map_key); }
};
template <> struct std::hash<vantorui::ContextId> {
    size_t operator()(const vantorui::ContextId& id) const noexcept { return std::hash<uint32_t>{}(id.slot_id); }
};
