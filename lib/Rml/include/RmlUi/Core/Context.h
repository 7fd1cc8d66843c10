#pragma once
// A context: a set of documents sharing dimensions, focus and input.
#include "Element.h"
#include "RenderInterface.h"

namespace Rml {

class Context {
public:
    Context(const String& name, Vector2i dimensions);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    const String& GetName() const { return name_; }
    void SetDimensions(Vector2i dimensions);
    Vector2i GetDimensions() const { return dimensions_; }
    void SetDensityIndependentPixelRatio(float ratio);
    float GetDensityIndependentPixelRatio() const { return dp_ratio_; }

    // Makes an empty document with the given tag; plugins see it as loaded.
    ElementDocument* CreateDocument(const String& instancer_name = "body");
    int GetNumDocuments() const;
    ElementDocument* GetDocument(int index);
    ElementDocument* GetDocument(const String& id);
    Element* GetRootElement() const { return root_.get(); }

    // Brings style and layout of every document up to date.
    bool Update();

    // Draws every shown document, in document order, through the render interface.
    bool Render();

    // Input. Each returns true when the input was not consumed by the documents.
    bool ProcessMouseMove(int x, int y, int key_modifier_state);
    bool ProcessMouseButtonDown(int button_index, int key_modifier_state);
    bool ProcessMouseButtonUp(int button_index, int key_modifier_state);
    bool ProcessMouseWheel(float wheel_delta, int key_modifier_state);
    bool ProcessMouseWheel(Vector2f wheel_delta, int key_modifier_state);
    bool ProcessMouseLeave();
    bool ProcessKeyDown(int key_identifier, int key_modifier_state);
    bool ProcessKeyUp(int key_identifier, int key_modifier_state);
    bool ProcessTextInput(const String& string);
    bool ProcessTextInput(char character);
    bool IsMouseInteracting() const;
    Vector2i GetMousePosition() const { return mouse_; }

    Element* GetFocusElement() const { return focus_.get(); }
    Element* GetHoverElement() const { return hover_.get(); }
    // The topmost element under a point that takes pointer events, or null.
    Element* GetElementAtPoint(Vector2f point, const Element* ignore_element = nullptr,
                               Element* element = nullptr) const;

private:
    friend class Element;
    friend class ElementDocument;
    friend struct detail::Engine;

    String name_;
    Vector2i dimensions_;
    float dp_ratio_ = 1.f;
    ElementPtr root_;
    ObserverPtr<Element> focus_;
    ObserverPtr<Element> hover_;
    // Input state.
    Vector2i mouse_{-1, -1};
    bool mouse_inside_ = false;
    ObserverPtr<Element> active_; // where the last button went down
    bool pointer_focus_ = false;  // a button press is moving the focus
    ObserverPtr<Element> drag_;   // the element a drag moves (set on button down)
    bool dragging_ = false;
    Vector2i drag_start_;
    String cursor_;
    Vector<ObserverPtr<Element>> hover_chain_;
    Vector<ObserverPtr<Element>> active_chain_;
    // A scrollbar's slider being dragged: its owner, axis and where the drag began.
    ObserverPtr<Element> slider_owner_;
    int slider_axis_ = 0;
    Vector2i slider_mouse_;
    float slider_offset_ = 0.f;
    bool ScrollbarPress(Element* target);
    void UpdateHover(int modifiers);
    Dictionary MouseParameters(int button, int modifiers) const;
};

Context* CreateContext(const String& name, Vector2i dimensions);
bool RemoveContext(const String& name);
Context* GetContext(const String& name);
int GetNumContexts();

} // namespace Rml
