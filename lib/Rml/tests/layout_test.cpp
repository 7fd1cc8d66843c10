// Layout: agreement with a web browser on small cases, pixel snapping, scrolling,
// hit testing and incremental relayout.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <RmlUi/Core.h>

#include "../src/Internal.h"

namespace {

// One expected result for a named element. In a case's box list the four numbers are the border
// box's absolute x, y, width and height. In its scroll list they are scroll width, scroll height,
// client width and client height, in the order AgreesWithTheBrowser compares them.
struct ExpectedBox {
    const char* id;
    float a, b, c, d;
};
// One browser case. Load prepends kLayoutPrelude to rcss and puts rml in the document body. Either
// expectation list may be empty, and then nothing of that kind is checked.
struct LayoutCase {
    const char* name;
    const char* rcss;
    const char* rml;
    std::vector<ExpectedBox> boxes;
    std::vector<ExpectedBox> scrolls;
};
#include "layout_cases.inc"

// Fixed advance and metrics, as measured in the browser for its monospace face.
struct FakeFont : Rml::FontMetricsInterface {
    // Advance per em. At font size 10 each character advances exactly kFontAdvance, which is what
    // later tests assume when they multiply character counts by kFontAdvance.
    float advance_em = kFontAdvance / 10.f;
    // Counts UTF-8 code points by skipping continuation bytes, those whose top two bits are 10, so
    // a two-byte character counts once. Letter spacing is added after every character, the last
    // included, so "ab" at size 10 with spacing 1 gives 2 * (kFontAdvance + 1).
    float GetStringWidth(const Rml::FontDescription& font, const char* text, size_t length,
                         float letter_spacing) override {
        size_t chars = 0;
        for (size_t i = 0; i < length; i++)
            if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) chars++;
        return float(chars) * (advance_em * font.size + letter_spacing);
    }
    // Both values scale linearly with font size, and descent is whatever kFontHeight leaves after
    // ascent, so ascent plus descent is always kFontHeight * size / 10.
    void GetLineMetrics(const Rml::FontDescription& font, float& ascent, float& descent) override {
        ascent = kFontAscent * font.size / 10.f;
        descent = (kFontHeight - kFontAscent) * font.size / 10.f;
    }
};

// Drops every log message and reports it as handled.
struct Quiet : Rml::SystemInterface {
    bool LogMessage(Rml::Log::Type, const Rml::String&) override { return true; }
};

// Each test gets a fresh context named after the running test, 800 by 600, holding one shown
// document. Text is measured by FakeFont, so results depend only on character counts and font
// size.
struct LayoutFixture : ::testing::Test {
    FakeFont font;
    Quiet quiet;
    Rml::Context* context = nullptr;
    Rml::ElementDocument* doc = nullptr;
    void SetUp() override {
        Rml::Initialise();
        Rml::SetFontMetricsInterface(&font);
        context = Rml::CreateContext(::testing::UnitTest::GetInstance()->current_test_info()->name(), {800, 600});
        doc = context->CreateDocument();
        doc->Show();
    }
    // The font interface points at a member of this fixture, which is destroyed after TearDown, so
    // the global pointer is cleared here to leave nothing dangling.
    void TearDown() override {
        Rml::RemoveContext(context->GetName());
        Rml::SetFontMetricsInterface(nullptr);
        Rml::SetSystemInterface(nullptr);
    }
    // Replaces both the style sheet and the whole body on every call, so earlier content never
    // leaks into a later case. The single Update makes layout complete before any box is queried.
    void Load(const std::string& rcss, const std::string& rml) {
        auto sheet = std::make_shared<Rml::StyleSheetContainer>();
        Rml::StreamMemory stream(std::string(kLayoutPrelude) + rcss);
        stream.SetSourceURL("case");
        sheet->LoadStyleSheetContainer(&stream);
        doc->SetStyleSheetContainer(sheet);
        doc->SetInnerRML(rml);
        context->Update();
    }
    // A missing id records a non-fatal failure naming it and returns null, so loops can skip the
    // element and keep checking the rest.
    Rml::Element* Get(const char* id) {
        Rml::Element* e = doc->GetElementById(id);
        EXPECT_NE(e, nullptr) << id;
        return e;
    }
};

