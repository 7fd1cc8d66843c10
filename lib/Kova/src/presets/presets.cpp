// The preset base, the JSON vector forms, and the material, light and scene presets.
#include <kova/presets.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "preset_numbers.h"

namespace Kova {

using nlohmann::json;
using namespace preset_numbers;

namespace {

float3 presetFloat3(const json& object, const char* key, const float3& fallback) {
    // Returns the fallback only when `member` finds no key. When the key is present,
    // `jsonToFloat3` reads elements 0 to 2 with `at()`, so a value that is present but too short
    // throws instead of falling back.
    const json* value = member(object, key);
    return value == nullptr ? fallback : jsonToFloat3(*value);
}

float4 presetFloat4(const json& object, const char* key, const float4& fallback) {
    // Works the same as `presetFloat3` but reads four elements. A present array with fewer than
    // four entries throws from `at()` instead of using the fallback.
    const json* value = member(object, key);
    return value == nullptr ? fallback : jsonToFloat4(*value);
}

// One row of the material description: its key, the bit that applies it, where it lies in
// the record and its reading default.
struct MaterialField {
    // The kind sets both how the JSON value is read and written and how many bytes
    // `materialFieldSize` copies. `Unsigned` lands in that function's default branch, so it copies
    // `sizeof(float)` bytes.
    enum Kind { Float, Vector3, Vector4, Unsigned };
    const char* key;
    // Index of the bit in `enabledAttributes` that `applyMaterialDescription` tests before copying
    // this field. Bits need not follow table order: the first row uses bit 17.
    uint32_t bit;
    // The offset is taken with `offsetof` on `MaterialRecord` but applied to the bytes of a
    // `MaterialDescription`. Each tabled member must therefore sit at the same offset in both
    // types.
    size_t offset;
    Kind kind;
    // Only `x` is used for `Float`, `xyz` for `Vector3` and all four for `Vector4`. The reader
    // ignores it for `Unsigned` and uses 0.
    float4 fallback;
};

// Stringizes the member name, so the JSON key is exactly the C++ member name. The trailing
// arguments become the `float4` fallback.
#define KOVA_MATERIAL_FIELD(name, bit, kind, ...)                                                                      \
    MaterialField {                                                                                                    \
#name, bit, offsetof(MaterialRecord, name), MaterialField::kind, float4 {                                      \
            __VA_ARGS__                                                                                                \
        }                                                                                                              \
    }
// Reading, writing and applying all walk this one table. A new row is therefore picked up by all
// three, and it needs its own bit if it is to be enabled separately from the others.
const MaterialField MaterialFields[] = {
    KOVA_MATERIAL_FIELD(rspLightDiffuseMix, 17, Float, 0, 0, 0, 0),
    KOVA_MATERIAL_FIELD(ignoreNormalFactor, 0, Float, 0, 0, 0, 0),
    KOVA_MATERIAL_FIELD(uvDetailScale, 1, Float, 0, 0, 0, 0),
    KOVA_MATERIAL_FIELD(reflectionFactor, 2, Float, 0, 0, 0, 0),
    KOVA_MATERIAL_FIELD(reflectionFresnelFactor, 3, Float, 0, 0, 0, 0),
    KOVA_MATERIAL_FIELD(roughnessFactor, 4, Float, 0, 0, 0, 0),
    KOVA_MATERIAL_FIELD(refractionFactor, 5, Float, 0, 0, 0, 0),
    KOVA_MATERIAL_FIELD(shadowCatcherFactor, 6, Float, 0, 0, 0, 0),
    KOVA_MATERIAL_FIELD(specularColor, 7, Vector3, 1, 1, 1, 0),
    KOVA_MATERIAL_FIELD(specularExponent, 8, Float, 1, 0, 0, 0),
    KOVA_MATERIAL_FIELD(solidAlphaMultiplier, 9, Float, 1, 0, 0, 0),
    KOVA_MATERIAL_FIELD(shadowAlphaMultiplier, 10, Float, 1, 0, 0, 0),
    KOVA_MATERIAL_FIELD(depthOrderBias, 11, Float, 0, 0, 0, 0),
    KOVA_MATERIAL_FIELD(depthDecalBias, 18, Float, 0, 0, 0, 0),
    KOVA_MATERIAL_FIELD(shadowRayBias, 13, Float, 0, 0, 0, 0),
    KOVA_MATERIAL_FIELD(selfLight, 14, Vector3, 0, 0, 0, 0),
    KOVA_MATERIAL_FIELD(lightGroupMaskBits, 15, Unsigned, 0, 0, 0, 0),
    KOVA_MATERIAL_FIELD(diffuseColorMix, 16, Vector4, 0, 0, 0, 0),
};
#undef KOVA_MATERIAL_FIELD

size_t materialFieldSize(MaterialField::Kind kind) {
    // For example, a `Vector4` row copies `sizeof(float4)` bytes and a `Float` row copies
    // `sizeof(float)`.
    switch (kind) {
    case MaterialField::Vector3: return sizeof(float3);
    case MaterialField::Vector4: return sizeof(float4);
    default: return sizeof(float);
    }
}

// Starts from a default-constructed description and overwrites each tabled field at its offset
// through `memcpy`. A missing key takes the row fallback, so an absent `specularColor` becomes (1,
// 1, 1).
MaterialDescription readMaterialDescription(const json& object) {
    MaterialDescription description;
    auto* bytes = reinterpret_cast<uint8_t*>(&description);
    for (const MaterialField& field : MaterialFields) {
        uint8_t* target = bytes + field.offset;
        switch (field.kind) {
        case MaterialField::Float: {
            const float v = single(object, field.key, field.fallback.x);
            std::memcpy(target, &v, sizeof(v));
            break;
        }
        case MaterialField::Vector3: {
            const float3 v =
                presetFloat3(object, field.key, float3(field.fallback.x, field.fallback.y, field.fallback.z));
            std::memcpy(target, &v, sizeof(v));
            break;
        }
        case MaterialField::Vector4: {
            const float4 v = presetFloat4(object, field.key, field.fallback);
            std::memcpy(target, &v, sizeof(v));
            break;
        }
        case MaterialField::Unsigned: {
            // Unlike the other kinds, this ignores the row fallback and defaults to 0 when the key
            // is missing.
            const uint32_t v = word(object, field.key, 0);
            std::memcpy(target, &v, sizeof(v));
            break;
        }
        }
    }
    // `enabledAttributes` is not a table row, so it is read on its own. When absent it is 0, and
    // `applyMaterialDescription` then copies nothing.
    description.enabledAttributes = word(object, "enabledAttributes", 0);
    return description;
}

// Writes every tabled field whatever its enable bit. Values of disabled fields therefore survive a
// write followed by a read.
json materialDescriptionToJson(const MaterialDescription& description) {
    json object = json::object();
    const auto* bytes = reinterpret_cast<const uint8_t*>(&description);
    for (const MaterialField& field : MaterialFields) {
        const uint8_t* source = bytes + field.offset;
        switch (field.kind) {
        case MaterialField::Float: {
            float v;
            std::memcpy(&v, source, sizeof(v));
            // Floats are widened to double for the JSON number. Reading them back goes through
            // `single`.
            object[field.key] = double(v);
            break;
        }
        case MaterialField::Vector3: {
            float3 v;
            std::memcpy(&v, source, sizeof(v));
            object[field.key] = vectorToJson(v);
            break;
        }
        case MaterialField::Vector4: {
            float4 v;
            std::memcpy(&v, source, sizeof(v));
            object[field.key] = vectorToJson(v);
            break;
        }
        case MaterialField::Unsigned: {
            uint32_t v;
            std::memcpy(&v, source, sizeof(v));
            object[field.key] = v;
            break;
        }
        }
    }
    // Written outside the loop because it has no row in `MaterialFields`. This mirrors the reader.
    object["enabledAttributes"] = description.enabledAttributes;
    return object;
}

// Multiplies both colours of a light, component by component, by 1 + t (c - 1).
void tintLight(LightDescription& light, float t, const float4& color) {
    // The negated test returns early for zero, negative and NaN `t`, so the light is left
    // unchanged in all three cases.
    if (!(t > 0.0f)) {
        return;
    }
    for (int i = 0; i < 3; i++) {
        // Example: with `t` = 0.5 and a channel of 0.2, the factor is 1 + 0.5 × (0.2 − 1) = 0.6.
        // With `t` = 1 the factor is the channel itself. The colour's `w` is never read.
        const float factor = 1.0f + t * (color[i] - 1.0f);
        light.diffuseColor[i] *= factor;
        light.specularColor[i] *= factor;
    }
}

// Shrinks the radius by 1 + a (alpha - 1); a factor below 0 (a above 1 with a low alpha)
// would make the radius negative, so it stops at 0.
void attenuateLight(LightDescription& light, float a, float alpha) {
    // Zero, negative and NaN `a` all skip the change, as in `tintLight`.
    if (!(a > 0.0f)) {
        return;
    }
    // Example: `a` = 0.5 and `alpha` = 0.5 give a factor of 0.75. `a` = 2 and `alpha` = 0.25 give
    // −0.5, which is clamped so the radius becomes 0.
    light.attenuationRadius *= std::max(0.0f, 1.0f + a * (alpha - 1.0f));
}

LightDescription readLightDescription(const json& object) {
    // Each missing key falls back to the value from `defaultLightDescription`, so an empty object
    // yields exactly the default light.
    const LightDescription fallback = defaultLightDescription();
    LightDescription light;
    light.position = presetFloat3(object, "position", fallback.position);
    light.direction = presetFloat3(object, "direction", fallback.direction);
    light.attenuationRadius = single(object, "attenuationRadius", fallback.attenuationRadius);
    light.pointRadius = single(object, "pointRadius", fallback.pointRadius);
    light.spotFalloffCosine = single(object, "spotFalloffCosine", fallback.spotFalloffCosine);
    light.spotMaxCosine = single(object, "spotMaxCosine", fallback.spotMaxCosine);
    light.diffuseColor = presetFloat3(object, "diffuseColor", fallback.diffuseColor);
    light.specularColor = presetFloat3(object, "specularColor", fallback.specularColor);
    light.shadowOffset = single(object, "shadowOffset", fallback.shadowOffset);
    light.attenuationExponent = single(object, "attenuationExponent", fallback.attenuationExponent);
    light.flickerIntensity = single(object, "flickerIntensity", fallback.flickerIntensity);
    light.groupBits = word(object, "groupBits", fallback.groupBits);
    return light;
}

json lightDescriptionToJson(const LightDescription& light) {
    // Writes the same twelve keys that `readLightDescription` reads. Vectors become arrays and
    // scalars become doubles.
    json object = json::object();
    object["position"] = vectorToJson(light.position);
    object["direction"] = vectorToJson(light.direction);
    object["diffuseColor"] = vectorToJson(light.diffuseColor);
    object["attenuationRadius"] = double(light.attenuationRadius);
    object["pointRadius"] = double(light.pointRadius);
    object["spotFalloffCosine"] = double(light.spotFalloffCosine);
    object["spotMaxCosine"] = double(light.spotMaxCosine);
    object["specularColor"] = vectorToJson(light.specularColor);
    object["shadowOffset"] = double(light.shadowOffset);
    object["attenuationExponent"] = double(light.attenuationExponent);
    object["flickerIntensity"] = double(light.flickerIntensity);
    object["groupBits"] = light.groupBits;
    return object;
}

// A member that must be present: its absence (or a non-object holder) is the library's
// type error, as reading a null of the wrong type would be.
json requiredMember(const json& object, const char* key) {
    return object.value(key, json());
}

void readLightEntry(const json& entry, std::map<std::string, PresetLights::Light>& lights) {
    // `name` must exist and be a string, or `get` throws. An empty name makes the whole entry be
    // skipped before its description or `enabled` flag is looked at.
    const std::string name = requiredMember(entry, "name").get<std::string>();
    if (name.empty()) {
        return;
    }
    PresetLights::Light light;
    light.description = readLightDescription(requiredMember(entry, "description"));
    light.enabled = requiredMember(entry, "enabled").get<bool>();
    // Assignment by name means a later entry with a duplicate name replaces the earlier one.
    lights[name] = light;
}

} // namespace

