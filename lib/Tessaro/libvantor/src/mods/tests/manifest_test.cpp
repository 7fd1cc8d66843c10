/*
 * Tests parse_manifest, which reads mod.json bytes into a ModManifest and returns a
 * ModOpeningError, writing the offending field name or string into the caller's param. When it is
 * also given a Config, it fills that Config's options and their dependencies. The table test
 * builds each case by patching one complete manifest. It checks the code and the parameter, and
 * for dependency rows it checks again without a Config. Other tests check that every field is
 * stored, the defaults of optional keys, which mod ids pass, and parse_mod_dependency's grammar.
 */
#include <vantor/mods/manifest.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <vantor/config/config.h>

namespace {

using namespace vantor::mods;
using nlohmann::json;
using vantor::Version;
using E = ModOpeningError;

// Holds every field the missing-field rows show to be required, so each row can remove or change
// exactly one and expect exactly one error.
json base_manifest() {
    return json::parse(R"({
        "game_id": "tamsel",
        "id": "my_mod",
        "display_name": "My Mod",
        "version": "1.2.3",
        "authors": ["A", "B"],
        "minimum_vantor_version": "0.1.0"
    })");
}

// parse_manifest takes a char vector; the bytes are copied without a terminating NUL.
std::vector<char> bytes_of(const std::string& text) {
    return std::vector<char>(text.begin(), text.end());
}

// The manifest is moved out only when the caller passes out. A null config runs the check the
// installer uses, which the dependency rows show skips option dependencies.
ModOpeningError parse(const std::string& text, std::string& param, vantor::config::Config* config,
                      ModManifest* out = nullptr) {
    ModManifest manifest;
    const ModOpeningError code = parse_manifest(manifest, bytes_of(text), param, config);
    if (out != nullptr) {
        *out = std::move(manifest);
    }
    return code;
}

// A schema with one option of each kind, for rows that add dependencies.
json schema_with(const json& extra_option_keys) {
    // The options come in the order flag, mode, amount, text. The extra keys land on index 3, the
    // String "text", so dependency rows can name each of the other three kinds as a source.
    json schema = json::parse(R"({"options": [
        {"id": "flag", "name": "Flag", "type": "Bool"},
        {"id": "mode", "name": "Mode", "type": "Enum", "options": ["Off", "On", "Auto"]},
        {"id": "amount", "name": "Amount", "type": "Number"},
        {"id": "text", "name": "Text", "type": "String"}
    ]})");
    // merge_patch adds or replaces keys on that one option object; a null value in the patch would
    // delete a key instead.
    schema["options"][3].merge_patch(extra_option_keys);
    return schema;
}

struct ManifestCase {
    const char* name;
    std::string text;
    E code;
    // The expected parameter: "untouched" when the parser must leave param as it was, or else a
    // field name or the rejected string itself.
    std::string param;
    bool installer_code_good = false; // the check without a configuration passes
};

// In the merge patch, a key set to nullptr deletes that field, which is how the "missing ..." rows
// remove a required field; any other value replaces or adds it. For example, {{"id", 5}} gives a
// numeric id.
std::string with(const json& patch) {
    json manifest = base_manifest();
    if (!patch.is_null()) { // `{}` builds a null value, which would replace everything
        manifest.merge_patch(patch);
    }
    return manifest.dump();
}

// Replaces the whole option list with the one option parsed from text, keeping the rest of the
// base manifest valid.
std::string option(const char* text) {
    json patch;
    patch["config_schema"]["options"] = json::array({json::parse(text)});
    return with(patch);
}

