#pragma once

// Screen rectangles in the RDP's quarter pixels, N64 fixed-point matrices and the
// conversions of N64 pixel values into floats and back.

#include <cmath>
#include <cstdint>

#include "kova/math.h"

namespace Kova {

struct QuarterPixelRect {
    int32_t ulx = 0;
    int32_t uly = 0;
    int32_t lrx = 0;
    int32_t lry = 0;

    constexpr QuarterPixelRect() = default;
    constexpr QuarterPixelRect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry)
        : ulx(ulx), uly(uly), lrx(lrx), lry(lry) {}

    // The reset state: inverted, and the identity of `merge`.
    static constexpr QuarterPixelRect resetState() { return {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN}; }
    constexpr void reset() { *this = resetState(); }
    constexpr void setEmpty() { reset(); }

    constexpr bool isEmpty() const { return ulx >= lrx || uly >= lry; }
    constexpr bool isInverted() const { return ulx > lrx || uly > lry; }

    constexpr void merge(const QuarterPixelRect& other) {
        ulx = ulx < other.ulx ? ulx : other.ulx;
        uly = uly < other.uly ? uly : other.uly;
        lrx = lrx > other.lrx ? lrx : other.lrx;
        lry = lry > other.lry ? lry : other.lry;
    }

    constexpr QuarterPixelRect intersection(const QuarterPixelRect& other) const {
        if (isInverted() || other.isInverted()) {
            return resetState();
        }
        return {ulx > other.ulx ? ulx : other.ulx, uly > other.uly ? uly : other.uly, lrx < other.lrx ? lrx : other.lrx,
                lry < other.lry ? lry : other.lry};
    }

    constexpr bool contains(const QuarterPixelRect& other) const {
        return other.ulx >= ulx && other.uly >= uly && other.lrx <= lrx && other.lry <= lry;
    }

    constexpr bool contains(int32_t x, int32_t y) const {
        return !isInverted() && ulx <= x && x <= lrx && uly <= y && y <= lry;
    }

    // An edge in whole pixels: ceil 0 rounds toward minus infinity, 1 rounds up. The sum
    // is formed in 64 bits so that the reset state's edges do not overflow.
    static constexpr int32_t edge(int32_t value, int32_t ceil) { return int32_t((int64_t(value) + 3 * ceil) >> 2); }
    constexpr int32_t left(int32_t ceil) const { return edge(ulx, ceil); }
    constexpr int32_t top(int32_t ceil) const { return edge(uly, ceil); }
    constexpr int32_t right(int32_t ceil) const { return edge(lrx, ceil); }
    constexpr int32_t bottom(int32_t ceil) const { return edge(lry, ceil); }
    constexpr int32_t width(int32_t ceilLeft, int32_t ceilRight) const { return right(ceilRight) - left(ceilLeft); }
    constexpr int32_t height(int32_t ceilTop, int32_t ceilBottom) const { return bottom(ceilBottom) - top(ceilTop); }

    QuarterPixelRect scaled(float scaleX, float scaleY) const {
        return {toInt(std::floor(float(ulx >> 2) * scaleX)) << 2, toInt(std::floor(float(uly >> 2) * scaleY)) << 2,
                toInt(std::ceil(float(edge(lrx, 1)) * scaleX)) << 2,
                toInt(std::ceil(float(edge(lry, 1)) * scaleY)) << 2};
    }

    // Truncation that saturates instead of overflowing (the reset state's edges scaled up
    // do not fit) and maps NaN to 0.
    static int32_t toInt(float value) {
        if (!(value == value)) {
            return 0;
        }
        if (value >= 2147483648.0f) {
            return INT32_MAX;
        }
        if (value < -2147483648.0f) {
            return INT32_MIN;
        }
        return int32_t(value);
    }

    friend constexpr bool operator==(const QuarterPixelRect&, const QuarterPixelRect&) = default;
};

// Converts the 64-byte N64 fixed-point matrix at `source` (host RDRAM, native 32-bit
// words) into sixteen floats, row-major.
void fixedMatrixToFloat(const uint8_t* source, float* out);
// Rewrite the integer or the fraction half of one element of a converted matrix.
void setFixedMatrixInteger(float* matrix, uint32_t row, uint32_t column, uint16_t value);
void setFixedMatrixFraction(float* matrix, uint32_t row, uint32_t column, uint16_t value);

inline float4 rgba16ToFloat4(uint16_t c) {
    const auto widen = [](uint32_t v) { return float((v << 3) | (v >> 2)) / 255.0f; };
    return {widen((c >> 11) & 0x1F), widen((c >> 6) & 0x1F), widen((c >> 1) & 0x1F), (c & 1) ? 1.0f : 0.0f};
}

inline float4 rgba32ToFloat4(uint32_t c) {
    return {float(c >> 24) / 255.0f, float((c >> 16) & 255) / 255.0f, float((c >> 8) & 255) / 255.0f,
            float(c & 255) / 255.0f};
}

uint32_t float4ToRGBA32(const float4& v);

inline float depth16ToFloat(uint16_t z) {
    const uint32_t e = z >> 13;
    const uint32_t m = (z >> 2) & 0x7FF;
    const uint32_t s = e == 7 ? 0 : 6 - e;
    const uint32_t value = (m << s) - (0x40000u >> e) + 0x40000u;
    return float(double(value) / 262143.0);
}

} // namespace Kova
