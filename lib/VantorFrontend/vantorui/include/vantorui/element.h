#pragma once
// The framework's wrapper of one document-engine element: a Style whose properties are
// also set on the engine element, an event listener that turns engine events into the
// framework's events, a tree of children destroyed with it, state styles, an enabled
// state inherited down the tree, and the fields that navigation uses.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include <RmlUi/Core/Element.h>
#include <RmlUi/Core/Event.h>

#include "vantorui/style.h"

namespace vantorui {

enum class EventType : uint32_t {
    None = 0,
    Click = 1,
    Focus = 2,
    Hover = 3,
    Enable = 4,
    Drag = 5,
    Text = 6,
    Update = 7,
    Navigate = 8,
    MouseButton = 9,
    MenuAction = 10,
};

constexpr uint32_t events(EventType type) {
    return 1u << uint32_t(type);
}
template <typename... Types> constexpr uint32_t events(EventType first, Types... rest) {
    return events(first) | events(rest...);
}

enum class DragPhase : uint32_t { None = 0, Start = 1, Move = 2, End = 3 };
enum class MouseButton : uint32_t { Left = 0, Right = 1, Middle = 2 };
enum class MenuAction : uint32_t { None = 0, Accept = 1, Apply = 2, Back = 3, Toggle = 4, TabLeft = 5, TabRight = 6 };

// The menu action of a document-engine key (0 for keys in no row).
MenuAction get_menu_action_for_key(int rml_key);

struct EventClick {
    float x, y;
};
struct EventFocus {
    bool active;
    // A mouse button press moved the focus (not a key, a controller or the program): the
    // element under the pointer must stay where it is, so such a focus scrolls nothing.
    bool by_pointer = false;
};
struct EventHover {
    bool active;
};
struct EventEnable {
    bool active;
};
struct EventDrag {
    float x, y;
    DragPhase phase;
};
struct EventText {
    std::string text;
};
struct EventNavigate {
    NavDirection direction;
};
struct EventMouseButton {
    float x, y;
    MouseButton button;
    bool pressed;
};
struct EventMenuAction {
    MenuAction action;
};

using EventVariant = std::variant<EventClick, EventFocus, EventHover, EventEnable, EventDrag, EventText, EventNavigate,
                                  EventMouseButton, EventMenuAction, std::monostate>;

struct Event {
    EventType type = EventType::None;
    EventVariant variant = std::monostate{};

    static Event click_event(float x, float y) { return {EventType::Click, EventClick{x, y}}; }
    static Event focus_event(bool active, bool by_pointer = false) {
        return {EventType::Focus, EventFocus{active, by_pointer}};
    }
    static Event hover_event(bool active) { return {EventType::Hover, EventHover{active}}; }
    static Event enable_event(bool active) { return {EventType::Enable, EventEnable{active}}; }
    static Event drag_event(float x, float y, DragPhase phase) { return {EventType::Drag, EventDrag{x, y, phase}}; }
    static Event text_event(std::string text) { return {EventType::Text, EventText{std::move(text)}}; }
    static Event update_event() { return {EventType::Update, std::monostate{}}; }
    static Event navigate_event(NavDirection direction) { return {EventType::Navigate, EventNavigate{direction}}; }
    static Event mousebutton_event(float x, float y, MouseButton button, bool pressed) {
        return {EventType::MouseButton, EventMouseButton{x, y, button, pressed}};
    }
    static Event menu_action_event(MenuAction action) { return {EventType::MenuAction, EventMenuAction{action}}; }
};

// A mod's callback on an element: the context open when it was registered, the
// function's address in game memory and the mod's user data.
struct UICallback {
    ContextId context;
    uint32_t callback;
    uint32_t userdata;
};

enum class NavigationType : uint32_t { Free = 1, Vertical = 2, Horizontal = 3, GridRow = 4, GridCol = 5 };

using ElementValue = std::variant<uint32_t, float, double, std::monostate>;

// The low 32 bits of a number truncated toward zero to a 64-bit integer (NaN gives 0,
// values past the 64-bit range the nearest end), for values of any sign or size.
uint32_t truncate_to_u32(double value);

class Element : public Style, public Rml::EventListener {
public:
    // Wraps an engine element it neither made nor owns (no events, no children of its own).
    struct Shim {};
    Element(Shim, ResourceId id, Rml::Element* base);
    // Makes an engine element of `tag` in the open context's document under `parent`.
    Element(ResourceId id, Element* parent, uint32_t events_enabled = 0, std::string_view tag = "div",
            bool can_set_text = false);
    ~Element() override;

