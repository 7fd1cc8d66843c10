// The mod menu: the list of the game's mods with its selection, enabling, dragging to
// reorder, the configuration modal of one mod, and the footer's install, refresh and
// folder buttons; with the entries through which the installer and the input pump ask it
// to refresh.
#include "vantorui/mod_menu.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include <platform/files.h>

#include <vantor/mods/mod_interface.h>
#include <vantor/runtime/start.h>
#include <vantorui/renderer/texture_packs.h>

#include "vantorui/config_options_menu.h"
#include "vantorui/config_registry.h"
#include "vantorui/mod_discovery.h"
#include "vantorui/mod_install.h"
#include "vantorui/program_config.h"
#include "vantorui/prompt.h"
#include "vantorui/ui_runtime.h"
#include "vantorui/ui_start.h"

namespace vantorui {

namespace {

// Copied into each ModMenu by its constructor, which throws while it is empty, so
// update_game_mod_id must run before any menu is built; reset_mod_menu_state clears it again.
std::string g_game_mod_id;
// Both read and written with the configuration modal's context open (the UI lock held).
ModMenu* g_current_menu = nullptr;
// One modal shared by every ModMenu: the first constructor creates it and later menus reuse it;
// reset_mod_menu_state only drops the pointer.
Modal* g_mod_config_modal = nullptr;

// An entry counts as on when the player enabled it or it is auto-enabled; callers draw it at full
// opacity then, and at 0.5 otherwise.
bool shows_enabled(const std::string& mod_id) {
    return vantor::mods::is_mod_enabled(mod_id) || vantor::mods::is_mod_auto_enabled(mod_id);
}

// Runs `work` with the configuration modal's context open on this thread; nothing happens
// before that modal exists.
template <typename Work> void in_config_context(Work work) {
    // Stays null only if the lookup throws, and then the early return below skips `work` entirely.
    ContextId context = ContextId::null();
    try {
        context = config::get_config_context_id();
    } catch (const std::runtime_error&) {
        return;
    }
    // open_if_not_open reports whether this call did the opening, so a nested call made while the
    // context is already open leaves it open for the outer caller.
    const bool opened = context.open_if_not_open();
    work();
    if (opened) {
        context.close();
    }
}

// Writes the options of the mod a configuration modal was opened for; the mod's
// configuration, or null when the mod is gone (its file was removed before a rescan).
vantor::config::Config* save_mod_config(const std::string& mod_id) {
    vantor::config::Config* config = vantor::mods::get_mod_config(mod_id);
    // A failed save only warns; the configuration is still returned so the closing steps go on.
    if (config != nullptr && !config->apply_and_save()) {
        std::fprintf(stderr, "[WARN] Could not save %s\n", config->file_name().c_str());
    }
    return config;
}

// The closing steps of a mod's configuration modal, for the mod it was opened for.
void close_mod_config(const std::string& mod_id) {
    vantor::config::Config* config = save_mod_config(mod_id);
    // A mod removed by a rescan has no configuration, so neither the focus nor the texture pack
    // steps below run for it.
    if (config == nullptr) {
        return;
    }
    // The menu lives in the configuration context, so whatever context is open now is put aside
    // while the configure button is focused, then reopened.
    ContextId previous = try_close_current_context();
    in_config_context([] {
        if (ModMenu* menu = ModMenu::current()) {
            menu->get_details_panel()->get_configure_button()->focus();
        }
    });
    if (previous != ContextId::null()) {
        previous.open();
    }
    const vantor::config::ConfigSchema schema = config->get_config_schema();
    // Only the first option that handle_texture_pack_option accepts is applied; options before it
    // may still raise their problem prompt.
    for (const vantor::config::ConfigOption& option : schema.options) {
        if (handle_texture_pack_option(mod_id, option, config->get_option_value(option.id))) {
            break;
        }
    }
}

} // namespace

void update_game_mod_id(const std::string& id) {
    g_game_mod_id = id;
}

const std::string& get_game_mod_id() {
    return g_game_mod_id;
}

ModMenu* ModMenu::current() {
    return g_current_menu;
}

Modal* get_mod_config_modal() {
    return g_mod_config_modal;
}

// Only flags the current menu; the rebuild itself waits for that menu's next Update event in
// process_event. With no menu or no configuration context, nothing happens.
void refresh_mod_menu(bool scan) {
    in_config_context([scan] {
        if (ModMenu* menu = g_current_menu) {
            menu->request_refresh(scan);
        }
    });
}

// Schedules an Update event for the current menu, if any, without asking for a rebuild.
void queue_mod_menu_update() {
    in_config_context([] {
        if (ModMenu* menu = g_current_menu) {
            menu->queue_update();
        }
    });
}

// Clears the shared state without destroying the modal or menu they point to.
void reset_mod_menu_state() {
    g_game_mod_id.clear();
    g_current_menu = nullptr;
    g_mod_config_modal = nullptr;
}

ModMenu::ModMenu(ResourceId id, Element* parent) : Element(id, parent, 0, "div") {
    if (g_game_mod_id.empty()) {
        throw std::runtime_error("ModMenu created before game mod ID was set. call update_game_mod_id() first.");
    }
    game_mod_id = g_game_mod_id;
    // Made the target of refresh_mod_menu and queue_mod_menu_update until a later menu replaces it
    // or the destructor clears it.
    g_current_menu = this;
    ContextId context = get_current_context();

    set_display(Display::Flex);
    // Relative positioning makes this element the origin for the absolutely placed drag preview,
    // whose top is measured from get_absolute_top of the menu.
    set_position(Position::Relative);
    set_flex(1, 1, 100, Unit::Percent);
    set_flex_direction(FlexDirection::Column);
    set_align_items(AlignItems::Center);
    set_justify_content(JustifyContent::FlexStart);
    set_width(100, Unit::Percent);
    set_height(100, Unit::Percent);

    body = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart);
    body->set_as_navigation_container(NavigationType::Horizontal);
    body->set_flex(1, 1, 100, Unit::Percent);
    body->set_width(100, Unit::Percent);
    body->set_height(100, Unit::Percent);

