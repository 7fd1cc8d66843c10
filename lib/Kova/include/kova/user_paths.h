#pragma once

// Where the renderer keeps its files, and the native dialogs for choosing files and
// folders.

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Kova {

struct UserPaths {
    static constexpr const char* GamesName = "games";
    static constexpr const char* UserConfigurationName = "kova.json";
    static constexpr const char* InspectorSettingsName = "kova-imgui.ini";
    static constexpr const char* LogName = "kova.log";

    std::filesystem::path userPath;
    std::filesystem::path gamesPath;
    std::filesystem::path userConfigurationPath;
    std::filesystem::path inspectorSettingsPath;
    std::filesystem::path logPath;

    // The user's data folder ($XDG_DATA_HOME, else ~/.local/share) plus the identifier;
    // empty when neither is known.
    static std::filesystem::path defaultUserPath(const std::string& identifier);
    // The same from given values of XDG_DATA_HOME and HOME (null when unset).
    static std::filesystem::path userPathFrom(const char* xdgDataHome, const char* home, const std::string& identifier);

    void setUserPath(const std::filesystem::path& path);
    bool isEmpty() const { return userPath.empty(); }
};

// One filter of the file dialogs: the name shown and the accepted extensions without
// the leading dot (several separated by commas).
using FileFilter = std::pair<std::string, std::string>;

// Shows the dialogs. Returns the chosen path, or an empty path when the user cancelled
// or the dialog could not be shown.
class FileDialogProvider {
public:
    virtual ~FileDialogProvider() = default;
    virtual std::filesystem::path pickFolder() = 0;
    virtual std::filesystem::path openFile(const std::vector<FileFilter>& filters) = 0;
    virtual std::filesystem::path saveFile(const std::vector<FileFilter>& filters) = 0;
};

// The arguments with which zenity shows each dialog.
std::vector<std::string> zenityPickFolderArguments();
std::vector<std::string> zenityOpenFileArguments(const std::vector<FileFilter>& filters);
std::vector<std::string> zenitySaveFileArguments(const std::vector<FileFilter>& filters);

// The desktop's dialogs through zenity, started with an argument vector.
std::unique_ptr<FileDialogProvider> createZenityFileDialogProvider();

class FileDialog {
public:
    // True while any dialog is on screen.
    static std::atomic<bool> isOpen;

    // Returns 1 when dialogs can be shown; the desktop needs no per-thread set-up here.
    static int initialize();
    static void finish();
    // Replaces the provider (tests); null restores zenity.
    static void setProvider(std::unique_ptr<FileDialogProvider> provider);

    static std::filesystem::path pickFolder();
    static std::filesystem::path openFile(const std::vector<FileFilter>& filters);
    static std::filesystem::path saveFile(const std::vector<FileFilter>& filters);
};

} // namespace Kova
