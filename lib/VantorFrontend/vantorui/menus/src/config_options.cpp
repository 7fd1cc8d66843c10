/*
 * Turns one config option into a settings control. ConfigOptionElement holds the option's id,
 * index and config, builds the name label, hides itself when the config says so, and reports focus
 * and hover through on_hover. Each subclass adds one control: a Radio for enums, a Slider for
 * numbers, a TextInput for strings, or a Toggle for booleans. It fills the control from
 * current_value and sends user edits to on_change as a ConfigValue of the matching type. The
 * refresh methods re-read the config, so the owner can call them again after the config changes.
 */
#include "vantorui/config_options.h"

namespace vantorui {

using vantor::config::ConfigValue;

ConfigOptionElement::ConfigOptionElement(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                                         const vantor::config::Config* config, ConfigChangeCallback on_change,
                                         ConfigHoverCallback on_hover)
    : Element(id, parent, events(EventType::Focus, EventType::Hover), "div", false), option_id(std::move(option_id)),
      option_index(option_index), config(config), on_change(std::move(on_change)), on_hover(std::move(on_hover)) {
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_flex_direction(FlexDirection::Column);
    set_align_items(AlignItems::FlexStart);
    set_justify_content(JustifyContent::FlexStart);
    set_padding(12);
    set_height_auto();
    set_width(100, Unit::Percent);
    set_as_navigation_container(NavigationType::Free);
    // An unnamed option gets no label margin and no top padding, so it leaves no empty gap above
    // its control.
    vantor::config::ConfigOption option = config->get_option(option_index);
    name_label = get_current_context().create_element<Label>(this, option.name, ThemeTypography::LabelLG);
    if (!option.name.empty()) {
        name_label->set_margin_bottom(8);
    } else {
        set_padding_top(0);
    }
    // A hidden option is also disabled, so its enabled state follows its visibility.
    refresh_visibility();
}

ConfigValue ConfigOptionElement::current_value() const {
    // Under confirmation, the control shows the pending temp value instead of the saved one.
    return config->requires_confirmation() ? config->get_temp_option_value(option_id)
                                           : config->get_option_value(option_id);
}

bool ConfigOptionElement::option_disabled() const {
    return config->is_option_disabled(option_index);
}

void ConfigOptionElement::refresh_visibility() {
    bool hidden = config->is_option_hidden(option_index);
    set_display(hidden ? Display::None : Display::Flex);
    set_enabled(!hidden);
}

// Keyboard focus and pointer hover report the same way, so both can drive the shared description.
void ConfigOptionElement::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Focus: {
        const EventFocus focus = std::get<EventFocus>(event.variant);
        if (focus.active) {
            on_hover(option_id);
            // Not under a pressing pointer: the control it presses must stay beneath it.
            if (!focus.by_pointer) {
                scroll_into_view(false);
            }
        }
        break;
    }
    case EventType::Hover:
        if (std::get<EventHover>(event.variant).active) {
            on_hover(option_id);
        }
        break;
    default: break;
    }
}

ConfigOptionEnum::ConfigOptionEnum(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                                   const vantor::config::Config* config, ConfigChangeCallback on_change,
                                   ConfigHoverCallback on_hover)
    : ConfigOptionElement(id, parent, std::move(option_id), option_index, config, std::move(on_change),
                          std::move(on_hover)) {
    ContextId context = get_current_context();
    Element* line = context.create_element<Element>(this, 0, "div", false);
    line->set_display(Display::Flex);
    line->set_flex_direction(FlexDirection::Row);
    line->set_align_items(AlignItems::Center);
    line->set_justify_content(JustifyContent::FlexStart);
    line->set_width(100, Unit::Percent);
    line->set_gap(12);
    // This overrides the 8 px margin set by the base constructor, and applies even when the name
    // is empty.
    name_label->set_margin_bottom(4);

    radio = context.create_element<Radio>(line);
    radio->set_focus_callback([this](bool active) {
        if (active) {
            this->on_hover(this->option_id);
        }
    });
    // The radio index is mapped back to the stored choice value, with the option read fresh at
    // call time. With choice values {0, 2, 5}, index 1 sends 2. An index at or past the choice
    // count sends nothing.
    radio->add_index_changed_callback([this](uint32_t index) {
        auto choices = std::get<vantor::config::ConfigOptionEnum>(this->config->get_option(this->option_index).variant);
        if (index < choices.options.size()) {
            this->on_change(this->option_id, ConfigValue(choices.options[index].value));
        }
    });
    disabled_text_label = context.create_element<Label>(line, "", ThemeTypography::LabelSM);
    disabled_text_label->set_color(ThemeColor::Primary);

    // Choices are added in config order, so radio index i always stands for choice i.
    auto details = std::get<vantor::config::ConfigOptionEnum>(config->get_option(option_index).variant);
    for (const auto& choice : details.options) {
        radio->add_option(choice.name);
    }
    refresh_value();
    refresh_disabled_text();
    refresh_choices();
}