json vectorToJson(const float3& v) {
    // Three-element array of doubles, the form that `jsonToFloat3` reads back.
    return json::array({double(v.x), double(v.y), double(v.z)});
}

json vectorToJson(const float4& v) {
    return json::array({double(v.x), double(v.y), double(v.z), double(v.w)});
}

float3 jsonToFloat3(const json& value) {
    // Reads elements 0 to 2 with bounds-checked `at()`. Extra elements are ignored and missing
    // ones throw.
    return {single(value.at(0)), single(value.at(1)), single(value.at(2))};
}

float4 jsonToFloat4(const json& value) {
    return {single(value.at(0)), single(value.at(1)), single(value.at(2)), single(value.at(3))};
}

bool PresetBase::readJson(const json& value) {
    // A missing `enabled` key gives false. This reader never fails, so the derived readers' check
    // on it never stops them.
    enabled = value.value("enabled", false);
    return true;
}

bool PresetBase::writeJson(json& value) const {
    value["enabled"] = enabled;
    return true;
}

bool PresetMaterial::readJson(const json& value) {
    // Returns false only when `description` is missing. By then `enabled` has already been set,
    // and the remaining members are left as they were.
    if (!PresetBase::readJson(value)) {
        return false;
    }
    const auto it = value.find("description");
    if (it == value.end()) {
        return false;
    }
    description = readMaterialDescription(*it);
    lightPresetName = value.value("lightPresetName", std::string());
    // A tint or attenuation of 0 disables that step in `placeLight`, because `tintLight` and
    // `attenuateLight` return early when the strength is not positive.
    lightPrimColorTint = single(value, "lightPrimColorTint", 0.0f);
    lightPrimAlphaAttenuation = single(value, "lightPrimAlphaAttenuation", 0.0f);
    lightEnvColorTint = single(value, "lightEnvColorTint", 0.0f);
    lightEnvAlphaAttenuation = single(value, "lightEnvAlphaAttenuation", 0.0f);
    // A default scale of 1 leaves the light's position and radius unscaled.
    lightScale = single(value, "lightScale", 1.0f);
    interpolationEnabled = value.value("interpolationEnabled", true);
    return true;
}

