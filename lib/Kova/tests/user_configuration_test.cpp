/*
 * Tests the JSON user configuration. Writing the defaults must produce an exact, sorted text.
 * Reading must follow its rules on types, missing keys and errors. validate, the sample-count
 * table and the graphics-API helpers must keep each field in range. readText starts from a record
 * far from the defaults and captures stderr during the read, so each case checks the result flag,
 * the whole record and any error message together; written also checks that the write itself
 * succeeded.
 */
#include "kova/user_configuration.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using Kova::UserConfiguration;
using Config = UserConfiguration;

// Expected text of a default configuration, byte for byte: one object under "configuration", keys
// in alphabetical order, four-space indent per level and a closing newline.
const char* DefaultFileText = R"({
    "configuration": {
        "antialiasing": "None",
        "aspectRatio": "Original",
        "aspectTarget": 1.7777777910232544,
        "developerMode": false,
        "displayBuffering": 0,
        "downsampleMultiplier": 1,
        "extAspectRatio": "Original",
        "extAspectTarget": 1.7777777910232544,
        "filtering": "AntiAliasedPixelScaling",
        "graphicsAPI": "Automatic",
        "hardwareResolve": "Automatic",
        "idleWorkActive": true,
        "internalColorFormat": "Automatic",
        "refreshRate": "Original",
        "refreshRateTarget": 60,
        "resolution": "WindowIntegerScale",
        "resolutionMultiplier": 2.0,
        "threePointFiltering": true,
        "upscale2D": "ScaledOnly"
    }
}
)";

// EXPECT_TRUE rather than ASSERT, so a failed write still returns whatever text reached the
// stream.
std::string written(const UserConfiguration& configuration) {
    std::ostringstream stream;
    EXPECT_TRUE(Kova::writeUserConfiguration(configuration, stream));
    return stream.str();
}

struct ReadResult {
    bool ok;
    UserConfiguration configuration;
    std::string errors;
};

ReadResult readText(const std::string& text) {
    // Start from a record far from the defaults: a failed read or a missing key must
    // leave defaults, not the previous values.
    ReadResult result{false, {}, {}};
    result.configuration.refreshRateTarget = 123;
    result.configuration.developerMode = true;
    result.configuration.graphicsAPI = Config::GraphicsAPI::Metal;
    std::istringstream stream(text);
    // Stderr is captured around the read alone, so the message check sees only what this read
    // printed.
    testing::internal::CaptureStderr();
    result.ok = Kova::readUserConfiguration(result.configuration, stream);
    result.errors = testing::internal::GetCapturedStderr();
    return result;
}

TEST(UserConfiguration, DefaultsWriteTheDocumentedFile) {
    EXPECT_EQ(written(UserConfiguration()), DefaultFileText);
    // The default aspect target, compared as a double, is the value written into both
    // aspect-target keys.
    EXPECT_EQ(Config::DefaultAspectTarget, 1.7777777910232544);
}

// Each expected record is the defaults plus the case's adjust, so a failed read must reset every
// field, including those readText set away from the defaults. An empty object or a missing
// configuration key succeeds silently. Type mismatches fail the whole read. Numbers truncate
// toward zero and saturate at 32 bits, so 4294967356 becomes 2147483647, and text after the
// closing brace is ignored.
TEST(UserConfiguration, ReadCases) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
        bool message;
        void (*adjust)(UserConfiguration&);
    };
    const auto none = [](UserConfiguration&) {};
    const Case cases[] = {
        {"empty file", "", false, true, none},
        {"empty array", "[]", false, true, none},
        {"empty object", "{}", true, false, none},
        {"no configuration key", R"({"other": 5})", true, false, none},
        {"configuration not an object", R"({"configuration": 5})", false, true, none},
        {"lower-case vulkan reads as the first row", R"({"configuration": {"graphicsAPI": "vulkan"}})", true, false,
         [](UserConfiguration& c) { c.graphicsAPI = Config::GraphicsAPI::D3D12; }},
        {"Metal reads as Metal", R"({"configuration": {"graphicsAPI": "Metal"}})", true, false,
         [](UserConfiguration& c) { c.graphicsAPI = Config::GraphicsAPI::Metal; }},
        {"an enum given as a number", R"({"configuration": {"antialiasing": 2}})", true, false,
         [](UserConfiguration& c) { c.antialiasing = Config::Antialiasing::None; }},
        {"known enum strings", R"({"configuration": {"antialiasing": "MSAA8X", "filtering": "Linear"}})", true, false,
         [](UserConfiguration& c) {
             c.antialiasing = Config::Antialiasing::MSAA8X;
             c.filtering = Config::Filtering::Linear;
         }},
        {"a fraction in an integer field truncates", R"({"configuration": {"refreshRateTarget": 59.94}})", true, false,
         [](UserConfiguration& c) { c.refreshRateTarget = 59; }},
        {"a negative fraction truncates towards zero", R"({"configuration": {"displayBuffering": -1.5}})", true, false,
         [](UserConfiguration& c) { c.displayBuffering = -1; }},
        {"an integer beyond 32 bits saturates", R"({"configuration": {"refreshRateTarget": 4294967356}})", true, false,
         [](UserConfiguration& c) { c.refreshRateTarget = 2147483647; }},
        {"an integer in a double field", R"({"configuration": {"resolutionMultiplier": 3}})", true, false,
         [](UserConfiguration& c) { c.resolutionMultiplier = 3.0; }},
        {"a number in a boolean field fails", R"({"configuration": {"threePointFiltering": 1}})", false, true, none},
        {"a boolean in a number field fails", R"({"configuration": {"refreshRateTarget": true}})", false, true, none},
        {"a string in a number field fails", R"({"configuration": {"aspectTarget": "wide"}})", false, true, none},
        {"text after the value is left unread", R"({"configuration": {"developerMode": true}} trailing)", true, false,
         [](UserConfiguration& c) { c.developerMode = true; }},
        {"a syntax error", R"({"configuration": )", false, true, none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ReadResult result = readText(c.text);
        UserConfiguration expected;
        c.adjust(expected);
        EXPECT_EQ(result.ok, c.ok);
        EXPECT_EQ(result.configuration, expected);
        // A failure must print a message starting with "JSON parsing error: " and ending in a
        // newline; a success prints nothing.
        if (c.message) {
            EXPECT_EQ(result.errors.rfind("JSON parsing error: ", 0), 0u) << result.errors;
            EXPECT_EQ(result.errors.back(), '\n');
        } else {
            EXPECT_EQ(result.errors, "");
        }
    }
}

