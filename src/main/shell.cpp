#include "shell.h"

#include "callbacks.h"

#include "front_end_config.h"
#include "launcher_screen.h"

#include <vantor/config_path.h>
#include <vantor/display_list_patches.h>
#include <vantor/mods/mod_interface.h>
#include <vantor/sections.h>
#include <vantor/runtime/start.h>
#include <vantor/version.h>

#include <halvane/errors.h>
#include <halvane/messages.h>
#include <rsp/rsp.h>
#include <vantorui/assign_players_modal.h>
#include <vantorui/config_registry.h>
#include <vantorui/input/input.h>
#include <vantorui/program_config.h>
#include <vantorui/launcher.h>
#include <vantorui/modal.h>
#include <vantorui/mod_menu.h>
#include <vantorui/mod_ui.h>
#include <vantorui/ui_runtime.h>
#include <vantorui/ui_start.h>
#include <vantorui/renderer/kova_context.h>
#include <vantorui/renderer/texture_packs.h>

#include <kova/video_output.h>

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace shell {

namespace {

void terminate_handler() {
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Uncaught exception: %s\n", e.what());
        } catch (...) {
            std::fprintf(stderr, "Uncaught non-std exception\n");
        }
    } else {
        std::fprintf(stderr, "terminate called without an exception\n");
    }
    std::abort();
}

bool has_argument(int argc, char** argv, const char* wanted) {
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], wanted) == 0) {
            return true;
        }
    }
    return false;
}

// The texture-pack content type's callbacks: the renderer decides what they do.
void on_texture_pack_enabled(vantor::mods::ModManager& manager, vantor::mods::OpenedMod& mod) {
    vantorui::renderer::enable_texture_pack(manager, mod);
}

void on_texture_pack_disabled(vantor::mods::ModManager&, vantor::mods::OpenedMod& mod) {
    vantorui::renderer::disable_texture_pack(mod);
}

void on_texture_packs_reordered(vantor::mods::ModManager&) {
    vantorui::renderer::trigger_texture_pack_update();
}

} // namespace

void register_fonts() {
    // The UI loads these from the assets folder when it starts.
    vantorui::register_primary_font("InterVariable.ttf", "Inter Variable");
    vantorui::register_font("Suplexmentary Comic NC.ttf");
}

void register_ui_exports() {
    vantorui::register_ui_exports();
    // The functions mods register on their elements run on the game thread that next asks
    // for a message.
    Halvane::set_game_thread_service(&vantorui::run_queued_callbacks);
}

void set_player_counts() {
    vantorinput::set_single_player_mode(false);
    vantorinput::set_player_counts(1, 2);
}

void create_configuration() {
    config::create_general_tab({.has_rumble_strength = true}, "General");
    vantor::config::Config& graphics = config::create_graphics_tab("Graphics");
    graphics.add_enum_option("film_grain", "Film Grain",
                             "Adds the grain the game shows on its boot screen to the whole game.",
                             {{0, "Off", "OFF"}, {1, "On", "ON"}}, 1);
    graphics.add_option_change_callback(
        "film_grain",
        [](const vantor::config::ConfigValue& value, const vantor::config::ConfigValue&,
           vantor::config::OptionChangeContext) { Kova::filmGrainEnabled.store(std::get<uint32_t>(value) != 0); });
    config::create_controls_tab("Controls");
    config::create_sound_tab("Sound");
    config::create_mods_tab("Manage Mods");
    config::set_tab_enabled("mods", false);
    config::finalize();
}

void disable_unoffered_options() {
    vantor::config::Config& graphics = config::get_graphics_config();
    for (const char* id : {"developer_mode", "api_option", "msaa_option", "hpfb_option", "ds_option"}) {
        if (graphics.has_option(id)) {
            graphics.set_option_disabled(id, true);
        }
    }
    config::get_sound_config().set_option_disabled("main_volume", true);

    vantorinput::UiQueries queries;
    queries.is_context_capturing_input = &vantorui::is_context_capturing_input;
    queries.get_joystick_deadzone = &config::get_joystick_deadzone;
    queries.has_rumble_strength_option = &config::has_rumble_strength_option;
    queries.get_rumble_strength = &config::get_rumble_strength;
    vantorinput::set_ui_queries(queries);
}