// Writes every member unconditionally, so `readJson` can read the output back with no defaults
// applied.
bool PresetMaterial::writeJson(json& value) const {
    if (!PresetBase::writeJson(value)) {
        return false;
    }
    value["description"] = materialDescriptionToJson(description);
    value["lightPresetName"] = lightPresetName;
    value["lightPrimColorTint"] = double(lightPrimColorTint);
    value["lightPrimAlphaAttenuation"] = double(lightPrimAlphaAttenuation);
    value["lightEnvColorTint"] = double(lightEnvColorTint);
    value["lightEnvAlphaAttenuation"] = double(lightEnvAlphaAttenuation);
    value["lightScale"] = double(lightScale);
    value["interpolationEnabled"] = interpolationEnabled;
    return true;
}

// Copies only the fields whose bit is set in the preset's `enabledAttributes`. For example, 0x90
// (bits 4 and 7) copies `roughnessFactor` and `specularColor`. The `enabledAttributes` value
// itself is not copied into `material`.
void applyMaterialDescription(const MaterialDescription& preset, MaterialDescription& material) {
    const auto* source = reinterpret_cast<const uint8_t*>(&preset);
    auto* target = reinterpret_cast<uint8_t*>(&material);
    for (const MaterialField& field : MaterialFields) {
        if ((preset.enabledAttributes & (1u << field.bit)) != 0) {
            std::memcpy(target + field.offset, source + field.offset, materialFieldSize(field.kind));
        }
    }
}