// An unmatched value leaves index at the choice count, one past the last choice. With three
// choices that means set_index(3).
void ConfigOptionEnum::refresh_value() {
    uint32_t value = std::get<uint32_t>(current_value());
    auto details = std::get<vantor::config::ConfigOptionEnum>(config->get_option(option_index).variant);
    uint32_t index = uint32_t(details.options.size());
    for (size_t i = 0; i < details.options.size(); i++) {
        if (details.options[i].value == value) {
            index = uint32_t(i);
            break;
        }
    }
    radio->set_index(index);
}

void ConfigOptionEnum::refresh_disabled_text() {
    disabled_text_label->set_text(config->get_option_disabled_text(option_index));
}

// With no choices, nothing changes. A disabled option disables every radio entry. Otherwise each
// entry follows is_enum_choice_disabled for its own index.
void ConfigOptionEnum::refresh_choices() {
    auto details = std::get<vantor::config::ConfigOptionEnum>(config->get_option(option_index).variant);
    if (details.options.empty()) {
        return;
    }
    const auto& options = radio->get_options();
    if (option_disabled()) {
        for (RadioOption* option : options) {
            option->set_enabled(false);
        }
        return;
    }
    for (size_t i = 0; i < options.size(); i++) {
        options[i]->set_enabled(!config->is_enum_choice_disabled(option_index, uint32_t(i)));
    }
}

ConfigOptionNumber::ConfigOptionNumber(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                                       const vantor::config::Config* config, ConfigChangeCallback on_change,
                                       ConfigHoverCallback on_hover)
    : ConfigOptionElement(id, parent, std::move(option_id), option_index, config, std::move(on_change),
                          std::move(on_hover)) {
    // The Percent or Double slider type, the range, the step and the precision all come from the
    // option's number details. Each change is sent to on_change as a double.
    auto details = std::get<vantor::config::ConfigOptionNumber>(config->get_option(option_index).variant);
    slider =
        get_current_context().create_element<Slider>(this, details.percent ? SliderType::Percent : SliderType::Double);
    slider->set_width(100, Unit::Percent);
    slider->set_max_width(512);
    slider->set_min_value(details.min);
    slider->set_max_value(details.max);
    slider->set_step_value(details.step);
    slider->set_precision(details.precision);
    slider->add_value_changed_callback([this](double value) { this->on_change(this->option_id, ConfigValue(value)); });
    slider->set_focus_callback([this](bool active) {
        if (active) {
            this->on_hover(this->option_id);
        }
    });
    refresh_value();
    refresh_enabled();
}

void ConfigOptionNumber::refresh_value() {
    // current_value must hold a double here, or std::get throws std::bad_variant_access. The same
    // rule holds for the string and bool variants below.
    slider->set_value(std::get<double>(current_value()));
}

void ConfigOptionNumber::refresh_enabled() {
    slider->set_enabled(!option_disabled());
}

ConfigOptionString::ConfigOptionString(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                                       const vantor::config::Config* config, ConfigChangeCallback on_change,
                                       ConfigHoverCallback on_hover)
    : ConfigOptionElement(id, parent, std::move(option_id), option_index, config, std::move(on_change),
                          std::move(on_hover)) {
    name_label->set_margin_bottom(4);
    text_input = get_current_context().create_element<TextInput>(this, true);
    text_input->set_width(100, Unit::Percent);
    // The input is capped at the element's width, so long text cannot widen the option.
    text_input->set_max_width(100, Unit::Percent);
    // The text is loaded before the change callback is attached, so the initial value never
    // reaches on_change.
    refresh_value();
    text_input->add_text_changed_callback(
        [this](const std::string& text) { this->on_change(this->option_id, ConfigValue(text)); });
    text_input->set_focus_callback([this](bool active) {
        if (active) {
            this->on_hover(this->option_id);
        }
    });
}

void ConfigOptionString::refresh_value() {
    text_input->set_text(std::get<std::string>(current_value()));
}

void ConfigOptionString::refresh_enabled() {
    text_input->set_enabled(!option_disabled());
}

ConfigOptionBool::ConfigOptionBool(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                                   const vantor::config::Config* config, ConfigChangeCallback on_change,
                                   ConfigHoverCallback on_hover)
    : ConfigOptionElement(id, parent, std::move(option_id), option_index, config, std::move(on_change),
                          std::move(on_hover)) {
    name_label->set_margin_bottom(4);
    toggle = get_current_context().create_element<Toggle>(this, false);
    // The same order holds here: the checked state is set before add_checked_callback, so loading
    // never reports a change.
    refresh_value();
    toggle->add_checked_callback([this](bool checked) { this->on_change(this->option_id, ConfigValue(checked)); });
}

void ConfigOptionBool::refresh_value() {
    toggle->set_checked(std::get<bool>(current_value()));
}

void ConfigOptionBool::refresh_enabled() {
    toggle->set_enabled(!option_disabled());
}

} // namespace vantorui