vantorui::UiFrontendHooks make_ui_frontend_hooks() {
    vantorui::UiFrontendHooks hooks;
    hooks.is_game_started = &vantor::is_game_started;
    hooks.get_background_input_enabled = &config::get_background_input_enabled;
    hooks.get_debug_mode = &config::get_debug_mode;
    hooks.get_controller_profile = [](int32_t instance_id) {
        SDL_GameController* controller = vantorinput::get_controller_by_instance_id(instance_id);
        return controller != nullptr ? vantorinput::get_controller_profile(controller) : -1;
    };
    hooks.get_single_player_profile = [] {
        return vantorinput::is_single_player_mode() ? vantorinput::get_sp_controller_profile() : -1;
    };
    hooks.get_player0_profile = [] { return vantorinput::get_player_profile(0, vantorinput::InputDevice::Controller); };
    hooks.profile_binds_button = [](int profile, int game_input, uint8_t button) {
        if (game_input < 0 || static_cast<uint32_t>(game_input) >= vantorinput::kGameInputCount) {
            return false;
        }
        const auto input = static_cast<vantorinput::GameInput>(game_input);
        for (size_t slot = 0; slot < 2; slot++) {
            const vantorinput::InputField field = vantorinput::get_input_binding(profile, input, slot);
            if (field.input_type == static_cast<uint32_t>(vantorinput::InputType::ControllerButton) &&
                field.input_id == button) {
                return true;
            }
        }
        return false;
    };
    // The assign-players modal and the configuration modal are built with the UI's other
    // menus; the menu toggle opens the configuration modal.
    hooks.init_menus = [] {
        vantorui::AssignPlayersModal::init();
        vantorui::config::init_modal();
    };
    hooks.open_config_modal = [] { vantorui::config::open_modal(); };
    hooks.get_config_context_id = [] {
        try {
            return vantorui::config::get_config_context_id();
        } catch (const std::runtime_error&) {
            return vantorui::ContextId::null(); // before the UI has built it
        }
    };
    // A player assignment that still takes players, or a binding scan, keeps the input from the UI.
    hooks.is_input_blocked = &vantorinput::is_input_captured;
    return hooks;
}

void register_launcher(const ShellSetup& setup) {
    if (!setup.games.empty()) {
        const vantor::GameEntry& game = setup.games.front();
        set_launcher_game({game.game_id, game.mod_game_id, game.display_name,
                           std::vector<uint8_t>(game.thumbnail.begin(), game.thumbnail.end())});
        // The mod menu lists this game's mods, also when a drop builds it before the launcher.
        vantorui::update_game_mod_id(game.mod_game_id);
    }
    // The renderer reads the UI's hooks when it starts; the UI frame asks the front end these.
    vantorui::set_render_hooks();
    // The UI's fatal errors (a mod misusing the UI functions, for one) reach the player
    // through the same message box as the runtime's.
    vantorui::UiRuntimeHooks runtime_hooks;
    runtime_hooks.message_box = &vantorui::message_box;
    vantorui::set_ui_runtime_hooks(runtime_hooks);
    vantorui::set_ui_frontend_hooks(make_ui_frontend_hooks());
    vantorui::LauncherServices services = make_launcher_services(kProgramVersion);
    set_quit_prompt_available(static_cast<bool>(services.open_confirm_prompt));
    services.open_config_tab = [](const std::string& tab) { vantorui::config::open_tab(tab); };
    services.open_config_modal = [] { vantorui::config::open_modal(); };
    services.update_game_mod_id = &vantorui::update_game_mod_id;
    vantorui::set_launcher_services(std::move(services));
    vantorui::config::set_registry_services({&vantor::is_game_started, &quit_program});
    vantorui::set_launcher_init_callback(&build_launcher);
    vantorui::set_launcher_update_callback(&animate_launcher);
}

void register_texture_packs() {
    // Texture packs: folders or ".kvz" archives holding "kova.json", switchable while a
    // game runs; the renderer loads the enabled ones.
    const vantor::mods::ModContentTypeId pack_type = vantor::mods::register_content_type(
        {"kova.json", true, &on_texture_pack_enabled, &on_texture_pack_disabled, &on_texture_packs_reordered});
    vantor::mods::register_container_type("kvz", {pack_type}, false);
}

// The log file holds only the current run: truncated, then both streams appended to it.
bool redirect_output_to_log(const std::filesystem::path& log) {
    std::FILE* file = std::fopen(log.c_str(), "w");
    if (file == nullptr) {
        std::fprintf(stderr, "Cannot open the log file %s (%s); output stays on the console\n", log.c_str(),
                     std::strerror(errno));
        return false;
    }
    std::fclose(file);
    std::fflush(stdout);
    std::fflush(stderr);
    if (std::freopen(log.c_str(), "a", stdout) == nullptr) {
        std::fprintf(stderr, "Cannot send standard output to the log file %s (%s)\n", log.c_str(),
                     std::strerror(errno));
        return false;
    }
    if (std::freopen(log.c_str(), "a", stderr) == nullptr) {
        std::printf("Cannot send standard error to the log file %s (%s)\n", log.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}

bool create_data_folder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        Halvane::report_error(("Could not create the data folder " + folder.string() + ": " + error.message()).c_str());
        return false;
    }
    return true;
}

