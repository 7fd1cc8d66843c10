/*
 * Builds a settings page as a column of header, body and footer. The header and footer start
 * hidden; show_header and show_footer reveal them and return them so callers can fill their left
 * and right groups. The page's rounded bottom corners pass to the footer while it shows and return
 * when it is hidden, so the visible bottom edge is rounded once. The body splits into two equal,
 * padded columns that take the space left over.
 */
#include "vantorui/config_page.h"

namespace vantorui {

ConfigHeaderFooter::ConfigHeaderFooter(ResourceId id, Element* parent, bool is_header)
    : Element(id, parent, 0, "div", false) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Row);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::SpaceBetween);
    set_width(100, Unit::Percent);
    set_height_auto();
    // In a column (a modal's frame, a page) the row keeps the height of its content and the
    // body beside it gives up the space that a tall body lacks; the layout takes an automatic
    // minimum height as 0, so a row left to shrink would be squeezed.
    set_flex_shrink(0);
    set_as_navigation_container(NavigationType::Horizontal);
    set_padding_top(20);
    set_padding_bottom(20);
    set_padding_left(20);
    set_padding_right(20);
    set_background_color(ThemeColor::BGShadow);
    // The header is set off from the body by a bottom border; the footer uses a top border and
    // takes the rounded bottom corners.
    if (is_header) {
        set_border_bottom_width(theme::border_width);
        set_border_bottom_color(ThemeColor::BorderSoft);
    } else {
        set_border_top_width(theme::border_width);
        set_border_top_color(ThemeColor::BorderSoft);
        set_border_bottom_left_radius(theme::border_radius_lg);
        set_border_bottom_right_radius(theme::border_radius_lg);
    }
    // Children are created through the current context, so a context must be current while these
    // constructors run.
    ContextId context = get_current_context();
    left = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart, 0u);
    right = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexEnd, 0u);
    // Both groups size to their content with a gap of 8, and the parent's space-between puts left
    // at the start and right at the end.
    for (Container* group : {left, right}) {
        group->set_align_items(AlignItems::Center);
        group->set_width_auto();
        group->set_height_auto();
        group->set_flex_basis_auto();
        group->set_gap(8);
        group->set_as_navigation_container(NavigationType::Horizontal);
    }
}

ConfigBody::ConfigBody(ResourceId id, Element* parent) : Element(id, parent, 0, "div", false) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_grow(1);
    set_flex_shrink(1);
    set_flex_basis_auto();
    set_flex_direction(FlexDirection::Row);
    set_width(100, Unit::Percent);
    ContextId context = get_current_context();
    left = context.create_element<Element>(this, 0, "div", false);
    right = context.create_element<Element>(this, 0, "div", false);
    // The same flex 1 1 with a 100% basis on both columns makes them share the row equally.
    for (Element* column : {left, right}) {
        column->set_flex(1, 1, 100, Unit::Percent);
        column->set_width_auto();
        column->set_height_auto();
        column->set_padding(16);
    }
}

ConfigPage::ConfigPage(ResourceId id, Element* parent, uint32_t events_enabled)
    : Element(id, parent, events_enabled, "div", false) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex(1, 1, 100, Unit::Percent);
    set_flex_direction(FlexDirection::Column);
    set_justify_content(JustifyContent::SpaceBetween);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    ContextId context = get_current_context();
    header = context.create_element<ConfigHeaderFooter>(this, true);
    header->set_display(Display::None);
    body = context.create_element<ConfigBody>(this);
    // The page rounds its own bottom corners here because the footer, which would carry them,
    // starts hidden.
    set_border_bottom_left_radius(theme::border_radius_lg);
    set_border_bottom_right_radius(theme::border_radius_lg);
    footer = context.create_element<ConfigHeaderFooter>(this, false);
    footer->set_display(Display::None);
}

ConfigHeaderFooter* ConfigPage::show_header() {
    header->set_display(Display::Flex);
    return header;
}

void ConfigPage::hide_header() {
    header->set_display(Display::None);
}

ConfigHeaderFooter* ConfigPage::show_footer() {
    footer->set_display(Display::Flex);
    set_border_bottom_left_radius(0);
    set_border_bottom_right_radius(0);
    return footer;
}

void ConfigPage::hide_footer() {
    footer->set_display(Display::None);
    set_border_bottom_left_radius(theme::border_radius_lg);
    set_border_bottom_right_radius(theme::border_radius_lg);
}

} // namespace vantorui
