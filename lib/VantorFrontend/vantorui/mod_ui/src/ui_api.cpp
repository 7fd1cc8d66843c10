// The mod UI exports for contexts, elements, styles, input values, navigation and
// callbacks.
#include <array>
#include <cstdlib>
#include <utility>

#include <vantor/guest_heap.h>
#include <vantor/sections.h>

#include "mod_api.h"
#include "vantorui/input_widgets.h"
#include "vantorui/mod_ui.h"
#include "vantorui/ui_runtime.h"
#include "vantorui/ui_start.h"
#include "vantorui/widgets.h"

namespace vantorui::mod_api {

// The message box comes first so the mod's author sees the reason before the runtime hook exits
// with status 1 and the export's file, line and function; the abort after it keeps the
// [[noreturn]] promise should that hook return.
void fatal(const char* message, const char* file, int line, const char* function) {
    show_message_box(message);
    get_ui_runtime_hooks().exit_with_status(file, line, function, 1);
    std::abort();
}

// Unlike resolve_element, there is no is_element check here, so the key of a plain style made by
// vantorui_create_style is accepted as well as any element's key.
Style* resolve_style(uint32_t id) {
    if (id == kRootResource) {
        return get_current_context().get_root_element();
    }
    return get_resource(ResourceId{id});
}

// The checks run in a fixed order: the root sentinel first, then -1 only when the caller rejects
// it, then the lookup, then the element test. For example, the key returned by
// vantorui_create_style passes the lookup but fails the element test and ends with `message`.
Element* resolve_element(uint32_t id, bool rejects_none, const char* message, const char* file, int line,
                         const char* function) {
    if (id == kRootResource) {
        return get_current_context().get_root_element();
    }
    if (id == kNoResource && rejects_none) {
        fatal(message, file, line, function);
    }
    Style* resource = get_resource(ResourceId{id});
    // A style is a resource but not an element, and the static_cast below is only valid once this
    // test has passed.
    if (!resource->is_element()) {
        fatal(message, file, line, function);
    }
    return static_cast<Element*>(resource);
}

// Here the root comes from the `context` argument, not from the open context, so a create call
// naming context A with parent -2 attaches to A's root whichever context is open.
Element* resolve_parent(ContextId context, uint32_t id) {
    if (id == kNoResource) {
        return nullptr;
    }
    if (id == kRootResource) {
        return context.get_root_element();
    }
    return get_element_resource(ResourceId{id});
}

namespace {

// Every export that works on a whole context takes its id as argument 0, the low word of a0.
ContextId context_arg(uint8_t* rdram, const MipsContext* ctx) {
    return ContextId{arg_u32(rdram, ctx, 0)};
}

// The mod's handle is the resource id's slot map key; the resolve_* functions wrap that same value
// back in a ResourceId.
void return_resource(MipsContext* ctx, const Style* resource) {
    return_u32(ctx, resource->get_resource_id().slot_map_key);
}

// ---- Contexts -----------------------------------------------------------------------------

void vantorui_create_context(uint8_t*, MipsContext* ctx) {
    // The slot id handed back is the value that context_arg later wraps in a ContextId for every
    // other context export.
    return_u32(ctx, create_context().slot_id);
}
void vantorui_open_context(uint8_t* rdram, MipsContext* ctx) {
    // This is the only export that `exported` runs without the UI lock. Per the callback runner,
    // opening a context that another thread holds waits for that thread.
    context_arg(rdram, ctx).open();
}
void vantorui_close_context(uint8_t* rdram, MipsContext* ctx) {
    context_arg(rdram, ctx).close();
}
void vantorui_context_root(uint8_t*, MipsContext* ctx) {
    // The result is the -2 sentinel, not a real key. Every resolver maps it to a root element, so
    // one value serves for every context.
    return_u32(ctx, kRootResource);
}
void vantorui_show_context(uint8_t* rdram, MipsContext* ctx) {
    show_context(context_arg(rdram, ctx));
}
void vantorui_hide_context(uint8_t* rdram, MipsContext* ctx) {
    hide_context(context_arg(rdram, ctx));
}
void vantorui_set_context_captures_input(uint8_t* rdram, MipsContext* ctx) {
    // Any nonzero word counts as true, not only 1.
    context_arg(rdram, ctx).set_captures_input(arg_u32(rdram, ctx, 1) != 0);
}
void vantorui_set_context_captures_mouse(uint8_t* rdram, MipsContext* ctx) {
    context_arg(rdram, ctx).set_captures_mouse(arg_u32(rdram, ctx, 1) != 0);
}

// ---- Creating and destroying --------------------------------------------------------------

void vantorui_create_style(uint8_t* rdram, MipsContext* ctx) {
    // The new style's key works with every style setter through resolve_style, but element exports
    // reject it.
    return_resource(ctx, context_arg(rdram, ctx).create_style());
}
void vantorui_create_element(uint8_t* rdram, MipsContext* ctx) {
    ContextId context = context_arg(rdram, ctx);
    Element* parent = resolve_parent(context, arg_u32(rdram, ctx, 1));
    // A plain Element is a container with no text or input of its own.
    return_resource(ctx, context.create_element<Element>(parent));
}
void vantorui_create_button(uint8_t* rdram, MipsContext* ctx) {
    ContextId context = context_arg(rdram, ctx);
    Element* parent = resolve_parent(context, arg_u32(rdram, ctx, 1));
    // The text is copied out of game memory before the element is built, so later changes to the
    // mod's buffer do not reach the button.
    std::string text = read_guest_string(rdram, arg_u32(rdram, ctx, 2));
    // The raw word becomes the enum with no range check here.
    auto style = ButtonStyle(arg_u32(rdram, ctx, 3));
    return_resource(ctx, context.create_element<Button>(parent, text, style, 72u));
}
void vantorui_create_label(uint8_t* rdram, MipsContext* ctx) {
    ContextId context = context_arg(rdram, ctx);
    Element* parent = resolve_parent(context, arg_u32(rdram, ctx, 1));
    std::string text = read_guest_string(rdram, arg_u32(rdram, ctx, 2));
    auto style = LabelStyle(arg_u32(rdram, ctx, 3));
    // The view points into the local copy `text`, which lives until the export returns.
    return_resource(ctx, context.create_element<Label>(parent, std::string_view(text), style));
}
void vantorui_create_textinput(uint8_t* rdram, MipsContext* ctx) {
    ContextId context = context_arg(rdram, ctx);
    Element* parent = resolve_parent(context, arg_u32(rdram, ctx, 1));
    // The boolean is the only difference from vantorui_create_passwordinput, which passes false.
    return_resource(ctx, context.create_element<TextInput>(parent, true));
}
void vantorui_create_passwordinput(uint8_t* rdram, MipsContext* ctx) {
    ContextId context = context_arg(rdram, ctx);
    Element* parent = resolve_parent(context, arg_u32(rdram, ctx, 1));
    return_resource(ctx, context.create_element<TextInput>(parent, false));
}
void vantorui_create_labelradio(uint8_t* rdram, MipsContext* ctx) {
    ContextId context = context_arg(rdram, ctx);
    Element* parent = resolve_parent(context, arg_u32(rdram, ctx, 1));
    // The radio exists before any option is read. Argument 2 is the address of an array of `count`
    // string addresses: with list 0x80400000 and count 2, the loop reads the string addresses at
    // 0x80400000 and 0x80400004. A count of 0 leaves a radio with no options.
    Radio* radio = context.create_element<Radio>(parent);
    const uint32_t list = arg_u32(rdram, ctx, 2);
    const uint32_t count = arg_u32(rdram, ctx, 3);
    for (uint32_t i = 0; i < count; i++) {
        radio->add_option(read_guest_string(rdram, vantor::mem_wu(rdram, list + 4 * i)));
    }
    return_resource(ctx, radio);
}
void vantorui_create_slider(uint8_t* rdram, MipsContext* ctx) {
    ContextId context = context_arg(rdram, ctx);
    Element* parent = resolve_parent(context, arg_u32(rdram, ctx, 1));
    // The word is read as signed before the cast to the enum.
    auto type = SliderType(int32_t(arg_u32(rdram, ctx, 2)));
    Slider* slider = context.create_element<Slider>(parent, type);
    // Arguments 4 to 6 come from the caller's stack at sp + 16, sp + 20 and sp + 24. The order is
    // min, max, step, then value, so the value is set only after its range is in place.
    slider->set_min_value(double(arg_float(rdram, ctx, 3)));
    slider->set_max_value(double(arg_float(rdram, ctx, 4)));
    slider->set_step_value(double(arg_float(rdram, ctx, 5)));
    slider->set_value(double(arg_float(rdram, ctx, 6)));
    return_resource(ctx, slider);
}
void vantorui_destroy_element(uint8_t* rdram, MipsContext* ctx) {
    // -1 as the parent is not rejected here: its lookup fails like any unknown id.
    Element* parent = resolve_element(
        arg_u32(rdram, ctx, 0), false,
        "Fatal error in mod - attempted to remove child from non-element or element not found in context", __FILE__,
        __LINE__, __func__);
    // A child key that is not a direct child of `parent` makes remove_child return false, and that
    // also ends the program.
    if (!parent->remove_child(ResourceId{arg_u32(rdram, ctx, 1)}, true)) {
        MOD_API_FATAL("Fatal error in mod - attempted to remove child from wrong parent");
    }
}
void vantorui_set_text(uint8_t* rdram, MipsContext* ctx) {
    Element* element =
        MOD_API_ELEMENT(arg_u32(rdram, ctx, 0),
                        "Fatal error in mod - attempted to set text of non-element or element not found in context");
    // The new text is copied out of game memory as one zero-terminated string.
    element->set_text(read_guest_string(rdram, arg_u32(rdram, ctx, 1)));
}

// ---- Style setters ------------------------------------------------------------------------

template <void (Style::*Setter)(float, Unit)> void length_setter(uint8_t* rdram, MipsContext* ctx) {
    // The three arguments are the resource id in a0, the length's float bits in a1 and the unit
    // word in a2; the unit is cast with no range check.
    Style* style = resolve_style(arg_u32(rdram, ctx, 0));
    (style->*Setter)(arg_float(rdram, ctx, 1), Unit(arg_u32(rdram, ctx, 2)));
}
// The shared shape for the plain float properties, such as opacity and flex grow or shrink.
template <void (Style::*Setter)(float)> void number_setter(uint8_t* rdram, MipsContext* ctx) {
    Style* style = resolve_style(arg_u32(rdram, ctx, 0));
    (style->*Setter)(arg_float(rdram, ctx, 1));
}
// The setters here take no value: the export needs only the resource id.
template <void (Style::*Setter)()> void auto_setter(uint8_t* rdram, MipsContext* ctx) {
    Style* style = resolve_style(arg_u32(rdram, ctx, 0));
    (style->*Setter)();
}
// The enum type comes from the table entry, so one template serves every keyword property and the
// plain uint32_t font weight.
template <typename Keyword, void (Style::*Setter)(Keyword)> void keyword_setter(uint8_t* rdram, MipsContext* ctx) {
    Style* style = resolve_style(arg_u32(rdram, ctx, 0));
    (style->*Setter)(Keyword(arg_u32(rdram, ctx, 1)));
}
// Argument 1 is the address of four bytes. They are read one at a time in address order through
// mem_bu, which handles game memory's byte order, so the byte at the address becomes the first
// member of Color.
template <void (Style::*Setter)(const Color&)> void color_setter(uint8_t* rdram, MipsContext* ctx) {
    Style* style = resolve_style(arg_u32(rdram, ctx, 0));
    const uint32_t address = arg_u32(rdram, ctx, 1);
    Color color{vantor::mem_bu(rdram, address), vantor::mem_bu(rdram, address + 1), vantor::mem_bu(rdram, address + 2),
                vantor::mem_bu(rdram, address + 3)};
    (style->*Setter)(color);
}

// ---- Input values, navigation and callbacks -----------------------------------------------

constexpr const char* kGetValueMessage =
    "Fatal error in mod - attempted to get value of non-element or element not found in context";
// These messages are shared by the u32 and float getters and setters, so the exit line alone tells
// which export failed.
constexpr const char* kSetValueMessage =
    "Fatal error in mod - attempted to set value of non-element or element not found in context";
constexpr const char* kSetNavMessage =
    "Fatal error in mod - attempted to set navigation on non-element or element not found in context";

// The value goes back in v0, sign-extended like every word result.
void vantorui_get_input_value_u32(uint8_t* rdram, MipsContext* ctx) {
    Element* element = MOD_API_ELEMENT(arg_u32(rdram, ctx, 0), kGetValueMessage);
    return_u32(ctx, element->get_input_value_u32());
}
void vantorui_get_input_value_float(uint8_t* rdram, MipsContext* ctx) {
    Element* element = MOD_API_ELEMENT(arg_u32(rdram, ctx, 0), kGetValueMessage);
    // Only f0's low word changes, as return_float documents.
    return_float(ctx, element->get_input_value_float());
}
void vantorui_get_input_text(uint8_t* rdram, MipsContext* ctx) {
    Element* element = MOD_API_ELEMENT(
        arg_u32(rdram, ctx, 0),
        "Fatal error in mod - attempted to get input text of non-element or element not found in context");
    std::string text = element->get_input_text();
    // One extra byte for the terminator: for "abc", 4 bytes are allocated, 3 are copied, and a
    // zero is written at address + 3.
    const uint32_t address = vantor::heap_alloc_address(rdram, uint32_t(text.size() + 1));
    if (address == 0) {
        // Like vantor_alloc: the mod gets a null address when the heap is exhausted.
        return_u32(ctx, 0);
        return;
    }
    vantor::copy_to_game(rdram, address, reinterpret_cast<const uint8_t*>(text.data()), uint32_t(text.size()));
    // This line is needed because copy_to_game writes only the text's own bytes.
    vantor::mem_bu(rdram, address + uint32_t(text.size())) = 0;
    return_u32(ctx, address);
}
void vantorui_set_input_value_u32(uint8_t* rdram, MipsContext* ctx) {
    Element* element = MOD_API_ELEMENT(arg_u32(rdram, ctx, 0), kSetValueMessage);
    // The same set_input_value takes either form of ElementValue; the float export below differs
    // only in how argument 1 is read.
    element->set_input_value(ElementValue{arg_u32(rdram, ctx, 1)});
}
void vantorui_set_input_value_float(uint8_t* rdram, MipsContext* ctx) {
    Element* element = MOD_API_ELEMENT(arg_u32(rdram, ctx, 0), kSetValueMessage);
    element->set_input_value(ElementValue{arg_float(rdram, ctx, 1)});
}
void vantorui_set_input_text(uint8_t* rdram, MipsContext* ctx) {
    Element* element = MOD_API_ELEMENT(
        arg_u32(rdram, ctx, 0),
        "Fatal error in mod - attempted to set input text of non-element or element not found in context");
    element->set_input_text(read_guest_string(rdram, arg_u32(rdram, ctx, 1)));
}
void vantorui_register_callback(uint8_t* rdram, MipsContext* ctx) {
    // The open context is captured before the element lookup and stored with the callback, and
    // run_queued_callbacks checks that context to decide when a queued record may run.
    ContextId context = get_current_context();
    Element* element = MOD_API_ELEMENT(
        arg_u32(rdram, ctx, 0),
        "Fatal error in mod - attempted to register callback on non-element or element not found in context");
    // Argument 1 is the mod function's address and argument 2 its userdata; when the callback
    // runs, run_one looks the function up with get_function and passes the userdata in a2.
    element->register_callback(context, arg_u32(rdram, ctx, 1), arg_u32(rdram, ctx, 2));
}

// Directions past left name no property: such a call changes nothing.
bool valid_nav_direction(uint32_t direction) {
    // The comparison is unsigned, so a negative direction from the mod, such as -1 read as
    // 0xFFFFFFFF, also fails it.
    return direction <= uint32_t(NavDirection::Left);
}

void vantorui_set_nav_auto(uint8_t* rdram, MipsContext* ctx) {
    get_current_context();
    Element* element = MOD_API_ELEMENT(arg_u32(rdram, ctx, 0), kSetNavMessage);
    // The element is resolved before the direction is checked, so a bad id still ends the program
    // even when the direction would have made the call do nothing.
    if (uint32_t direction = arg_u32(rdram, ctx, 1); valid_nav_direction(direction)) {
        element->set_nav_auto(NavDirection(direction));
    }
}
void vantorui_set_nav_none(uint8_t* rdram, MipsContext* ctx) {
    get_current_context();
    Element* element = MOD_API_ELEMENT(arg_u32(rdram, ctx, 0), kSetNavMessage);
    if (uint32_t direction = arg_u32(rdram, ctx, 1); valid_nav_direction(direction)) {
        element->set_nav_none(NavDirection(direction));
    }
}
void vantorui_set_nav(uint8_t* rdram, MipsContext* ctx) {
    get_current_context();
    Element* element = MOD_API_ELEMENT(arg_u32(rdram, ctx, 0), kSetNavMessage);
    // The target goes through the macro that rejects -1, so this export always needs a real
    // element to point at, even when the direction turns out invalid.
    Element* target = MOD_API_ELEMENT(arg_u32(rdram, ctx, 2),
                                      "Fatal error in mod - attempted to set element navigation to non-element or "
                                      "target element not found in context");
    if (uint32_t direction = arg_u32(rdram, ctx, 1); valid_nav_direction(direction)) {
        element->set_nav(NavDirection(direction), target);
    }
}

using S = Style;

// Position matters: kExported builds its wrapper at each index from the entry at the same index,
// and register_ui_exports pairs the two by index.
const std::pair<const char*, MipsFunction*> kUiExports[] = {
    {"vantorui_create_context", vantorui_create_context},
    {"vantorui_open_context", vantorui_open_context},
    {"vantorui_close_context", vantorui_close_context},
    {"vantorui_context_root", vantorui_context_root},
    {"vantorui_show_context", vantorui_show_context},
    {"vantorui_hide_context", vantorui_hide_context},
    {"vantorui_set_context_captures_input", vantorui_set_context_captures_input},
    {"vantorui_set_context_captures_mouse", vantorui_set_context_captures_mouse},
    {"vantorui_create_style", vantorui_create_style},
    {"vantorui_create_element", vantorui_create_element},
    {"vantorui_create_button", vantorui_create_button},
    {"vantorui_create_label", vantorui_create_label},
    {"vantorui_create_textinput", vantorui_create_textinput},
    {"vantorui_create_passwordinput", vantorui_create_passwordinput},
    {"vantorui_create_labelradio", vantorui_create_labelradio},
    {"vantorui_create_slider", vantorui_create_slider},
    {"vantorui_destroy_element", vantorui_destroy_element},
    {"vantorui_set_text", vantorui_set_text},

    {"vantorui_set_left", length_setter<&S::set_left>},
    {"vantorui_set_top", length_setter<&S::set_top>},
    {"vantorui_set_right", length_setter<&S::set_right>},
    {"vantorui_set_bottom", length_setter<&S::set_bottom>},
    {"vantorui_set_width", length_setter<&S::set_width>},
    {"vantorui_set_height", length_setter<&S::set_height>},
    {"vantorui_set_width_auto", auto_setter<&S::set_width_auto>},
    {"vantorui_set_height_auto", auto_setter<&S::set_height_auto>},
    {"vantorui_set_min_width", length_setter<&S::set_min_width>},
    {"vantorui_set_min_height", length_setter<&S::set_min_height>},
    {"vantorui_set_max_width", length_setter<&S::set_max_width>},
    {"vantorui_set_max_height", length_setter<&S::set_max_height>},
    {"vantorui_set_padding", length_setter<&S::set_padding>},
    {"vantorui_set_padding_left", length_setter<&S::set_padding_left>},
    {"vantorui_set_padding_top", length_setter<&S::set_padding_top>},
    {"vantorui_set_padding_right", length_setter<&S::set_padding_right>},
    {"vantorui_set_padding_bottom", length_setter<&S::set_padding_bottom>},
    {"vantorui_set_margin", length_setter<&S::set_margin>},
    {"vantorui_set_margin_left", length_setter<&S::set_margin_left>},
    {"vantorui_set_margin_top", length_setter<&S::set_margin_top>},
    {"vantorui_set_margin_right", length_setter<&S::set_margin_right>},
    {"vantorui_set_margin_bottom", length_setter<&S::set_margin_bottom>},
    {"vantorui_set_margin_auto", auto_setter<&S::set_margin_auto>},
    {"vantorui_set_margin_left_auto", auto_setter<&S::set_margin_left_auto>},
    {"vantorui_set_margin_top_auto", auto_setter<&S::set_margin_top_auto>},
    {"vantorui_set_margin_right_auto", auto_setter<&S::set_margin_right_auto>},
    {"vantorui_set_margin_bottom_auto", auto_setter<&S::set_margin_bottom_auto>},
    {"vantorui_set_border_width", length_setter<&S::set_border_width>},
    {"vantorui_set_border_left_width", length_setter<&S::set_border_left_width>},
    {"vantorui_set_border_top_width", length_setter<&S::set_border_top_width>},
    {"vantorui_set_border_right_width", length_setter<&S::set_border_right_width>},
    {"vantorui_set_border_bottom_width", length_setter<&S::set_border_bottom_width>},
    {"vantorui_set_border_radius", length_setter<&S::set_border_radius>},
    {"vantorui_set_border_top_left_radius", length_setter<&S::set_border_top_left_radius>},
    {"vantorui_set_border_top_right_radius", length_setter<&S::set_border_top_right_radius>},
    {"vantorui_set_border_bottom_left_radius", length_setter<&S::set_border_bottom_left_radius>},
    {"vantorui_set_border_bottom_right_radius", length_setter<&S::set_border_bottom_right_radius>},
    {"vantorui_set_background_color", color_setter<&S::set_background_color>},
    {"vantorui_set_border_color", color_setter<&S::set_border_color>},
    {"vantorui_set_border_left_color", color_setter<&S::set_border_left_color>},
    {"vantorui_set_border_top_color", color_setter<&S::set_border_top_color>},
    {"vantorui_set_border_right_color", color_setter<&S::set_border_right_color>},
    {"vantorui_set_border_bottom_color", color_setter<&S::set_border_bottom_color>},
    {"vantorui_set_color", color_setter<&S::set_color>},
    {"vantorui_set_cursor", keyword_setter<Cursor, &S::set_cursor>},
    {"vantorui_set_opacity", number_setter<&S::set_opacity>},
    {"vantorui_set_display", keyword_setter<Display, &S::set_display>},
    {"vantorui_set_visibility", keyword_setter<Visibility, &S::set_visibility>},
    {"vantorui_set_position", keyword_setter<Position, &S::set_position>},
    {"vantorui_set_justify_content", keyword_setter<JustifyContent, &S::set_justify_content>},
    {"vantorui_set_flex_grow", number_setter<&S::set_flex_grow>},
    {"vantorui_set_flex_shrink", number_setter<&S::set_flex_shrink>},
    {"vantorui_set_flex_basis", length_setter<&S::set_flex_basis>},
    {"vantorui_set_flex_basis_auto", auto_setter<&S::set_flex_basis_auto>},
    {"vantorui_set_flex_direction", keyword_setter<FlexDirection, &S::set_flex_direction>},
    {"vantorui_set_align_items", keyword_setter<AlignItems, &S::set_align_items>},
    {"vantorui_set_overflow", keyword_setter<Overflow, &S::set_overflow>},
    {"vantorui_set_overflow_x", keyword_setter<Overflow, &S::set_overflow_x>},
    {"vantorui_set_overflow_y", keyword_setter<Overflow, &S::set_overflow_y>},
    {"vantorui_set_font_size", length_setter<&S::set_font_size>},
    {"vantorui_set_letter_spacing", length_setter<&S::set_letter_spacing>},
    {"vantorui_set_line_height", length_setter<&S::set_line_height>},
    {"vantorui_set_font_style", keyword_setter<FontStyle, &S::set_font_style>},
    {"vantorui_set_font_weight", keyword_setter<uint32_t, &S::set_font_weight>},
    {"vantorui_set_text_align", keyword_setter<TextAlign, &S::set_text_align>},
    {"vantorui_set_gap", length_setter<&S::set_gap>},
    {"vantorui_set_row_gap", length_setter<&S::set_row_gap>},
    {"vantorui_set_column_gap", length_setter<&S::set_column_gap>},
    {"vantorui_set_drag", keyword_setter<Drag, &S::set_drag>},
    {"vantorui_set_tab_index", keyword_setter<TabIndex, &S::set_tab_index>},

    {"vantorui_get_input_value_u32", vantorui_get_input_value_u32},
    {"vantorui_get_input_value_float", vantorui_get_input_value_float},
    {"vantorui_get_input_text", vantorui_get_input_text},
    {"vantorui_set_input_value_u32", vantorui_set_input_value_u32},
    {"vantorui_set_input_value_float", vantorui_set_input_value_float},
    {"vantorui_set_input_text", vantorui_set_input_text},
    {"vantorui_register_callback", vantorui_register_callback},
    {"vantorui_set_nav_auto", vantorui_set_nav_auto},
    {"vantorui_set_nav_none", vantorui_set_nav_none},
    {"vantorui_set_nav", vantorui_set_nav},
};
// This count keeps the table and the generated wrapper array in step, so adding or removing an
// export means changing it.
static_assert(std::size(kUiExports) == 98);

// Export I as mods call it: inside a mod's call, which holds the UI lock for its length
// except while opening a context.
template <size_t I> void exported(uint8_t* rdram, MipsContext* ctx) {
    // The comparison of function pointers picks out vantorui_open_context alone. Every other
    // export holds the UI lock through ModCallScope for its whole call.
    in_mod_call(rdram, ctx, kUiExports[I].second, kUiExports[I].second != &vantorui_open_context);
}
// A MipsFunction* cannot carry an index, so each index gets its own template instance,
// exported<I>, with the index built in.
template <size_t... I> constexpr std::array<MipsFunction*, sizeof...(I)> exported_table(std::index_sequence<I...>) {
    return {&exported<I>...};
}
// This is built at compile time in the same order as kUiExports.
constexpr auto kExported = exported_table(std::make_index_sequence<std::size(kUiExports)>{});

} // namespace

} // namespace vantorui::mod_api

namespace vantorui {

// Each name is registered with the wrapper at its own index, and the five texture exports from the
// image file follow.
void register_ui_exports() {
    for (size_t i = 0; i < std::size(mod_api::kUiExports); i++) {
        vantor::register_base_export(mod_api::kUiExports[i].first, mod_api::kExported[i]);
    }
    register_texture_exports();
}

} // namespace vantorui
