// Mouse, wheel, key and text input of a context: hover tracking, clicks, dragging,
// scrolling, focus moves by Tab and the nav-* properties, and the form controls' keys.
#include <algorithm>
#include <cmath>

#include <RmlUi/Core/Elements.h>
#include <RmlUi/Core/Input.h>

#include "Internal.h"

namespace Rml {
namespace {

// Turns raw host input into element events and state on the context. Mouse moves, presses and
// wheel input start from UpdateHover or Update, which hit-test through GetElementAtPoint and keep
// hover_chain_ and :hover current. A left button-down sets active_, :active, focus, and then a
// scrollbar press or a pending drag, which later moves use and the button-up clears. Keys go to
// the focused element, or the topmost visible document, then to form controls, then to Tab and
// arrow navigation. Elements are held through ObserverPtr and read again after dispatches, as
// listeners may destroy them, and the Process methods return false when the interface used the
// input.
constexpr int kDragThreshold = 3; // pixels the mouse moves before a drag starts

bool Contains(const Element* ancestor, const Element* e) {
    // The test includes e itself, so an element contains itself.
    for (; e; e = e->GetParentNode())
        if (e == ancestor) return true;
    return false;
}

template <typename T> T* ClosestOfType(Element* e) {
    for (; e; e = e->GetParentNode())
        if (auto* t = dynamic_cast<T*>(e)) return t;
    return nullptr;
}

Dictionary KeyParameters(int key, int modifiers) {
    // Each modifier bit becomes its own boolean entry.
    return {{"key_identifier", key},
            {"ctrl_key", (modifiers & Input::KM_CTRL) != 0},
            {"shift_key", (modifiers & Input::KM_SHIFT) != 0},
            {"alt_key", (modifiers & Input::KM_ALT) != 0},
            {"meta_key", (modifiers & Input::KM_META) != 0},
            {"caps_lock_key", (modifiers & Input::KM_CAPSLOCK) != 0},
            {"num_lock_key", (modifiers & Input::KM_NUMLOCK) != 0}};
}

bool Focusable(Element* e) {
    // Text nodes never take focus even when their style would allow it.
    return e->IsVisible(true) && e->GetComputedValues().focus() == Style::Focus::Auto && e->GetTagName() != "#text";
}

// The nearest focusable element in a direction from the current one (nav: auto).
Element* SpatialNeighbour(Element* current, int dx, int dy) {
    ElementDocument* doc = current->GetOwnerDocument();
    if (!doc) return nullptr;
    Vector2f from = current->GetAbsoluteOffset(BoxArea::Border) +
                    Vector2f(current->GetOffsetWidth(), current->GetOffsetHeight()) * 0.5f;
    Element* best = nullptr;
    float best_score = 0.f;
    Vector<Element*> stack{doc};
    while (!stack.empty()) {
        Element* e = stack.back();
        stack.pop_back();
        // Children are pushed only after the visibility test, so a hidden element's whole subtree
        // is skipped.
        if (!e->IsVisible()) continue;
        for (int i = 0; i < e->GetNumChildren(); i++) stack.push_back(e->GetChild(i));
        // Ancestors and descendants of the current element are never candidates, nor is the
        // document.
        if (e == current || e == doc || Contains(e, current) || Contains(current, e)) continue;
        if (e->GetComputedValues().tab_index() != Style::TabIndex::Auto || !Focusable(e)) continue;
        Vector2f to =
            e->GetAbsoluteOffset(BoxArea::Border) + Vector2f(e->GetOffsetWidth(), e->GetOffsetHeight()) * 0.5f;
        float along = (to.x - from.x) * float(dx) + (to.y - from.y) * float(dy);
        // Only candidates more than half a pixel ahead in the key's direction count.
        if (along <= 0.5f) continue;
        // This is the distance sideways to the direction: vertical offset for left and right,
        // horizontal for up and down.
        float across = std::abs((to.x - from.x) * float(dy) + (to.y - from.y) * float(dx));
        float score = along + 2.f * across;
        // Sideways distance weighs double: moving right, a centre 100px ahead in line scores 100,
        // beating one 40 ahead and 40 down at 120; ties keep the first found.
        if (!best || score < best_score) best = e, best_score = score;
    }
    return best;
}

// Moves focus by the element's nav property for an arrow key; true when the key was
// used (a move, or nav: none, which keeps the focus where it is).
bool Navigate(Element* focus, int key) {
    const ComputedValues& cv = focus->GetComputedValues();
    const Style::NavValue* nav = nullptr;
    int dx = 0, dy = 0;
    switch (key) {
    case Input::KI_UP: nav = &cv.nav_up(), dy = -1; break;
    case Input::KI_DOWN: nav = &cv.nav_down(), dy = 1; break;
    case Input::KI_LEFT: nav = &cv.nav_left(), dx = -1; break;
    case Input::KI_RIGHT: nav = &cv.nav_right(), dx = 1; break;
    default: return false;
    }
    if (!nav->selector.empty()) {
        // A leading '#' is dropped and the rest is looked up as an id; the key counts as used even
        // when no element matches.
        String id = nav->selector[0] == '#' ? nav->selector.substr(1) : nav->selector;
        ElementDocument* doc = focus->GetOwnerDocument();
        Element* target = doc ? doc->GetElementById(id) : nullptr;
        if (target) target->Focus(true);
        return true;
    }
    // With nav: none the key goes unused and the focus stays.
    if (nav->type == Style::Nav::None) return false;
    if (Element* target = SpatialNeighbour(focus, dx, dy)) {
        target->Focus(true);
        return true;
    }
    return false;
}

} // namespace

// Presses on a scrollbar: the slider starts a drag, the arrows scroll a line, the
// track a page towards the press.
bool Context::ScrollbarPress(Element* target) {
    // At each step part is a child of bar and bar a child of owner, so the walk finds the first
    // ancestor pair that is one of owner's scrollbars.
    for (Element* part = target; part && part->GetParentNode(); part = part->GetParentNode()) {
        Element* owner = part->GetParentNode()->GetParentNode();
        Element* bar = part->GetParentNode();
        if (!owner) continue;
        // scrollbar[0] is the vertical bar (axis 1) and scrollbar[1] the horizontal one.
        int axis = owner->State().scrollbar[0] == bar ? 1 : owner->State().scrollbar[1] == bar ? 0 : -1;
        if (axis < 0) continue;
        float current = axis == 1 ? owner->GetScrollTop() : owner->GetScrollLeft();
        auto set = [&](float v) { axis == 1 ? owner->SetScrollTop(v) : owner->SetScrollLeft(v); };
        const ComputedValues& cv = owner->GetComputedValues();
        // Without a line height a line is 1.2 times the font size, so 16px text scrolls 19.2px per
        // arrow press.
        float line = cv.line_height() > 0.f ? cv.line_height() : cv.font_size() * 1.2f;
        float page = axis == 1 ? owner->GetClientHeight() : owner->GetClientWidth();
        const String& tag = part->GetTagName();
        if (tag == "sliderbar") {
            // The start offset and mouse position let ProcessMouseMove scroll by how far the mouse
            // has moved since this press.
            slider_owner_ = owner->GetObserverPtr();
            slider_axis_ = axis;
            slider_mouse_ = mouse_;
            slider_offset_ = current;
        } else if (tag == "sliderarrowdec") {
            set(current - line);
        } else if (tag == "sliderarrowinc") {
            set(current + line);
        } else if (tag == "slidertrack") {
            Element* slider = nullptr;
            for (int i = 0; i < bar->GetNumChildren(); i++)
                if (bar->GetChild(i)->GetTagName() == "sliderbar") slider = bar->GetChild(i);
            float at = axis == 1 ? float(mouse_.y) : float(mouse_.x);
            // The press is compared with the slider's leading edge: before it pages back,
            // otherwise forward.
            float slider_at = slider ? (axis == 1 ? slider->GetAbsoluteTop() : slider->GetAbsoluteLeft()) : 0.f;
            set(at < slider_at ? current - page : current + page);
        } else {
            // Any other part of a scrollbar ends the search as unused.
            return false;
        }
        return true;
    }
    return false;
}

Dictionary Context::MouseParameters(int button, int modifiers) const {
    // Mouse events reuse the modifier entries but carry no key.
    Dictionary p = KeyParameters(0, modifiers);
    p.erase("key_identifier");
    p["mouse_x"] = float(mouse_.x);
    p["mouse_y"] = float(mouse_.y);
    // A negative button leaves the entry out, as for moves.
    if (button >= 0) p["button"] = button;
    return p;
}

bool Context::IsMouseInteracting() const {
    Element* hover = hover_.get();
    // Hovering only the root does not count as interacting.
    return (hover && hover != root_.get()) || active_.get() != nullptr;
}

// Mouseover and mouseout do not bubble: each element that the pointer enters or leaves is
// told as the event's target, so an element hears the pointer on its text and children as
// well as on itself, while moves between its own children pass it by. Mouseout goes out
// first, from the innermost element left upwards, then mouseover from the outermost element
// entered inwards, so that the element under the pointer hears last. Every element of the
// chain matches ":hover".
void Context::UpdateHover(int modifiers) {
    // Layout is brought up to date first so the hit test sees current boxes.
    Update();
    Element* now = mouse_inside_ ? GetElementAtPoint(Vector2f(float(mouse_.x), float(mouse_.y))) : nullptr;
    hover_ = now ? now->GetObserverPtr() : ObserverPtr<Element>();
    Vector<ObserverPtr<Element>> chain; // innermost first
    for (Element* e = now; e; e = e->GetParentNode()) chain.push_back(e->GetObserverPtr());
    auto holds = [](const Vector<ObserverPtr<Element>>& list, Element* e) {
        return std::any_of(list.begin(), list.end(), [&](const ObserverPtr<Element>& o) { return o.get() == e; });
    };
    Vector<ObserverPtr<Element>> leaving, entering;
    for (ObserverPtr<Element>& o : hover_chain_)
        if (Element* e = o.get(); e && !holds(chain, e)) leaving.push_back(o);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it)
        if (!holds(hover_chain_, it->get())) entering.push_back(*it);
    // The new chain is stored before any event goes out, so listeners that cause a nested update
    // compare against it.
    hover_chain_ = chain;
    for (ObserverPtr<Element>& o : leaving)
        if (Element* e = o.get()) e->SetPseudoClass("hover", false);
    // :hover is set on the whole new chain after being cleared on elements that left.
    for (ObserverPtr<Element>& o : chain)
        if (Element* e = o.get()) e->SetPseudoClass("hover", true);
    if (!leaving.empty() || !entering.empty()) {
        // A listener may destroy elements of either chain: those are skipped.
        Dictionary p = MouseParameters(-1, modifiers);
        for (ObserverPtr<Element>& o : leaving)
            if (Element* e = o.get()) e->DispatchEvent(EventId::Mouseout, p);
        for (ObserverPtr<Element>& o : entering)
            if (Element* e = o.get()) e->DispatchEvent(EventId::Mouseover, p);
    }

