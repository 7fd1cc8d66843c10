// Random and mutated input for the RCSS and inner-markup parsers: no crash, no hang,
// and the results stay usable (the tree updates, the sheet matches).
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include <RmlUi/Core.h>

namespace {

// Seed sheet that covers many RCSS grammar branches: a type selector, a class, a child combinator,
// chained pseudo-classes with :not, an attribute selector, a selector list, multi-value
// shorthands, colour and transform functions, an at-rule block, a comment and !important.
// Mutations therefore start close to each of these paths.
const char* kRcssSeed =
    "body { color: #fff; width: 100%; } div.a > span:hover:not(.b), p[disabled] { margin: 1px 2dp 3% auto; "
    "border: 1px rgba(1,2,3,4); flex: 1 0 auto; transform: translate(-50%, 2px) rotate(3deg); } "
    "@media x { a { b: c } } /* comment */ em { font-weight: bold !important; }";
// Seed markup mixing named and numeric entities, a self-closing tag, nested elements, a custom tag
// with a bare attribute, a comment, and attributes in both double and single quotes.
const char* kRmlSeed =
    "<p class=\"x\">a &lt;b&gt; &amp;<br/><b>bold</b><vantor-color danger>c</vantor-color><!-- n --> &#x41;"
    "<span style=\"width: 3px; color: red\" onclick='x'>t</span></p>";

// Returns a copy of seed after 1 to 12 random edits. Each edit inserts one alphabet character,
// erases 1 to 8 characters, overwrites one byte with any of 256 values, or inserts a copy of a
// substring of up to 15 characters. The same rng state always gives the same output.
std::string Mutate(std::mt19937& rng, const std::string& seed) {
    // The alphabet is mostly markup and RCSS punctuation plus letters, digits and whitespace;
    // sizeof alphabet - 1 leaves out the terminating NUL when indexing.
    static const char alphabet[] = "<>/=\"'&;#{}():,.*[]! \n\tabcdefpx%-0123456789";
    std::string s = seed;
    int edits = 1 + int(rng() % 12);
    for (int i = 0; i < edits; i++) {
        // pos may equal s.size(), so insertions can append at the end; the erase and overwrite
        // cases guard with pos < size because they need an existing character there.
        size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
        switch (rng() % 4) {
        case 0: s.insert(pos, 1, alphabet[rng() % (sizeof alphabet - 1)]); break;
        case 1:
            // std::string::erase clamps the count to the end, so erasing up to 8 characters near
            // the tail stays in range.
            if (pos < s.size()) s.erase(pos, 1 + rng() % 8);
            break;
        case 2:
            // Any byte value can be written, including NUL and bytes that are not valid UTF-8.
            if (pos < s.size()) s[pos] = char(rng() % 256);
            break;
        case 3:
            if (!s.empty()) {
                size_t from = rng() % s.size();
                // substr clamps its length at the end of the string, and a length of 0 inserts
                // nothing. substr builds a new string before insert runs, so copying part of s
                // into itself is well defined.
                s.insert(pos, s.substr(from, rng() % 16));
            }
            break;
        }
    }
    return s;
}

std::string RandomBytes(std::mt19937& rng) {
    // The length is 0 to 199, so empty input is also tried.
    std::string s(rng() % 200, '\0');
    for (char& c : s) c = char(rng() % 256);
    return s;
}

TEST(ParserFuzz, RcssAndInnerRmlSurviveRandomInput) {
    Rml::Initialise();
    // Swallows every log message so thousands of parse warnings do not flood the test output.
    struct Quiet : Rml::SystemInterface {
        bool LogMessage(Rml::Log::Type, const Rml::String&) override { return true; }
    } quiet;
    // quiet is a local object, so it is detached with nullptr at the end of the test before it
    // goes out of scope.
    Rml::SetSystemInterface(&quiet);
    Rml::Context* context = Rml::CreateContext("fuzz", {640, 480});
    Rml::ElementDocument* doc = context->CreateDocument();
    Rml::Element* host = doc->AppendChild(doc->CreateElement("div"));
    // A fixed seed makes every run identical, so a failure reproduces at the same iteration.
    std::mt19937 rng(1234);
    for (int i = 0; i < 3000; i++) {
        std::string rcss = (i % 4 == 0) ? RandomBytes(rng) : Mutate(rng, kRcssSeed);
        auto sheet = std::make_shared<Rml::StyleSheetContainer>();
        Rml::StreamMemory stream(rcss);
        // Loading is expected to succeed even for garbage: broken rules are dropped rather than
        // failing the whole sheet.
        EXPECT_TRUE(sheet->LoadStyleSheetContainer(&stream));
        std::string rml = (i % 4 == 1) ? RandomBytes(rng) : Mutate(rng, kRmlSeed);
        host->SetInnerRML(rml);
        // The sheet is set after the markup, so the fresh tree is restyled by the new sheet during
        // Update.
        doc->SetStyleSheetContainer(sheet);
        context->Update();
        // What was parsed serialises and parses again to the same markup.
        std::string again = host->GetInnerRML();
        host->SetInnerRML(again);
        // The check is a fixed point of serialise then parse, compared against the first
        // serialisation rather than the raw input; streaming rml names the input that broke it.
        EXPECT_EQ(host->GetInnerRML(), again) << rml;
    }
    Rml::RemoveContext("fuzz");
    Rml::SetSystemInterface(nullptr);
}

// Random trees with random (often nonsensical) layout properties: layout finishes and
// every box stays finite.
TEST(ParserFuzz, LayoutOfRandomTreesStaysFinite) {
    Rml::Initialise();
    Rml::Context* context = Rml::CreateContext("fuzz_layout", {320, 240});
    Rml::ElementDocument* doc = context->CreateDocument();
    doc->Show();
    // A fixed seed reproduces a failing round exactly; the round number is streamed with each
    // assertion.
    std::mt19937 rng(99);
    // Each row holds a property name followed by seven values, including zero, negatives, huge
    // lengths and percentages. Values repeated within a row are picked more often.
    const char* props[][8] = {
        {"display", "block", "flex", "inline", "inline-block", "none", "inline-flex", "flow-root"},
        {"width", "10px", "50%", "auto", "-20px", "0", "1000000px", "33.3%"},
        {"height", "10px", "50%", "auto", "-5px", "0", "300px", "100%"},
        {"flex-direction", "row", "column", "row-reverse", "column-reverse", "row", "column", "row"},
        {"flex", "1", "0", "2 0 10px", "none", "auto", "0 5 50%", "1 1 0"},
        {"position", "static", "relative", "absolute", "absolute", "static", "relative", "static"},
        {"left", "0", "10px", "-50%", "auto", "100%", "5px", "auto"},
        {"margin", "0", "auto", "5px", "-10px", "10%", "1px 2px 3px 4px", "auto 0"},
        {"padding", "0", "5px", "50%", "200%", "1px", "0 10px", "3px"},
        {"overflow", "visible", "auto", "scroll", "hidden", "auto", "visible", "scroll"},
        {"justify-content", "center", "space-between", "space-around", "space-evenly", "flex-end", "flex-start",
         "center"},
        {"align-items", "stretch", "center", "flex-end", "baseline", "flex-start", "stretch", "center"},
        {"max-width", "none", "0", "20px", "10%", "none", "5px", "none"},
        {"min-height", "0", "50px", "100%", "-3px", "0", "10px", "0"},
        {"white-space", "normal", "pre", "nowrap", "pre-wrap", "pre-line", "normal", "normal"},
        {"line-height", "0", "1.5", "20px", "-4px", "200%", "normal", "1"},
        {"letter-spacing", "0", "2px", "-7px", "1dp", "0", "normal", "0"},
        {"box-sizing", "border-box", "content-box", "border-box", "content-box", "border-box", "border-box",
         "content-box"},
        {"row-gap", "0", "5px", "50%", "-5px", "0", "1px", "0"},
        {"transform", "none", "scale(0)", "rotate(45deg)", "translate(-50%, 10px)", "scale(2, 0.5)", "none", "none"},
    };
    // Seven words, matching rng() % 7 below; they cover single and repeated spaces, a newline and
    // an unbreakable long word for the white-space and wrapping paths.
    const char* words[] = {"a", "word", " ", "  spaced  out ", "line\nbreak", "longlonglonglongword", "x y z"};
    for (int round = 0; round < 300; round++) {
        // Each round clears the tree; nodes is rebuilt starting with the document, which is index
        // 0.
        doc->SetInnerRML("");
        std::vector<Rml::Element*> nodes{doc};
        for (int i = 0; i < 40; i++) {
            // Parents come only from nodes, which holds the document and the created elements but
            // never text nodes, so text nodes always stay leaves. A br can still receive children.
            Rml::Element* parent = nodes[rng() % nodes.size()];
            // About one insertion in four is a text node.
            if (rng() % 4 == 0) {
                Rml::ElementPtr text = doc->CreateTextNode(words[rng() % 7]);
                parent->AppendChild(std::move(text));
                continue;
            }
            // About one element in five is a br.
            Rml::Element* e = parent->AppendChild(doc->CreateElement(rng() % 5 == 0 ? "br" : "div"));
            // Five random properties are set per element. The same property can be drawn twice,
            // and then the later value wins.
            for (int k = 0; k < 5; k++) {
                // The sizeof ratio gives the number of rows in props.
                const auto& p = props[rng() % (sizeof props / sizeof props[0])];
                // 1 + rng() % 7 picks index 1 to 7, never index 0, which holds the property name.
                e->SetProperty(p[0], p[1 + rng() % 7]);
            }
            nodes.push_back(e);
        }
        // Alternating the dp ratio changes how dp lengths such as the 1dp letter-spacing resolve.
        context->SetDensityIndependentPixelRatio(rng() % 2 ? 1.f : 1.75f);
        context->Update();
        // Only the document and the elements are checked; text nodes are not in nodes.
        for (Rml::Element* e : nodes) {
            Rml::Vector2f size = e->GetBox().GetSize(Rml::BoxArea::Margin);
            Rml::Vector2f pos = e->GetAbsoluteOffset(Rml::BoxArea::Border);
            ASSERT_TRUE(std::isfinite(size.x) && std::isfinite(size.y) && std::isfinite(pos.x) && std::isfinite(pos.y))
                << round;
            ASSERT_TRUE(std::isfinite(e->GetScrollHeight()) && std::isfinite(e->GetScrollWidth())) << round;
        }
        // A random hit test whose result is ignored: it only has to return.
        context->GetElementAtPoint({float(rng() % 320), float(rng() % 240)});
        // The random index starts at 1, so the document itself is never scrolled into view.
        if (nodes.size() > 1) nodes[1 + rng() % (nodes.size() - 1)]->ScrollIntoView(true);
    }
    Rml::RemoveContext("fuzz_layout");
}

} // namespace

