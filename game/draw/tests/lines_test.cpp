// Text lines: placement (given, centred, right-aligned), line breaks at byte 255, the
// character limit, the line length, the settings byte and the model bounds readout.
#include "draw_fixture.h"

#include <array>
#include <bit>
#include <string>

namespace lines_test {

namespace {

using namespace game::draw;
using draw_test::Call;
namespace render = game::render;

// Entry addresses passed to record: the image draw each glyph goes through, the formatted print,
// and the line routine the readout calls.
constexpr uint32_t kImage = 0x8001EB90, kPrint = 0x80035FF0, kLines = 0x8001FD30;
constexpr uint32_t kText = 0x80440000;

class Lines : public draw_test::DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        scale(1.0f, 1.0f);
        sw(render::kScreenWidth) = 320;
        for (uint32_t c = 0; c < 256; c++) b(kGlyphMap + c) = uint8_t(c - 'A'); // 'A' is glyph 0
        record(kImage);
    }
    void scale(float hs, float vs) {
        vantor::mem_f32(rdram, kScaleX) = hs;
        vantor::mem_f32(rdram, kScaleY) = vs;
    }
    uint32_t text(const std::string& s) {
        for (uint32_t i = 0; i <= s.size(); i++) b(kText + i) = i < s.size() ? uint8_t(s[i]) : 0;
        return kText;
    }
    // The glyphs drawn: (x, y) with the resource id checked against the text's letters.
    std::vector<Call> glyphs() { return calls_to(kImage); }
    static Call g(int32_t x, int32_t y) { return {kImage, uint32_t(x), uint32_t(y)}; }
    uint32_t last_id() const { return game::reg32(&ctx, 6); }
};

// A first byte of zero, '\r' or '\n' ends each of the three line routines before any glyph, even
// with the centring x of 0xFFFF.
TEST_F(Lines, NothingForEmptyOrCarriageReturnFirst) {
    for (const char* s : {"", "\rAB", "\nAB"}) {
        call(func_8001FD30, {0xFFFF, 10, text(s)});
        call(func_8001F454, {0xFFFF, 10, text(s)});
        call(func_8001F238, {0xFFFF, 10, text(s), 5});
    }
    EXPECT_TRUE(glyphs().empty());
}

TEST_F(Lines, MenuLineCentredWithTheSecondTextSet) {
    b(kTextSet) = 1;
    call(func_8001F454, {0xFFFFFFFF, 30, text("ABC")});
    // Set 1 advances 7 per glyph. Three glyphs are 21 wide, and 160 - 21 / 2 with integer halving
    // gives 150.
    EXPECT_EQ(glyphs(), (std::vector<Call>{g(150, 30), g(157, 30), g(164, 30)}));
    EXPECT_EQ(last_id(), 202u);
}

TEST_F(Lines, MenuLineRightAlignedAtBit0x1000) {
    scale(1.5f, 2.0f);
    call(func_8001F454, {0x1000 + 100, 30, text("A B")}); // advance 8: starts at 100 - 24
    // The bit is stripped and the width subtracted before scaling: 100 - 24 = 76, and 76 times 1.5
    // is 114. Each advance of 8 becomes 12, so B lands at 138, and y 30 doubles to 60.
    EXPECT_EQ(glyphs(), (std::vector<Call>{g(114, 60), g(138, 60)}));
    calls.clear();
    call(func_8001F454, {100, 30, text("A")}); // without the bit the position is scaled
    EXPECT_EQ(glyphs(), (std::vector<Call>{g(150, 60)}));
}

TEST_F(Lines, LeadingSpaceCountsTowardsTheCentredWidth) {
    call(func_8001FD30, {0xFFFF, 0, text(" A")});
    // Two glyphs of 8 make 16, centred from 160 - 8 = 152. The space takes 152 and 'A' lands at
    // 160.
    EXPECT_EQ(glyphs(), (std::vector<Call>{g(160, 0)}));
}

TEST_F(Lines, ByteTwoFiftyFiveStartsACentredLineEightUnitsLower) {
    scale(1.0f, 1.5f);
    call(func_8001FD30, {20, 100,
                         text("AB\xff"
                              "C\nD")});
    // AB sits at x 20 and 28 with y 100 * 1.5 = 150. Byte 255 starts a line centred at 160 - 4 =
    // 156 with y (100 + 8) * 1.5 = 162, and '\n' ends the text before D.
    EXPECT_EQ(glyphs(), (std::vector<Call>{g(20, 150), g(28, 150), g(156, 162)}));
    EXPECT_EQ(last_id(), 202u);
}

TEST_F(Lines, CharacterLimitOfTheWideLine) {
    call(func_8001F238, {10, 5, text("ABC"), 0});
    call(func_8001F238, {10, 5, text("ABC"), 0xFFFFFFFF});
    EXPECT_TRUE(glyphs().empty());
    call(func_8001F238, {10, 5, text("ABC"), 2});
    // A limit of 2 draws only A and B, and the wide line advances 9 per glyph.
    EXPECT_EQ(glyphs(), (std::vector<Call>{g(10, 5), g(19, 5)}));
    calls.clear();
    call(func_8001F238, {0xFFFF, 5, text(" BC"), 2}); // centred on all three: 160 - 13; the space counts
    EXPECT_EQ(glyphs(), (std::vector<Call>{g(156, 5)}));
}