// Applies the primitive-colour tint, then scales the position and adds the translation, then
// scales the radius. After that come the primitive-alpha attenuation, the environment-colour tint
// and the environment-alpha attenuation. Direction is never changed.
LightDescription placeLight(const LightDescription& light, const PresetMaterial& preset, const RDPParams& params,
                            const float3& translation) {
    LightDescription placed = light;
    tintLight(placed, preset.lightPrimColorTint, params.primColor);
    for (int i = 0; i < 3; i++) {
        // Example: position (1, 2, 3) with `lightScale` 2 and translation (10, 0, 0) becomes (12,
        // 4, 6).
        placed.position[i] = placed.position[i] * preset.lightScale + translation[i];
    }
    // Example: a radius of 500 at scale 2 becomes 1000. A primitive alpha attenuation of 1 with
    // alpha 0.5 then halves it to 500.
    placed.attenuationRadius *= preset.lightScale;
    attenuateLight(placed, preset.lightPrimAlphaAttenuation, params.primColor.w);
    tintLight(placed, preset.lightEnvColorTint, params.envColor);
    attenuateLight(placed, preset.lightEnvAlphaAttenuation, params.envColor.w);
    return placed;
}

LightDescription defaultLightDescription() {
    // These values are the fallback for every key missing in `readLightDescription`. Direction is
    // (0, −10, 0) and is not normalised here.
    LightDescription light;
    light.position = {0.0f, 0.0f, 0.0f};
    light.direction = {0.0f, -10.0f, 0.0f};
    light.diffuseColor = {1.0f, 1.0f, 1.0f};
    light.attenuationRadius = 500.0f;
    light.pointRadius = 5.0f;
    light.spotFalloffCosine = 1.0f;
    light.spotMaxCosine = 1.0f;
    light.specularColor = {0.5f, 0.5f, 0.5f};
    light.shadowOffset = 5.0f;
    light.attenuationExponent = 1.0f;
    light.flickerIntensity = 0.0f;
    light.groupBits = 1;
    return light;
}

bool PresetLights::readJson(const json& value) {
    if (!PresetBase::readJson(value)) {
        return false;
    }
    // A missing `lights` key makes the read fail after `enabled` has already been updated.
    const auto it = value.find("lights");
    if (it == value.end()) {
        return false;
    }
    const json& entries = *it;
    // An array or object is walked element by element; for an object only the values are visited
    // and its keys are ignored. Null adds nothing. The map is never cleared, so lights not named
    // in the JSON keep their existing entries.
    if (entries.is_array() || entries.is_object()) {
        for (const json& entry : entries) {
            readLightEntry(entry, lights);
        }
    } else if (!entries.is_null()) {
        readLightEntry(entries, lights);
    }
    return true;
}

