/*
 * Wraps engine (RmlUi) elements in Element objects that keep their own child lists, style sets,
 * enabled state and callbacks next to the engine node. An element either owns its engine node
 * until it is attached (base_owning) or only observes one (shim elements). Most engine calls check
 * the base_alive observer first, so a node the engine has already freed is skipped. Engine events
 * reach ProcessEvent and are copied into an EngineEvent. handle_engine_event then runs them either
 * at once under the document's context or later, with the element looked up again by id.
 * handle_event queues each registered callback and then calls the overridable process_event, while
 * text changes go through the current context's queue rather than straight to the engine.
 */
#include "vantorui/element.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <RmlUi/Core/ComputedValues.h>
#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Input.h>

#include "../core/context_internal.h"
#include "vantorui/document.h"
#include "vantorui/ui_callbacks.h"

namespace vantorui {
namespace {

// An observer pointer becomes null once the engine frees the element, so this is the test guarded
// methods make before touching base.
bool alive(const Rml::ObserverPtr<Rml::Element>& element) {
    return element.get() != nullptr;
}

// An arrow key that reached the root element in the bubble phase after its dispatch: the
// root's own navigation (the engine's propagation is over by then).
bool replay_navigation_key(Element* element, Rml::EventPhase phase, int key) {
    // Acts only for the open context's root and only in the bubble phase; any other element or
    // phase returns false, leaving the key to the generic arrow handling in handle_engine_event.
    if (element != detail::open_root_element() || phase != Rml::EventPhase::Bubble) {
        return false;
    }
    switch (key) {
    case Rml::Input::KI_LEFT: return detail::open_root_element()->navigate(NavDirection::Left);
    case Rml::Input::KI_UP: return detail::open_root_element()->navigate(NavDirection::Up);
    case Rml::Input::KI_RIGHT: return detail::open_root_element()->navigate(NavDirection::Right);
    case Rml::Input::KI_DOWN: return detail::open_root_element()->navigate(NavDirection::Down);
    default: return false;
    }
}

} // namespace

// Unlisted keys give None, which callers treat as no action; Back and the two tab actions come
// only from F15, F16 and F17.
MenuAction get_menu_action_for_key(int rml_key) {
    switch (rml_key) {
    case Rml::Input::KI_RETURN: return MenuAction::Accept;
    case Rml::Input::KI_F: return MenuAction::Apply;
    case Rml::Input::KI_F15: return MenuAction::Back;
    case Rml::Input::KI_ESCAPE: return MenuAction::Toggle;
    case Rml::Input::KI_F16: return MenuAction::TabLeft;
    case Rml::Input::KI_F17: return MenuAction::TabRight;
    default: return MenuAction::None;
    }
}

// A newline becomes a line-break element and the four markup characters become entities, so
// "a<b\n" yields "a&lt;b<br/>". Every other byte, including single quotes and UTF-8 sequences,
// passes through unchanged; the reserve is only a lower bound because each escape grows the
// output.
std::string escape_element_text(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '\n': out += "<br/>"; break;
        case '"': out += "&quot;"; break;
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c; break;
        }
    }
    return out;
}

// The shim does not own the node (base_owning stays empty) and is marked shim, so its destructor
// neither destroys children nor removes the node. A null base_element leaves base_alive empty,
// which turns every guarded call into a no-op.
Element::Element(Shim, ResourceId id, Rml::Element* base_element) : Style(id), base(base_element), shim(true) {
    if (base) {
        base_alive = base->GetObserverPtr();
    }
}

// The engine node is created in the current context's document and held in base_owning until
// attach_to_parent hands it to the parent's node; base points at it in both cases. Each element
// starts as a border-box block and listens only for the engine events its mask asks for.
Element::Element(ResourceId id, Element* parent_element, uint32_t events_mask, std::string_view tag, bool can_hold_text)
    : Style(id), events_enabled(events_mask), can_set_text(can_hold_text) {
    Rml::ElementDocument* document = get_current_context().get_document();
    base_owning = document->CreateElement(std::string(tag));
    base = base_owning.get();
    base_alive = base->GetObserverPtr();
    if (parent_element) {
        attach_to_parent(parent_element);
    }
    set_display(Display::Block);
    set_property(Rml::PropertyId::BoxSizing, Rml::Property(int(Rml::Style::BoxSizing::BorderBox), Rml::Unit::KEYWORD));
    register_event_listeners(events_enabled);
}

