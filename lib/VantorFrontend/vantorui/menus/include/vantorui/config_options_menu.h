#pragma once
// The page of one configuration: a scrolling list with a row per option on the left, the
// description of the option under the pointer or focus on the right, and for a
// configuration that waits for confirmation an "Apply" button in the footer. Every frame
// the page brings its rows in step with the updates the configuration queued.
#include <string>
#include <vector>

#include <vantor/config/config.h>

#include "vantorui/config_options.h"
#include "vantorui/config_page.h"

namespace vantorui {

class ConfigPageOptionsMenu : public ConfigPage {
public:
    ConfigPageOptionsMenu(ResourceId id, Element* parent, vantor::config::Config* config, bool descriptions_as_markup);
    ~ConfigPageOptionsMenu() override = default;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ConfigPageOptionsMenu"; }

    void show_option_description(const std::string& option_id);
    void option_changed(const std::string& option_id, const vantor::config::ConfigValue& value);
    void process_option_updates();

    const std::vector<ConfigOptionElement*>& get_option_elements() const { return option_elements; }
    Element* get_description_element() const { return description_element; }
    Button* get_apply_button() const { return apply_button; }

private:
    void render_config_options();
    void render_confirmation_footer();
    void show_description_text(const std::string& text);
    void update_apply_button();

    vantor::config::Config* config;
    bool descriptions_as_markup;
    std::vector<ConfigOptionElement*> option_elements;
    Element* description_element = nullptr;
    std::string described_option_id;
    Button* apply_button = nullptr;
    ConfigHoverCallback on_option_hover;
    ConfigChangeCallback on_option_change;
};

} // namespace vantorui
