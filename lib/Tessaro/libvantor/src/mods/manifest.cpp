/*
 * Parses a mod manifest held as raw JSON bytes into a ModManifest, checking each top-level key for
 * presence and JSON type. It stops at the first problem, returning a ModOpeningError and writing
 * the offending key or text into error_param. A Reader bound to one JSON object and a pair of
 * error codes does the per-key reads, so the same helpers serve both manifest fields and config
 * schema options. Dependency strings are split into an id and an optional version, and native
 * library names are limited to plain file names. An optional config_schema is parsed into a
 * config::Config in two passes: first all options, then the disabled_from and hidden_from links
 * between them.
 */
#include <vantor/mods/manifest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include <vantor/config/config.h>

namespace vantor::mods {

namespace {

using json = nlohmann::json;
using E = ModOpeningError;

// Compares character ranges directly, so the result does not depend on the C locale or on the sign
// of char.
bool is_ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool is_ascii_digit(char c) {
    return c >= '0' && c <= '9';
}

// Returns null for any non-object value as well as for an absent key, so callers can probe
// arbitrary JSON without checking its type first.
const json* find_member(const json& object, const char* key) {
    if (!object.is_object()) {
        return nullptr;
    }
    auto it = object.find(key);
    return it != object.end() ? &*it : nullptr;
}

// The readers of the top-level keys: a missing required key is `missing`, a present
// key of the wrong JSON type `wrong_type`; the error parameter is the key.
struct Reader {
    // Held by reference, so both the JSON object and the error string must outlive the Reader.
    const json& object;
    std::string& error_param;
    E missing;
    E wrong_type;

    // Records the key and hands back the code, so callers can write `return fail(...)` in one
    // step.
    E fail(E code, const char* key) const {
        error_param = key;
        return code;
    }

    // An absent optional key clears out and succeeds, while a wrong type fails and leaves out
    // untouched.
    E string(const char* key, bool required, std::string& out) const {
        const json* member = find_member(object, key);
        if (member == nullptr) {
            out.clear();
            return required ? fail(missing, key) : E::Good;
        }
        if (!member->is_string()) {
            return fail(wrong_type, key);
        }
        out = member->get<std::string>();
        return E::Good;
    }

    // out is cleared on entry and again on a bad element, so it is empty after any failure: ["a",
    // 3] ends with out empty and wrong_type.
    E string_array(const char* key, bool required, std::vector<std::string>& out) const {
        out.clear();
        const json* member = find_member(object, key);
        if (member == nullptr) {
            return required ? fail(missing, key) : E::Good;
        }
        if (!member->is_array()) {
            return fail(wrong_type, key);
        }
        for (const json& element : *member) {
            if (!element.is_string()) {
                out.clear();
                return fail(wrong_type, key);
            }
            out.push_back(element.get<std::string>());
        }
        return E::Good;
    }

    E boolean(const char* key, bool default_value, bool& out) const {
        const json* member = find_member(object, key);
        if (member == nullptr) {
            out = default_value;
            return E::Good;
        }
        if (!member->is_boolean()) {
            return fail(wrong_type, key);
        }
        out = member->get<bool>();
        return E::Good;
    }

    // An absent key leaves out unchanged, so the caller's initial value acts as the default;
    // integer JSON numbers pass is_number and are converted to double.
    E number(const char* key, double& out) const {
        const json* member = find_member(object, key);
        if (member == nullptr) {
            return E::Good;
        }
        if (!member->is_number()) {
            return fail(wrong_type, key);
        }
        out = member->get<double>();
        return E::Good;
    }

