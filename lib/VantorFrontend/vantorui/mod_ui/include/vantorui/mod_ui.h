#pragma once
// The user-interface functions offered to mods: contexts and elements, style setters,
// input values, navigation and callbacks, textures and image views. Each is a game-code
// function that mods import by name ("vantorui_..."); misuse ends the program.
namespace vantorui {

// Registers every "vantorui_" export, the texture exports last. Called once at start-up.
void register_ui_exports();
// Registers the five texture and image-view exports.
void register_texture_exports();

} // namespace vantorui