// All browser cases run in one test. SCOPED_TRACE names the case in every failure message.
TEST_F(LayoutFixture, AgreesWithTheBrowser) {
    for (const LayoutCase& c : kLayoutCases) {
        SCOPED_TRACE(c.name);
        Load(c.rcss, c.rml);
        for (const ExpectedBox& box : c.boxes) {
            Rml::Element* e = Get(box.id);
            if (!e) continue;
            Rml::Vector2f pos = e->GetAbsoluteOffset(Rml::BoxArea::Border);
            Rml::Vector2f size = e->GetBox().GetSize(Rml::BoxArea::Border);
            // A tolerance just over half a pixel accepts a value that was snapped to the
            // neighbouring whole pixel of the browser's fractional result.
            EXPECT_NEAR(pos.x, box.a, 0.51f) << box.id << " x";
            EXPECT_NEAR(pos.y, box.b, 0.51f) << box.id << " y";
            EXPECT_NEAR(size.x, box.c, 0.51f) << box.id << " width";
            EXPECT_NEAR(size.y, box.d, 0.51f) << box.id << " height";
        }
        for (const ExpectedBox& s : c.scrolls) {
            Rml::Element* e = Get(s.id);
            if (!e) continue;
            EXPECT_NEAR(e->GetScrollWidth(), s.a, 0.51f) << s.id << " scroll width";
            EXPECT_NEAR(e->GetScrollHeight(), s.b, 0.51f) << s.id << " scroll height";
            EXPECT_NEAR(e->GetClientWidth(), s.c, 0.51f) << s.id << " client width";
            EXPECT_NEAR(e->GetClientHeight(), s.d, 0.51f) << s.id << " client height";
        }
    }
}

// With a ratio of 1.25, 10dp is 12.5, 3dp is 3.75 and 7dp is 8.75. The offset must land on a whole
// pixel within half a pixel of 12.5, while the size stays at the exact 8.75.
TEST_F(LayoutFixture, DpInsetsAndHalfTranslationsLandOnWholePixels) {
    context->SetDensityIndependentPixelRatio(1.25f);
    // #t sits at 100,100 and is 101 by 51, so the half translations are -50.5 and -25.5.
    // Unsnapped, its left edge would be 49.5 and its top 74.5.
    Load("#p { position: relative; width: 400px; height: 300px; }"
         "#a { position: absolute; left: 10dp; top: 3dp; width: 7dp; height: 7dp; }"
         "#t { position: absolute; left: 100px; top: 100px; width: 101px; height: 51px; transform: translate(-50%, "
         "-50%); }",
         R"(<div id="p"><div id="a"></div><div id="t"></div></div>)");
    Rml::Element* a = Get("a");
    EXPECT_EQ(a->GetAbsoluteLeft(), std::round(a->GetAbsoluteLeft()));
    EXPECT_EQ(a->GetAbsoluteTop(), std::round(a->GetAbsoluteTop()));
    EXPECT_NEAR(a->GetAbsoluteLeft(), 12.5f, 0.5f);
    EXPECT_NEAR(a->GetBox().GetSize().x, 8.75f, 1e-4f);

    // Translated by (-50.5, -25.5): the visible box starts on a whole pixel.
    Rml::Element* t = Get("t");
    // The probes put the hit area at x 49 up to 150 and y from 74. That is the 101-pixel width
    // starting on the snapped edge 49, with 150 excluded.
    EXPECT_TRUE(t->IsPointWithinElement({49.f, 100.f}));
    EXPECT_FALSE(t->IsPointWithinElement({48.9f, 100.f}));
    EXPECT_TRUE(t->IsPointWithinElement({149.9f, 100.f}));
    EXPECT_FALSE(t->IsPointWithinElement({150.f, 100.f}));
    EXPECT_TRUE(t->IsPointWithinElement({100.f, 74.f}));
    EXPECT_FALSE(t->IsPointWithinElement({100.f, 73.9f}));
    // #a lies at about 12.5 to 21.25, so it cannot take this point. #t is the deepest element here
    // and wins over its parent #p.
    EXPECT_EQ(context->GetElementAtPoint({49.2f, 80.f}), t);
}

