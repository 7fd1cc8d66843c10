#pragma once
// One row per option of a configuration: the option's name over a widget for its kind (a
// radio row for a choice, a slider for a number, a text field for a string, a toggle for
// an on/off value). A row shows what the configuration holds when asked to refresh, and
// reports the player's new values and where the player's attention is through its two
// callbacks; it never writes the configuration itself.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include <vantor/config/config.h>

#include "vantorui/input_widgets.h"
#include "vantorui/toggle.h"

namespace vantorui {

using ConfigChangeCallback = std::function<void(const std::string&, vantor::config::ConfigValue)>;
using ConfigHoverCallback = std::function<void(const std::string&)>;

class ConfigOptionElement : public Element {
public:
    ConfigOptionElement(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                        const vantor::config::Config* config, ConfigChangeCallback on_change,
                        ConfigHoverCallback on_hover);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ConfigOptionElement"; }
    virtual void refresh_value() = 0;
    virtual void refresh_enabled() = 0;
    void refresh_visibility();

    const std::string& get_option_id() const { return option_id; }
    Label* get_name_label() const { return name_label; }

protected:
    // The pending value when the configuration waits for confirmation, else the applied one.
    vantor::config::ConfigValue current_value() const;
    bool option_disabled() const;

    std::string option_id;
    uint64_t option_index;
    const vantor::config::Config* config;
    ConfigChangeCallback on_change;
    ConfigHoverCallback on_hover;
    Label* name_label = nullptr;
};

class ConfigOptionEnum : public ConfigOptionElement {
public:
    ConfigOptionEnum(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                     const vantor::config::Config* config, ConfigChangeCallback on_change,
                     ConfigHoverCallback on_hover);
    std::string_view get_type_name() override { return "ConfigOptionEnum"; }
    void refresh_value() override;
    void refresh_enabled() override { refresh_choices(); }
    void refresh_disabled_text();
    void refresh_choices();
    Radio* get_radio() const { return radio; }
    Label* get_disabled_text_label() const { return disabled_text_label; }

private:
    Radio* radio = nullptr;
    Label* disabled_text_label = nullptr;
};

class ConfigOptionNumber : public ConfigOptionElement {
public:
    ConfigOptionNumber(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                       const vantor::config::Config* config, ConfigChangeCallback on_change,
                       ConfigHoverCallback on_hover);
    std::string_view get_type_name() override { return "ConfigOptionNumber"; }
    void refresh_value() override;
    void refresh_enabled() override;
    Slider* get_slider() const { return slider; }

private:
    Slider* slider = nullptr;
};

class ConfigOptionString : public ConfigOptionElement {
public:
    ConfigOptionString(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                       const vantor::config::Config* config, ConfigChangeCallback on_change,
                       ConfigHoverCallback on_hover);
    std::string_view get_type_name() override { return "ConfigOptionString"; }
    void refresh_value() override;
    void refresh_enabled() override;
    TextInput* get_text_input() const { return text_input; }

private:
    TextInput* text_input = nullptr;
};

class ConfigOptionBool : public ConfigOptionElement {
public:
    ConfigOptionBool(ResourceId id, Element* parent, std::string option_id, uint64_t option_index,
                     const vantor::config::Config* config, ConfigChangeCallback on_change,
                     ConfigHoverCallback on_hover);
    std::string_view get_type_name() override { return "ConfigOptionBool"; }
    void refresh_value() override;
    void refresh_enabled() override;
    Toggle* get_toggle() const { return toggle; }

private:
    Toggle* toggle = nullptr;
};

} // namespace vantorui
