#pragma once
// The audio microcode's data block of the end-to-end tests and of the end-to-end program's
// cartridge: command table, mix weight, resampler lane constants and a linear-interpolation
// filter (row p: the input sample and the next, weighted by p/64). Users link `rsp`.
#include <rsp/aspMain.h>

#include <vantor/memory.h>

#include <cstdint>

namespace audio_test {

inline void write_microcode_data(uint8_t* rdram, uint32_t base) {
    for (uint32_t n = 0; n < 16; n++) {
        vantor::mem_hu(rdram, base + rsp::asp::layout::kCommandTable + 2 * n) = rsp::asp::kCommandTable[n];
    }
    vantor::mem_hu(rdram, base + rsp::asp::layout::kMixWeight) = 0x7FFF;
    const auto data_h = [&](uint32_t addr, uint16_t v) { vantor::mem_hu(rdram, base + addr) = v; };
    for (uint16_t i = 0; i < 8; i++) {
        data_h(0x040 + 2 * i, uint16_t(2 * i + 2));
        data_h(0x050 + 2 * i, 1);
        data_h(0x070 + 2 * i, (i & 3) == 0);
        data_h(0x080 + 2 * i, (i & 3) == 1);
        data_h(0x090 + 2 * i, (i & 3) == 2);
        data_h(0x0A0 + 2 * i, (i & 3) == 3);
    }
    data_h(0x060, 0);
    data_h(0x064, 2);
    data_h(0x068, 8);
    for (uint32_t row = 0; row < 64; row++) {
        data_h(0x0C0 + 8 * row + 2, uint16_t(0x7FFF * (64 - row) / 64));
        data_h(0x0C0 + 8 * row + 4, uint16_t(0x7FFF * row / 64));
    }
}

} // namespace audio_test
