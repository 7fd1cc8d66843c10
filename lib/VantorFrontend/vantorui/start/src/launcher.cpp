// The launcher screen, its game options and the game mode menu.
#include "vantorui/launcher.h"

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>

#include "vantorui/document.h"
#include "vantorui/program_config.h"
#include "vantorui/theme.h"
#include "vantorui/ui_runtime.h"
#include "vantorui/ui_start.h"

namespace vantorui {

namespace {

// The launcher's hooks into the runtime, replaced wholesale by set_launcher_services; each call
// site checks a member before calling it, and the ROM worker thread reads check_and_store_rom from
// here as well.
LauncherServices services;
// Null until init_launcher_menu and again after reset_launcher; the start option's ROM callback
// opens it to relabel the option.
ContextId launcher_context = ContextId::null();
// The menu built in the launcher context; make_options and go_back read its game options menu, and
// they skip that step while this is null.
LauncherMenu* launcher_menu = nullptr;
// When set, init_launcher_menu calls it instead of add_default_launcher_content, so it must build
// the whole launcher content itself.
std::function<void(LauncherMenu*)> init_callback;
std::function<void(LauncherMenu*)> update_callback;

// A ROM selection runs on a thread of its own (the file dialog blocks until the player
// closes it, and the whole-ROM check reads the file), so the UI frame never waits on it.
// Its result comes back to the frame through this slot. The dialog is modal all the same:
// until it is closed and the chosen file checked, the UI takes no input (`awaiting_choice`).
struct RomSelection {
    // Guards running, done, valid, callback and worker; awaiting_choice is atomic and is read
    // without it.
    std::mutex mutex;
    // Joined by deliver_rom_selection once done is set, or by reset_launcher.
    std::thread worker;
    // True from select_rom until the result is delivered or the launcher is reset; while true, a
    // further select_rom returns without starting a dialog or calling its callback.
    bool running = false;
    // Set by the worker as its last step, under the mutex; deliver_rom_selection acts only when it
    // is true.
    bool done = false;
    // The worker's verdict: true only when a file was chosen and the ROM check returned 0.
    bool valid = false;
    // Moved out before being called, so it runs once and runs outside the mutex.
    std::function<void(bool)> callback;
    // Cleared by the worker as soon as a check result is known, so the UI takes input again while
    // a refusing message box is up, and cleared again when the dialog returns, which covers a
    // cancelled dialog.
    std::atomic<bool> awaiting_choice{false};
};
RomSelection rom_selection;

// Every launcher action that goes on to a game, its configuration or its game modes first reports
// the menu's mod game id through this.
void update_mod_id(const std::string& mod_game_id) {
    if (services.update_game_mod_id) {
        services.update_game_mod_id(mod_game_id);
    }
}

// Anchors the options menu in its container. Left and Right sit 24 dp from the bottom corner;
// Center puts the left edge at 50% and shifts back by half the menu's own width (translate -50%),
// so the menu is centred horizontally at 25% from the bottom.
void place_by_layout(Element* element, GameOptionsMenuLayout layout) {
    switch (layout) {
    case GameOptionsMenuLayout::Left:
        element->set_left(24);
        element->set_bottom(24);
        break;
    case GameOptionsMenuLayout::Center:
        element->set_left(50, Unit::Percent);
        element->set_bottom(25, Unit::Percent);
        element->set_translate_2D(-50, 0, Unit::Percent);
        break;
    case GameOptionsMenuLayout::Right:
        element->set_right(24);
        element->set_bottom(24);
        break;
    }
}

// Aligns each option's label along the same side the menu is placed on.
void justify_by_layout(Element* element, GameOptionsMenuLayout layout) {
    switch (layout) {
    case GameOptionsMenuLayout::Left: element->set_justify_content(JustifyContent::FlexStart); break;
    case GameOptionsMenuLayout::Center: element->set_justify_content(JustifyContent::Center); break;
    case GameOptionsMenuLayout::Right: element->set_justify_content(JustifyContent::FlexEnd); break;
    }
}

// Runs on the present thread inside the UI frame: delivers a finished ROM selection.
void deliver_rom_selection() {
    // Copied out under the lock and used after it is released, so the callback may start a new
    // selection (which takes the same mutex) without deadlocking.
    std::function<void(bool)> callback;
    bool valid = false;
    {
        std::lock_guard lock(rom_selection.mutex);
        // Nothing finished yet: the frame returns at once and tries again on the next update.
        if (!rom_selection.done) {
            return;
        }
        // Clearing both flags here lets the next press start a new dialog.
        rom_selection.done = false;
        rom_selection.running = false;
        valid = rom_selection.valid;
        callback = std::move(rom_selection.callback);
        // The worker sets done as its last locked step and then only exits, so this join waits at
        // most for the thread to finish returning.
        if (rom_selection.worker.joinable()) {
            rom_selection.worker.join();
        }
    }
    if (callback) {
        callback(valid);
    }
}

} // namespace

void set_launcher_services(LauncherServices new_services) {
    services = std::move(new_services);
}

// Maps check_and_store_rom's failure codes to message box text; 0 (stored) and codes outside 1 to
// 6 give null, and the caller then shows nothing, e.g. result 7 is ignored silently.
const char* rom_check_message(int result) {
    switch (result) {
    case 1: return "Failed to open ROM file.";
    case 2: return "This is not a valid ROM file.";
    case 3: return "This ROM is not the correct game.";
    case 4: return "This game isn't supported yet.";
    case 5:
        return "This ROM is the correct game, but the wrong version.\n"
               "This project requires the NTSC-U N64 version of the game.";
    case 6: return "An unknown error has occurred.";
    default: return nullptr;
    }
}

// ---- LauncherMenu -------------------------------------------------------------------------

LauncherMenu::LauncherMenu(ResourceId id, Element* parent, ContextId context_id)
    : Element(id, parent, 0, "div", false), context(context_id) {
    // Relative positioning makes this div the reference for the absolutely placed background,
    // title, menu and version label below.
    set_position(Position::Relative);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);
    set_background_color(ThemeColor::Background1);

