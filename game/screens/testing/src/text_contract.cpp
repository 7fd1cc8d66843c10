/*
 * Checks the two text-line routines by drawing short strings with fixed scales, a 320-pixel screen
 * and glyph numbers for A and B. A FakeFunction at the glyph-picture address records every call.
 * The results are compared with the expected glyph positions and pictures.
 */
#include <screens_testing/text_contract.h>

#include <game/kit.h>

#include <test_support/fake_function.h>
#include <test_support/game_memory.h>

#include <gtest/gtest.h>

#include <vector>

namespace screens_testing {

namespace {

constexpr uint32_t kGlyphPicture = 0x8001EB90; // a0 x, a1 y, a2 picture
constexpr uint32_t kScaleX = 0x80082354, kScaleY = 0x80082358, kScreenWidth = 0x801CD8D0;
constexpr uint32_t kGlyphs = 0x801D22C8;
constexpr uint32_t kText = 0x80690000;

struct Glyph {
    int32_t x, y;
    uint32_t picture;
    bool operator==(const Glyph&) const = default;
};

// Sets up scales 1.0, a 320-pixel screen, glyphs A = 1 and B = 2, and the text.
std::vector<Glyph> draw(uint8_t* rdram, MipsContext& ctx, uint32_t function, uint32_t x, uint32_t row,
                        const char* text) {
    MEM_F32(kScaleX) = 1.0f;
    MEM_F32(kScaleY) = 1.0f;
    MEM_W(kScreenWidth) = 320;
    MEM_BU(kGlyphs + 'A') = 1;
    MEM_BU(kGlyphs + 'B') = 2;
    uint32_t a = kText;
    // Copies the text to kText with a terminating zero.
    for (; *text; text++, a++) MEM_BU(a) = static_cast<uint8_t>(*text);
    MEM_BU(a) = 0;
    std::vector<Glyph> glyphs;
    // Records x, y and the picture from registers 4 to 6.
    test_support::FakeFunction picture(kGlyphPicture, [&glyphs](uint8_t*, MipsContext* c) {
        glyphs.push_back({game::reg32s(c, 4), game::reg32s(c, 5), game::reg32(c, 6)});
    });
    test_support::call_function(rdram, ctx, get_function(function), {{x, row, kText}, {}, {}, {}, {}});
    return glyphs;
}

} // namespace

void text_line_contract(uint8_t* rdram, MipsContext& ctx) {
    constexpr uint32_t kLine = 0x8001F454;
    // "A B" is 24 pixels wide, so centring gives (320 - 24) / 2 = 148. The blank only advances,
    // and each glyph is drawn as picture 200 plus its glyph number.
    EXPECT_EQ(draw(rdram, ctx, kLine, static_cast<uint32_t>(-1), 100, "A B"),
              (std::vector<Glyph>{{148, 100, 201}, {164, 100, 202}}))
        << "centred, the blank advances";
    // Two 8-pixel glyphs ending at 288 start at 272.
    EXPECT_EQ(draw(rdram, ctx, kLine, 0x1000 + 288, 208, "AB"), (std::vector<Glyph>{{272, 208, 201}, {280, 208, 202}}))
        << "ends at 288";
}

void second_font_contract(uint8_t* rdram, MipsContext& ctx) {
    // Byte 0xFF breaks the line. "AB" is centred at (320 - 16) / 2 = 152, and "A" is centred 8
    // pixels lower at (320 - 8) / 2 = 156.
    EXPECT_EQ(draw(rdram, ctx, 0x8001FD30, static_cast<uint32_t>(-1), 100,
                   "AB\xFF"
                   "A"),
              (std::vector<Glyph>{{152, 100, 201}, {160, 100, 202}, {156, 108, 201}}));
}

} // namespace screens_testing