Element::~Element() {
    // Set first, so that ProcessEvent and deferred handlers that run during teardown ignore this
    // element.
    destroying = true;
    if (!shim) {
        if (!children.empty() || !text_children.empty()) {
            ContextId context = get_current_context();
            // The lists are moved out before the children are destroyed, because each child's
            // destructor detaches from this parent and would otherwise erase from the list being
            // walked.
            std::vector<Element*> doomed = std::move(children);
            children.clear();
            doomed.insert(doomed.end(), text_children.begin(), text_children.end());
            text_children.clear();
            for (Element* child : doomed) {
                context.destroy_element(child);
            }
        }
        detach_from_parent();
        // Once attached, the parent's engine node owns base, and discarding the pointer
        // RemoveChild returns frees the node; an element still holding base_owning frees its node
        // through the reset below.
        if (!base_owning && alive(base_alive)) {
            if (Rml::Element* rml_parent = base->GetParentNode()) {
                rml_parent->RemoveChild(base);
            }
        }
    }
    base_owning.reset();
}

// When the parent's node is alive, the owned node moves under it and base takes the pointer
// AppendChild returns; otherwise base_owning keeps the node. Children of a text-capable parent go
// to text_children, which clear_children, remove_child and propagate_disabled do not walk. A child
// of a shim is also registered with the context as loose, since a shim's destructor skips its
// children.
void Element::attach_to_parent(Element* new_parent) {
    if (alive(new_parent->base_alive) && base_owning) {
        base = new_parent->base->AppendChild(std::move(base_owning));
    }
    parent = new_parent;
    parent_id = new_parent->resource_id;
    if (!new_parent->can_set_text) {
        new_parent->children.push_back(this);
        if (new_parent->shim) {
            get_current_context().add_loose_element(this);
        }
    } else {
        new_parent->text_children.push_back(this);
    }
}

// Leaves the parent's child list, when the parent is still alive in the open context:
// an element destroyed on its own must not stay behind in its parent's list.
void Element::detach_from_parent() {
    if (parent == nullptr) {
        return;
    }
    // parent may no longer be valid, so it is used only after it matches the open root or the
    // resource that the open context finds under parent_id.
    Element* live = nullptr;
    Document* root = detail::open_root_element();
    if (root == parent) {
        live = root;
    } else if (detail::find_open_resource(parent_id) == parent) {
        live = parent;
    }
    if (live) {
        std::erase(live->children, this);
        std::erase(live->text_children, this);
    }
    parent = nullptr;
}

// Writes to the engine node when there is one, and always records the property in the Style base
// as well.
void Element::set_property(Rml::PropertyId property_id, const Rml::Property& property) {
    if (alive(base_alive)) {
        base->SetProperty(property_id, property);
    }
    Style::set_property(property_id, property);
}

void Element::remove_property(Rml::PropertyId property_id) {
    if (alive(base_alive)) {
        base->RemoveProperty(property_id);
    }
    Style::remove_property(property_id);
}

// This default returns false, which lets handle_engine_event turn arrow keys into navigate events;
// subclasses override it to consume keys themselves.
bool Element::handle_navigation_key(Rml::Event&) {
    return false;
}
void Element::process_event(const Event&) {}

// Only text-capable elements accept text. The escaped markup is queued on the current context
// instead of being set on the node at once.
void Element::set_text(std::string_view text) {
    if (can_set_text) {
        get_current_context().queue_set_text(this, escape_element_text(text));
    }
}

// Uses the same queue, but the text goes in unescaped, so any tags in it take effect as markup.
void Element::set_text_unsafe(std::string_view text) {
    if (can_set_text) {
        get_current_context().queue_set_text(this, std::string(text));
    }
}