    // Full-size layer under the other children, filled by a launcher init callback.
    background_container = context.create_element<Element>(this, 0, "div", false);
    background_container->set_position(Position::Absolute);
    background_container->set_top(0);
    background_container->set_left(0);
    background_container->set_height(100, Unit::Percent);
    background_container->set_width(100, Unit::Percent);

    // The program name centred horizontally at 25% from the top; remove_title deletes it.
    title_container = context.create_element<Element>(this, 0, "div", false);
    title_container->set_position(Position::Absolute);
    title_container->set_top(25, Unit::Percent);
    title_container->set_left(50, Unit::Percent);
    title_container->set_translate_2D(-50, -50, Unit::Percent);
    title_container->set_width_auto();
    title_container->set_height_auto();
    Label* title =
        context.create_element<Label>(title_container, programconfig::get_program_name(), ThemeTypography::Header0);
    title->set_color(ThemeColor::Primary);

    // Inset 24 dp on every side; the game options menu is placed inside it by place_by_layout.
    menu_container = context.create_element<Element>(this, 0, "div", false);
    menu_container->set_position(Position::Absolute);
    menu_container->set_top(24);
    menu_container->set_right(24);
    menu_container->set_bottom(24);
    menu_container->set_left(24);

    // With no version_text service the label reads just "v".
    std::string version = services.version_text ? services.version_text() : std::string();
    version_label = context.create_element<Label>(this, "v" + version, LabelStyle::Normal);
    version_label->set_position(Position::Absolute);
    version_label->set_bottom(4);
    version_label->set_left(4);
}

LauncherMenu::~LauncherMenu() = default;

GameOptionsMenu* LauncherMenu::add_game_options_menu(std::string game_id, std::string mod_game_id,
                                                     std::string display_name, std::span<const uint8_t> thumbnail,
                                                     GameOptionsMenuLayout layout) {
    // Copied before the argument is moved into the new menu, so the id can still be reported
    // afterwards.
    std::string mod_id = mod_game_id;
    // Each call replaces the stored pointer; only the latest options menu is reached through
    // game_options_menu.
    game_options_menu = context.create_element<GameOptionsMenu>(
        menu_container, std::move(game_id), std::move(mod_game_id), std::move(display_name), thumbnail, layout);
    update_mod_id(mod_id);
    return game_options_menu;
}

void LauncherMenu::remove_title() {
    if (title_container != nullptr) {
        // The pointer is cleared afterwards so that a second call does nothing.
        remove_child(title_container->get_resource_id(), true);
        title_container = nullptr;
    }
}

