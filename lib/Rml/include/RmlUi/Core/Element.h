#pragma once
// Elements, documents and text nodes.
#include "Box.h"
#include "Event.h"
#include "Property.h"

namespace Rml {

class Context;
class ElementDocument;
class ElementInstancer;
class StyleSheetContainer;
namespace Style {
class ComputedValues;
}
namespace detail {
struct ElementState;
struct Engine;
} // namespace detail

class Element;
// Returns an element to the instancer that made it (or deletes it).
struct ElementReleaser {
    void operator()(Element* element) const;
};
using ElementPtr = std::unique_ptr<Element, ElementReleaser>;

enum class ScrollAlignment : uint8_t { Start, Center, End, Nearest };
enum class ScrollBehavior : uint8_t { Auto, Smooth, Instant };
struct ScrollIntoViewOptions {
    ScrollAlignment vertical = ScrollAlignment::Start;
    ScrollAlignment horizontal = ScrollAlignment::Nearest;
    ScrollBehavior behavior = ScrollBehavior::Instant;
};

class Element : public EnableObserverPtr<Element> {
public:
    explicit Element(const String& tag);
    virtual ~Element();
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    // Tree. Appending takes ownership and returns the element; removing returns the
    // owner, so dropping the result destroys the whole subtree.
    Element* AppendChild(ElementPtr element, bool dom_element = true);
    Element* InsertBefore(ElementPtr element, Element* adjacent_element);
    ElementPtr RemoveChild(Element* element);
    bool HasChildNodes() const;
    int GetNumChildren(bool include_non_dom_elements = false) const;
    Element* GetChild(int index) const;
    Element* GetFirstChild() const;
    Element* GetLastChild() const;
    Element* GetNextSibling() const;
    Element* GetPreviousSibling() const;
    Element* GetParentNode() const { return parent_; }
    ElementDocument* GetOwnerDocument() const;
    Context* GetContext() const;
    Element* GetElementById(const String& id);
    Element* Closest(const String& tag) const;

    // Markup.
    void SetInnerRML(const String& rml);
    String GetInnerRML() const;

    const String& GetTagName() const { return tag_; }
    const String& GetId() const { return id_; }
    void SetId(const String& id);

    // Attributes. Setting one calls OnAttributeChange with the changed attribute.
    template <typename T> void SetAttribute(const String& name, const T& value) {
        SetAttributeVariant(name, Variant(value));
    }
    void SetAttributeVariant(const String& name, Variant value);
    void SetAttributes(const ElementAttributes& attributes);
    Variant* GetAttribute(const String& name);
    const Variant* GetAttribute(const String& name) const;
    template <typename T> T GetAttribute(const String& name, const T& default_value) const {
        const Variant* v = GetAttribute(name);
        return v ? v->Get<T>(default_value) : default_value;
    }
    bool HasAttribute(const String& name) const;
    void RemoveAttribute(const String& name);
    const ElementAttributes& GetAttributes() const { return attributes_; }

    // Classes and pseudo-classes (":hover", ":checked"...).
    void SetClass(const String& class_name, bool activate);
    bool IsClassSet(const String& class_name) const;
    void SetClassNames(const String& class_names);
    String GetClassNames() const;
    void SetPseudoClass(const String& pseudo_class, bool activate);
    bool IsPseudoClassSet(const String& pseudo_class) const;

    // Local (inline) properties; they override the style sheet. Setting a value equal
    // to the present one changes nothing and marks nothing dirty.
    bool SetProperty(const String& name, const String& value);
    bool SetProperty(PropertyId id, const Property& property);
    void RemoveProperty(const String& name);
    void RemoveProperty(PropertyId id);
    const Property* GetLocalProperty(PropertyId id) const;
    const Property* GetLocalProperty(const String& name) const;
    const PropertyDictionary& GetLocalStyleProperties() const;
    // The cascaded value: local, else the style sheet's, else inherited or the default.
    const Property* GetProperty(PropertyId id);
    const Style::ComputedValues& GetComputedValues() const;
    // True while a style change waits for the next update.
    bool IsStyleDirty() const;

    // Events.
    void AddEventListener(const String& event, EventListener* listener, bool in_capture_phase = false);
    void AddEventListener(EventId id, EventListener* listener, bool in_capture_phase = false);
    void RemoveEventListener(const String& event, EventListener* listener, bool in_capture_phase = false);
    void RemoveEventListener(EventId id, EventListener* listener, bool in_capture_phase = false);
    // Dispatches through the capture, target and bubble phases. Returns false when a
    // listener stopped propagation.
    bool DispatchEvent(const String& type, const Dictionary& parameters);
    bool DispatchEvent(EventId id, const Dictionary& parameters);

