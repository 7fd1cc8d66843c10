#pragma once
// The page of the "controls" tab: the bindings of the input profiles, one row per game input
// in two groups (the game inputs and the menu inputs), a description panel and "Reset to
// defaults". In single-player mode a footer toggle chooses the controller or the keyboard
// profile. In multiplayer the page opens on the players view (a card per player with its
// profile and "Edit Profile", and "Assign players" in the header, which opens the
// assign-players modal); "Edit Profile" shows the bindings of that player's profile
// ("Editing:" and "Go back" in the header). Bindings are written straight into the
// profiles; the tab saves them when it is left.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "vantorui/binding_rows.h"
#include "vantorui/config_page.h"
#include "vantorui/player_card.h"
#include "vantorui/toggle.h"

namespace vantorui {

struct GameInputGroup {
    std::string title;
    std::vector<GameInputContext> inputs;
};

class GameInputRowsWrapper : public Element {
public:
    GameInputRowsWrapper(ResourceId id, Element* parent, const std::string& title, bool is_menu_inputs);
    std::string_view get_type_name() override { return "GameInputRowsWrapper"; }
    bool is_menu_inputs = false;
};

class ConfigPageControls : public ConfigPage {
public:
    ConfigPageControls(ResourceId id, Element* parent);
    ~ConfigPageControls() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ConfigPageControls"; }

    // Any thread: the page redraws all three parts in its next Update.
    void request_update();
    // Any thread (the input code's hook): `request_update` on the live page, if any. Never
    // overlaps the page's destruction.
    static void request_live_page_update();
    static ConfigPageControls* get_instance();

    // The page's actions (its buttons call them).
    void edit_profile(int player);
    void go_back();
    void assign_players();
    void profile_chosen(int player, int chosen_profile);
    void set_keyboard_selected(bool checked);
    void reset_to_defaults();
    void binding_pressed(vantorinput::GameInput input, int slot);
    void clear_or_reset(vantorinput::GameInput input, bool reset);

    void refresh_bindings();
    bool is_editing_mappings() const { return editing_mappings; }
    int get_profile() const { return profile; }
    const std::vector<GameInputRow*>& get_input_rows() const { return input_rows; }
    const std::vector<GameInputRowsWrapper*>& get_row_wrappers() const { return row_wrappers; }
    const std::vector<PlayerCard*>& get_player_cards() const { return player_cards; }
    // Why the last reset of the whole profile left keys out (shown in the footer); empty
    // when it left none out.
    const std::string& get_footer_notice() const { return footer_notice; }
    IconToggle* get_device_toggle() const { return device_toggle; }
    Button* get_reset_button() const { return reset_button; }
    Button* get_go_back_button() const { return go_back_button; }
    Button* get_assign_players_button() const { return assign_players_button; }
    Label* get_editing_label() const { return editing_label; }
    const std::string& get_description_text() const { return description_text; }
    const std::string& get_editing_label_text() const { return editing_label_text; }

private:
    void render_header();
    void render_body();
    void render_footer();
    void render_body_players();
    void render_control_mappings();
    void build_game_input_contexts();
    void row_hovered(vantorinput::GameInput input);
    vantorinput::InputDevice device() const;
    // Shows on the input's row why its binding was refused (empty text: it was not), and
    // clears every other row's notice.
    void show_row_notice(vantorinput::GameInput input, const std::string& text);

    int32_t last_rendered_update = 0;
    std::atomic<int32_t> update_count{0};
    int32_t player = 0;
    int32_t profile = -1;
    uint64_t player_count = 1;
    bool multiplayer = false;
    bool editing_mappings = true;
    bool keyboard_selected = false;
    bool awaiting_scan = false;
    bool scanning_menu_input = false;
    bool focus_first_binding = false;
    bool focus_edited_player = false;
    // The card whose profile choice was refused, and why (shown on it until the next choice
    // or Edit Profile).
    int32_t notice_player = -1;
    std::string card_notice;
    bool refocus_notice_card = false;
    vantorinput::GameInput scanned_input = vantorinput::GameInput::COUNT;
    std::string footer_notice;
    Label* footer_notice_label = nullptr;
    GameInputGroup game_inputs;
    GameInputGroup menu_inputs{"Menu Inputs", {}};
    std::vector<PlayerCard*> player_cards;
    std::vector<GameInputRowsWrapper*> row_wrappers;
    std::vector<GameInputRow*> input_rows;
    IconToggle* device_toggle = nullptr;
    Element* description_element = nullptr;
    Label* editing_label = nullptr;
    std::string editing_label_text;
    std::string description_text;
    Button* go_back_button = nullptr;
    Button* reset_button = nullptr;
    Button* assign_players_button = nullptr;
};

} // namespace vantorui

namespace vantorui::config {

// The "controls" tab: a new controls page each time the tab is shown; leaving the tab or
// closing the modal writes "controls.json" in the configuration folder.
void create_controls_tab(const std::string& name);

} // namespace vantorui::config