    // The key is required, but a string that does not parse reports the string itself, not the
    // key, in error_param.
    E version(const char* key, E invalid, Version& out) const {
        std::string text;
        if (E code = string(key, true, text); code != E::Good) {
            return code;
        }
        if (!Version::from_string(text, out)) {
            error_param = text;
            return invalid;
        }
        return E::Good;
    }
};

// Native libraries are loaded from the mod's root by name: only plain file names.
bool is_plain_file_name(const std::string& name) {
    // The separator set is built with an explicit length of 4 so that the NUL byte is part of it;
    // a plain literal would end before it.
    if (name.empty() || name == "." || name == "..") {
        return false;
    }
    return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string::npos;
}

// Truncates toward zero, then clamps into int32 range: 2.9 gives 2, -1.5 gives -1 and 1e12 gives
// 2147483647.
int32_t truncate_to_int32(double value) {
    constexpr double lowest = std::numeric_limits<int32_t>::min();
    constexpr double highest = std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::clamp(std::trunc(value), lowest, highest));
}

// The option is added only when config is non-null, so passing null validates the schema without
// storing anything.
E parse_config_option(const json& object, config::Config* config, std::string& error_param) {
    const Reader reader{object, error_param, E::MissingConfigSchemaField, E::IncorrectConfigSchemaType};
    config::ConfigOption option;
    std::string type_name;
    E code = reader.string("id", true, option.id);
    if (code == E::Good) {
        code = reader.string("name", true, option.name);
    }
    if (code == E::Good) {
        code = reader.string("description", false, option.description);
    }
    if (code == E::Good) {
        code = reader.string("type", true, type_name);
    }
    if (code != E::Good) {
        return code;
    }

    if (type_name == "Enum") {
        config::ConfigOptionEnum details;
        std::vector<std::string> keys;
        // "options" may be absent, which yields an enum with no choices; each choice's value is
        // its position, so ["low", "high"] gives 0 and 1.
        if (code = reader.string_array("options", false, keys); code != E::Good) {
            return code;
        }
        for (const std::string& key : keys) {
            // A key that is already found among the choices built so far is rejected instead of
            // getting a second value.
            if (config::find_enum_option(details.options, key) != details.options.end()) {
                error_param = "options";
                return E::DuplicateEnumStrings;
            }
            details.options.push_back({static_cast<uint32_t>(details.options.size()), key, key});
        }
        // When present, the default must name one of the choices and is stored as that choice's
        // value; when absent, ConfigOptionEnum keeps its own default.
        const json* default_member = find_member(object, "default");
        if (default_member != nullptr) {
            if (!default_member->is_string()) {
                return reader.fail(E::IncorrectConfigSchemaType, "default");
            }
            auto choice = config::find_enum_option(details.options, default_member->get_ref<const std::string&>());
            if (choice == details.options.end()) {
                return reader.fail(E::InvalidConfigSchemaDefault, "default");
            }
            details.default_value = choice->value;
        }
        option.type = config::ConfigOptionType::Enum;
        option.variant = std::move(details);
    } else if (type_name == "Number") {
        config::ConfigOptionNumber details;
        // Precision is read as a JSON number and then truncated, and min, max and step keep
        // ConfigOptionNumber's own values when absent.
        double precision = 0.0;
        for (auto [key, target] : {std::pair<const char*, double*>{"min", &details.min},
                                   {"max", &details.max},
                                   {"step", &details.step},
                                   {"precision", &precision}}) {
            if (code = reader.number(key, *target); code != E::Good) {
                return code;
            }
        }
        details.precision = truncate_to_int32(precision);
        if (code = reader.boolean("percent", false, details.percent); code != E::Good) {
            return code;
        }
        if (code = reader.number("default", details.default_value); code != E::Good) {
            return code;
        }
        option.type = config::ConfigOptionType::Number;
        option.variant = details;
    } else if (type_name == "String") {
        config::ConfigOptionString details;
        if (code = reader.string("default", false, details.default_value); code != E::Good) {
            return code;
        }
        option.type = config::ConfigOptionType::String;
        option.variant = std::move(details);
    } else if (type_name == "Bool") {
        config::ConfigOptionBool details;
        if (code = reader.boolean("default", false, details.default_value); code != E::Good) {
            return code;
        }
        option.type = config::ConfigOptionType::Bool;
        option.variant = details;
    } else {
        // An unrecognised type name is reported as a wrong type on "type", not as a missing field.
        return reader.fail(E::IncorrectConfigSchemaType, "type");
    }

    if (config != nullptr) {
        config->add_option(option);
    }
    return E::Good;
}

// Reads "disabled_from" or "hidden_from" of one option object into the configuration.
bool parse_option_dependency(const json& object, const char* key, config::Config& config, bool disable) {
    // An absent key is accepted. Otherwise the value must be an object whose "id" names an option
    // already in config and which has "matches". A Bool source needs a boolean, and an Enum source
    // needs an array of choice names; collection stops at the first non-string or unknown name, so
    // ["a", 5, "b"] keeps only "a". Sources of any other type, or no collected values, give false.
    const json* dependency = find_member(object, key);
    if (dependency == nullptr) {
        return true;
    }
    if (!dependency->is_object()) {
        return false;
    }
    const json* source_id = find_member(*dependency, "id");
    if (source_id == nullptr || !source_id->is_string() || !config.has_option(source_id->get<std::string>())) {
        return false;
    }
    const json* matches = find_member(*dependency, "matches");
    if (matches == nullptr) {
        return false;
    }
    const config::ConfigOption source = config.get_option_by_id(source_id->get<std::string>());
    std::vector<config::ConfigValue> values;
    if (source.type == config::ConfigOptionType::Bool) {
        if (matches->is_boolean()) {
            values.push_back(matches->get<bool>());
        }
    } else if (source.type == config::ConfigOptionType::Enum && matches->is_array()) {
        const auto& choices = std::get<config::ConfigOptionEnum>(source.variant).options;
        for (const json& element : *matches) {
            if (!element.is_string()) {
                break;
            }
            auto choice = config::find_enum_option(choices, element.get_ref<const std::string&>());
            if (choice == choices.end()) {
                break;
            }
            values.push_back(choice->value);
        }
    }
    if (values.empty()) {
        return false;
    }
    // The first pass in parse_config_schema already accepted this object with a string "id", so
    // at() and get() here find what they expect.
    const std::string dependent_id = object.at("id").get<std::string>();
    if (disable) {
        config.add_disable_dependency(dependent_id, source_id->get<std::string>(), values);
    } else {
        config.add_hidden_dependency(dependent_id, source_id->get<std::string>(), values);
    }
    return true;
}

// A wrong type for the schema or its "options" uses the manifest-level code, while a missing
// "options" uses the schema code.
E parse_config_schema(const json& schema, config::Config* config, std::string& error_param) {
    if (!schema.is_object()) {
        error_param = "config_schema";
        return E::IncorrectManifestFieldType;
    }
    const json* options = find_member(schema, "options");
    if (options == nullptr) {
        error_param = "options";
        return E::MissingConfigSchemaField;
    }
    if (!options->is_array()) {
        error_param = "options";
        return E::IncorrectManifestFieldType;
    }
    for (const json& option : *options) {
        if (E code = parse_config_option(option, config, error_param); code != E::Good) {
            return code;
        }
    }
    // Without a config there are no registered options to resolve against, so dependency links are
    // not checked.
    if (config == nullptr) {
        return E::Good;
    }
    // The links are read only after every option exists, so an option may depend on one listed
    // later in the array.
    for (const json& option : *options) {
        if (!parse_option_dependency(option, "disabled_from", *config, true)) {
            error_param = "disabled_from";
            return E::InvalidDisableOptionDependency;
        }
        if (!parse_option_dependency(option, "hidden_from", *config, false)) {
            error_param = "hidden_from";
            return E::InvalidHiddenOptionDependency;
        }
    }
    return E::Good;
}

} // namespace