    // No hovered element gives an empty cursor, and the system interface hears only of changes.
    String cursor = hover_.get() ? hover_->GetComputedValues().cursor() : String();
    if (cursor != cursor_) {
        cursor_ = cursor;
        if (SystemInterface* si = GetSystemInterface()) si->SetMouseCursor(cursor);
    }
}

bool Context::ProcessMouseMove(int x, int y, int modifiers) {
    mouse_ = {x, y};
    mouse_inside_ = true;
    if (Element* owner = slider_owner_.get()) {
        // The slider follows the mouse: its travel along the bar maps onto the scroll range.
        detail::ElementState& st = owner->State();
        // The vertical axis (1) uses scrollbar[0], as in ScrollbarPress.
        Element* bar = st.scrollbar[slider_axis_ == 1 ? 0 : 1];
        Element* slider = nullptr;
        for (int i = 0; bar && i < bar->GetNumChildren(); i++)
            if (bar->GetChild(i)->GetTagName() == "sliderbar") slider = bar->GetChild(i);
        if (bar && slider) {
            bool vertical = slider_axis_ == 1;
            float travel = (vertical ? bar->GetBox().GetSize().y - slider->GetBox().GetSize().y
                                     : bar->GetBox().GetSize().x - slider->GetBox().GetSize().x);
            float range = vertical ? owner->GetScrollHeight() - owner->GetClientHeight()
                                   : owner->GetScrollWidth() - owner->GetClientWidth();
            float moved = float(vertical ? y - slider_mouse_.y : x - slider_mouse_.x);
            if (travel > 0.f) {
                // Slider travel maps onto the scroll range: with travel 150, range 300 and 10px of
                // mouse movement the offset grows by 20 from where the press began.
                float v = slider_offset_ + moved * range / travel;
                vertical ? owner->SetScrollTop(v) : owner->SetScrollLeft(v);
            }
        }
    }
    // Hover is refreshed after scrolling, as the content under the pointer may have moved.
    UpdateHover(modifiers);
    if (Element* hover = hover_.get()) hover->DispatchEvent(EventId::Mousemove, MouseParameters(-1, modifiers));
    if (Element* drag = drag_.get()) {
        if (!dragging_ &&
            (std::abs(x - drag_start_.x) >= kDragThreshold || std::abs(y - drag_start_.y) >= kDragThreshold)) {
            dragging_ = true;
            drag->DispatchEvent(EventId::Dragstart, MouseParameters(0, modifiers));
        }
        // drag_ is read again because a Dragstart listener may have destroyed the element.
        if (dragging_ && (drag = drag_.get())) drag->DispatchEvent(EventId::Drag, MouseParameters(0, modifiers));
    }
    return !IsMouseInteracting();
}

