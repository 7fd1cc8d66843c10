#pragma once
// A horizontal row of tab buttons with one selected tab. Each tab is a label with a line
// under it that marks the selected tab and pulses while the tab has focus. Hidden and
// disabled tabs are skipped when the selection steps to the previous or next tab.
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "vantorui/widgets.h"

namespace vantorui {

class Tab : public Element {
public:
    Tab(ResourceId id, Element* parent, int32_t index, std::string_view label_text,
        std::function<void(int32_t)> on_select);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "Tab"; }

    // The selected look (or not): checked flag, primary focus, "checked" state, indicator.
    void set_checked(bool value);
    void set_visible(bool value);
    void set_tab_enabled(bool value);
    bool is_checked() const { return checked; }
    bool is_visible() const { return visible; }
    bool is_tab_enabled() const { return enabled_tab; }
    bool is_usable() const { return visible && enabled_tab; }
    int32_t get_index() const { return index; }
    Label* get_label() const { return label; }
    Element* get_indicator() const { return indicator; }
    Style& get_focus_style() { return focus_style; }

private:
    void show_resting_indicator();
    void update_availability();

    Style hover_style{ResourceId::null()};
    Style checked_style{ResourceId::null()};
    Style focus_style{ResourceId::null()};
    Style disabled_style{ResourceId::null()};
    int32_t index;
    bool checked = false;
    std::function<void(int32_t)> on_select;
    Label* label = nullptr;
    Element* indicator = nullptr;
    bool visible = true;
    bool enabled_tab = true;
};

class TabSet : public Element {
public:
    TabSet(ResourceId id, Element* parent);
    std::string_view get_type_name() override { return "TabSet"; }

    int32_t add_tab(std::string_view label);
    // -1 (or any negative index) selects none; an index past the tabs changes nothing.
    void set_active_tab(int32_t index, bool notify);
    void focus_active_tab();
    // The next usable tab from `index` in `direction` (+1 or -1), wrapping around; the tab
    // itself when it is the only usable one; -1 when none is usable. From -1 each tab is
    // tried once from the first (forward) or the last (backward).
    int32_t get_next_tab(int32_t index, int32_t direction) const;
    void set_tab_visible(int32_t index, bool visible);
    void set_tab_enabled(int32_t index, bool enabled);
    void set_change_callback(std::function<void(int32_t)> callback);

    int32_t get_active_tab() const { return active_tab; }
    const std::vector<Tab*>& get_tabs() const { return tabs; }

private:
    bool valid_index(int32_t index) const { return index >= 0 && size_t(index) < tabs.size(); }

    std::vector<Tab*> tabs;
    std::function<void(int32_t)> change_callback;
    int32_t active_tab = -1;
};

} // namespace vantorui