void LauncherMenu::open_game_mode_menu(const std::string& game_id, const std::string& display_name,
                                       std::span<const uint8_t> thumbnail) {
    // The options menu is only hidden, not destroyed; go_back shows it again.
    if (game_options_menu != nullptr) {
        game_options_menu->hide();
    }
    // Built once on first use and reused; show_for_game refills it for the given game each time.
    if (game_mode_menu == nullptr) {
        game_mode_menu = context.create_element<GameModeMenu>(this);
    }
    game_mode_menu->show_for_game(game_id, display_name, thumbnail);
}

// ---- GameOption ----------------------------------------------------------------------------

GameOption::GameOption(ResourceId id, Element* parent, std::string text, std::function<void()> callback,
                       GameOptionsMenuLayout layout)
    : Element(id, parent, events(EventType::Click, EventType::Focus, EventType::Hover, EventType::Enable), "button",
              false),
      label_text(std::move(text)), pressed_callback(std::move(callback)) {
    // The element subscribes to Click, Focus, Hover and Enable; process_event handles each of
    // these.
    set_opacity(1);
    set_cursor(Cursor::Pointer);
    enable_focus();
    set_display(Display::Flex);
    set_position(Position::Relative);
    set_align_items(AlignItems::Center);
    justify_by_layout(this, layout);
    set_height_auto();
    // A disabled option is taken out of the tab order and shows no pointer cursor.
    disabled_style.set_tab_index_none();
    disabled_style.set_cursor(Cursor::None);
    label = get_current_context().create_element<Label>(this, label_text, ThemeTypography::Header3);

    set_width(100, Unit::Percent);
    set_padding(16);
    set_border_radius(theme::border_radius_sm);
    set_background_color(ThemeColor::Transparent);
    set_color(ThemeColor::TextDim);
    for (Style* style : {&hover_style, &focus_style}) {
        style->set_background_color(ThemeColor::Elevated);
        style->set_color(ThemeColor::TextActive);
    }
    // The combined disabled-and-hover style keeps half opacity and a transparent background, so
    // hovering a disabled option does not light it up as the hover style would.
    for (Style* style : {&disabled_style, &hover_disabled_style}) {
        style->set_opacity(0.5f);
        style->set_background_color(ThemeColor::Transparent);
    }
    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
    add_style(&disabled_style, "disabled");
    add_style(&hover_disabled_style, std::vector<std::string>{"disabled", "hover"});
}

GameOption::~GameOption() = default;

void GameOption::set_label(std::string_view text) {
    // Both the stored text and the shown label change, so get_label_text stays in step with the
    // screen.
    label_text = std::string(text);
    label->set_text(text);
}

void GameOption::set_pressed_callback(std::function<void()> callback) {
    pressed_callback = std::move(callback);
}

void GameOption::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        // A disabled option swallows clicks; an option built with an empty callback, like the
        // start option before its callback is set, does nothing.
        if (is_enabled() && pressed_callback) {
            pressed_callback();
        }
        break;
    case EventType::Focus: follow_focus(*this, std::get<EventFocus>(event.variant).active); break;
    case EventType::Hover:
        // The hover highlight turns on only for an enabled option, matching the click rule above.
        set_style_enabled("hover", std::get<EventHover>(event.variant).active && is_enabled());
        break;
    case EventType::Enable: set_pressable_enabled(*this, std::get<EventEnable>(event.variant).active); break;
    case EventType::Update: pulse_focus_color(*this, focus_style); break;
    default: break;
    }
}

// ---- GameOptionsMenu -----------------------------------------------------------------------

GameOptionsMenu::GameOptionsMenu(ResourceId id, Element* parent, std::string game, std::string mod_game,
                                 std::string name, std::span<const uint8_t> thumb, GameOptionsMenuLayout menu_layout)
    : Element(id, parent, 0, "div", false), game_id(std::move(game)), mod_game_id(std::move(mod_game)),
      display_name(std::move(name)), thumbnail(thumb), layout(menu_layout) {
    // Checked once at construction; afterwards only a successful ROM selection sets it, which
    // turns Load ROM into Start Game without rebuilding the menu.
    rom_valid = services.is_rom_valid && services.is_rom_valid(game_id);
    set_position(Position::Absolute);
    set_display(Display::Flex);
    set_height_auto();
    set_width(50, Unit::Percent);
    set_flex_direction(FlexDirection::Column);
    set_gap(8);
    set_align_items(AlignItems::Center);
    // Vertical navigation with wrapping: moving down from the last option returns to the first.
    set_as_navigation_container(NavigationType::Vertical);
    set_nav_wrapping(true);
    place_by_layout(this, layout);
}