TEST(Manifest, CodesAndParameters) {
    const std::string untouched = "untouched";
    // The rows pin down the parser's order and rules. Version errors report the version text, not
    // the field name. A part of 65536 is refused. Enum strings clash regardless of letter case. A
    // Number option with a faulty step and a faulty min reports min, so min is checked first. A
    // Bool option ignores Number keys such as min. Dependency matches are checked against the
    // source option's kind and choices, and an unknown first choice is enough to refuse. Valid
    // matches like "on" and "AUTO" pass in any case.
    const ManifestCase cases[] = {
        {"valid", with({}), E::Good, untouched},
        {"not JSON", "{\"id\": ", E::FailedToParseManifest, untouched},
        {"comments are not JSON", "// c\n" + with({}), E::FailedToParseManifest, untouched},
        {"array", "[1]", E::InvalidManifestSchema, untouched},
        {"missing game_id", with({{"game_id", nullptr}}), E::MissingManifestField, "game_id"},
        {"numeric id", with({{"id", 5}}), E::IncorrectManifestFieldType, "id"},
        {"id reaching out of its folder", with({{"id", "../evil"}}), E::InvalidManifestSchema, "id"},
        {"missing display_name", with({{"display_name", nullptr}}), E::MissingManifestField, "display_name"},
        {"description not a string", with({{"description", 1}}), E::IncorrectManifestFieldType, "description"},
        {"two-part version", with({{"version", "1.2"}}), E::InvalidVersionString, "1.2"},
        {"suffix without dash", with({{"version", "1.2.3beta"}}), E::InvalidVersionString, "1.2.3beta"},
        {"version part too large", with({{"version", "1.65536.0"}}), E::InvalidVersionString, "1.65536.0"},
        {"version not a string", with({{"version", 1}}), E::IncorrectManifestFieldType, "version"},
        {"missing authors", with({{"authors", nullptr}}), E::MissingManifestField, "authors"},
        {"number among authors", with({{"authors", {"A", 2}}}), E::IncorrectManifestFieldType, "authors"},
        {"bad minimum version", with({{"minimum_vantor_version", "x"}}), E::InvalidMinimumVantorVersionString, "x"},
        {"missing minimum version", with({{"minimum_vantor_version", nullptr}}), E::MissingManifestField,
         "minimum_vantor_version"},
        {"enabled_by_default as number", with({{"enabled_by_default", 1}}), E::IncorrectManifestFieldType,
         "enabled_by_default"},
        {"custom_gamemode as string", with({{"custom_gamemode", "yes"}}), E::IncorrectManifestFieldType,
         "custom_gamemode"},
        {"dependencies not an array", with({{"dependencies", "a"}}), E::IncorrectManifestFieldType, "dependencies"},
        {"dependency ending in a colon", with({{"dependencies", {"other:"}}}), E::InvalidDependencyString, "other:"},
        {"optional dependency with a digit first", with({{"optional_dependencies", {"9lives"}}}),
         E::InvalidDependencyString, "9lives"},
        {"native_libraries not an object", with({{"native_libraries", {"a"}}}), E::IncorrectManifestFieldType,
         "native_libraries"},
        {"native library exports not strings", with({{"native_libraries", {{"lib", {1}}}}}),
         E::IncorrectManifestFieldType, "native_libraries"},
        {"native library in a folder", with({{"native_libraries", {{"sub/lib", json::array()}}}}),
         E::IncorrectManifestFieldType, "native_libraries"},
        {"native library with backslash", with({{"native_libraries", {{"..\\lib", json::array()}}}}),
         E::IncorrectManifestFieldType, "native_libraries"},
        {"native library '..'", with({{"native_libraries", {{"..", json::array()}}}}), E::IncorrectManifestFieldType,
         "native_libraries"},
        {"native library with a drive", with({{"native_libraries", {{"C:lib", json::array()}}}}),
         E::IncorrectManifestFieldType, "native_libraries"},
        {"absolute native library", with({{"native_libraries", {{"/usr/lib/x", json::array()}}}}),
         E::IncorrectManifestFieldType, "native_libraries"},
        {"config_schema not an object", with({{"config_schema", 3}}), E::IncorrectManifestFieldType, "config_schema"},
        {"config_schema without options", with({{"config_schema", json::object()}}), E::MissingConfigSchemaField,
         "options"},
        {"options not an array", with({{"config_schema", {{"options", 1}}}}), E::IncorrectManifestFieldType, "options"},
        {"option without id", option(R"({"name": "N", "type": "Bool"})"), E::MissingConfigSchemaField, "id"},
        {"option without name", option(R"({"id": "x", "type": "Bool"})"), E::MissingConfigSchemaField, "name"},
        {"option name a number", option(R"({"id": "x", "name": 1, "type": "Bool"})"), E::IncorrectConfigSchemaType,
         "name"},
        {"option without type", option(R"({"id": "x", "name": "N"})"), E::MissingConfigSchemaField, "type"},
        {"type in lower case", option(R"({"id": "x", "name": "N", "type": "bool"})"), E::IncorrectConfigSchemaType,
         "type"},
        {"enum strings differing in case", option(R"({"id": "x", "name": "N", "type": "Enum", "options": ["a", "A"]})"),
         E::DuplicateEnumStrings, "options"},
        {"enum options not strings", option(R"({"id": "x", "name": "N", "type": "Enum", "options": [1]})"),
         E::IncorrectConfigSchemaType, "options"},
        {"enum default not a choice",
         option(R"({"id": "x", "name": "N", "type": "Enum", "options": ["a"], "default": "b"})"),
         E::InvalidConfigSchemaDefault, "default"},
        {"enum default a number", option(R"({"id": "x", "name": "N", "type": "Enum", "options": ["a"], "default": 0})"),
         E::IncorrectConfigSchemaType, "default"},
        {"number: first faulty key in order",
         option(R"({"id": "x", "name": "N", "type": "Number", "step": "s", "min": "m"})"), E::IncorrectConfigSchemaType,
         "min"},
        {"number percent not bool", option(R"({"id": "x", "name": "N", "type": "Number", "percent": 1})"),
         E::IncorrectConfigSchemaType, "percent"},
        {"bool default a string", option(R"({"id": "x", "name": "N", "type": "Bool", "default": "true"})"),
         E::IncorrectConfigSchemaType, "default"},
        {"bool ignores min", option(R"({"id": "x", "name": "N", "type": "Bool", "min": "m"})"), E::Good, untouched},
        {"disabled_from not an object", with({{"config_schema", schema_with({{"disabled_from", 1}})}}),
         E::InvalidDisableOptionDependency, "disabled_from", true},
        {"disabled_from array on a Bool source",
         with({{"config_schema", schema_with({{"disabled_from", {{"id", "flag"}, {"matches", {true}}}}})}}),
         E::InvalidDisableOptionDependency, "disabled_from", true},
        {"disabled_from without matches", with({{"config_schema", schema_with({{"disabled_from", {{"id", "flag"}}}})}}),
         E::InvalidDisableOptionDependency, "disabled_from", true},
        {"disabled_from on a Number source",
         with({{"config_schema", schema_with({{"disabled_from", {{"id", "amount"}, {"matches", 1}}}})}}),
         E::InvalidDisableOptionDependency, "disabled_from", true},
        {"hidden_from naming no option",
         with({{"config_schema", schema_with({{"hidden_from", {{"id", "nothing"}, {"matches", true}}}})}}),
         E::InvalidHiddenOptionDependency, "hidden_from", true},
        {"hidden_from with an unknown first choice",
         with({{"config_schema", schema_with({{"hidden_from", {{"id", "mode"}, {"matches", {"Never", "On"}}}}})}}),
         E::InvalidHiddenOptionDependency, "hidden_from", true},
        {"valid dependencies",
         with({{"config_schema", schema_with({{"disabled_from", {{"id", "flag"}, {"matches", false}}},
                                              {"hidden_from", {{"id", "mode"}, {"matches", {"on", "AUTO"}}}}})}}),
         E::Good, untouched},
    };
    // Each row gets a fresh param and a fresh Config, so options added by an earlier row cannot
    // clash with or satisfy a later one.
    for (const ManifestCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string param = untouched;
        vantor::config::Config config;
        EXPECT_EQ(parse(c.text, param, &config), c.code);
        EXPECT_EQ(param, c.param);
        // The dependency rows pass without a Config, because disabled_from and hidden_from are
        // only resolved against the other options when a Config is filled.
        if (c.installer_code_good) {
            param = untouched;
            EXPECT_EQ(parse(c.text, param, nullptr), E::Good) << "the installer's check reads no dependencies";
        }
    }
}