// Ten 30px rows make 300px of content in a 100px-high list. The 10px vertical bar leaves 190px of
// client width, and that is also the width the rows receive.
TEST_F(LayoutFixture, ScrollContainerReportsItsSizesAndScrollsIntoViewByTheLeastAmount) {
    std::string rows;
    for (int i = 0; i < 10; i++) rows += "<div id=\"r" + std::to_string(i) + "\"></div>";
    Load("#list { width: 200px; height: 100px; overflow-y: auto; } #list div { height: 30px; }"
         "scrollbarvertical { width: 10px; } sliderbar { min-height: 5px; }",
         "<div id=\"list\">" + rows + "</div>");
    Rml::Element* list = Get("list");
    EXPECT_EQ(list->GetScrollHeight(), 300.f);
    EXPECT_EQ(list->GetClientHeight(), 100.f);
    EXPECT_EQ(list->GetClientWidth(), 190.f); // the vertical bar takes its width
    EXPECT_EQ(Get("r0")->GetBox().GetSize().x, 190.f);

    // Row 5 spans 150 to 180 in content. With the nearest alignment it is scrolled just far enough
    // for its bottom to meet the view's bottom: 180 - 100 = 80. Its absolute top then becomes 150
    // - 80 = 70.
    Get("r5")->ScrollIntoView(
        {Rml::ScrollAlignment::Nearest, Rml::ScrollAlignment::Nearest, Rml::ScrollBehavior::Smooth});
    EXPECT_EQ(list->GetScrollTop(), 80.f); // bottom edge of row 5 (180) meets the bottom
    EXPECT_EQ(Get("r5")->GetAbsoluteTop(), 70.f);
    // With scroll top 80 the view shows 80 to 180, which contains row 3 (90 to 120), so nothing
    // moves.
    Get("r3")->ScrollIntoView(
        {Rml::ScrollAlignment::Nearest, Rml::ScrollAlignment::Nearest, Rml::ScrollBehavior::Instant});
    EXPECT_EQ(list->GetScrollTop(), 80.f); // already fully visible (90..120)
    // Row 1 (30 to 60) lies above the view, so the view scrolls up until its top meets row 1's
    // top, giving a scroll top of 30.
    Get("r1")->ScrollIntoView(
        {Rml::ScrollAlignment::Nearest, Rml::ScrollAlignment::Nearest, Rml::ScrollBehavior::Instant});
    EXPECT_EQ(list->GetScrollTop(), 30.f); // top edge meets the top
    // The largest scroll is content minus client height, 300 - 100 = 200, and larger requests are
    // clamped to it.
    list->SetScrollTop(1000.f);
    EXPECT_EQ(list->GetScrollTop(), 200.f);

    // The scrollbar and its slider follow the scroll position.
    Rml::Element* bar = nullptr;
    // Scrollbars are not ordinary children. They are found at indices from GetNumChildren() up to
    // GetNumChildren(true), the extra children counted only when that flag is set.
    for (int i = list->GetNumChildren(); i < list->GetNumChildren(true); i++)
        if (list->GetChild(i)->GetTagName() == "scrollbarvertical") bar = list->GetChild(i);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->GetAbsoluteLeft(), 190.f);
    EXPECT_EQ(bar->GetBox().GetSize().y, 100.f);
    Rml::Element* slider = nullptr;
    for (int i = 0; i < bar->GetNumChildren(); i++)
        if (bar->GetChild(i)->GetTagName() == "sliderbar") slider = bar->GetChild(i);
    ASSERT_NE(slider, nullptr);
    // The slider length is the track length times client over scroll height: 100 * 100 / 300 ≈
    // 33.3. At the largest scroll it sits at the end of the track, 100 - 33.3 ≈ 66.7, so about 67.
    EXPECT_NEAR(slider->GetBox().GetSize().y, 100.f / 3.f, 0.01f);
    EXPECT_NEAR(slider->GetAbsoluteOffset(Rml::BoxArea::Border).y, 67.f, 0.5f);
    // The point (195, 90) lies inside the bar's 190 to 200 column and inside the slider's span,
    // about 66.7 to 100.
    EXPECT_EQ(context->GetElementAtPoint({195.f, 90.f}), slider);

    // Content that fits needs no bar.
    Get("r9")->SetProperty("display", "none");
    for (int i = 3; i < 9; i++) Get(("r" + std::to_string(i)).c_str())->SetProperty("display", "none");
    context->Update();
    EXPECT_EQ(list->GetClientWidth(), 200.f);
    EXPECT_EQ(list->GetScrollTop(), 0.f);
}

