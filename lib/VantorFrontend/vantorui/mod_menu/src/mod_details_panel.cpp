// The right-hand half of the mod menu: what the selected mod tells about itself, its enable
// switch and its "Configure" button. The menu decides what is allowed; the panel reports the
// player's actions through its two callbacks.
#include <vantor/mods/mod_interface.h>

#include "vantorui/mod_menu.h"

namespace vantorui {

// Gives "Authors: A, B" for {"A", "B"} and just "Authors:" for an empty list.
std::string authors_text(const std::vector<std::string>& authors) {
    std::string text = "Authors:";
    for (size_t i = 0; i < authors.size(); i++) {
        text += i == 0 ? " " : ", ";
        text += authors[i];
    }
    return text;
}

// For the mod id "foo" this gives "?/mods/foo/thumb".
std::string mod_thumbnail_source(const std::string& mod_id) {
    return "?/mods/" + mod_id + "/thumb";
}

// The panel is built top to bottom: a header holding the thumbnail beside the title and version, a
// vertically scrolling body with authors and description, and a footer with the toggle row and the
// Configure button.
ModDetailsPanel::ModDetailsPanel(ResourceId id, Element* parent) : Element(id, parent, 0, "div") {
    set_flex(1, 1, 200, Unit::Percent);
    set_height(100, Unit::Percent);
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Column);
    set_background_color(ThemeColor::BGOverlay);

    // Every child is created in whichever context is current while the panel is constructed.
    ContextId context = get_current_context();
    header = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart);
    header->set_flex(0, 0);
    header->set_padding(16);
    header->set_gap(16);
    header->set_background_color(ThemeColor::BGShadow);
    header->set_border_bottom_width(1.1f);
    header->set_border_bottom_color(ThemeColor::BorderSoft);

    thumbnail_box = context.create_element<Container>(header, FlexDirection::Column, JustifyContent::SpaceEvenly);
    thumbnail_box->set_flex(0, 0);
    thumbnail = context.create_element<Image>(thumbnail_box, "");
    thumbnail->set_width(100);
    thumbnail->set_height(100);
    thumbnail->set_background_color(ThemeColor::BGOverlay);

    title_column = context.create_element<Container>(header, FlexDirection::Column, JustifyContent::SpaceEvenly);
    title_column->set_flex(1, 1);
    title_column->set_flex_basis(100, Unit::Percent);
    title_column->set_text_align(TextAlign::Left);
    title_label = context.create_element<Label>(title_column, LabelStyle::Annotation);
    version_label = context.create_element<Label>(title_column, LabelStyle::Large);

    body = context.create_element<ScrollContainer>(this, ScrollDirection::Vertical);
    body->set_text_align(TextAlign::Left);
    body->set_padding(16);
    authors_label = context.create_element<Label>(body, LabelStyle::Large);
    authors_label->set_margin_bottom(16);
    description_label = context.create_element<Label>(body, LabelStyle::Large);

    // The SpaceAround given here is replaced on the next line by SpaceBetween, which puts the
    // toggle row and the Configure button at opposite ends.
    footer = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::SpaceAround);
    footer->set_justify_content(JustifyContent::SpaceBetween);
    // Horizontal navigation moves the focus between the toggle and the Configure button.
    footer->set_as_navigation_container(NavigationType::Horizontal);
    footer->set_flex(0, 0);
    footer->set_padding(16);
    footer->set_border_top_width(1.1f);
    footer->set_border_top_color(ThemeColor::BorderSoft);
    footer->set_background_color(ThemeColor::BGShadow);

    toggle_row = context.create_element<Container>(footer, FlexDirection::Row, JustifyContent::FlexStart);
    toggle_row->set_align_items(AlignItems::Center);
    toggle_row->set_gap(16);
    enable_toggle = context.create_element<Toggle>(toggle_row, true);
    // The toggle only forwards the player's choice; until set_mod_toggled_callback supplies a
    // function, toggling does nothing beyond the switch itself.
    enable_toggle->add_checked_callback([this](bool checked) {
        if (mod_toggled_callback) {
            mod_toggled_callback(checked);
        }
    });
    notice_label = context.create_element<Label>(toggle_row, "", LabelStyle::Small);
    notice_label->set_color(ThemeColor::Primary);

    configure_button = context.create_element<Button>(footer, "Configure", ButtonStyle::Secondary, uint32_t(72));
    // The same holds for the button: with no callback set, a press has no effect.
    configure_button->add_pressed_callback([this] {
        if (mod_configure_callback) {
            mod_configure_callback();
        }
    });
}

// Each call refreshes every part of the panel from its arguments, so nothing from the previously
// shown mod remains.
void ModDetailsPanel::set_mod_details(const vantor::mods::ModDetails& shown, const std::string& thumbnail_source,
                                      bool enabled, bool toggle_allowed, bool locked, bool configurable,
                                      vantor::mods::IncompatibilityReason reason) {
    // The panel keeps its own copy of the details it shows.
    details = shown;
    thumbnail->set_src(thumbnail_source);
    title_label->set_text(details.display_name);
    version_label->set_text(details.version.to_string());
    authors_label->set_text(authors_text(details.authors));
    description_label->set_text(details.description);
    enable_toggle->set_checked(enabled);
    // The switch can show the mod as enabled while still refusing changes, as when locked is true.
    enable_toggle->set_enabled(toggle_allowed);
    configure_button->set_enabled(configurable);
    // The notice is visible only for a locked mod: it gives the incompatibility reason when there
    // is one, and otherwise says that an enabled mod depends on this one.
    notice_label->set_display(locked ? Display::Block : Display::None);
    if (locked) {
        notice_label->set_text(reason != vantor::mods::IncompatibilityReason::None
                                   ? vantor::mods::incompatibility_reason_text(reason)
                                   : "A currently enabled mod requires this mod");
    }
}

// Stays disabled only until the next set_mod_details call, which sets the toggle from
// toggle_allowed again.
void ModDetailsPanel::disable_toggle() {
    enable_toggle->set_enabled(false);
}

// Replaces any earlier callback; an empty function turns the toggle's forwarding off again.
void ModDetailsPanel::set_mod_toggled_callback(std::function<void(bool)> callback) {
    mod_toggled_callback = std::move(callback);
}

void ModDetailsPanel::set_mod_configure_pressed_callback(std::function<void()> callback) {
    mod_configure_callback = std::move(callback);
}

} // namespace vantorui
