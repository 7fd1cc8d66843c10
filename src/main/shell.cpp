#include "shell.h"

#include "callbacks.h"

#include <vantor/config_path.h>
#include <vantor/mods/mod_interface.h>
#include <vantor/sections.h>
#include <vantor/version.h>

#include <halvane/errors.h>
#include <platform/files.h>
#include <rsp/rsp.h>
#include <vantorui/renderer/kova_context.h>

#include <SDL.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <system_error>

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

// The game has no code-section table yet: its translated functions enter the function
// table one by one when the game starts.
CodeSectionTable g_code_sections{nullptr, 0, 0};

// Registrations of the front end (fonts, the user-interface exports for mods, the
// player counts, the configuration tabs and their options, the launcher's callbacks and
// the texture-pack content type). They belong to the UI, input, configuration and
// renderer systems and are added here as those systems arrive.
void register_front_end() {
    // Texture packs: folders or ".kvz" archives holding "kova.json", switchable while a
    // game runs. The renderer's pack callbacks join them once it loads packs.
    const vantor::mods::ModContentTypeId pack_type = vantor::mods::register_content_type({"kova.json", true});
    vantor::mods::register_container_type("kvz", {pack_type}, false);
}

} // namespace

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
    params.gfx = {&create_gfx, &create_window, &update_gfx};
    params.error.message_box = &message_box;
    params.threads.get_game_thread_name = &get_game_thread_name;
    // SP task done, and the two event kinds 5 and 6, are retried while their ring is
    // full; the others are dropped.
    const uint8_t retry[Halvane::kEventMessageKindCount] = {0, 1, 1, 0, 0, 0, 1};
    std::memcpy(params.message_retry_flags, retry, sizeof(retry));
    return params;
}

int run(int argc, char** argv, const ShellSetup& setup) {
    if (!has_argument(argc, argv, "--show-console")) {
        redirect_output_to_log(kLogFileName);
    }
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::setvbuf(stderr, nullptr, _IONBF, 0);
    std::set_terminate(&terminate_handler);

    vantor::Version version;
    if (!vantor::Version::from_string(kProgramVersion, version)) {
        Halvane::report_error((std::string("Invalid version string: ") + kProgramVersion).c_str());
        return 1;
    }

#ifdef _WIN32
    SDL_setenv("SDL_AUDIODRIVER", "wasapi", 1);
#endif
    // Elsewhere the audio driver is SDL's choice, or the user's through SDL_AUDIODRIVER.

    SDL_InitSubSystem(SDL_INIT_AUDIO);
    if (!open_audio_device(48000)) {
        return 1;
    }

    if (SDL_GameControllerAddMappingsFromFile(kControllerDatabase) < 0) {
        std::fprintf(stderr, "Failed to load controller mappings: %s\n", SDL_GetError());
    }

    const std::filesystem::path data_folder = platform::app_data_folder(kProgramId);
    vantor::set_config_path(data_folder);

    for (const vantor::GameEntry& game : setup.games) {
        vantor::register_game(game);
    }
    vantor::register_code_sections(g_code_sections);
    if (!create_data_folder(data_folder)) {
        return 1;
    }
    register_front_end();

    rsp::set_rsp_microcode_callbacks({&get_rsp_microcode});
    vantor::StartParameters params = make_start_parameters(argc, argv, version);
    if (setup.adjust != nullptr) {
        setup.adjust(params);
    }
    vantor::start_runtime(params);
    return 0;
}

} // namespace shell
