// Text lines: glyph positions and ids, centring, limits, hidden lines and symbols of the
// small font, the large font, and formatted print with a fake print engine.
#include "draw_fixture.h"

#include <game/lib/functions.h>

#include <string>

namespace text_test {

namespace {

using namespace game::draw;
using draw_test::Call;
namespace render = game::render;

// Checks the text drawing routines against a recording fake of the image routine at kImage, whose
// calls give each glyph's x and y and, when a test records it, its id. The fixture sets a letter
// table mapping 'A' to 'Z' onto 1 to 26, a screen width of 320, two scale floats of 1.0 and a
// screen state, and writes zero-terminated strings at kText. The small font takes x, y, the text,
// a glyph limit and, on the stack, the index of a hidden line; it returns the number of line
// breaks passed and sets kFinished only when the whole string was walked.
constexpr uint32_t kImage = 0x8001EB90;
constexpr uint32_t kText = 0x80480000;
constexpr uint32_t kFinished = 0x801C8AA0;

class Text : public draw_test::DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        vantor::mem_f32(rdram, 0x80082354) = 1.0f;
        vantor::mem_f32(rdram, 0x80082358) = 1.0f;
        sw(render::kScreenWidth) = 320;
        b(render::kScreenState) = 21;
        for (uint32_t c = 'A'; c <= 'Z'; c++) b(0x801D22C8 + c) = uint8_t(c - 'A' + 1);
        record(kImage);
    }
    void text(const std::string& s) {
        for (size_t i = 0; i <= s.size(); i++) b(kText + uint32_t(i)) = i < s.size() ? uint8_t(s[i]) : 0;
    }
    // The fifth argument sits at sp+0x10 of a 0x18-byte frame, and x is cut to 16 bits so -1
    // arrives as 0xFFFF, which asks for centring.
    uint32_t small(int32_t x, int32_t y, int32_t limit, int32_t hidden) {
        game::StackFrame frame(&ctx, 0x18);
        sw(frame.base() + 0x10) = hidden;
        game::set_reg32(&ctx, 4, uint32_t(x) & 0xFFFF);
        game::set_reg32(&ctx, 5, uint32_t(y));
        game::set_reg32(&ctx, 6, kText);
        game::set_reg32(&ctx, 7, uint32_t(limit));
        func_8001F950(rdram, &ctx);
        return game::reg32(&ctx, 2);
    }
    struct Glyph {
        int32_t x, y;
        uint32_t id;
        bool operator==(const Glyph&) const = default;
    };
    // Pairs each call's x and y with the id captured in the same order, so ids must hold at least
    // as many entries as there were calls.
    std::vector<Glyph> glyphs() {
        std::vector<Glyph> out;
        for (const Call& c : calls_to(kImage)) out.push_back({int32_t(c.a0), int32_t(c.a1), 0});
        for (size_t i = 0; i < out.size(); i++) out[i].id = ids[i];
        return out;
    }
    std::vector<uint32_t> ids;
};

TEST_F(Text, SmallFontGlyphsAndBreaks) {
    fakes.clear();
    record(kImage, [this](uint8_t*, MipsContext* c) { ids.push_back(game::reg32(c, 6)); });
    text("AB C D");
    b(kText + 2) = 255; // "AB", line break, "C D"
    // Ids are 200 plus the letter table's value; the break moves y down 12 and centres the next
    // line, though the first began at x = 10.
    EXPECT_EQ(small(10, 20, 10, -1), 1u);
    EXPECT_EQ(glyphs(),
              (std::vector<Glyph>{
                  {10, 20, 201}, {18, 20, 202}, {148, 32, 203}, {164, 32, 204}})); // 160 - 24 / 2, space skipped
    EXPECT_EQ(b(kFinished), 1);
}

TEST_F(Text, EmptyLimitAndHiddenLines) {
    text("");
    EXPECT_EQ(small(0, 0, 10, -1), 0u);
    EXPECT_EQ(b(kFinished), 1);

    text("xxABC");
    // The walk passes both breaks and stops at the first glyph, leaving kFinished clear; once the
    // text ends right after the breaks, the flag is set.
    b(kText) = 255, b(kText + 1) = 255;
    EXPECT_EQ(small(0, 0, 0, -1), 2u); // breaks are walked, nothing is drawn
    EXPECT_EQ(b(kFinished), 0);
    b(kText + 2) = 0;
    EXPECT_EQ(small(0, 0, 0, -1), 2u);
    EXPECT_EQ(b(kFinished), 1);

    text("ABxC");
    b(kText + 2) = 255;
    EXPECT_EQ(small(0, 0, 10, 0), 1u); // the first line is hidden
    // Only C of the second line is drawn, centred at 160 - 4, at y 12.
    EXPECT_EQ(calls_to(kImage), (std::vector<Call>{{kImage, 156, 12}}));
    EXPECT_EQ(b(kFinished), 1);

    calls.clear();
    text("ABCDE");
    EXPECT_EQ(small(-1, 0, 3, -1), 0u); // centred on 5 characters: 160 - 20, three drawn
    EXPECT_EQ(calls_to(kImage), (std::vector<Call>{{kImage, 140, 0}, {kImage, 148, 0}, {kImage, 156, 0}}));
    EXPECT_EQ(b(kFinished), 0);
}