bool PresetLights::writeJson(json& value) const {
    if (!PresetBase::writeJson(value)) {
        return false;
    }
    // With no lights, the `lights` key is left out entirely.
    if (lights.empty()) {
        return true;
    }
    // `operator[]` creates a null member and `push_back` turns it into an array. If `value`
    // already held a `lights` array, the entries are appended to it. Map order means entries come
    // out sorted by name.
    json& entries = value["lights"];
    for (const auto& [name, light] : lights) {
        json entry = json::object();
        entry["name"] = name;
        entry["description"] = lightDescriptionToJson(light.description);
        entry["enabled"] = light.enabled;
        entries.push_back(std::move(entry));
    }
    return true;
}

// These constructor values are not the reading defaults. `readJson` uses 0 for every missing
// strength or tonemap key and a default-constructed `float3` for missing colours.
PresetScene::PresetScene()
    : ambientBaseColor(0.03f, 0.03f, 0.03f, 0.0f), ambientNoGIColor(0.03f, 0.03f, 0.03f, 0.0f),
      eyeLightDiffuseColor(0.008f, 0.008f, 0.008f, 0.0f), eyeLightSpecularColor(0.004f, 0.004f, 0.004f, 0.0f),
      giDiffuseStrength(1.5f), giBackgroundStrength(0.5f), tonemapExposure(0.35f), tonemapWhite(1.05f),
      tonemapBlack(0.0f), minLuminance(0.3f), luminanceRange(0.0f), lumaUpdateTime(1.1f) {
    // A scene starts enabled, but `readJson` sets `enabled` to false when the key is absent.
    enabled = true;
}

bool PresetScene::readJson(const json& value) {
    if (!PresetBase::readJson(value)) {
        return false;
    }
    // Colours are stored as `float4`. Only `xyz` comes from the JSON, and `w` is always set to 0.
    const auto color = [&value](const char* key) { return float4(presetFloat3(value, key, float3()), 0.0f); };
    estimateAmbientLight = value.value("estimateAmbientLight", true);
    ambientLightIntensity = single(value, "ambientLightIntensity", 0.03f);
    ambientBaseColor = color("ambientBaseColor");
    ambientNoGIColor = color("ambientNoGIColor");
    eyeLightDiffuseColor = color("eyeLightDiffuseColor");
    eyeLightSpecularColor = color("eyeLightSpecularColor");
    giDiffuseStrength = single(value, "giDiffuseStrength", 0.0f);
    giBackgroundStrength = single(value, "giBackgroundStrength", 0.0f);
    tonemapExposure = single(value, "tonemapExposure", 0.0f);
    tonemapWhite = single(value, "tonemapWhite", 0.0f);
    tonemapBlack = single(value, "tonemapBlack", 0.0f);
    minLuminance = single(value, "minLuminance", 0.0f);
    luminanceRange = single(value, "luminanceRange", 0.0f);
    lumaUpdateTime = single(value, "lumaUpdateTime", 0.0f);
    return true;
}

bool PresetScene::writeJson(json& value) const {
    if (!PresetBase::writeJson(value)) {
        return false;
    }
    // Writes only `xyz`. Any `w` value is dropped and comes back as 0 on the next read.
    const auto color = [](const float4& c) { return vectorToJson(float3(c.x, c.y, c.z)); };
    value["estimateAmbientLight"] = estimateAmbientLight;
    value["ambientLightIntensity"] = double(ambientLightIntensity);
    value["ambientBaseColor"] = color(ambientBaseColor);
    value["ambientNoGIColor"] = color(ambientNoGIColor);
    value["eyeLightDiffuseColor"] = color(eyeLightDiffuseColor);
    value["eyeLightSpecularColor"] = color(eyeLightSpecularColor);
    value["giDiffuseStrength"] = double(giDiffuseStrength);
    value["giBackgroundStrength"] = double(giBackgroundStrength);
    value["tonemapExposure"] = double(tonemapExposure);
    value["tonemapWhite"] = double(tonemapWhite);
    value["tonemapBlack"] = double(tonemapBlack);
    value["minLuminance"] = double(minLuminance);
    value["luminanceRange"] = double(luminanceRange);
    value["lumaUpdateTime"] = double(lumaUpdateTime);
    return true;
}

} // namespace Kova