bool Context::ProcessMouseButtonDown(int button, int modifiers) {
    UpdateHover(modifiers);
    Element* hover = hover_.get();
    // A press with nothing under the pointer is the only one left unused.
    if (!hover) return true;
    active_ = hover->GetObserverPtr();
    bool propagating = hover->DispatchEvent(EventId::Mousedown, MouseParameters(button, modifiers));
    if (button == 0) {
        // A Mousedown listener that destroyed the pressed element ends the press here.
        if (!active_.get()) return false;
        // :active on the pressed chain.
        active_chain_.clear();
        for (Element* e = active_.get(); e; e = e->GetParentNode()) {
            e->SetPseudoClass("active", true);
            active_chain_.push_back(e->GetObserverPtr());
        }
        // Focus goes to the nearest element that takes it; an open select elsewhere closes.
        Element* target = active_.get();
        ObserverPtr<Element> old_focus = focus_;
        // A select takes the focus itself, not its value or box.
        Element* focus_from = target;
        // The focus search starts at an enclosing select, so pressing an option focuses the
        // select.
        if (auto* select = ClosestOfType<ElementFormControlSelect>(target)) focus_from = select;
        {
            // The focus and blur events of this move say that the pointer made it.
            struct PointerFocus {
                bool& flag;
                // Runs when the block ends, so the flag is set only while this focus move happens.
                ~PointerFocus() { flag = false; }
            } pointer_focus{pointer_focus_};
            pointer_focus_ = true;
            for (Element* e = focus_from; e; e = e->GetParentNode())
                if (e->Focus()) break;
        }
        // old_focus was taken before the move; a select that had focus closes its box when the
        // press lands outside it.
        if (auto* select = ClosestOfType<ElementFormControlSelect>(old_focus.get());
            select && !Contains(select, target))
            select->HideSelectBox();
        // A drag starts at an element whose `drag` property is not none.
        drag_.reset();
        dragging_ = false;
        // A scrollbar press is never the start of a drag.
        if (ScrollbarPress(target)) return false;
        for (Element* e = target; e; e = e->GetParentNode()) {
            Style::Drag d = e->GetComputedValues().drag();
            // Block stops the search at that element; None passes it on to the parent.
            if (d == Style::Drag::Block) break;
            if (d != Style::Drag::None) {
                drag_ = e->GetObserverPtr();
                drag_start_ = mouse_;
                break;
            }
        }
    }
    (void)propagating;
    return false;
}