// Unlike set_text, this replaces the node's inner markup immediately.
void Element::set_inner_markup(const std::string& markup) {
    if (alive(base_alive)) {
        base->SetInnerRML(markup);
    }
}

// Registers this element as a listener on its own node for each event group in the mask. Navigate
// and MenuAction share a single keydown listener, which handle_engine_event splits by mask again.
void Element::register_event_listeners(uint32_t mask) {
    if (!alive(base_alive)) {
        return;
    }
    auto listen = [&](Rml::EventId event) { base->AddEventListener(event, this, false); };
    if (mask & events(EventType::Click)) {
        listen(Rml::EventId::Click);
    }
    if (mask & events(EventType::MouseButton)) {
        listen(Rml::EventId::Mousedown);
        listen(Rml::EventId::Mouseup);
    }
    if (mask & events(EventType::Focus)) {
        listen(Rml::EventId::Focus);
        listen(Rml::EventId::Blur);
    }
    if (mask & events(EventType::Hover)) {
        listen(Rml::EventId::Mouseover);
        listen(Rml::EventId::Mouseout);
    }
    if (mask & events(EventType::Drag)) {
        listen(Rml::EventId::Drag);
        listen(Rml::EventId::Dragstart);
        listen(Rml::EventId::Dragend);
    }
    if (mask & events(EventType::Text)) {
        listen(Rml::EventId::Change);
    }
    if (mask & (events(EventType::Navigate) | events(EventType::MenuAction))) {
        listen(Rml::EventId::Keydown);
    }
}

// The parts of an engine event that its handling reads, kept by value so that the
// handling can also happen after the dispatch.
struct Element::EngineEvent {
    Rml::EventId id;
    Rml::EventPhase phase;
    float x;
    float y;
    // Defaults to 3 when the event carries no button; handle_engine_event treats 3 as out of range
    // and drops the event.
    int button;
    int key;
    bool by_pointer;
};

// The handler runs with the context of the event's document open on this thread (the
// thread's own open context is put aside meanwhile). Dispatch happens under the UI lock,
// which never waits for a context: when another thread has this one open, the element
// handles the event when that context is next free, looked up again by its id.
void Element::ProcessEvent(Rml::Event& event) {
    if (destroying) {
        return;
    }
    // The event is copied first because the deferred path below runs after the engine's event
    // object is gone.
    const EngineEvent data{event.GetId(),
                           event.GetPhase(),
                           event.GetParameter<float>("mouse_x", 0.0f),
                           event.GetParameter<float>("mouse_y", 0.0f),
                           event.GetParameter<int>("button", 3),
                           event.GetParameter<int>("key_identifier", 0),
                           event.GetParameter<bool>("by_pointer", false)};
    Rml::Element* current = event.GetCurrentElement();
    ContextId context = current ? get_context_from_document(current->GetOwnerDocument()) : ContextId::null();
    // With no node to start from, or a document that maps to no context, the handler runs at once
    // with the thread's open context suspended. The try/catch resumes that context before
    // rethrowing, so an exception cannot leave it suspended.
    if (context == ContextId::null()) {
        const detail::SuspendedContext suspended = detail::suspend_open_context();
        try {
            handle_engine_event(data, &event);
        } catch (...) {
            detail::resume_open_context(suspended);
            throw;
        }
        detail::resume_open_context(suspended);
        return;
    }
    // try_run succeeds when the context can be opened now; the live event is passed on so
    // handle_navigation_key can act on it.
    if (context.try_run([&] { handle_engine_event(data, &event); })) {
        return;
    }
    // The deferred handler captures only plain values, never this, because the element may be
    // destroyed before the context is free. The root is found again as the open root and any other
    // element by resource id through an is_element-checked lookup, and a lookup that no longer
    // yields a live element drops the event.
    const bool is_root = context.get_root_element() == this;
    const ResourceId id = resource_id;
    context.defer([data, is_root, id] {
        Element* element = is_root ? detail::open_root_element() : nullptr;
        if (!is_root) {
            Style* resource = detail::find_open_resource(id);
            element = resource && resource->is_element() ? static_cast<Element*>(resource) : nullptr;
        }
        if (element != nullptr && !element->destroying) {
            element->handle_engine_event(data, nullptr);
        }
    });
}