// Every box here is absolutely positioned. Points within the first 100px fall on #base unless a
// child of #cover takes them.
TEST_F(LayoutFixture, HitTestingHonoursPointerEventsVisibilityAndTransforms) {
    Load("#base { position: absolute; left: 0; top: 0; width: 100px; height: 100px; }"
         "#cover { position: absolute; left: 0; top: 0; width: 100px; height: 100px; pointer-events: none; }"
         "#hole { position: absolute; left: 10px; top: 10px; width: 20px; height: 20px; pointer-events: auto; }"
         "#ghost { position: absolute; left: 50px; top: 50px; width: 20px; height: 20px; visibility: hidden; }"
         "#gone { position: absolute; left: 70px; top: 70px; width: 20px; height: 20px; display: none; }"
         "#spin { position: absolute; left: 200px; top: 200px; width: 100px; height: 20px; transform: rotate(90deg); }"
         "#big { position: absolute; left: 400px; top: 0; width: 20px; height: 20px; transform: scale(2); }"
         "#big div { width: 10px; height: 10px; }",
         R"(<div id="base"></div><div id="cover"><div id="hole"></div><div id="ghost"></div><div id="gone"></div></div>
            <div id="spin"></div><div id="big"><div id="inner"></div></div>)");
    // #cover has pointer-events none, so the point passes through it to #base beneath.
    EXPECT_EQ(context->GetElementAtPoint({50.f, 5.f}), Get("base"));  // through the cover
    EXPECT_EQ(context->GetElementAtPoint({15.f, 15.f}), Get("hole")); // a child may take events again
    EXPECT_EQ(context->GetElementAtPoint({55.f, 55.f}), Get("base")); // hidden: not hit
    EXPECT_EQ(context->GetElementAtPoint({75.f, 75.f}), Get("base")); // display none: not hit
    // Rotated a quarter turn about its centre (250, 210): now 20 wide and 100 tall.
    EXPECT_EQ(context->GetElementAtPoint({250.f, 170.f}), Get("spin"));
    EXPECT_EQ(context->GetElementAtPoint({210.f, 210.f}), doc);
    // Scaled twice about its centre (410, 10): covers 390..430 and its child scales along.
    EXPECT_EQ(context->GetElementAtPoint({425.f, 25.f}), Get("big"));
    EXPECT_EQ(context->GetElementAtPoint({395.f, 5.f}), Get("inner"));
    EXPECT_TRUE(Get("inner")->IsPointWithinElement({405.f, 5.f}));
    EXPECT_FALSE(Get("inner")->IsPointWithinElement({411.f, 5.f}));
    // display none yields a zero-size box, while visibility hidden keeps its full 20px.
    EXPECT_EQ(Get("gone")->GetBox().GetSize().x, 0.f);
    EXPECT_FALSE(Get("gone")->IsVisible());
    EXPECT_EQ(Get("ghost")->GetBox().GetSize().x, 20.f); // hidden keeps its space
}

// Twenty flex rows, each 20px high with 2px padding. The test reads each element's layout_count
// before and after a change to see which ones were laid out again.
TEST_F(LayoutFixture, RelayoutTouchesOnlyWhatChanged) {
    std::string rows;
    for (int i = 0; i < 20; i++)
        rows += "<div class=\"row\" id=\"r" + std::to_string(i) + "\"><span>row " + std::to_string(i) + "</span></div>";
    Load("#list { height: 200px; overflow-y: auto; } .row { display: flex; height: 20px; padding: 2px; }",
         "<div id=\"list\">" + rows + "</div>");
    // The baselines are taken after Load's Update, so each later difference counts only the passes
    // caused by that change.
    auto count = [&](const char* id) { return Get(id)->State().layout_count; };
    int r3 = count("r3"), r4 = count("r4"), list = count("list");
    float r4_top = Get("r4")->GetAbsoluteTop();

    // A colour change needs no layout at all.
    Get("r3")->SetProperty("color", "#ff0000");
    context->Update();
    EXPECT_EQ(count("r3"), r3);
    EXPECT_EQ(count("list"), list);

    // A height change lays out that row and its ancestors; the others only move.
    Get("r3")->SetProperty("height", "40px");
    context->Update();
    EXPECT_EQ(count("r3"), r3 + 1);
    EXPECT_EQ(count("list"), list + 1);
    EXPECT_EQ(count("r4"), r4);
    // Row 3 grows by 20px, and row 4 moves down by exactly that amount without being laid out
    // again.
    EXPECT_EQ(Get("r4")->GetAbsoluteTop(), r4_top + 20.f);

    // Setting the same value again changes nothing.
    Get("r3")->SetProperty("height", "40px");
    context->Update();
    EXPECT_EQ(count("list"), list + 1);

    // Text changes relay out the row that holds the text.
    int r7 = count("r7");
    // The path goes row 7, then its span, then the span's text node. The text node's width
    // changes, so its row is laid out again, while row 4 is not.
    static_cast<Rml::ElementText*>(Get("r7")->GetChild(0)->GetChild(0))->SetText("a longer label");
    context->Update();
    EXPECT_EQ(count("r7"), r7 + 1);
    EXPECT_EQ(count("r4"), r4);
}