// A mod id names one file or folder (its stored configuration): anything that is a plain name
// passes, only what could name another place or no place at all is refused.
TEST(Manifest, ModIdsAreRefusedOnlyWhenUnsafeAsAName) {
    // Spaces, dots, a leading digit, a lone "*" and non-ASCII letters are all plain names and must
    // pass.
    const char* accepted[] = {"my_mod", "my-mod", "1mod", "hd pack", "pack.v2", "*", "Ünïcode", "a b-c.d_e"};
    for (const char* id : accepted) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(vantor::mods::is_valid_mod_id(id));
        std::string param;
        ModManifest manifest;
        // With a null config the id is still checked, and it is stored exactly as written.
        EXPECT_EQ(parse_manifest(manifest, bytes_of(with({{"id", id}})), param, nullptr), E::Good);
        EXPECT_EQ(manifest.mod_id, id);
    }
    // Refused ids are: empty, "." and "..", anything with a path separator or a drive colon,
    // control characters, and DEL. The NUL case is built with an explicit length of 9 so the byte
    // after the NUL survives.
    const std::string refused[] = {"",       ".",  "..",        "../evil",   "a/b",
                                   "a\\b",   "c:", "tab\there", "new\nline", std::string("nul\0after", 9),
                                   "del\x7f"};
    for (const std::string& id : refused) {
        SCOPED_TRACE(id);
        EXPECT_FALSE(vantor::mods::is_valid_mod_id(id));
        std::string param;
        ModManifest manifest;
        // A refused id is reported as InvalidManifestSchema with param "id", not as a type error.
        EXPECT_EQ(parse_manifest(manifest, bytes_of(with({{"id", id}})), param, nullptr), E::InvalidManifestSchema);
        EXPECT_EQ(param, "id");
    }
    // Dependency strings keep naming mods by identifier.
    ModDependency dependency;
    // Dependency strings keep their own stricter identifier grammar: "my-mod" is a valid mod id
    // but not a valid dependency.
    EXPECT_FALSE(vantor::mods::parse_mod_dependency("my-mod", dependency));
    EXPECT_TRUE(vantor::mods::parse_mod_dependency("my_mod:1.0.0", dependency));
}