bool Context::ProcessMouseButtonUp(int button, int modifiers) {
    UpdateHover(modifiers);
    Element* hover = hover_.get();
    // Both are read before Mouseup, so a click needs press and release on the same element.
    Element* active = active_.get();
    if (hover) hover->DispatchEvent(EventId::Mouseup, MouseParameters(button, modifiers));
    if (button == 0) {
        slider_owner_.reset();
        if (dragging_)
            if (Element* drag = drag_.get()) drag->DispatchEvent(EventId::Dragend, MouseParameters(button, modifiers));
        // A completed drag suppresses the click.
        bool dragged = dragging_;
        drag_.reset();
        dragging_ = false;
        for (auto& o : active_chain_)
            if (Element* e = o.get()) e->SetPseudoClass("active", false);
        active_chain_.clear();
        if (hover && hover == active && !dragged) {
            ObserverPtr<Element> target = hover->GetObserverPtr();
            bool propagating = hover->DispatchEvent(EventId::Click, MouseParameters(button, modifiers));
            // A cancelled click, or a destroyed target, keeps the form controls from reacting.
            if (propagating && target.get()) {
                if (auto* select = ClosestOfType<ElementFormControlSelect>(target.get()))
                    select->ProcessClick(target.get());
                else if (auto* input = dynamic_cast<ElementFormControlInput*>(target.get())) input->ProcessClick();
            }
        }
    } else if (hover && hover == active) {
        // Other buttons get a plain click with no form control handling.
        hover->DispatchEvent(EventId::Click, MouseParameters(button, modifiers));
    }
    // Interaction is measured before active_ is cleared, so releasing a press counts as used.
    bool interacting = IsMouseInteracting();
    active_.reset();
    return !interacting;
}

