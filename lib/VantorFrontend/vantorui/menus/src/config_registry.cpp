/*
 * Keeps one process-wide registry of configurations and settings tabs, and builds the tabbed
 * config modal from it. The calls must happen in order. First, tabs are registered through
 * create_config_tab or add_tab. Next, finalize loads every configuration and the input files. Then
 * init_modal creates the modal from the pending tabs, and only after that do the tab-switching and
 * modal calls work. Each registered configuration gets a page factory, a close check that offers
 * to apply or discard unapplied changes, and a close hook that saves configurations which need no
 * confirmation. Modal calls run inside the modal's UI context, setting aside whatever context is
 * open at the time.
 */
#include "vantorui/config_registry.h"

#include <cstdio>
#include <deque>
#include <memory>
#include <stdexcept>

#include <vantor/config_path.h>

#include "vantorui/config_options_menu.h"
#include "vantorui/config_tabs.h"
#include "vantorui/input/input.h"
#include "vantorui/launcher.h"
#include "vantorui/prompt.h"
#include "vantorui/select.h"

namespace vantorui::config {

namespace {

struct Registry {
    // Each configuration on the heap: a registration never moves the earlier ones.
    std::deque<std::pair<std::string, std::unique_ptr<vantor::config::Config>>> configs;
    // Holds tabs recorded before init_modal. Their enabled flags live here until the modal exists.
    std::vector<PendingTab> pending_tabs;
    bool configs_loaded = false;
    // Null until init_modal runs, and null again after reset_registry. require_modal throws while
    // it is null.
    TabbedModal* config_modal = nullptr;
    // Optional hooks read by the quit button. Either one may be empty.
    RegistryServices services;
};

Registry& registry() {
    // A function-local static, so it is built on the first call regardless of static
    // initialization order across files.
    static Registry instance;
    return instance;
}

std::string no_tab_message(const std::string& id) {
    return "No tab with ID '" + id + "' has been added to the config modal.";
}

TabbedModal* require_modal() {
    if (registry().config_modal == nullptr) {
        throw std::runtime_error("Config modal has not been initialized.");
    }
    return registry().config_modal;
}

// Runs `action` with the modal's context open on this thread: the caller's open context
// (the launcher's or the prompt's, when called from their events) is closed meanwhile and
// reopened after.
template <typename F> void in_modal_context(TabbedModal* modal, F&& action) {
    // Returns the context it closed, or the null id when none was open. Only a real context is
    // reopened afterwards.
    ContextId previous = try_close_current_context();
    modal->context.open();
    action();
    modal->context.close();
    if (previous != ContextId::null()) {
        previous.open();
    }
}

void close_modal_after(TabCloseContext reason) {
    // Only a close of the whole modal is carried out after the prompt. For any other reason
    // nothing more happens, because the close was already refused.
    if (reason == TabCloseContext::ModalClose) {
        TabbedModal* modal = require_modal();
        in_modal_context(modal, [modal] { modal->close(); });
    }
}

} // namespace

vantor::config::Config& create_config_tab(const std::string& name, const std::string& id, bool requires_confirmation) {
    Registry& r = registry();
    // Duplicate ids are not rejected. Every lookup by id finds the first matching entry.
    r.configs.emplace_back(id, std::make_unique<vantor::config::Config>(name, id, requires_confirmation));
    vantor::config::Config& stored = *r.configs.back().second;
    add_tab(
        name, id,
        [id](ContextId context, Element* parent) {
            // Looks the configuration up by id each time the page is built. After reset_registry,
            // a stale tab therefore throws instead of reaching a removed configuration.
            for (auto& [config_id, config] : registry().configs) {
                if (config_id == id) {
                    context.create_element<ConfigPageOptionsMenu>(parent, config.get(), true);
                    return;
                }
            }
            throw std::runtime_error("No config with ID '" + id + "' has been added to the config modal.");
        },
        [id, name](TabCloseContext reason) {
            vantor::config::Config& config = get_config(id);
            // Allows the close at once unless the configuration needs confirmation and has
            // unapplied changes.
            if (!config.requires_confirmation() || !config.has_unapplied_changes()) {
                return true;
            }
            open_confirm_prompt(
                name + " options have unapplied changes.", "Would you like to apply or discard the changes?", "Apply",
                "Discard",
                [id, reason] {
                    get_config(id).apply_and_save();
                    close_modal_after(reason);
                },
                [id, reason] {
                    get_config(id).discard_changes();
                    close_modal_after(reason);
                },
                ButtonStyle::Success, ButtonStyle::Danger, 1);
            return false;
        },
        [id](TabCloseContext) {
            vantor::config::Config& config = get_config(id);
            // Confirmation configurations are saved through Apply instead. For the others, a false
            // result from save_if_changed prints a warning, and the close still goes ahead.
            if (!config.requires_confirmation() && !config.save_if_changed()) {
                std::fprintf(stderr, "[WARN] Could not save %s\n", config.file_name().c_str());
            }
        });
    // The reference stays valid until reset_registry, because each configuration sits behind its
    // own unique_ptr inside a deque.
    return stored;
}

void add_tab(const std::string& name, const std::string& id, std::function<void(ContextId, Element*)> create_page,
             std::function<bool(TabCloseContext)> can_close, std::function<void(TabCloseContext)> on_close) {
    // Every tab starts out enabled. set_tab_enabled can change that before init_modal runs.
    registry().pending_tabs.push_back(
        {name, id, std::move(create_page), std::move(can_close), std::move(on_close), true});
}

vantor::config::Config& get_config(const std::string& id) {
    // A linear search that throws for an unknown id, including every id after reset_registry.
    for (auto& [config_id, config] : registry().configs) {
        if (config_id == id) {
            return *config;
        }
    }
    throw std::runtime_error("Could not find config with ID '" + id + "'.");
}

void finalize() {
    Registry& r = registry();
    // A second load is refused. configs_loaded stays true until reset_registry.
    if (r.configs_loaded) {
        throw std::runtime_error("Configurations have already been loaded.");
    }
    for (auto& entry : r.configs) {
        // Configurations load in registration order. The graphics configuration's load hook sends
        // its values to the renderer.
        entry.second->load();
    }
    const std::filesystem::path folder = vantor::get_config_path();
    // The input profile and player assignment files are read from the same folder as the
    // configurations.
    vantorinput::load_input_profiles(folder / "controls.json");
    vantorinput::load_player_assignment(folder / "player_assignment.json");
    vantorinput::restore_player_assignment();
    r.configs_loaded = true;
}

void set_tab_enabled(const std::string& id, bool enabled) {
    Registry& r = registry();
    // Once the modal exists, the change goes straight to it. Before that, the change is stored on
    // the pending tab and applied in init_modal.
    if (r.config_modal != nullptr) {
        r.config_modal->set_tab_enabled(id, enabled);
        return;
    }
    for (PendingTab& tab : r.pending_tabs) {
        if (tab.id == id) {
            tab.enabled = enabled;
            return;
        }
    }
    throw std::runtime_error(no_tab_message(id));
}

void init_modal() {
    Registry& r = registry();
    if (!r.configs_loaded) {
        throw std::runtime_error("Configurations have not been loaded. Call vantorui::config::finalize() first.");
    }
    if (r.config_modal != nullptr) {
        throw std::runtime_error("Config modal has already been initialized.");
    }
    TabbedModal* modal = TabbedModal::create_modal(ModalType::Default);
    r.config_modal = modal;
    modal->context.open();
    for (const PendingTab& tab : r.pending_tabs) {
        // Tabs are added in registration order, so open_tab(0) below opens the first one
        // registered.
        modal->add_tab(tab.name, tab.id, tab.create_page, tab.can_close, tab.on_close);
        if (!tab.enabled) {
            modal->set_tab_enabled(tab.id, false);
        }
    }
    modal->open_tab(0);
    IconButton* quit = modal->context.create_element<IconButton>(modal->header->right, "icons/Quit.svg",
                                                                 ButtonStyle::Basic, uint32_t(56));
    quit->add_pressed_callback([] {
        const RegistryServices& services = registry().services;
        // If the game has started, quitting asks for confirmation first. Otherwise request_quit
        // runs, and with neither hook set the press does nothing.
        if (services.is_game_started && services.is_game_started()) {
            open_quit_game_prompt();
        } else if (services.request_quit) {
            services.request_quit();
        }
    });
    IconButton* close_button = modal->context.create_element<IconButton>(modal->header->right, "icons/X.svg",
                                                                         ButtonStyle::Basic, uint32_t(56));
    close_button->add_pressed_callback([] {
        TabbedModal* modal = require_modal();
        // Looks the modal up again when pressed and closes it inside the modal's context, the same
        // path close_modal_after uses.
        in_modal_context(modal, [modal] { modal->close(); });
    });
    modal->context.close();
}

namespace {
// Runs a tab switch of the modal in its context; without a modal there is no tab to open.
template <typename F> void switch_tab(const std::string& id, F&& open) {
    Registry& r = registry();
    if (r.config_modal == nullptr) {
        throw std::runtime_error(no_tab_message(id));
    }
    TabbedModal* modal = r.config_modal;
    in_modal_context(modal, [modal, &open] { open(modal); });
}
} // namespace

void open_tab(const std::string& id) {
    switch_tab(id, [&id](TabbedModal* modal) { modal->open_tab(id); });
}

void open_tab_keeping_changes(const std::string& id) {
    switch_tab(id, [&id](TabbedModal* modal) { modal->open_tab_keeping_changes(id); });
}

void open_modal() {
    TabbedModal* modal = require_modal();
    in_modal_context(modal, [modal] { modal->open(); });
}

TabbedModal* get_modal() {
    return require_modal();
}

ContextId get_config_context_id() {
    return require_modal()->context;
}

void set_registry_services(RegistryServices services) {
    registry().services = std::move(services);
}

void reset_registry() {
    Registry& r = registry();
    r.configs.clear();
    r.pending_tabs.clear();
    r.configs_loaded = false;
    r.config_modal = nullptr;
    // Also clears the tab-created flags and the graphics receivers, so the create_*_tab functions
    // can run again.
    forget_created_tabs();
}

} // namespace vantorui::config
