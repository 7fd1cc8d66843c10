/*
 * Converts the RSP's 16.16 fixed-point matrices to floats and packs float colors into RGBA bytes.
 * A fixed matrix keeps its 16 integer halfwords row-major in the first 32 bytes and the matching
 * fractions in the next 32. The two setters rewrite one half of a float element through its
 * truncated fixed form.
 */
#include "kova/rdp_units.h"

#include <bit>
#include <cstring>

namespace Kova {

namespace {

constexpr float FixedToFloat = 1.0f / 65536.0f;

// The N64 halfword at byte offset `offset` of a matrix held as native 32-bit words.
inline uint16_t readHalf(const uint8_t* source, uint32_t offset) {
    uint16_t value;
    // XOR 2 picks the other half of the same word, so offset 0 reads bytes 2 and 3.
    std::memcpy(&value, source + (offset ^ 2), sizeof(value));
    return value;
}

inline int32_t toFixed(float value) {
    return int32_t(value * 65536.0f);
}

} // namespace

void fixedMatrixToFloat(const uint8_t* source, float* out) {
    for (uint32_t row = 0; row < 4; row++) {
        for (uint32_t column = 0; column < 4; column++) {
            const uint32_t offset = 8 * row + 2 * column;
            const uint32_t integer = readHalf(source, offset);
            const uint32_t fraction = readHalf(source, 32 + offset);
            // Integer 0xFFFF with fraction 0x8000 joins to -32768, giving -0.5.
            out[row * 4 + column] = float(int32_t((integer << 16) | fraction)) * FixedToFloat;
        }
    }
}

void setFixedMatrixInteger(float* matrix, uint32_t row, uint32_t column, uint16_t value) {
    float& element = matrix[row * 4 + column];
    // Keeps the low 16 bits of the truncated fixed value, so 1.5 (0x00018000) with value 2 becomes
    // 2.5.
    const uint32_t fixed = (uint32_t(toFixed(element)) & 0xFFFF) | (uint32_t(value) << 16);
    element = float(int32_t(fixed)) * FixedToFloat;
}

void setFixedMatrixFraction(float* matrix, uint32_t row, uint32_t column, uint16_t value) {
    float& element = matrix[row * 4 + column];
    const uint32_t fixed = (uint32_t(toFixed(element)) & 0xFFFF0000u) | value;
    element = float(int32_t(fixed)) * FixedToFloat;
}

uint32_t float4ToRGBA32(const float4& v) {
    const float roundUp = std::bit_cast<float>(0x3FFFFFFFu);
    const auto channel = [roundUp](float c) {
        // Written so that NaN falls to 0.
        const float scaled = c * 255.0f;
        const float x = scaled > 0.0f ? (scaled < 255.0f ? scaled : 255.0f) : 0.0f;
        const uint32_t i = uint32_t(x);
        return i + uint32_t((x - float(i)) * roundUp);
    };
    return (channel(v.x) << 24) | (channel(v.y) << 16) | (channel(v.z) << 8) | channel(v.w);
}

} // namespace Kova