TEST(Manifest, StoresEveryField) {
    json text = base_manifest();
    // Three required and two optional dependency strings; "base" appears twice to check which
    // occurrence the index keeps.
    text.merge_patch(json::parse(R"({
        "description": "Long", "short_description": "Short", "version": "1.2.3-beta",
        "custom_gamemode": true,
        "dependencies": ["base:1.0.0", "other", "base"],
        "optional_dependencies": ["extra:2.0.0+x", "*"],
        "native_libraries": {"zeta": ["f"], "alpha": ["g", "h"]},
        "config_schema": {"options": [
            {"id": "mode", "name": "Mode", "type": "Enum", "options": ["off", "on"], "default": "ON",
             "disabled_from": {"id": "flag", "matches": true}},
            {"id": "plain", "name": "Plain", "type": "Enum"},
            {"id": "amount", "name": "Amount", "description": "How much", "type": "Number",
             "min": -1, "max": 10.5, "step": 0.5, "precision": 2.9, "percent": true, "default": 3},
            {"id": "text", "name": "Text", "type": "String", "default": "hi",
             "hidden_from": {"id": "mode", "matches": ["On"]}},
            {"id": "flag", "name": "Flag", "type": "Bool", "default": true}
        ]}
    })"));
    std::string param;
    vantor::config::Config config;
    ModManifest manifest;
    // ASSERT stops the test before it reads fields of a manifest that failed to parse; param is
    // printed to show which field failed.
    ASSERT_EQ(parse(text.dump(), param, &config, &manifest), E::Good) << param;

    // The single game_id string becomes a one-element list.
    EXPECT_EQ(manifest.mod_game_ids, std::vector<std::string>{"tamsel"});
    EXPECT_EQ(manifest.mod_id, "my_mod");
    EXPECT_EQ(manifest.description, "Long");
    EXPECT_EQ(manifest.short_description, "Short");
    // The suffix keeps its leading "-"; an optional dependency below keeps a leading "+".
    EXPECT_EQ(manifest.version, (Version{1, 2, 3, "-beta"}));
    EXPECT_EQ(manifest.minimum_vantor_version, (Version{0, 1, 0, ""}));
    EXPECT_EQ(manifest.authors, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(manifest.enabled_by_default);
    EXPECT_TRUE(manifest.custom_gamemode);
    // Optional dependencies are appended after the required ones, so indices 0 to 2 come from
    // "dependencies" and 3 to 4 from "optional_dependencies".
    ASSERT_EQ(manifest.dependencies.size(), 5u);
    EXPECT_EQ(manifest.dependencies[0].version, (Version{1, 0, 0, ""}));
    // A dependency without ":version" gets kUnsetVersion.
    EXPECT_EQ(manifest.dependencies[1].version, kUnsetVersion);
    EXPECT_FALSE(manifest.dependencies[2].optional);
    EXPECT_TRUE(manifest.dependencies[3].optional);
    EXPECT_EQ(manifest.dependencies[3].version, (Version{2, 0, 0, "+x"}));
    EXPECT_EQ(manifest.dependencies[4].mod_id, "*");
    // "base" is at indices 0 and 2, and the index maps it to 0.
    EXPECT_EQ(manifest.dependencies_by_id.at("base"), 0u) << "the first occurrence wins";
    ASSERT_EQ(manifest.native_libraries.size(), 2u);
    // Libraries are read in the JSON object's key order, which nlohmann::json keeps sorted, so
    // "alpha" comes before "zeta" even though it was written second.
    EXPECT_EQ(manifest.native_libraries[0].name, "alpha");
    EXPECT_EQ(manifest.native_libraries[0].exports, (std::vector<std::string>{"g", "h"}));

    using namespace vantor::config;
    // All five schema options are added to the Config.
    ASSERT_EQ(config.option_count(), 5u);
    const auto mode = std::get<ConfigOptionEnum>(config.get_option_by_id("mode").variant);
    ASSERT_EQ(mode.options.size(), 2u);
    // An Enum choice's key and display name are both the string as written.
    EXPECT_EQ(mode.options[1].key, "on");
    EXPECT_EQ(mode.options[1].name, "on");
    // The default "ON" is matched case-insensitively to choice 1, "on".
    EXPECT_EQ(mode.default_value, 1u) << "the default matches in any letter case";
    const auto plain = std::get<ConfigOptionEnum>(config.get_option_by_id("plain").variant);
    // An Enum without "options" is accepted with an empty choice list and default index 0.
    EXPECT_TRUE(plain.options.empty());
    EXPECT_EQ(plain.default_value, 0u);
    const ConfigOption amount = config.get_option_by_id("amount");
    EXPECT_EQ(amount.description, "How much");
    const auto number = std::get<ConfigOptionNumber>(amount.variant);
    EXPECT_EQ(number.min, -1.0);
    EXPECT_EQ(number.max, 10.5);
    EXPECT_EQ(number.step, 0.5);
    // A fractional precision of 2.9 is stored as 2.
    EXPECT_EQ(number.precision, 2);
    EXPECT_TRUE(number.percent);
    EXPECT_EQ(number.default_value, 3.0);
    EXPECT_EQ(config.get_option_value("text"), ConfigValue(std::string("hi")));
    EXPECT_EQ(config.get_option_value("flag"), ConfigValue(true));

    // The dependencies work: "mode" is disabled while "flag" is true, "text" hidden while
    // "mode" is On.
    config.set_option_value("flag", true);
    // Options are indexed in schema order, so 0 is "mode" and 3 is "text". "mode" depends on
    // "flag", which is declared after it, so a dependency may name a later option.
    EXPECT_TRUE(config.is_option_disabled(0));
    config.set_option_value("flag", false);
    EXPECT_FALSE(config.is_option_disabled(0));
    // Value 1 is "on"; the hidden_from match was written "On", so matching ignores letter case.
    config.set_option_value("mode", 1u);
    EXPECT_TRUE(config.is_option_hidden(3));
    config.set_option_value("mode", 0u);
    EXPECT_FALSE(config.is_option_hidden(3));
}

// A manifest with only the required fields gets these defaults for the optional ones.
TEST(Manifest, DefaultsOfOptionalKeys) {
    std::string param;
    ModManifest manifest;
    ASSERT_EQ(parse(with({}), param, nullptr, &manifest), E::Good);
    EXPECT_TRUE(manifest.enabled_by_default);
    EXPECT_FALSE(manifest.custom_gamemode);
    EXPECT_TRUE(manifest.dependencies.empty());
    EXPECT_TRUE(manifest.description.empty());
}

TEST(ModDependency, ParsesIdsAndVersions) {
    struct Case {
        const char* text;
        bool valid;
        const char* id;
        Version version;
    };
    // Rows checked: an id may start with a letter or "_" but not a digit or "-". Only ASCII is
    // accepted. "*" and "." are allowed alone, but doubled they are refused. A version must have
    // three parts, and a second colon is refused.
    const Case cases[] = {
        {"other", true, "other", kUnsetVersion},
        {"_x9", true, "_x9", kUnsetVersion},
        {"other:1.2.3", true, "other", {1, 2, 3, ""}},
        {"other:1.2.3-rc1", true, "other", {1, 2, 3, "-rc1"}},
        {"*", true, "*", kUnsetVersion},
        {".", true, ".", kUnsetVersion},
        {"*:1.0.0", true, "*", {1, 0, 0, ""}},
        {"other:", false, "", {}},
        {"other:1.2", false, "", {}},
        {"other:1.2.3:4", false, "", {}},
        {"9other", false, "", {}},
        {"", false, "", {}},
        {":1.0.0", false, "", {}},
        {"my-mod", false, "", {}},
        {"..", false, "", {}},
        {"**", false, "", {}},
        {"caf\xC3\xA9", false, "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The dependency starts with sentinel values so the test can show that a refused string
        // leaves mod_id alone and that optional is never written.
        ModDependency dependency{"untouched", {7, 7, 7, ""}, true};
        EXPECT_EQ(parse_mod_dependency(c.text, dependency), c.valid);
        if (c.valid) {
            EXPECT_EQ(dependency.mod_id, c.id);
            EXPECT_EQ(dependency.version, c.version);
        } else {
            EXPECT_EQ(dependency.mod_id, "untouched");
        }
        EXPECT_TRUE(dependency.optional) << "the optional flag is the caller's";
    }
}

} // namespace