// Keys arrive out of order, with an unknown key holding an array. The unknown key is skipped, and
// the write comes out in the default file's sorted order.
TEST(UserConfiguration, ReadThenWriteSortsKeysWhateverTheInputOrder) {
    const ReadResult result = readText(R"({"configuration": {"upscale2D": "All", "antialiasing": "MSAA4X",
        "resolutionMultiplier": 4, "unknownKey": [1, 2]}})");
    ASSERT_TRUE(result.ok);
    UserConfiguration expected;
    expected.upscale2D = Config::Upscale2D::All;
    expected.antialiasing = Config::Antialiasing::MSAA4X;
    expected.resolutionMultiplier = 4.0;
    EXPECT_EQ(result.configuration, expected);

    std::string text = DefaultFileText;
    // Each replace covers exactly the quoted old value: 6 characters for "None", 12 for
    // "ScaledOnly", and the first 3 of "2.0," so the comma stays.
    text.replace(text.find("\"None\""), 6, "\"MSAA4X\"");
    text.replace(text.find("\"ScaledOnly\""), 12, "\"All\"");
    text.replace(text.find("2.0,"), 3, "4.0");
    EXPECT_EQ(written(result.configuration), text);

    // And it reads back unchanged.
    EXPECT_EQ(readText(text).configuration, expected);
}

