/*
 * Builds the controls settings page: in single player it lists rebinding rows for the keyboard or
 * controller profile chosen by a toggle, and in multiplayer it first shows one card per player for
 * choosing profiles, then the rebinding rows for the profile of the player being edited. The flags
 * `multiplayer`, `editing_mappings`, `player` and `profile` decide what the header, body and
 * footer passes build. Changes only bump an atomic counter, and `process_event` redraws all three
 * parts on the next Update event when the counter has moved. Pressing a binding starts an input
 * scan that Update events poll; when it ends, the bindings are read again and any refusal is shown
 * on that row. Closing the tab saves changed profiles to controls.json.
 */
#include "vantorui/controls_page.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <utility>

#include <vantor/config_path.h>

#include "vantorui/assign_players_modal.h"
#include "vantorui/config_registry.h"
#include "vantorui/document.h"

namespace vantorui {

using vantorinput::GameInput;
using vantorinput::InputDevice;

namespace {

// Guards `instance`: the input code's event thread asks the live page for an update while
// the UI thread may be destroying it.
std::mutex g_instance_mutex;
// Set by each page's constructor and cleared only by the destructor of the page it points to, so a
// newer page keeps its registration when an older one goes away.
ConfigPageControls* g_instance = nullptr;

} // namespace

// Holds one group's rows. An empty title adds no heading. `is_menu_inputs` marks the menu group,
// which `refresh_bindings` hides while the keyboard is the device.
GameInputRowsWrapper::GameInputRowsWrapper(ResourceId id, Element* parent, const std::string& title,
                                           bool is_menu_inputs)
    : Element(id, parent, 0, "div", false), is_menu_inputs(is_menu_inputs) {
    set_display(Display::Block);
    if (!title.empty()) {
        Label* label = get_current_context().create_element<Label>(this, title, ThemeTypography::LabelMD);
        label->set_margin_top(24);
        label->set_margin_left(20);
        label->set_margin_bottom(8);
        label->set_color(ThemeColor::PrimaryL);
    }
}

// The mode is read once, when the page is built. In single player `player_count` is 1 and editing
// starts on, so the rows show at once; in multiplayer the page opens on the player cards.
ConfigPageControls::ConfigPageControls(ResourceId id, Element* parent) : ConfigPage(id, parent, 0) {
    multiplayer = !vantorinput::is_single_player_mode();
    player_count = multiplayer ? vantorinput::get_player_card_count() : 1;
    editing_mappings = !multiplayer;
    {
        std::lock_guard lock(g_instance_mutex);
        g_instance = this;
    }
    set_as_navigation_container(NavigationType::Vertical);
    debug_name = "ConfigPageControls";
    // These passes run once here; after that, only `process_event` runs them again, when
    // `update_count` has changed.
    render_header();
    render_body();
    render_footer();
}

ConfigPageControls::~ConfigPageControls() {
    std::lock_guard lock(g_instance_mutex);
    // The check keeps a page that was destroyed after a newer one was built from clearing the
    // newer page's entry.
    if (g_instance == this) {
        g_instance = nullptr;
    }
}

// Only bumps the counter, so it does no UI work and can be called from outside the UI thread; the
// redraw waits for the next Update event.
void ConfigPageControls::request_update() {
    update_count.fetch_add(1);
}

void ConfigPageControls::request_live_page_update() {
    // The lock is held across the call, so the page cannot be destroyed between the null check and
    // `request_update`.
    std::lock_guard lock(g_instance_mutex);
    if (g_instance != nullptr) {
        g_instance->request_update();
    }
}

ConfigPageControls* ConfigPageControls::get_instance() {
    std::lock_guard lock(g_instance_mutex);
    return g_instance;
}

// In multiplayer the device is the one the input layer reports for `player`; in single player it
// follows the footer toggle.
InputDevice ConfigPageControls::device() const {
    if (multiplayer) {
        return vantorinput::get_player_device_type(uint32_t(player), false);
    }
    return keyboard_selected ? InputDevice::Keyboard : InputDevice::Controller;
}

// Only Update events do anything. A finished scan is handled first, then a pending redraw, and
// finally the next Update is queued so polling goes on.
void ConfigPageControls::process_event(const Event& event) {
    if (event.type != EventType::Update) {
        return;
    }
    // `awaiting_scan` is set by `binding_pressed`; the scan has ended once the input layer stops
    // scanning. The bindings are read again, and the refusal taken from the input layer goes under
    // the scanned row, while every other row's notice is cleared.
    if (awaiting_scan && !vantorinput::is_scanning_input()) {
        awaiting_scan = false;
        refresh_bindings();
        show_row_notice(scanned_input, vantorinput::take_input_refusal());
        // A new binding for a menu input can change the glyphs in the modal's prompt bar, so that
        // bar is rebuilt.
        if (scanning_menu_input) {
            if (TabbedModal* modal = config::get_modal()) {
                modal->refresh_prompts();
            }
        }
    }
    int32_t count = update_count.load();
    // Several requests between two Updates cause only one redraw: if the counter goes from 3 to 5,
    // the parts are built once and `last_rendered_update` becomes 5.
    if (count != last_rendered_update) {
        last_rendered_update = count;
        render_header();
        render_body();
        render_footer();
    }
    queue_update();
}

// No header in single player. In multiplayer the header elements are made once and then shown or
// hidden: while editing, the "Editing: <profile name>" label and Go back; otherwise Assign
// players. The label text is set only when it changes.
void ConfigPageControls::render_header() {
    if (!multiplayer) {
        hide_header();
        return;
    }
    ConfigHeaderFooter* part = show_header();
    part->set_as_navigation_container(NavigationType::Horizontal);
    ContextId context = get_current_context();
    if (editing_mappings) {
        std::string text = "Editing: " + vantorinput::get_input_profile_name(profile);
        if (editing_label == nullptr) {
            editing_label = context.create_element<Label>(part->left, text, LabelStyle::Large);
        } else if (text != editing_label_text) {
            editing_label->set_text(text);
        }
        editing_label_text = text;
        editing_label->show();
        if (go_back_button == nullptr) {
            go_back_button = context.create_element<Button>(part->right, "Go back", ButtonStyle::Tertiary, 72);
            go_back_button->add_pressed_callback([this] { go_back(); });
            go_back_button->set_as_primary_focus(true);
        }
        go_back_button->show();
        if (assign_players_button != nullptr) {
            assign_players_button->hide();
        }
        return;
    }
    if (editing_label != nullptr) {
        editing_label->hide();
    }
    if (assign_players_button == nullptr) {
        assign_players_button = context.create_element<Button>(part->right, "Assign players", ButtonStyle::Primary, 72);
        assign_players_button->add_pressed_callback([this] { assign_players(); });
        assign_players_button->set_debug_name("AssignPlayersButton");
        assign_players_button->set_as_primary_focus(true);
    }
    if (go_back_button != nullptr) {
        go_back_button->hide();
    }
    assign_players_button->show();
}

void ConfigPageControls::render_body() {
    // The player view hides the right column and drops the row, wrapper and description pointers,
    // because the left column is rebuilt with cards; `refresh_bindings` and `row_hovered` then
    // find nothing from the old mapping view to touch.
    if (multiplayer && !editing_mappings) {
        body->right->set_display(Display::None);
        row_wrappers.clear();
        input_rows.clear();
        description_element = nullptr;
        render_body_players();
        return;
    }
    player_cards.clear();
    body->right->set_display(Display::Flex);
    body->set_as_navigation_container(NavigationType::Horizontal);
    render_control_mappings();
    // The right column is emptied after the rows are built, and a new empty paragraph takes the
    // descriptions that `row_hovered` writes.
    body->right->clear_children();
    description_element = get_current_context().create_element<Element>(body->right, 0, "p", true);
    description_element->set_text("");
}

// The footer is hidden in the player view. Its left side is rebuilt each time: single player gets
// the device toggle (checked means keyboard), multiplayer gets a warning label holding
// `footer_notice`. The right side gets the reset button.
void ConfigPageControls::render_footer() {
    if (multiplayer && !editing_mappings) {
        hide_footer();
        return;
    }
    ConfigHeaderFooter* part = show_footer();
    part->set_as_navigation_container(NavigationType::Horizontal);
    ContextId context = get_current_context();
    part->left->clear_children();
    // Both pointers are nulled before the rebuild, since `clear_children` removed the old
    // elements; `reset_to_defaults` checks `footer_notice_label` for null.
    device_toggle = nullptr;
    if (!multiplayer) {
        device_toggle = context.create_element<IconToggle>(part->left, "icons/Cont.svg", "icons/Keyboard.svg", true);
        device_toggle->set_checked(keyboard_selected);
        device_toggle->add_checked_callback([this](bool checked) { set_keyboard_selected(checked); });
    }
    footer_notice_label = nullptr;
    if (multiplayer) {
        footer_notice_label = context.create_element<Label>(part->left, footer_notice, LabelStyle::Small);
        footer_notice_label->set_color(ThemeColor::Warning);
    }
    part->right->clear_children();
    reset_button = context.create_element<Button>(part->right, "Reset to defaults", ButtonStyle::Warning, 72);
    reset_button->add_pressed_callback([this] { reset_to_defaults(); });
}

void ConfigPageControls::render_body_players() {
    body->set_as_navigation_container(NavigationType::Horizontal);
    body->set_max_height(100, Unit::Percent);
    Element* left = body->left;
    left->clear_children();
    player_cards.clear();
    left->set_display(Display::Block);
    left->set_padding_top(0);
    left->set_padding_bottom(0);
    left->set_padding_right(64);
    left->set_padding_left(64);
    left->set_as_navigation_container(NavigationType::GridRow);
    left->set_position(Position::Relative);
    left->set_height_auto();
    left->set_max_height(100, Unit::Percent);
    left->set_overflow_y(Overflow::Auto);

    // Lines of four cards; from five players on, a short last line keeps four places.
    constexpr uint64_t kCardsPerLine = 4;
    ContextId context = get_current_context();
    Element* line = nullptr;
    // With 6 players the lines start at 0 and 4; the second line holds cards 4 and 5 plus two
    // 256-wide spacers for p = 6 and 7. With 3 players there is one line, and the break at p = 3
    // adds no spacers.
    for (uint64_t start = 0; start < player_count; start += kCardsPerLine) {
        line = context.create_element<Element>(left, 0, "div", false);
        line->set_as_navigation_container(NavigationType::GridCol);
        line->set_display(Display::Flex);
        line->set_flex_direction(FlexDirection::Row);
        line->set_justify_content(JustifyContent::Center);
        line->set_align_items(AlignItems::Center);
        line->set_width(100, Unit::Percent);
        line->set_height_auto();
        line->set_gap(64);
        // The negative bottom margin pulls the next line up by 64; the last line gets 0 again
        // after the loop.
        line->set_margin_bottom(-64);
        for (uint64_t p = start; p < start + kCardsPerLine; p++) {
            if (player_count < 5 && p >= player_count) {
                break;
            }
            if (p < player_count) {
                auto* card = context.create_element<PlayerCard>(line, int32_t(p), false);
                // Each card passes its own player index back, so one pair of handlers serves every
                // card.
                card->on_profile_change = [this](int32_t card_player, int32_t chosen) {
                    profile_chosen(card_player, chosen);
                };
                card->on_edit_profile = [this](int32_t card_player) { edit_profile(card_player); };
                // `notice_player` is set by `profile_chosen`; `edit_profile` sets it to -1, so no
                // card matches.
                if (int32_t(p) == notice_player) {
                    // Rebuilt after a profile choice: the card shows the profile its player
                    // plays, why a refused choice was not made, and the focus stays on its
                    // drop-down.
                    card->show_notice(card_notice);
                    // The flag is consumed here, so later rebuilds do not move the focus back to
                    // this card.
                    if (refocus_notice_card) {
                        refocus_notice_card = false;
                        card->refocus_profile_select = true;
                        card->queue_update();
                    }
                }
                if (p == 0) {
                    card->set_as_primary_focus(true);
                }
                player_cards.push_back(card);
            } else {
                context.create_element<Element>(line, 0, "div", false)->set_width(256);
            }
        }
    }
    if (line != nullptr) {
        line->set_margin_bottom(0);
    }

    // Set by `go_back`: the card of the player whose profile was just edited gets focus on its
    // edit control. The range check skips a `player` that has no card.
    if (focus_edited_player) {
        focus_edited_player = false;
        if (player >= 0 && size_t(player) < player_cards.size()) {
            player_cards[size_t(player)]->refocus_edit_profile = true;
            player_cards[size_t(player)]->queue_update();
        }
    }
}

// Rebuilds the rows in a scroll container: game inputs first, then menu inputs, and a group with
// no inputs gets no wrapper. Each row reports hover, a pressed binding slot, and a clear or reset
// back to this page.
void ConfigPageControls::render_control_mappings() {
    Element* left = body->left;
    left->clear_children();
    left->set_display(Display::Block);
    left->set_padding(0);
    left->set_as_navigation_container(NavigationType::Vertical);
    left->set_position(Position::Relative);
    left->set_height(100, Unit::Percent);
    left->set_max_height(100, Unit::Percent);
    left->set_overflow_y(Overflow::Auto);

    ContextId context = get_current_context();
    Element* scroll = context.create_element<Element>(left, 0, "div", false);
    scroll->set_display(Display::Block);
    scroll->set_width(100, Unit::Percent);
    scroll->set_max_height(100, Unit::Percent);
    scroll->set_overflow_y(Overflow::Scroll);
    scroll->set_as_navigation_container(NavigationType::GridRow);
    scroll->set_padding_left(8);
    scroll->set_padding_right(8);
    scroll->set_debug_name("Mappings Scroll Container");

    input_rows.clear();
    build_game_input_contexts();
    // In multiplayer `profile` keeps the value `edit_profile` set.
    if (!multiplayer) {
        profile = keyboard_selected ? vantorinput::get_sp_keyboard_profile() : vantorinput::get_sp_controller_profile();
    }
    row_wrappers.clear();
    for (GameInputGroup* group : {&game_inputs, &menu_inputs}) {
        if (group->inputs.empty()) {
            continue;
        }
        auto* wrapper = context.create_element<GameInputRowsWrapper>(scroll, group->title, group == &menu_inputs);
        row_wrappers.push_back(wrapper);
        for (const GameInputContext& row_context : group->inputs) {
            GameInput input = row_context.input;
            // `input` is captured by value, so each row's hover reports that row's own input.
            auto* row = context.create_element<GameInputRow>(
                wrapper, row_context, [this, input] { row_hovered(input); },
                [this](GameInput pressed, int slot) { binding_pressed(pressed, slot); },
                [this](GameInput target, bool reset) { clear_or_reset(target, reset); });
            input_rows.push_back(row);
            row->set_as_navigation_container(NavigationType::GridCol);
        }
    }
    // The bindings are filled only after every row exists; the rows are made without them.
    refresh_bindings();
    // Set by `edit_profile`, so entering the editor puts focus on the first row's first binding
    // slot; it is used once.
    if (focus_first_binding && !input_rows.empty()) {
        if (!input_rows.front()->get_binding_buttons().empty()) {
            input_rows.front()->get_binding_buttons().front()->focus();
        }
        focus_first_binding = false;
    }
}

// Walks inputs 0 to `kGameInputCount` - 1, skips the hidden ones, and sorts each into the menu or
// game group, keeping index order inside each group.
void ConfigPageControls::build_game_input_contexts() {
    game_inputs.inputs.clear();
    menu_inputs.inputs.clear();
    for (uint32_t i = 0; i < vantorinput::kGameInputCount; i++) {
        GameInput input = GameInput(i);
        if (vantorinput::is_game_input_hidden(input)) {
            continue;
        }
        GameInputContext context{vantorinput::get_game_input_name(input),
                                 vantorinput::get_game_input_description(input), input,
                                 vantorinput::is_clearable_input(input)};
        (vantorinput::is_menu_input(input) ? menu_inputs : game_inputs).inputs.push_back(std::move(context));
    }
}

// In single player, `player` and `profile` are reset from the toggle on every call. In the
// multiplayer card view there are no rows, so it returns at once.
void ConfigPageControls::refresh_bindings() {
    if (!multiplayer) {
        player = 0;
        profile = keyboard_selected ? vantorinput::get_sp_keyboard_profile() : vantorinput::get_sp_controller_profile();
    } else if (!editing_mappings) {
        return;
    }
    bool keyboard = device() == InputDevice::Keyboard;
    GameInputRowsWrapper* first_shown = nullptr;
    GameInputRowsWrapper* last_shown = nullptr;
    for (GameInputRowsWrapper* wrapper : row_wrappers) {
        wrapper->set_margin_top(0);
        wrapper->set_margin_bottom(0);
        if (wrapper->is_menu_inputs) {
            // Example: with the keyboard only the game wrapper stays shown, so it is both first
            // and last and gets 8 above and 8 below.
            keyboard ? wrapper->hide() : wrapper->show();
        }
        if (wrapper->get_display() != Display::None) {
            first_shown = first_shown ? first_shown : wrapper;
            last_shown = wrapper;
        }
    }
    if (first_shown != nullptr) {
        first_shown->set_margin_top(8);
        last_shown->set_margin_bottom(8);
    }
    // Rows are built from the groups' contexts, so every row's input is read here.
    for (GameInputRow* row : input_rows) {
        GameInput input = row->get_input();
        // Each row shows two slots, 0 and 1, read from the current profile.
        row->set_bindings(
            {vantorinput::get_input_binding(profile, input, 0), vantorinput::get_input_binding(profile, input, 1)});
    }
}

// Back to the cards; the redraw puts focus on the edited player's card.
void ConfigPageControls::go_back() {
    editing_mappings = false;
    focus_edited_player = true;
    request_update();
}

// Player assignment starts only when required players are missing; the modal opens in either case.
void ConfigPageControls::assign_players() {
    if (!vantorinput::has_required_players()) {
        vantorinput::start_player_assignment();
    }
    AssignPlayersModal::open();
}

// Players with no device are ignored. Any old refusal is taken first, so a refusal read afterwards
// comes from this call. A redraw happens only when there is a refusal to show or an earlier notice
// to remove: refused → notice shown; a later accepted choice → notice removed; another accepted
// choice → both strings empty, so no redraw.
void ConfigPageControls::profile_chosen(int chosen_player, int chosen_profile) {
    InputDevice chosen_device = vantorinput::get_player_device_type(uint32_t(chosen_player), false);
    if (chosen_device == InputDevice::None) {
        return;
    }
    vantorinput::take_input_refusal();
    std::string refusal;
    if (!vantorinput::set_player_profile(chosen_player, chosen_profile, chosen_device)) {
        refusal = vantorinput::take_input_refusal();
    }
    if (refusal.empty() && card_notice.empty()) {
        return;
    }
    // The cards are drawn again: a refused choice shows the profile the player still plays,
    // a choice made after one takes its notice away; the focus stays on the drop-down.
    notice_player = chosen_player;
    card_notice = std::move(refusal);
    refocus_notice_card = true;
    request_update();
}

// The notices are cleared and `player` is set even when the player has no device; in that case the
// page stays on the cards.
void ConfigPageControls::edit_profile(int edited_player) {
    notice_player = -1;
    card_notice.clear();
    footer_notice.clear();
    player = edited_player;
    InputDevice edited_device = vantorinput::get_player_device_type(uint32_t(edited_player), false);
    if (edited_device == InputDevice::None) {
        return;
    }
    profile = vantorinput::get_player_profile(edited_player, edited_device);
    editing_mappings = true;
    focus_first_binding = true;
    request_update();
}

// `refresh_bindings` reads the profile for the new device and shows or hides the menu group.
void ConfigPageControls::set_keyboard_selected(bool checked) {
    keyboard_selected = checked;
    refresh_bindings();
}

// The old refusal is taken first. `GameInput::COUNT` matches no row, so every row notice is
// cleared, and a refusal from the reset goes to the footer instead. The label exists only in
// multiplayer.
void ConfigPageControls::reset_to_defaults() {
    vantorinput::take_input_refusal();
    vantorinput::reset_profile_bindings(profile, device());
    refresh_bindings();
    show_row_notice(GameInput::COUNT, "");
    footer_notice = vantorinput::take_input_refusal();
    if (footer_notice_label != nullptr) {
        footer_notice_label->set_text(footer_notice);
    }
}

// Only the row for `input` gets `text`; every other row gets an empty notice.
void ConfigPageControls::show_row_notice(GameInput input, const std::string& text) {
    for (GameInputRow* row : input_rows) {
        row->set_notice(row->get_input() == input ? text : std::string());
    }
}

// A linear search of both groups. An input that is not found clears the description; before the
// mapping view exists there is no element, so nothing happens.
void ConfigPageControls::row_hovered(GameInput input) {
    if (description_element == nullptr) {
        return;
    }
    for (const GameInputGroup* group : {&game_inputs, &menu_inputs}) {
        for (const GameInputContext& context : group->inputs) {
            if (context.input == input) {
                description_text = context.description;
                description_element->set_text(description_text);
                return;
            }
        }
    }
    description_text.clear();
    description_element->set_text("");
}

// The scan uses the current player, device and slot; `process_event` sees when it ends and reads
// the result.
void ConfigPageControls::binding_pressed(GameInput input, int slot) {
    scanned_input = input;
    vantorinput::start_input_scan(player, input, slot, device());
    awaiting_scan = true;
    scanning_menu_input = vantorinput::is_menu_input(input);
}

// Reset returns the input to its defaults for the current device; clear removes its bindings from
// the profile. A refusal from either shows on that input's row.
void ConfigPageControls::clear_or_reset(GameInput input, bool reset) {
    vantorinput::take_input_refusal();
    if (reset) {
        vantorinput::reset_input_bindings(profile, device(), input);
    } else {
        vantorinput::clear_input_bindings(profile, input);
    }
    refresh_bindings();
    show_row_notice(input, vantorinput::take_input_refusal());
}

} // namespace vantorui

namespace vantorui::config {

// The page is made whenever the tab is built. The null `can_close` means leaving this tab is never
// refused. Its close action writes the changed profiles to controls.json in the config directory,
// and a failure is only logged.
void create_controls_tab(const std::string& name) {
    add_tab(
        name, "controls",
        [](ContextId context, Element* parent) { context.create_element<ConfigPageControls>(parent); }, nullptr,
        [](TabCloseContext) {
            if (!vantorinput::save_changed_input_profiles(vantor::get_config_path() / "controls.json")) {
                std::fprintf(stderr, "[WARN] Could not save controls.json\n");
            }
        });
}

} // namespace vantorui::config
