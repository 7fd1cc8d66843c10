#pragma once
// The program's configurations and the tabs of the one configuration modal: tabs are
// registered at start, the stored settings are loaded once (`finalize`), then the modal
// is built with one tab per registration (`init_modal`). Misuse throws std::runtime_error.
#include <functional>
#include <string>

#include <vantor/config/config.h>

#include "vantorui/modal.h"

namespace vantorui::config {

struct PendingTab {
    std::string name;
    std::string id;
    std::function<void(ContextId, Element*)> create_page;
    std::function<bool(TabCloseContext)> can_close;
    std::function<void(TabCloseContext)> on_close;
    bool enabled = true;
};

// A configuration with its tab. The configuration keeps its address for the whole run.
vantor::config::Config& create_config_tab(const std::string& name, const std::string& id, bool requires_confirmation);
void add_tab(const std::string& name, const std::string& id, std::function<void(ContextId, Element*)> create_page,
             std::function<bool(TabCloseContext)> can_close, std::function<void(TabCloseContext)> on_close);
vantor::config::Config& get_config(const std::string& id);
// Loads every configuration, "controls.json" and "player_assignment.json"; once.
void finalize();
void set_tab_enabled(const std::string& id, bool enabled);
// Builds the modal (in the UI start, after `finalize`); once.
void init_modal();
// Both may be called with another context open (the launcher's event, for one): that
// context is closed meanwhile and reopened after.
void open_tab(const std::string& id);
// As open_tab, but the tab left asks nothing: its unapplied changes stay pending in its
// configuration, for the player to find when they return to it.
void open_tab_keeping_changes(const std::string& id);
void open_modal();
TabbedModal* get_modal();
ContextId get_config_context_id();

// Whether the program has started a game, and its quit request (the quit icon's two
// outcomes). Unset, the icon only asks to quit when set.
struct RegistryServices {
    std::function<bool()> is_game_started;
    std::function<void()> request_quit;
};
void set_registry_services(RegistryServices services);

// Forgets every configuration, tab and the modal (tests; the modal's context is left to
// the UI's shutdown).
void reset_registry();

} // namespace vantorui::config