    list_column = context.create_element<Container>(body, FlexDirection::Column, JustifyContent::Center);
    list_column->set_as_navigation_container(NavigationType::Vertical);
    list_column->set_as_primary_focus(true);
    list_column->set_display(Display::Block);
    list_column->set_flex_basis(100, Unit::Percent);
    list_column->set_align_items(AlignItems::Center);
    list_column->set_height(100, Unit::Percent);
    list_column->set_background_color(ThemeColor::BGShadow);
    list_column->set_border_bottom_left_radius(16);
    list = context.create_element<ScrollContainer>(list_column, ScrollDirection::Vertical);

    details_panel = context.create_element<ModDetailsPanel>(body);
    details_panel->set_mod_toggled_callback([this](bool enabled) { mod_toggled(enabled); });
    details_panel->set_mod_configure_pressed_callback([this] { mod_configure_requested(); });

    // Shown in place of body when the list is empty; create_mod_list switches the two.
    empty_message = context.create_element<Container>(this, FlexDirection::Column, JustifyContent::SpaceBetween);
    empty_message->set_flex(1, 1, 100, Unit::Percent);
    empty_message->set_display(Display::None);
    // The empty divs above and below the label, with SpaceBetween, push the message into the
    // middle of the column.
    context.create_element<Element>(empty_message, 0, "div", false);
    context.create_element<Label>(empty_message, "You have no mods. Go get some!", LabelStyle::Annotation);
    context.create_element<Element>(empty_message, 0, "div", false);

