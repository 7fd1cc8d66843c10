// Contexts, documents, the element factory, plugins and start-up/shut-down.
#include <algorithm>

#include <RmlUi/Core/Elements.h>
#include <RmlUi/Core/FontEngine.h>
#include <RmlUi/Debugger.h>

#include "Internal.h"

namespace Rml {
namespace {

// Engine-wide state. Contexts are owned here; plugins, instancers, the listener instancer and the
// system interface are raw pointers that Shutdown only clears and never deletes.
struct Globals {
    Vector<UniquePtr<Context>> contexts;
    Vector<Plugin*> plugins;
    UnorderedMap<String, ElementInstancer*> instancers;
    EventListenerInstancer* listener_instancer = nullptr;
    SystemInterface* system_interface = nullptr;
    bool initialised = false;
};
// The engine's state is never destroyed by the process's exit: only Shutdown tears it down,
// in order (see KeptUntilExit).
Globals& G() {
    return KeptUntilExit<Globals>();
}

// Used for every tag that has neither a registered nor a built-in instancer.
ElementInstancerGeneric<Element>& DefaultInstancer() {
    return KeptUntilExit<ElementInstancerGeneric<Element>>();
}
ElementInstancerGeneric<ElementText>& TextInstancer() {
    return KeptUntilExit<ElementInstancerGeneric<ElementText>>();
}

// Marks the element and its whole subtree, reached through GetNumChildren(true), for a style and
// layout pass on the next update. The recursion goes as deep as the tree.
void DirtyAllProperties(Element* e) {
    e->State().properties_dirty = true;
    e->State().descendant_style_dirty = true;
    detail::Engine::MarkLayoutDirty(e);
    for (int i = 0, n = e->GetNumChildren(true); i < n; i++) DirtyAllProperties(e->GetChild(i));
}

// Iterates over a copy of the list, so a plugin that registers or unregisters plugins inside its
// callback does not disturb the loop. A plugin is reached when any of its classes is in the mask;
// for example, EVT_BASIC | EVT_DOCUMENT reaches a plugin that has only EVT_DOCUMENT.
template <typename F> void ForPlugins(int event_class, F&& f) {
    Vector<Plugin*> plugins = G().plugins;
    for (Plugin* p : plugins)
        if (p->GetEventClasses() & event_class) f(p);
}

} // namespace

namespace detail {
// Text measured with the faces loaded so far is measured again.
void InvalidateTextLayout() {
    // Covers each context's whole tree, starting from its root.
    for (auto& c : G().contexts) DirtyAllProperties(c->GetRootElement());
}

void PluginsElementDestroy(Element* element) {
    ForPlugins(Plugin::EVT_ELEMENT, [&](Plugin* p) { p->OnElementDestroy(element); });
}
void PluginsElementCreate(Element* element) {
    ForPlugins(Plugin::EVT_ELEMENT, [&](Plugin* p) { p->OnElementCreate(element); });
}

// If the focused element is the detached element or lies inside it, focus passes to the document
// that owns the detached element's parent, or to nothing when there is none. A hover inside the
// detached element is cleared. No blur or mouseout event is sent here.
void Engine::ContextElementDetached(Context* context, Element* element) {
    // Walks up the parents from e; a null e gives false.
    auto within = [&](Element* e) {
        for (; e; e = e->GetParentNode())
            if (e == element) return true;
        return false;
    };
    if (within(context->focus_.get())) {
        Element* parent = element->GetParentNode();
        ElementDocument* doc = parent ? parent->GetOwnerDocument() : nullptr;
        context->focus_ = doc ? doc->GetObserverPtr() : ObserverPtr<Element>();
    }
    if (within(context->hover_.get())) context->hover_.reset();
}
} // namespace detail

// ---- Factory ----

void Factory::RegisterElementInstancer(const String& name, ElementInstancer* instancer) {
    // A null instancer removes the registration, so the tag falls back to the built-in instancers.
    if (instancer) G().instancers[name] = instancer;
    else G().instancers.erase(name);
}

// Registered instancers win over the built-in tags, so registering "img" replaces ElementImage. An
// unknown tag gets a plain Element.
ElementInstancer* Factory::GetElementInstancer(const String& tag) {
    auto it = G().instancers.find(tag);
    if (it != G().instancers.end()) return it->second;
    if (tag == "#text") return &TextInstancer();
    if (tag == "img") return &KeptUntilExit<ElementInstancerGeneric<ElementImage>>();
    if (tag == "svg") return &KeptUntilExit<ElementInstancerGeneric<ElementSVG>>();
    if (tag == "input") return &KeptUntilExit<ElementInstancerGeneric<ElementFormControlInput>>();
    if (tag == "select") return &KeptUntilExit<ElementInstancerGeneric<ElementFormControlSelect>>();
    return &DefaultInstancer();
}

// The instancer is chosen by instancer_name, while the element is built with tag. A null result
// skips both SetInstancer and the plugin notification.
ElementPtr Factory::InstanceElement(Element* parent, const String& instancer_name, const String& tag,
                                    const XMLAttributes& attributes) {
    ElementInstancer* instancer = GetElementInstancer(instancer_name);
    ElementPtr element = instancer->InstanceElement(parent, tag, attributes);
    if (element) {
        element->SetInstancer(instancer);
        detail::PluginsElementCreate(element.get());
    }
    return element;
}

void Factory::RegisterEventListenerInstancer(EventListenerInstancer* instancer) {
    G().listener_instancer = instancer;
}

EventListener* Factory::InstanceEventListener(const String& value, Element* element) {
    // Null when no listener instancer is registered.
    return G().listener_instancer ? G().listener_instancer->InstanceEventListener(value, element) : nullptr;
}

// ---- Plugins and global state ----

void RegisterPlugin(Plugin* plugin) {
    // Null and already registered plugins are ignored. A plugin added after Initialise hears
    // OnInitialise at once; one added before hears it when Initialise runs.
    if (!plugin || std::find(G().plugins.begin(), G().plugins.end(), plugin) != G().plugins.end()) return;
    G().plugins.push_back(plugin);
    if (G().initialised) plugin->OnInitialise();
}
void UnregisterPlugin(Plugin* plugin) {
    auto& ps = G().plugins;
    // Removes every occurrence of the plugin; the plugin gets no OnShutdown call.
    ps.erase(std::remove(ps.begin(), ps.end(), plugin), ps.end());
}

void SetSystemInterface(SystemInterface* system_interface) {
    G().system_interface = system_interface;
}
SystemInterface* GetSystemInterface() {
    return G().system_interface;
}

bool Initialise() {
    // Repeated calls return true without notifying the plugins again.
    if (G().initialised) return true;
    G().initialised = true;
    ForPlugins(Plugin::EVT_BASIC | Plugin::EVT_DOCUMENT | Plugin::EVT_ELEMENT, [](Plugin* p) { p->OnInitialise(); });
    return true;
}

void Shutdown() {
    // Contexts go first, newest first, so plugins that are still registered hear OnContextDestroy
    // and the documents' unloads before their own OnShutdown. Each RemoveContext call erases one
    // context; names are unique because CreateContext refuses a name that is taken.
    Globals& g = G();
    while (!g.contexts.empty()) RemoveContext(g.contexts.back()->GetName());
    Vector<Plugin*> plugins = g.plugins;
    for (Plugin* p : plugins) p->OnShutdown();
    g.plugins.clear();
    g.instancers.clear();
    g.listener_instancer = nullptr;
    // Clearing the flag lets a later Initialise run the plugins' start-up again.
    g.initialised = false;
    Debugger::Shutdown();
    ReleaseTextures();
    ReleaseFontResources();
}

Context* CreateContext(const String& name, Vector2i dimensions) {
    // Returns null when the name is taken. The returned pointer stays valid through later
    // creations, because the vector holds each Context by unique_ptr, until RemoveContext or
    // Shutdown.
    if (GetContext(name)) return nullptr;
    G().contexts.push_back(std::make_unique<Context>(name, dimensions));
    Context* c = G().contexts.back().get();
    ForPlugins(Plugin::EVT_BASIC, [&](Plugin* p) { p->OnContextCreate(c); });
    return c;
}

bool RemoveContext(const String& name) {
    auto& cs = G().contexts;
    for (auto it = cs.begin(); it != cs.end(); ++it)
        if ((*it)->GetName() == name) {
            Context* c = it->get();
            // Plugins are told while the context is still intact, and a debugger attached to it is
            // shut down.
            ForPlugins(Plugin::EVT_BASIC, [&](Plugin* p) { p->OnContextDestroy(c); });
            if (Debugger::GetHostContext() == c) Debugger::Shutdown();
            // The Context is moved out first so that it is destroyed at return, after it has left
            // the list; a GetContext call made during its destruction will not find it.
            UniquePtr<Context> owned = std::move(*it);
            cs.erase(it);
            return true;
        }
    return false;
}

Context* GetContext(const String& name) {
    for (auto& c : G().contexts)
        if (c->GetName() == name) return c.get();
    return nullptr;
}
int GetNumContexts() {
    return int(G().contexts.size());
}

// ---- Context ----

Context::Context(const String& name, Vector2i dimensions) : name_(name), dimensions_(dimensions) {
    root_ = ElementPtr(new Element("#root"));
}

Context::~Context() {
    // Documents are unloaded first, then the tree goes.
    while (root_->GetNumChildren() > 0) {
        // Each pass removes the last document, and `owned` destroys it at the end of the pass
        // while root_ still exists.
        ElementPtr owned = root_->RemoveChild(root_->GetChild(root_->GetNumChildren() - 1));
    }
    root_.reset();
}

void Context::SetDimensions(Vector2i dimensions) {
    // An equal size changes nothing. Otherwise each top-level document is marked for layout,
    // without a restyle.
    if (dimensions == dimensions_) return;
    dimensions_ = dimensions;
    for (int i = 0; i < root_->GetNumChildren(); i++) detail::Engine::MarkLayoutDirty(root_->GetChild(i));
}

void Context::SetDensityIndependentPixelRatio(float ratio) {
    // The ratio is passed to the style update, so the whole tree is marked for restyling.
    if (ratio == dp_ratio_) return;
    dp_ratio_ = ratio;
    DirtyAllProperties(root_.get());
}

// A registered instancer for the name is used only when it makes an ElementDocument. With no
// registration, or with a non-document result, a plain ElementDocument is made with the name as
// its tag, and the non-document result is destroyed at once.
ElementDocument* Context::CreateDocument(const String& instancer_name) {
    ElementPtr element;
    auto it = G().instancers.find(instancer_name);
    if (it != G().instancers.end()) {
        element = it->second->InstanceElement(nullptr, instancer_name, {});
        if (element) element->SetInstancer(it->second);
        if (element && !dynamic_cast<ElementDocument*>(element.get())) element.reset();
    }
    if (!element) element = ElementPtr(new ElementDocument(instancer_name));
    auto* doc = static_cast<ElementDocument*>(element.get());
    // Set before the document joins the tree, so that its destructor will tell plugins of the
    // unload.
    doc->context_ = this;
    root_->AppendChild(std::move(element));
    // Plugins hear of the load once the document is in the root's child list.
    ForPlugins(Plugin::EVT_DOCUMENT, [&](Plugin* p) { p->OnDocumentLoad(doc); });
    return doc;
}

int Context::GetNumDocuments() const {
    return root_->GetNumChildren();
}
ElementDocument* Context::GetDocument(int index) {
    return static_cast<ElementDocument*>(root_->GetChild(index));
}
ElementDocument* Context::GetDocument(const String& id) {
    // Returns the first document in child order that has that id.
    for (int i = 0; i < root_->GetNumChildren(); i++)
        if (root_->GetChild(i)->GetId() == id) return GetDocument(i);
    return nullptr;
}

bool Context::Update() {
    // The whole tree is restyled with the context's ratio and then laid out; the result is always
    // true.
    detail::Engine::UpdateStyle(root_.get(), dp_ratio_);
    detail::Engine::Layout(this);
    return true;
}

// ---- Documents ----

ElementDocument::ElementDocument(const String& tag) : Element(tag) {
    // A document is its own owner document.
    owner_document_ = this;
    // Documents start hidden until shown.
    SetProperty(PropertyId::Visibility, Property(Style::Visibility::Hidden, Unit::KEYWORD));
}

ElementDocument::~ElementDocument() {
    // However the document goes (removed from its parent or with its context), plugins hear of it.
    if (context_) ForPlugins(Plugin::EVT_DOCUMENT, [&](Plugin* p) { p->OnDocumentUnload(this); });
}

void ElementDocument::ProcessHeader(const DocumentHeader* header) {
    if (!header) return;
    source_url_ = header->source;
}

void ElementDocument::Show(ModalFlag modal_flag, FocusFlag focus_flag) {
    // Keep leaves the modal state alone; Modal sets it, and any other flag clears it.
    if (modal_flag != ModalFlag::Keep) modal_ = modal_flag == ModalFlag::Modal;
    SetProperty(PropertyId::Visibility, Property(Style::Visibility::Visible, Unit::KEYWORD));
    // Uses the computed display from the last style update, since no update runs here.
    State().visible = State().computed.display() != Style::Display::None;
    // FocusFlag::None and Keep leave the focus as it is, and a document without a context has no
    // focus to take.
    if (focus_flag != FocusFlag::None && focus_flag != FocusFlag::Keep && context_) {
        Element* focus = context_->focus_.get();
        bool inside = false;
        for (Element* e = focus; e; e = e->GetParentNode())
            if (e == this) inside = true;
        // The elements that lose the focus to this document hear their blur; the document
        // takes it without an event, as it has none to show.
        if (!inside) {
            if (focus) detail::Engine::MoveFocus(context_, nullptr, false);
            context_->focus_ = GetObserverPtr();
        }
    }
    // Sent even when the document was already shown.
    DispatchEvent(EventId::Show, {});
}

void ElementDocument::Hide() {
    SetProperty(PropertyId::Visibility, Property(Style::Visibility::Hidden, Unit::KEYWORD));
    // Cleared directly, without waiting for a style update.
    State().visible = false;
    if (context_) {
        for (Element* e = context_->focus_.get(); e; e = e->GetParentNode())
            if (e == this) {
                // No element keeps the focus, and the one that had it hears its blur.
                detail::Engine::MoveFocus(context_, nullptr, false);
                break;
            }
    }
    DispatchEvent(EventId::Hide, {});
}

void ElementDocument::Close() {
    // Taking ownership from the parent destroys the document when `owned` goes out of scope, and
    // the destructor tells plugins of the unload. A document without a parent is left as it is.
    if (Element* parent = GetParentNode()) {
        ElementPtr owned = parent->RemoveChild(this);
    }
}

void ElementDocument::PullToFront() {
    Element* parent = GetParentNode();
    // Nothing to do when there is no parent or the document is already last.
    if (!parent || parent->GetLastChild() == this) return;
    auto& siblings = parent->children_;
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](const ElementPtr& p) { return p.get() == this; });
    // The pointer is moved out before erase, so erase does not destroy the document; the other
    // siblings keep their order.
    ElementPtr self = std::move(*it);
    siblings.erase(it);
    siblings.push_back(std::move(self));
}

