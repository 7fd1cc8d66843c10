/*
 * Tests how a configuration reaches and leaves its JSON file: defaults written on first start, a
 * damaged file or its backup read back, each member read by its option type, custom parsers and
 * serializers, the exact text written, mod documents with their check, and failed saves. Each test
 * gets its own temporary folder as the configuration path. The fixture logs callback contexts and
 * counts on_load and on_save runs, which show whether load read a file or wrote defaults.
 */
#include <vantor/config/config.h>

#include <cmath>
#include <cstdlib>
#include <limits>

#include <gtest/gtest.h>
#include <test_support/temp_folder.h>
#include <nlohmann/json.hpp>

#include <vantor/config_path.h>
#include <vantor/version.h>

namespace {

namespace fs = std::filesystem;
using namespace vantor::config;
using nlohmann::json;

class ConfigFileTest : public test_support::TempFolderTest {
protected:
    void SetUp() override {
        TempFolderTest::SetUp();
        if (HasFatalFailure()) {
            return;
        }
        // Set before any Config is made, since every file path below is derived from this folder;
        // a failed base SetUp returns first.
        vantor::set_config_path(dir_);
    }

    // The general settings as the program builds them: counts callback runs and saves.
    Config make_general() {
        // Three options at indexes 0, 1 and 2; only "mode" and "rate" have callbacks, so a load
        // from a file logs exactly two contexts.
        Config config("General", "general", false);
        config.add_enum_option("mode", "Mode", "", {{0, "Off", "Off"}, {1, "On", "On"}}, 0);
        config.add_number_option("rate", "Rate", "", 30, 240, 1, 0, false, 60.0);
        config.add_bool_option("vsync", "VSync", "", true);
        config.add_option_change_callback(
            "mode", [this](const ConfigValue&, const ConfigValue&, OptionChangeContext c) { contexts_.push_back(c); });
        config.add_option_change_callback(
            "rate", [this](const ConfigValue&, const ConfigValue&, OptionChangeContext c) { contexts_.push_back(c); });
        config.set_on_load([this] { loads_++; });
        config.set_on_save([this] { saves_++; });
        return config;
    }

