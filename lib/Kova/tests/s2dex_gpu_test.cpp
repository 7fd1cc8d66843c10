// Sprite-microcode backgrounds drawn on the machine's Vulkan driver: a 320 x 240 RGBA16 image
// in RDRAM through the interpreter's S2DEX2 command set and the framebuffer renderer, read
// back from the colour target and compared texel for pixel with the image.
#include <test_support/display_list_builder.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "framebuffer_gpu_fixture.h"

namespace s2dex_gpu_test {

using test_support::DisplayListBuilder;

constexpr uint32_t Image = 0x00500000;
constexpr uint32_t Background = 0x004F0000;

class S2DEXGPU : public kova_test::FramebufferGPUTest {
public:
    S2DEXGPU() : FramebufferGPUTest({"S2DEX2 test", Kova::GBIFamily::S2DEX2, {0, 0, 0, 0}, false}, {}) {}
};

uint16_t texel(uint32_t x, uint32_t y) {
    return uint16_t((((x * 7 + y * 3) & 31) << 11) | (((y * 5 + x / 8) & 31) << 6) | (((x + y * 2) & 31) << 1) | 1);
}

class S2DEXBackgrounds : public S2DEXGPU {
protected:
    void SetUp() override {
        S2DEXGPU::SetUp();
        if (device == nullptr) {
            return;
        }
        for (uint32_t y = 0; y < 240; y++) {
            for (uint32_t x = 0; x < 320; x++) {
                const uint16_t value = texel(x, y);
                std::memcpy(rdram + ((Image + 2 * (y * 320 + x)) ^ 2), &value, 2);
            }
        }
        state->context.enhancementConfig->framebufferFastPath = false;
    }
    void half(uint32_t offset, uint16_t value) { std::memcpy(rdram + ((Background + offset) ^ 2), &value, 2); }
    // The record of the whole image in a frame of its size at the origin.
    void putBackground(uint16_t imageLeft, uint16_t imageTop, uint16_t scaleOrStrip, uint16_t scaleX) {
        std::memset(rdram + Background, 0, 40);
        half(0, imageLeft);
        half(2, 320 << 2);
        half(6, 320 << 2);
        half(8, imageTop);
        half(10, 240 << 2);
        half(14, 240 << 2);
        std::memcpy(rdram + Background + 16, &Image, 4);
        rdram[(Background + 23) ^ 3] = 2;
        half(28, scaleX);
        half(30, scaleOrStrip);
    }
    // Counts the pixels that differ from the image moved by (dx, dy), wrapped, over the
    // rows and columns given (by more than the 8-bit rounding of a 5-bit channel); reports
    // the first.
    uint32_t mismatches(const std::vector<Kova::float4>& pixels, uint32_t dx, uint32_t dy, uint32_t width,
                        uint32_t height) {
        uint32_t count = 0;
        for (uint32_t y = 0; y < height; y++) {
            for (uint32_t x = 0; x < width; x++) {
                // Past the right edge the image continues in memory: on the next row.
                const uint16_t t = texel((x + dx) % 320, (y + dy + (x + dx) / 320) % 240);
                const Kova::float4& p = pixels[size_t(y) * 320 + x];
                const bool same = std::fabs(p.x - float(t >> 11) / 31.0f) < 1.0f / 255.0f + 1e-4f &&
                                  std::fabs(p.y - float((t >> 6) & 31) / 31.0f) < 1.0f / 255.0f + 1e-4f &&
                                  std::fabs(p.z - float((t >> 1) & 31) / 31.0f) < 1.0f / 255.0f + 1e-4f;
                if (!same && count++ == 0) {
                    ADD_FAILURE() << "first difference at " << x << "," << y << ": " << p.x << " " << p.y << " " << p.z;
                }
            }
        }
        return count;
    }
};

// Copy mode, strips of 6 rows (a 320-texel row of 16-bit texels takes 80 of TMEM's 512
// words).
TEST_F(S2DEXBackgrounds, ACopiedBackgroundEqualsItsImage) {
    putBackground(0, 0, 6 << 2, 0);
    DisplayListBuilder b;
    b.colorImage(0, 2, 320, Color)
        .scissor(0, 0, 320 << 2, 240 << 2)
        .raw(0xEF000000u | (2u << 20), 0) // copy mode
        .raw(0x0A000000u, Background)
        .fullSync()
        .raw(0xDF000000u, 0);
    Kova::Workload& w = record(b);
    const std::vector<Kova::float4> pixels = draw(w);
    EXPECT_EQ(mismatches(pixels, 0, 0, 320, 240), 0u);
    expectNoValidationMessages();
}

// One cycle at scale 1, point sampled, the image's left and top moved 40 texels right and
// 24 rows down: the picture is the image from (40, 24), wrapped at its bottom edge to its
// top; past its right edge each line continues as the image does in memory, with the start
// of the next row (the strips load whole TMEM lines of consecutive bytes).
TEST_F(S2DEXBackgrounds, AScaledBackgroundEqualsItsImageFromItsOrigin) {
    putBackground(40 << 5, 24 << 5, 1024, 1024);
    DisplayListBuilder b;
    b.colorImage(0, 2, 320, Color)
        .scissor(0, 0, 320 << 2, 240 << 2)
        .raw(0xEF000000u, 0)
        .combine(0xFFFFFFu, 0xFFFCF279u) // texel 0 colour and alpha
        .raw(0x09000000u, Background)
        .fullSync()
        .raw(0xDF000000u, 0);
    Kova::Workload& w = record(b);
    const std::vector<Kova::float4> pixels = draw(w);
    // The scaled image covers its extent less a quarter pixel: 319 x 239 pixels.
    EXPECT_EQ(mismatches(pixels, 40, 24, 319, 239), 0u);
    expectNoValidationMessages();
}

} // namespace s2dex_gpu_test