void ElementDocument::PushToBack() {
    Element* parent = GetParentNode();
    if (!parent || parent->GetFirstChild() == this) return;
    auto& siblings = parent->children_;
    auto it = std::find_if(siblings.begin(), siblings.end(), [&](const ElementPtr& p) { return p.get() == this; });
    ElementPtr self = std::move(*it);
    siblings.erase(it);
    // Same move as in PullToFront, except that the document goes to the start of the list.
    siblings.insert(siblings.begin(), std::move(self));
}

ElementPtr ElementDocument::CreateElement(const String& name) {
    // The name serves both as the instancer to look up and as the tag. The element has no parent,
    // and plugins hear of its creation through the factory.
    return Factory::InstanceElement(nullptr, name, name, {});
}

ElementPtr ElementDocument::CreateTextNode(const String& text) {
    ElementPtr node = Factory::InstanceElement(nullptr, "#text", "#text", {});
    // The text is set only when the "#text" instancer produced an ElementText.
    if (auto* t = dynamic_cast<ElementText*>(node.get())) t->SetText(text);
    return node;
}

void ElementDocument::SetStyleSheetContainer(SharedPtr<StyleSheetContainer> container) {
    // Passing the same container again changes nothing.
    if (container == style_sheet_) return;
    style_sheet_ = std::move(container);
    DirtyDefinition(true);
}

