#pragma once
// The UI hooks and launcher callbacks as the shell installs them, for tests that start the
// UI with the launcher screen on a null render device.
#include "launcher_screen.h"

#include <vantorui/launcher.h>
#include <vantorui/program_config.h>
#include <vantorui/ui_runtime.h>
#include <vantorui/ui_start.h>

#include <utility>

namespace shell_testing {

inline void install_launcher_ui(void (*exit_with_status)(const char*, int, const char*, int),
                                shell::LauncherGame game) {
    vantorui::UiRuntimeHooks hooks;
    hooks.exit_with_status = exit_with_status;
    vantorui::set_ui_runtime_hooks(hooks);
    vantorui::programconfig::set_program_name("Tamsel : Velmorant");
    vantorui::UiFrontendHooks frontend;
    frontend.init_menus = [] { vantorui::get_launcher_context_id(); };
    vantorui::set_ui_frontend_hooks(frontend);
    shell::set_launcher_game(std::move(game));
    vantorui::set_launcher_init_callback(&shell::build_launcher);
    vantorui::set_launcher_update_callback(&shell::animate_launcher);
}

} // namespace shell_testing