// live is null on the deferred path, so navigation keys then go through replay_navigation_key,
// which only the root can act on.
void Element::handle_engine_event(const EngineEvent& event, Rml::Event* live) {
    const float x = event.x;
    const float y = event.y;
    switch (event.id) {
    case Rml::EventId::Mousedown:
    case Rml::EventId::Mouseup: {
        int button = event.button;
        // Buttons 0 to 2 become MouseButton values; anything else, including the default 3 when
        // the event has no button, is ignored.
        if (button < 0 || button >= 3) {
            return;
        }
        handle_event(Event::mousebutton_event(x, y, MouseButton(button), event.id == Rml::EventId::Mousedown));
        return;
    }
    case Rml::EventId::Click: handle_event(Event::click_event(x, y)); return;
    case Rml::EventId::Drag: handle_event(Event::drag_event(x, y, DragPhase::Move)); return;
    case Rml::EventId::Keydown: {
        int key = event.key;
        if (events_enabled & events(EventType::Navigate)) {
            // A key consumed by the element's own navigation stops here, before the generic arrow
            // and menu handling.
            if (live != nullptr ? handle_navigation_key(*live) : replay_navigation_key(this, event.phase, key)) {
                return;
            }
            // The range test relies on the four arrow identifiers being consecutive, for example
            // KI_RIGHT gives index 2, which is Right.
            if (key >= Rml::Input::KI_LEFT && key <= Rml::Input::KI_DOWN) {
                // Left, up, right, down.
                static constexpr NavDirection directions[] = {NavDirection::Left, NavDirection::Up, NavDirection::Right,
                                                              NavDirection::Down};
                handle_event(Event::navigate_event(directions[key - Rml::Input::KI_LEFT]));
            }
        }
        if (events_enabled & events(EventType::MenuAction)) {
            MenuAction action = get_menu_action_for_key(key);
            if (action != MenuAction::None) {
                handle_event(Event::menu_action_event(action));
            }
        }
        // The document itself is the key's target when no element in it has the focus (the
        // mouse took it away): its menu action goes to the document's listeners, as it would
        // have bubbled up to them from a focused element inside.
        if (event.phase == Rml::EventPhase::Target && this == detail::open_root_element()) {
            MenuAction action = get_menu_action_for_key(key);
            if (action != MenuAction::None) {
                detail::open_root_element()->deliver_menu_action(action);
            }
        }
        return;
    }
    default: break;
    }

    // Mouse buttons, clicks, drags and keys above count in any phase, but hover, focus, drag start
    // and end, and change count only at their target, so copies bubbling up from descendants are
    // ignored.
    if (event.phase != Rml::EventPhase::Target) {
        return;
    }
    Document* root = detail::open_root_element();
    switch (event.id) {
    case Rml::EventId::Mouseover:
        handle_event(Event::hover_event(true));
        // destroying is checked again because handle_event runs the process_event override in
        // between.
        if (root && !destroying) {
            root->note_hover(this);
        }
        break;
    case Rml::EventId::Mouseout: handle_event(Event::hover_event(false)); break;
    case Rml::EventId::Focus:
        handle_event(Event::focus_event(true, event.by_pointer));
        // Focus landing on any element other than the root asks the root to refresh its focus
        // tracking.
        if (root && root != this) {
            root->request_focus_update();
        }
        break;
    case Rml::EventId::Blur: handle_event(Event::focus_event(false, event.by_pointer)); break;
    case Rml::EventId::Dragstart: handle_event(Event::drag_event(x, y, DragPhase::Start)); break;
    case Rml::EventId::Dragend: handle_event(Event::drag_event(x, y, DragPhase::End)); break;
    case Rml::EventId::Change:
        // A change event becomes a text event only when Text is enabled and the node has a value
        // attribute, whose value is read back through get_input_text.
        if ((events_enabled & events(EventType::Text)) && alive(base_alive) && base->HasAttribute("value")) {
            handle_event(Event::text_event(get_input_text()));
        }
        break;
    default: break;
    }
}