bool Context::ProcessMouseWheel(float wheel_delta, int modifiers) {
    // A single value is a vertical wheel.
    return ProcessMouseWheel(Vector2f(0.f, wheel_delta), modifiers);
}

bool Context::ProcessMouseWheel(Vector2f wheel_delta, int modifiers) {
    // Only layout is updated; hover stays as the last move left it.
    Update();
    Element* hover = hover_.get();
    if (!hover) return true;
    Dictionary p = MouseParameters(-1, modifiers);
    p["wheel_delta_x"] = wheel_delta.x;
    p["wheel_delta_y"] = wheel_delta.y;
    // A cancelled Mousescroll counts as used without scrolling.
    if (!hover->DispatchEvent(EventId::Mousescroll, p)) return false;
    // The nearest scroll container that can still move takes the wheel: three lines a notch.
    for (Element* e = hover; e; e = e->GetParentNode()) {
        const ComputedValues& cv = e->GetComputedValues();
        // Only auto and scroll overflow take the wheel, unlike IsScrollContainer, which also
        // counts hidden.
        bool scroll_y = cv.overflow_y() == Style::Overflow::Auto || cv.overflow_y() == Style::Overflow::Scroll;
        bool scroll_x = cv.overflow_x() == Style::Overflow::Auto || cv.overflow_x() == Style::Overflow::Scroll;
        if (!scroll_x && !scroll_y) continue;
        float line = cv.line_height() > 0.f ? cv.line_height() : cv.font_size() * 1.2f;
        float before_x = e->GetScrollLeft(), before_y = e->GetScrollTop();
        // Three lines a notch: with a 19.2px line, one notch scrolls 57.6px.
        if (scroll_y && wheel_delta.y != 0.f) e->SetScrollTop(before_y + wheel_delta.y * 3.f * line);
        if (scroll_x && wheel_delta.x != 0.f) e->SetScrollLeft(before_x + wheel_delta.x * 3.f * line);
        // A container already at its limit moves nothing, and the wheel passes on to its
        // ancestors.
        if (e->GetScrollLeft() != before_x || e->GetScrollTop() != before_y) {
            // Hover is refreshed because the content moved under the pointer.
            UpdateHover(modifiers);
            return false;
        }
    }
    return !IsMouseInteracting();
}

