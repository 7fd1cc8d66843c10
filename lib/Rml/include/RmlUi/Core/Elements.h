#pragma once
// Elements with behaviour of their own: images, SVG images, text fields and drop-down
// selects. The factory makes them for the tags "img", "svg", "input" and "select".
#include "Element.h"
#include "RenderInterface.h"

namespace Rml {

namespace detail {
struct Geometry;
struct OptionListener;
} // namespace detail

// An image from the render interface's LoadTexture. The source is resolved against the
// document's source; sources beginning with '?' are passed on unchanged.
class ElementImage : public Element {
public:
    explicit ElementImage(const String& tag = "img");
    bool GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) override;
    void OnAttributeChange(const ElementAttributes& changed_attributes) override;
    // The source as handed to the render interface.
    String GetResolvedSource() const;
    // Engine use: this frame's quad, coloured by `image-color` and faded by opacity.
    void GenerateGeometry(float opacity, Vector<detail::Geometry>& out);

private:
    bool dimensions_known_ = false;
    Vector2i dimensions_;
};

// An SVG image drawn by librsvg at its laid-out size (kept per size) and tinted by
// `image-color`.
class ElementSVG : public Element {
public:
    explicit ElementSVG(const String& tag = "svg");
    bool GetIntrinsicDimensions(Vector2f& dimensions, float& ratio) override;
    void OnAttributeChange(const ElementAttributes& changed_attributes) override;
    String GetResolvedSource() const;
    void GenerateGeometry(float opacity, Vector<detail::Geometry>& out);

private:
    bool Parse();
    bool parsed_ = false;
    bool valid_ = false;
    String data_;
    Vector2f intrinsic_;
};

// A one-line text field; type "password" shows one mark per character while `value`
// keeps the real text. Every edit raises `change` with the new `value`. Types
// "checkbox" and "radio" are toggled by clicks instead: the attribute and pseudo-class
// "checked" follow the state, a radio clears the others of its name in the document,
// and `change` carries `value` (empty when a checkbox is cleared).
class ElementFormControlInput : public Element {
public:
    explicit ElementFormControlInput(const String& tag = "input");
    ~ElementFormControlInput() override;
    String GetValue() const;
    void SetValue(const String& value);
    bool IsPassword() const;
    bool IsCheckable() const;
    bool IsChecked() const { return HasAttribute("checked"); }
    // The text shown: the value, or its masked form.
    String GetDisplayText() const;
    // Caret position in bytes of the value.
    size_t GetCaretIndex() const { return caret_; }

    void OnAttributeChange(const ElementAttributes& changed_attributes) override;
    // Engine use: editing from keys and text input; true when the key was used.
    bool ProcessKey(int key_identifier, int modifiers);
    void InsertText(const String& text);
    void ProcessClick();
    void GenerateCaret(float opacity, Vector<detail::Geometry>& out);

private:
    void Edited(String value, size_t caret);
    void UpdateText();
    Element* text_ = nullptr;
    size_t caret_ = 0;
};

// A drop-down select. It builds the parts "selectvalue", "selectarrow" and "selectbox"
// (not document children) and moves `option` children into the box. While the box is
// open, "selectvalue" has the pseudo-class "checked".
class ElementFormControlSelect : public Element {
public:
    explicit ElementFormControlSelect(const String& tag = "select");
    ~ElementFormControlSelect() override;

    String GetValue() const;
    // Selects the option with this value; raises `change` when the value changes.
    void SetValue(const String& value);
    int GetSelection() const;
    void SetSelection(int index);
    int GetNumOptions() const;
    Element* GetOption(int index) const;
    // Adds an option and returns its index.
    int Add(const String& rml, const String& value, int before = -1, bool selectable = true);
    void Remove(int index);
    void RemoveAll();

    bool IsSelectBoxOpen() const { return open_; }
    // Opening the list highlights the chosen option (the first that can be chosen when none
    // is); the highlighted option matches ":highlight" while the list is open.
    void ShowSelectBox();
    void HideSelectBox();
    // The option the keys have reached in the open list; -1 when closed.
    int GetHighlight() const { return highlight_; }

    void OnChildAdd(Element* child) override;
    void OnAttributeChange(const ElementAttributes& changed_attributes) override;
    // Engine use: a click inside the select (on the value or on an option).
    void ProcessClick(Element* target);
    // Engine use: a key for the select. Closed, Return, Enter and Space open the list; open,
    // the list takes every key (the context gives it the key before anyone else): Up and
    // Down move the highlight over the options that can be chosen, Return, Enter and Space
    // choose the highlighted option and close the list, Left and Right do nothing, and any
    // other key (Escape) closes it keeping the value. True when the key was used.
    bool ProcessKey(int key_identifier);
    // Engine use: content was set on an element inside the select; when that is (inside) the
    // chosen option, the value shows the option's content again.
    void OnOptionContentChange(Element* element);

private:
    void Select(int index, bool raise_change);
    // The next option after `from` in the direction of `step` that is not disabled; -1 when none.
    int NextChoosable(int from, int step) const;
    void SetHighlight(int index);
    // Takes the box off the list of open boxes drawn over the page.
    void RemoveOverlay();
    Element* value_element_ = nullptr;
    Element* arrow_ = nullptr;
    Element* box_ = nullptr;
    int selection_ = -1;
    int highlight_ = -1;
    bool open_ = false;
    bool moving_ = false;
};

} // namespace Rml