// At the prelude's font size, "abc" is 3 * kFontAdvance wide. Centring puts the text node at half
// the leftover width, rounded to a whole pixel.
TEST_F(LayoutFixture, InlineTextAlignmentAndRuns) {
    Load("#a { width: 100px; text-align: center; } #j { width: 40px; text-align: justify; }",
         R"(<div id="a">abc</div><div id="j">ab cd ef</div>)");
    const auto& runs = Get("a")->GetChild(0)->State().text_runs;
    ASSERT_EQ(runs.size(), 1u);
    float w = 3 * kFontAdvance;
    EXPECT_NEAR(Get("a")->GetChild(0)->GetAbsoluteOffset(Rml::BoxArea::Border).x, std::round((100.f - w) / 2.f), 0.5f);
    // The run width itself stays exact; only the position is snapped.
    EXPECT_NEAR(runs[0].width, w, 1e-3f);
    // Justified: the first line stretches to the full width, the last does not.
    const auto& jruns = Get("j")->GetChild(0)->State().text_runs;
    // At least two runs are needed for the sentence to wrap, so that the first line is not also
    // the last line, which justification leaves unstretched.
    ASSERT_GE(jruns.size(), 2u);
    float first_line_right = 0.f;
    // The first line is every run sharing the first run's y. Its right end is the largest position
    // plus width among those runs.
    for (const auto& r : jruns)
        if (r.position.y == jruns[0].position.y) first_line_right = std::max(first_line_right, r.position.x + r.width);
    EXPECT_NEAR(first_line_right, 40.f, 1e-3f);
}

// Changing how a flex item aligns itself moves it on the next update.
TEST_F(LayoutFixture, AlignSelfChangesRelayOut) {
    // The container is 40px high and the item is 10px, so flex-end puts the item's top at 40 - 10
    // = 30.
    Load("#c { display: flex; height: 40px; } #a { width: 10px; height: 10px; }",
         R"(<div id="c"><div id="a"></div></div>)");
    EXPECT_EQ(Get("a")->GetAbsoluteTop(), 0.f);
    Get("a")->SetProperty("align-self", "flex-end");
    context->Update();
    EXPECT_EQ(Get("a")->GetAbsoluteTop(), 30.f);
}

