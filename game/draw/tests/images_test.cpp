// Screen images: the strips, tiles, clipping and mirroring of the image members, the
// text-box frame with its blink, and the screen-space scissors.
#include "draw_fixture.h"

#include <bit>

namespace images_test {

namespace {

using namespace game::draw;
using draw_test::Call;
using draw_test::Words;
namespace render = game::render;

constexpr uint32_t kAnimated = 0x8001E9E8, kData = 0x8001E764, kRandom = 0x8005D3B0, kById = 0x8000CC68;
constexpr uint32_t kState3D = 0x80023E68, kState2D = 0x80021364, kCycle = 0x8002389C, kCombiner = 0x800239CC;
constexpr uint32_t kLut = 0x80023E24;

// The six commands load a 16-colour palette of 16-bit entries from `at`. Those are 32 bytes, which
// is why texels begin at data(id) + 32.
Words palette16(uint32_t at) {
    return {{0xFD100000, at}, {0xE8000000, 0},          {0xF5000100, 0x07000000},
            {0xE6000000, 0},  {0xF0000000, 0x0703C000}, {0xE7000000, 0}};
}

class Images : public draw_test::DrawTest {
protected:
    static uint32_t data(uint32_t id) { return 0x80480000 + 0x1000 * id; }

    void SetUp() override {
        DrawTest::SetUp();
        vantor::mem_f32(rdram, 0x80082354) = 1.0f;
        vantor::mem_f32(rdram, 0x80082358) = 1.0f;
        vantor::mem_f32(rdram, 0x8008235C) = 1.0f;
        // The animation fake passes the id through, but maps 99 to 0. Icon32x32IsOneStrip uses
        // that 0 as an empty resource entry.
        record(kAnimated, [](uint8_t*, MipsContext* c) {
            game::set_reg32(c, 2, game::reg32(c, 4) == 99 ? 0 : game::reg32(c, 4));
        });
        record(kData, [](uint8_t*, MipsContext* c) { game::set_reg32(c, 2, data(game::reg32(c, 4))); });
        record(kRandom, [this](uint8_t*, MipsContext* c) { game::set_reg32(c, 2, random); });
        for (uint32_t addr : {kState3D, kState2D, kCycle, kCombiner, kLut, kById}) record(addr);
    }
    // Widths and heights are halfwords at +8 and +10 of each 16-byte image entry.
    void image(uint32_t id, uint16_t width, uint16_t height) {
        vantor::mem_hu(rdram, 0x800A5BF0 + 16 * id + 8) = width;
        vantor::mem_hu(rdram, 0x800A5BF0 + 16 * id + 10) = height;
    }
    // The strip loads `l` 16-bit units of 4-bit texels with `dxt` per 64-bit word, then sets the
    // render tile's line in words and its size in quarter texels. For example, 32 × 32 texels are
    // 512 bytes, so l = 256. Each row is 2 words, so dxt = 2048 / 2 = 1024 and line = 2.
    Words strip(uint32_t texels, uint32_t width, uint32_t rows, uint32_t l, uint32_t dxt, uint32_t line) {
        return {{0xFD500000, texels},
                {0xF5500000, 0x07080200},
                {0xE6000000, 0},
                {0xF3000000, 0x07000000 | (l - 1) << 12 | dxt},
                {0xE7000000, 0},
                {0xF5400000 | line << 9, 0x00080200},
                {0xF2000000, ((width - 1) * 4) << 12 | (rows - 1) * 4}};
    }
    // The id, flags and a zero go on a 0x20-byte stack frame. x and y go in f12 and f14, and the
    // scales go as raw float bits in a2 and a3.
    void centred(float x, float y, float sx, float sy, uint32_t id, uint32_t flags) {
        game::StackFrame frame(&ctx, 0x20);
        w(frame.base() + 0x10) = id;
        w(frame.base() + 0x14) = flags;
        w(frame.base() + 0x18) = 0;
        game::set_freg(&ctx, 12, x);
        game::set_freg(&ctx, 14, y);
        game::set_reg32(&ctx, 6, std::bit_cast<uint32_t>(sx));
        game::set_reg32(&ctx, 7, std::bit_cast<uint32_t>(sy));
        func_800273E8(rdram, &ctx);
    }
    uint32_t random = 1;
};

TEST_F(Images, Icon32x32IsOneStrip) {
    image(5, 32, 32);
    call(func_8001EB90, {10, 20, 5});
    Words expected = palette16(data(5));
    for (const Words& part :
         {strip(data(5) + 32, 32, 32, 256, 1024, 2),
          Words{{0xE4000000 | 168 << 12 | 208, 40 << 12 | 80}, {0xE1000000, 0}, {0xF1000000, 0x04000400}}}) {
        expected.insert(expected.end(), part.begin(), part.end());
    }
    EXPECT_EQ(written(), expected);

    w(render::kListCursor) = kList;
    call(func_8001EB90, {10, 20, 99}); // an empty resource entry
    EXPECT_TRUE(written().empty());
}

TEST_F(Images, LargeImagesSplitIntoStripsAndDropLeftoverRows) {
    // A strip holds 8 rows of 241 texels: 964 bytes, which is 482 16-bit units, giving the l − 1
    // of 481. The second strip starts 964 bytes further on.
    image(6, 241, 17); // 4097 texels: two strips of 8 rows, the odd last row is not drawn
    call(func_8001EB90, {0, 0, 6});
    const Words out = written();
    ASSERT_EQ(out.size(), 6u + 20u);
    EXPECT_EQ(out[6 + 0].second, data(6) + 32);
    EXPECT_EQ(out[6 + 3].second, 0x07000000u | 481 << 12 | 137);
    EXPECT_EQ(out[6 + 5].first, 0xF5400000u | 15 << 9);
    EXPECT_EQ(out[6 + 6].second, 960u << 12 | 28);
    EXPECT_EQ(out[6 + 7], (std::pair{0xE4000000u | 964 << 12 | 34, 0u})); // half of 17 x 4 quarters
    EXPECT_EQ(out[16 + 0].second, data(6) + 32 + 964);
    EXPECT_EQ(out[16 + 7], (std::pair{0xE4000000u | 964 << 12 | 68, 34u}));
}

TEST_F(Images, LeftOfTheScreenAdvancesTheTexture) {
    image(5, 32, 32);
    // The rectangle is clipped at 0. The skipped 8 columns and 2 rows become s = 256 and t = 64 in
    // 10.5 format, and the lower right is (−8 + 32) × 4 and (−2 + 32) × 4.
    call(func_8001EB90, {uint32_t(-8), uint32_t(-2), 5});
    const Words out = written();
    ASSERT_EQ(out.size(), 16u);
    EXPECT_EQ(out[13], (std::pair{0xE4000000 | 96 << 12 | 120, 0u}));
    EXPECT_EQ(out[14], (std::pair{0xE1000000u, 256u << 16 | 64}));
}

TEST_F(Images, CentredImageStripsAndMirror) {
    image(7, 64, 128); // 63 rows a strip, strips advance by 62 rows
    // Flag bit 2 mirrors the image. s starts at the right edge, 63 × 32, and dsdx is negative. The
    // rectangle spans x 68 to 132 around the centre 100.
    centred(100.0f, 100.0f, 1.0f, 1.0f, 7, 1 << 2);
    const Words out = written();
    ASSERT_EQ(out.size(), 6u + 3 * 10);
    EXPECT_EQ(out[6 + 6].second, 252u << 12 | 62 * 4);         // 63 rows
    EXPECT_EQ(out[6 + 10 + 0].second, data(7) + 32 + 62 * 32); // next strip
    EXPECT_EQ(out[6 + 20 + 6].second, 252u << 12 | 3 * 4);     // 128 - 2 x 62 = 4 rows
    EXPECT_EQ(out[6 + 7], (std::pair{0xE4000000 | 528 << 12 | 392, 272u << 12 | 144}));
    EXPECT_EQ(out[6 + 8].second, (63u * 32) << 16 | 31); // sub-pixel 0: t = 31
    EXPECT_EQ(out[6 + 9].second, 0xFC000000 | 0x400);    // dsdx -1024
    // Both the centred image draws set the remembered texture to all ones, even when nothing is
    // written.
    EXPECT_EQ(w(kLastTexture), 0xFFFFFFFF);
}

TEST_F(Images, TinyCentredImageWritesNothingButForgetsTheTexture) {
    image(7, 8, 8);
    w(kLastTexture) = 4;
    w(kLastTextureSource) = 4;
    centred(50.0f, 50.0f, 0.1f, 0.1f, 7, 0);
    EXPECT_TRUE(written().empty());
    EXPECT_EQ(w(kLastTexture), 0xFFFFFFFF);
    EXPECT_EQ(w(kLastTextureSource), 0xFFFFFFFF);
}

TEST_F(Images, CentredImageTooWideForTwoRowsStopsAfterThePalette) {
    // 4096 / 1366 gives 2 rows a strip, less 1 as even: a strip could never move on.
    image(7, 1366, 4);
    centred(100.0f, 100.0f, 1.0f, 1.0f, 7, 0);
    EXPECT_EQ(written(), palette16(data(7)));
    image(7, 1365, 4); // 3 rows a strip: strips of 3 and 2 rows
    w(render::kListCursor) = kList;
    centred(100.0f, 100.0f, 1.0f, 1.0f, 7, 0);
    EXPECT_EQ(written().size(), 6u + 2 * 10);
}

TEST_F(Images, Tiles8Bit) {
    image(8, 40, 20);
    // The 8-bit image loads a 256-entry palette through the kLut call with 0x8000. Its 40 columns
    // are loaded as two tiles, the second starting at s = 128, which is 32 texels in 10.2 format.
    call(func_8000C480, {4, 6, 8});
    const Words out = written();
    ASSERT_EQ(out.size(), 6u + 2 * 10);
    EXPECT_EQ(out[4], (std::pair{0xF0000000u, 0x073FC000u}));
    EXPECT_EQ(calls_to(kLut), (std::vector<Call>{{kLut, 0x8000, 0}}));
    EXPECT_EQ(out[6], (std::pair{0xFD080000u | 39, data(8) + 0x200}));
    EXPECT_EQ(out[6 + 3], (std::pair{0xF4000000u, 0x07000000u | 128 << 12 | 128}));
    EXPECT_EQ(out[16 + 3], (std::pair{0xF4000000u | 128 << 12, 0x07000000u | 256 << 12 | 128}));
    EXPECT_EQ(out[16 + 7], (std::pair{0xE4000000u | 272 << 12 | 152, 144u << 12 | 24}));
    EXPECT_EQ(out[16 + 9].second, 0x04000400u);
}

TEST_F(Images, StretchedStrips8Bit) {
    image(9, 64, 20);
    vantor::mem_write_f64(rdram, 0x800A7F60, 1024.0);
    vantor::mem_write_f64(rdram, 0x800A7F68, 1024.0);
    vantor::mem_f32(rdram, 0x80082354) = 2.0f;
    // With a scale of 2.0 in 0x80082354, the second strip's rectangle is 2 × 64 pixels wide. The t
    // step is 512 while the s step stays 0x400.
    call(func_8000C83C, {10, 0, 9});
    const Words out = written();
    ASSERT_EQ(out.size(), 6u + 2 * 10);
    EXPECT_EQ(out[16 + 3], (std::pair{0xF4000000u | 64, 0x07100000u | 128}));
    EXPECT_EQ(out[16 + 7], (std::pair{0xE4000000u | 552 << 12 | 128, 40u << 12 | 64}));
    EXPECT_EQ(out[16 + 9].second, 512u << 16 | 0x400);
}

TEST_F(Images, TextBoxFrameAndBlink) {
    vantor::mem_f32(rdram, 0x80082354) = 2.0f;
    image(75, 8, 8);
    b(0x80090E11) = 0;
    random = 50;
    // With random at 50 and an argument of 0, the blink counter becomes 2 and its flag 0, and
    // nothing is drawn by id. The frame uses combiner presets 22 and then 6.
    call(func_8002425C, {10, 20, 0});
    EXPECT_EQ(b(0x80090E11), 2);
    EXPECT_EQ(b(0x80090E10), 0);
    EXPECT_TRUE(calls_to(kById).empty());
    const Words out = written();
    ASSERT_GE(out.size(), 7u);
    EXPECT_EQ(out[0], (std::pair{0xFA000000u, 0x7Fu}));
    EXPECT_EQ(out[1], (std::pair{0xFD100000u, data(75)}));
    std::vector<uint32_t> presets;
    for (const Call& c : calls_to(kCombiner)) presets.push_back(c.a0);
    EXPECT_EQ(presets, (std::vector<uint32_t>{22, 6}));

    calls.clear();
    call(func_8002425C, {10, 20, 40});
    EXPECT_EQ(b(0x80090E11), 1);
    EXPECT_EQ(b(0x80090E10), 1);
    // An argument of 40 drops the counter to 1, sets the flag and draws id 174 twice at −12. Two
    // more calls with random at 51 bring both back to 0.
    EXPECT_EQ(calls_to(kById), (std::vector<Call>{{kById, 174, uint32_t(-12)}, {kById, 174, uint32_t(-12)}}));
    random = 51;
    call(func_8002425C, {10, 20, 40});
    call(func_8002425C, {10, 20, 40});
    EXPECT_EQ(b(0x80090E11), 0);
    EXPECT_EQ(b(0x80090E10), 0);
}

TEST_F(Images, ScreenSpaceScissors) {
    sw(render::kMarginX) = 8, sw(render::kMarginY) = 6;
    sw(render::kScreenWidth) = 320, sw(render::kScreenHeight) = 240;
    // The full-screen scissor is inset by the margins in quarter pixels: (8, 6) becomes (32, 24),
    // and (320 − 8, 240 − 6) becomes (1248, 936). The view scissor multiplies its four edges by 4.
    // Each scissor makes one kState2D call.
    call(func_80024158);
    sw(render::kViewLeft) = 1, sw(render::kViewTop) = 2, sw(render::kViewRight) = 3, sw(render::kViewBottom) = 4;
    call(func_80024078);
    EXPECT_EQ(written(),
              (Words{{0xED000000 | 32 << 12 | 24, 1248 << 12 | 936}, {0xED000000 | 4 << 12 | 8, 12 << 12 | 16}}));
    EXPECT_EQ(calls_to(kState2D).size(), 2u);
}

} // namespace

} // namespace images_test