    void set_property(Rml::PropertyId id, const Rml::Property& property) override;
    void remove_property(Rml::PropertyId id) override;
    bool is_element() const override { return true; }
    virtual bool handle_navigation_key(Rml::Event& event);
    virtual void process_event(const Event& event);
    virtual ElementValue get_input_value() { return std::monostate{}; }
    virtual void set_input_value(const ElementValue&) {}
    virtual std::string_view get_type_name() { return "Element"; }
    virtual void set_text(std::string_view text);

    void ProcessEvent(Rml::Event& event) final;

    void clear_children();
    bool remove_child(ResourceId child, bool destroy = true);
    void set_parent(Element* new_parent);
    // A temporary wrapper of the first engine child with that tag.
    Element get_child_by_tag(std::string_view tag);

    void add_style(Style* style, const std::vector<std::string>& style_names);
    void add_style(Style* style, std::string_view style_name);
    void set_style_enabled(std::string_view style_name, bool enabled);
    bool is_style_enabled(std::string_view style_name) const;
    void apply_styles();
    void set_enabled(bool enabled);
    bool is_enabled() const;

    void set_text_unsafe(std::string_view text);
    // Replaces the engine element's inner markup now (the frame's text pass).
    void set_inner_markup(const std::string& markup);
    void set_attribute(const std::string& attribute, const std::string& value);
    void set_src(std::string_view src);
    void set_input_text(std::string_view text);
    std::string get_input_text();
    void set_select_value(std::string_view value);
    bool is_pseudo_class_set(const std::string& pseudo_class);
    void set_id(const std::string& new_id);
    const std::string& get_id() const { return id; }
    uint32_t get_input_value_u32();
    float get_input_value_float();

    void focus();
    void enable_focus();
    void set_as_navigation_container(NavigationType type);
    void set_nav_wrapping(bool wrapping);
    void set_as_primary_focus(bool primary);
    // 2: cannot take focus now; 1: can, and is in the tab order; 0: can, outside it.
    int get_nav_target_state();
    void scroll_into_view(bool smooth = false);
    float get_absolute_left();
    float get_absolute_top();
    float get_offset_top();
    float get_scroll_top();
    float get_client_width();
    float get_client_height();
    float get_dp_ratio();

    void register_callback(ContextId context, uint32_t callback, uint32_t userdata);
    void queue_update();
    void handle_event(const Event& event);

    Rml::Element* get_base() const { return base; }
    Element* get_parent() const { return parent; }
    const std::vector<Element*>& get_children() const { return children; }
    const std::vector<Element*>& get_nav_children() const { return nav_children; }
    bool is_shim() const { return shim; }
    bool can_hold_text() const { return can_set_text; }
    uint32_t get_events_enabled() const { return events_enabled; }
    const std::string& get_debug_name() const { return debug_name; }
    // A descriptive name for tools and tests; the framework never reads it.
    void set_debug_name(std::string name) { debug_name = std::move(name); }
    NavigationType get_navigation_type() const { return navigation_type; }
    bool is_navigation_container_element() const { return is_navigation_container; }
    bool nav_wrapping_enabled() const { return nav_wrapping; }
    bool is_primary_focus() const { return primary_focus; }

protected:
    friend class Document;
    void register_event_listeners(uint32_t events_mask);
    void propagate_disabled(bool parent_disabled);
    void build_navigation_tree(Element* container, Element* focused);
    void add_nav_children_of(Element* container);

    Rml::Element* base = nullptr;
    Rml::ElementPtr base_owning;
    Rml::ObserverPtr<Rml::Element> base_alive;
    uint32_t events_enabled = 0;
    std::vector<Style*> styles;
    std::vector<uint32_t> styles_counter;
    std::unordered_set<std::string> style_active_set;
    std::unordered_multimap<std::string, size_t> style_name_index_map;
    std::vector<UICallback> callbacks;
    Element* parent = nullptr;
    ResourceId parent_id = ResourceId::null();
    std::vector<Element*> children;
    // Children made under this element while it holds text: outside `children` (and so
    // outside the tree and its navigation), yet destroyed with it like the others.
    std::vector<Element*> text_children;
    std::string id;
    std::string debug_name;
    bool shim = false;
    bool enabled = true;
    bool disabled_attribute = false;
    bool disabled_from_parent = false;
    bool can_set_text = false;
    bool is_navigation_container = false;
    bool nav_wrapping = false;
    NavigationType navigation_type = NavigationType::Free;
    bool primary_focus = false;
    std::vector<Element*> nav_children;

private:
    struct EngineEvent;
    // What the element does with an engine event; `live` is the engine's event while it is
    // being dispatched, null when the event is handled later (it came while another
    // thread had the element's context open).
    void handle_engine_event(const EngineEvent& event, Rml::Event* live);

    bool destroying = false;
    void attach_to_parent(Element* new_parent);
    void detach_from_parent();
};

// The text with line feeds as "<br/>" and markup characters as entities.
std::string escape_element_text(std::string_view text);

} // namespace vantorui
