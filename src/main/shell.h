#pragma once
// The game shell's start-up: prepares the process, registers the games and hands
// everything the runtime needs to the runtime start.
#include <filesystem>
#include <vector>

#include <vantor/runtime/game_entry.h>
#include <vantor/runtime/start.h>
#include <vantor/sections.h>
#include <vantorui/ui_start.h>

namespace shell {

inline constexpr const char* kProgramId = "TamselVantored";
inline constexpr const char* kProgramVersion = "0.1.0";
inline constexpr const char* kLogFileName = "tamsel-log.txt";
// In the assets folder (vantorui::get_asset_path).
inline constexpr const char* kControllerDatabase = "vantorcontrollerdb.txt";

// What a program built on the shell brings: its games, and changes to the callback
// sets (test programs replace the message box, for example).
struct ShellSetup {
    std::vector<vantor::GameEntry> games;
    // The games' code sections (none for programs whose functions enter the function
    // table one by one); the arrays must live for the whole run.
    CodeSectionTable code_sections{nullptr, 0, 0};
    void (*adjust)(vantor::StartParameters& params) = nullptr;
    // Told the name of each start-up step before it runs (test programs record the order).
    void (*on_step)(const char* step) = nullptr;
};

// The program's main: returns its exit status.
int run(int argc, char** argv, const ShellSetup& setup);

// Truncates the log file and sends standard output and standard error to it. When the file
// cannot be opened the streams stay where they are (the console) and a line on standard
// error says so; returns whether the output now goes to the file.
bool redirect_output_to_log(const std::filesystem::path& log);

// Creates the data folder with its parents. A folder that cannot be made is reported through
// the error report (with the path and the system's reason) and gives false: the program
// then ends with status 1 instead of an uncaught file-system error.
bool create_data_folder(const std::filesystem::path& folder);

// Adds the controller mapping database of the assets folder to SDL's mappings; a file that
// cannot be opened or read is one line on standard error, with SDL's reason and the file.
void load_controller_mappings();

// The front end's registrations of start-up: the fonts (step 14), the UI exports for mods
// (17), the player counts (19), the configurations with the options this game does not
// offer disabled and the input layer's queries of them (21, 22), the launcher (23) and
// the texture-pack content type (24).
void register_fonts();
void register_ui_exports();
void set_player_counts();
void create_configuration();
void disable_unoffered_options();
void register_launcher(const ShellSetup& setup);
// What the UI frame asks of the front end: game state, configuration and input bindings.
vantorui::UiFrontendHooks make_ui_frontend_hooks();
void register_texture_packs();

// The start parameters with the shell's callback sets.
vantor::StartParameters make_start_parameters(int argc, char** argv, const vantor::Version& version);

} // namespace shell
