#pragma once
// The user-interface functions offered to mods: contexts and elements, style setters,
// input values, navigation and callbacks, textures and image views. Each is a game-code
// function that mods import by name ("vantorui_..."); misuse ends the program.
#include <cstdint>
#include <string>
#include <vector>

namespace vantorui {

// Registers every "vantorui_" export, the texture exports last. Called once at start-up.
void register_ui_exports();
// Registers the five texture and image-view exports.
void register_texture_exports();

// Where the texture exports send a mod's image bytes (copies) and releases: by default the
// UI start's image queue and release_image.
struct ModImageSink {
    void (*queue_file)(const std::string& name, const std::vector<uint8_t>& bytes) = nullptr;
    void (*queue_rgba32)(const std::string& name, const std::vector<uint8_t>& bytes, int32_t width,
                         int32_t height) = nullptr;
    bool (*release)(const std::string& name) = nullptr;
};
// Replaces the sink; null members go back to the defaults.
void set_mod_image_sink(const ModImageSink& sink);

// The source name under which the UI finds a mod texture: "?/mod_api/<id>".
std::string mod_texture_source(uint32_t id);

} // namespace vantorui
