#pragma once
// The launcher: the program's first screen, with the registered game's options (start or
// load its ROM, controls, settings, mods, exit), and the game mode menu it opens when
// enabled mods offer custom game modes.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "vantorui/element.h"
#include "vantorui/style.h"
#include "vantorui/ui_context.h"
#include "vantorui/widgets.h"

namespace vantorui {

// What the launcher asks of the runtime and the rest of the front end. Absent members
// read as false, 0 or empty and do nothing.
struct LauncherServices {
    struct GameEntry {
        std::string game_id;
        std::string mod_game_id;
        std::string display_name;
        std::span<const uint8_t> thumbnail;
    };
    std::function<std::optional<GameEntry>()> first_game_entry;
    std::function<bool(const std::string& game_id)> is_rom_valid;
    // The runtime's ROM check; 0 when the ROM was stored, else its failure code.
    std::function<int(const std::filesystem::path& path, const std::string& game_id)> check_and_store_rom;
    std::function<void(const std::string& game_id, const std::string& mode_id)> start_game;
    std::function<void()> request_quit;
    // The enabled mods of the game that declare a custom game mode: {mod id, display name,
    // encoded thumbnail}.
    struct GameMode {
        std::string mod_id;
        std::string display_name;
        std::vector<uint8_t> thumbnail;
    };
    std::function<std::vector<GameMode>(const std::string& mod_game_id)> custom_game_modes;
    // The game mode the last game start recorded ("" for the game's own, or none).
    std::function<std::string()> latest_game_mode;
    std::function<void(const std::string& mod_game_id)> update_game_mod_id;
    std::function<void(const std::string& tab)> open_config_tab;
    std::function<void()> open_config_modal;
    // The shared confirmation prompt.
    struct ConfirmPrompt {
        std::string header;
        std::string content;
        std::string confirm_label;
        std::string cancel_label;
        std::function<void()> confirm;
        std::function<void()> cancel;
        ButtonStyle confirm_style = ButtonStyle::Primary;
        ButtonStyle cancel_style = ButtonStyle::Tertiary;
        int focused_button = 0; // 0 confirm, 1 cancel
    };
    std::function<void(ConfirmPrompt)> open_confirm_prompt;
    // "v" and this text make the version label ("1.2.3-dev").
    std::function<std::string()> version_text;
};
void set_launcher_services(LauncherServices services);

enum class GameOptionsMenuLayout : int32_t { Left = 0, Center = 1, Right = 2 };

class GameOptionsMenu;
class GameModeMenu;

class LauncherMenu : public Element {
public:
    LauncherMenu(ResourceId id, Element* parent, ContextId context);
    ~LauncherMenu() override;
    std::string_view get_type_name() override { return "LauncherMenu"; }

    GameOptionsMenu* add_game_options_menu(std::string game_id, std::string mod_game_id, std::string display_name,
                                           std::span<const uint8_t> thumbnail, GameOptionsMenuLayout layout);
    void remove_title();
    void open_game_mode_menu(const std::string& game_id, const std::string& display_name,
                             std::span<const uint8_t> thumbnail);

    Element* background_container = nullptr;
    Element* menu_container = nullptr;
    Label* version_label = nullptr;
    Element* title_container = nullptr;
    GameOptionsMenu* game_options_menu = nullptr;
    GameModeMenu* game_mode_menu = nullptr;

private:
    ContextId context;
};

class GameOption : public Element {
public:
    GameOption(ResourceId id, Element* parent, std::string label_text, std::function<void()> pressed_callback,
               GameOptionsMenuLayout layout);
    ~GameOption() override;
    std::string_view get_type_name() override { return "GameOption"; }
    void process_event(const Event& event) override;

    void set_label(std::string_view text);
    void set_pressed_callback(std::function<void()> callback);
    const std::string& get_label_text() const { return label_text; }