namespace {

// Style sheets a mod or document could carry that once hung layout or made boxes
// infinite: every one lays out in bounded time to finite boxes.
TEST(HostileInput, OneLineStyleSheetsLayOutToFiniteBoxes) {
    // Values near the float maximum of about 3.4e38, whose sums overflow to infinity in float
    // arithmetic, plus huge percentages and overflow settings that add scrollbars to every
    // element, including nested ones.
    const char* sheets[] = {
        "* { overflow: auto; }",
        "* { overflow: scroll; } div { height: 10px; }",
        "* { overflow: auto; display: flex; flex-direction: column; padding: 3px; }",
        "div { width: 1e38px; }",
        "div { width: 1e38px; height: 1e38px; padding: 1e38px; margin: -1e38px; border: 1e38px #000; }",
        "div { font-size: 1e38px; line-height: 1e30; letter-spacing: 1e38px; }",
        "div { display: flex; flex: 1e38 1e38 1e38px; row-gap: 1e38px; column-gap: 1e38px; }",
        "div { position: relative; left: 1e38px; top: -1e38px; width: 1e7%; }",
        "div { position: absolute; right: 3e38px; bottom: 3e38px; width: 1e38%; height: 1e38%; }",
        "div { width: 200000%; padding: 5000%; } span { display: inline-block; width: 1e38%; }",
        "div { min-width: 1e38px; max-width: -1e38px; min-height: 1e38dp; }",
    };
    Rml::Initialise();
    struct Quiet : Rml::SystemInterface {
        bool LogMessage(Rml::Log::Type, const Rml::String&) override { return true; }
    } quiet;
    Rml::SetSystemInterface(&quiet);
    Rml::Context* context = Rml::CreateContext("hostile", {640, 480});
    Rml::ElementDocument* doc = context->CreateDocument();
    doc->Show();
    std::string rml;
    // Each piece opens a div that is closed only after the loop, so the markup nests eight divs,
    // each holding text, a span and a closed inner div.
    for (int i = 0; i < 8; i++) rml += "<div>text <span>more text</span><div>nested</div>";
    for (int i = 0; i < 8; i++) rml += "</div>";
    for (const char* text : sheets) {
        SCOPED_TRACE(text);
        auto sheet = std::make_shared<Rml::StyleSheetContainer>();
        Rml::StreamMemory stream(text);
        // The load result is not checked here: only the layout that follows matters.
        sheet->LoadStyleSheetContainer(&stream);
        doc->SetStyleSheetContainer(sheet);
        doc->SetInnerRML(rml);
        context->Update();
        // Breadth-first collection of every element. GetNumChildren(true) also counts children
        // outside the DOM, such as scrollbars. An index loop is used because push_back can
        // reallocate all while it is being walked.
        std::vector<Rml::Element*> all{doc};
        for (size_t i = 0; i < all.size(); i++)
            for (int c = 0; c < all[i]->GetNumChildren(true); c++) all.push_back(all[i]->GetChild(c));
        for (Rml::Element* e : all) {
            Rml::Vector2f size = e->GetBox().GetSize(Rml::BoxArea::Margin);
            Rml::Vector2f pos = e->GetAbsoluteOffset(Rml::BoxArea::Border);
            ASSERT_TRUE(std::isfinite(size.x) && std::isfinite(size.y) && std::isfinite(pos.x) && std::isfinite(pos.y))
                << e->GetTagName() << " " << size.x << " " << size.y << " " << pos.x << " " << pos.y;
            ASSERT_TRUE(std::isfinite(e->GetScrollWidth()) && std::isfinite(e->GetScrollHeight())) << e->GetTagName();
        }
        // Scrollbars never get scrollbars of their own.
        for (Rml::Element* e : all) {
            // rfind(prefix, 0) == 0 is a prefix test, so only elements whose tag starts with
            // scrollbar or slider are inspected.
            if (e->GetTagName().rfind("scrollbar", 0) != 0 && e->GetTagName().rfind("slider", 0) != 0) continue;
            // Indices from GetNumChildren() up to GetNumChildren(true) visit only the children
            // that sit outside the DOM.
            for (int c = e->GetNumChildren(); c < e->GetNumChildren(true); c++)
                EXPECT_EQ(e->GetChild(c)->GetTagName().rfind("scrollbar", 0), std::string::npos) << e->GetTagName();
        }
    }
    Rml::RemoveContext("hostile");
    Rml::SetSystemInterface(nullptr);
}

// Long runs of markup that almost forms entities or tags are read in one pass: the
// text comes back whole.
TEST(HostileInput, LongAlmostMarkupIsReadAsText) {
    Rml::Initialise();
    Rml::Context* context = Rml::CreateContext("hostile_markup", {640, 480});
    Rml::ElementDocument* doc = context->CreateDocument();
    struct Case {
        // Each piece is paired with its serialised form: the ampersand comes back escaped and the
        // characters after it are unchanged.
        std::string piece, escaped;
    } cases[] = {{"&", "&amp;"}, {"&#", "&amp;#"}, {"&x", "&amp;x"}};
    for (const Case& c : cases) {
        std::string text, expected;
        // 500000 repetitions make any rescan of the remaining text from each ampersand costly
        // enough to show as a hang.
        for (int i = 0; i < 500000; i++) {
            text += c.piece;
            expected += c.escaped;
        }
        doc->SetInnerRML(text);
        EXPECT_EQ(doc->GetInnerRML(), expected) << c.piece;
    }
    Rml::RemoveContext("hostile_markup");
}

} // namespace