    footer = context.create_element<Container>(this, FlexDirection::Row, JustifyContent::FlexStart);
    footer->set_as_navigation_container(NavigationType::Horizontal);
    footer->set_width(100, Unit::Percent);
    footer->set_align_items(AlignItems::Center);
    footer->set_background_color(ThemeColor::BGShadow);
    footer->set_border_top_width(1.1f);
    footer->set_border_top_color(ThemeColor::BorderSoft);
    footer->set_padding(20);
    footer->set_gap(20);
    footer->set_border_bottom_left_radius(16);
    footer->set_border_bottom_right_radius(16);
    install_button = context.create_element<Button>(footer, "Install Mods", ButtonStyle::Primary, uint32_t(72));
    install_button->add_pressed_callback([this] { open_install_dialog(); });
    // A growing spacer that pushes the refresh and folder buttons to the footer's right edge.
    Element* push = context.create_element<Element>(footer, 0, "div", false);
    push->set_flex_grow(1);
    push->set_flex_shrink(0);
    push->set_flex_basis_auto();
    refresh_button =
        context.create_element<IconButton>(footer, "icons/Reset.svg", ButtonStyle::Secondary, uint32_t(72));
    refresh_button->add_pressed_callback([this] { refresh_mods(true); });
    open_folder_button =
        context.create_element<Button>(footer, "Open Mods Folder", ButtonStyle::Tertiary, uint32_t(72));
    open_folder_button->add_pressed_callback([] { open_mods_folder(); });

    // Stays hidden until a drag starts and then follows the pointer with the dragged mod's name,
    // description and thumbnail.
    drag_preview = context.create_element<ModEntryView>(this);
    drag_preview->set_display(Display::None);
    drag_preview->set_position(Position::Absolute);
    drag_preview->set_style_enabled("checked", true);

    // The modal is made in a context of its own, which needs this thread's context closed.
    context.close();
    // Only the first menu creates the modal; a later menu reuses it, and its context is opened and
    // closed by mod_configure_requested.
    if (g_mod_config_modal == nullptr) {
        g_mod_config_modal = Modal::create_modal(ModalType::Default);
    }
    context.open();

    refresh_mods(false);
}

ModMenu::~ModMenu() {
    // The check keeps a newer menu registered if an older one is destroyed after it.
    if (g_current_menu == this) {
        g_current_menu = nullptr;
    }
}

void ModMenu::request_refresh(bool scan) {
    refresh_requested = true;
    // Each request overwrites the scan flag, so if two requests come before one Update, the later
    // one decides whether the mods are rescanned.
    rescan_requested = scan;
    queue_update();
}

void ModMenu::refresh_mods(bool scan) {
    // Thumbnails are released before the list is rebuilt; create_mod_list queues them again from
    // the mods' bytes.
    for (const std::string& name : loaded_thumbnails) {
        release_image(name);
    }
    // Rescanning is skipped once the game has started; the details are then only reread.
    if (scan && !vantor::is_game_started()) {
        // A rescan closes every mod, and with them the configuration an open modal edits:
        // close it first, which saves what the player changed.
        if (g_mod_config_modal != nullptr && g_mod_config_modal->get_is_open()) {
            g_mod_config_modal->close();
        }
        vantor::mods::scan_mods();
    }
    mod_details = vantor::mods::get_all_mod_details(game_mod_id);
    create_mod_list();
}

void ModMenu::show_entry(ModEntryView& view, const vantor::mods::ModDetails& mod) {
    view.get_name_label()->set_text(mod.display_name);
    view.get_description_label()->set_text(mod.short_description);
    view.get_thumbnail()->set_src(mod_thumbnail_source(mod.mod_id));
    view.set_opacity(shows_enabled(mod.mod_id) ? 1.0f : 0.5f);
}

void ModMenu::create_mod_list() {
    ContextId context = get_current_context();
    list->clear_children();
    entries.clear();
    spacers.clear();
    // Cleared before the loop so the mod_selected(0) call at the end has no stale entry to
    // uncheck.
    selected_index = -1;
    for (size_t i = 0; i < mod_details.size(); i++) {
        const vantor::mods::ModDetails& mod = mod_details[i];
        const std::vector<char>& thumbnail = vantor::mods::get_mod_thumbnail(mod.mod_id);
        const std::string source = mod_thumbnail_source(mod.mod_id);
        // Mods without thumbnail bytes register no image, yet their entries still point at the
        // same source name.
        if (!thumbnail.empty()) {
            queue_image_from_bytes_file(source, std::vector<uint8_t>(thumbnail.begin(), thumbnail.end()));
            loaded_thumbnails.insert(source);
        }
        // One spacer goes before each entry, and two more after the last, giving count + 2
        // spacers. mod_dragged refuses to run on any other count; the final spacer is the drag
        // tail.
        spacers.push_back(context.create_element<ModEntrySpacer>(list));
        ModEntryButton* entry = context.create_element<ModEntryButton>(list, uint32_t(i));
        entry->pressed_callback = [this](uint32_t index) { mod_selected(int32_t(index)); };
        entry->drag_callback = [this](uint32_t index, const EventDrag& drag) { mod_dragged(index, drag); };
        show_entry(*entry->get_view(), mod);
        entries.push_back(entry);
    }
    spacers.push_back(context.create_element<ModEntrySpacer>(list));
    spacers.push_back(context.create_element<ModEntrySpacer>(list));
    // Filled with each entry's top when a drag starts; sized here so that indexing stays in range.
    entry_offsets.resize(entries.size());
    const bool any = !entries.empty();
    body->set_display(any ? Display::Flex : Display::None);
    empty_message->set_display(any ? Display::None : Display::Flex);
    if (any) {
        mod_selected(0);
    }
}