void ElementDocument::UpdateDocument() {
    // Without a context there is no layout pass, and styles use a ratio of 1.
    if (context_) context_->Update();
    else detail::Engine::UpdateStyle(this, 1.f);
}

Element* ElementDocument::FindNextTabElement(Element* current, bool forward) {
    // Document order of the shown elements; the search starts after `current` (which
    // need not take focus itself) and wraps around.
    Vector<Element*> order;
    // Walks depth-first in document order: children are pushed last to first, so the first child
    // is popped next.
    Vector<Element*> stack{this};
    int current_index = -1;
    while (!stack.empty()) {
        Element* e = stack.back();
        stack.pop_back();
        // A hidden current still records where it would have been, which is the index of the next
        // listed element.
        if (e == current) current_index = int(order.size());
        // A hidden element's subtree is never pushed, so a current inside a hidden subtree is
        // never reached and the search runs as if there were no current.
        if (!e->IsVisible()) continue;
        order.push_back(e);
        for (int i = e->GetNumChildren(); i-- > 0;) stack.push_back(e->GetChild(i));
    }
    // The document itself never takes tab focus, and an element needs both tab-index and focus set
    // to auto.
    auto takes_tab = [&](Element* e) {
        return e != this && e->GetComputedValues().tab_index() == Style::TabIndex::Auto &&
               e->GetComputedValues().focus() == Style::Focus::Auto;
    };
    int n = int(order.size());
    // The list is empty only when the document itself is hidden.
    if (n == 0) return nullptr;
    // With no current, a forward search starts at index 0 and a backward one at n - 1.
    int start = current_index < 0 ? (forward ? -1 : n) : current_index;
    // A current element that is itself in the list is skipped over; one that is not
    // (hidden) sits before the element at its index.
    bool current_listed = current_index >= 0 && current_index < n && order[size_t(current_index)] == current;
    // The double modulo keeps backward indices in range: start 0 and step 1 give ((-1 % 4) + 4) %
    // 4 = 3. At step n the search comes back to the current element itself.
    for (int step = 1; step <= n; step++) {
        int i;
        // With order [doc, A, B, C] and a listed current B at index 2, a forward search tries C,
        // then doc, then A, then B itself. For a hidden current that recorded index 2, one is
        // subtracted, so the first element tried is B.
        if (forward) i = (start + step - (current_listed || current_index < 0 ? 0 : 1)) % n;
        else i = ((start - step) % n + n) % n;
        if (takes_tab(order[size_t(i)])) return order[size_t(i)];
    }
    return nullptr;
}

} // namespace Rml