// validate clamps numbers into ranges: refresh target 10 to 1000, display buffering 0 to 1,
// resolution multiplier 0 to 32, downsample 1 to 32, aspect target at least 0.1 and ext aspect
// target at most 100. An antialiasing value above its table becomes MSAA8X and a hardware-resolve
// value below becomes Disabled. Metal and an API beyond the table become Automatic.
TEST(UserConfiguration, ValidateClampsEveryField) {
    struct Case {
        const char* name;
        void (*set)(UserConfiguration&);
        void (*expect)(UserConfiguration&);
    };
    const Case cases[] = {
        {"refresh target below", [](UserConfiguration& c) { c.refreshRateTarget = 5; },
         [](UserConfiguration& c) { c.refreshRateTarget = 10; }},
        {"refresh target above", [](UserConfiguration& c) { c.refreshRateTarget = 5000; },
         [](UserConfiguration& c) { c.refreshRateTarget = 1000; }},
        {"display buffering above", [](UserConfiguration& c) { c.displayBuffering = 7; },
         [](UserConfiguration& c) { c.displayBuffering = 1; }},
        {"display buffering below", [](UserConfiguration& c) { c.displayBuffering = -3; },
         [](UserConfiguration& c) { c.displayBuffering = 0; }},
        {"multiplier below", [](UserConfiguration& c) { c.resolutionMultiplier = -1.5; },
         [](UserConfiguration& c) { c.resolutionMultiplier = 0.0; }},
        {"multiplier above", [](UserConfiguration& c) { c.resolutionMultiplier = 40; },
         [](UserConfiguration& c) { c.resolutionMultiplier = 32.0; }},
        {"aspect target below", [](UserConfiguration& c) { c.aspectTarget = 0.05; },
         [](UserConfiguration& c) { c.aspectTarget = 0.10000000149011612; }},
        {"ext aspect target above", [](UserConfiguration& c) { c.extAspectTarget = 1000.0; },
         [](UserConfiguration& c) { c.extAspectTarget = 100.0; }},
        {"downsample below", [](UserConfiguration& c) { c.downsampleMultiplier = 0; },
         [](UserConfiguration& c) { c.downsampleMultiplier = 1; }},
        {"downsample above", [](UserConfiguration& c) { c.downsampleMultiplier = 33; },
         [](UserConfiguration& c) { c.downsampleMultiplier = 32; }},
        {"enum above", [](UserConfiguration& c) { c.antialiasing = Config::Antialiasing(7); },
         [](UserConfiguration& c) { c.antialiasing = Config::Antialiasing::MSAA8X; }},
        {"enum below", [](UserConfiguration& c) { c.hardwareResolve = Config::HardwareResolve(-2); },
         [](UserConfiguration& c) { c.hardwareResolve = Config::HardwareResolve::Disabled; }},
        {"Metal becomes Automatic", [](UserConfiguration& c) { c.graphicsAPI = Config::GraphicsAPI::Metal; },
         [](UserConfiguration& c) { c.graphicsAPI = Config::GraphicsAPI::Automatic; }},
        {"API above the table", [](UserConfiguration& c) { c.graphicsAPI = Config::GraphicsAPI(9); },
         [](UserConfiguration& c) { c.graphicsAPI = Config::GraphicsAPI::Automatic; }},
        {"booleans are left alone", [](UserConfiguration& c) { c.idleWorkActive = false; },
         [](UserConfiguration& c) { c.idleWorkActive = false; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        UserConfiguration actual;
        c.set(actual);
        actual.validate();
        UserConfiguration expected;
        c.expect(expected);
        EXPECT_EQ(actual, expected);
    }
}

// Antialiasing rows 0 to 3 map to 1, 2, 4 and 8 samples; values above or below fall back to 1.
// Automatic resolves to Vulkan, D3D12 resolves to itself, and Metal is reported unsupported.
TEST(UserConfiguration, SampleCountsAndGraphicsAPI) {
    UserConfiguration configuration;
    const std::pair<int, uint32_t> counts[] = {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {7, 1}, {-1, 1}};
    for (const auto& [value, count] : counts) {
        configuration.antialiasing = Config::Antialiasing(value);
        EXPECT_EQ(configuration.msaaSampleCount(), count) << value;
    }
    EXPECT_FALSE(Config::isGraphicsAPISupported(Config::GraphicsAPI::Metal));
    EXPECT_TRUE(Config::isGraphicsAPISupported(Config::GraphicsAPI::Automatic));
    EXPECT_EQ(Config::resolveGraphicsAPI(Config::GraphicsAPI::Automatic), Config::GraphicsAPI::Vulkan);
    EXPECT_EQ(Config::resolveGraphicsAPI(Config::GraphicsAPI::D3D12), Config::GraphicsAPI::D3D12);
}

// Writing an enum outside its table emits the first row's name, here Nearest for filtering.
TEST(UserConfiguration, AnEnumOutsideItsTableIsWrittenAsTheFirstRow) {
    UserConfiguration configuration;
    configuration.filtering = Config::Filtering(42);
    const std::string text = written(configuration);
    EXPECT_NE(text.find("\"filtering\": \"Nearest\""), std::string::npos) << text;
}

// A stream already in a bad state makes the write report failure.
TEST(UserConfiguration, WriteReportsAFailedStream) {
    std::ostringstream stream;
    stream.setstate(std::ios::badbit);
    EXPECT_FALSE(Kova::writeUserConfiguration(UserConfiguration(), stream));
}

// Pins the default switches of the emulator and enhancement configurations.
TEST(EnhancementConfiguration, Defaults) {
    const Kova::EmulatorConfiguration emulator;
    EXPECT_TRUE(emulator.postBlendNoise);
    EXPECT_FALSE(emulator.postBlendNoiseNegative);
    EXPECT_TRUE(emulator.renderToRAM && emulator.copyWithGPU);
    const Kova::EnhancementConfiguration enhancement;
    EXPECT_EQ(enhancement.presentationMode, Kova::EnhancementConfiguration::PresentationMode::SkipBuffering);
    EXPECT_TRUE(enhancement.reinterpretFixULS && enhancement.removeBlackBorders && enhancement.fixRectLR);
    EXPECT_TRUE(enhancement.fixBilerpMismatch && enhancement.framebufferFastPath);
    EXPECT_FALSE(enhancement.forceBranch || enhancement.scaleLOD);
}

} // namespace
