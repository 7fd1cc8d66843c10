#pragma once

// The renderer's user settings, their valid ranges and their JSON file "kova.json", and
// the two small records of emulation and enhancement switches that are never stored.

#include <cstdint>
#include <iosfwd>

#include <nlohmann/json_fwd.hpp>

namespace Kova {

struct UserConfiguration {
    enum class GraphicsAPI : int32_t { D3D12 = 0, Vulkan = 1, Metal = 2, Automatic = 3 };
    enum class Resolution : int32_t { Original = 0, WindowIntegerScale = 1, Manual = 2 };
    enum class Antialiasing : int32_t { None = 0, MSAA2X = 1, MSAA4X = 2, MSAA8X = 3 };
    enum class Filtering : int32_t { Nearest = 0, Linear = 1, AntiAliasedPixelScaling = 2 };
    enum class AspectRatio : int32_t { Original = 0, Expand = 1, Manual = 2 };
    enum class Upscale2D : int32_t { Original = 0, ScaledOnly = 1, All = 2 };
    enum class RefreshRate : int32_t { Original = 0, Display = 1, Manual = 2 };
    enum class InternalColorFormat : int32_t { Standard = 0, High = 1, Automatic = 2 };
    enum class HardwareResolve : int32_t { Disabled = 0, Enabled = 1, Automatic = 2 };

    // 16/9 computed in single precision, widened.
    static constexpr double DefaultAspectTarget = double(16.0f / 9.0f);
    // The lower bound of both aspect targets: 0.1 in single precision, widened.
    static constexpr double MinimumAspectTarget = double(0.1f);

    GraphicsAPI graphicsAPI = GraphicsAPI::Automatic;
    Resolution resolution = Resolution::WindowIntegerScale;
    int32_t displayBuffering = 0;
    Antialiasing antialiasing = Antialiasing::None;
    double resolutionMultiplier = 2.0;
    int32_t downsampleMultiplier = 1;
    Filtering filtering = Filtering::AntiAliasedPixelScaling;
    AspectRatio aspectRatio = AspectRatio::Original;
    double aspectTarget = DefaultAspectTarget;
    AspectRatio extAspectRatio = AspectRatio::Original;
    double extAspectTarget = DefaultAspectTarget;
    Upscale2D upscale2D = Upscale2D::ScaledOnly;
    bool threePointFiltering = true;
    RefreshRate refreshRate = RefreshRate::Original;
    int32_t refreshRateTarget = 60;
    InternalColorFormat internalColorFormat = InternalColorFormat::Automatic;
    HardwareResolve hardwareResolve = HardwareResolve::Automatic;
    bool idleWorkActive = true;
    bool developerMode = false;

    UserConfiguration() = default;

    // Clamps every field into its range; Metal becomes Automatic.
    void validate();
    uint32_t msaaSampleCount() const;

    static uint32_t antialiasingSampleCount(Antialiasing antialiasing);
    static bool isGraphicsAPISupported(GraphicsAPI graphicsAPI);
    // Automatic gives Direct3D 12 on Windows, Vulkan under Wine and on every other
    // platform; any other value is returned unchanged.
    static GraphicsAPI resolveGraphicsAPI(GraphicsAPI graphicsAPI);

    friend bool operator==(const UserConfiguration&, const UserConfiguration&) = default;
};

void to_json(nlohmann::json& json, const UserConfiguration& configuration);
void from_json(const nlohmann::json& json, UserConfiguration& configuration);

// Reads the file's text; on any JSON error prints "JSON parsing error: %s\n", leaves the
// defaults and returns false. The read does not validate.
bool readUserConfiguration(UserConfiguration& configuration, std::istream& stream);
// Writes the file's text with 4-space indentation; false when the stream failed.
bool writeUserConfiguration(const UserConfiguration& configuration, std::ostream& stream);

struct EmulatorConfiguration {
    // Dither
    bool postBlendNoise = true;
    bool postBlendNoiseNegative = false;
    // Framebuffer
    bool renderToRAM = true;
    bool copyWithGPU = true;
};

struct EnhancementConfiguration {
    enum class PresentationMode : int32_t { Console = 0, SkipBuffering = 1, PresentEarly = 2 };

    // framebuffer
    bool reinterpretFixULS = true;
    // presentation
    PresentationMode presentationMode = PresentationMode::SkipBuffering;
    bool removeBlackBorders = true;
    // rect
    bool fixRectLR = true;
    // F3DEX
    bool forceBranch = false;
    // S2DEX
    bool fixBilerpMismatch = true;
    bool framebufferFastPath = true;
    // textures
    bool scaleLOD = false;
};

} // namespace Kova