GameOptionsMenu::~GameOptionsMenu() = default;

GameOption* GameOptionsMenu::add_option(std::string label, std::function<void()> callback) {
    // Options are appended in call order, which is also their order on screen and in options.
    GameOption* option =
        get_current_context().create_element<GameOption>(this, std::move(label), std::move(callback), layout);
    options.push_back(option);
    return option;
}

GameOption* GameOptionsMenu::add_start_game_or_load_rom_option(const std::string& load_rom_label,
                                                               const std::string& start_game_label) {
    // Created without a callback, since the callback set below needs the option's own pointer.
    GameOption* option = add_option(rom_valid ? start_game_label : load_rom_label, {});
    option->set_as_primary_focus(true);
    // The start option is focused first whenever the launcher context gains focus.
    get_current_context().set_autofocus_element(option);
    // Captures this and option, so the callback relies on the option and its menu still existing
    // when it runs, including when a ROM selection is delivered later.
    option->set_pressed_callback([this, option, start_game_label]() {
        if (rom_valid) {
            update_mod_id(mod_game_id);
            // Any custom game mode offered for the mod game id sends the player to the game mode
            // menu instead of starting; e.g. with two enabled mods declaring modes, modes is 2 and
            // the menu opens.
            size_t modes = services.custom_game_modes ? services.custom_game_modes(mod_game_id).size() : 0;
            if (modes > 0) {
                if (launcher_menu != nullptr) {
                    launcher_menu->open_game_mode_menu(game_id, display_name, thumbnail);
                }
            } else {
                if (services.start_game) {
                    // An empty mode id starts the game in its own mode.
                    services.start_game(game_id, "");
                }
                hide_all_contexts();
            }
            return;
        }
        // With no valid ROM the same press opens the file dialog; a cancelled or refused file
        // leaves the option as Load ROM.
        select_rom([this, option, start_game_label](bool valid) {
            if (!valid) {
                return;
            }
            rom_valid = true;
            // Delivery happens in update_launcher_menu before that function opens the launcher
            // context, so the context is opened here for the relabel and closed only if this call
            // was the one that opened it.
            bool opened = launcher_context.open_if_not_open();
            option->set_label(start_game_label);
            if (opened) {
                launcher_context.close();
            }
        });
    });
    start_option = option;
    return option;
}

void GameOptionsMenu::select_rom(std::function<void(bool)> callback) {
    // The whole set-up happens under the lock, so a concurrent is_rom_selection_running never sees
    // running without a callback.
    std::lock_guard lock(rom_selection.mutex);
    if (rom_selection.running) {
        return; // one dialog at a time
    }
    rom_selection.running = true;
    rom_selection.done = false;
    rom_selection.callback = std::move(callback);
    rom_selection.awaiting_choice.store(true);
    // The id is copied into the thread so that the worker never reads the menu object.
    std::string game = game_id;
    rom_selection.worker = std::thread([game]() {
        bool valid = false;
        // Blocks this worker until the player closes the dialog; the inner callback runs only when
        // a file was picked.
        open_file_dialog([&](bool chosen, const std::filesystem::path& path) {
            if (!chosen) {
                return;
            }
            // With no check service the result is 6, which shows the unknown-error box.
            int result = services.check_and_store_rom ? services.check_and_store_rom(path, game) : 6;
            // The box that refuses the file leaves the launcher to the player (a quit included).
            rom_selection.awaiting_choice.store(false);
            // 0 means the ROM was stored; a failure code with text shows a box, e.g. 3 shows the
            // wrong-game message and valid stays false.
            if (result == 0) {
                valid = true;
            } else if (const char* message = rom_check_message(result); message != nullptr) {
                show_message_box(message);
            }
        });
        // Reached after the dialog returns, whether or not a file was chosen.
        rom_selection.awaiting_choice.store(false);
        // Taken only after the dialog and any message box have closed, so the UI thread never
        // waits on the dialog while delivering.
        std::lock_guard worker_lock(rom_selection.mutex);
        rom_selection.valid = valid;
        rom_selection.done = true;
    });
}

GameOption* GameOptionsMenu::add_config_option(const std::string& label, const std::string& tab) {
    // The tab name is captured by copy; the press selects that tab, hides every shown context,
    // then opens the configuration modal.
    return add_option(label, [this, tab]() {
        update_mod_id(mod_game_id);
        if (services.open_config_tab) {
            services.open_config_tab(tab);
        }
        hide_all_contexts();
        if (services.open_config_modal) {
            services.open_config_modal();
        }
    });
}