// Only the children list is destroyed; text_children stay. The list is moved out first because
// each destroyed child's detach erases from it.
void Element::clear_children() {
    ContextId context = get_current_context();
    std::vector<Element*> doomed = std::move(children);
    children.clear();
    for (Element* child : doomed) {
        context.destroy_element(child);
    }
}

// Searches children only. With destroy false, the child leaves the list but keeps its parent
// pointer and its engine node.
bool Element::remove_child(ResourceId child_id, bool destroy) {
    ContextId context = get_current_context();
    auto it =
        std::find_if(children.begin(), children.end(), [&](Element* c) { return c->get_resource_id() == child_id; });
    if (it == children.end()) {
        return false;
    }
    Element* child = *it;
    children.erase(it);
    if (destroy) {
        context.destroy_element(child);
    }
    return true;
}

// An element with no parent stays where it is. Otherwise it leaves both of the old parent's lists
// and takes its engine node back into base_owning, so that attach_to_parent can move the node
// under the new parent.
void Element::set_parent(Element* new_parent) {
    if (parent == nullptr) {
        return;
    }
    std::erase(parent->children, this);
    std::erase(parent->text_children, this);
    if (!base_owning && alive(base_alive)) {
        if (Rml::Element* rml_parent = base->GetParentNode()) {
            base_owning = rml_parent->RemoveChild(base);
        }
    }
    attach_to_parent(new_parent);
}

// Returns a shim with resource id 0 for the first engine child whose tag matches, counting non-DOM
// children too. The shim does not own the node, and the method throws when nothing matches or the
// node is gone.
Element Element::get_child_by_tag(std::string_view tag) {
    if (alive(base_alive)) {
        // A select's value, arrow and box are engine-made children outside the document's
        // child list: include them.
        for (int i = 0; i < base->GetNumChildren(true); i++) {
            Rml::Element* child = base->GetChild(i);
            if (child->GetTagName() == tag) {
                return Element(Shim{}, ResourceId{0}, child);
            }
        }
    }
    throw std::runtime_error("Select element has no child with the specified tag name");
}

// Each style counts its names that are not active yet and applies only while that count is 0. For
// example, names {"hover","selected"} with only "selected" active give 1, and enabling "hover"
// later brings it to 0. An empty name list gives 0, so the style applies at once.
void Element::add_style(Style* style, const std::vector<std::string>& style_names) {
    size_t index = styles.size();
    uint32_t counter = 0;
    for (const std::string& name : style_names) {
        style_name_index_map.emplace(name, index);
        if (!style_active_set.contains(name)) {
            counter++;
        }
    }
    styles.push_back(style);
    styles_counter.push_back(counter);
    if (counter == 0) {
        apply_styles();
    }
}

void Element::add_style(Style* style, std::string_view style_name) {
    add_style(style, std::vector<std::string>{std::string(style_name)});
}

// Enabling a name decrements the counter of every style it gates (never below 0), and disabling
// increments it; all styles at 0 are then reapplied. A call that matches the current state returns
// early, so no counter moves twice.
void Element::set_style_enabled(std::string_view style_name, bool enable) {
    std::string name(style_name);
    bool active = style_active_set.contains(name);
    if (enable == active) {
        return;
    }
    if (enable) {
        style_active_set.insert(name);
    } else {
        style_active_set.erase(name);
    }
    auto [first, last] = style_name_index_map.equal_range(name);
    for (auto it = first; it != last; ++it) {
        uint32_t& counter = styles_counter[it->second];
        if (enable) {
            counter = counter > 0 ? counter - 1 : 0;
        } else {
            counter++;
        }
    }
    apply_styles();
}

bool Element::is_style_enabled(std::string_view style_name) const {
    return style_active_set.contains(std::string(style_name));
}

