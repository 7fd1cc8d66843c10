// Gathering of the lights that lit draw calls used, the estimated scene light of a
// projection, and string formatting.
#include <kova/state.h>
#include <kova/workload.h>

#include <cstdarg>
#include <cstdio>

namespace Kova {

namespace {

float3 lightColor(const RSPLightRecord& light) {
    return float3(light.u8(0), light.u8(1), light.u8(2)) * (1.0f / 255.0f);
}

} // namespace

void LightGathering::reset() {
    directional.clear();
    other.clear();
    ambientSum = {};
    ambientCount = 0;
}

void LightGathering::addDirectional(const State& state, uint32_t index, bool skipPointLights) {
    if (index >= RSP::LightSlots) {
        return;
    }
    const RSPLightRecord& light = state.rsp->lights[index];
    if (skipPointLights && light.u8(3) != 0) {
        return;
    }
    const float3 color = lightColor(light);
    const float4 direction(light.s8(8) / 127.0f, light.s8(9) / 127.0f, light.s8(10) / 127.0f, 0.0f);
    const float weight = dot(color, color);
    const float4 weighted(color * weight, 0.0f);
    for (Entry& entry : directional) {
        if (entry.direction.x == direction.x && entry.direction.y == direction.y && entry.direction.z == direction.z) {
            entry.weightedColor = entry.weightedColor + weighted;
            entry.weight += weight;
            return;
        }
    }
    directional.push_back({direction, weighted, weight});
}

void LightGathering::addAmbient(const State& state, uint32_t index) {
    if (index >= RSP::LightSlots) {
        return;
    }
    ambientSum = ambientSum + float4(lightColor(state.rsp->lights[index]), 0.0f);
    ambientCount++;
}

SceneLight estimateSceneLight(const LightGathering& gathering, float intensity, float distance) {
    const LightGathering::Entry* strongest = nullptr;
    for (const LightGathering::Entry& entry : gathering.directional) {
        if (entry.weight > 0.0f && (strongest == nullptr || entry.weight > strongest->weight)) {
            strongest = &entry;
        }
    }
    float3 color(0.8f, 0.7f, 0.6f);
    float3 direction(0.5f, 1.0f, 0.0f);
    if (strongest != nullptr) {
        color = strongest->weightedColor.xyz() * (1.0f / strongest->weight);
        direction = strongest->direction.xyz();
    }
    const float len = length(direction);
    SceneLight light;
    light.position = direction * (distance / len);
    light.direction = direction;
    light.diffuseColor = color * intensity;
    light.attenuationRadius = 99999997952.0f;
    light.pointRadius = distance * 0.01f;
    light.spotFalloffCosine = 1.0f;
    light.spotMaxCosine = 1.0f;
    light.specularColor = color * (intensity * 0.5f);
    light.shadowOffset = 0.0f;
    light.attenuationExponent = 1.0f;
    light.flickerIntensity = 0.0f;
    light.groupBits = 1;
    return light;
}

std::string formatString(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    va_copy(copy, arguments);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (length > 0) {
        text.resize(size_t(length));
        std::vsnprintf(text.data(), size_t(length) + 1, format, arguments);
    }
    va_end(arguments);
    return text;
}

} // namespace Kova
