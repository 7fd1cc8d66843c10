#pragma once
// The configuration (data) folder, fixed once at start-up: configuration files, stored
// cartridge images, saves and the mods folders are named from it.
#include <filesystem>

namespace vantor {

void set_config_path(const std::filesystem::path& path);
std::filesystem::path get_config_path();

} // namespace vantor
