// The discovery document: records, what is ignored and the errors (the JSON library's own
// texts after the prefix).
#include "vantorui/discovery_data.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace discovery_data_test {

// Runs the parser and returns the what() text of a std::runtime_error it throws, or "(no error)"
// when parsing succeeds; an exception of any other type is not caught here and fails the test.
std::string error_of(const std::string& text) {
    try {
        vantorui::parse_discovery_json(text);
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    return "(no error)";
}

// The object's key becomes the record's name, every known member is copied into its field, and the
// member "unknown" is skipped without an error.
TEST(DiscoveryData, ReadsEveryFieldOfAMod) {
    const auto mods = vantorui::parse_discovery_json(R"({
      "Better Skies": {
        "description": "Long text", "short_description": "Short", "authors": "Ana, Bo",
        "file_url": "https://mods.example/skies.nvm", "thumbnail_image": "data:image/png;base64,TWFu",
        "thumbnail_url": "https://mods.example/skies.png", "version": "1.2.0", "id": "better_skies",
        "game_id": "tamsel", "dependencies": ["core_lib:1.0.0", "sky_lib"], "tags": ["Graphics", "Sky"],
        "unknown": {"ignored": true}
      }})");
    vantorui::DiscoveryMod expected;
    expected.name = "Better Skies";
    expected.description = "Long text";
    expected.short_description = "Short";
    expected.authors = "Ana, Bo";
    expected.file_url = "https://mods.example/skies.nvm";
    expected.thumbnail_image = "data:image/png;base64,TWFu";
    expected.thumbnail_url = "https://mods.example/skies.png";
    expected.version = "1.2.0";
    expected.id = "better_skies";
    expected.game_id = "tamsel";
    expected.dependencies = {"core_lib:1.0.0", "sky_lib"};
    expected.tags = {"Graphics", "Sky"};
    ASSERT_EQ(mods.size(), 1u);
    // Comparing whole records relies on DiscoveryMod's equality operator, so a field read into the
    // wrong member fails here.
    EXPECT_EQ(mods[0], expected);
}

// A non-object value ("a": 5) still yields a record holding only its name, and wrong-typed list
// members ("not a list", 3) leave the lists empty instead of failing; the repeated key "b" gives
// one record holding the later id.
TEST(DiscoveryData, SparseMembersAndTheirOrder) {
    const auto mods = vantorui::parse_discovery_json(
        R"({"b": {"id": "only_id"}, "a": 5, "C": {"dependencies": "not a list", "tags": 3}, "b": {"id": "again"}})");
    ASSERT_EQ(mods.size(), 3u);
    // Byte order of the names; a repeated name is one record.
    EXPECT_EQ(mods[0].name, "C");
    EXPECT_EQ(mods[1].name, "a");
    EXPECT_EQ(mods[2].name, "b");
    EXPECT_TRUE(mods[0].dependencies.empty());
    EXPECT_TRUE(mods[0].tags.empty());
    vantorui::DiscoveryMod only_name;
    only_name.name = "a";
    EXPECT_EQ(mods[1], only_name);
    EXPECT_EQ(mods[2].id, "again");
    EXPECT_TRUE(mods[2].version.empty());
}

// The empty text, an empty object, an empty array and null each get their own message; every other
// failure carries the prefix followed by the JSON library's exception text.
TEST(DiscoveryData, ErrorsCarryTheirTexts) {
    const std::string prefix = "JSON parsing error: ";
    const struct {
        std::string text;
        std::string error;
    } cases[] = {
        {"", "Empty JSON data received"},
        {"{}", "JSON data is empty object"},
        {"[]", "JSON data is empty object"},
        {"null", "JSON data is empty object"},
        {R"({"m": {"version": 2}})", prefix + "[json.exception.type_error.302] type must be string, but is number"},
        {R"({"m": {"dependencies": ["a", 1]}})",
         prefix + "[json.exception.type_error.302] type must be string, but is number"},
        {R"({"m": {"authors": ["Ana"]}})", prefix + "[json.exception.type_error.302] type must be string, but is array"},
        {R"([{"id": "m"}])", prefix + "[json.exception.invalid_iterator.207] cannot use key() for non-object iterators"},
        {R"("text")", prefix + "[json.exception.invalid_iterator.207] cannot use key() for non-object iterators"},
        {R"({"m": {} /* comment */})",
         prefix + "[json.exception.parse_error.101] parse error at line 1, column 10: syntax error while parsing "
                  "object - invalid literal; last read: '\"m\": {} /'; expected '}'"},
    };
    for (const auto& c : cases) {
        // Streaming the input after the check names the case that failed.
        EXPECT_EQ(error_of(c.text), c.error) << c.text;
    }
}

// The fixed seed 11 makes the 3000 documents the same on every run; the test only checks that each
// outcome is success or one of the parser's known messages.
TEST(DiscoveryData, RandomDocumentsFailOnlyWithTheListedErrors) {
    std::mt19937 random(11);
    const std::string pieces[] = {"{", "}", "[", "]", "\"id\"", "\"version\"", "\"dependencies\"", ":", ",", "1",
                                  "\"x\"", "null", "true", "\"m\"", " "};
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        // Lengths run from 0 to 23, so some rounds produce the empty text.
        const int length = static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i) {
            // Every third round uses random single bytes; the others join JSON tokens, which reach
            // deeper into the parser than random bytes do.
            text += round % 3 == 0 ? std::string(1, static_cast<char>(random())) : pieces[random() % std::size(pieces)];
        }
        const std::string error = error_of(text);
        const bool listed = error == "(no error)" || error == "Empty JSON data received" ||
                            error == "JSON data is empty object" || error == "No valid mods found in JSON" ||
                            error.rfind("JSON parsing error: ", 0) == 0;
        EXPECT_TRUE(listed) << text << " -> " << error;
    }
}

} // namespace discovery_data_test