GameOption* GameOptionsMenu::add_setup_controls_option(const std::string& label) {
    // The three configuration entries differ only in the tab they open: controls, general or mods.
    return add_config_option(label, "controls");
}
GameOption* GameOptionsMenu::add_settings_option(const std::string& label) {
    return add_config_option(label, "general");
}
GameOption* GameOptionsMenu::add_mods_option(const std::string& label) {
    return add_config_option(label, "mods");
}
GameOption* GameOptionsMenu::add_exit_option(const std::string& label) {
    // Quitting is requested directly, with no confirmation; open_quit_game_prompt is the
    // confirming path.
    return add_option(label, []() {
        if (services.request_quit) {
            services.request_quit();
        }
    });
}

// ---- Game mode menu ------------------------------------------------------------------------

GameModeOption::GameModeOption(ResourceId id, Element* parent, std::function<void(const std::string&)> callback,
                               std::string mode, std::string name, std::string image_source)
    : Element(id, parent, events(EventType::Click, EventType::Focus, EventType::Hover, EventType::Update), "div",
              false),
      mode_id(std::move(mode)), selected_callback(std::move(callback)) {
    // Children are created in the context current while this constructor runs, the same one the
    // caller used to create this option.
    ContextId context = get_current_context();
    set_display(Display::Flex);
    set_flex_direction(FlexDirection::Row);
    set_width(100, Unit::Percent);
    set_height(136);
    set_padding(8);
    set_border_left_width(2);
    set_border_color(ThemeColor::Transparent);
    set_background_color(ThemeColor::Transparent);
    set_cursor(Cursor::Pointer);
    set_color(ThemeColor::Text);
    // Focusable with an automatic tab index so keys and controllers can reach each row; the
    // options container navigates them vertically.
    set_focusable(true);
    set_tab_index_auto();
    hover_style.set_background_color(ThemeColor::Elevated);
    focus_style.set_color(ThemeColor::SecondaryA80);

    // The source names an image the menu may have queued; when the mode had no thumbnail, nothing
    // is queued under that name.
    thumbnail_image = context.create_element<Image>(this, image_source);
    thumbnail_image->set_width(120);
    thumbnail_image->set_height(120);
    thumbnail_image->set_min_width(120);
    thumbnail_image->set_min_height(120);

    text_container = context.create_element<Element>(this, 0, "div", false);
    text_container->set_display(Display::Flex);
    text_container->set_flex_direction(FlexDirection::Column);
    text_container->set_justify_content(JustifyContent::Center);
    text_container->set_align_items(AlignItems::FlexStart);
    text_container->set_width_auto();
    text_container->set_margin_left(16);
    text_container->set_padding_top(8);
    text_container->set_padding_bottom(8);
    text_container->set_height(120);
    text_container->set_max_height(120);
    // The name area is capped at 120 dp, the thumbnail's height, and clips what overflows.
    text_container->set_overflow_y(Overflow::Hidden);
    name_label = context.create_element<Label>(text_container, name, ThemeTypography::Header1);

    add_style(&hover_style, "hover");
    add_style(&focus_style, "focus");
}

GameModeOption::~GameModeOption() = default;

void GameModeOption::process_event(const Event& event) {
    switch (event.type) {
    case EventType::Click:
        if (selected_callback) {
            // Passes this row's mode id, empty for the game's own mode, to the menu, which starts
            // the game with it.
            selected_callback(mode_id);
        }
        break;
    case EventType::Focus: {
        const EventFocus focus = std::get<EventFocus>(event.variant);
        set_style_enabled("focus", focus.active);
        // Only focus that comes in by keys or a controller scrolls: an option pressed with
        // the pointer stays under it, and one that loses the focus stays where it is.
        if (focus.active && !focus.by_pointer) {
            // A row marked instant_scroll passes false here, the others true; only the first focus
            // after make_options is marked.
            scroll_into_view(!instant_scroll);
        }
        // Reset on every focus event, so later focus moves pass true again.
        instant_scroll = false;
        queue_update();
        break;
    }
    case EventType::Hover: set_style_enabled("hover", std::get<EventHover>(event.variant).active); break;
    case EventType::Update: pulse_focus_color(*this, focus_style); break;
    default: break;
    }
}

