#pragma once
#include <filesystem>
#include <string>

namespace platform {

// The folder that holds the program's data: the working folder when it contains
// "portable.txt", otherwise <XDG_DATA_HOME or ~/.local/share>/<program_id>.
std::filesystem::path app_data_folder(const std::string& program_id);

// Opens a folder, file or URL with the desktop's handler (xdg-open), started with an
// argument vector so the target is never interpreted by a shell, and waits for it. False
// when it could not be started or reported a failure (for example when no program on this
// desktop opens the target).
bool open_with_system(const std::string& target);

} // namespace platform
