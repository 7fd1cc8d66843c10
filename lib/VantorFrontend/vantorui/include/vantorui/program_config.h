#pragma once
// The program's name and id, the folders it keeps its data and assets in, and the
// open-file dialogs.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace vantorui {

namespace programconfig {
void set_program_name(const std::string& name);
void set_program_id(const std::string& id);
// Throw when not set yet.
const std::string& get_program_name();
const std::string& get_program_id();
} // namespace programconfig

// The data folder: the working folder when "portable.txt" (file or folder) is in it,
// else the user's data folder followed by the program id. Not created here.
std::filesystem::path get_app_folder_path();
// The working folder (an empty relative path).
std::filesystem::path get_program_path();
// "assets" and the file name under the working folder; the assets folder for "".
std::filesystem::path get_asset_path(const std::string& file_name);

// Shows an open-file dialog; returns the chosen paths, or nothing when it was
// cancelled or failed (or closed by a quit: vantorui/dialog_processes.h). The default runs
// "zenity" with a fixed argument vector, titled with the program's name, over the window
// set below.
using FileDialogProvider = std::function<std::optional<std::vector<std::filesystem::path>>(bool multiple)>;
void set_file_dialog_provider(FileDialogProvider provider);
// The X window that file dialogs stay over (modal to it); 0, the start value, for none.
void set_dialog_parent_window(uint64_t x11_window);
void open_file_dialog(const std::function<void(bool success, const std::filesystem::path& path)>& callback);
void open_file_dialog_multiple(
    const std::function<void(bool success, const std::vector<std::filesystem::path>& paths)>& callback);

} // namespace vantorui