// Rejects empty, "." and "..", control bytes, DEL and the path characters '/', '\\' and ':'; bytes
// above 0x7F are allowed.
bool is_valid_mod_id(std::string_view id) {
    if (id.empty() || id == "." || id == "..") {
        return false;
    }
    return std::none_of(id.begin(), id.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F || c == '/' || c == '\\' || c == ':';
    });
}

namespace {

// Dependency strings name a mod by an identifier: an ASCII letter or "_", then ASCII letters,
// digits and "_".
bool is_dependency_id(std::string_view id) {
    if (id.empty() || !(is_ascii_letter(id[0]) || id[0] == '_')) {
        return false;
    }
    return std::all_of(id.begin() + 1, id.end(),
                       [](char c) { return is_ascii_letter(c) || is_ascii_digit(c) || c == '_'; });
}

} // namespace

// Accepts "id" or "id:version", where the id may also be "." or "*". "core:1.2.0" parses the
// version, while "core" keeps kUnsetVersion. out is written only on success.
bool parse_mod_dependency(const std::string& text, ModDependency& out) {
    const size_t colon = text.find(':');
    // With no colon, substr(0, npos) yields the whole text as the id.
    const std::string id = text.substr(0, colon);
    if (!(id == "." || id == "*" || is_dependency_id(id))) {
        return false;
    }
    Version version = kUnsetVersion;
    if (colon != std::string::npos && !Version::from_string(std::string_view(text).substr(colon + 1), version)) {
        return false;
    }
    out.mod_id = id;
    out.version = version;
    return true;
}