// Receives MenuAction and Update events; the rows below it receive their own clicks and focus.
GameModeMenu::GameModeMenu(ResourceId id, Element* parent)
    : Element(id, parent, events(EventType::MenuAction, EventType::Update), "div", false) {
    ContextId context = get_current_context();
    set_display(Display::Flex);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::Center);
    set_position(Position::Absolute);
    set_left(0);
    set_top(0);
    set_height(100, Unit::Percent);
    set_width(100, Unit::Percent);
    // Covers the whole launcher over the hidden options menu, with the game mode column centred on
    // it.
    set_background_color(ThemeColor::ModalOverlay);

    column = context.create_element<Element>(this, 0, "div", false);
    column->set_position(Position::Relative);
    column->set_height_auto();
    column->set_width(100, Unit::Percent);
    column->set_max_width(1376);
    column->set_as_navigation_container(NavigationType::Vertical);

    Element* header = context.create_element<Element>(column, 0, "div", false);
    header->set_display(Display::Flex);
    header->set_align_items(AlignItems::Center);
    header->set_justify_content(JustifyContent::Center);
    header->set_height(112);
    header->set_width(100, Unit::Percent);
    header->set_gap(16);
    context.create_element<Label>(header, "Select Game Mode", ThemeTypography::Header2);

    // The row list scrolls inside a box at most 612 dp high, so many modes do not push the footer
    // off screen.
    Element* list = context.create_element<Element>(column, 0, "div", false);
    list->set_position(Position::Relative);
    list->set_height_auto();
    list->set_max_height(612);
    list->set_width(100, Unit::Percent);
    list->set_overflow_y(Overflow::Scroll);

    options_container = context.create_element<Element>(list, 0, "div", false);
    options_container->set_position(Position::Relative);
    options_container->set_height_auto();
    options_container->set_width(100, Unit::Percent);
    options_container->set_as_navigation_container(NavigationType::Vertical);

    Element* footer = context.create_element<Element>(column, 0, "div", false);
    footer->set_display(Display::Flex);
    footer->set_justify_content(JustifyContent::SpaceBetween);
    footer->set_align_items(AlignItems::Center);
    footer->set_height(112);
    footer->set_width(100, Unit::Percent);
    footer->set_as_navigation_container(NavigationType::Horizontal);

    Element* start_group = context.create_element<Element>(footer, 0, "div", false);
    start_group->set_flex_grow(1);
    start_group->set_flex_shrink(1);
    start_group->set_flex_basis_auto();
    start_group->set_display(Display::Flex);
    start_group->set_flex_direction(FlexDirection::Row);
    start_group->set_justify_content(JustifyContent::FlexStart);
    start_group->set_align_items(AlignItems::Center);

    Button* back = context.create_element<Button>(start_group, "Go back", ButtonStyle::Basic, 48u);
    back->set_width_auto();
    back->set_white_space(WhiteSpace::Nowrap);
    back->add_pressed_callback([this]() { go_back(); });
}

// Images queued for the rows are released with the menu, as well as on go_back and on each
// rebuild.
GameModeMenu::~GameModeMenu() {
    release_images();
}

void GameModeMenu::show_for_game(const std::string& game, const std::string& name, std::span<const uint8_t> thumb) {
    game_id = game;
    display_name = name;
    thumbnail = thumb;
    show();
    // Old rows are dropped at once, but the new ones are built on the next Update event, which
    // then also starts the two-update scroll countdown.
    options_container->clear_children();
    options.clear();
    rebuild_pending = true;
    queue_update();
}

void GameModeMenu::release_images() {
    // Only images this menu queued are released, so names queued elsewhere are left alone.
    for (const std::string& source : queued_images) {
        release_image(source);
    }
    queued_images.clear();
}