void ModMenu::mod_selected(int32_t index) {
    // Unchecks the previous entry only while its index is still valid for the current list.
    if (selected_index >= 0 && size_t(selected_index) < entries.size()) {
        entries[size_t(selected_index)]->get_view()->set_style_enabled("checked", false);
        entries[size_t(selected_index)]->set_as_primary_focus(false);
    }
    // Stored even when out of range, so a negative index leaves nothing selected and the other
    // handlers' range checks turn them into no-ops.
    selected_index = index;
    if (index < 0 || size_t(index) >= entries.size()) {
        return;
    }
    const vantor::mods::ModDetails& mod = mod_details[size_t(index)];
    const bool has_config = !vantor::mods::get_mod_config_schema(mod.mod_id).options.empty();
    // An auto-enabled or incompatible mod cannot be toggled at all; otherwise a mod without
    // runtime_toggleable can be toggled only before the game starts.
    const bool locked =
        vantor::mods::is_mod_auto_enabled(mod.mod_id) || vantor::mods::is_mod_incompatible(mod.mod_id, mod.version);
    const bool toggle_allowed = !locked && (mod.runtime_toggleable || !vantor::is_game_started());
    details_panel->set_mod_details(mod, mod_thumbnail_source(mod.mod_id), shows_enabled(mod.mod_id), toggle_allowed,
                                   locked, has_config, vantor::mods::get_mod_incompatibility_reason(mod.mod_id));
    entries[size_t(index)]->get_view()->set_style_enabled("checked", true);
    entries[size_t(index)]->set_as_primary_focus(true);
}

void ModMenu::process_event(const Event& event) {
    // Only Update events are handled here, which is where a refresh asked for by request_refresh
    // is actually carried out.
    if (event.type != EventType::Update) {
        return;
    }
    if (refresh_requested) {
        refresh_mods(rescan_requested);
        refresh_requested = false;
        rescan_requested = false;
    }
    const bool started = vantor::is_game_started();
    // Install and refresh are turned off once the game runs, matching refresh_mods, which no
    // longer rescans then.
    if (started) {
        install_button->set_enabled(false);
        refresh_button->set_enabled(false);
    }
    if (selected_index >= 0 && size_t(selected_index) < mod_details.size()) {
        const vantor::mods::ModDetails& mod = mod_details[size_t(selected_index)];
        // Checked again on each update because the game can start after the mod was selected,
        // making a non-runtime-toggleable mod's toggle invalid.
        if (vantor::mods::is_mod_auto_enabled(mod.mod_id) ||
            vantor::mods::is_mod_incompatible(mod.mod_id, mod.version) || (!mod.runtime_toggleable && started)) {
            details_panel->disable_toggle();
        }
    }
}

void ModMenu::mod_toggled(bool enabled) {
    if (selected_index < 0 || size_t(selected_index) >= mod_details.size()) {
        return;
    }
    vantor::mods::enable_mod(mod_details[size_t(selected_index)].mod_id, enabled);
    // All entries are redrawn, not only the selected one, because shows_enabled also depends on
    // the auto-enabled state of each mod.
    for (size_t k = 0; k < entries.size(); k++) {
        entries[k]->get_view()->set_opacity(shows_enabled(mod_details[k].mod_id) ? 1.0f : 0.5f);
    }
}

