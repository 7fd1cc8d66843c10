/*
 * Turns the text of a discovery document into a list of mods. The text is parsed as JSON, and each
 * member of the top-level object becomes one mod named by its key. Known string fields and string
 * lists are copied out of member values that are objects. Any JSON library error, including a
 * field of the wrong type, is rethrown as std::runtime_error with a prefix. Empty text, an empty
 * document and an empty result each throw their own runtime_error.
 */
#include "vantorui/discovery_data.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace vantorui {
namespace {

// Appends to out rather than replacing it. A list element that is not a string throws the
// library's type_error, which parse_discovery_json turns into a runtime_error.
void read_string_list(const nlohmann::json& object, const char* key, std::vector<std::string>& out) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array()) {
        return; // absent, or not a list: ignored
    }
    for (const nlohmann::json& element : *found) {
        out.push_back(element.get<std::string>());
    }
}

std::vector<DiscoveryMod> read_members(const nlohmann::json& document) {
    std::vector<DiscoveryMod> mods;
    // Through the plain iterator: a value whose members have no names (an array, a string,
    // a number) fails at key() with the library's own error.
    for (auto member = document.begin(); member != document.end(); ++member) {
        DiscoveryMod mod;
        mod.name = member.key();
        const nlohmann::json& value = member.value();
        // A member whose value is not an object still yields a mod that carries only its name.
        if (value.is_object()) {
            // Each pair ties a JSON key to the mod field it fills. A missing key leaves that field
            // empty, and a value that is not a string throws.
            const std::pair<const char*, std::string*> fields[] = {
                {"description", &mod.description},   {"short_description", &mod.short_description},
                {"authors", &mod.authors},           {"file_url", &mod.file_url},
                {"thumbnail_image", &mod.thumbnail_image}, {"thumbnail_url", &mod.thumbnail_url},
                {"version", &mod.version},           {"id", &mod.id},
                {"game_id", &mod.game_id},
            };
            for (const auto& [key, field] : fields) {
                if (const auto found = value.find(key); found != value.end()) {
                    *field = found->get<std::string>();
                }
            }
            read_string_list(value, "dependencies", mod.dependencies);
            read_string_list(value, "tags", mod.tags);
        }
        mods.push_back(std::move(mod));
    }
    return mods;
}

} // namespace

std::vector<DiscoveryMod> parse_discovery_json(const std::string& text) {
    if (text.empty()) {
        throw std::runtime_error("Empty JSON data received");
    }
    std::vector<DiscoveryMod> mods;
    try {
        // The last two arguments keep exceptions on and comments not ignored, so malformed text
        // throws a parse_error that is caught below.
        const nlohmann::json document = nlohmann::json::parse(text, nullptr, true, false);
        if (document.empty()) {
            throw std::runtime_error("JSON data is empty object");
        }
        mods = read_members(document);
    } catch (const nlohmann::json::exception& error) {
        throw std::runtime_error(std::string("JSON parsing error: ") + error.what());
    }
    if (mods.empty()) {
        throw std::runtime_error("No valid mods found in JSON");
    }
    return mods;
}

} // namespace vantorui
