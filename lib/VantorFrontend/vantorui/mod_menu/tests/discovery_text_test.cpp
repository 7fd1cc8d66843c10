// Base64 data URIs, dependency specs and version strings of mod discovery.
#include "vantorui/discovery_text.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace discovery_text_test {

using Bytes = std::vector<uint8_t>;

// Expected bytes from Python's base64 module.
TEST(Base64DataUri, DecodesStandardBase64GroupByGroup) {
    // Each case pairs an input with the exact bytes expected. For "TQ==", T is 19 and Q is 16 in
    // the standard alphabet, so the byte is 19<<2 | 16>>4 = 76 + 1 = 77. "TR==" differs only in
    // the low four bits of its second character, which fall past the byte.
    const struct {
        std::string text;
        Bytes bytes;
    } cases[] = {
        {"TQ==", {77}},
        {"TR==", {77}}, // bits past the byte are dropped
        {"TWE=", {77, 97}},
        {"TWFu", {77, 97, 110}},
        {"TWFuIGlz", {77, 97, 110, 32, 105, 115}},
        {"/+8=", {255, 239}},
        {"TQ==TWFu", {77, 77, 97, 110}}, // a padded group inside goes on after it
        {"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=",
         {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28,
          29, 30, 31}},
        {"data:image/png;base64,TWFu", {77, 97, 110}},
        {"TW\nFu\r\n IGlz\t", {77, 97, 110, 32, 105, 115}},
        {"", {}},
        // Malformed: all give nothing.
        {"TWF", {}},
        {"TW*u", {}},
        {"=WFu", {}},
        {"T=Fu", {}},
        {"T===", {}},
        {"TW=u", {}},
        {"TWFu====", {}},
    };
    // The input text is streamed into the failure message, so a failing case names the string that
    // broke.
    for (const auto& c : cases) {
        EXPECT_EQ(vantorui::decode_base64_data_uri(c.text), c.bytes) << c.text;
    }
}

// Seed 7 makes all 2000 rounds replay the same inputs on every run. Even rounds draw only from the
// base64 alphabet plus padding, separators and whitespace, so many inputs get deep into the
// parser. Odd rounds use arbitrary bytes.
TEST(Base64DataUri, RandomTextNeverFaults) {
    std::mt19937 random(7);
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=,: \n";
    for (int round = 0; round < 2000; ++round) {
        // Lengths run from 0 to 63 characters.
        std::string text(random() % 64, '\0');
        for (char& c : text) {
            c = round % 2 ? static_cast<char>(random()) : alphabet[random() % alphabet.size()];
        }
        const Bytes bytes = vantorui::decode_base64_data_uri(text);
        // Base64 yields at most three bytes per four characters, so a decode can never be longer
        // than its input.
        EXPECT_LE(bytes.size(), text.size());
    }
}

TEST(DependencySpec, SplitsAtTheFirstColon) {
    using Pair = std::pair<std::string, std::string>;
    EXPECT_EQ(vantorui::split_dependency_spec("core_lib:1.2.0"), Pair("core_lib", "1.2.0"));
    EXPECT_EQ(vantorui::split_dependency_spec("core_lib"), Pair("core_lib", ""));
    // Only the first colon splits, so the rest, colons included, is the version.
    EXPECT_EQ(vantorui::split_dependency_spec("a:b:c"), Pair("a", "b:c"));
    EXPECT_EQ(vantorui::split_dependency_spec(""), Pair("", ""));
}

TEST(Versions, ComponentsAndComparison) {
    using Parts = std::vector<int32_t>;
    // An empty component between dots counts as 0, but a trailing empty one after the last dot
    // adds nothing.
    EXPECT_EQ(vantorui::parse_version_components("1..3"), Parts({1, 0, 3}));
    EXPECT_EQ(vantorui::parse_version_components("1.2."), Parts({1, 2}));
    EXPECT_EQ(vantorui::parse_version_components(""), Parts());
    // A component stops at its first non-digit ("3-beta" gives 3). A leading space or minus sign
    // is still read as part of the number.
    EXPECT_EQ(vantorui::parse_version_components("3-beta. 4.-5"), Parts({3, 4, -5}));
    // 4294967296 is 2^32 and 2147483648 is 2^31. Both lie outside int32 and give 0, while
    // 2147483647, the int32 maximum, is kept.
    EXPECT_EQ(vantorui::parse_version_components("4294967296.2147483647.2147483648"), Parts({0, 2147483647, 0}));

    const struct {
        const char* a;
        const char* b;
        int result;
    } cases[] = {
        {"1.10.0", "1.9.5", 1}, {"1.9.5", "1.10.0", -1}, {"1.0", "1.0.0", 0}, {"2.0.0-beta", "2.0.0", 0},
        {"x1.2", "0.2", 0},     {"2", "10", -1},         {"1.2.3", "1.2.3", 0}, {"1.2.1", "1.2", 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(vantorui::compare_versions(c.a, c.b), c.result) << c.a << " vs " << c.b;
    }
}

} // namespace discovery_text_test