ModEntrySpacer* ModMenu::gap_spacer(uint32_t target, uint32_t dragged) const {
    // Spacer k sits just above entry k. While the dragged entry is hidden, a target above it or at
    // its own place uses the spacer above the target, and a target below it uses the spacer below
    // the target. Example: dragged 1, target 3 gives spacers[4], the one between entries 3 and 4.
    return spacers[target <= dragged ? target : target + 1];
}

void ModMenu::mod_dragged(uint32_t index, const EventDrag& drag) {
    const size_t count = entries.size();
    // Also guards against a list not built by create_mod_list, since gap_spacer and the tail rely
    // on the count + 2 layout.
    if (index >= count || spacers.size() != count + 2) {
        return;
    }
    ModEntrySpacer* tail = spacers.back();
    switch (drag.phase) {
    case DragPhase::Start: {
        const float menu_top = get_absolute_top();
        // Offsets are taken once, before the entry is hidden, so the Move phase can compare
        // against where each entry stood in the list.
        for (size_t k = 0; k < count; k++) {
            entry_offsets[k] = entries[k]->get_offset_top();
        }
        ModEntryButton* entry = entries[index];
        const float width = entry->get_client_width();
        const float height = entry->get_client_height();
        const float entry_top = entry->get_absolute_top();
        // The hidden entry's place is held open by its spacer at full entry height, and the tail
        // spacer grows too so the last position has room below it.
        entry->set_display(Display::None);
        entry->get_view()->set_style_enabled("focus", false);
        entry->get_view()->queue_update();

        const vantor::mods::ModDetails& mod = mod_details[index];
        drag_preview->set_display(Display::Flex);
        show_entry(*drag_preview, mod);
        drag_preview->set_left(0, Unit::Px);
        // Converts the entry's page position into one measured from the menu, which is the
        // preview's positioning origin.
        drag_preview->set_top(entry_top - menu_top, Unit::Px);
        drag_preview->set_width(width, Unit::Px);
        drag_preview->set_height(height, Unit::Px);

        drag_start_y = drag.y;
        drag_entry_top = entry_top;
        drag_target_index = index;
        spacers[index]->set_height_now(entry_height);
        spacers[index]->set_highlighted(true);
        tail->set_height_now(entry_height);
        break;
    }
    case DragPhase::Move: {
        const float menu_top = get_absolute_top();
        const float scroll = list->get_scroll_top();
        const float dy = drag.y - drag_start_y;
        drag_preview->set_left(0, Unit::Px);
        drag_preview->set_top(drag_entry_top + dy - menu_top, Unit::Px);
        // Adding the list's scroll puts the preview's top in the same content coordinates as
        // entry_offsets. Example: offsets 0, 80, 160 and y 130 give distances 130, 50, 30, so
        // nearest becomes 2.
        const float y = scroll + drag_entry_top + dy - menu_top;

        uint32_t nearest = 0;
        float best = std::fabs(y - entry_offsets[0]);
        for (size_t j = 1; j < count; j++) {
            const float distance = std::fabs(y - entry_offsets[j]);
            // The scan stops as soon as the distance stops shrinking, which relies on the offsets
            // increasing down the list.
            if (!(distance < best)) {
                break;
            }
            nearest = uint32_t(j);
            best = distance;
        }
        // A distance that is not below the float maximum, such as NaN or infinity, falls back to
        // the first position.
        if (!(best < std::numeric_limits<float>::max())) {
            nearest = 0;
        }
        // The gaps are only animated when the target position changes.
        if (nearest == drag_target_index) {
            break;
        }
        ModEntrySpacer* old_gap = gap_spacer(drag_target_index, index);
        old_gap->move_to(0.0f);
        old_gap->set_highlighted(false);
        drag_target_index = nearest;
        ModEntrySpacer* new_gap = gap_spacer(nearest, index);
        new_gap->move_to(entry_height);
        new_gap->scroll_into_view(true);
        new_gap->set_highlighted(true);
        break;
    }
    case DragPhase::End: {
        // Clamped to the last position, since set_mod_index and the entries vector take an index
        // below count.
        const uint32_t target = std::min<uint32_t>(drag_target_index, uint32_t(count - 1));
        ModEntryButton* entry = entries[index];
        // The press that began the drag focused the entry; its focus look was put away while
        // it was hidden.
        const bool had_focus = get_current_context().get_focused_element() == entry;
        entry->set_display(Display::Block);
        // Unchecked here because mod_selected below checks whichever entry ends up selected, which
        // is usually a different one.
        entry->get_view()->set_style_enabled("checked", false);
        entry->get_view()->set_style_enabled("focus", had_focus);
        entry->get_view()->queue_update();
        entry->set_as_primary_focus(false);
        ModEntrySpacer* gap = gap_spacer(target, index);
        gap->set_height_now(0.0f);
        gap->set_highlighted(false);
        drag_preview->set_display(Display::None);

        // The mod order is changed in the mods layer and then reread, rather than moving elements,
        // so the entries keep their indices and only their contents change.
        vantor::mods::set_mod_index(game_mod_id, mod_details[index].mod_id, target);
        mod_details = vantor::mods::get_all_mod_details(game_mod_id);
        for (size_t k = 0; k < count && k < mod_details.size(); k++) {
            show_entry(*entries[k]->get_view(), mod_details[k]);
        }
        mod_selected(int32_t(target));
        // The entries stay in place and show the new order, so the entry at `index` now
        // stands for another mod: the focus moves with the dragged mod to the entry that
        // shows it, and keys and the details panel go on from there.
        if (had_focus) {
            entries[target]->focus();
        }
        // For the last position the tail spacer is scrolled into view instead, so the space below
        // the final entry shows before the tail shrinks back to zero.
        if (target + 1 < count) {
            entries[target]->scroll_into_view(true);
        } else {
            tail->scroll_into_view(true);
        }
        tail->set_height_now(0.0f);
        break;
    }
    default: break;
    }
}