TEST_F(Text, SymbolsAndCentringFraction) {
    fakes.clear();
    record(kImage, [this](uint8_t*, MipsContext* c) { ids.push_back(game::reg32(c, 6)); });
    b(0x80090D55) = 1;
    // With screen state 3 and the double below at 0.25, centring uses 80; the bytes written here
    // make the three brackets come out with the ids of C, D and E, and '?' falls back to 200.
    b(0x80090D4C + 3) = 'C', b(0x80090D4D + 3) = 'D', b(0x80090D4E + 3) = 'E';
    b(render::kScreenState) = 3;
    vantor::mem_write_f64(rdram, 0x800A8570, 0.25);
    text("[{]?"); // '?' is not in the character set
    small(-1, 0, 10, -1);
    EXPECT_EQ(glyphs(), (std::vector<Glyph>{{64, 0, 203}, {72, 0, 204}, {80, 0, 205}, {88, 0, 200}})); // 80 - 16
}

TEST_F(Text, LargeFontCentresAndTruncates) {
    fakes.clear();
    record(kImage, [this](uint8_t*, MipsContext* c) { ids.push_back(game::reg32(c, 6)); });
    text("12");
    // The large font steps 16 per glyph, so two digits centred start at 160 - 16, with ids 191 and
    // 192.
    call(func_8001F73C, {0xFFFF, 30, kText});
    EXPECT_EQ(glyphs(), (std::vector<Glyph>{{144, 30, 191}, {160, 30, 192}}));

    calls.clear(), ids.clear();
    vantor::mem_f32(rdram, 0x80082354) = 0.5f;
    vantor::mem_f32(rdram, 0x80082358) = 0.5f;
    // At scale 0.5 the start is x and y halved and truncated, 11 to 5 and 31 to 15, while the step
    // stays 16; the space adds no step and nothing after the carriage return is drawn.
    text("1 2\r3");
    call(func_8001F73C, {11, 31, kText});
    EXPECT_EQ(glyphs(), (std::vector<Glyph>{{5, 15, 191}, {21, 15, 192}}));
}

TEST_F(Text, FormattedPrintChains) {
    game::lib::register_functions();
    // A print engine that knows %d and passes the text to the output routine in pieces.
    fakes.push_back(std::make_unique<test_support::FakeFunction>(0x8003FF10, [](uint8_t* mem, MipsContext* c) {
        const uint32_t out = game::reg32(c, 4);
        uint32_t running = game::reg32(c, 5), format = game::reg32(c, 6), args = game::reg32(c, 7);
        int32_t count = 0;
        // Each piece goes to the routine whose address came in a0, and that routine's return
        // becomes the running pointer for the next piece.
        auto emit = [&](const std::string& piece) {
            constexpr uint32_t kScratch = 0x80490000;
            for (size_t i = 0; i < piece.size(); i++) vantor::mem_bu(mem, kScratch + uint32_t(i)) = uint8_t(piece[i]);
            game::set_reg32(c, 4, running);
            game::set_reg32(c, 5, kScratch);
            game::set_reg32(c, 6, uint32_t(piece.size()));
            get_function(out)(mem, c);
            running = game::reg32(c, 2);
            count += int32_t(piece.size());
        };
        for (uint8_t ch; (ch = vantor::mem_bu(mem, format)) != 0; format++) {
            if (ch == '%' && vantor::mem_bu(mem, format + 1) == 'd') {
                emit(std::to_string(vantor::mem_w(mem, args)));
                args += 4, format++;
            } else {
                emit(std::string(1, char(ch)));
            }
        }
        game::set_reg32(c, 2, uint32_t(count));
    }));
    constexpr uint32_t kBuffer = 0x804A0000, kFormat = 0x804B0000;
    const std::string format = "%d:%d;";
    for (size_t i = 0; i <= format.size(); i++) b(kFormat + uint32_t(i)) = i < format.size() ? uint8_t(format[i]) : 0;
    // The 0xEE fill means the terminator that ends the read-back must come from the print routine.
    for (uint32_t i = 0; i < 16; i++) b(kBuffer + i) = 0xEE;
    const uint32_t sp = game::sp_of(&ctx);
    // The second call starts where the first call's six characters end and overwrites its
    // terminator; both return the count written, and the stack pointer must come back unchanged.
    EXPECT_EQ(call(func_80035FF0, {kBuffer, kFormat, 12, uint32_t(-3)}).v0, 6u);
    EXPECT_EQ(call(func_80035FF0, {kBuffer + 6, kFormat, 7, 8}).v0, 4u);
    EXPECT_EQ(game::sp_of(&ctx), sp);
    std::string out;
    for (uint32_t i = 0; b(kBuffer + i) != 0; i++) out += char(b(kBuffer + i));
    EXPECT_EQ(out, "12:-3;7:8;");
}

} // namespace

} // namespace text_test