// The element's own properties are written first, then each active style in insertion order, so a
// later style overrides an earlier one and both override the element's own values. A property is
// set only when the node's local value differs in unit or value.
void Element::apply_styles() {
    if (!alive(base_alive)) {
        return;
    }
    auto apply = [this](const std::map<Rml::PropertyId, Rml::Property>& properties) {
        for (const auto& [property_id, property] : properties) {
            if (property_id == Rml::PropertyId::Invalid) {
                continue;
            }
            const Rml::Property* local = base->GetLocalProperty(property_id);
            if (local == nullptr || local->unit != property.unit || local->value != property.value) {
                base->SetProperty(property_id, property);
            }
        }
    };
    apply(property_map);
    for (size_t i = 0; i < styles.size(); i++) {
        if (styles_counter[i] == 0) {
            apply(styles[i]->get_properties());
        }
    }
}

// Recomputes with the unchanged inherited flag, so the attribute, the Enable event and the
// children follow the new local value.
void Element::set_enabled(bool value) {
    enabled = value;
    propagate_disabled(disabled_from_parent);
}

bool Element::is_enabled() const {
    return enabled && !disabled_from_parent;
}

// The element is disabled when it or an ancestor is. disabled_attribute remembers the last applied
// state, so the attribute, the Enable event and the recursion happen only on a change. Children
// receive the effective value as their inherited flag, which disables a whole subtree without
// touching the children's own enabled flags.
void Element::propagate_disabled(bool parent_disabled) {
    disabled_from_parent = parent_disabled;
    bool effective = parent_disabled || !enabled;
    if (effective == disabled_attribute) {
        return;
    }
    disabled_attribute = effective;
    if (alive(base_alive)) {
        if (effective) {
            base->SetAttribute("disabled", true);
        } else {
            base->RemoveAttribute("disabled");
        }
    }
    if (events_enabled & events(EventType::Enable)) {
        handle_event(Event::enable_event(!effective));
    }
    for (Element* child : children) {
        child->propagate_disabled(effective);
    }
}

void Element::set_attribute(const std::string& attribute, const std::string& value) {
    if (alive(base_alive)) {
        base->SetAttribute(attribute, value);
    }
}

void Element::set_src(std::string_view src) {
    set_attribute("src", std::string(src));
}
void Element::set_input_text(std::string_view text) {
    set_attribute("value", std::string(text));
}

std::string Element::get_input_text() {
    if (!alive(base_alive)) {
        return {};
    }
    return base->GetAttribute<std::string>("value", std::string());
}

void Element::set_select_value(std::string_view value) {
    // The engine's select picks the option with this value when its attribute changes.
    if (alive(base_alive) && base->GetTagName() == "select") {
        base->SetAttribute("value", std::string(value));
    }
}

bool Element::is_pseudo_class_set(const std::string& pseudo_class) {
    return alive(base_alive) && base->IsPseudoClassSet(pseudo_class);
}

void Element::set_id(const std::string& new_id) {
    id = new_id;
    if (alive(base_alive)) {
        base->SetId(new_id);
    }
}

// NaN and values at or below -2^63 give 0, and values at or above 2^63 give 0xFFFFFFFF. Anything
// else is truncated toward zero and reduced modulo 2^32, so 4294967297.9 gives 1 and -1.5 gives
// 0xFFFFFFFF.
uint32_t truncate_to_u32(double value) {
    if (std::isnan(value)) {
        return 0;
    }
    if (value <= -9223372036854775808.0) {
        return 0;
    }
    if (value >= 9223372036854775808.0) {
        return 0xFFFFFFFFu;
    }
    return uint32_t(uint64_t(int64_t(value)));
}

// A uint32 alternative is returned as is, float and double go through truncate_to_u32, and any
// other alternative gives 0.
uint32_t Element::get_input_value_u32() {
    ElementValue value = get_input_value();
    if (auto* u = std::get_if<uint32_t>(&value)) {
        return *u;
    }
    if (auto* f = std::get_if<float>(&value)) {
        return truncate_to_u32(*f);
    }
    if (auto* d = std::get_if<double>(&value)) {
        return truncate_to_u32(*d);
    }
    return 0;
}

