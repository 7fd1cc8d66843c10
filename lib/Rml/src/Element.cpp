// Element tree, attributes, classes, local properties and event dispatch.
#include <algorithm>
#include <memory>
#include <utility>

#include <RmlUi/Core/Elements.h>

#include "Internal.h"

namespace Rml {

namespace detail {
// Keeps the element tree, attributes, classes, pseudo-classes, local properties and event
// listeners of each element. Each element owns its DOM children and a separate list of non-DOM
// children. Every attribute write goes through OnAttributeChange, which parses id, class, style
// and on* handlers and marks style dirty; dirty flags rise through the ancestors'
// descendant_style_dirty. GetProperty resolves local properties, then matched rules, then the
// parent for inherited properties, then defaults. Events use a table of built-in ids plus custom
// ids registered by name, and dispatch runs capture, target, then bubble; focus changes go through
// Engine::MoveFocus.
void PluginsElementDestroy(Element* element);
void PluginsElementCreate(Element* element);
} // namespace detail

// Plugins hear of the element before it goes. An element made by an instancer is handed back to
// it; any other is deleted.
void ElementReleaser::operator()(Element* element) const {
    if (!element) return;
    detail::PluginsElementDestroy(element);
    if (ElementInstancer* instancer = element->GetInstancer()) instancer->ReleaseElement(element);
    else delete element;
}

Element::Element(const String& tag) : tag_(tag), state_(std::make_unique<detail::ElementState>()) {}

Element::~Element() {
    // Children go first, while this element is still whole.
    for (auto* list : {&children_, &non_dom_children_})
        while (!list->empty()) {
            // Children are released from the back, and each child's parent_ is cleared before it
            // is destroyed, so during its own destruction it no longer points at this element.
            ElementPtr child = std::move(list->back());
            list->pop_back();
            child->parent_ = nullptr;
            child.reset();
        }
    // Listeners whose observer pointer has already expired are skipped.
    for (auto& l : state_->listeners)
        if (EventListener* listener = l.listener.get()) listener->OnDetach(this);
}

// ---- Tree ----

void Element::SetOwnerDocument(ElementDocument* document) {
    // A document keeps itself as its owner; any other element takes the given document. Its
    // children then take this element's owner, so the whole subtree of a document points to it.
    if (owner_document_ != this) owner_document_ = document;
    ElementDocument* for_children = owner_document_;
    for (auto& c : children_) c->SetOwnerDocument(for_children);
    for (auto& c : non_dom_children_) c->SetOwnerDocument(for_children);
}

// Marks this element's definition and properties dirty, and optionally every descendant's. Each
// ancestor is marked as having dirty descendants; the walk stops at the first one already marked,
// since its own ancestors were marked when it was.
void Element::DirtyDefinition(bool include_descendants) {
    state_->definition_dirty = true;
    state_->properties_dirty = true;
    if (include_descendants) {
        for (auto& c : children_) c->DirtyDefinition(true);
        for (auto& c : non_dom_children_) c->DirtyDefinition(true);
    }
    for (Element* p = parent_; p && !p->state_->descendant_style_dirty; p = p->parent_)
        p->state_->descendant_style_dirty = true;
    state_->descendant_style_dirty = true;
}

Element* Element::AppendChild(ElementPtr element, bool dom_element) {
    // Non-DOM children are kept apart from the DOM children and do not trigger OnChildAdd; DOM
    // children go through InsertBefore.
    if (dom_element) return InsertBefore(std::move(element), nullptr);
    if (!element) return nullptr;
    Element* raw = element.get();
    non_dom_children_.push_back(std::move(element));
    raw->parent_ = this;
    raw->SetOwnerDocument(owner_document_);
    raw->DirtyDefinition(true);
    detail::Engine::MarkLayoutDirty(this);
    return raw;
}

Element* Element::InsertBefore(ElementPtr element, Element* adjacent) {
    if (!element) return nullptr;
    Element* raw = element.get();
    auto it = children_.end();
    if (adjacent)
        it = std::find_if(children_.begin(), children_.end(), [&](const ElementPtr& p) { return p.get() == adjacent; });
    children_.insert(it, std::move(element));
    raw->parent_ = this;
    raw->SetOwnerDocument(owner_document_);
    raw->DirtyDefinition(true);
    detail::Engine::MarkLayoutDirty(this);
    // OnChildAdd runs last, once the child is owned, parented and styled, so an override such as
    // the select's can move it elsewhere.
    OnChildAdd(raw);
    return raw;
}

// Finds only DOM children; a non-DOM child or a stranger gives null. The context and OnChildRemove
// hear of the removal while the child is still attached. The caller receives ownership, and
// discarding it destroys the child.
ElementPtr Element::RemoveChild(Element* element) {
    auto it = std::find_if(children_.begin(), children_.end(), [&](const ElementPtr& p) { return p.get() == element; });
    if (it == children_.end()) return nullptr;
    if (Context* context = GetContext()) detail::Engine::ContextElementDetached(context, element);
    OnChildRemove(element);
    ElementPtr owned = std::move(*it);
    children_.erase(it);
    owned->parent_ = nullptr;
    owned->SetOwnerDocument(nullptr);
    detail::Engine::MarkLayoutDirty(this);
    DirtyDefinition(false);
    return owned;
}

bool Element::HasChildNodes() const {
    return !children_.empty();
}
int Element::GetNumChildren(bool include_non_dom_elements) const {
    return int(children_.size() + (include_non_dom_elements ? non_dom_children_.size() : 0));
}
// Indices run over the DOM children and then the non-DOM ones. With 2 DOM and 1 non-DOM child,
// index 2 is the non-DOM child, and 3 or any negative index gives null.
Element* Element::GetChild(int index) const {
    if (index < 0) return nullptr;
    if (index < int(children_.size())) return children_[size_t(index)].get();
    index -= int(children_.size());
    return index < int(non_dom_children_.size()) ? non_dom_children_[size_t(index)].get() : nullptr;
}
Element* Element::GetFirstChild() const {
    return children_.empty() ? nullptr : children_.front().get();
}
Element* Element::GetLastChild() const {
    return children_.empty() ? nullptr : children_.back().get();
}
// Searches only the parent's DOM children, so a non-DOM child has no siblings.
Element* Element::GetNextSibling() const {
    if (!parent_) return nullptr;
    auto& s = parent_->children_;
    for (size_t i = 0; i + 1 < s.size(); i++)
        if (s[i].get() == this) return s[i + 1].get();
    return nullptr;
}
Element* Element::GetPreviousSibling() const {
    if (!parent_) return nullptr;
    auto& s = parent_->children_;
    for (size_t i = 1; i < s.size(); i++)
        if (s[i].get() == this) return s[i - 1].get();
    return nullptr;
}
ElementDocument* Element::GetOwnerDocument() const {
    return owner_document_;
}
Context* Element::GetContext() const {
    return owner_document_ ? owner_document_->context_ : nullptr;
}

// Depth-first search over DOM children, checking the element itself first; the first match wins.
Element* Element::GetElementById(const String& id) {
    if (id_ == id) return this;
    for (auto& c : children_)
        if (Element* found = c->GetElementById(id)) return found;
    return nullptr;
}

// Starts from the parent, so the element itself never matches.
Element* Element::Closest(const String& tag) const {
    for (Element* p = parent_; p; p = p->parent_)
        if (p->tag_ == tag) return p;
    return nullptr;
}

void Element::SetInnerRML(const String& rml) {
    while (!children_.empty()) RemoveChild(children_.back().get());
    if (!rml.empty()) detail::ParseInnerRml(this, rml);
    // A select shows the content of its chosen option, whenever content inside it is set.
    for (Element* e = parent_; e; e = e->parent_)
        if (auto* select = dynamic_cast<ElementFormControlSelect*>(e)) {
            select->OnOptionContentChange(this);
            break;
        }
}

// ---- Attributes ----

void Element::SetId(const String& id) {
    SetAttribute("id", id);
}

void Element::SetAttributeVariant(const String& name, Variant value) {
    auto it = attributes_.find(name);
    // Writing an equal value is a no-op. A new name is appended to the attribute order. The
    // handler sees a one-entry set.
    if (it != attributes_.end() && it->second == value) return;
    if (it == attributes_.end()) state_->attribute_order.push_back(name);
    attributes_[name] = value;
    ElementAttributes changed;
    changed.emplace(name, std::move(value));
    OnAttributeChange(changed);
}

// Writes every attribute first, then reports the whole set in one OnAttributeChange. Equal values
// are not skipped.
void Element::SetAttributes(const ElementAttributes& attributes) {
    if (attributes.empty()) return;
    for (const auto& [k, v] : attributes) {
        if (!attributes_.count(k)) state_->attribute_order.push_back(k);
        attributes_[k] = v;
    }
    OnAttributeChange(attributes);
}

Variant* Element::GetAttribute(const String& name) {
    auto it = attributes_.find(name);
    return it == attributes_.end() ? nullptr : &it->second;
}
const Variant* Element::GetAttribute(const String& name) const {
    auto it = attributes_.find(name);
    return it == attributes_.end() ? nullptr : &it->second;
}
bool Element::HasAttribute(const String& name) const {
    return attributes_.count(name) != 0;
}

void Element::RemoveAttribute(const String& name) {
    auto it = attributes_.find(name);
    if (it == attributes_.end()) return;
    attributes_.erase(it);
    auto& order = state_->attribute_order;
    order.erase(std::remove(order.begin(), order.end(), name), order.end());
    ElementAttributes changed;
    // The handler receives the name with an empty Variant.
    changed.emplace(name, Variant());
    OnAttributeChange(changed);
}

// An id updates id_. A class rebuilds the class list, splitting on space, tab and newline. Style
// and on* attributes are parsed as described below. Any other attribute is taken as one that
// selectors may match.
void Element::OnAttributeChange(const ElementAttributes& changed) {
    bool selector_relevant = false;
    for (const auto& [name, value] : changed) {
        if (name == "id") {
            id_ = value.Get<String>();
            selector_relevant = true;
        } else if (name == "class") {
            state_->classes.clear();
            String s = value.Get<String>();
            size_t pos = 0;
            while (pos < s.size()) {
                // Empty pieces and repeats are dropped: "a  b a" gives classes a and b.
                size_t sp = s.find_first_of(" \t\n", pos);
                String c = s.substr(pos, sp == String::npos ? String::npos : sp - pos);
                if (!c.empty() && std::find(state_->classes.begin(), state_->classes.end(), c) == state_->classes.end())
                    state_->classes.push_back(c);
                if (sp == String::npos) break;
                pos = sp + 1;
            }
            selector_relevant = true;
        } else if (name == "style") {
            // Inline declarations replace the element's local properties.
            PropertyDictionary dict;
            String s = value.Get<String>();
            size_t pos = 0;
            while (pos < s.size()) {
                size_t semi = s.find(';', pos);
                // Each declaration is split at its first colon, so "color: red; width:10px" gives
                // two properties; a declaration with no colon is skipped.
                String decl = s.substr(pos, semi == String::npos ? String::npos : semi - pos);
                size_t colon = decl.find(':');
                if (colon != String::npos)
                    StyleSheetSpecification::ParsePropertyDeclaration(dict, decl.substr(0, colon),
                                                                      decl.substr(colon + 1));
                if (semi == String::npos) break;
                pos = semi + 1;
            }
            for (const auto& [id, p] : dict.GetProperties()) SetProperty(id, p);
        } else if (name.size() > 2 && name[0] == 'o' && name[1] == 'n') {
            if (EventListener* listener = Factory::InstanceEventListener(value.Get<String>(), this))
                AddEventListener(name.substr(2), listener);
        } else {
            selector_relevant = true;
        }
    }
    if (selector_relevant) {
        // Descendants are marked too only when the document's compiled sheet has stateful ancestor
        // selectors.
        bool descendants = false;
        if (ElementDocument* doc = owner_document_)
            if (doc->GetStyleSheetContainer())
                descendants = detail::SheetHasStatefulAncestors(doc->GetStyleSheetContainer()->GetCompiled());
        DirtyDefinition(descendants);
    }
}

void Element::OnChildAdd(Element*) {}
void Element::OnChildRemove(Element*) {}
bool Element::GetIntrinsicDimensions(Vector2f&, float&) {
    return false;
}

// ---- Classes and pseudo-classes ----

namespace {
// Returns false when the name is already in the requested state, so callers skip marking style
// dirty.
bool SetInList(Vector<String>& list, const String& name, bool activate) {
    auto it = std::find(list.begin(), list.end(), name);
    if (activate == (it != list.end())) return false;
    if (activate) list.push_back(name);
    else list.erase(it);
    return true;
}
} // namespace

void Element::SetClass(const String& class_name, bool activate) {
    if (!SetInList(state_->classes, class_name, activate)) return;
    String names = GetClassNames();
    // The class attribute is updated directly, without OnAttributeChange, so the class list is not
    // parsed again.
    if (!attributes_.count("class")) state_->attribute_order.push_back("class");
    attributes_["class"] = names;
    bool descendants = false;
    if (owner_document_ && owner_document_->GetStyleSheetContainer())
        descendants = detail::SheetHasStatefulAncestors(owner_document_->GetStyleSheetContainer()->GetCompiled());
    DirtyDefinition(descendants);
}
bool Element::IsClassSet(const String& class_name) const {
    return std::find(state_->classes.begin(), state_->classes.end(), class_name) != state_->classes.end();
}
void Element::SetClassNames(const String& class_names) {
    SetAttribute("class", class_names);
}
String Element::GetClassNames() const {
    String s;
    for (const String& c : state_->classes) {
        if (!s.empty()) s += ' ';
        s += c;
    }
    return s;
}
void Element::SetPseudoClass(const String& pseudo_class, bool activate) {
    if (!SetInList(state_->pseudo_classes, pseudo_class, activate)) return;
    bool descendants = false;
    if (owner_document_ && owner_document_->GetStyleSheetContainer())
        descendants = detail::SheetHasStatefulAncestors(owner_document_->GetStyleSheetContainer()->GetCompiled());
    DirtyDefinition(descendants);
}
bool Element::IsPseudoClassSet(const String& pseudo_class) const {
    return std::find(state_->pseudo_classes.begin(), state_->pseudo_classes.end(), pseudo_class) !=
           state_->pseudo_classes.end();
}

// ---- Local properties ----

bool Element::SetProperty(const String& name, const String& value) {
    PropertyDictionary dict;
    if (!StyleSheetSpecification::ParsePropertyDeclaration(dict, name, value)) return false;
    for (const auto& [id, p] : dict.GetProperties()) SetProperty(id, p);
    return true;
}

bool Element::SetProperty(PropertyId id, const Property& property) {
    // Ids out of range are rejected. An equal value returns true without marking anything dirty.
    // Only properties are marked dirty here, not the definition.
    if (int(id) <= 0 || int(id) >= NumPropertyIds) return false;
    if (const Property* old = state_->local.GetProperty(id))
        if (*old == property) return true;
    state_->local.SetProperty(id, property);
    state_->properties_dirty = true;
    for (Element* p = parent_; p && !p->state_->descendant_style_dirty; p = p->parent_)
        p->state_->descendant_style_dirty = true;
    return true;
}

void Element::RemoveProperty(const String& name) {
    PropertyId id = StyleSheetSpecification::GetPropertyId(name);
    if (id != PropertyId::Invalid) RemoveProperty(id);
}
void Element::RemoveProperty(PropertyId id) {
    if (!state_->local.GetProperty(id)) return;
    state_->local.RemoveProperty(id);
    state_->properties_dirty = true;
    for (Element* p = parent_; p && !p->state_->descendant_style_dirty; p = p->parent_)
        p->state_->descendant_style_dirty = true;
}
const Property* Element::GetLocalProperty(PropertyId id) const {
    return state_->local.GetProperty(id);
}
const Property* Element::GetLocalProperty(const String& name) const {
    return state_->local.GetProperty(StyleSheetSpecification::GetPropertyId(name));
}
const PropertyDictionary& Element::GetLocalStyleProperties() const {
    return state_->local;
}

// Lookup order: local property, then matched rules from last to first so the last match wins, then
// the parent for inherited properties, then the specification's default. An unknown id gives null.
const Property* Element::GetProperty(PropertyId id) {
    if (const Property* p = state_->local.GetProperty(id)) return p;
    for (auto it = state_->matched.rbegin(); it != state_->matched.rend(); ++it)
        if (const Property* p = (*it)->rule->properties->GetProperty(id)) return p;
    if (StyleSheetSpecification::IsInheritedProperty(id) && parent_) return parent_->GetProperty(id);
    const PropertyDefinition* d = StyleSheetSpecification::GetProperty(id);
    return d ? &d->default_value : nullptr;
}

const Style::ComputedValues& Element::GetComputedValues() const {
    return state_->computed;
}
bool Element::IsStyleDirty() const {
    return state_->definition_dirty || state_->properties_dirty;
}

// ---- Events ----

namespace {
struct EventSpec {
    const char* name;
    bool interruptible;
    bool bubbles;
};
// Indexed by EventId, with entry 0 for the invalid id; the static_assert keeps the table the same
// length as the built-in ids.
const EventSpec kEvents[] = {
    {"invalid", false, false},  {"mousedown", true, true},     {"mousescroll", true, true},
    {"mouseover", true, false}, {"mouseout", true, false},     {"focus", false, false},
    {"blur", false, false},     {"keydown", true, true},       {"keyup", true, true},
    {"textinput", true, true},  {"mouseup", true, true},       {"click", true, true},
    {"dblclick", true, true},   {"load", false, false},        {"unload", false, false},
    {"show", false, false},     {"hide", false, false},        {"mousemove", true, true},
    {"dragmove", true, true},   {"drag", false, true},         {"dragstart", false, true},
    {"dragover", true, true},   {"dragdrop", true, true},      {"dragout", true, true},
    {"dragend", false, true},   {"handledrag", false, true},   {"resize", false, false},
    {"scroll", false, true},    {"animationend", false, true}, {"transitionend", false, true},
    {"change", false, true},    {"submit", true, true},        {"tabchange", false, true},
};
static_assert(sizeof(kEvents) / sizeof(kEvents[0]) == size_t(EventId::NumDefinedIds));

struct CustomEvents {
    Vector<String> names;
    UnorderedMap<String, EventId> ids;
};
CustomEvents& Custom() {
    return KeptUntilExit<CustomEvents>();
}
} // namespace

EventId GetEventId(const String& type) {
    // The scan starts at 1, so "invalid" is never matched by name. An unknown name is registered
    // as the next custom id: the first gets FirstCustomId and the second FirstCustomId+1. A
    // repeated name gets its existing id. When the id space is full the result is Invalid.
    for (int i = 1; i < int(EventId::NumDefinedIds); i++)
        if (type == kEvents[i].name) return EventId(i);
    CustomEvents& c = Custom();
    auto it = c.ids.find(type);
    if (it != c.ids.end()) return it->second;
    if (int(EventId::FirstCustomId) + c.names.size() >= size_t(EventId::MaxNumIds)) return EventId::Invalid;
    EventId id = EventId(int(EventId::FirstCustomId) + int(c.names.size()));
    c.names.push_back(type);
    c.ids[type] = id;
    return id;
}

const String& GetEventType(EventId id) {
    static const Vector<String> builtin = [] {
        Vector<String> v;
        for (const auto& e : kEvents) v.push_back(e.name);
        return v;
    }();
    // An id that is neither built in nor registered maps back to "invalid".
    if (int(id) < int(EventId::NumDefinedIds)) return builtin[size_t(id)];
    size_t index = size_t(int(id) - int(EventId::FirstCustomId));
    CustomEvents& c = Custom();
    return index < c.names.size() ? c.names[index] : builtin[0];
}

void Element::AddEventListener(const String& event, EventListener* listener, bool capture) {
    AddEventListener(GetEventId(event), listener, capture);
}
void Element::AddEventListener(EventId id, EventListener* listener, bool capture) {
    if (!listener || id == EventId::Invalid) return;
    // The same listener, id and capture flag are never added twice; each real addition calls
    // OnAttach.
    for (auto& l : state_->listeners)
        if (l.id == id && l.raw == listener && l.capture == capture) return;
    state_->listeners.push_back({id, listener, listener->GetObserverPtr(), capture});
    listener->OnAttach(this);
}
void Element::RemoveEventListener(const String& event, EventListener* listener, bool capture) {
    RemoveEventListener(GetEventId(event), listener, capture);
}
void Element::RemoveEventListener(EventId id, EventListener* listener, bool capture) {
    auto& ls = state_->listeners;
    // Removes the first match only, and calls OnDetach only when one was found.
    for (auto it = ls.begin(); it != ls.end(); ++it)
        if (it->id == id && it->raw == listener && it->capture == capture) {
            ls.erase(it);
            listener->OnDetach(this);
            return;
        }
}

namespace {
// Calls the element's listeners for the event in the given phase. The list is copied
// first, and both the element and each listener are checked for life before each
// call, since handlers may remove elements or listeners.
void ProcessListeners(const ObserverPtr<Element>& element, Event& event, EventPhase phase) {
    Element* e = element.get();
    if (!e) return;
    Vector<ObserverPtr<EventListener>> targets;
    for (const auto& l : e->State().listeners) {
        if (l.id != event.GetId()) continue;
        if (phase == EventPhase::Capture && !l.capture) continue;
        if (phase == EventPhase::Bubble && l.capture) continue;
        targets.push_back(l.listener);
    }
    for (auto& t : targets) {
        Element* current = element.get();
        EventListener* listener = t.get();
        if (!current || !listener) continue;
        bool still_attached = false;
        for (const auto& l : current->State().listeners)
            if (l.raw == listener && l.id == event.GetId()) still_attached = true;
        if (!still_attached) continue;
        event.SetPhase(phase);
        event.SetCurrentElement(current);
        listener->ProcessEvent(event);
        // A listener that stops immediate propagation skips the rest of this element's listeners.
        if (!event.IsImmediatePropagating()) break;
    }
}
} // namespace

bool Element::DispatchEvent(const String& type, const Dictionary& parameters) {
    // Unknown names are registered as custom events on the way.
    EventId id = GetEventId(type);
    if (int(id) < int(EventId::NumDefinedIds)) return DispatchEvent(id, parameters);
    return DispatchEvent(id, parameters);
}

bool Element::DispatchEvent(EventId id, const Dictionary& parameters) {
    // Custom events are interruptible and bubble.
    bool interruptible = true, bubbles = true;
    if (int(id) < int(EventId::NumDefinedIds)) {
        interruptible = kEvents[int(id)].interruptible;
        bubbles = kEvents[int(id)].bubbles;
    }
    Event event(this, id, GetEventType(id), parameters, interruptible);
    Vector<ObserverPtr<Element>> chain;
    // The chain is fixed before any listener runs, from this element to the root, and held by
    // observer pointers so that removed elements are skipped.
    for (Element* e = this; e; e = e->parent_) chain.push_back(e->GetObserverPtr());

    // Capture runs from the root down to the parent: with the chain [this, parent, document], it
    // visits the document, then the parent.
    for (size_t i = chain.size(); i-- > 1;) {
        ProcessListeners(chain[i], event, EventPhase::Capture);
        if (!event.IsPropagating()) break;
    }
    if (event.IsPropagating()) ProcessListeners(chain[0], event, EventPhase::Target);
    if (bubbles)
        for (size_t i = 1; i < chain.size() && event.IsPropagating(); i++)
            ProcessListeners(chain[i], event, EventPhase::Bubble);
    event.SetPhase(EventPhase::None);
    // Returns false when a listener stopped the propagation.
    return event.IsPropagating();
}

// ---- Focus and visibility ----

namespace detail {
// Focus and blur do not bubble: each element that the focus enters or leaves is told as the
// event's target, so an ancestor learns that the focus came into (or left) its subtree while
// moves inside the subtree pass it by. Blur goes out first, from the old focus upwards, then
// focus from the new focus upwards. Only the focused element itself takes ":focus" (the
// document that a blur hands the focus back to takes none). Both events carry "by_pointer":
// true when a mouse button press moved the focus, false for keys and calls of Focus and
// Blur, so that a listener can keep still what the pointer is pressing (a browser does not
// scroll an element into view that a click focuses).
void Engine::MoveFocus(Context* context, Element* to, bool mark) {
    ObserverPtr<Element> from = context->focus_;
    Vector<ObserverPtr<Element>> leaving, entering;
    auto contains = [](Element* ancestor, Element* e) {
        for (; e; e = e->GetParentNode())
            if (e == ancestor) return true;
        return false;
    };
    // Leaving holds the old focus and those ancestors that do not contain the new focus; entering
    // is built the same way. Moving from A to B under a shared parent P gives leaving [A] and
    // entering [B], and P hears nothing.
    for (Element* e = from.get(); e; e = e->GetParentNode())
        if (!contains(e, to)) leaving.push_back(e->GetObserverPtr());
    for (Element* e = to; e; e = e->GetParentNode())
        if (!contains(e, from.get())) entering.push_back(e->GetObserverPtr());
    // The new focus is recorded before any event, so listeners already see it.
    context->focus_ = to ? to->GetObserverPtr() : ObserverPtr<Element>();
    if (Element* old = from.get()) old->SetPseudoClass("focus", false);
    if (to && mark) to->SetPseudoClass("focus", true);
    // A listener may destroy elements of either chain: those are skipped.
    const Dictionary parameters{{"by_pointer", context->pointer_focus_}};
    for (ObserverPtr<Element>& e : leaving)
        if (e) e->DispatchEvent(EventId::Blur, parameters);
    for (ObserverPtr<Element>& e : entering)
        if (e) e->DispatchEvent(EventId::Focus, parameters);
}
} // namespace detail

// The parameter is unused. Fails without a context, with focus:none after the style update, or
// when the element or any ancestor is hidden. Focusing the element that already has focus returns
// true with no events.
bool Element::Focus(bool) {
    Context* context = GetContext();
    if (!context) return false;
    // Styles may be pending (an element made this frame): bring them up to date first.
    detail::Engine::UpdateStyle(context->GetRootElement(), context->GetDensityIndependentPixelRatio());
    if (state_->computed.focus() == Style::Focus::None) return false;
    if (!IsVisible(true)) return false;
    Element* old = context->focus_.get();
    if (old == this) return true;
    detail::Engine::MoveFocus(context, this, true);
    return true;
}

void Element::Blur() {
    Context* context = GetContext();
    if (!context || context->focus_.get() != this) return;
    // Only the focused element can blur. Focus goes to the owner document without ":focus"; a
    // document that blurs itself leaves nothing focused.
    detail::Engine::MoveFocus(context, owner_document_ && owner_document_ != this ? owner_document_ : nullptr, false);
}

// Returns the focused element when it is this element or inside its subtree; otherwise returns
// this element.
Element* Element::GetFocusLeafNode() {
    Context* context = GetContext();
    Element* focus = context ? context->focus_.get() : nullptr;
    for (Element* e = focus; e; e = e->parent_)
        if (e == this) return focus;
    return this;
}

bool Element::IsVisible(bool include_ancestors) const {
    if (!state_->visible) return false;
    if (include_ancestors)
        for (Element* p = parent_; p; p = p->parent_)
            if (!p->state_->visible) return false;
    return true;
}

float Element::GetDensityIndependentPixelRatio() const {
    Context* context = GetContext();
    // Without a context the ratio is 1.
    return context ? context->GetDensityIndependentPixelRatio() : 1.f;
}

// ---- Text nodes ----

ElementText::ElementText(const String& tag) : Element(tag) {}
void ElementText::SetText(const String& text) {
    // The same text again does not mark layout dirty.
    if (text == text_) return;
    text_ = text;
    detail::Engine::MarkLayoutDirty(this);
}

} // namespace Rml
