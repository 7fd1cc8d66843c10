#pragma once
// Presets: named records that adjust how the renderer draws, read from and written to JSON.
// A draw-call preset recognises draw calls by their textures and render modes and names a
// material preset; a material preset overrides material parameters of those draw calls and
// may place the lights of a light preset around them; a light preset is a named set of
// lights; a scene preset holds the frame-wide lighting and exposure values.
#include <array>
#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include <kova/math.h>
#include <kova/workload.h>

namespace Kova {

// One light, as presets carry it and as the workload's light list holds it.
using LightDescription = SceneLight;
// The material parameters of a draw call, with the bits that say which ones a preset sets.
using MaterialDescription = MaterialRecord;

// JSON forms of the preset vectors: arrays of three (or four) numbers in component order.
// Reading takes the first components with checked access and ignores further elements.
nlohmann::json vectorToJson(const float3& v);
nlohmann::json vectorToJson(const float4& v);
float3 jsonToFloat3(const nlohmann::json& value);
float4 jsonToFloat4(const nlohmann::json& value);

class PresetBase {
public:
    PresetBase() = default;
    PresetBase(const PresetBase&) = default;
    PresetBase& operator=(const PresetBase&) = default;
    virtual ~PresetBase() = default;

    // Reads "enabled" (default false) from a JSON object; derived kinds return false when a
    // required member is missing. The JSON library's exceptions propagate.
    virtual bool readJson(const nlohmann::json& value);
    // Writes the preset's keys into `value` (null becomes an object; other keys stay).
    virtual bool writeJson(nlohmann::json& value) const;

    bool enabled = false;
};

// The identity of a recorded draw call: its first eight TMEM hashes (0 for none or for a
// framebuffer tile), combine and other-mode words and geometry mode. The hash covers the
// 84 bytes of these fields.
struct DrawCallKey {
    static constexpr uint32_t HashCount = 8;
    static constexpr size_t HashedBytes = 84;

    uint64_t tmemHashes[HashCount] = {};
    uint32_t combineL = 0;
    uint32_t combineH = 0;
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;

    // True when every non-zero hash of this key appears in `other` before its first empty slot.
    bool hashesFoundIn(const DrawCallKey& other) const;
    // XXH3-64 (seed 0) of the hashed bytes.
    uint64_t hash() const;
    bool operator==(const DrawCallKey& other) const = default;
};

// The tests a draw-call preset makes (attribute bits 7 Combine, 8 Texture, 9 OtherMode and
// 11 GeometryMode) and the bits the mode tests compare.
struct DrawCallMask {
    uint32_t otherModeL = 0;
    uint32_t otherModeH = 0;
    uint32_t geometryMode = 0;
    uint64_t attribute = 0;
    bool operator==(const DrawCallMask& other) const = default;
};

DrawCallKey makeDrawCallKey(const DrawCall& call, const std::vector<DrawCallTileRecord>& callTiles);

class PresetDrawCall : public PresetBase {
public:
    bool readJson(const nlohmann::json& value) override;
    bool writeJson(nlohmann::json& value) const override;
    // False while disabled; otherwise every test the mask switches on holds.
    bool matches(const DrawCallKey& drawKey) const;

    DrawCallKey key;
    DrawCallMask mask;
    std::string materialPresetName;
};

class PresetMaterial : public PresetBase {
public:
    bool readJson(const nlohmann::json& value) override;
    bool writeJson(nlohmann::json& value) const override;

    MaterialDescription description;
    std::string lightPresetName;
    float lightPrimColorTint = 0.0f;
    float lightPrimAlphaAttenuation = 0.0f;
    float lightEnvColorTint = 0.0f;
    float lightEnvAlphaAttenuation = 0.0f;
    float lightScale = 1.0f;
    bool interpolationEnabled = true;
};

// Copies the fields that `preset` enables into `material`.
void applyMaterialDescription(const MaterialDescription& preset, MaterialDescription& material);
// The light of a material preset's light preset placed around a draw call: tinted by its
// colours, moved to and scaled around `translation`, its radius shrunk by their alphas.
LightDescription placeLight(const LightDescription& light, const PresetMaterial& preset, const RDPParams& params,
                            const float3& translation);

class PresetLights : public PresetBase {
public:
    struct Light {
        LightDescription description;
        bool enabled = false;
    };

    // Adds to (or overwrites in) the lights already held.
    bool readJson(const nlohmann::json& value) override;
    // Appends one entry per light to the "lights" array.
    bool writeJson(nlohmann::json& value) const override;

    std::map<std::string, Light> lights;
};

// The light every field of a light entry's description defaults to.
LightDescription defaultLightDescription();

class PresetScene : public PresetBase {
public:
    PresetScene();
    bool readJson(const nlohmann::json& value) override;
    bool writeJson(nlohmann::json& value) const override;

    bool estimateAmbientLight = true;
    float ambientLightIntensity = 0.03f;
    // Colours: three components, the fourth kept 0.
    float4 ambientBaseColor;
    float4 ambientNoGIColor;
    float4 eyeLightDiffuseColor;
    float4 eyeLightSpecularColor;
    float giDiffuseStrength = 0.0f;
    float giBackgroundStrength = 0.0f;
    float tonemapExposure = 0.0f;
    float tonemapWhite = 0.0f;
    float tonemapBlack = 0.0f;
    float minLuminance = 0.0f;
    float luminanceRange = 0.0f;
    float lumaUpdateTime = 0.0f;
};

// Preset maps keyed by name, in byte order of the names.
using LightPresetMap = std::map<std::string, PresetLights>;
using MaterialPresetMap = std::map<std::string, PresetMaterial>;
using ScenePresetMap = std::map<std::string, PresetScene>;

// The draw-call presets and what they resolved to. Each distinct key hash is resolved
// once; the caches only grow, so later preset changes do not reach resolved keys.
class PresetDrawCallLibrary {
public:
    // Indices into materialsInUse of the material presets that apply to the key, in the
    // order of the matching draw-call presets' names. Valid until the next call.
    std::span<const uint32_t> findMaterialPresets(const DrawCallKey& key, const MaterialPresetMap& materialPresets);

    std::map<std::string, PresetDrawCall> presets;
    std::vector<PresetMaterial> materialsInUse;
    std::unordered_map<std::string, uint32_t> materialIndexByName;
    // Per key hash, its material indices in order of insertion.
    std::unordered_map<uint64_t, std::vector<uint32_t>> materialIndicesByKey;
    std::unordered_map<uint64_t, bool> resolvedKeys;
};

// What the draw-call library window edits.
class PresetDrawCallEditor {
public:
    PresetDrawCallEditor();
    // Starts editing a preset for the draw call of that key: every mask bit set, the window
    // asked to open.
    void editDrawCall(const DrawCallKey& key);

    std::array<char, 32> newPresetLabel{};
    std::array<char, 32> deletePresetLabel{};
    std::array<std::string, 2> textFields;
    std::array<char, 257> nameBuffer{};
    std::wstring path;
    std::array<char, 32> windowName{};
    PresetDrawCall preset;
    bool openRequested = false;
    bool secondFlag = false;
};

} // namespace Kova
