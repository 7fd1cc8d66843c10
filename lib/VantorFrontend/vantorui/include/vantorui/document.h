#pragma once
// The root element of every UI context, over the context's document. It moves focus
// with the arrow keys through the navigation containers of its tree (lists, grids and
// free layouts) and remembers the last focused and last hovered elements.
#include "vantorui/element.h"

namespace vantorui {

class Document : public Element {
public:
    Document(ResourceId id, Rml::ElementDocument* document);

    bool handle_navigation_key(Rml::Event& event) override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Document"; }

    void request_focus_update();
    // The context's focused element, when it has one, becomes the last focused element now.
    void note_focused_element();
    // The element's navigation target state; an element in state 1 becomes the last hovered.
    int note_hover(Element* element);
    void forget_element(Element* element);
    Element* get_last_focused_element() const { return last_focused_element; }
    Element* get_last_hovered_element() const { return last_hovered_element; }

    // One arrow-key step from the focused element: 0 up, 1 right, 2 down, 3 left.
    // True when the key was handled (focus moved, or stays at the edge of the document).
    bool navigate(NavDirection direction);

    // A menu action for the whole document (its key found no focused element in it): every
    // shown element that listens for menu actions hears it, inner ones before outer ones.
    void deliver_menu_action(MenuAction action);

private:
    Element* last_focused_element = nullptr;
    Element* last_hovered_element = nullptr;
    bool focus_update_pending = false;
};

} // namespace vantorui