void ModMenu::mod_configure_requested() {
    // Runs only with a valid selection and an existing shared modal.
    if (selected_index < 0 || size_t(selected_index) >= mod_details.size() || g_mod_config_modal == nullptr) {
        return;
    }
    Modal* modal = g_mod_config_modal;
    // The mod is fixed now: a refresh while the modal is open reselects the first entry.
    const std::string mod_id = mod_details[size_t(selected_index)].mod_id;
    const std::string display_name = mod_details[size_t(selected_index)].display_name;
    vantor::config::Config* config = vantor::mods::get_mod_config(mod_id);
    if (config == nullptr) {
        return; // closed by a scan since the list was built
    }

    // The modal's own context must be open while its elements are built, so the current one is
    // closed first and reopened after the modal's context is closed again.
    ContextId previous = try_close_current_context();
    ContextId context = modal->context;
    context.open();
    // The mod id is captured by value, so both callbacks act on this mod even if the list is
    // rebuilt while the modal is open.
    modal->set_on_close_callback([mod_id] { close_mod_config(mod_id); });
    // A quit with the modal open keeps the options as its close would.
    modal->set_save_callback([mod_id] { save_mod_config(mod_id); });
    Container* row = modal->header->left;
    row->set_padding(16);
    row->set_padding_left(20);
    row->set_gap(24);
    row->set_flex_grow(1);
    row->set_flex_shrink(1);
    row->set_flex_basis(100, Unit::Percent);
    // The shared modal's header and body are cleared, so content from an earlier mod does not
    // remain.
    row->clear_children();
    Button* back = context.create_element<Button>(row, "Back", ButtonStyle::Secondary, uint32_t(48));
    back->add_pressed_callback([modal] { modal->close(); });
    modal->set_menu_action(
        MenuAction::Back,
        [modal, back] {
            // The Back action takes two steps: the first moves focus to the Back button, and a
            // second one, with Back already focused, closes the modal.
            if (modal->context.get_focused_element() == back) {
                modal->close();
            } else {
                back->focus();
            }
        },
        "");
    context.create_element<Label>(row, display_name, LabelStyle::Large);
    modal->body->clear_children();
    context.create_element<ConfigPageOptionsMenu>(modal->body, config, false);
    context.set_autofocus_element(back);
    context.close();
    if (previous != ContextId::null()) {
        previous.open();
    }
    modal->open();
    back->focus();
}

