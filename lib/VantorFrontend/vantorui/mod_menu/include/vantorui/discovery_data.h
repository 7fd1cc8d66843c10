#pragma once
// The discovery document: one JSON object whose members are the mods that can be
// downloaded, each named by its display name.
#include <string>
#include <vector>

namespace vantorui {

struct DiscoveryMod {
    std::string name;
    std::string description;
    std::string short_description;
    std::vector<std::string> tags;
    std::string authors;
    std::string file_url;
    std::string thumbnail_image;
    std::string thumbnail_url;
    std::string version;
    std::string id;
    std::string game_id;
    std::vector<std::string> dependencies;

    bool operator==(const DiscoveryMod&) const = default;
};

// The records in byte-wise order of their names. Throws std::runtime_error with
// "Empty JSON data received", "JSON parsing error: " + the JSON library's text,
// "JSON data is empty object" or "No valid mods found in JSON"; nothing is returned from a
// document that fails anywhere.
std::vector<DiscoveryMod> parse_discovery_json(const std::string& text);

} // namespace vantorui