    std::vector<OptionChangeContext> contexts_;
    int loads_ = 0;
    int saves_ = 0;
};

TEST_F(ConfigFileTest, FirstStartWritesTheDefaultsWithoutCallbacks) {
    Config config = make_general();
    config.add_option_disable_dependency("vsync", "mode", 0u);
    // No general.json exists, so load writes the defaults: no change callback and no on_load run,
    // but on_save runs once for that write.
    ASSERT_TRUE(config.load());
    EXPECT_TRUE(config.is_loaded());
    EXPECT_TRUE(contexts_.empty());
    EXPECT_EQ(loads_, 0);
    EXPECT_EQ(saves_, 1);
    // With "mode" at its default 0, the dependency added before load disables "vsync" (index 2),
    // yet nothing is queued for display.
    EXPECT_TRUE(config.is_option_disabled(2)) << "dependencies are evaluated";
    EXPECT_TRUE(config.get_option_update_queue().empty());
    // "rate" has precision 0, so its default 60.0 is stored as the integer 60; the enum value is
    // written by its key.
    EXPECT_EQ(json::parse(read(dir_ / "general.json")), json({{"mode", "Off"}, {"rate", 60}, {"vsync", true}}));
    EXPECT_FALSE(fs::exists(dir_ / "general.json.bak"));

    // The second save keeps the first file as backup.
    config.set_option_value("rate", 120.0);
    ASSERT_TRUE(config.apply_and_save());
    EXPECT_EQ(json::parse(read(dir_ / "general.json"))["rate"], 120);
    EXPECT_EQ(json::parse(read(dir_ / "general.json.bak"))["rate"], 60);
    // The write goes through general.json.temp, as the failed-save test shows by pointing that
    // name at /dev/full; a successful save leaves no such file.
    EXPECT_FALSE(fs::exists(dir_ / "general.json.temp"));
}

TEST_F(ConfigFileTest, LoadRunsEveryCallbackAndFallsBackToTheBackup) {
    // The main file does not parse, so load reads general.json.bak; its key "on" matches "On"
    // ignoring case, and "unknown" names no option.
    write(dir_ / "general.json", "{ broken");
    write(dir_ / "general.json.bak", R"({"mode": "on", "rate": 60, "unknown": 5})");
    Config config = make_general();
    ASSERT_TRUE(config.load());
    EXPECT_EQ(config.get_option_value("mode"), ConfigValue(1u));
    EXPECT_EQ(config.get_option_value("rate"), ConfigValue(60.0));
    EXPECT_EQ(contexts_, (std::vector<OptionChangeContext>{OptionChangeContext::Load, OptionChangeContext::Load}))
        << "Load runs callbacks even for unchanged values";
    EXPECT_EQ(loads_, 1);
    EXPECT_EQ(saves_, 0) << "a loaded file is not rewritten";
    EXPECT_EQ(read(dir_ / "general.json"), "{ broken");
}

TEST_F(ConfigFileTest, LoadFillsPendingValuesOfConfirmedConfigurations) {
    write(dir_ / "graphics.json", R"({"on": true})");
    // With confirmation, a pending value set before load is replaced by the loaded one, so applied
    // and pending agree and nothing counts as changed.
    Config config("Graphics", "graphics", true);
    config.add_bool_option("on", "On", "", false);
    config.set_option_value("on", false);
    ASSERT_TRUE(config.load());
    EXPECT_EQ(config.get_option_value("on"), ConfigValue(true));
    EXPECT_EQ(config.get_temp_option_value("on"), ConfigValue(true));
    EXPECT_FALSE(config.has_unapplied_changes());
}

struct MemberCase {
    const char* name;
    ConfigOption option;
    const char* member; // JSON text, or null for a missing member
    ConfigValue expected;
};

TEST_F(ConfigFileTest, MembersAreReadByTheirOptionType) {
    const ConfigOption enum_option{
        "x", "X", "", false, ConfigOptionType::Enum, ConfigOptionEnum{{{0, "Off", "Off"}, {1, "On", "On"}}, 0}};
    const ConfigOption number_option{
        "x", "X", "", false, ConfigOptionType::Number, ConfigOptionNumber{0, 240, 1, 0, false, 60}};
    const ConfigOption string_option{"x", "X", "", false, ConfigOptionType::String, ConfigOptionString{"def"}};
    const ConfigOption bool_option{"x", "X", "", false, ConfigOptionType::Bool, ConfigOptionBool{true}};
    // Mismatched JSON types fall back to the option's default: an enum from a number gives 0, a
    // number from a string or null gives 60, a string from a number gives "def", and a bool from 0
    // or {} gives true. Numbers past max are kept, not clamped.
    const MemberCase cases[] = {
        {"enum key in other case", enum_option, R"("on")", 1u},
        {"enum unknown key", enum_option, R"("maybe")", 0u},
        {"enum as number", enum_option, "1", 0u},
        {"enum missing", enum_option, nullptr, 0u},
        {"number past max kept", number_option, "300", 300.0},
        {"number floating", number_option, "59.9", 59.9},
        {"number negative integer", number_option, "-3", -3.0},
        {"number as string", number_option, R"("61")", 60.0},
        {"number null", number_option, "null", 60.0},
        {"string", string_option, R"("text")", std::string("text")},
        {"string as number", string_option, "5", std::string("def")},
        {"bool false", bool_option, "false", false},
        {"bool as number", bool_option, "0", true},
        {"bool as object", bool_option, "{}", true},
    };
    for (const MemberCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row writes a fresh t.json, or {} when the member is missing, and reads it with a
        // fresh Config.
        write(dir_ / "t.json", c.member ? std::string(R"({"x": )") + c.member + "}" : "{}");
        Config config("T", "t", false);
        config.add_option(c.option);
        ASSERT_TRUE(config.load());
        EXPECT_EQ(config.get_option_value("x"), c.expected);
    }
}

TEST_F(ConfigFileTest, NonObjectDocumentsLoadAsDefaults) {
    // Valid JSON that is not an object still loads as defaults, and both callbacks run as they do
    // for a normally read file.
    for (const char* text : {"[1, 2]", "42", "\"text\"", "null"}) {
        SCOPED_TRACE(text);
        write(dir_ / "general.json", text);
        contexts_.clear();
        Config config = make_general();
        ASSERT_TRUE(config.load());
        EXPECT_EQ(config.get_option_value("rate"), ConfigValue(60.0));
        EXPECT_EQ(contexts_.size(), 2u);
    }
}

TEST_F(ConfigFileTest, DeeplyNestedMemberLoadsAsDefault) {
    // A damaged or hostile file: one member nested a million arrays deep.
    constexpr size_t depth = 1000000;
    // Only "rate" is nested: "mode" before it still loads as 1, while "rate" takes its default 60.
    write(dir_ / "general.json",
          R"({"mode": "on", "rate": )" + std::string(depth, '[') + std::string(depth, ']') + "}");
    Config config = make_general();
    ASSERT_TRUE(config.load());
    EXPECT_EQ(config.get_option_value("mode"), ConfigValue(1u));
    EXPECT_EQ(config.get_option_value("rate"), ConfigValue(60.0));
}

TEST_F(ConfigFileTest, CustomParserAndSerializerReplaceTheEncoding) {
    write(dir_ / "t.json", R"({"res": [1280, 720], "bad": 1})");
    Config config("T", "t", false);
    config.add_number_option("res", "Res", "", 0, 10000, 1, 0, false, 0);
    config.add_number_option("bad", "Bad", "", 0, 10, 1, 0, false, 7);
    // [1280, 720] loads as 1280 through the custom parser; the serializer writes it back as a
    // one-element array.
    config.set_option_json_parser("res", [](const json& v) -> ConfigValue { return v.at(0).get<double>(); });
    config.set_option_json_serializer("res", [](const ConfigValue& v) { return json::array({std::get<double>(v)}); });
    // at(5) on the number 1 throws; load turns that into the option's default 7 instead of
    // failing.
    config.set_option_json_parser("bad", [](const json& v) -> ConfigValue { return v.at(5).get<double>(); });
    ASSERT_TRUE(config.load());
    EXPECT_EQ(config.get_option_value("res"), ConfigValue(1280.0));
    EXPECT_EQ(config.get_option_value("bad"), ConfigValue(7.0)) << "a throwing parser gives the default";
    EXPECT_EQ(config.to_json()["res"], json::array({1280.0}));
}

TEST_F(ConfigFileTest, GoldenDocument) {
    Config config("General", "general", false);
    config.add_option({"name", "Name", "", false, ConfigOptionType::String, ConfigOptionString{"\xC3\x9Cn\xC3\xAF"}});
    config.add_number_option("rate", "Rate", "", 0, 240, 1, 0, false, 59.9);
    config.add_number_option("scale", "Scale", "", 0, 240, 0.1, 1, false, 59.9);
    config.add_number_option("huge", "Huge", "", 0, 0, 0, 0, false, 1e12);
    config.add_number_option("nan", "NaN", "", 0, 0, 0, 1, false, std::numeric_limits<double>::quiet_NaN());
    config.add_bool_option("vsync", "VSync", "", true);
    config.add_enum_option("window_mode", "Window", "", {{0, "Windowed", "W"}, {1, "Fullscreen", "F"}}, 1);
    config.add_enum_option("lost", "Lost", "", {{0, "A", "A"}}, 9);
    config.set_option_value("name", 5u); // a value of the wrong alternative is not written
    // Keys come out sorted with four-space indentation. "rate" at precision 0 is written as 59,
    // not 60; "scale" at precision 1 keeps 59.9; 1e12 at precision 0 becomes 2147483647. NaN, the
    // enum default 9 that no choice has, and "name" holding a uint32_t are left out.
    ASSERT_TRUE(config.save(config.to_json()));
    EXPECT_EQ(read(dir_ / "general.json"), "{\n"
                                           "    \"huge\": 2147483647,\n"
                                           "    \"rate\": 59,\n"
                                           "    \"scale\": 59.9,\n"
                                           "    \"vsync\": true,\n"
                                           "    \"window_mode\": \"Fullscreen\"\n"
                                           "}");
}

class ModConfigFileTest : public ConfigFileTest {
protected:
    void SetUp() override {
        ConfigFileTest::SetUp();
        // Mod files live in the "mod_config" subfolder; the project version set here is written as
        // "vantor_version".
        fs::create_directory(dir_ / "mod_config");
        vantor::set_project_version({0, 1, 0, "-dev"});
    }

