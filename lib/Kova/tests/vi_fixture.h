#pragma once
// The VI registers of a 16-bit 320 x 240 image shown from that address.
#include "kova/vi.h"

#include <cstdint>

namespace kova_test {

inline Kova::VI viShowing(uint32_t address) {
    Kova::VI vi;
    vi.status = 2;
    vi.origin = address + 640;
    vi.width = 320;
    vi.hVideo = (108u << 16) | (108u + 640);
    vi.vVideo = (37u << 16) | (37u + 2 * 238);
    vi.xScale = 0x200;
    vi.yScale = 0x400;
    return vi;
}

} // namespace kova_test
