/*
 * Keeps the UI contexts: each has a recursive lock of its own, a slot map of styles and elements,
 * a root Document over an engine document, and lists of pending updates, texts and deferred work.
 * A process-wide registry with its own lock holds them. A thread has at most one context open,
 * recorded in thread-locals; outside a mod's call, opening also takes the UI lock first. Work for
 * a context held by another thread is deferred and runs on close or process_updates while the UI
 * lock is held. Resource calls need the matching context open, and misuse ends the program through
 * context_error; destroy_all_contexts tears everything down.
 */
#include "vantorui/ui_context.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <RmlUi/Core/Context.h>

#include "context_internal.h"
#include "vantorui/document.h"
#include "vantorui/paged_slot_map.h"
#include "vantorui/program_config.h"
#include "vantorui/ui_runtime.h"

namespace vantorui {
namespace {

// context_error_text indexes this by the numeric value of ContextErrorType, so the order of the
// entries is what ties each text to its error; an index past the end gets a generic text.
const char* const context_error_texts[] = {
    "Attempted to open a UI context without closing another UI context",
    "Attempted to open an invalid UI context",
    "Attempted to close a UI context without one being open",
    "Attempted to close a different UI context than the one that's open",
    "Attempted to destroy an invalid UI element",
    "Attempted to get the current UI context with no UI context open",
    "Attempted to create a UI resource with no open UI context",
    "Attempted to create a UI resource in a different UI context than the one that's open",
    "Attempted to update a UI element with no open UI context",
    "Attempted to update a UI element in a different UI context than the one that's open",
    "Attempted to set the text of a UI element with no open UI context",
    "Attempted to set the text of a UI element in a different UI context than the one that's open",
    "Attempted to get a UI resource with no open UI context",
    "Failed to get a UI resource from the current open UI context",
    "Attempted to destroy a UI resource with no open UI context",
    "Attempted to destroy a UI resource in a different UI context than the one that's open",
    "Attempted to destroy a UI resource that doesn't exist in the current context",
    "Attempted to get the document of an invalid UI context",
    "Attempted to get the autofocus element of an invalid UI context",
    "Attempted to set the autofocus element of an invalid UI context",
    "Internal error in UI context",
};

using ResourceMap = PagedSlotMap<std::unique_ptr<Style>>;

// Each context has a lock of its own, held by the thread that has it open (from open to
// close). Opened outside a mod's call, the context also holds the UI lock.
struct ContextDetails {
    // Taken by open or try_run and let go by release_open; being recursive, a try_lock from the
    // thread that already holds it succeeds instead of failing.
    std::recursive_mutex mutex;
    // Work that came while another thread had the context open, in arrival order;
    // guarded by the UI lock.
    std::vector<std::function<void()>> deferred;
    // Slots are reserved empty by reserve_resource_id and filled by add_resource; the root's shim
    // element lives here too.
    ResourceMap resources;
    // The shared placeholder document when create_rml_document gave none.
    Rml::ElementDocument* document;
    // Its resource id names the slot of the shim element that stands for the root.
    std::unique_ptr<Document> root_element;
    // Reset by destroy_resource when that element is destroyed.
    Element* autofocus_element = nullptr;
    // Pointers to elements stored in resources, not owned here; destroy_resource removes an
    // element from this list.
    std::vector<Element*> loose_elements;
    // Queue order kept here, duplicates kept out by to_update_set; process_updates empties both
    // together.
    std::vector<ResourceId> to_update;
    std::unordered_set<ResourceId> to_update_set;
    // Applied after the updates in process_updates, in queue order; two texts for one element are
    // both applied, the later one last.
    std::vector<std::pair<std::string, ResourceId>> to_set_text;
    bool captures_input = true;
    bool captures_mouse = true;

    explicit ContextDetails(Rml::ElementDocument* doc) : document(doc) {}

