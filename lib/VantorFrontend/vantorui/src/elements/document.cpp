/*
 * Builds a keyboard navigation tree over a document's elements and moves focus with the arrow
 * keys. navigate first refreshes the RmlUi context. It then rebuilds nav_children from visible,
 * enabled, focusable elements, and the focused element is always kept. find_next climbs from the
 * focused element through the enclosing navigation containers until one can take the step along
 * its axis, and enter_container then descends from the chosen element to a leaf. Grid lines carry
 * an index across from one line to the next. The document also remembers the last focused and
 * hovered elements, and it sends menu actions to the visible listeners.
 */
#include "vantorui/document.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include <RmlUi/Core/ComputedValues.h>
#include <RmlUi/Core/Context.h>
#include <RmlUi/Core/Input.h>
#include <RmlUi/Core/Factory.h>

#include "../core/context_internal.h"

namespace vantorui {
namespace {

// Used only to number debug names. fetch_add keeps the numbers distinct even when documents are
// created on several threads.
std::atomic<uint32_t> g_document_counter{0};

struct Rect {
    float left, top, right, bottom;
};

// The content box of an element's engine element, in context coordinates.
Rect content_rect(Element* element) {
    // An element with no engine element gets an empty rect at the origin.
    Rml::Element* base = element->get_base();
    if (base == nullptr) {
        return {0, 0, 0, 0};
    }
    Rml::Vector2f offset = base->GetAbsoluteOffset(Rml::BoxArea::Content);
    Rml::Vector2f size = base->GetBox().GetSize(Rml::BoxArea::Content);
    return {offset.x, offset.y, offset.x + size.x, offset.y + size.y};
}

bool is_grid_part(NavigationType type) {
    return type == NavigationType::GridRow || type == NavigationType::GridCol;
}

// Maps a grid part to the axis it is stepped along in find_next. Every other type maps to itself.
NavigationType axis_of(NavigationType type) {
    switch (type) {
    case NavigationType::GridRow: return NavigationType::Vertical;
    case NavigationType::GridCol: return NavigationType::Horizontal;
    default: return type;
    }
}

// One navigation step. origin is the focused element, step is +1 or -1 along axis, and direction
// picks the side that find_spatial searches.
struct Request {
    Element* origin;
    int step;
    NavigationType axis;
    NavDirection direction;
};

// Returns the nearest ancestor that is marked as a navigation container, or null if there is none.
Element* container_of(Element* element) {
    for (Element* p = element->get_parent(); p; p = p->get_parent()) {
        if (p->is_navigation_container_element()) {
            return p;
        }
    }
    return nullptr;
}

// Among the candidates lying wholly past origin in the requested direction, picks the one with the
// smallest gap along the request axis and breaks ties by the gap across it. Example: moving Right
// from a box spanning x 0..10, candidates starting at x 12 and x 30 give primary gaps of 2 and 20,
// so the first one wins.
Element* find_spatial(const Request& request, Element* origin, const std::vector<Element*>& list) {
    Rect o = content_rect(origin);
    Element* best = nullptr;
    float best_primary = std::numeric_limits<float>::infinity();
    float best_secondary = std::numeric_limits<float>::infinity();
    for (Element* candidate : list) {
        if (candidate == origin) {
            continue;
        }
        Rect c = content_rect(candidate);
        bool beyond = false;
        switch (request.direction) {
        case NavDirection::Up: beyond = c.bottom <= o.top; break;
        case NavDirection::Right: beyond = c.left >= o.right; break;
        case NavDirection::Down: beyond = c.top >= o.bottom; break;
        case NavDirection::Left: beyond = c.right <= o.left; break;
        }
        if (!beyond) {
            continue;
        }
        float horizontal = std::min(std::fabs(o.right - c.left), std::fabs(o.left - c.right));
        float vertical = std::min(std::fabs(o.bottom - c.top), std::fabs(o.top - c.bottom));
        bool across_rows = request.axis == NavigationType::Horizontal;
        float primary = across_rows ? horizontal : vertical;
        float secondary = across_rows ? vertical : horizontal;
        if (primary < best_primary || (primary == best_primary && secondary < best_secondary)) {
            best = candidate;
            best_primary = primary;
            best_secondary = secondary;
        }
    }
    return best;
}

// Picks the candidate with the smallest edge gap on either axis, with no regard to direction. It
// is used when entering a container across its axis and no child is marked as primary focus.
Element* find_nearest(Element* origin, const std::vector<Element*>& list) {
    Rect o = content_rect(origin);
    Element* best = nullptr;
    float best_distance = std::numeric_limits<float>::infinity();
    for (Element* candidate : list) {
        if (candidate == origin) {
            continue;
        }
        Rect c = content_rect(candidate);
        float dx = std::min(std::fabs(o.left - c.right), std::fabs(o.right - c.left));
        float dy = std::min(std::fabs(o.top - c.bottom), std::fabs(o.bottom - c.top));
        float distance = std::min(dx, dy);
        if (distance < best_distance) {
            best = candidate;
            best_distance = distance;
        }
    }
    return best;
}

// The element a step leads to, climbing through containers; null with `failed` set when
// an element is missing from its container's navigation list.
Element* find_next(const Request& request, Element* p, int position, bool& failed) {
    // position is p's index inside the grid line just left, or -1 when no index is being carried.
    for (;;) {
        Element* q = container_of(p);
        if (q == nullptr) {
            // An element with no navigation container above it (for example the document, after
            // climbing) is returned as is.
            return p;
        }
        const std::vector<Element*>& list = q->get_nav_children();
        auto it = std::find(list.begin(), list.end(), p);
        if (it == list.end()) {
            failed = true;
            return nullptr;
        }
        int index = int(it - list.begin());
        int next = index + request.step;
        bool has_next = next >= 0 && next < int(list.size());
        NavigationType d = q->get_navigation_type();
        NavigationType own = p->get_navigation_type();
        // Moving between lines of a grid: the entry at the carried index in the neighbouring line
        // is chosen, clamped to that line's last entry. Example: with index 3 and a next line of 2
        // entries, the choice is entry 1.
        if (position >= 0 && is_grid_part(d) && is_grid_part(own) && own != d && has_next) {
            const std::vector<Element*>& line = list[next]->get_nav_children();
            if (!line.empty()) {
                return line[std::min<size_t>(size_t(position), line.size() - 1)];
            }
            return list[next];
        }
        // This container steps along the request axis, so the neighbour is taken. At an end, the
        // step wraps only when the container's type is exactly the axis (not a grid part) and
        // wrapping is on; otherwise the search climbs.
        if (axis_of(d) == request.axis) {
            if (has_next) {
                return list[next];
            }
            if (d == request.axis && q->nav_wrapping_enabled()) {
                return request.step > 0 ? list.front() : list.back();
            }
        } else if (is_grid_part(d)) {
            p = q;
            position = index;
            continue;
        } else if (d == NavigationType::Free) {
            if (Element* found = find_spatial(request, p, list)) {
                return found;
            }
        }
        // This container cannot take the step, so the search climbs to it and drops any carried
        // grid position.
        p = q;
        position = -1;
    }
}

// Descends until reaching an element with no nav children. Along the container's axis it enters at
// the near end: the first child for forward steps and the last for backward ones. Across the axis
// it takes the child marked as primary focus, or else the child nearest the origin.
Element* enter_container(const Request& request, Element* e) {
    while (!e->get_nav_children().empty()) {
        const std::vector<Element*>& list = e->get_nav_children();
        Element* chosen = nullptr;
        if (axis_of(e->get_navigation_type()) == request.axis) {
            chosen = request.step > 0 ? list.front() : list.back();
        } else {
            auto primary = std::find_if(list.begin(), list.end(), [](Element* c) { return c->is_primary_focus(); });
            chosen = primary != list.end() ? *primary : find_nearest(request.origin, list);
        }
        // find_nearest returns null when no child other than the origin is found.
        if (chosen == nullptr) {
            return nullptr;
        }
        e = chosen;
    }
    return e;
}

} // namespace

// The document is the root navigation container. It is stepped vertically, fills its parent, and
// listens for focus, update and navigate events.
Document::Document(ResourceId id, Rml::ElementDocument* document) : Element(Shim{}, id, document) {
    shim = false;
    is_navigation_container = true;
    navigation_type = NavigationType::Vertical;
    debug_name = "Document #" + std::to_string(g_document_counter.fetch_add(1));
    events_enabled = events(EventType::Focus, EventType::Update, EventType::Navigate);
    set_width(100.0f, Unit::Percent);
    set_height(100.0f, Unit::Percent);
    register_event_listeners(events_enabled);
}

// Requests are coalesced, so one queued update reads the focused element however many times focus
// changes before that update runs.
void Document::request_focus_update() {
    if (!focus_update_pending) {
        focus_update_pending = true;
        queue_update();
    }
}

void Document::note_focused_element() {
    // The previous value is kept when nothing is focused.
    if (Element* focused = get_current_context().get_focused_element()) {
        last_focused_element = focused;
    }
}

void Document::process_event(const Event& event) {
    if (event.type == EventType::Update && focus_update_pending) {
        note_focused_element();
        focus_update_pending = false;
    }
}

int Document::note_hover(Element* element) {
    // The element is recorded as last hovered only when its nav target state is 1. The state is
    // returned unchanged.
    int state = element->get_nav_target_state();
    if (state == 1) {
        last_hovered_element = element;
    }
    return state;
}

// Clears each remembered pointer that names this element and leaves the others as they are.
void Document::forget_element(Element* element) {
    if (last_focused_element == element) {
        last_focused_element = nullptr;
    }
    if (last_hovered_element == element) {
        last_hovered_element = nullptr;
    }
}

bool Document::handle_navigation_key(Rml::Event& event) {
    // Acts only on an arrow keydown in the bubble phase that is still propagating. Propagation is
    // stopped only when navigate reports that the key was handled.
    if (event.GetId() != Rml::EventId::Keydown || event.GetPhase() != Rml::EventPhase::Bubble ||
        !event.IsPropagating()) {
        return false;
    }
    NavDirection direction;
    switch (event.GetParameter<int>("key_identifier", 0)) {
    case Rml::Input::KI_LEFT: direction = NavDirection::Left; break;
    case Rml::Input::KI_UP: direction = NavDirection::Up; break;
    case Rml::Input::KI_RIGHT: direction = NavDirection::Right; break;
    case Rml::Input::KI_DOWN: direction = NavDirection::Down; break;
    default: return false;
    }
    if (navigate(direction)) {
        event.StopPropagation();
        return true;
    }
    return false;
}

namespace {
// The shown elements under `element` that listen for menu actions, inner ones first.
void collect_menu_listeners(Element* element, std::vector<ResourceId>& found) {
    for (Element* child : element->get_children()) {
        Rml::Element* base = child->get_base();
        if (base == nullptr || !base->IsVisible()) {
            continue;
        }
        collect_menu_listeners(child, found);
        if (child->get_events_enabled() & events(EventType::MenuAction)) {
            found.push_back(child->get_resource_id());
        }
    }
}
} // namespace

void Document::deliver_menu_action(MenuAction action) {
    std::vector<ResourceId> listeners;
    // Listener ids are gathered first, so handlers run after the child lists have been walked.
    collect_menu_listeners(this, listeners);
    // Each looked up again: an earlier listener may have destroyed a later one.
    for (ResourceId id : listeners) {
        Style* resource = detail::find_open_resource(id);
        if (resource != nullptr && resource->is_element()) {
            static_cast<Element*>(resource)->handle_event(Event::menu_action_event(action));
        }
    }
}

bool Document::navigate(NavDirection direction) {
    // Up and Left step backward (-1) and Down and Right step forward. The horizontal or vertical
    // axis decides which containers can take the step.
    Request request{nullptr, 1, NavigationType::Vertical, direction};
    switch (direction) {
    case NavDirection::Left: request = {nullptr, -1, NavigationType::Horizontal, direction}; break;
    case NavDirection::Up: request = {nullptr, -1, NavigationType::Vertical, direction}; break;
    case NavDirection::Right: request = {nullptr, 1, NavigationType::Horizontal, direction}; break;
    case NavDirection::Down: request = {nullptr, 1, NavigationType::Vertical, direction}; break;
    }
    // Visibility, focus properties and boxes as they are now.
    if (Rml::Context* context = base ? base->GetContext() : nullptr) {
        context->Update();
    }
    request.origin = get_current_context().get_focused_element();
    // The tree is rebuilt on every key, so it matches current visibility and focusability. The
    // focused element is kept in it even when it would not qualify, so find_next can locate it.
    nav_children.clear();
    build_navigation_tree(this, request.origin);
    if (request.origin == nullptr) {
        return false;
    }
    bool failed = false;
    Element* next = find_next(request, request.origin, -1, failed);
    if (failed) {
        // The focused element is not reachable by navigation (for instance inside a
        // subtree disabled after it took focus): the key does nothing here.
        Rml::Log::Message(Rml::Log::LT_ERROR,
                          "This should never ever ever happen. Element not found in its parent's nav children.");
        return false;
    }
    if (next == nullptr) {
        return false;
    }
    // The climb reached the document without a move, so the key is consumed and focus stays where
    // it is.
    if (next == this) {
        return true;
    }
    // The step may land on a container, so descend to a leaf element to focus.
    Element* target = enter_container(request, next);
    if (target == nullptr) {
        return false;
    }
    target->focus();
    // The new focus is recorded on the next update pass.
    request_focus_update();
    return true;
}

// Appends each qualifying descendant to container's nav_children, passing through non-container
// elements so that their targets join the nearest container's list. A child qualifies if it is
// visible and enabled with focus and tab-index both auto, or if it is a visible, enabled
// navigation container. The focused child is appended as is and not descended into.
void Element::build_navigation_tree(Element* container, Element* focused) {
    if (base_alive.get() == nullptr || !base->IsVisible()) {
        return;
    }
    for (Element* child : children) {
        if (child == focused) {
            container->nav_children.push_back(child);
            continue;
        }
        Rml::Element* child_base = child->base_alive.get();
        if (child_base == nullptr || !child_base->IsVisible() || !child->enabled) {
            continue;
        }
        const Rml::Style::ComputedValues& values = child_base->GetComputedValues();
        bool target = values.focus() == Rml::Style::Focus::Auto && values.tab_index() == Rml::Style::TabIndex::Auto;
        if (target || child->is_navigation_container) {
            container->nav_children.push_back(child);
        }
        if (child->is_navigation_container) {
            child->nav_children.clear();
            child->build_navigation_tree(child, focused);
            // A container with no targets falls back to its children that have auto focus.
            if (child->nav_children.empty()) {
                child->add_nav_children_of(child);
            }
            if (child->nav_children.empty()) {
                // The container is the last entry pushed here, because its own build writes only
                // to its own list. An empty container is therefore removed.
                container->nav_children.pop_back();
            }
        } else {
            child->build_navigation_tree(container, focused);
        }
    }
}

// Fallback for a container with no targets. Children with auto focus and auto tab-index are added,
// and children with auto focus but another tab-index are searched inside. Children whose focus is
// not auto are skipped along with their subtrees.
void Element::add_nav_children_of(Element* container) {
    for (Element* child : children) {
        Rml::Element* child_base = child->base_alive.get();
        if (child_base == nullptr || !child_base->IsVisible() || !child->enabled) {
            continue;
        }
        const Rml::Style::ComputedValues& values = child_base->GetComputedValues();
        if (values.focus() != Rml::Style::Focus::Auto) {
            continue;
        }
        if (values.tab_index() == Rml::Style::TabIndex::Auto) {
            container->nav_children.push_back(child);
        } else {
            child->add_nav_children_of(container);
        }
    }
}

} // namespace vantorui