// The JSON is parsed without exceptions and with comments disallowed. Keys are read in a fixed
// order, so the first failing one is reported. Fields read before a failure stay in the manifest.
ModOpeningError parse_manifest(ModManifest& manifest, const std::vector<char>& bytes, std::string& error_param,
                               config::Config* config) {
    const json document = json::parse(bytes.begin(), bytes.end(), nullptr, /*allow_exceptions=*/false,
                                      /*ignore_comments=*/false);
    if (document.is_discarded()) {
        return E::FailedToParseManifest;
    }
    if (!document.is_object()) {
        return E::InvalidManifestSchema;
    }
    const Reader reader{document, error_param, E::MissingManifestField, E::IncorrectManifestFieldType};

    std::string game_id;
    if (E code = reader.string("game_id", true, game_id); code != E::Good) {
        return code;
    }
    // Appended rather than assigned, so a manifest object reused across calls accumulates game
    // ids.
    manifest.mod_game_ids.push_back(game_id);
    if (E code = reader.string("id", true, manifest.mod_id); code != E::Good) {
        return code;
    }
    // The id names the mod's files: it must not be able to reach outside their folders.
    if (!is_valid_mod_id(manifest.mod_id)) {
        error_param = "id";
        return E::InvalidManifestSchema;
    }
    E code = reader.string("display_name", true, manifest.display_name);
    if (code == E::Good) {
        code = reader.string("description", false, manifest.description);
    }
    if (code == E::Good) {
        code = reader.string("short_description", false, manifest.short_description);
    }
    if (code == E::Good) {
        code = reader.version("version", E::InvalidVersionString, manifest.version);
    }
    if (code == E::Good) {
        code = reader.string_array("authors", true, manifest.authors);
    }
    if (code == E::Good) {
        code = reader.version("minimum_vantor_version", E::InvalidMinimumVantorVersionString,
                              manifest.minimum_vantor_version);
    }
    if (code == E::Good) {
        // A mod is enabled by default unless the manifest says otherwise.
        code = reader.boolean("enabled_by_default", true, manifest.enabled_by_default);
    }
    if (code == E::Good) {
        code = reader.boolean("custom_gamemode", false, manifest.custom_gamemode);
    }
    if (code != E::Good) {
        return code;
    }

    // Required dependencies are read before optional ones, and either array may be absent.
    for (auto [key, optional] :
         {std::pair<const char*, bool>{"dependencies", false}, {"optional_dependencies", true}}) {
        std::vector<std::string> texts;
        if (code = reader.string_array(key, false, texts); code != E::Good) {
            return code;
        }
        for (const std::string& text : texts) {
            ModDependency dependency;
            if (!parse_mod_dependency(text, dependency)) {
                error_param = text;
                return E::InvalidDependencyString;
            }
            dependency.optional = optional;
            // The index is taken before push_back, so it is the position the new entry will occupy
            // in dependencies.
            manifest.dependencies_by_id.emplace(dependency.mod_id, manifest.dependencies.size());
            manifest.dependencies.push_back(std::move(dependency));
        }
    }

    // Each entry maps a library file name to an array of export name strings. Entries come in
    // nlohmann::json's default object order, sorted by key. One bad entry fails the whole
    // manifest, but libraries pushed before it remain.
    if (const json* libraries = find_member(document, "native_libraries")) {
        if (!libraries->is_object()) {
            error_param = "native_libraries";
            return E::IncorrectManifestFieldType;
        }
        for (const auto& [name, exports] : libraries->items()) {
            NativeLibraryManifest library{name, {}};
            bool valid = is_plain_file_name(name) && exports.is_array();
            for (size_t i = 0; valid && i < exports.size(); i++) {
                valid = exports[i].is_string();
                if (valid) {
                    library.exports.push_back(exports[i].get<std::string>());
                }
            }
            if (!valid) {
                error_param = "native_libraries";
                return E::IncorrectManifestFieldType;
            }
            manifest.native_libraries.push_back(std::move(library));
        }
    }

    // The config schema is optional, and its errors are returned with error_param set by the
    // schema parsers.
    if (const json* schema = find_member(document, "config_schema")) {
        if (code = parse_config_schema(*schema, config, error_param); code != E::Good) {
            return code;
        }
    }
    return E::Good;
}

} // namespace vantor::mods