TEST_F(Lines, LineLengthAndSettingsByte) {
    struct Case {
        std::string s;
        uint32_t length;
    };
    for (const Case& c : {Case{"", 0}, Case{"ABC", 3}, Case{"AB\nC", 2}, Case{"A\rB", 1},
                          Case{"A\xff"
                               "B",
                               3}})
        EXPECT_EQ(call(func_8001F1E0, {text(c.s)}).v0_32(), c.length) << c.s;

    b(0x801D5362 + 4) = 0x9C;
    EXPECT_EQ(call(func_8001F938, {4}).v0_32(), 0x9Cu);
    EXPECT_EQ(b(0x80090D55), 0x9C);
}

TEST_F(Lines, DistanceOfTwoPoints) {
    game::StackFrame frame(&ctx, 0x20);
    // Six floats in o32 order: f12, f14, a2, a3 and the stack words at 0x10 and 0x14. As points
    // (3, 0, 0) and (0, -4, 12) they differ by 3, 4 and 12, and sqrt(9 + 16 + 144) is 13.
    w(frame.base() + 0x10) = std::bit_cast<uint32_t>(-4.0f);
    w(frame.base() + 0x14) = std::bit_cast<uint32_t>(12.0f);
    game::set_freg(&ctx, 12, 3.0f);
    game::set_freg(&ctx, 14, 0.0f);
    game::set_reg32(&ctx, 6, std::bit_cast<uint32_t>(0.0f));
    game::set_reg32(&ctx, 7, std::bit_cast<uint32_t>(0.0f));
    func_8001A934(rdram, &ctx);
    EXPECT_EQ(game::freg(&ctx, 0), 13.0f);
}

class Readout : public Lines {
protected:
    struct Printed {
        uint32_t format;
        int32_t value;
        bool operator==(const Printed&) const = default;
    };
    void SetUp() override {
        Lines::SetUp();
        // Every print must receive 0x801C3BA0 in a0. The format address in a1 and the signed value
        // in a2 are logged.
        record(kPrint, [this](uint8_t*, MipsContext* c) {
            EXPECT_EQ(game::reg32(c, 4), 0x801C3BA0u);
            printed.push_back({game::reg32(c, 5), game::reg32s(c, 6)});
        });
        record(kLines);
        // Builds the chain the readout follows: object + 0x2C to a, a + 0x0C to b2, b2 + 4 to the
        // model, whose halfword at + 0x14 is the point count.
        constexpr uint32_t object = 0x80450000, a = 0x80450100, b2 = 0x80450200, model = 0x80450300;
        w(0x80460000) = object; // where the test keeps it
        w(object + 0x2C) = a;
        w(a + 0x0C) = b2;
        w(b2 + 4) = model;
    }
    void points(std::initializer_list<std::array<int16_t, 3>> list) {
        uint32_t at = 0x801C8C40;
        for (const auto& p : list) {
            for (uint32_t k = 0; k < 3; k++) h(at + 2 * k) = p[k];
            at += 6;
        }
        h(0x80450300 + 0x14) = int16_t(list.size());
        call(func_8001A99C, {w(0x80460000)});
    }
    std::vector<Printed> printed;
};

TEST_F(Readout, FlatModelPrintsMinusOneAndZero) {
    points({{3, 4, 7}, {-9, 1, 7}});
    // The last three values are the point count and the lowest and highest z, here 2, 7 and 7.
    // Each printed value comes with one line call at x 20, y 60 stepping by 10.
    EXPECT_EQ(printed, (std::vector<Printed>{
                           {0x800A8428, -1}, {0x800A8438, 0}, {0x800A8448, 2}, {0x800A845C, 7}, {0x800A8468, 7}}));
    EXPECT_EQ(
        calls_to(kLines),
        (std::vector<Call>{{kLines, 20, 60}, {kLines, 20, 70}, {kLines, 20, 80}, {kLines, 20, 90}, {kLines, 20, 100}}));
}

TEST_F(Readout, SlimmestHeightAndItsRadius) {
    // Farthest point at height 0: sqrt(6^2 + 8^2 + 1) (just above 10); at height 1: exactly 10.
    points({{3, 4, 0}, {0, 0, 2}, {6, 8, 1}});
    // The count is 3 and z spans 0 to 2. Height 1 wins, with radius 10, over height 0.
    EXPECT_EQ(printed, (std::vector<Printed>{
                           {0x800A8428, 10}, {0x800A8438, 1}, {0x800A8448, 3}, {0x800A845C, 0}, {0x800A8468, 2}}));
}

} // namespace

} // namespace lines_test