// After random changes, the reused layout equals a layout made from nothing.
TEST_F(LayoutFixture, IncrementalLayoutMatchesAFullLayout) {
    // Each row is a property name followed by five candidate values, and the test picks among them
    // with 1 + rng() % 5.
    const char* values[][6] = {
        {"display", "block", "flex", "inline-block", "none", "block"},
        {"width", "auto", "40px", "50%", "120px", "auto"},
        {"height", "auto", "15px", "30%", "auto", "60px"},
        {"margin-top", "0", "5px", "-3px", "10px", "auto"},
        {"padding", "0", "2px", "4px 1px", "0", "3px"},
        {"flex", "1", "0 1 auto", "2 0 20px", "none", "1"},
        {"flex-direction", "row", "column", "row-reverse", "column", "row"},
        {"position", "static", "relative", "absolute", "fixed", "static"},
        {"left", "auto", "5px", "10%", "auto", "0"},
        {"overflow-y", "visible", "auto", "scroll", "hidden", "visible"},
        {"white-space", "normal", "nowrap", "pre", "normal", "pre-wrap"},
        {"text-align", "left", "center", "right", "justify", "left"},
        {"font-size", "10px", "14px", "8px", "10px", "20px"},
        {"align-self", "auto", "center", "stretch", "flex-end", "baseline"},
        {"min-height", "0", "30px", "10%", "0", "50px"},
    };
    const char* texts[] = {"one two three", "x", "a much longer piece of text that wraps", "  ", "line\nline\ttab"};
    // The fixed seed makes every round the same on every run, so a failing round can be
    // reproduced.
    std::mt19937 rng(7);
    // Six numbers per element: border offset x and y, margin-box width and height, scroll height
    // and client width.
    auto snapshot = [&](std::vector<Rml::Element*>& all) {
        std::vector<float> v;
        for (Rml::Element* e : all) {
            Rml::Vector2f p = e->GetAbsoluteOffset(Rml::BoxArea::Border),
                          size = e->GetBox().GetSize(Rml::BoxArea::Margin);
            v.insert(v.end(), {p.x, p.y, size.x, size.y, e->GetScrollHeight(), e->GetClientWidth()});
        }
        return v;
    };
    for (int round = 0; round < 60; round++) {
        // Each round starts from an empty body. The list holds the document and every div created,
        // but not the text nodes, so text never receives children.
        doc->SetInnerRML("");
        std::vector<Rml::Element*> all{doc};
        for (int i = 0; i < 30; i++) {
            Rml::Element* parent = all[rng() % all.size()];
            // About one node in three is a text node under a random existing element. The others
            // are divs that get four random properties, where a repeated property keeps its last
            // value.
            if (rng() % 3 == 0) {
                parent->AppendChild(doc->CreateTextNode(texts[rng() % 5]));
                continue;
            }
            Rml::Element* e = parent->AppendChild(doc->CreateElement("div"));
            for (int k = 0; k < 4; k++) {
                const auto& p = values[rng() % (sizeof values / sizeof values[0])];
                e->SetProperty(p[0], p[1 + rng() % 5]);
            }
            all.push_back(e);
        }
        context->Update();
        for (int change = 0; change < 5; change++) {
            // The index starts at 1 so the document itself is never restyled. Each change is
            // followed by an Update, so the layout is reused across five separate passes.
            Rml::Element* e = all[1 + rng() % (all.size() - 1)];
            const auto& p = values[rng() % (sizeof values / sizeof values[0])];
            e->SetProperty(p[0], p[1 + rng() % 5]);
            if (rng() % 4 == 0) e->AppendChild(doc->CreateTextNode(texts[rng() % 5]));
            context->Update();
        }
        std::vector<float> incremental = snapshot(all);
        // Marking every box invalid and every element dirty forces the next Update to lay out
        // everything from nothing.
        for (Rml::Element* e : all) {
            e->State().boxes_valid = false;
            Rml::detail::Engine::MarkLayoutDirty(e);
        }
        context->Update();
        std::vector<float> full = snapshot(all);
        ASSERT_EQ(incremental.size(), full.size());
        // ASSERT stops at the first difference. The element is the value index divided by six and
        // the quantity is the remainder, in snapshot order.
        for (size_t i = 0; i < full.size(); i++)
            ASSERT_NEAR(incremental[i], full[i], 1e-3f) << "round " << round << " value " << i;
    }
}

// Inline layouts of one pass share their working storage: a paragraph lays out the same
// after longer ones, and with an inline block (whose own text is laid out while the
// line around it is being built) as alone.
TEST_F(LayoutFixture, InlineLayoutsOfOnePassDoNotSeeEachOther) {
    // Four paragraphs: one long and wrapping, two short, and one with an inline block of its own
    // wrapping text.
    const char* rcss = ".p { width: 120px; } .ib { display: inline-block; width: 60px; }";
    const std::string paragraphs[] = {
        R"(<div class="p" id="p0">a long piece of text that wraps over several lines of the box</div>)",
        R"(<div class="p" id="p1">x y</div>)",
        R"(<div class="p" id="p2">before <span class="ib">inner text that wraps</span> after it all</div>)",
        R"(<div class="p" id="p3">z</div>)",
    };
    // Boxes relative to the paragraph, and text runs, of every node in it.
    auto snapshot = [&](const char* id) {
        // Walks the subtree depth first with a stack. The order is the same whenever the structure
        // is the same, so the vectors compare element by element.
        std::vector<float> v;
        Rml::Element* p = Get(id);
        const Rml::Vector2f origin = p->GetAbsoluteOffset(Rml::BoxArea::Border);
        std::vector<Rml::Element*> todo{p};
        while (!todo.empty()) {
            Rml::Element* e = todo.back();
            todo.pop_back();
            // Offsets are taken relative to the paragraph, so its different vertical place in the
            // combined document does not count.
            const Rml::Vector2f at = e->GetAbsoluteOffset(Rml::BoxArea::Border) - origin;
            const Rml::Vector2f size = e->GetBox().GetSize(Rml::BoxArea::Border);
            v.insert(v.end(), {at.x, at.y, size.x, size.y});
            for (const auto& run : e->State().text_runs)
                v.insert(v.end(), {float(run.text.size()), run.position.x, run.position.y, run.width});
            for (int i = 0; i < e->GetNumChildren(); i++) todo.push_back(e->GetChild(i));
        }
        return v;
    };
    std::string all;
    std::vector<std::vector<float>> alone;
    // The id suffix is alone.size() before the push, which matches the paragraph's index in the
    // array.
    for (const std::string& rml : paragraphs) {
        Load(rcss, rml);
        alone.push_back(snapshot(("p" + std::to_string(alone.size())).c_str()));
        all += rml;
    }
    // All four paragraphs are laid out in one pass here, and each must match its lone snapshot
    // exactly, not just within a tolerance.
    Load(rcss, all);
    for (size_t i = 0; i < alone.size(); i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(snapshot(("p" + std::to_string(i)).c_str()), alone[i]);
    }
}