vantor::StartParameters make_start_parameters(int argc, char** argv, const vantor::Version& version) {
    vantor::StartParameters params;
    params.argc = argc;
    params.argv = argv;
    params.version = version;
    params.rsp = {&rsp::init_rsp, &rsp::run_rsp_task};
    params.renderer.create_render_context = &vantorui::renderer::create_kova_render_context;
    params.audio = {&queue_samples, &get_frames_remaining, &set_frequency};
    params.input = {&vantorinput::poll_inputs, &vantorinput::get_n64_input, &vantorinput::set_rumble,
                    &get_connected_device_info};
    params.gfx = {&create_gfx, &create_window, &update_gfx};
    params.events.vi_callback = &vantorinput::update_rumble;
    params.error.message_box = &vantorui::message_box;
    params.threads.get_game_thread_name = &get_game_thread_name;
    // A quit keeps what the open windows hold as closing them would: Settings' shown tab,
    // a mod's options. The input the UI had queued from before the quit acts first.
    params.before_ui_shutdown = [] {
        vantorui::handle_queued_events();
        vantorui::save_open_modals();
    };
    // SP task done, and the two event kinds 5 and 6, are retried while their ring is
    // full; the others are dropped.
    const uint8_t retry[Halvane::kEventMessageKindCount] = {0, 1, 1, 0, 0, 0, 1};
    std::memcpy(params.message_retry_flags, retry, sizeof(retry));
    return params;
}

void load_controller_mappings() {
    // The database sits with the program's assets: where the UI finds its fonts and pictures,
    // the database is found too.
    std::error_code error;
    std::filesystem::path path = vantorui::get_asset_path(kControllerDatabase);
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    if (!error) {
        path = absolute;
    }
    // The file is opened here, not by SDL's reader of a named file: that one reports a
    // missing file as an invalid stream, without the file's name.
    SDL_RWops* stream = SDL_RWFromFile(path.string().c_str(), "rb");
    if (stream == nullptr || SDL_GameControllerAddMappingsFromRW(stream, 1) < 0) {
        std::fprintf(stderr, "Failed to load controller mappings: %s\n", SDL_GetError());
    }
}

int run(int argc, char** argv, const ShellSetup& setup) {
    const auto step = [&setup](const char* name) {
        if (setup.on_step != nullptr) {
            setup.on_step(name);
        }
    };
    if (!has_argument(argc, argv, "--show-console")) {
        redirect_output_to_log(kLogFileName);
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::set_terminate(&terminate_handler);
    install_quit_signal_handlers();

    step("version");
    vantor::Version version;
    if (!vantor::Version::from_string(kProgramVersion, version)) {
        Halvane::report_error((std::string("Invalid version string: ") + kProgramVersion).c_str());
        return 1;
    }

    step("program identity");
    vantorui::programconfig::set_program_name(kProgramName);
    vantorui::programconfig::set_program_id(kProgramId);

#ifdef _WIN32
    SDL_setenv("SDL_AUDIODRIVER", "wasapi", 1);
#endif
    // Elsewhere the audio driver is SDL's choice, or the user's through SDL_AUDIODRIVER.

    step("audio device");
    SDL_InitSubSystem(SDL_INIT_AUDIO);
    if (!open_audio_device(48000)) {
        return 1;
    }

    step("controller mappings");
    load_controller_mappings();

    step("fonts");
    register_fonts();
    step("configuration folder");
    const std::filesystem::path data_folder = vantorui::get_app_folder_path();
    vantor::set_config_path(data_folder);

    step("games");
    for (const vantor::GameEntry& game : setup.games) {
        vantor::register_game(game);
    }
    step("UI exports");
    register_ui_exports();
    step("code sections");
    vantor::register_code_sections(setup.code_sections);
    step("player counts");
    set_player_counts();
    step("data folder");
    if (!create_data_folder(data_folder)) {
        return 1;
    }
    step("configuration");
    create_configuration();
    step("unoffered options");
    disable_unoffered_options();
    step("launcher");
    register_launcher(setup);
    step("texture packs");
    register_texture_packs();

    step("start runtime");
    vantor::set_expand_factor_hooks(&get_aspect_expand_factor, &get_hud_expand_factor);
    rsp::set_rsp_microcode_callbacks({&get_rsp_microcode});
    vantor::StartParameters params = make_start_parameters(argc, argv, version);
    if (setup.adjust != nullptr) {
        setup.adjust(params);
    }
    vantor::start_runtime(params);
    close_window();
    return 0;
}

} // namespace shell