    // Focus. Refused when the computed `focus` is none or the element is not shown.
    bool Focus(bool focus_visible = false);
    void Blur();
    Element* GetFocusLeafNode();
    bool IsVisible(bool include_ancestors = false) const;

    // Geometry, valid after the context's Update.
    const Box& GetBox() const;
    Vector2f GetAbsoluteOffset(BoxArea area = BoxArea::Content);
    Vector2f GetRelativeOffset(BoxArea area = BoxArea::Content);
    float GetAbsoluteLeft();
    float GetAbsoluteTop();
    float GetOffsetLeft();
    float GetOffsetTop();
    float GetOffsetWidth();
    float GetOffsetHeight();
    Element* GetOffsetParent();
    float GetClientLeft();
    float GetClientTop();
    float GetClientWidth();
    float GetClientHeight();
    float GetScrollLeft();
    float GetScrollTop();
    void SetScrollLeft(float scroll_left);
    void SetScrollTop(float scroll_top);
    float GetScrollWidth();
    float GetScrollHeight();
    void ScrollIntoView(const ScrollIntoViewOptions& options);
    void ScrollIntoView(bool align_with_top = true);
    // Whether a point in context coordinates lies on the element's border box, after
    // its transforms and those of its ancestors.
    bool IsPointWithinElement(Vector2f point);
    float GetDensityIndependentPixelRatio() const;

    // Hooks for element types.
    virtual void OnAttributeChange(const ElementAttributes& changed_attributes);
    virtual void OnChildAdd(Element* child);
    virtual void OnChildRemove(Element* child);
    // Intrinsic size of replaced elements (images); false for ordinary elements.
    virtual bool GetIntrinsicDimensions(Vector2f& dimensions, float& ratio);

    ElementInstancer* GetInstancer() const { return instancer_; }
    void SetInstancer(ElementInstancer* instancer) { instancer_ = instancer; }

    // Engine state; not for use outside the engine.
    detail::ElementState& State() const { return *state_; }

protected:
    ElementDocument* owner_document_ = nullptr;

private:
    friend struct detail::Engine;
    friend class ElementDocument;
    friend class Context;

    void SetOwnerDocument(ElementDocument* document);
    void DirtyDefinition(bool include_descendants);

    String tag_;
    String id_;
    Element* parent_ = nullptr;
    Vector<ElementPtr> children_;
    Vector<ElementPtr> non_dom_children_; // scrollbars: styled and laid out, not part of the document
    ElementAttributes attributes_;
    ElementInstancer* instancer_ = nullptr;
    UniquePtr<detail::ElementState> state_;
};

// A run of text inside an element.
class ElementText : public Element {
public:
    ElementText(const String& tag = "#text");
    void SetText(const String& text);
    const String& GetText() const { return text_; }

private:
    String text_;
};

enum class ModalFlag : uint8_t { None, Modal, Keep };
enum class FocusFlag : uint8_t { None, Document, Keep, Auto };

class DocumentHeader {
public:
    String source;
    StringList rcss_external;
};

class ElementDocument : public Element {
public:
    explicit ElementDocument(const String& tag = "body");
    ~ElementDocument() override;

    void ProcessHeader(const DocumentHeader* header);
    const String& GetSourceURL() const { return source_url_; }
    void SetSourceURL(const String& url) { source_url_ = url; }

    void Show(ModalFlag modal_flag = ModalFlag::None, FocusFlag focus_flag = FocusFlag::Auto);
    void Hide();
    void Close();
    void PullToFront();
    void PushToBack();
    bool IsModal() const { return modal_; }

    ElementPtr CreateElement(const String& name);
    ElementPtr CreateTextNode(const String& text);

    const SharedPtr<StyleSheetContainer>& GetStyleSheetContainer() const { return style_sheet_; }
    void SetStyleSheetContainer(SharedPtr<StyleSheetContainer> container);
    // Re-runs style and layout of the whole document.
    void UpdateDocument();

    // The next element in tab order after `current` (or the first), wrapping around.
    Element* FindNextTabElement(Element* current, bool forward = true);

private:
    friend class Context;
    friend class Element;
    Context* context_ = nullptr;
    String source_url_;
    SharedPtr<StyleSheetContainer> style_sheet_;
    bool modal_ = false;
};

} // namespace Rml
