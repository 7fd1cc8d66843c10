// Screen overlays: the translucent state, the flash, view outlines, the menu box and its
// texts, the notice, the message line with its display timer, and the letterbox bands.
#include "draw_fixture.h"

namespace overlays_test {

namespace {

using namespace game::draw;
using draw_test::Call;
using draw_test::Words;
namespace render = game::render;

constexpr uint32_t kTranslucent = 0x800155B8, kRenderMode = 0x80023968, kEase = 0x8005C654;
constexpr uint32_t kMenuLine = 0x8001F454, kImageState = 0x80003E68;
// The print fake returns 3 in v0; the message tests rely on this count to advance the buffer.
constexpr uint32_t kPanel = 0x8002425C, kMessageText = 0x8001F950, kPrint = 0x80035FF0;

// A flat rectangle in quarter pixels, with the texture start it carries.
Words rect(uint32_t l, uint32_t t, uint32_t r, uint32_t b, uint32_t s = 0, uint32_t u = 0) {
    // For example, rect(0, 0, 1280, 1) gives {0xE4000000 | 1280 << 12 | 1, 0}: right and bottom in
    // the first word, left and top in the second. The texture start sits in the 0xE1 word and
    // 0x00010001 in the 0xF1 word.
    return {{0xE4000000 | r << 12 | b, l << 12 | t}, {0xE1000000, s << 16 | u}, {0xF1000000, 0x00010001}};
}
Words prim(uint32_t colour) {
    return {{0xFA000000, colour}};
}
Words join(std::initializer_list<Words> parts) {
    Words out;
    for (const Words& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// With unit scales and a 320 by 240 screen, quarter-pixel coordinates are four times the pixel
// values, so the full screen is 1280 by 960.
class Overlays : public draw_test::DrawTest {
protected:
    void SetUp() override {
        DrawTest::SetUp();
        vantor::mem_f32(rdram, kScaleX) = 1.0f;
        vantor::mem_f32(rdram, kScaleY) = 1.0f;
        sw(render::kScreenWidth) = 320;
        sw(render::kScreenHeight) = 240;
        // These neighbours are only logged, with their arguments, and do nothing.
        for (uint32_t addr : {kTranslucent, kRenderMode, kImageState, kMenuLine}) record(addr);
        // Captures a2 of the panel call so a test can check which panel was asked for.
        record(kPanel, [this](uint8_t*, MipsContext* c) { panel = game::reg32(c, 6); });
        // Easing as the game does it: the target when within 512, else half-way.
        record(kEase, [](uint8_t*, MipsContext* c) {
            const int32_t from = game::reg32s(c, 4), to = game::reg32s(c, 5);
            const int32_t d = to - from;
            // For example, easing from 0 to 1000 with shift 1 gives 500, while easing from 38300
            // to 38400 is within 512 and jumps to 38400.
            game::set_reg32(c, 2, uint32_t(d > -512 && d < 512 ? to : from + (d >> game::reg32(c, 6))));
        });
    }
    void view(int32_t l, int32_t t, int32_t r, int32_t b) {
        sw(render::kViewLeft) = l;
        sw(render::kViewTop) = t;
        sw(render::kViewRight) = r;
        sw(render::kViewBottom) = b;
    }
    // Corners are stored in 1/256 units as four consecutive words: x0 = 100 becomes 25600.
    void corners(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t at = kMenuBoxCorners) {
        for (int32_t v : {x0, y0, x1, y1}) {
            sw(at) = v * 256;
            at += 4;
        }
    }
    uint32_t panel = 0;
};

TEST_F(Overlays, TranslucentState) {
    for (uint32_t addr : {0x8002389Cu, 0x800239CCu, 0x800238E0u, 0x80023858u, 0x80023924u, 0x80023E24u}) record(addr);
    call(func_800155B8);
    EXPECT_EQ(written(), (Words{{0xD9C0F9FB, 0}, {0xD9FFFFFF, 0x00200004}}));
    // The expected calls are checked in this exact order, arguments included.
    EXPECT_EQ(calls, (std::vector<Call>{{0x8002389C, 0, 0},
                                        {kRenderMode, 0x004041C8, 0x001041C8},
                                        {0x800239CC, 3, 0},
                                        {0x800238E0, 4, 0},
                                        {0x80023858, 0, 0},
                                        {0x80023924, 0, 0},
                                        {0x80023E24, 0x8000, 0}}));
}

TEST_F(Overlays, FlashByCounterAndHold) {
    // Each colour's low byte is its index, so a test can see which of the five entries was picked.
    for (uint32_t k = 0; k < 5; k++) w(kFlashColours + 4 * k) = 0x10203000 + k;
    struct Case {
        int8_t counter;
        int16_t hold;
        Words expected;
    };
    const Words drawn = {
        {0xFA000000, 0x10203000}, {0xE4000000 | 1280 << 12 | 960, 0}, {0xE1000000, 0}, {0xF1000000, 0x00010001}};
    // A negative counter draws nothing. Counter 0 with no hold fills the screen in colour entry 0.
    // A non-zero hold suppresses the flash.
    for (const Case& c : {Case{-1, 0, {}}, Case{0, 0, drawn}, Case{0, 1, {}}}) {
        w(render::kListCursor) = kList;
        vantor::mem_b(rdram, kFlashCounter) = c.counter;
        h(0x80087200) = c.hold;
        call(func_800157B8);
        EXPECT_EQ(written(), c.expected) << int(c.counter) << " " << c.hold;
    }
    b(kFlashCounter) = 4;
    h(0x80087200) = 0;
    w(render::kListCursor) = kList;
    call(func_800157B8);
    // Counter 4 selects the fifth colour entry.
    EXPECT_EQ(written()[0], (std::pair<uint32_t, uint32_t>{0xFA000000, 0x10203004}));
}

TEST_F(Overlays, OutlineOfOneFullScreenView) {
    view(0, 0, 320, 240);
    call(func_8001FF8C);
    EXPECT_EQ(calls_to(kRenderMode), (std::vector<Call>{{kRenderMode, 0x00404240, 0x00104240}}));
    // Edges reaching above and left of the screen are clipped, the texture start moving on.
    EXPECT_EQ(written(), join({{{0xED000000, 1280 << 12 | 960}},
                               prim(0),
                               rect(0, 0, 1280, 1, 0, 1),
                               rect(0, 959, 1280, 961),
                               rect(0, 0, 1, 960, 1, 0),
                               rect(1279, 0, 1281, 960)}));
}

// At scale 1.5, the edges are three quarter pixels thick (for example 478 to 481) rather than the
// two seen unscaled (959 to 961).
TEST_F(Overlays, OutlinesOfTwoViewsScaled) {
    vantor::mem_f32(rdram, kScaleX) = 1.5f;
    vantor::mem_f32(rdram, kScaleY) = 1.5f;
    view(0, 0, 320, 120);
    call(func_8001FF8C);
    view(0, 120, 320, 240);
    call(func_8001FF8C);
    const Words w2 = written();
    // Each outline is 14 words: the 0xED word, one colour, then four rects of three words each.
    ASSERT_EQ(w2.size(), 2u * 14u);
    EXPECT_EQ(Words(w2.begin() + 16, w2.begin() + 19), rect(0, 478, 1280, 481));  // second view's top edge
    // The first view's bottom edge (words 5 to 7) matches the second view's top edge (words 16 to
    // 18), because both views meet at y 120, which is 480 quarter pixels.
    EXPECT_EQ(Words(w2.begin() + 5, w2.begin() + 8), rect(0, 478, 1280, 481));    // first view's bottom edge
    EXPECT_EQ(Words(w2.begin() + 11, w2.begin() + 14), rect(1278, 0, 1281, 480)); // first view's right edge
}

TEST_F(Overlays, MenuBoxInThreeColours) {
    call(func_800208A4);
    EXPECT_TRUE(written().empty());
    b(kMenuBoxShown) = 1;
    corners(100, 50, 200, 150);
    // The low 255 is dropped, so the left corner still maps to 400 quarter pixels, as the inner
    // rect shows.
    sw(kMenuBoxCorners) = 100 * 256 + 255; // fractions are dropped
    call(func_800208A4);
    EXPECT_EQ(written(),
              join({prim(0), rect(388, 188, 812, 612), prim(0x40), rect(392, 192, 808, 200), rect(392, 600, 808, 608),
                    rect(392, 200, 400, 600), rect(800, 200, 808, 600), prim(0x7F), rect(400, 200, 800, 600)}));
}

// Sets up a shown dialog with three items, which takes four text pointers from text set 1.
class MenuTexts : public Overlays {
protected:
    static constexpr uint32_t kTexts = 0x80450000;
    void SetUp() override {
        Overlays::SetUp();
        b(kDialogByte) = 1;
        b(kTextSet) = 1;
        menu(0x80451000, 3);
    }
    void menu(uint32_t at, uint8_t count) {
        w(kDialogWord) = at;
        b(at + dialog::kCount) = count;
        w(at + dialog::kTexts + 4) = kTexts; // text set 1
        // The table holds count + 1 pointers, 0x10 apart: entry 0 is the title and entries 1 to
        // count are the items.
        for (uint32_t i = 0; i <= count; i++) w(kTexts + 4 * i) = 0x80452000 + 0x10 * i;
    }
    // Colour and y of each line drawn.
    std::vector<std::pair<uint32_t, uint32_t>> lines() {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        const Words words = written();
        const std::vector<Call> drawn = calls_to(kMenuLine);
        EXPECT_EQ(words.size(), drawn.size());
        for (size_t i = 0; i < drawn.size() && i < words.size(); i++) {
            EXPECT_EQ(drawn[i].a0, 0xFFFFFFFFu);
            out.push_back({words[i].second, drawn[i].a1});
        }
        return out;
    }
};

TEST_F(MenuTexts, TitleAndItemsWithTheHighlightPulse) {
    for (uint32_t tick = 0; tick < 8; tick++) {
        w(render::kListCursor) = kList;
        calls.clear();
        w(kTickCounter) = tick + 8 * 3;
        h(kCursor) = 2;
        call(func_8005C694);
        // The highlighted line pulses with the tick: tick 0 gives 255 and tick 1 gives 14 ^ 255 =
        // 241, in each of the three colour bytes.
        const uint32_t c = (14 * tick) ^ 255;
        // The title is at 84; the items are 11 apart from 104, so cursor 2 lands on 126.
        EXPECT_EQ(lines(),
                  (std::vector<std::pair<uint32_t, uint32_t>>{
                      {0xFFFF00FF, 84}, {0x646464FF, 104}, {0x646464FF, 115}, {c << 24 | c << 16 | c << 8 | 255, 126}}))
            << tick;
    }
    // a2 of the last call is table entry 3 (0x80452000 + 0x30), which is cursor 2 plus one because
    // entry 0 is the title.
    EXPECT_EQ(game::reg32(&ctx, 6), 0x80452030u); // item 2's text of text set 1
}

TEST_F(MenuTexts, SecondItemOfTheMainDialogIsMarkedUntilSequencesOpen) {
    menu(kMainDialog, 3);
    h(kCursor) = 1;
    call(func_8005C694);
    // Index 2 of lines() is the first item, since index 0 is the title; the cursor is on it, yet
    // it keeps the marked colour.
    EXPECT_EQ(lines()[2].first, 0x804040FFu);
    w(render::kListCursor) = kList;
    calls.clear();
    b(kSequenceMode) = 1;
    call(func_8005C694);
    EXPECT_EQ(lines()[2].first, 0xFFFFFFFFu); // highlighted, tick 0
}

TEST_F(MenuTexts, OnlyOnceTheBoxHasReachedItsTarget) {
    b(kMenuBoxShown) = 1;
    corners(100, 50, 200, 150);
    corners(100, 50, 200, 150, kMenuBoxTargets);
    sw(kMenuBoxCorners + 12) = 140 * 256; // still growing downward
    call(func_8005C694);
    EXPECT_TRUE(calls_to(kMenuLine).empty());
    EXPECT_TRUE(calls_to(kImageState).empty());
    // Easing would jump to the target from 100 away, but the texts wait until the stored corner
    // actually equals it.
    sw(kMenuBoxCorners + 12) = 150 * 256 - 100; // within easing distance, but not equal
    call(func_8005C694);
    EXPECT_TRUE(calls_to(kMenuLine).empty());
    sw(kMenuBoxCorners + 12) = 150 * 256;
    call(func_8005C694);
    EXPECT_EQ(calls_to(kMenuLine).size(), 4u);
    calls.clear();
    b(kInputDelay) = 1;
    call(func_8005C694);
    // With the input delay set, the call makes no neighbour calls at all.
    EXPECT_TRUE(calls.empty());
}

TEST_F(MenuTexts, NoticeLinesInWhiteOverTheMenu) {
    b(kNoticeByte) = 1;
    w(kNoticeTexts + 4) = 0x80453000;
    for (uint32_t i = 0; i < 4; i++) w(0x80453000 + 0x1C + 4 * i) = 0x80454000 + i;
    call(func_8005C694);
    EXPECT_EQ(written(), prim(0xFFFFFFFF));
    // The four notice lines are 11 apart from 95, and their texts are read from +0x1C of the
    // notice's entry.
    EXPECT_EQ(calls_to(kMenuLine), (std::vector<Call>{{kMenuLine, 0xFFFFFFFF, 95},
                                                      {kMenuLine, 0xFFFFFFFF, 106},
                                                      {kMenuLine, 0xFFFFFFFF, 117},
                                                      {kMenuLine, 0xFFFFFFFF, 128}}));
    EXPECT_EQ(game::reg32(&ctx, 6), 0x80454003u);
}

// The text fake checks that the stack argument at sp + 0x10 is -1, records the text in a2, reports
// the finished flag and returns 4.
class MessageLine : public Overlays {
protected:
    static constexpr uint32_t kTable = 0x80455000;
    void SetUp() override {
        Overlays::SetUp();
        b(kMessageOpen) = 1;
        w(kMessageTable) = kTable;
        record(kMessageText, [this](uint8_t* mem, MipsContext* c) {
            EXPECT_EQ(vantor::mem_w(mem, game::reg32(c, 29) + 0x10), -1);
            text = game::reg32(c, 6);
            vantor::mem_bu(mem, kTextFinished) = finished;
            game::set_reg32(c, 2, 4);
        });
        record(kPrint, [this](uint8_t*, MipsContext* c) {
            pieces.push_back({game::reg32(c, 4), game::reg32(c, 5), game::reg32(c, 6)});
            game::set_reg32(c, 2, 3);
        });
    }
    struct Piece {
        uint32_t at, format, value;
        bool operator==(const Piece&) const = default;
    };
    std::vector<Piece> pieces;
    // Each table entry is 12 bytes: the panel halfword at +0, the text pointer at +4 and the time
    // byte at +8.
    void message(uint32_t index, int8_t time, uint16_t panel = 77) {
        w(kMessageIndex) = index;
        vantor::mem_hu(rdram, kTable + 12 * index) = panel;
        w(kTable + 12 * index + 4) = 0x80456000;
        vantor::mem_b(rdram, kTable + 12 * index + 8) = time;
    }
    uint32_t text = 0;
    uint8_t finished = 1;
};

TEST_F(MessageLine, PanelTextAndRows) {
    message(3, 0);
    w(kMessageShown) = 9;
    struct Case {
        int32_t layout, breaks;
        uint32_t row;
    };
    // Layouts 0, 1 and 2 give rows 194, 188 and 182; layout 7 gives 182 with two breaks and 170
    // with three.
    for (const Case c : {Case{0, 0, 194}, Case{1, 0, 188}, Case{2, 5, 182}, Case{7, 2, 182}, Case{7, 3, 170}}) {
        calls.clear();
        sw(kMessageLayout) = c.layout;
        sw(kMessageBreaks) = c.breaks;
        call(func_8005FDA8);
        EXPECT_EQ(calls_to(kMessageText), (std::vector<Call>{{kMessageText, 0xFFFFFFFF, c.row}})) << c.layout;
        // Breaks always end at 4, the value the text fake returns.
        EXPECT_EQ(sw(kMessageBreaks), 4);
    }
    // Across the five frames, the panel is drawn once, at 160 and 201.
    EXPECT_EQ(calls_to(kPanel), (std::vector<Call>{{kPanel, 160, 201}}));
    EXPECT_EQ(panel, 77u);
    EXPECT_EQ(text, 0x80456000u);
}

TEST_F(MessageLine, DisplayTimes) {
    struct Case {
        uint32_t index;
        int8_t time;
        int32_t state, countdown;
    };
    for (const Case c :
         {Case{3, 0, 2, 20}, Case{3, -1, 3, 250}, Case{3, 45, 2, 45}, Case{184, 0, 2, 150}, Case{184, -1, 3, 150}}) {
        message(c.index, c.time);
        sw(kMessageState) = 0;
        sw(kMessageCountdown) = 0;
        call(func_8005FDA8);
        EXPECT_EQ(sw(kMessageState), c.state) << c.index << " " << int(c.time);
        EXPECT_EQ(sw(kMessageCountdown), c.countdown) << c.index << " " << int(c.time);
    }
    // Armed once: a later frame leaves the running timer alone, as does an unfinished text.
    sw(kMessageCountdown) = 7;
    call(func_8005FDA8);
    EXPECT_EQ(sw(kMessageCountdown), 7);
    sw(kMessageState) = 0;
    // With the text unfinished, the state stays 0.
    finished = 0;
    call(func_8005FDA8);
    EXPECT_EQ(sw(kMessageState), 0);
}

TEST_F(MessageLine, ScoreMessageIsFormattedPieceByPiece) {
    message(184, 0);
    w(0x801D31B4) = 12345;
    sw(0x801D3120) = 5;
    sw(0x801D22C0) = 10;
    call(func_8005FDA8);
    ASSERT_EQ(pieces.size(), 5u);
    const uint32_t buffer = pieces[0].at;
    // Each piece starts 3 bytes after the last, the count the print fake returns. The values come
    // from the three words set above, and the finished buffer is the text passed on.
    EXPECT_EQ(pieces, (std::vector<Piece>{{buffer, 0x80456000, pieces[0].value},
                                          {buffer + 3, 0x800B73C0, 12345},
                                          {buffer + 6, 0x800B73C8, pieces[2].value},
                                          {buffer + 9, 0x800B73CC, 5},
                                          {buffer + 12, 0x800B73D0, 10}}));
    EXPECT_EQ(text, buffer);
}

TEST_F(MessageLine, HiddenBehindNoticeAndDialog) {
    message(3, 0);
    b(kNoticeByte) = 1;
    call(func_8005FDA8);
    b(kNoticeByte) = 0;
    b(kDialogByte) = 1;
    call(func_8005FDA8);
    b(kDialogByte) = 0;
    b(kMessageOpen) = 0;
    call(func_8005FDA8);
    // A notice, a dialog or a closed message each stops the call before any neighbour is called.
    EXPECT_TRUE(calls.empty());
}

TEST_F(Overlays, LetterboxBands) {
    for (int32_t offset : {0, 8}) {
        w(render::kListCursor) = kList;
        sw(kLetterbox) = offset;
        call(func_8002068C);
        const Words words = written();
        // The bands come in 16 groups of 7 words: one colour and two rects.
        ASSERT_EQ(words.size(), 16u * 7u);
        const uint32_t t = uint32_t(4 * offset), bottom = uint32_t(4 * (240 - offset));
        // The first group is opaque black, 8 quarter pixels tall at the top and bottom edges;
        // offset 8 moves both edges 32 quarter pixels inward.
        EXPECT_EQ(Words(words.begin(), words.begin() + 7),
                  join({prim(0x000000FF), rect(0, t, 1280, t + 8), rect(0, bottom - 8, 1280, bottom)}));
        // The last group sits 120 quarter pixels further in (15 steps of 8), with alpha 0x0F.
        EXPECT_EQ(Words(words.end() - 7, words.end()),
                  join({prim(0x0000000F), rect(0, t + 120, 1280, t + 128), rect(0, bottom - 128, 1280, bottom - 120)}));
    }
}

} // namespace

} // namespace overlays_test
