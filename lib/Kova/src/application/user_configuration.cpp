/*
 * Converts UserConfiguration records to and from JSON and keeps their fields in range. Each enum
 * field goes through a name table: writing uses enumName, reading uses readEnum, and both fall
 * back to the table's first row. from_json starts from a default record and overwrites only the
 * keys present, using typed readers that throw a library type_error on a wrong JSON type.
 * readUserConfiguration and writeUserConfiguration wrap the record under a top-level
 * "configuration" key. validate() is a separate step that clamps the numeric and enum fields.
 */
#include "kova/user_configuration.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <istream>
#include <limits>
#include <ostream>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

namespace Kova {

namespace {

using Configuration = UserConfiguration;

// Each table pairs an enum value with its JSON string. Row 0 is the fallback in both directions,
// so the order of the rows matters. AspectRatioNames serves both aspectRatio and extAspectRatio.
constexpr std::pair<Configuration::GraphicsAPI, std::string_view> GraphicsAPINames[] = {
    {Configuration::GraphicsAPI::D3D12, "D3D12"},
    {Configuration::GraphicsAPI::Vulkan, "Vulkan"},
    {Configuration::GraphicsAPI::Metal, "Metal"},
    {Configuration::GraphicsAPI::Automatic, "Automatic"},
};
constexpr std::pair<Configuration::Resolution, std::string_view> ResolutionNames[] = {
    {Configuration::Resolution::Original, "Original"},
    {Configuration::Resolution::WindowIntegerScale, "WindowIntegerScale"},
    {Configuration::Resolution::Manual, "Manual"},
};
constexpr std::pair<Configuration::Antialiasing, std::string_view> AntialiasingNames[] = {
    {Configuration::Antialiasing::None, "None"},
    {Configuration::Antialiasing::MSAA2X, "MSAA2X"},
    {Configuration::Antialiasing::MSAA4X, "MSAA4X"},
    {Configuration::Antialiasing::MSAA8X, "MSAA8X"},
};
constexpr std::pair<Configuration::Filtering, std::string_view> FilteringNames[] = {
    {Configuration::Filtering::Nearest, "Nearest"},
    {Configuration::Filtering::Linear, "Linear"},
    {Configuration::Filtering::AntiAliasedPixelScaling, "AntiAliasedPixelScaling"},
};
constexpr std::pair<Configuration::AspectRatio, std::string_view> AspectRatioNames[] = {
    {Configuration::AspectRatio::Original, "Original"},
    {Configuration::AspectRatio::Expand, "Expand"},
    {Configuration::AspectRatio::Manual, "Manual"},
};
constexpr std::pair<Configuration::Upscale2D, std::string_view> Upscale2DNames[] = {
    {Configuration::Upscale2D::Original, "Original"},
    {Configuration::Upscale2D::ScaledOnly, "ScaledOnly"},
    {Configuration::Upscale2D::All, "All"},
};
constexpr std::pair<Configuration::RefreshRate, std::string_view> RefreshRateNames[] = {
    {Configuration::RefreshRate::Original, "Original"},
    {Configuration::RefreshRate::Display, "Display"},
    {Configuration::RefreshRate::Manual, "Manual"},
};
constexpr std::pair<Configuration::InternalColorFormat, std::string_view> InternalColorFormatNames[] = {
    {Configuration::InternalColorFormat::Standard, "Standard"},
    {Configuration::InternalColorFormat::High, "High"},
    {Configuration::InternalColorFormat::Automatic, "Automatic"},
};
constexpr std::pair<Configuration::HardwareResolve, std::string_view> HardwareResolveNames[] = {
    {Configuration::HardwareResolve::Disabled, "Disabled"},
    {Configuration::HardwareResolve::Enabled, "Enabled"},
    {Configuration::HardwareResolve::Automatic, "Automatic"},
};

// A value outside the table is written as the first row's string.
template <typename Enum, size_t N>
std::string_view enumName(const std::pair<Enum, std::string_view> (&table)[N], Enum value) {
    for (const auto& [entry, name] : table) {
        if (entry == value) {
            return name;
        }
    }
    return table[0].second;
}

// A string of the table gives its value; anything else gives the first row's value.
template <typename Enum, size_t N>
Enum enumValue(const std::pair<Enum, std::string_view> (&table)[N], const nlohmann::json& json) {
    // The match is exact, so it is case-sensitive. Non-strings such as numbers or null, and
    // unmatched strings, fall through to row 0: "vulkan" or 1 for graphicsAPI gives D3D12, not the
    // record's default.
    if (json.is_string()) {
        const std::string& text = json.get_ref<const std::string&>();
        for (const auto& [entry, name] : table) {
            if (name == text) {
                return entry;
            }
        }
    }
    return table[0].first;
}

// A missing key leaves value untouched. A key that is present but unknown still overwrites value
// with row 0's value, so a bad entry does not behave like an absent one.
template <typename Enum, size_t N>
void readEnum(const nlohmann::json& object, const char* key, const std::pair<Enum, std::string_view> (&table)[N],
              Enum& value) {
    auto it = object.find(key);
    if (it != object.end()) {
        value = enumValue(table, *it);
    }
}

// Throws the library's own exception type, with the key added to the message.
// readUserConfiguration catches it through nlohmann::json::exception like any parse error.
[[noreturn]] void throwTypeError(const char* key, const nlohmann::json& value, const char* expected) {
    throw nlohmann::json::type_error::create(
        302, std::string("type must be ") + expected + ", but is " + value.type_name() + " (key \"" + key + "\")",
        &value);
}

// Any JSON number; a floating-point value is truncated towards zero. Values beyond the
// 32-bit range saturate instead of wrapping around.
void readInt(const nlohmann::json& object, const char* key, int32_t& value) {
    auto it = object.find(key);
    if (it == object.end()) {
        return;
    }
    constexpr int32_t lowest = std::numeric_limits<int32_t>::min();
    constexpr int32_t highest = std::numeric_limits<int32_t>::max();
    // nlohmann::json also reports unsigned values as is_number_integer, so the unsigned case must
    // be tested first. That way large values are compared as uint64_t: 4000000000 saturates to
    // 2147483647.
    if (it->is_number_unsigned()) {
        const uint64_t number = it->get<uint64_t>();
        value = number > uint64_t(highest) ? highest : int32_t(number);
    } else if (it->is_number_integer()) {
        const int64_t number = it->get<int64_t>();
        value = int32_t(std::clamp<int64_t>(number, lowest, highest));
    } else if (it->is_number_float()) {
        // Truncation happens before clamping: 3.9 gives 3, -3.9 gives -3, and 1e12 gives
        // 2147483647. NaN is tested separately because std::clamp would pass NaN through, and NaN
        // has no int32_t value.
        const double number = std::trunc(it->get<double>());
        if (std::isnan(number)) {
            value = 0;
        } else {
            value = int32_t(std::clamp<double>(number, lowest, highest));
        }
    } else {
        throwTypeError(key, *it, "number");
    }
}

// Integers are accepted and converted to double. Strings, booleans and null throw.
void readDouble(const nlohmann::json& object, const char* key, double& value) {
    auto it = object.find(key);
    if (it == object.end()) {
        return;
    }
    if (!it->is_number()) {
        throwTypeError(key, *it, "number");
    }
    value = it->get<double>();
}

// Only true and false are accepted. 0 and 1 throw a type error like any other non-boolean.
void readBool(const nlohmann::json& object, const char* key, bool& value) {
    auto it = object.find(key);
    if (it == object.end()) {
        return;
    }
    if (!it->is_boolean()) {
        throwTypeError(key, *it, "boolean");
    }
    value = it->get<bool>();
}

// Clamps through the underlying integer values of low and high, so a value outside the enum
// collapses to the nearer end rather than to a default.
template <typename Enum> void clampEnum(Enum& value, Enum low, Enum high) {
    value = Enum(std::clamp(int32_t(value), int32_t(low), int32_t(high)));
}

} // namespace

// Metal is noted before clamping so that a record asking for it ends with Automatic.
// isGraphicsAPISupported reports Metal as the only unsupported choice.
void UserConfiguration::validate() {
    const bool wasMetal = graphicsAPI == GraphicsAPI::Metal;
    clampEnum(graphicsAPI, GraphicsAPI::D3D12, GraphicsAPI::Automatic);
    clampEnum(resolution, Resolution::Original, Resolution::Manual);
    displayBuffering = std::clamp(displayBuffering, 0, 1);
    clampEnum(antialiasing, Antialiasing::None, Antialiasing::MSAA8X);
    // resolutionMultiplier may be as low as 0, while downsampleMultiplier stays at least 1. Both
    // are capped at 32.
    resolutionMultiplier = std::clamp(resolutionMultiplier, 0.0, 32.0);
    downsampleMultiplier = std::clamp(downsampleMultiplier, 1, 32);
    clampEnum(filtering, Filtering::Nearest, Filtering::AntiAliasedPixelScaling);
    clampEnum(aspectRatio, AspectRatio::Original, AspectRatio::Manual);
    // Both aspect targets are kept between MinimumAspectTarget and 100. refreshRateTarget below is
    // kept between 10 and 1000.
    aspectTarget = std::clamp(aspectTarget, MinimumAspectTarget, 100.0);
    clampEnum(extAspectRatio, AspectRatio::Original, AspectRatio::Manual);
    extAspectTarget = std::clamp(extAspectTarget, MinimumAspectTarget, 100.0);
    clampEnum(upscale2D, Upscale2D::Original, Upscale2D::All);
    clampEnum(refreshRate, RefreshRate::Original, RefreshRate::Manual);
    refreshRateTarget = std::clamp(refreshRateTarget, 10, 1000);
    clampEnum(internalColorFormat, InternalColorFormat::Standard, InternalColorFormat::Automatic);
    clampEnum(hardwareResolve, HardwareResolve::Disabled, HardwareResolve::Automatic);
    if (wasMetal) {
        graphicsAPI = GraphicsAPI::Automatic;
    }
}

uint32_t UserConfiguration::msaaSampleCount() const {
    return antialiasingSampleCount(antialiasing);
}

// Every value other than the three MSAA entries counts as one sample, including None and values
// outside the enum.
uint32_t UserConfiguration::antialiasingSampleCount(Antialiasing antialiasing) {
    switch (antialiasing) {
    case Antialiasing::MSAA2X: return 2;
    case Antialiasing::MSAA4X: return 4;
    case Antialiasing::MSAA8X: return 8;
    default: return 1;
    }
}

bool UserConfiguration::isGraphicsAPISupported(GraphicsAPI graphicsAPI) {
    return graphicsAPI != GraphicsAPI::Metal;
}

// Replaces whatever json held with a fresh object. Enums are written by name and the other fields
// as JSON numbers or booleans, under the same keys from_json reads.
void to_json(nlohmann::json& json, const UserConfiguration& c) {
    json = nlohmann::json::object();
    json["graphicsAPI"] = enumName(GraphicsAPINames, c.graphicsAPI);
    json["resolution"] = enumName(ResolutionNames, c.resolution);
    json["displayBuffering"] = c.displayBuffering;
    json["antialiasing"] = enumName(AntialiasingNames, c.antialiasing);
    json["resolutionMultiplier"] = c.resolutionMultiplier;
    json["downsampleMultiplier"] = c.downsampleMultiplier;
    json["filtering"] = enumName(FilteringNames, c.filtering);
    json["aspectRatio"] = enumName(AspectRatioNames, c.aspectRatio);
    json["aspectTarget"] = c.aspectTarget;
    json["extAspectRatio"] = enumName(AspectRatioNames, c.extAspectRatio);
    json["extAspectTarget"] = c.extAspectTarget;
    json["upscale2D"] = enumName(Upscale2DNames, c.upscale2D);
    json["threePointFiltering"] = c.threePointFiltering;
    json["refreshRate"] = enumName(RefreshRateNames, c.refreshRate);
    json["refreshRateTarget"] = c.refreshRateTarget;
    json["internalColorFormat"] = enumName(InternalColorFormatNames, c.internalColorFormat);
    json["hardwareResolve"] = enumName(HardwareResolveNames, c.hardwareResolve);
    json["idleWorkActive"] = c.idleWorkActive;
    json["developerMode"] = c.developerMode;
}

// A non-object is rejected before c is touched. A type error from any reader propagates with c
// already reset and partly filled; readUserConfiguration reads into a local record, so its caller
// never sees that partial state.
void from_json(const nlohmann::json& json, UserConfiguration& c) {
    if (!json.is_object()) {
        throw nlohmann::json::type_error::create(302, std::string("type must be object, but is ") + json.type_name(),
                                                 &json);
    }
    // Missing keys take their defaults, not the record's previous values.
    c = UserConfiguration();
    readEnum(json, "graphicsAPI", GraphicsAPINames, c.graphicsAPI);
    readEnum(json, "resolution", ResolutionNames, c.resolution);
    readInt(json, "displayBuffering", c.displayBuffering);
    readEnum(json, "antialiasing", AntialiasingNames, c.antialiasing);
    readDouble(json, "resolutionMultiplier", c.resolutionMultiplier);
    readInt(json, "downsampleMultiplier", c.downsampleMultiplier);
    readEnum(json, "filtering", FilteringNames, c.filtering);
    readEnum(json, "aspectRatio", AspectRatioNames, c.aspectRatio);
    readDouble(json, "aspectTarget", c.aspectTarget);
    readEnum(json, "extAspectRatio", AspectRatioNames, c.extAspectRatio);
    readDouble(json, "extAspectTarget", c.extAspectTarget);
    readEnum(json, "upscale2D", Upscale2DNames, c.upscale2D);
    readBool(json, "threePointFiltering", c.threePointFiltering);
    readEnum(json, "refreshRate", RefreshRateNames, c.refreshRate);
    readInt(json, "refreshRateTarget", c.refreshRateTarget);
    readEnum(json, "internalColorFormat", InternalColorFormatNames, c.internalColorFormat);
    readEnum(json, "hardwareResolve", HardwareResolveNames, c.hardwareResolve);
    readBool(json, "idleWorkActive", c.idleWorkActive);
    readBool(json, "developerMode", c.developerMode);
}

// On any JSON error the caller's record becomes the default and false is returned. A valid object
// without "configuration" also yields defaults but returns true. Nothing is clamped here. Only
// bad() is tested, so reaching end-of-file still counts as success.
bool readUserConfiguration(UserConfiguration& configuration, std::istream& stream) {
    UserConfiguration result;
    try {
        nlohmann::json root;
        // Not strict: text after the first complete value is left unread.
        stream >> root;
        if (!root.is_object()) {
            throw nlohmann::json::type_error::create(
                302, std::string("type must be object, but is ") + root.type_name(), &root);
        }
        auto it = root.find("configuration");
        if (it != root.end()) {
            // get<UserConfiguration> reaches from_json above through argument-dependent lookup.
            result = it->get<UserConfiguration>();
        }
    } catch (const nlohmann::json::exception& e) {
        std::fprintf(stderr, "JSON parsing error: %s\n", e.what());
        configuration = UserConfiguration();
        return false;
    }
    // The caller's record is assigned only after parsing finished without an exception.
    configuration = result;
    return !stream.bad();
}

// Writes {"configuration": {...}} with four-space indentation and a trailing newline, then
// flushes. Success means only that the stream's bad bit is clear.
bool writeUserConfiguration(const UserConfiguration& configuration, std::ostream& stream) {
    nlohmann::json root = nlohmann::json::object();
    root["configuration"] = configuration;
    stream << root.dump(4) << '\n';
    stream.flush();
    return !stream.bad();
}

} // namespace Kova