bool handle_texture_pack_option(const std::string& mod_id, const vantor::config::ConfigOption& option,
                                const vantor::config::ConfigValue& value) {
    // Returns true only for the option that enables a texture pack, which stops the caller's
    // search. Any other option returns false, after first showing its problem, if the renderer
    // reports one.
    if (!renderer::is_texture_pack_enable_option(option, false)) {
        const std::string problem = renderer::texture_pack_option_problem(option);
        if (!problem.empty()) {
            open_message_prompt("Texture Pack Option", problem, "OK", nullptr, ButtonStyle::Tertiary);
        }
        return false;
    }
    if (option.type == vantor::config::ConfigOptionType::Bool) {
        // The value is acted on only if it holds the option type's alternative; a mismatched value
        // changes nothing but still counts as handled.
        if (const bool* on = std::get_if<bool>(&value)) {
            if (*on) {
                renderer::secondary_enable_texture_pack(mod_id);
            } else {
                renderer::secondary_disable_texture_pack(mod_id);
            }
        }
    } else if (option.type == vantor::config::ConfigOptionType::Enum) {
        if (const uint32_t* choice = std::get_if<uint32_t>(&value)) {
            // For an enum, any choice other than 0 enables the texture pack, and choice 0 disables
            // it.
            if (*choice != 0) {
                renderer::secondary_enable_texture_pack(mod_id);
            } else {
                renderer::secondary_disable_texture_pack(mod_id);
            }
        }
    }
    return true;
}

void ModMenu::open_install_dialog() {
    open_file_dialog_multiple([](bool ok, const std::vector<std::filesystem::path>& paths) {
        if (!ok) {
            return;
        }
        // drop_files is called with no context open, and the previous context is reopened
        // afterwards.
        ContextId previous = try_close_current_context();
        drop_files(paths);
        if (previous != ContextId::null()) {
            previous.open();
        }
    });
}

std::string file_url(const std::filesystem::path& path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string url = "file://";
    for (unsigned char c : std::filesystem::absolute(path).string()) {
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~' || c == '/';
        if (plain) {
            url += char(c);
        } else {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        }
    }
    return url;
}

namespace {

std::mutex g_folder_opener_mutex;
FolderOpener g_folder_opener;

bool open_with_desktop(const std::filesystem::path& folder) {
    return platform::open_with_system(file_url(folder));
}

} // namespace

void set_folder_opener(FolderOpener opener) {
    std::lock_guard lock(g_folder_opener_mutex);
    g_folder_opener = std::move(opener);
}

void open_mods_folder() {
    const std::filesystem::path folder = vantor::mods::get_mods_folder_path();
    FolderOpener opener;
    {
        std::lock_guard lock(g_folder_opener_mutex);
        // The opener is copied under the lock and then called without it, so a slow opener does
        // not block set_folder_opener. Without a set opener, the folder's file URL is handed to
        // the system.
        opener = g_folder_opener ? g_folder_opener : FolderOpener(&open_with_desktop);
    }
    // The desktop's handler may run the file manager itself and return only when its window
    // closes: the UI does not wait for it. The prompt may be opened from any thread.
    std::thread([folder, opener = std::move(opener)] {
        if (!opener(folder)) {
            open_message_prompt("Unable to Open Mods Folder",
                                "The mods folder could not be opened. You will find it here:\n" + folder.string(), "OK",
                                nullptr, ButtonStyle::Tertiary);
        }
    }).detach();
}

namespace config {

void create_mods_tab(const std::string& name) {
    add_tab(
        name, "mods", [](ContextId context, Element* parent) { context.create_element<ModMenu>(parent); }, nullptr,
        nullptr);
    refresh_mod_menu(false);
    // The discovery tab is added only when a discovery address is set and the game has not
    // started; the mods tab is always added.
    if (get_game_discovery_address().empty() || vantor::is_game_started()) {
        return;
    }
    add_tab(
        "Find Mods", "mod_discovery",
        [](ContextId context, Element* parent) { context.create_element<ModDownloadsPanel>(parent); }, nullptr,
        nullptr);
}

} // namespace config

} // namespace vantorui
