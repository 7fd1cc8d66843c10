// The preset step of a workload's flush: scene lights, then per draw call its default
// material and the material presets that its key resolves to.
#include <kova/state.h>

namespace Kova {

namespace {

// Fields of the low other-mode word: a two-bit depth mode at bit 10, in which 3 is decal, and the
// compare and update flags at bits 4 and 5.
constexpr uint32_t PresetZModeShift = 10;
constexpr uint32_t PresetZModeDecal = 3;
constexpr uint32_t PresetZCompare = 1u << 4;
constexpr uint32_t PresetZUpdate = 1u << 5;

// Builds the material every call starts from before presets apply. Decal is tested first. For
// example, otherModeL 0xC00 gives (0xC00 >> 10) & 3 = 3, so the call gets 0.02 biases and keeps
// scene lights even without compare or update. Otherwise, a call with neither flag gets full self
// light and an empty light-group mask.
MaterialDescription defaultDrawCallMaterial(const DrawCall& call, float rspLightDiffuseMix) {
    MaterialDescription material;
    material.rspLightDiffuseMix = rspLightDiffuseMix;
    material.unused = 0.0f;
    material.ignoreNormalFactor = 0.0f;
    material.uvDetailScale = 1.0f;
    material.reflectionFactor = 0.0f;
    material.reflectionFresnelFactor = 1.0f;
    material.roughnessFactor = 0.0f;
    material.refractionFactor = 0.0f;
    material.shadowCatcherFactor = 0.0f;
    material.specularColor = {0.5f, 0.5f, 0.5f};
    material.specularExponent = 5.0f;
    material.solidAlphaMultiplier = 1.0f;
    material.shadowAlphaMultiplier = 1.0f;
    material.depthOrderBias = 0.0f;
    material.depthDecalBias = 0.0f;
    material.shadowRayBias = 1.0f;
    material.selfLight = {0.0f, 0.0f, 0.0f};
    material.lightGroupMaskBits = 0xFFFFFFFFu;
    material.diffuseColorMix = {0.0f, 0.0f, 0.0f, 0.0f};
    material.enabledAttributes = 0;
    // Only the low 32 bits of otherMode are tested.
    const uint32_t otherModeL = uint32_t(call.otherMode);
    if (((otherModeL >> PresetZModeShift) & 3) == PresetZModeDecal) {
        material.depthOrderBias = 0.02f;
        material.depthDecalBias = 0.02f;
    } else if ((otherModeL & (PresetZCompare | PresetZUpdate)) == 0) {
        // Drawn without depth: it lights itself and takes no scene light.
        material.selfLight = {1.0f, 1.0f, 1.0f};
        material.lightGroupMaskBits = 0;
    }
    return material;
}

} // namespace

// Appends to workload.lights rather than replacing what is already there. It pushes exactly one
// material per visited call, in traversal order, so materials follows call order.
void State::applyPresets(Workload& workload) {
    for (const auto& [presetName, preset] : lightPresets) {
        if (!preset.enabled) {
            continue;
        }
        for (const auto& [lightName, light] : preset.lights) {
            if (light.enabled) {
                workload.lights.push_back(light.description);
            }
        }
    }

    // A disabled diffuse mix is written as 0 rather than as the stored value.
    const float diffuseMix = rspLightDiffuseMixEnabled ? rspLightDiffuseMix : 0.0f;
    const std::vector<float4x4>& worldTransforms = workload.drawData.worldTransforms;
    // Each count is also capped by its vector's size, so a larger count cannot index past the end.
    for (uint32_t p = 0; p < workload.pairCount && p < workload.framebufferPairs.size(); p++) {
        FramebufferPair& pair = workload.framebufferPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount && j < pair.projections.size(); j++) {
            Projection& projection = pair.projections[j];
            for (uint32_t k = 0; k < projection.drawCallCount && k < projection.drawCalls.size(); k++) {
                DrawCall& call = projection.drawCalls[k];
                call.material = defaultDrawCallMaterial(call, diffuseMix);
                const DrawCallKey key = makeDrawCallKey(call, workload.drawData.callTiles);
                // Matching presets apply in the library's order, and each overwrites the material
                // in turn, so a later one wins where they overlap. The last one also sets
                // interpolationEnabled.
                for (uint32_t index : drawCallLibrary.findMaterialPresets(key, materialPresets)) {
                    const PresetMaterial& preset = drawCallLibrary.materialsInUse[index];
                    applyMaterialDescription(preset.description, call.material);
                    call.interpolationEnabled = preset.interpolationEnabled ? 1 : 0;
                    // Presets with no light preset, or naming one that does not exist, change only
                    // the material. The light preset's own enabled flag is not consulted here,
                    // only each light's.
                    if (preset.lightPresetName.empty()) {
                        continue;
                    }
                    const auto lights = lightPresets.find(preset.lightPresetName);
                    if (lights == lightPresets.end()) {
                        continue;
                    }
                    // The call's world transform: the last one its vertices use.
                    float3 translation;
                    // When maxWorldIndex is out of range, translation stays default-constructed.
                    if (call.maxWorldIndex < worldTransforms.size()) {
                        const float4& row = worldTransforms[call.maxWorldIndex].rows[3];
                        translation = {row.x, row.y, row.z};
                    }
                    for (const auto& [lightName, light] : lights->second.lights) {
                        if (light.enabled) {
                            workload.lights.push_back(
                                placeLight(light.description, preset, call.rdpParams, translation));
                        }
                    }
                }
                // Pushed after every preset has applied, so the stored material includes their
                // changes.
                workload.drawData.materials.push_back(call.material);
            }
            // Runs once per perspective projection, after all its calls, and only while estimation
            // is on.
            if (estimateSceneLights && projection.type == Projection::Perspective) {
                projection.addSceneLight(
                    estimateSceneLight(projection.lightGathering, sceneLightIntensity, sceneLightDistance));
            }
        }
    }
}

} // namespace Kova