    std::string label_text;
    std::function<void()> pressed_callback;
    Label* label = nullptr;
    Style hover_style{ResourceId::null()};
    Style focus_style{ResourceId::null()};
    Style disabled_style{ResourceId::null()};
    Style hover_disabled_style{ResourceId::null()};
};

class GameOptionsMenu : public Element {
public:
    GameOptionsMenu(ResourceId id, Element* parent, std::string game_id, std::string mod_game_id,
                    std::string display_name, std::span<const uint8_t> thumbnail, GameOptionsMenuLayout layout);
    ~GameOptionsMenu() override;
    std::string_view get_type_name() override { return "GameOptionsMenu"; }

    GameOption* add_option(std::string label, std::function<void()> callback);
    GameOption* add_start_game_or_load_rom_option(const std::string& load_rom_label,
                                                  const std::string& start_game_label);
    GameOption* add_setup_controls_option(const std::string& label);
    GameOption* add_settings_option(const std::string& label);
    GameOption* add_mods_option(const std::string& label);
    GameOption* add_exit_option(const std::string& label);

    std::vector<GameOption*> options;
    GameOption* start_option = nullptr;
    std::string game_id;
    std::string mod_game_id;
    std::string display_name;
    std::span<const uint8_t> thumbnail;
    bool rom_valid = false;
    GameOptionsMenuLayout layout;

private:
    void select_rom(std::function<void(bool)> callback);
    GameOption* add_config_option(const std::string& label, const std::string& tab);
};

class GameModeOption : public Element {
public:
    GameModeOption(ResourceId id, Element* parent, std::function<void(const std::string&)> selected_callback,
                   std::string mode_id, std::string display_name, std::string image_source);
    ~GameModeOption() override;
    std::string_view get_type_name() override { return "GameModeOption"; }
    void process_event(const Event& event) override;

    std::string mode_id;
    std::function<void(const std::string&)> selected_callback;
    Image* thumbnail_image = nullptr;
    Element* text_container = nullptr;
    Label* name_label = nullptr;
    Style hover_style{ResourceId::null()};
    Style focus_style{ResourceId::null()};
    bool instant_scroll = false;
};

class GameModeMenu : public Element {
public:
    GameModeMenu(ResourceId id, Element* parent);
    ~GameModeMenu() override;
    std::string_view get_type_name() override { return "GameModeMenu"; }
    void process_event(const Event& event) override;

    void show_for_game(const std::string& game_id, const std::string& display_name, std::span<const uint8_t> thumbnail);
    void make_options();
    void go_back();
    void start_selected_mode();

    Element* column = nullptr;
    Element* options_container = nullptr;
    std::vector<GameModeOption*> options;
    bool rebuild_pending = false;
    int32_t scroll_countdown = 0;
    std::string game_id;
    std::string display_name;
    std::span<const uint8_t> thumbnail;
    std::string selected_mode;
    std::unordered_set<std::string> queued_images;

private:
    void release_images();
};

void init_launcher_menu();
void update_launcher_menu();
ContextId get_launcher_context_id();
LauncherMenu* get_launcher_menu();
void add_default_launcher_content(LauncherMenu* menu);
// The five default entries: "Load ROM"/"Start Game", "Controls", "Settings", "Mods", "Exit".
void add_standard_launcher_options(GameOptionsMenu* menu);
void set_launcher_init_callback(std::function<void(LauncherMenu*)> callback);
void set_launcher_update_callback(std::function<void(LauncherMenu*)> callback);
// The message box text of a ROM check result, or null (0, and codes outside 1 to 6).
const char* rom_check_message(int result);

// A ROM selection (dialog and check) is under way or its result not yet delivered.
bool is_rom_selection_running();
// The Load ROM dialog is open, or the file chosen in it is being checked (until its result, or
// the box that refuses it, comes): the UI takes no input and dropped files are not installed
// meanwhile.
bool is_rom_dialog_or_check_running();

// Forgets the launcher's context and menu (the UI destroyed them).
void reset_launcher();

// The quit confirmation, with Cancel focused.
void open_quit_game_prompt();

} // namespace vantorui