void GameModeMenu::make_options() {
    ContextId context = get_current_context();
    options_container->clear_children();
    options.clear();
    release_images();
    // Cleared so that, with no matching latest mode, the selection is the game's own mode (empty
    // id).
    selected_mode.clear();
    // An empty latest value means the game's own mode or no recorded start; either way no mod row
    // is chosen below.
    const std::string latest = services.latest_game_mode ? services.latest_game_mode() : std::string();
    auto selected = [this](const std::string& mode) {
        selected_mode = mode;
        start_selected_mode();
    };
    // The game's own row is always first and always present, so options is never empty after this
    // and options.front() below is valid.
    std::string own_source = "?/game/" + game_id + "/thumb";
    if (!thumbnail.empty()) {
        queue_image_from_bytes_file(own_source, std::vector<uint8_t>(thumbnail.begin(), thumbnail.end()));
        queued_images.insert(own_source);
    }
    options.push_back(
        context.create_element<GameModeOption>(options_container, selected, std::string(), display_name, own_source));
    // Modes are looked up by the options menu's mod game id when there is one, else by the game id
    // itself.
    std::string mod_game_id = launcher_menu != nullptr && launcher_menu->game_options_menu != nullptr
                                  ? launcher_menu->game_options_menu->mod_game_id
                                  : game_id;
    std::vector<LauncherServices::GameMode> modes = services.custom_game_modes
                                                        ? services.custom_game_modes(mod_game_id)
                                                        : std::vector<LauncherServices::GameMode>{};
    GameModeOption* latest_row = nullptr;
    for (const LauncherServices::GameMode& mode : modes) {
        // Each row's image name is built from its mod id, so two modes with the same mod id share
        // one name.
        std::string source = "?/mods/" + mode.mod_id + "/thumb";
        if (!mode.thumbnail.empty()) {
            queue_image_from_bytes_file(source, mode.thumbnail);
            queued_images.insert(source);
        }
        GameModeOption* row = context.create_element<GameModeOption>(options_container, selected, mode.mod_id,
                                                                     mode.display_name, source);
        options.push_back(row);
        // Only the first row whose mod id matches is focused; e.g. latest "m2" with modes m1, m2
        // gives rows own, m1, m2, focuses m2 and selects "m2".
        if (!latest.empty() && mode.mod_id == latest && latest_row == nullptr) {
            latest_row = row;
            row->instant_scroll = true;
            row->focus();
        }
    }
    // Exactly one row ends up focused and set as the context's autofocus element.
    GameModeOption* focus_row = latest_row;
    if (focus_row == nullptr) {
        // A latest mode no longer offered falls back to the game's own.
        focus_row = options.front();
        focus_row->instant_scroll = true;
        focus_row->focus();
    } else {
        selected_mode = latest;
    }
    context.set_autofocus_element(focus_row);
}

void GameModeMenu::go_back() {
    // Hides the menu without destroying it; open_game_mode_menu reuses it through show_for_game.
    hide();
    release_images();
    if (launcher_menu != nullptr && launcher_menu->game_options_menu != nullptr) {
        launcher_menu->game_options_menu->show();
        if (GameOption* start = launcher_menu->game_options_menu->start_option; start != nullptr) {
            // The launcher shown again focuses Start, not a row of this hidden menu.
            get_current_context().set_autofocus_element(start);
            start->focus();
        }
    }
}

void GameModeMenu::start_selected_mode() {
    // The launcher comes back on its options when the start fails ("Error loading mods").
    go_back();
    // selected_mode holds the clicked row's id, set by the row callback in make_options just
    // before this call.
    if (services.start_game) {
        services.start_game(game_id, selected_mode);
    }
    // Hides the launcher and every other shown context, as a direct start from the launcher does.
    hide_all_contexts();
}

void GameModeMenu::process_event(const Event& event) {
    if (event.type == EventType::MenuAction) {
        MenuAction action = std::get<EventMenuAction>(event.variant).action;
        // Back and Toggle both leave the menu; every other menu action is left to the default
        // navigation.
        if (action == MenuAction::Back || action == MenuAction::Toggle) {
            go_back();
        }
    } else if (event.type == EventType::Update) {
        // The rebuild runs inside an update, not in show_for_game, and the flag is cleared only
        // after make_options returns.
        if (rebuild_pending) {
            make_options();
            rebuild_pending = false;
            // With 2 the scroll runs two updates after the rebuild: the first update lowers it to
            // 1 and asks for another, the second lowers it to 0 and scrolls the selected row into
            // view.
            scroll_countdown = 2;
            queue_update();
        } else if (scroll_countdown > 0) {
            scroll_countdown--;
            if (scroll_countdown > 0) {
                queue_update();
            } else {
                for (GameModeOption* option : options) {
                    // Matches the first row with the selected id; with selected_mode empty that is
                    // the game's own row.
                    if (option->mode_id == selected_mode) {
                        option->scroll_into_view(false);
                        break;
                    }
                }
            }
        }
    }
}

// ---- Launcher module -----------------------------------------------------------------------

