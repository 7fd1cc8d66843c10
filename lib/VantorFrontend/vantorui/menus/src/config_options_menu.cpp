/*
 * Builds a settings page for one configuration, with three parts: a scrolling list of option rows
 * in the left pane, a description panel in the right pane, and an Apply footer when the
 * configuration needs confirmation. Every row reports hovers and value changes through two shared
 * callbacks. A hover shows that option's description, and a change is written into the
 * configuration. On each Update event the page keeps the Apply button in step with the
 * configuration's unapplied changes. It then drains the configuration's option update queue and
 * refreshes only the row parts each update names.
 */
#include "vantorui/config_options_menu.h"

#include <cstdio>

namespace vantorui {

using vantor::config::ConfigOptionType;
using vantor::config::ConfigOptionUpdateType;

ConfigPageOptionsMenu::ConfigPageOptionsMenu(ResourceId id, Element* parent, vantor::config::Config* config,
                                             bool descriptions_as_markup)
    : ConfigPage(id, parent, events(EventType::Hover, EventType::Update, EventType::MenuAction)), config(config),
      descriptions_as_markup(descriptions_as_markup) {
    set_as_navigation_container(NavigationType::Vertical);
    // Rows are built before description_element exists, which is why show_option_description
    // checks it for null.
    render_config_options();
    description_element = get_current_context().create_element<Element>(body->right, 0, "p", true);
    description_element->set_typography(ThemeTypography::Body);
    description_element->set_line_height(28);
    description_element->set_padding(8);
    // The panel starts out empty, and the end of any hover empties it again.
    show_description_text("");
    // Only configurations that need confirmation get the footer. Otherwise apply_button is not
    // assigned here, so each use of it checks for null first.
    if (config->requires_confirmation()) {
        render_confirmation_footer();
    }
}

void ConfigPageOptionsMenu::show_description_text(const std::string& text) {
    // The registry builds pages with markup enabled because its descriptions carry tags such as
    // <b> and <br />. Plain text goes through set_text.
    if (descriptions_as_markup) {
        description_element->set_text_unsafe(text);
    } else {
        description_element->set_text(text);
    }
}

void ConfigPageOptionsMenu::render_config_options() {
    Element* left = body->left;
    // Drops any earlier rows so the page can be rebuilt. option_elements is cleared below to match
    // because it holds pointers to those rows.
    left->clear_children();
    left->set_padding(0);
    left->set_display(Display::Block);
    left->set_position(Position::Relative);
    left->set_height(100, Unit::Percent);
    ContextId context = get_current_context();
    Element* list = context.create_element<Element>(left, 0, "div", false);
    list->set_display(Display::Block);
    list->set_width(100, Unit::Percent);
    list->set_min_height(100, Unit::Percent);
    list->set_max_height(100, Unit::Percent);
    list->set_padding(16);
    list->set_overflow_y(Overflow::Auto);
    list->set_as_navigation_container(NavigationType::Vertical);

    option_elements.clear();
    // Both callbacks are stored as members and handed to every row. They capture this and call
    // back into the page.
    on_option_hover = [this](const std::string& option_id) { show_option_description(option_id); };
    on_option_change = [this](const std::string& option_id, vantor::config::ConfigValue value) {
        option_changed(option_id, value);
    };
    // This is a copy of the schema's option list. Each row receives its option's position i as an
    // index.
    std::vector<vantor::config::ConfigOption> options = config->get_config_schema().options;
    for (size_t i = 0; i < options.size(); i++) {
        const vantor::config::ConfigOption& option = options[i];
        ConfigOptionElement* row = nullptr;
        switch (option.type) {
        case ConfigOptionType::Enum:
            row = context.create_element<ConfigOptionEnum>(list, option.id, uint64_t(i), config, on_option_change,
                                                           on_option_hover);
            break;
        case ConfigOptionType::Number:
            row = context.create_element<ConfigOptionNumber>(list, option.id, uint64_t(i), config, on_option_change,
                                                             on_option_hover);
            break;
        case ConfigOptionType::String:
            row = context.create_element<ConfigOptionString>(list, option.id, uint64_t(i), config, on_option_change,
                                                             on_option_hover);
            break;
        case ConfigOptionType::Bool:
            row = context.create_element<ConfigOptionBool>(list, option.id, uint64_t(i), config, on_option_change,
                                                           on_option_hover);
            break;
        }
        // Only an option type outside the four cases leaves row null. Such an option gets no row,
        // and a later update for it prints a failure instead of refreshing anything.
        if (row == nullptr) {
            continue;
        }
        // Takes the initial disabled and hidden state straight from the configuration, before any
        // update has been queued.
        row->refresh_enabled();
        row->refresh_visibility();
        option_elements.push_back(row);
    }
}

void ConfigPageOptionsMenu::render_confirmation_footer() {
    ConfigHeaderFooter* row = show_footer();
    row->set_as_navigation_container(NavigationType::Horizontal);
    apply_button =
        get_current_context().create_element<Button>(row->right, "Apply", ButtonStyle::Secondary, uint32_t(72));
    // The button stays disabled until there is a pending change. After that, option_changed and
    // each Update event set it from has_unapplied_changes.
    apply_button->set_enabled(false);
    apply_button->set_as_primary_focus(true);
    apply_button->add_pressed_callback([this] {
        this->config->apply_and_save();
        // Sets the state from has_unapplied_changes after the save instead of forcing it to false.
        apply_button->set_enabled(this->config->has_unapplied_changes());
    });
}

void ConfigPageOptionsMenu::show_option_description(const std::string& option_id) {
    if (description_element == nullptr) {
        return;
    }
    // Remembered so that a later Description update redraws the text only for the option currently
    // on display.
    described_option_id = option_id;
    show_description_text(config->get_option_by_id(option_id).description);
}

void ConfigPageOptionsMenu::option_changed(const std::string& option_id, const vantor::config::ConfigValue& value) {
    // Every change goes to the configuration first. The Apply button follows only for confirmation
    // configurations, and only when the footer exists.
    config->set_option_value(option_id, value);
    if (config->requires_confirmation() && apply_button != nullptr) {
        apply_button->set_enabled(config->has_unapplied_changes());
    }
}

void ConfigPageOptionsMenu::process_event(const Event& event) {
    switch (event.type) {
    case EventType::MenuAction:
        // The Apply menu action saves only confirmation configurations. The button state is
        // corrected on the next Update event.
        if (std::get<EventMenuAction>(event.variant).action == MenuAction::Apply && config->requires_confirmation()) {
            config->apply_and_save();
        }
        break;
    case EventType::Update:
        // Calls set_enabled only when the button's state differs from has_unapplied_changes.
        if (apply_button != nullptr && apply_button->is_enabled() != config->has_unapplied_changes()) {
            apply_button->set_enabled(config->has_unapplied_changes());
        }
        process_option_updates();
        break;
    case EventType::Hover:
        // Only the end of a hover (active false) clears the text. Showing text at hover start is
        // left to the row's hover callback.
        if (!std::get<EventHover>(event.variant).active && description_element != nullptr) {
            show_description_text("");
        }
        break;
    default: break;
    }
}

void ConfigPageOptionsMenu::process_option_updates() {
    // queue_update is called on every Update event, whether or not the queue holds anything.
    queue_update();
    // Taken in one step: updates the renderer's thread queues meanwhile wait for the next frame.
    std::vector<vantor::config::ConfigOptionUpdate> updates = config->take_option_update_queue();
    for (const vantor::config::ConfigOptionUpdate& update : updates) {
        // The update names its option by index. The matching row is then found by id through a
        // linear scan of option_elements.
        vantor::config::ConfigOption option = config->get_option(size_t(update.option_index));
        ConfigOptionElement* row = nullptr;
        for (ConfigOptionElement* candidate : option_elements) {
            if (candidate->get_option_id() == option.id) {
                row = candidate;
                break;
            }
        }
        // A missing row, such as an option of an unhandled type, is reported and skipped, and the
        // remaining updates still run.
        if (row == nullptr) {
            std::printf("Failed to update conf option: '%s'\n", option.id.c_str());
            continue;
        }
        // One update can carry several kinds, and each kind refreshes only its own part of the
        // row.
        for (ConfigOptionUpdateType type : update.updates) {
            switch (type) {
            case ConfigOptionUpdateType::Disabled: row->refresh_enabled(); break;
            case ConfigOptionUpdateType::Hidden: row->refresh_visibility(); break;
            case ConfigOptionUpdateType::DisabledText:
                // Disabled text and disabled choices apply only to enum rows. Rows of other types
                // ignore these two kinds.
                if (auto* choice_row = dynamic_cast<ConfigOptionEnum*>(row)) {
                    choice_row->refresh_disabled_text();
                }
                break;
            case ConfigOptionUpdateType::EnumChoiceDisabled:
                if (auto* choice_row = dynamic_cast<ConfigOptionEnum*>(row)) {
                    choice_row->refresh_choices();
                }
                break;
            case ConfigOptionUpdateType::Value: row->refresh_value(); break;
            case ConfigOptionUpdateType::Description:
                // Redraws only when this option's text is the one on display, using the option
                // copy read above.
                if (description_element != nullptr && described_option_id == option.id) {
                    show_description_text(option.description);
                }
                break;
            }
        }
    }
}

} // namespace vantorui
