#pragma once
// The exports for mods of their configuration values, version, paths, save file and
// dependency state:
//   vantor_get_config_u32, vantor_get_config_double, vantor_get_config_string (with the
//   calling mod), vantor_free_config_string, vantor_get_mod_version, vantor_change_save_file,
//   vantor_get_save_file_path, vantor_get_mod_folder_path, vantor_get_mod_file_path,
//   vantor_is_dependency_met.
// Strings handed out are guest-heap blocks the mod frees; a full heap gives address 0.

namespace vantor {

// Registers the ten exports (once, at runtime start, before mods load).
void register_config_exports();

} // namespace vantor