// A replaced element with a fixed intrinsic size, as images have.
struct Picture : Rml::Element {
    explicit Picture(const Rml::String& tag) : Element(tag) {}
    // The element always reports 40 by 20 with a ratio of 2, whatever its styles.
    bool GetIntrinsicDimensions(Rml::Vector2f& dimensions, float& ratio) override {
        dimensions = {40.f, 20.f};
        ratio = 2.f;
        return true;
    }
};

// #b is given only a height of 30, so its width follows the ratio: 30 * 2 = 60. #c is given a
// width of 10, so its height is 5; with 1px padding on each side its border box is 12 by 7. The
// inline #a and the flex item #d keep 40 by 20.
TEST_F(LayoutFixture, ReplacedElementsUseTheirIntrinsicSize) {
    Rml::ElementInstancerGeneric<Picture> instancer;
    Rml::Factory::RegisterElementInstancer("pic", &instancer);
    Load("#b { height: 30px; } #c { width: 10px; padding: 1px; } #row { display: flex; }",
         R"(<div>text <pic id="a"/></div><pic id="b"/><pic id="c"/><div id="row"><pic id="d"/></div>)");
    struct Case {
        const char* id;
        float w, h;
    } cases[] = {{"a", 40, 20}, {"b", 60, 30}, {"c", 12, 7}, {"d", 40, 20}};
    for (const Case& c : cases) {
        Rml::Vector2f size = Get(c.id)->GetBox().GetSize(Rml::BoxArea::Border);
        EXPECT_FLOAT_EQ(size.x, c.w) << c.id;
        EXPECT_FLOAT_EQ(size.y, c.h) << c.id;
    }
    // "text " is five characters including the space, so #a starts at 5 * kFontAdvance.
    EXPECT_NEAR(Get("a")->GetAbsoluteLeft(), 5 * kFontAdvance, 0.5f); // after "text "
    // Both the elements and the registration use the instancer on this stack frame, so both are
    // removed before it goes out of scope.
    doc->SetInnerRML("");
    Rml::Factory::RegisterElementInstancer("pic", nullptr);
}

} // namespace