    static Config make_mod_config() {
        Config config;
        config.set_id("my_mod");
        config.set_mod_version("1.2.3");
        config.add_number_option("amount", "Amount", "", 0, 10, 1, 0, false, 3);
        return config;
    }
    // The mod system's check of a stored mod configuration.
    static bool check(json& document) {
        // contains() is checked before each operator[], so operator[] never adds a missing member;
        // the id must equal "my_mod" exactly, so "My_Mod" fails.
        return document.is_object() && document.contains("mod_id") && document["mod_id"] == "my_mod" &&
               document.contains("storage") && document["storage"].is_object();
    }
};

TEST_F(ModConfigFileTest, WritesTheModDocument) {
    Config config = make_mod_config();
    // With no file, load succeeds on defaults but, unlike a program configuration, writes nothing.
    ASSERT_TRUE(config.load(check));
    EXPECT_FALSE(fs::exists(dir_ / "mod_config" / "my_mod.json")) << "mod defaults are not written";
    config.set_option_value("amount", 2.5);
    // Values go under "storage" beside the id and both versions; 2.5 at precision 0 is written as
    // 2, so the reread gives 2.0.
    ASSERT_TRUE(config.save(config.to_json()));
    EXPECT_EQ(read(dir_ / "mod_config" / "my_mod.json"), "{\n"
                                                         "    \"mod_id\": \"my_mod\",\n"
                                                         "    \"mod_version\": \"1.2.3\",\n"
                                                         "    \"storage\": {\n"
                                                         "        \"amount\": 2\n"
                                                         "    },\n"
                                                         "    \"vantor_version\": \"0.1.0-dev\"\n"
                                                         "}");
    Config reread = make_mod_config();
    ASSERT_TRUE(reread.load(check));
    EXPECT_EQ(reread.get_option_value("amount"), ConfigValue(2.0));
}

TEST_F(ModConfigFileTest, RejectedDocumentsChangeNothing) {
    for (const char* text :
         {R"({"mod_id": "other_mod", "storage": {"amount": 7}})", R"({"mod_id": "My_Mod", "storage": {"amount": 7}})",
          R"({"mod_id": "my_mod", "storage": [7]})", R"({"mod_id": "my_mod"})", "[]"}) {
        SCOPED_TRACE(text);
        write(dir_ / "mod_config" / "my_mod.json", text);
        Config config = make_mod_config();
        // Other id, id in other case, storage not an object, storage missing, not an object: each
        // fails the check, so load reports failure, keeps defaults, and neither rewrites the file
        // nor makes a backup.
        EXPECT_FALSE(config.load(check));
        EXPECT_FALSE(config.is_loaded());
        EXPECT_EQ(config.get_option_value("amount"), ConfigValue(3.0));
        EXPECT_EQ(read(dir_ / "mod_config" / "my_mod.json"), text);
        EXPECT_FALSE(fs::exists(dir_ / "mod_config" / "my_mod.json.bak"));
    }
}

TEST_F(ConfigFileTest, FailedSaveReportsFailureAndKeepsTheFile) {
    Config config = make_general();
    ASSERT_TRUE(config.load());
    const std::string first = read(dir_ / "general.json");
    config.set_option_value("rate", 100.0);

    // /dev/full fails every write, so writing the temporary file fails and general.json keeps the
    // first save's text.
    fs::create_symlink("/dev/full", dir_ / "general.json.temp");
    // saves_ is already 1 from the defaults load wrote, so this failed attempt makes 2.
    EXPECT_FALSE(config.apply_and_save());
    EXPECT_EQ(read(dir_ / "general.json"), first);
    EXPECT_EQ(saves_, 2) << "on_save runs after every attempt";

    // A missing configuration folder also fails the save, and on_save still runs.
    vantor::set_config_path(dir_ / "missing");
    EXPECT_FALSE(config.apply_and_save());
    EXPECT_EQ(saves_, 3);
}

} // namespace
