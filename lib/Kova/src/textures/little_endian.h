#pragma once
// Little-endian fields of the file formats read here (DDS headers, zip records).
#include <cstdint>

namespace Kova {

inline uint16_t readLE16(const uint8_t* bytes) {
    return uint16_t(bytes[0] | (bytes[1] << 8));
}

inline uint32_t readLE32(const uint8_t* bytes) {
    return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}

inline uint64_t readLE64(const uint8_t* bytes) {
    return uint64_t(readLE32(bytes)) | (uint64_t(readLE32(bytes + 4)) << 32);
}

} // namespace Kova
