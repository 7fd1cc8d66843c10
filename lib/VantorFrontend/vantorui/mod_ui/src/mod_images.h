#pragma once
// Where the texture exports send a mod's image bytes: the UI start's image queue unless a
// test puts recorders in its place.
#include <cstdint>
#include <string>
#include <vector>

namespace vantorui::mod_api {

struct ModImageSink {
    void (*queue_file)(const std::string& name, const std::vector<uint8_t>& bytes);
    void (*queue_rgba32)(const std::string& name, const std::vector<uint8_t>& bytes, int32_t width, int32_t height);
    bool (*release)(const std::string& name);
};

// Replaces the sink; null members go back to the UI start's functions.
void set_mod_image_sink(const ModImageSink& sink);

// The source name under which the UI finds a mod texture: "?/mod_api/<id>".
std::string mod_texture_source(uint32_t id);

} // namespace vantorui::mod_api
