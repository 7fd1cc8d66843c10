#pragma once
// The "Manage Mods" page of the configuration modal: the game's mods in load order on the
// left (an entry per mod, draggable to reorder), the selected mod's details with its enable
// switch and "Configure" on the right, and a footer with "Install Mods", a refresh button
// and "Open Mods Folder". "Configure" opens the mod's options in a modal of their own.
//
// Every element here is made and changed on the thread that runs UI frames, with the
// configuration modal's context open. `refresh_mod_menu` and `queue_mod_menu_update` may be
// called from any thread: they only flag the menu and queue its Update under the context's
// lock.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include <vantor/config/config.h>
#include <vantor/mods/mod_manager.h>

#include "vantorui/modal.h"
#include "vantorui/select.h"
#include "vantorui/toggle.h"
#include "vantorui/widgets.h"

namespace vantorui {

// One mod of the list: thumbnail, name and short description, with the looks of the
// selected ("checked"), hovered and focused entry. Also the floating copy of a dragged entry.
class ModEntryView : public Element {
public:
    ModEntryView(ResourceId id, Element* parent);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ModEntryView"; }

    Image* get_thumbnail() const { return thumbnail; }
    Label* get_name_label() const { return name_label; }
    Label* get_description_label() const { return description_label; }

private:
    Image* thumbnail = nullptr;
    Element* body = nullptr;
    Label* name_label = nullptr;
    Label* description_label = nullptr;
    Style checked_style{ResourceId::null()};
    Style hover_style{ResourceId::null()};
    Style checked_hover_style{ResourceId::null()};
    Style focus_style{ResourceId::null()};
};

// The focusable, draggable list item: reports the focus it gains (not the focus it loses)
// and its drags by its index.
class ModEntryButton : public Element {
public:
    ModEntryButton(ResourceId id, Element* parent, uint32_t index);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ModEntryButton"; }

    ModEntryView* get_view() const { return view; }
    uint32_t get_index() const { return index; }

    std::function<void(uint32_t)> pressed_callback;
    std::function<void(uint32_t, const EventDrag&)> drag_callback;

private:
    uint32_t index;
    ModEntryView* view = nullptr;
};

// An empty element between two entries whose height moves toward its target at 1000 dp
// per second of the UI clock, one step per Update: the gap that opens under a dragged entry.
class ModEntrySpacer : public Element {
public:
    static constexpr float speed = 1000.0f; // dp per second

    ModEntrySpacer(ResourceId id, Element* parent);
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ModEntrySpacer"; }

    // Jumps to `value` (height and target).
    void set_height_now(float value);
    // A new target from now on: reached at once when within 0.01 dp, else an Update is queued.
    void move_to(float target);
    void set_highlighted(bool highlighted);
    bool is_highlighted() const { return highlighted; }

    float height = 0.0f;
    float target_height = 0.0f;
    int64_t last_update = 0; // UI clock, nanoseconds

private:
    bool highlighted = false;
};

// The selected mod: thumbnail, name, version, authors, description, the enable switch with
// the notice of why it is locked, and "Configure".
class ModDetailsPanel : public Element {
public:
    ModDetailsPanel(ResourceId id, Element* parent);
    std::string_view get_type_name() override { return "ModDetailsPanel"; }

    // Shows the mod; calls neither callback.
    void set_mod_details(const vantor::mods::ModDetails& details, const std::string& thumbnail_source, bool enabled,
                         bool toggle_allowed, bool locked, bool configurable,
                         vantor::mods::IncompatibilityReason reason);
    void disable_toggle();
    void set_mod_toggled_callback(std::function<void(bool)> callback);
    void set_mod_configure_pressed_callback(std::function<void()> callback);

    const vantor::mods::ModDetails& get_details() const { return details; }
    Image* get_thumbnail() const { return thumbnail; }
    Label* get_title_label() const { return title_label; }
    Label* get_version_label() const { return version_label; }
    Label* get_authors_label() const { return authors_label; }
    Label* get_description_label() const { return description_label; }
    Toggle* get_enable_toggle() const { return enable_toggle; }
    Label* get_notice_label() const { return notice_label; }
    Button* get_configure_button() const { return configure_button; }

private:
    vantor::mods::ModDetails details;
    Container* thumbnail_box = nullptr;
    Image* thumbnail = nullptr;
    Container* header = nullptr;
    Container* title_column = nullptr;
    Label* title_label = nullptr;
    Label* version_label = nullptr;
    ScrollContainer* body = nullptr;
    Label* description_label = nullptr;
    Label* authors_label = nullptr;
    Container* footer = nullptr;
    Container* toggle_row = nullptr;
    Toggle* enable_toggle = nullptr;
    Label* notice_label = nullptr;
    Button* configure_button = nullptr;
    std::function<void(bool)> mod_toggled_callback;
    std::function<void()> mod_configure_callback;
};

// The "Authors:" line of the details panel.
std::string authors_text(const std::vector<std::string>& authors);
// The image source under which a mod's thumbnail is queued.
std::string mod_thumbnail_source(const std::string& mod_id);

class ModMenu : public Element {
public:
    // Entry height, and so the height of an open gap, in dp.
    static constexpr float entry_height = 128.0f;