float Element::get_input_value_float() {
    ElementValue value = get_input_value();
    if (auto* u = std::get_if<uint32_t>(&value)) {
        return float(*u);
    }
    if (auto* f = std::get_if<float>(&value)) {
        return *f;
    }
    if (auto* d = std::get_if<double>(&value)) {
        return float(*d);
    }
    return 0.0f;
}

void Element::focus() {
    if (alive(base_alive)) {
        base->Focus(false);
    }
}

// Makes the element reachable by tab and by arrow navigation in all four directions.
void Element::enable_focus() {
    set_tab_index_auto();
    set_focusable(true);
    set_nav_auto(NavDirection::Up);
    set_nav_auto(NavDirection::Down);
    set_nav_auto(NavDirection::Left);
    set_nav_auto(NavDirection::Right);
}

// Registers only with the nearest container ancestor, so containers form their own tree. This must
// run after the element is attached; before that parent is null and no container learns of it.
void Element::set_as_navigation_container(NavigationType type) {
    is_navigation_container = true;
    navigation_type = type;
    for (Element* ancestor = parent; ancestor; ancestor = ancestor->parent) {
        if (ancestor->is_navigation_container) {
            ancestor->nav_children.push_back(this);
            break;
        }
    }
}

void Element::set_nav_wrapping(bool wrapping) {
    nav_wrapping = wrapping;
}
void Element::set_as_primary_focus(bool primary) {
    primary_focus = primary;
}

// Returns 2 when the element cannot take focus (node gone, not visible, own enabled flag false, or
// focus none), 1 when its tab index is auto, and 0 otherwise.
int Element::get_nav_target_state() {
    if (!alive(base_alive) || !base->IsVisible(true) || !enabled) {
        return 2;
    }
    const Rml::Style::ComputedValues& values = base->GetComputedValues();
    if (values.focus() == Rml::Style::Focus::None) {
        return 2;
    }
    return values.tab_index() == Rml::Style::TabIndex::Auto ? 1 : 0;
}

// Nearest alignment scrolls each axis only as far as needed to bring the node into view.
void Element::scroll_into_view(bool smooth) {
    if (alive(base_alive)) {
        Rml::ScrollIntoViewOptions options;
        options.vertical = Rml::ScrollAlignment::Nearest;
        options.horizontal = Rml::ScrollAlignment::Nearest;
        options.behavior = smooth ? Rml::ScrollBehavior::Smooth : Rml::ScrollBehavior::Instant;
        base->ScrollIntoView(options);
    }
}

// These geometry getters give 0 when the node is gone.
float Element::get_absolute_left() {
    return alive(base_alive) ? base->GetAbsoluteLeft() : 0.0f;
}
float Element::get_absolute_top() {
    return alive(base_alive) ? base->GetAbsoluteTop() : 0.0f;
}
float Element::get_offset_top() {
    return alive(base_alive) ? base->GetOffsetTop() : 0.0f;
}
float Element::get_scroll_top() {
    return alive(base_alive) ? base->GetScrollTop() : 0.0f;
}
float Element::get_client_width() {
    return alive(base_alive) ? base->GetClientWidth() : 0.0f;
}
float Element::get_client_height() {
    return alive(base_alive) ? base->GetClientHeight() : 0.0f;
}

// Falls back to a ratio of 1 when there is no node or no engine context.
float Element::get_dp_ratio() {
    Rml::Context* context = alive(base_alive) ? base->GetContext() : nullptr;
    return context ? context->GetDensityIndependentPixelRatio() : 1.0f;
}

// Registrations accumulate, so each later event is queued once per registration.
void Element::register_callback(ContextId context, uint32_t callback, uint32_t userdata) {
    callbacks.push_back(UICallback{context, callback, userdata});
}

void Element::queue_update() {
    get_current_context().queue_element_update(resource_id);
}

// Each callback is queued with this element's resource id rather than called directly; the
// subclass hook then runs synchronously.
void Element::handle_event(const Event& event) {
    for (const UICallback& callback : callbacks) {
        queue_callback(resource_id, event, callback);
    }
    process_event(event);
}

} // namespace vantorui