    // The lists of ids and pointers and the root Document go first; the resource map, declared
    // before them, is destroyed after, along with the styles it still stores.
    ~ContextDetails() {
        to_set_text.clear();
        to_update.clear();
        loose_elements.clear();
        root_element.reset();
        // Whatever is still stored goes with the map.
    }
};

// The map is keyed by ContextId::slot_id; document_contexts maps each real engine document back to
// its context (the placeholder is never entered).
struct Contexts {
    std::recursive_mutex mutex;
    PagedSlotMap<ContextDetails> map;
    std::unordered_map<Rml::ElementDocument*, ContextId> document_contexts;
};

Contexts& contexts() {
    static Contexts* c = new Contexts(); // lives to the end of the process
    return *c;
}

// Null when this thread has no context open; t_open_id is what require_open and close compare
// against.
thread_local ContextDetails* t_open_details = nullptr;
thread_local ContextId t_open_id = ContextId::null();
// Whether the open context also holds a hold of the UI lock (opened outside a mod's call),
// and the mods' calls running on this thread.
thread_local bool t_open_holds_ui = false;
// Raised and lowered by ModCallScope; while above zero, open does not take the UI lock itself.
thread_local int t_mod_calls = 0;

// Strips the tag bits, so an element's tagged id and the plain key that the map returned reach the
// same slot.
constexpr uint32_t key_of(ResourceId id) {
    return id.slot_map_key & ~ResourceId::tag_mask;
}

// Null when the id names no context; the registry lock is held only for the look-up itself.
ContextDetails* find_context(ContextId id) {
    Contexts& c = contexts();
    std::lock_guard lock(c.mutex);
    return c.map.get(id.slot_id);
}

// Neither check returns on failure, since context_error ends the program.
ContextDetails* require_open(ContextId id, ContextErrorType none_open, ContextErrorType other_open) {
    if (t_open_details == nullptr) {
        context_error(none_open);
    }
    if (t_open_id != id) {
        context_error(other_open);
    }
    return t_open_details;
}

// Whether the id names a slot of the map, filled or only reserved.
bool slot_is_live(ContextDetails* d, ResourceId id) {
    // A reserved slot holds an empty unique_ptr, but get still returns a pointer to it, so
    // reserved ids count as live.
    return d->resources.get(key_of(id)) != nullptr;
}

// Null both for an id the map does not have and for a slot only reserved.
Style* live_resource(ContextDetails* d, ResourceId id) {
    std::unique_ptr<Style>* slot = d->resources.get(key_of(id));
    return slot ? slot->get() : nullptr;
}

Element* live_element(ContextDetails* d, ResourceId id) {
    Style* s = live_resource(d, id);
    return s && s->is_element() ? static_cast<Element*>(s) : nullptr;
}

// One engine document shared by every context that could not get its own; never deleted and never
// entered in document_contexts.
Rml::ElementDocument* placeholder_document() {
    static Rml::ElementDocument* doc = new Rml::ElementDocument("");
    return doc;
}

// Whether a live parent will destroy this element along with itself.
bool owned_by_parent(ContextDetails* d, Element* e) {
    // The root's shim never owns; any other parent must be the root Document or still be stored
    // under its own id, and must list this element among its children, before the element is left
    // to it.
    Element* p = e->get_parent();
    if (p == nullptr || p->is_shim()) {
        return false;
    }
    bool parent_alive = p == d->root_element.get() || live_element(d, p->get_resource_id()) == p;
    if (!parent_alive) {
        return false;
    }
    const auto& siblings = p->get_children();
    return std::find(siblings.begin(), siblings.end(), e) != siblings.end();
}

} // namespace

const char* context_error_text(uint32_t index) {
    if (index < std::size(context_error_texts)) {
        return context_error_texts[index];
    }
    return "Unknown UI context error";
}

// The exit hook may return, so abort follows; this function never returns, which is why callers go
// on without an else after calling it.
void context_error(ContextErrorType type) {
    std::string message = std::string("Fatal error in mod - ") + context_error_text(uint32_t(type)) + ".";
    show_message_box(message.c_str());
    get_ui_runtime_hooks().exit_with_status(__FILE__, __LINE__, "context_error", 1);
    std::abort();
}

namespace detail {

Style* find_open_resource(ResourceId id) {
    return t_open_details ? live_resource(t_open_details, id) : nullptr;
}

Document* open_root_element() {
    return t_open_details ? t_open_details->root_element.get() : nullptr;
}

// Only the thread-locals move; the context's lock and any UI lock stay held.
SuspendedContext suspend_open_context() {
    SuspendedContext suspended{t_open_details, t_open_id, t_open_holds_ui};
    t_open_details = nullptr;
    t_open_id = ContextId::null();
    t_open_holds_ui = false;
    return suspended;
}

void resume_open_context(const SuspendedContext& suspended) {
    t_open_details = static_cast<ContextDetails*>(suspended.details);
    t_open_id = suspended.id;
    t_open_holds_ui = suspended.holds_ui_lock;
}

} // namespace detail

// Fails fatally if this thread already has a context open.
ContextId create_context() {
    if (t_open_details != nullptr) {
        context_error(ContextErrorType::OpenWithoutClose);
    }
    ContextId id;
    {
        // The UI lock before the registry lock, the same order destroy_all_contexts keeps.
        std::lock_guard ui_lock(ui_state_mutex());
        Rml::ElementDocument* document = create_rml_document();
        bool placeholder = document == nullptr;
        if (placeholder) {
            document = placeholder_document();
        }
        Contexts& c = contexts();
        std::lock_guard lock(c.mutex);
        // emplace builds the ContextDetails in place from the document and returns the new slot's
        // id.
        id.slot_id = c.map.emplace(document);
        ContextDetails* d = c.map.get(id.slot_id);
        // The Document starts with id 0; its real id is only known once a slot is reserved for it
        // on the next line.
        d->root_element = std::make_unique<Document>(ResourceId{0}, document);
        ResourceId root_id{d->resources.emplace(nullptr)};
        d->root_element->resource_id = root_id;
        *d->resources.get(root_id.slot_map_key) = std::make_unique<Element>(Element::Shim{}, root_id, document);
        // The placeholder is shared, so it maps back to no single context.
        if (!placeholder) {
            c.document_contexts[document] = id;
        }
    }
    // The UI lock was let go above; open takes it again when this is not inside a mod's call.
    id.open();
    Rml::ElementDocument* document = t_open_details->document;
    Rml::DocumentHeader header;
    // With an empty name get_asset_path gives the assets folder itself, here the relative path
    // assets since get_program_path returns an empty path; it becomes the header's source.
    std::u8string source = get_asset_path("").u8string();
    header.source.assign(source.begin(), source.end());
    document->ProcessHeader(&header);
    document->Hide();
    id.close();
    return id;
}

void ContextId::open() {
    if (t_open_details != nullptr) {
        context_error(ContextErrorType::OpenWithoutClose);
    }
    ContextDetails* d = find_context(*this);
    if (d == nullptr) {
        context_error(ContextErrorType::OpenInvalidContext);
    }
    // Outside a mod's call the UI lock comes first: this thread has no context open, so
    // it waits for the UI lock holding no context.
    const bool take_ui = t_mod_calls == 0;
    if (take_ui) {
        ui_state_mutex().lock();
    }
    if (ui_state_mutex().held_by_this_thread()) {
        // Never wait for a context while holding the UI lock. Here the context can only be
        // held by a mod's thread between its calls; that thread needs the UI lock to get on.
        if (!d->mutex.try_lock()) {
            if (take_ui) {
                ui_state_mutex().unlock();
            }
            context_error(ContextErrorType::InternalError);
        }
    } else {
        // A mod opening its context: this thread holds no lock while it waits.
        d->mutex.lock();
    }
    t_open_details = d;
    t_open_id = *this;
    t_open_holds_ui = take_ui;
}

// Returns true only when this call opened it, so the caller knows to close it; with another
// context open, open reports OpenWithoutClose.
bool ContextId::open_if_not_open() {
    if (t_open_id == *this) {
        return false;
    }
    open();
    return true;
}

namespace {

// Runs the work deferred for the open context `d`, in order, while it stays open.
void run_deferred(ContextDetails* d) {
    // Loops because the work may defer more; each batch is moved out, and clear leaves the list
    // surely empty for new arrivals.
    while (!d->deferred.empty()) {
        std::vector<std::function<void()>> batch = std::move(d->deferred);
        d->deferred.clear();
        for (size_t i = 0; i < batch.size(); i++) {
            // Checked before each item, because an earlier item may have closed the context.
            if (t_open_details != d) {
                // The work closed the context: the rest waits for its next turn.
                d->deferred.insert(d->deferred.begin(), std::make_move_iterator(batch.begin() + long(i)),
                                   std::make_move_iterator(batch.end()));
                return;
            }
            try {
                batch[i]();
            } catch (...) {
                // The item that threw is dropped, the rest go back ahead of anything deferred
                // meanwhile: with a batch of three where the second throws, the third runs first
                // next time.
                d->deferred.insert(d->deferred.begin(), std::make_move_iterator(batch.begin() + long(i) + 1),
                                   std::make_move_iterator(batch.end()));
                throw;
            }
        }
    }
}

// Lets go of the open context `d` and the locks its opening took.
void release_open(ContextDetails* d) {
    // Read before the thread-locals are cleared; the context's lock goes before the UI lock, the
    // reverse of the order open takes them.
    const bool holds_ui = t_open_holds_ui;
    t_open_details = nullptr;
    t_open_id = ContextId::null();
    t_open_holds_ui = false;
    d->mutex.unlock();
    if (holds_ui) {
        ui_state_mutex().unlock();
    }
}

} // namespace

void ContextId::close() {
    if (t_open_details == nullptr) {
        context_error(ContextErrorType::CloseWithoutOpen);
    }
    if (t_open_id != *this) {
        context_error(ContextErrorType::CloseWrongContext);
    }
    ContextDetails* d = t_open_details;
    // Whatever came for the context while it was held elsewhere is due now that this
    // thread lets it go; it needs the UI lock, which a mod's close holds too.
    if (ui_state_mutex().held_by_this_thread()) {
        run_deferred(d);
        if (t_open_details != d) {
            return; // the work closed it itself
        }
    }
    release_open(d);
}

// Never waits: false when another thread holds the context. This thread's open context is put
// aside and restored after the work.
bool ContextId::try_run(const std::function<void()>& work) {
    ContextDetails* d = find_context(*this);
    if (d == nullptr) {
        context_error(ContextErrorType::OpenInvalidContext);
    }
    if (!d->mutex.try_lock()) {
        return false;
    }
    const detail::SuspendedContext suspended = detail::suspend_open_context();
    t_open_details = d;
    t_open_id = *this;
    // False so that closing here never lets go of a UI lock this call did not take.
    t_open_holds_ui = false;
    struct Restore {
        ContextDetails* d;
        ContextId id;
        const detail::SuspendedContext& suspended;
        ~Restore() {
            // Left open by the work: a normal close runs deferred work when the UI lock is held;
            // while unwinding, only the locks are let go.
            if (t_open_details == d && t_open_id == id) {
                if (std::uncaught_exceptions() == 0) {
                    id.close();
                } else {
                    release_open(d);
                }
            } else if (t_open_details != nullptr && std::uncaught_exceptions() == 0) {
                id.close(); // the work left another context open: fatal as any such close
            }
            detail::resume_open_context(suspended);
        }
    } restore{d, *this, suspended};
    work();
    return true;
}

// The UI lock guards the deferred list; the work runs at a later close or process_updates on a
// thread holding it.
void ContextId::defer(std::function<void()> work) {
    ContextDetails* d = find_context(*this);
    if (d == nullptr) {
        context_error(ContextErrorType::OpenInvalidContext);
    }
    std::lock_guard lock(ui_state_mutex());
    d->deferred.push_back(std::move(work));
}

// try_run takes the work by reference, so it is still whole to be moved into defer when the
// context is busy.
void ContextId::run_when_free(std::function<void()> work) {
    if (!try_run(work)) {
        defer(std::move(work));
    }
}

// True for an unknown context and for one held by this thread (the lock is recursive); false only
// when another thread holds it.
bool ContextId::is_free() {
    ContextDetails* d = find_context(*this);
    if (d == nullptr || !d->mutex.try_lock()) {
        return d == nullptr;
    }
    d->mutex.unlock();
    return true;
}

// The UI lock is taken before the count rises, and on leaving the count drops before it is let go.
ModCallScope::ModCallScope(bool lock_ui) : holds_ui_lock(lock_ui) {
    if (holds_ui_lock) {
        ui_state_mutex().lock();
    }
    t_mod_calls++;
}

ModCallScope::~ModCallScope() {
    t_mod_calls--;
    if (holds_ui_lock) {
        ui_state_mutex().unlock();
    }
}

// Returns the context it closed, or the null id when none was open.
ContextId try_close_current_context() {
    ContextId id = t_open_id;
    if (t_open_details != nullptr) {
        id.close();
        return id;
    }
    return ContextId::null();
}

ContextId get_current_context() {
    if (t_open_details == nullptr) {
        context_error(ContextErrorType::GetContextWithoutOpen);
    }
    return t_open_id;
}

ContextId find_current_context() {
    return t_open_details == nullptr ? ContextId::null() : t_open_id;
}

ContextId get_context_from_document(Rml::ElementDocument* document) {
    Contexts& c = contexts();
    std::lock_guard lock(c.mutex);
    auto it = c.document_contexts.find(document);
    return it == c.document_contexts.end() ? ContextId::null() : it->second;
}

// Reserves an empty slot; for an element the tag bits of the key are replaced by the element tag,
// and key_of removes them again on each look-up.
ResourceId ContextId::reserve_resource_id(bool is_element) {
    ContextDetails* d =
        require_open(*this, ContextErrorType::AddResourceWithoutOpen, ContextErrorType::AddResourceToWrongContext);
    uint32_t key = d->resources.emplace(nullptr);
    if (is_element) {
        return ResourceId{(key & ~ResourceId::tag_mask) | ResourceId::element_tag};
    }
    return ResourceId{key};
}

// The slot must have been reserved first. An element gets the engine id "<type
// name>-<slot_map_key>" (tag bits included), which get_focused_element parses back, and is queued
// for its first update.
Style* ContextId::add_resource(ResourceId id, std::unique_ptr<Style> resource) {
    ContextDetails* d =
        require_open(*this, ContextErrorType::AddResourceWithoutOpen, ContextErrorType::AddResourceToWrongContext);
    std::unique_ptr<Style>* slot = d->resources.get(key_of(id));
    if (slot == nullptr) {
        context_error(ContextErrorType::GetResourceFailed);
    }
    *slot = std::move(resource);
    Style* stored = slot->get();
    if (stored != nullptr && stored->is_element()) {
        auto* element = static_cast<Element*>(stored);
        element->set_id(std::string(element->get_type_name()) + "-" + std::to_string(id.slot_map_key));
        if (d->to_update_set.insert(id).second) {
            d->to_update.push_back(id);
        }
    }
    return stored;
}

Style* ContextId::create_style() {
    ResourceId id = reserve_resource_id(false);
    return add_resource(id, std::make_unique<Style>(id));
}

// Fails fatally unless this context is the one open here.
void ContextId::add_loose_element(Element* element) {
    ContextDetails* d =
        require_open(*this, ContextErrorType::AddResourceWithoutOpen, ContextErrorType::AddResourceToWrongContext);
    d->loose_elements.push_back(element);
}

void ContextId::queue_element_update(ResourceId id) {
    ContextDetails* d = require_open(*this, ContextErrorType::UpdateElementWithoutContext,
                                     ContextErrorType::UpdateElementInWrongContext);
    // The root's id is accepted as it stands; any other id must name a slot still in the map, even
    // if only reserved.
    if (id != d->root_element->get_resource_id() && !slot_is_live(d, id)) {
        context_error(ContextErrorType::UpdateElementInWrongContext);
    }
    if (d->to_update_set.insert(id).second) {
        d->to_update.push_back(id);
    }
}

void ContextId::queue_set_text(Element* element, std::string text) {
    ContextDetails* d = require_open(*this, ContextErrorType::SetTextElementWithoutContext,
                                     ContextErrorType::SetTextElementInWrongContext);
    d->to_set_text.emplace_back(std::move(text), element->get_resource_id());
}

// The element is unlinked from the root, the loose list and the autofocus before it is destroyed,
// so none of them keeps a pointer to it.
void ContextId::destroy_resource(ResourceId id) {
    ContextDetails* d = require_open(*this, ContextErrorType::DestroyResourceWithoutOpen,
                                     ContextErrorType::DestroyResourceInWrongContext);
    std::optional<std::unique_ptr<Style>> taken = d->resources.take(key_of(id));
    if (!taken) {
        context_error(ContextErrorType::DestroyResourceNotFound);
    }
    std::unique_ptr<Style> resource = std::move(*taken);
    if (resource && resource->is_element()) {
        auto* element = static_cast<Element*>(resource.get());
        d->root_element->forget_element(element);
        std::erase(d->loose_elements, element);
        if (d->autofocus_element == element) {
            d->autofocus_element = nullptr;
        }
    }
    resource.reset();
}

void ContextId::destroy_element(Element* element) {
    destroy_resource(element->get_resource_id());
}

Element* ContextId::get_focused_element() {
    // Misuse is reported with the add-resource error texts.
    ContextDetails* d =
        require_open(*this, ContextErrorType::AddResourceWithoutOpen, ContextErrorType::AddResourceToWrongContext);
    Rml::Context* rml_context = d->document->GetContext();
    Rml::Element* focused = rml_context ? rml_context->GetFocusElement() : nullptr;
    if (focused == nullptr) {
        return nullptr;
    }
    // The engine id is "<type>-<decimal resource id>": resolve the number, then check
    // that the element found wraps the focused engine element.
    const std::string& rml_id = focused->GetId();
    // rfind takes the last dash, so a type name with dashes still parses; from_chars must reach
    // the end, so "x-12a" gives null.
    size_t dash = rml_id.rfind('-');
    if (dash == std::string::npos) {
        return nullptr;
    }
    uint32_t value = 0;
    auto [end, ec] = std::from_chars(rml_id.data() + dash + 1, rml_id.data() + rml_id.size(), value);
    if (ec != std::errc() || end != rml_id.data() + rml_id.size()) {
        return nullptr;
    }
    // The parsed number keeps the element tag, and live_element strips it through key_of.
    Element* element = live_element(d, ResourceId{value});
    return element && element->get_base() == focused ? element : nullptr;
}

void ContextId::process_updates() {
    if (t_open_details == nullptr || t_open_id != *this) {
        context_error(ContextErrorType::InternalError);
    }
    ContextDetails* d = t_open_details;
    // Deferred work first, then updates, then texts; the lists are moved out so anything queued
    // while they run waits for the next call.
    if (ui_state_mutex().held_by_this_thread()) {
        run_deferred(d);
        if (t_open_details != d) {
            return;
        }
    }
    std::vector<ResourceId> updates = std::move(d->to_update);
    d->to_update.clear();
    d->to_update_set.clear();
    const Event update = Event::update_event();
    ResourceId root_id = d->root_element->get_resource_id();
    for (ResourceId id : updates) {
        if (id == root_id) {
            d->root_element->handle_event(update);
        } else if (id.is_element()) {
            if (Element* element = live_element(d, id)) {
                element->handle_event(update);
            }
        }
    }
    std::vector<std::pair<std::string, ResourceId>> texts = std::move(d->to_set_text);
    d->to_set_text.clear();
    for (auto& [text, id] : texts) {
        if (Element* element = live_element(d, id)) {
            element->set_inner_markup(text);
        }
    }
}

// These getters need only a valid context, not an open one.
Document* ContextId::get_root_element() {
    ContextDetails* d = find_context(*this);
    if (d == nullptr) {
        context_error(ContextErrorType::GetDocumentInvalidContext);
    }
    return d->root_element.get();
}

Rml::ElementDocument* ContextId::get_document() {
    ContextDetails* d = find_context(*this);
    if (d == nullptr) {
        context_error(ContextErrorType::GetDocumentInvalidContext);
    }
    return d->document;
}

Element* ContextId::get_autofocus_element() {
    ContextDetails* d = find_context(*this);
    if (d == nullptr) {
        context_error(ContextErrorType::GetAutofocusInvalidContext);
    }
    return d->autofocus_element;
}

void ContextId::set_autofocus_element(Element* element) {
    ContextDetails* d = find_context(*this);
    if (d == nullptr) {
        context_error(ContextErrorType::SetAutofocusInvalidContext);
    }
    d->autofocus_element = element;
}

Element* ContextId::get_last_focused_element() {
    return get_root_element()->get_last_focused_element();
}

// False for an unknown context.
bool ContextId::captures_input() {
    ContextDetails* d = find_context(*this);
    return d != nullptr && d->captures_input;
}

bool ContextId::captures_mouse() {
    ContextDetails* d = find_context(*this);
    return d != nullptr && d->captures_mouse;
}

void ContextId::set_captures_input(bool captures) {
    if (ContextDetails* d = find_context(*this)) {
        d->captures_input = captures;
    }
}

void ContextId::set_captures_mouse(bool captures) {
    if (ContextDetails* d = find_context(*this)) {
        d->captures_mouse = captures;
    }
}

// The fatal counterpart of detail::find_open_resource: a missing context or resource ends the
// program.
Style* get_resource(ResourceId id) {
    if (t_open_details == nullptr) {
        context_error(ContextErrorType::GetResourceWithoutOpen);
    }
    Style* s = live_resource(t_open_details, id);
    if (s == nullptr) {
        context_error(ContextErrorType::GetResourceFailed);
    }
    return s;
}

Element* get_element_resource(ResourceId id) {
    if (t_open_details == nullptr) {
        context_error(ContextErrorType::GetResourceWithoutOpen);
    }
    Element* e = live_element(t_open_details, id);
    if (e == nullptr) {
        context_error(ContextErrorType::GetResourceFailed);
    }
    return e;
}

void destroy_all_contexts() {
    // The UI lock first, as everywhere; then each context in turn.
    std::lock_guard ui_lock(ui_state_mutex());
    // The ids are copied out under the registry lock and the lock is let go, so clear can look up
    // contexts while running.
    Contexts& c = contexts();
    std::vector<ContextId> ids;
    {
        std::lock_guard lock(c.mutex);
        c.map.for_each([&](uint32_t key, ContextDetails&) { ids.push_back(ContextId{key}); });
    }
    std::vector<ContextId> held_elsewhere;
    for (ContextId id : ids) {
        // Runs with the context open: deferred work is dropped, the root's children cleared, loose
        // elements destroyed, then the remaining resources.
        auto clear = [&] {
            ContextDetails* d = t_open_details;
            d->deferred.clear();
            d->root_element->clear_children();
            std::vector<Element*> loose = std::move(d->loose_elements);
            d->loose_elements.clear();
            for (Element* element : loose) {
                // Destroying one loose element may already have destroyed another.
                if (live_element(d, element->get_resource_id()) == element) {
                    id.destroy_resource(element->get_resource_id());
                }
            }
            // Elements made without a parent, and plain styles: each top-level one destroys
            // its own children, so children whose parent is alive are left to it.
            ResourceId root_id = d->root_element->get_resource_id();
            // Repeated until a scan finds nothing, because destroying a parent may leave or remove
            // others.
            for (;;) {
                std::vector<ResourceId> top;
                d->resources.for_each([&](uint32_t key, std::unique_ptr<Style>& resource) {
                    if (key == root_id.slot_map_key) {
                        return;
                    }
                    ResourceId rid = resource && resource->is_element() ? resource->get_resource_id() : ResourceId{key};
                    if (resource && resource->is_element() && owned_by_parent(d, static_cast<Element*>(resource.get()))) {
                        return;
                    }
                    top.push_back(rid);
                });
                if (top.empty()) {
                    break;
                }
                for (ResourceId rid : top) {
                    // An earlier destruction in this round may already have taken this one with
                    // it.
                    if (slot_is_live(d, rid)) {
                        id.destroy_resource(rid);
                    }
                }
            }
        };
        if (!id.try_run(clear)) {
            // Held by a game thread that was stopped with the context open (a mod keeps its
            // context open across its waits). The runtime stops and joins every game thread
            // before the renderer tears the UI down, so that thread never comes back to it:
            // tear it down without its lock, and leave its record (and that lock) alone.
            held_elsewhere.push_back(id);
            const detail::SuspendedContext suspended = detail::suspend_open_context();
            t_open_details = find_context(id);
            t_open_id = id;
            clear();
            detail::resume_open_context(suspended);
        }
    }
    // Only contexts cleared under their own lock leave the map; every document mapping is dropped.
    std::lock_guard lock(c.mutex);
    for (ContextId id : ids) {
        if (std::find(held_elsewhere.begin(), held_elsewhere.end(), id) == held_elsewhere.end()) {
            c.map.erase(id.slot_id);
        }
    }
    c.document_contexts.clear();
}

} // namespace vantorui