void init_launcher_menu() {
    // A fresh context each time, so after reset_launcher a new UI start builds a new launcher.
    launcher_context = create_context();
    launcher_context.open();
    launcher_menu =
        launcher_context.create_element<LauncherMenu>(launcher_context.get_root_element(), launcher_context);
    // Content is created while the context is open and the context is closed again once it is
    // built.
    if (init_callback) {
        init_callback(launcher_menu);
    } else {
        add_default_launcher_content(launcher_menu);
    }
    launcher_context.close();
}

void update_launcher_menu() {
    // A finished ROM selection is delivered first, before the update callback, with the launcher
    // context not yet open.
    deliver_rom_selection();
    launcher_context.open();
    if (update_callback) {
        update_callback(launcher_menu);
    }
    launcher_context.close();
}

ContextId get_launcher_context_id() {
    return launcher_context;
}
LauncherMenu* get_launcher_menu() {
    return launcher_menu;
}

void add_default_launcher_content(LauncherMenu* menu) {
    // Without a game entry an empty one is used, so the menu is still built with an empty game id
    // and name.
    std::optional<LauncherServices::GameEntry> entry =
        services.first_game_entry ? services.first_game_entry() : std::nullopt;
    if (!entry) {
        entry = LauncherServices::GameEntry{};
    }
    GameOptionsMenu* options = menu->add_game_options_menu(entry->game_id, entry->mod_game_id, entry->display_name,
                                                           entry->thumbnail, GameOptionsMenuLayout::Center);
    // Reports the id a second time after add_game_options_menu has already reported it.
    update_mod_id(entry->mod_game_id);
    add_standard_launcher_options(options);
}

void add_standard_launcher_options(GameOptionsMenu* menu) {
    // The start option comes first and takes the initial focus; the order here is the order on
    // screen.
    menu->add_start_game_or_load_rom_option("Load ROM", "Start Game");
    menu->add_setup_controls_option("Controls");
    menu->add_settings_option("Settings");
    menu->add_mods_option("Mods");
    menu->add_exit_option("Exit");
}

void set_launcher_init_callback(std::function<void(LauncherMenu*)> callback) {
    // Swapping leaves the previous callback in the parameter, which destroys it when this function
    // returns.
    init_callback.swap(callback);
}
void set_launcher_update_callback(std::function<void(LauncherMenu*)> callback) {
    update_callback.swap(callback);
}

bool is_rom_selection_running() {
    // Under the mutex, so it agrees with what select_rom and deliver_rom_selection see.
    std::lock_guard lock(rom_selection.mutex);
    return rom_selection.running;
}

bool is_rom_dialog_or_check_running() {
    // Atomic and lock-free, so it can be polled each frame without contending with the worker.
    return rom_selection.awaiting_choice.load();
}

void reset_launcher() {
    std::thread worker;
    {
        std::lock_guard lock(rom_selection.mutex);
        // The worker is moved out and joined after the lock is released, because the worker takes
        // the same mutex to record its result and a join under the lock would wait forever.
        worker = std::move(rom_selection.worker);
        // Dropping the callback means a selection still running delivers into nothing rather than
        // into the destroyed menu.
        rom_selection.callback = nullptr;
        rom_selection.running = false;
        rom_selection.done = false;
    }
    if (worker.joinable()) {
        worker.join();
    }
    // Cleared after the join, so input is not left blocked after a reset.
    rom_selection.awaiting_choice.store(false);
    launcher_context = ContextId::null();
    launcher_menu = nullptr;
}

void open_quit_game_prompt() {
    // Without a prompt service no prompt appears and nothing quits.
    if (!services.open_confirm_prompt) {
        return;
    }
    LauncherServices::ConfirmPrompt prompt;
    prompt.header = "Are you sure you want to quit?";
    prompt.content = "Any progress since your last save will be lost.";
    prompt.confirm_label = "Quit";
    prompt.cancel_label = "Cancel";
    prompt.confirm = []() {
        if (services.request_quit) {
            services.request_quit();
        }
    };
    // Cancel does nothing beyond closing the prompt.
    prompt.cancel = []() {};
    prompt.confirm_style = ButtonStyle::Danger;
    prompt.cancel_style = ButtonStyle::Tertiary;
    // 1 focuses Cancel, so a stray confirm press keeps the game running.
    prompt.focused_button = 1;
    services.open_confirm_prompt(std::move(prompt));
}

} // namespace vantorui
