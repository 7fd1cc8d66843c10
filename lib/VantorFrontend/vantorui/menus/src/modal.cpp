/*
 * Builds modal dialogs, each in its own UI context: an overlay, a centred frame with header and
 * body, and a bottom bar showing the glyphs bound to each labelled menu action. Menu actions map
 * to a callback and a label; MenuAction events run the callback, and Update events rebuild the bar
 * when the prompting device or profile changes. `TabbedModal` adds tabs, each with a page builder,
 * a `can_close` question and a close action; it builds the active page on an Update, asks a tab
 * before it is left, and asks tabs that were left unasked when the modal closes. A process-wide
 * list of live modals lets `save_open_modals` run the save action of every open modal.
 */
#include "vantorui/modal.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "vantorui/input/input.h"
#include "vantorui/ui_runtime.h"
#include "vantorui/ui_start.h"

namespace vantorui {

namespace {

// The order of the prompts in the bar, whatever the order the actions were set in.
constexpr MenuAction prompt_order[] = {MenuAction::Accept,  MenuAction::Back,     MenuAction::Toggle,
                                       MenuAction::TabLeft, MenuAction::TabRight, MenuAction::Apply};

// An action whose input from `get_menu_action_input` equals this value gets no prompt.
constexpr int no_game_input = 24;

// Every modal alive, in the order they were made; read and changed under the UI lock (a
// modal is made and destroyed with its context open). It lives to the end of the process, as
// the contexts that hold the modals do.
std::vector<Modal*>& live_modals() {
    // Never deleted, so modal destructors that run during process exit still find the vector.
    static auto* modals = new std::vector<Modal*>();
    return *modals;
}

} // namespace

// Fills its parent and takes click, focus, hover and enable events; it keeps a pointer back to its
// modal.
ModalOverlay::ModalOverlay(ResourceId id, Element* parent, Modal* modal)
    : Element(id, parent, events(EventType::Click, EventType::Focus, EventType::Hover, EventType::Enable), "div",
              false),
      modal(modal) {
    set_display(Display::Block);
    set_position(Position::Absolute);
    set_inset(0);
    set_background_color(ThemeColor::BGOverlay);
}

// The new context is open while the modal is built, because the constructor makes its children
// through `get_current_context`. The modal starts hidden.
Modal* Modal::create_modal(ModalType type) {
    ContextId new_context = create_context();
    new_context.open();
    Modal* modal = new_context.create_element<Modal>(new_context.get_root_element(), new_context, type);
    new_context.close();
    return modal;
}

Modal::Modal(ResourceId id, Document* parent, ContextId context, ModalType type)
    : Element(id, parent, events(EventType::MenuAction), "div", false), context(context), modal_type(type) {
    // Registered first, so `save_open_modals` can reach it; it stays hidden until `open`.
    live_modals().push_back(this);
    set_display(Display::None);
    set_position(Position::Absolute);
    set_inset(0);

    ContextId open_context = get_current_context();
    overlay = open_context.create_element<ModalOverlay>(this, this);

    Element* wrapper = open_context.create_element<Element>(overlay, 0, "div", false);
    wrapper->set_display(Display::Flex);
    wrapper->set_position(Position::Absolute);
    wrapper->set_inset(0);
    wrapper->set_padding(64);
    wrapper->set_align_items(AlignItems::Center);
    wrapper->set_justify_content(JustifyContent::Center);

    modal_frame = open_context.create_element<Element>(wrapper, 0, "div", false);
    modal_frame->set_display(Display::Flex);
    modal_frame->set_position(Position::Relative);
    // The frame fills the padded wrapper, up to 1920 wide.
    modal_frame->set_flex(1, 1, 100, Unit::Percent);
    modal_frame->set_flex_direction(FlexDirection::Column);
    modal_frame->set_width(100, Unit::Percent);
    modal_frame->set_max_width(1920);
    modal_frame->set_height(100, Unit::Percent);
    modal_frame->set_margin_auto();
    modal_frame->set_border_width(theme::border_width);
    modal_frame->set_border_radius(theme::border_radius_lg);
    modal_frame->set_border_color(ThemeColor::Border);
    modal_frame->set_background_color(ThemeColor::ModalOverlay);
    modal_frame->set_as_navigation_container(NavigationType::Vertical);
    modal_frame->set_nav_wrapping(true);

    header = open_context.create_element<ConfigHeaderFooter>(modal_frame, true);
    header->set_padding_top(0);
    header->set_padding_bottom(0);
    header->set_padding_left(8);
    header->set_padding_right(8);
    header->set_border_top_left_radius(16);
    header->set_border_top_right_radius(16);

    body = open_context.create_element<Element>(modal_frame, 0, "div", false);
    body->set_display(Display::Flex);
    body->set_position(Position::Relative);
    body->set_flex_grow(1);
    body->set_flex_shrink(1);
    body->set_flex_basis_auto();
    body->set_flex_direction(FlexDirection::Row);
    body->set_width(100, Unit::Percent);

    // Toggle closes the modal by default. Because `set_menu_action` calls `refresh_prompts`, this
    // call also creates the prompt bar.
    set_menu_action(
        MenuAction::Toggle, [this] { close(); }, "Close");
}

Modal::~Modal() {
    // Removes this modal by pointer, so the list never keeps a destroyed modal.
    std::erase(live_modals(), this);
}

// In single player the device is whichever kind of input is active now; in multiplayer it is
// player 0's device. With no device the profile is -1 and no prompts are shown.
std::pair<int32_t, int32_t> Modal::current_prompt_input() const {
    using vantorinput::InputDevice;
    if (vantorinput::is_single_player_mode()) {
        if (is_controller_input_active()) {
            return {int32_t(InputDevice::Controller), vantorinput::get_sp_controller_profile()};
        }
        return {int32_t(InputDevice::Keyboard), vantorinput::get_sp_keyboard_profile()};
    }
    InputDevice device = vantorinput::get_player_device_type(0, false);
    if (device == InputDevice::None) {
        return {int32_t(InputDevice::None), -1};
    }
    return {int32_t(device), vantorinput::get_player_profile(0, device)};
}

// The bar is made once on the overlay and emptied on later calls. The device and profile are
// stored so Update can spot a change. Actions are shown in `prompt_order`; any action with no
// entry, an empty label or no input is skipped.
void Modal::refresh_prompts() {
    ContextId open_context = get_current_context();
    if (prompt_bar != nullptr) {
        prompt_bar->clear_children();
    } else {
        prompt_bar = open_context.create_element<Element>(overlay, 0, "div", false);
        prompt_bar->set_position(Position::Absolute);
        prompt_bar->set_bottom(0);
        prompt_bar->set_margin_left_auto();
        prompt_bar->set_margin_right_auto();
        prompt_bar->set_padding_left(64);
        prompt_bar->set_padding_right(64);
        prompt_bar->set_width(100, Unit::Percent);
        prompt_bar->set_max_width(2048);
        prompt_bar->set_height(64);
        prompt_bar->set_display(Display::Flex);
        prompt_bar->set_justify_content(JustifyContent::FlexStart);
        prompt_bar->set_align_items(AlignItems::Center);
        prompt_bar->set_gap(32);
    }
    auto [device, profile] = current_prompt_input();
    prompt_device = device;
    prompt_profile = profile;
    if (device == int32_t(vantorinput::InputDevice::None)) {
        return;
    }
    // Example: Toggle labelled "Close" and bound only in slot 0 gives a group "Close:" with one
    // glyph; an action whose two slots are both empty or reserved keys gets no group.
    for (MenuAction action : prompt_order) {
        auto it = menu_actions.find(action);
        int game_input = get_menu_action_input(action);
        if (it == menu_actions.end() || it->second.second.empty() || game_input == no_game_input) {
            continue;
        }
        std::vector<vantorinput::InputField> bindings;
        for (size_t slot = 0; slot < 2; slot++) {
            vantorinput::InputField field =
                vantorinput::get_input_binding(profile, vantorinput::GameInput(game_input), slot);
            if (field.input_type == uint32_t(vantorinput::InputType::None)) {
                continue;
            }
            if (field.input_type == uint32_t(vantorinput::InputType::Keyboard) &&
                is_reserved_menu_scancode(SDL_Scancode(field.input_id))) {
                continue;
            }
            bindings.push_back(field);
        }
        if (bindings.empty()) {
            continue;
        }
        Element* group = open_context.create_element<Element>(prompt_bar, 0, "span", false);
        group->set_display(Display::Flex);
        group->set_flex_direction(FlexDirection::Row);
        group->set_align_items(AlignItems::Center);
        group->set_gap(4);
        group->set_color(ThemeColor::TextA80);
        open_context.create_element<Label>(group, it->second.second + ":", ThemeTypography::LabelMD);
        for (const vantorinput::InputField& field : bindings) {
            Label* glyph = open_context.create_element<Label>(group, vantorinput::get_input_field_text(field),
                                                              ThemeTypography::LabelMD);
            glyph->set_font_family("promptfont");
            glyph->set_font_style(FontStyle::Normal);
            glyph->set_font_weight(400);
        }
    }
}

// Replaces any earlier callback and label for the action. An empty label hides the prompt, but
// `process_event` still runs the callback.
void Modal::set_menu_action(MenuAction action, std::function<void()> callback, std::string label) {
    menu_actions[action] = {std::move(callback), std::move(label)};
    refresh_prompts();
}

void Modal::set_on_close_callback(std::function<void()> callback) {
    on_close = std::move(callback);
}

void Modal::set_save_callback(std::function<void()> callback) {
    on_save = std::move(callback);
}

// Runs `on_save` if one is set; `TabbedModal` has its own `save_held` that runs the active tab's
// close action.
void Modal::save_held() {
    if (on_save) {
        on_save();
    }
}

// Holds the UI state lock and opens each modal's context around the call, so anything the save
// builds goes into that modal's context; modals that are not open are skipped.
void save_open_modals() {
    std::lock_guard lock(ui_state_mutex());
    // By index: a modal that a save made would be visited too.
    for (size_t i = 0; i < live_modals().size(); i++) {
        Modal* modal = live_modals()[i];
        modal->context.open();
        if (modal->get_is_open()) {
            modal->save_held();
        }
        modal->context.close();
    }
}

// Shows the context only if it is hidden; the prompts are checked again on the next Update.
void Modal::open() {
    if (!is_context_shown(context)) {
        show_context(context);
    }
    is_open = true;
    set_display(Display::Block);
}

// Hides only a shown context, but `on_close` runs on every call; this base version never refuses.
bool Modal::close() {
    if (is_context_shown(context)) {
        set_display(Display::None);
        hide_context(context);
    }
    is_open = false;
    if (on_close) {
        on_close();
    }
    return true;
}

void Modal::process_event(const Event& event) {
    switch (event.type) {
    case EventType::MenuAction: {
        auto it = menu_actions.find(std::get<EventMenuAction>(event.variant).action);
        if (it != menu_actions.end()) {
            // A copy: the callback may replace its own entry.
            std::function<void()> callback = it->second.first;
            callback();
        }
        break;
    }
    case EventType::Update:
        // Only while open: for example, switching from keyboard to controller changes the pair, so
        // the bar is rebuilt for the controller profile.
        if (is_open && current_prompt_input() != std::make_pair(prompt_device, prompt_profile)) {
            refresh_prompts();
        }
        queue_update();
        break;
    default: break;
    }
}

TabbedModal* TabbedModal::create_modal(ModalType type) {
    ContextId new_context = create_context();
    new_context.open();
    TabbedModal* modal = new_context.create_element<TabbedModal>(new_context.get_root_element(), new_context, type);
    new_context.close();
    return modal;
}

// Adds Back (focus the tab strip) and the tab-stepping actions to the Toggle close set by `Modal`.
TabbedModal::TabbedModal(ResourceId id, Document* parent, ContextId context, ModalType type)
    : Modal(id, parent, context, type) {
    set_menu_action(
        MenuAction::Back,
        [this] {
            if (tab_set != nullptr) {
                tab_set->focus_active_tab();
            }
        },
        "Back");
    set_menu_action(
        MenuAction::TabLeft, [this] { step_tab(-1); }, "Previous Tab");
    set_menu_action(
        MenuAction::TabRight, [this] { step_tab(1); }, "Next Tab");
}

// Steps from the strip's active tab. If the change callback runs here and `switch_tab` accepts the
// move, `active_tab` equals `next` and the strip gets focus.
void TabbedModal::step_tab(int32_t direction) {
    if (tabs.empty() || tab_set == nullptr) {
        return;
    }
    int32_t next = tab_set->get_next_tab(tab_set->get_active_tab(), direction);
    tab_set->set_active_tab(next, true);
    if (next == active_tab) {
        tab_set->focus_active_tab();
    }
}

// Stores the three callbacks; the tab's index is its place in `tabs`, which `find_tab` and
// `switch_tab` use.
void TabbedModal::add_tab(std::string label, std::string id, std::function<void(ContextId, Element*)> create_page,
                          std::function<bool(TabCloseContext)> can_close,
                          std::function<void(TabCloseContext)> on_close) {
    TabContext tab;
    tab.label = std::move(label);
    tab.id = std::move(id);
    tab.create_page = std::move(create_page);
    tab.can_close = std::move(can_close);
    tab.on_close = std::move(on_close);
    tabs.push_back(std::move(tab));
    initialize_tab(tabs.back());
}

void TabbedModal::initialize_tab(TabContext& tab) {
    // The tab strip is made with the first tab, in the header's left part, and that part loses its
    // padding.
    if (tab_set == nullptr) {
        header->set_padding_left(0);
        tab_set = get_current_context().create_element<TabSet>(header->left);
        tab_set->set_change_callback([this](int32_t index) { switch_tab(index); });
    }
    tab_set->add_tab(tab.label);
}

// Returns the first tab with a matching id, or -1 when none matches.
int32_t TabbedModal::find_tab(const std::string& id) const {
    for (size_t i = 0; i < tabs.size(); i++) {
        if (tabs[i].id == id) {
            return int32_t(i);
        }
    }
    return -1;
}

void TabbedModal::open_tab(int32_t index) {
    if (tab_set != nullptr) {
        tab_set->set_active_tab(index, true);
    }
}

// An unknown id does nothing.
void TabbedModal::open_tab(const std::string& id) {
    if (tab_set == nullptr || tabs.empty()) {
        return;
    }
    int32_t index = find_tab(id);
    if (index >= 0) {
        open_tab(index);
    }
}

// `switch_tab` reads this flag, so it only has effect when the change callback runs inside
// `open_tab`; the tab that is left is not asked, and it is recorded in `unasked_tabs` instead.
void TabbedModal::open_tab_keeping_changes(const std::string& id) {
    skip_close_check = true;
    open_tab(id);
    skip_close_check = false;
}

// Unknown ids are ignored, as in `set_tab_visible`.
void TabbedModal::set_tab_enabled(const std::string& id, bool enabled) {
    if (tab_set != nullptr && !tabs.empty()) {
        if (int32_t index = find_tab(id); index >= 0) {
            tab_set->set_tab_enabled(index, enabled);
        }
    }
}

void TabbedModal::set_tab_visible(const std::string& id, bool visible) {
    if (tab_set != nullptr && !tabs.empty()) {
        if (int32_t index = find_tab(id); index >= 0) {
            tab_set->set_tab_visible(index, visible);
        }
    }
}

// A refusal from the tab being left puts the strip back on that tab without firing the callback,
// and `active_tab` stays the same. Otherwise the tab's close action runs, and the new page is
// built on the next Update because `displayed_tab` now differs.
void TabbedModal::switch_tab(int32_t index) {
    if (valid_tab(active_tab)) {
        // Copies: a callback may add tabs.
        std::function<bool(TabCloseContext)> can_close = tabs[size_t(active_tab)].can_close;
        if (can_close && !skip_close_check && !can_close(TabCloseContext::TabSwitch)) {
            tab_set->set_active_tab(active_tab, false);
            return;
        }
        // Only tabs that have a `can_close` are recorded, and each is recorded once.
        if (can_close && skip_close_check && active_tab != index &&
            std::find(unasked_tabs.begin(), unasked_tabs.end(), active_tab) == unasked_tabs.end()) {
            unasked_tabs.push_back(active_tab);
        }
        std::function<void(TabCloseContext)> on_close = tabs[size_t(active_tab)].on_close;
        if (on_close) {
            on_close(TabCloseContext::TabSwitch);
        }
    }
    // A tab the player comes back to is asked again when it is left or the modal closes.
    std::erase(unasked_tabs, index);
    active_tab = index;
}

void TabbedModal::open() {
    Modal::open();
    if (tab_set != nullptr) {
        tab_set->focus_active_tab();
        // Opening again on the tab shown at the last close does not leave that tab: its
        // close action (which writes its file) runs only when it is left.
        if (tab_set->get_active_tab() != active_tab) {
            switch_tab(tab_set->get_active_tab());
        }
    }
}

// Asks in the order the tabs were left. Every entry has a `can_close`, as `switch_tab` records
// only those. The first refusal stops the loop and leaves that tab and the ones after it to be
// asked at the next close.
bool TabbedModal::ask_unasked_tabs() {
    while (!unasked_tabs.empty()) {
        const int32_t index = unasked_tabs.front();
        std::function<bool(TabCloseContext)> can_close = tabs[size_t(index)].can_close;
        if (!can_close(TabCloseContext::ModalClose)) {
            return false;
        }
        std::erase(unasked_tabs, index);
    }
    return true;
}

// Any refusal returns false and leaves the modal open, with nothing saved.
bool TabbedModal::close() {
    // The tabs left without their question first: their pending changes would otherwise
    // go unasked when the modal closes.
    if (!ask_unasked_tabs()) {
        return false;
    }
    if (valid_tab(active_tab)) {
        std::function<bool(TabCloseContext)> can_close = tabs[size_t(active_tab)].can_close;
        if (can_close && !can_close(TabCloseContext::ModalClose)) {
            return false;
        }
    }
    // Runs the active tab's close action (for the controls tab, the write to controls.json) before
    // the base close runs `on_close`.
    save_held();
    unasked_tabs.clear();
    return Modal::close();
}

// Also called by `save_open_modals`, so an open tab's close action can run without the modal
// closing.
void TabbedModal::save_held() {
    if (valid_tab(active_tab)) {
        // A copy: the action may add tabs.
        std::function<void(TabCloseContext)> on_close = tabs[size_t(active_tab)].on_close;
        if (on_close) {
            on_close(TabCloseContext::ModalClose);
        }
    }
}

void TabbedModal::process_event(const Event& event) {
    // The page is built only when the active tab changes. `displayed_tab` is set even for an
    // invalid tab, so an empty body is not rebuilt on every Update.
    if (event.type == EventType::Update && displayed_tab != active_tab) {
        body->clear_children();
        if (valid_tab(active_tab)) {
            std::function<void(ContextId, Element*)> create_page = tabs[size_t(active_tab)].create_page;
            create_page(context, body);
        }
        displayed_tab = active_tab;
    }
    Modal::process_event(event);
}

} // namespace vantorui
