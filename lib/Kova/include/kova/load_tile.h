#pragma once

// The RDP tile descriptor that a texture was loaded from TMEM with. Texture uploads copy
// it whole, so its 22-byte layout is fixed.

#include <cstdint>

namespace Kova {

struct LoadTile {
    uint8_t fmt = 0;     // 0 RGBA, 1 YUV, 2 CI, 3 IA, 4 I
    uint8_t siz = 0;     // 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit texels
    uint16_t line = 0;   // row stride in 64-bit TMEM words
    uint16_t tmem = 0;   // start address in 64-bit TMEM words
    uint8_t palette = 0; // palette number of 4-bit textures
    uint8_t cms = 0;
    uint8_t cmt = 0;
    uint8_t masks = 0;
    uint8_t maskt = 0;
    uint8_t shifts = 0;
    uint8_t shiftt = 0;
    uint8_t pad = 0;
    uint16_t uls = 0; // 10.2 fixed point
    uint16_t ult = 0;
    uint16_t lrs = 0;
    uint16_t lrt = 0;
};

static_assert(sizeof(LoadTile) == 22, "LoadTile is copied whole as 22 bytes");

} // namespace Kova