bool Context::ProcessMouseLeave() {
    // With the mouse outside, UpdateHover finds nothing and sends mouseout along the whole chain.
    mouse_inside_ = false;
    UpdateHover(0);
    return !IsMouseInteracting();
}

bool Context::ProcessKeyDown(int key, int modifiers) {
    Update();
    Element* target = focus_.get();
    if (!target) {
        for (int i = root_->GetNumChildren(); i-- > 0;)
            if (root_->GetChild(i)->IsVisible()) {
                target = root_->GetChild(i);
                break;
            }
    }
    if (!target) return true;
    // An open drop-down list holds the keys, as a pop-up would: nothing else hears them.
    if (auto* select = dynamic_cast<ElementFormControlSelect*>(target); select && select->IsSelectBoxOpen())
        return !select->ProcessKey(key);
    ObserverPtr<Element> observed = target->GetObserverPtr();
    if (!target->DispatchEvent(EventId::Keydown, KeyParameters(key, modifiers))) return false;
    // A Keydown listener may have destroyed the target.
    if (!(target = observed.get())) return false;

    if (auto* input = dynamic_cast<ElementFormControlInput*>(target))
        if (input->ProcessKey(key, modifiers)) return false;
    if (auto* select = dynamic_cast<ElementFormControlSelect*>(target))
        if (select->ProcessKey(key)) return false;

    if (key == Input::KI_TAB) {
        ElementDocument* doc = target->GetOwnerDocument();
        if (!doc) return true;
        // Shift reverses the tab order; the key counts as used even when no element is found.
        if (Element* next = doc->FindNextTabElement(target, (modifiers & Input::KM_SHIFT) == 0)) next->Focus(true);
        return false;
    }
    if (key == Input::KI_UP || key == Input::KI_DOWN || key == Input::KI_LEFT || key == Input::KI_RIGHT) {
        // Arrows on the document itself go unused.
        if (target == target->GetOwnerDocument()) return true;
        return !Navigate(target, key);
    }
    if ((key == Input::KI_RETURN || key == Input::KI_NUMPADENTER) && target != target->GetOwnerDocument()) {
        // Enter clicks the focused element.
        target->DispatchEvent(EventId::Click, MouseParameters(0, modifiers));
        return false;
    }
    return true;
}

bool Context::ProcessKeyUp(int key, int modifiers) {
    Element* target = focus_.get();
    if (!target) return true;
    // The result is whether the Keyup event kept propagating.
    return target->DispatchEvent(EventId::Keyup, KeyParameters(key, modifiers));
}

bool Context::ProcessTextInput(const String& string) {
    Element* target = focus_.get();
    if (!target) return true;
    ObserverPtr<Element> observed = target->GetObserverPtr();
    if (!target->DispatchEvent(EventId::Textinput, {{"text", string}})) return false;
    // The input is read again through observed, as a listener may have destroyed it.
    if (auto* input = dynamic_cast<ElementFormControlInput*>(observed.get())) {
        input->InsertText(string);
        return false;
    }
    return true;
}

bool Context::ProcessTextInput(char character) {
    // Wraps the character in a one-character string.
    return ProcessTextInput(String(1, character));
}

} // namespace Rml