namespace {

// Each element of a deep nest of flex and block containers is laid out a small,
// fixed number of times per pass, however deep it sits; a change deep inside lays
// out only its ancestors again.
TEST_F(LayoutFixture, NestedContainersAreLaidOutABoundedNumberOfTimes) {
    // Sixteen divs, each nested in the previous one, cycle through row flex, column flex, block
    // and stretching flex, with the leaf and its sibling at the bottom.
    const char* kinds[] = {"r", "c", "b", "s"};
    std::string rml;
    for (int i = 0; i < 16; i++)
        rml += std::string("<div class=\"") + kinds[i % 4] + "\" id=\"n" + std::to_string(i) + "\">";
    rml += "<div id=\"leaf\">leaf text</div><div id=\"sib\">sibling</div>";
    for (int i = 0; i < 16; i++) rml += "</div>";
    Load(".r { display: flex; padding: 1px; } .c { display: flex; flex-direction: column; padding: 1px; }"
         ".b { padding: 1px; } .s { display: flex; align-items: stretch; min-height: 5%; }",
         rml);
    // The most layouts any level received in the first pass must stay at four or fewer, whatever
    // its depth.
    int most = 0;
    for (int i = 0; i < 16; i++) most = std::max(most, Get(("n" + std::to_string(i)).c_str())->State().layout_count);
    most = std::max(most, Get("leaf")->State().layout_count);
    EXPECT_LE(most, 4);

    std::vector<int> before;
    for (int i = 0; i < 16; i++) before.push_back(Get(("n" + std::to_string(i)).c_str())->State().layout_count);
    int sib = Get("sib")->State().layout_count;
    // Growing the leaf re-lays each ancestor at most four more times. The sibling is laid out at
    // most once more.
    Get("leaf")->SetProperty("height", "50px");
    context->Update();
    for (int i = 0; i < 16; i++)
        EXPECT_LE(Get(("n" + std::to_string(i)).c_str())->State().layout_count - before[i], 4) << i;
    EXPECT_LE(Get("sib")->State().layout_count - sib, 1);
    EXPECT_EQ(Get("leaf")->GetBox().GetSize().y, 50.f);
}

} // namespace

namespace {

// Inline and block boxes nested in turn around absolutely positioned and fixed boxes
// whose containing block is far above: every level hands the boxes on to the one above
// it, and a level laid out twice must not lay out everything below it twice again.
TEST_F(LayoutFixture, BoxesPlacedByAFarAncestorKeepLayoutLinearInDepth) {
    // Spans and divs alternate fourteen levels deep, and the same markup is reused for each case
    // with only the style sheet changing. Load replaces the body, so each case starts from fresh
    // counters.
    constexpr int kDepth = 14;
    struct Case {
        const char* name;
        const char* rcss;
    } cases[] = {
        {"block", ""},
        {"flex row", ".l { display: flex; }"},
        {"flex column", ".l { display: flex; flex-direction: column; }"},
        {"inline-block", ".l { display: inline-block; }"},
        {"flex inline", ".l { display: flex; } .i { display: inline-flex; }"},
    };
    std::string rml = R"(<div id="top" style="height: 10px;"></div>)";
    for (int i = 0; i < kDepth; i++)
        rml +=
            "<span class=\"i\" id=\"s" + std::to_string(i) + "\"><div class=\"l\" id=\"d" + std::to_string(i) + "\">";
    rml += R"(x <span id="abs" style="position: absolute;">a</span>)"
           R"(<div id="fix" style="position: fixed; width: 5px; height: 5px;"></div>)";
    for (int i = 0; i < kDepth; i++) rml += "</div></span>";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Load(c.rcss, rml);
        for (const char* kind : {"s", "d"})
            for (int i = 0; i < kDepth; i++) {
                const std::string id = kind + std::to_string(i);
                // Every level, span or div, must be laid out at most twice in the initial pass.
                EXPECT_LE(Get(id.c_str())->State().layout_count, 2) << id;
            }
        // Each box reaches the document once, however often the levels handed it on.
        EXPECT_EQ(Get("d0")->State().escaping.size(), 2u);
        // The boxes are still placed against the document when the nest is reused: a
        // taller block above moves the whole nest, and them with it.
        const Rml::Vector2f abs = Get("abs")->GetAbsoluteOffset(Rml::BoxArea::Border);
        const Rml::Vector2f fix = Get("fix")->GetAbsoluteOffset(Rml::BoxArea::Border);
        const int inner = Get("d7")->State().layout_count;
        // #top grows from 10px to 30px. The nest below it shifts by 20px without #d7 being laid
        // out again, and the absolute and fixed boxes must still shift by exactly 20px vertically
        // and not at all horizontally.
        Get("top")->SetProperty("height", "30px");
        context->Update();
        EXPECT_EQ(Get("d7")->State().layout_count, inner);
        const Rml::Vector2f moved = Get("abs")->GetAbsoluteOffset(Rml::BoxArea::Border);
        const Rml::Vector2f fix_moved = Get("fix")->GetAbsoluteOffset(Rml::BoxArea::Border);
        EXPECT_FLOAT_EQ(moved.x, abs.x);
        EXPECT_FLOAT_EQ(moved.y, abs.y + 20.f);
        EXPECT_FLOAT_EQ(fix_moved.x, fix.x);
        EXPECT_FLOAT_EQ(fix_moved.y, fix.y + 20.f);
    }
}

} // namespace