    // Throws std::runtime_error when `update_game_mod_id` has not given a game yet.
    ModMenu(ResourceId id, Element* parent);
    ~ModMenu() override;
    void process_event(const Event& event) override;
    std::string_view get_type_name() override { return "ModMenu"; }

    // Rebuilds the list (rescanning the mods folder first when `scan` and no game has started).
    void refresh_mods(bool scan);
    // Flags a refresh for the next Update and queues it (the context must be open).
    void request_refresh(bool scan);
    void mod_selected(int32_t index);
    void mod_dragged(uint32_t index, const EventDrag& drag);
    void mod_toggled(bool enabled);
    void mod_configure_requested();
    void open_install_dialog();

    int32_t get_selected_index() const { return selected_index; }
    const std::vector<ModEntryButton*>& get_entries() const { return entries; }
    const std::vector<ModEntrySpacer*>& get_spacers() const { return spacers; }
    const std::vector<vantor::mods::ModDetails>& get_mod_details() const { return mod_details; }
    ScrollContainer* get_list() const { return list; }
    Container* get_body() const { return body; }
    Container* get_empty_message() const { return empty_message; }
    ModDetailsPanel* get_details_panel() const { return details_panel; }
    ModEntryView* get_drag_preview() const { return drag_preview; }
    Button* get_install_button() const { return install_button; }
    IconButton* get_refresh_button() const { return refresh_button; }
    Button* get_open_folder_button() const { return open_folder_button; }
    uint32_t get_drag_target_index() const { return drag_target_index; }

    // The live menu, or null (read with the configuration modal's context open).
    static ModMenu* current();

private:
    void create_mod_list();
    void show_entry(ModEntryView& view, const vantor::mods::ModDetails& mod);
    // The spacer that opens as the gap when the dragged entry `dragged` would land at `target`.
    ModEntrySpacer* gap_spacer(uint32_t target, uint32_t dragged) const;

    Container* body = nullptr;
    Container* list_column = nullptr;
    ScrollContainer* list = nullptr;
    ModDetailsPanel* details_panel = nullptr;
    Container* empty_message = nullptr;
    Container* footer = nullptr;
    Button* install_button = nullptr;
    IconButton* refresh_button = nullptr;
    Button* open_folder_button = nullptr;
    int32_t selected_index = -1;
    std::vector<ModEntryButton*> entries;
    std::vector<ModEntrySpacer*> spacers;
    std::vector<float> entry_offsets;
    ModEntryView* drag_preview = nullptr;
    float drag_start_y = 0.0f;
    float drag_entry_top = 0.0f;
    uint32_t drag_target_index = 0;
    std::vector<vantor::mods::ModDetails> mod_details;
    std::unordered_set<std::string> loaded_thumbnails;
    std::string game_mod_id;
    bool refresh_requested = false;
    bool rescan_requested = false;
};

// Sets the game whose mods a menu built from now on lists.
void update_game_mod_id(const std::string& id);
const std::string& get_game_mod_id();
// Asks the live menu, if any, to rebuild its list at its next Update, rescanning the mods
// folder first when `scan` (and no game has started).
void refresh_mod_menu(bool scan);
// Asks the live menu, if any, to run its Update (the input pump, once a game has started).
void queue_mod_menu_update();
// Forgets the game mod id, the live menu and the configuration modal (tests, between two
// starts of the UI).
void reset_mod_menu_state();

// The modal in which "Configure" shows a mod's options (created by the first menu; null before).
Modal* get_mod_config_modal();
// Queues the renderer's secondary enable or disable of the mod's texture pack when the option
// is the mod's pack switch; true when the option has the switch's id and a valid shape. An
// option with that id but another shape is reported on the shared prompt, and false returned.
bool handle_texture_pack_option(const std::string& mod_id, const vantor::config::ConfigOption& option,
                                const vantor::config::ConfigValue& value);

// "file://" and the absolute path, its bytes other than unreserved ones and "/" as "%XX".
std::string file_url(const std::filesystem::path& path);
// Shows the mods folder in the desktop's file manager. The opening runs on a thread of its
// own; when it fails (no program on this desktop opens folders), the shared prompt tells the
// player so, with the folder's path.
void open_mods_folder();
// Opens a folder for the player; false when it could not be opened.
using FolderOpener = std::function<bool(const std::filesystem::path&)>;
// Replaces the desktop's handler that open_mods_folder uses (tests); null restores it.
void set_folder_opener(FolderOpener opener);

namespace config {
// Registers the "mods" tab (its page is the mod menu) and asks a live menu to refresh.
void create_mods_tab(const std::string& name);
} // namespace config

} // namespace vantorui
