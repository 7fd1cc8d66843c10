#pragma once
// Numbers of the preset JSON forms, read through checked conversions: a value outside the
// range of its field is the library's out-of-range error, like the presets' other errors,
// so that nothing is converted with undefined behaviour and everything read writes back
// as something the reader accepts.
#include <nlohmann/json.hpp>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <string>

namespace Kova::preset_numbers {

using nlohmann::json;

[[noreturn]] inline void outOfRange(const json& value, const char* field) {
    throw json::out_of_range::create(406, "number " + value.dump() + " is out of range of " + field, &value);
}

// The member `key` of an object, or null when it is absent; value() on a non-object is the
// library's type error, whatever the key.
inline const json* member(const json& object, const char* key) {
    if (!object.is_object()) {
        (void)object.value(key, 0);
    }
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// A 32-bit integer field: any JSON number or a boolean (0 or 1); a floating-point number is
// truncated toward zero. Values of a signed or an unsigned word are kept as their 32 bits.
inline uint32_t word(const json& value) {
    constexpr const char* Field = "a 32-bit field";
    switch (value.type()) {
    case json::value_t::boolean: return value.get<bool>() ? 1u : 0u;
    case json::value_t::number_unsigned: {
        const uint64_t v = value.get<uint64_t>();
        if (v > UINT32_MAX) {
            outOfRange(value, Field);
        }
        return uint32_t(v);
    }
    case json::value_t::number_integer: {
        const int64_t v = value.get<int64_t>();
        if (v < INT32_MIN || v > int64_t(UINT32_MAX)) {
            outOfRange(value, Field);
        }
        return uint32_t(v);
    }
    case json::value_t::number_float: {
        const double v = std::trunc(value.get<double>());
        if (!(v >= double(INT32_MIN) && v <= double(UINT32_MAX))) {
            outOfRange(value, Field);
        }
        return v < 0 ? uint32_t(int32_t(v)) : uint32_t(v);
    }
    default: return value.get<uint32_t>(); // the library's type error
    }
}

inline uint32_t word(const json& object, const char* key, uint32_t fallback) {
    const json* value = member(object, key);
    return value == nullptr ? fallback : word(*value);
}

// A 64-bit unsigned field: any JSON number but not a boolean; a floating-point number is
// truncated toward zero, and negative values keep their 64 bits.
inline uint64_t doubleWord(const json& value) {
    if (!value.is_number()) {
        throw json::type_error::create(302, std::string("type must be number, but is ") + value.type_name(), &value);
    }
    if (value.is_number_float()) {
        // -2^63 to 2^64, both exact as doubles.
        const double v = std::trunc(value.get<double>());
        if (!(v >= -9223372036854775808.0 && v < 18446744073709551616.0)) {
            outOfRange(value, "a 64-bit field");
        }
        return v < 0 ? uint64_t(int64_t(v)) : uint64_t(v);
    }
    return value.get<uint64_t>();
}

inline uint64_t doubleWord(const json& object, const char* key, uint64_t fallback) {
    const json* value = member(object, key);
    return value == nullptr ? fallback : doubleWord(*value);
}

// A float field: any JSON number or a boolean; a number beyond the largest float would
// become infinity, which JSON cannot hold, so it is refused.
inline float single(const json& value) {
    if (value.is_number_float()) {
        const double v = value.get<double>();
        if (!(std::fabs(v) <= double(FLT_MAX))) {
            outOfRange(value, "a float field");
        }
        return float(v);
    }
    return value.get<float>();
}

inline float single(const json& object, const char* key, float fallback) {
    const json* value = member(object, key);
    return value == nullptr ? fallback : single(*value);
}

} // namespace Kova::preset_numbers
