// Property parsing, RCSS, selectors, cascade, inheritance and dirty tracking.
#include <gtest/gtest.h>

#include <RmlUi/Core.h>

namespace {

using Rml::PropertyId;
using Rml::Unit;

// A colour parser in the manner of the UI's: theme names on top of hex colours.
struct ThemeColours : Rml::PropertyParser {
    // This is captured when the object is built, so it holds whatever parser is registered for
    // color at that moment; values this parser doesn't know are passed on to it.
    Rml::PropertyParser* fallback = Rml::StyleSheetSpecification::GetParser("color");
    bool ParseValue(Rml::Property& property, const Rml::String& value, const Rml::ParameterMap&) const override {
        std::string v;
        // Names match without regard to case, so "PRIMARY" and "primaryL" both match. The unsigned
        // char cast keeps tolower defined for bytes above 127.
        for (char c : value) v += char(std::tolower((unsigned char)c));
        Rml::Colourb c;
        if (v == "text") c = {242, 242, 242, 255};
        else if (v == "primaryl") c = {167, 191, 241, 255};
        else if (v == "primary") c = {29, 93, 226, 255};
        else if (v == "#123") c = {1, 2, 3, 4}; // distinguishable from the built-in reading
        else return fallback->ParseValue(property, value, {});
        // Names give an opaque colour, since the three-argument literals leave alpha at 255.
        property.value = c;
        property.unit = Unit::COLOUR;
        return true;
    }
};

// The base style sheet as the UI generates it.
const char* kBaseRcss = R"(body {
  width: 100%;
  height: 100%;
  color: Text;
  font-size: 20dp;
  letter-spacing: 0dp;
  line-height: 20dp;
  font-style: normal;
  font-weight: 400;
  font-family: "Primary Font";
}


*, *:before, *:after {
  box-sizing: border-box;
}

div, p, h1 { display: block; }

em { font-style: italic; }
strong { font-weight: bold; }
select { text-align: left; }

p { text-align: left; }

input.text,
input.password,
select,
textarea {
  height: auto;
}

input.radio {
  flex: 0;
  width: 0dp;
  nav-up: auto;
  nav-right: auto;
  nav-down: auto;
  nav-left: auto;
  tab-index: auto;
  focus: auto;
}

input.checkbox {
  width: 20dp;
  height: 20dp;
  nav-up: auto;
  nav-right: auto;
  nav-down: auto;
  nav-left: auto;
  tab-index: auto;
  focus: auto;
}

scrollbarvertical, scrollbarhorizontal {
  margin: 0;
  border: 0;
}
scrollbarvertical slidertrack, scrollbarhorizontal slidertrack {
  background: PrimaryL;
  opacity: 0.05;
}
scrollbarvertical sliderbar, scrollbarhorizontal sliderbar {
  border-radius: 5dp;
  background: PrimaryL;
  opacity: 0.1;
}
scrollbarvertical sliderbar:hover:not(:active), scrollbarhorizontal sliderbar:hover:not(:active) {
  opacity: 0.2;
}
scrollbarvertical sliderbar:active, scrollbarhorizontal sliderbar:active {
  opacity: 0.3;
}
scrollbarvertical sliderarrowdec, scrollbarvertical sliderarrowinc, scrollbarhorizontal sliderarrowdec, scrollbarhorizontal sliderarrowinc {
  width: 0;
  height: 0;
}

scrollbarvertical {
  width: 12dp;
}
scrollbarvertical slidertrack {
  width: 12dp;
}
scrollbarvertical sliderbar {
  width: 12dp;
}

scrollbarhorizontal {
  height: 12dp;
}
scrollbarhorizontal slidertrack {
  height: 12dp;
}
scrollbarhorizontal sliderbar {
  height: 12dp;
}
)";

// Each call parses into a new container. Bad declarations and blocks are skipped rather than
// reported, as InvalidDeclarationsAreSkippedAndTheRestKept relies on. The url only labels the
// stream's source.
Rml::SharedPtr<Rml::StyleSheetContainer> Sheet(const std::string& text, const char* url = "test") {
    auto sheet = std::make_shared<Rml::StyleSheetContainer>();
    Rml::StreamMemory stream(text);
    stream.SetSourceURL(url);
    sheet->LoadStyleSheetContainer(&stream);
    return sheet;
}

// Each test gets its own context, and the custom colour parser is active from SetUp until
// TearDown.
struct StyleFixture : ::testing::Test {
    ThemeColours colours;
    Rml::Context* context = nullptr;
    Rml::ElementDocument* doc = nullptr;
    void SetUp() override {
        Rml::Initialise();
        Rml::StyleSheetSpecification::SetColourParser(&colours);
        // The test's name makes each context name distinct, and TearDown removes the context by
        // that same name.
        context = Rml::CreateContext(::testing::UnitTest::GetInstance()->current_test_info()->name(), {800, 600});
        doc = context->CreateDocument();
    }
    void TearDown() override {
        Rml::RemoveContext(context->GetName());
        // Passing null restores the built-in colour parser, as the end of
        // ReplacedColourParserAppliesToEveryColourProperty shows. Without this, the theme names
        // would leak into later tests.
        Rml::StyleSheetSpecification::SetColourParser(nullptr);
    }
    // classes is a space-separated list. The element is appended at once, so it takes part in the
    // next Update.
    Rml::Element* Add(Rml::Element* parent, const char* tag, const char* classes = nullptr) {
        Rml::Element* e = parent->AppendChild(doc->CreateElement(tag));
        if (classes) e->SetClassNames(classes);
        return e;
    }
    // Computed values are current only after context->Update has run.
    const Rml::ComputedValues& CV(Rml::Element* e) { return e->GetComputedValues(); }
};

TEST(PropertyParsing, ValuesUnitsKeywordsAndShorthands) {
    struct Case {
        const char* name;
        const char* value;
        PropertyId id;
        Unit unit;
        float number; // keyword index for keywords
    } cases[] = {
        {"width", "50%", PropertyId::Width, Unit::PERCENT, 50},
        {"width", "12.5dp", PropertyId::Width, Unit::DP, 12.5f},
        {"width", "-3px", PropertyId::Width, Unit::PX, -3},
        {"width", "0", PropertyId::Width, Unit::PX, 0},
        {"width", "auto", PropertyId::Width, Unit::KEYWORD, 0},
        {"max-width", "none", PropertyId::MaxWidth, Unit::KEYWORD, 0},
        {"display", "flex", PropertyId::Display, Unit::KEYWORD, 5},
        {"display", "table-cell", PropertyId::Display, Unit::KEYWORD, 13},
        {"position", "absolute", PropertyId::Position, Unit::KEYWORD, 2},
        {"flex-direction", "column-reverse", PropertyId::FlexDirection, Unit::KEYWORD, 3},
        {"justify-content", "space-evenly", PropertyId::JustifyContent, Unit::KEYWORD, 5},
        {"white-space", "pre-line", PropertyId::WhiteSpace, Unit::KEYWORD, 4},
        {"drag", "clone", PropertyId::Drag, Unit::KEYWORD, 4},
        {"font-weight", "bold", PropertyId::FontWeight, Unit::KEYWORD, 700},
        {"font-weight", "400", PropertyId::FontWeight, Unit::KEYWORD, 400},
        {"opacity", "0.25", PropertyId::Opacity, Unit::NUMBER, 0.25f},
        {"line-height", "1.5", PropertyId::LineHeight, Unit::NUMBER, 1.5f},
        {"margin-left", "auto", PropertyId::MarginLeft, Unit::KEYWORD, 0},
        {"nav-up", "auto", PropertyId::NavUp, Unit::KEYWORD, 1},
        {"nav-down", "#next", PropertyId::NavDown, Unit::STRING, 0},
    };
    // Each declaration must parse into a property with the expected id and unit. Keywords are
    // compared as int indices, numbers as floats, and for strings only the unit is checked.
    for (const Case& c : cases) {
        Rml::PropertyDictionary d;
        ASSERT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, c.name, c.value))
            << c.name << ": " << c.value;
        const Rml::Property* p = d.GetProperty(c.id);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->unit, c.unit) << c.name << ": " << c.value;
        if (c.unit == Unit::KEYWORD) {
            EXPECT_EQ(p->Get<int>(), int(c.number)) << c.value;
        } else if (c.unit != Unit::STRING) {
            EXPECT_FLOAT_EQ(p->Get<float>(), c.number) << c.value;
        }
    }
    // Each of these must be rejected and must leave the dictionary empty. This includes shorthands
    // such as a five-value margin, so a failed shorthand writes none of its longhands.
    const char* invalid[][2] = {{"width", "12em"},
                                {"width", "wide"},
                                {"display", "grid"},
                                {"opacity", "5px"},
                                {"color", "#12345"},
                                {"color", "rgb(1,2)"},
                                {"margin", "1px 2px 3px 4px 5px"},
                                {"transform", "skew(3deg)"},
                                {"nosuch", "1px"},
                                {"width", ""}};
    for (auto& [name, value] : invalid) {
        Rml::PropertyDictionary d;
        EXPECT_FALSE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, name, value)) << name << ": " << value;
        EXPECT_EQ(d.GetNumProperties(), 0);
    }

    // The same dictionary is reused below, so each shorthand overwrites only the longhands it sets
    // and earlier values remain for the rest.
    Rml::PropertyDictionary d;
    // Three values give top 1px, right and left 2dp, and bottom 3%. Left copies right, so it is DP
    // as well.
    ASSERT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, "margin", "1px 2dp 3%"));
    EXPECT_EQ(d.GetProperty(PropertyId::MarginTop)->Get<float>(), 1.f);
    EXPECT_EQ(d.GetProperty(PropertyId::MarginRight)->unit, Unit::DP);
    EXPECT_EQ(d.GetProperty(PropertyId::MarginBottom)->unit, Unit::PERCENT);
    EXPECT_EQ(d.GetProperty(PropertyId::MarginLeft)->unit, Unit::DP);
    // This sets the width and colour of all four sides. The alpha of 128 is an integer from 0 to
    // 255, not a fraction.
    ASSERT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, "border", "2px rgba(255, 0, 0, 128)"));
    EXPECT_EQ(d.GetProperty(PropertyId::BorderLeftWidth)->Get<float>(), 2.f);
    EXPECT_EQ(d.GetProperty(PropertyId::BorderBottomColor)->Get<Rml::Colourb>(), Rml::Colourb(255, 0, 0, 128));
    // A single number expands to grow 2, shrink 1 and a basis of 0%.
    ASSERT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, "flex", "2"));
    EXPECT_EQ(d.GetProperty(PropertyId::FlexGrow)->Get<float>(), 2.f);
    EXPECT_EQ(d.GetProperty(PropertyId::FlexShrink)->Get<float>(), 1.f);
    EXPECT_EQ(d.GetProperty(PropertyId::FlexBasis)->unit, Unit::PERCENT); // 0%: content size in an indefinite container
    EXPECT_EQ(d.GetProperty(PropertyId::FlexBasis)->Get<float>(), 0.f);
    // none sets grow and shrink to 0, and the basis becomes the auto keyword.
    ASSERT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, "flex", "none"));
    EXPECT_EQ(d.GetProperty(PropertyId::FlexShrink)->Get<float>(), 0.f);
    EXPECT_EQ(d.GetProperty(PropertyId::FlexBasis)->unit, Unit::KEYWORD);
    // One side's border leaves the others alone.
    ASSERT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, "border-left", "5px solid #00ff00"));
    // none zeroes the top width but keeps the top colour set by border above, as the check of
    // BorderTopColor shows.
    ASSERT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, "border-top", "none"));
    EXPECT_EQ(d.GetProperty(PropertyId::BorderLeftWidth)->Get<float>(), 5.f);
    EXPECT_EQ(d.GetProperty(PropertyId::BorderLeftColor)->Get<Rml::Colourb>(), Rml::Colourb(0, 255, 0, 255));
    EXPECT_EQ(d.GetProperty(PropertyId::BorderTopWidth)->Get<float>(), 0.f);
    EXPECT_EQ(d.GetProperty(PropertyId::BorderRightWidth)->Get<float>(), 2.f);
    EXPECT_EQ(d.GetProperty(PropertyId::BorderTopColor)->Get<Rml::Colourb>(), Rml::Colourb(255, 0, 0, 128));
    // wavy is not a border style, so the whole declaration fails.
    EXPECT_FALSE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, "border-bottom", "5px wavy"));
    // Two values give 1px to top-left and bottom-right, and 2px to top-right and bottom-left.
    ASSERT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, "border-radius", "1px 2px"));
    EXPECT_EQ(d.GetProperty(PropertyId::BorderBottomRightRadius)->Get<float>(), 1.f);
    EXPECT_EQ(d.GetProperty(PropertyId::BorderBottomLeftRadius)->Get<float>(), 2.f);

    // The primitives stay in source order, and percentages are stored unresolved as
    // NumericValue(-50, PERCENT) until layout.
    ASSERT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, "transform",
                                                                       "translate(-50%, -50%) rotate(45deg) scale(2)"));
    auto t = d.GetProperty(PropertyId::Transform)->Get<Rml::TransformPtr>();
    ASSERT_TRUE(t);
    ASSERT_EQ(t->GetPrimitives().size(), 3u);
    EXPECT_EQ(t->GetPrimitives()[0].type, Rml::TransformPrimitive::TRANSLATE2D);
    EXPECT_EQ(t->GetPrimitives()[0].translate_2d.values[1], Rml::NumericValue(-50.f, Unit::PERCENT));
    EXPECT_EQ(t->GetPrimitives()[1].rotate_2d.values[0].number, 45.f);
    EXPECT_EQ(t->GetPrimitives()[2].scale_2d.values[1], 2.f);
}

// No fixture is used, so this is the built-in parser. Short hex doubles each digit: #abc gives aa,
// bb, cc, that is 170, 187 and 204. rgb clamps 300 to 255 and -5 to 0, and named colours other
// than transparent are rejected.
TEST(PropertyParsing, BuiltInColours) {
    Rml::PropertyParser* parser = Rml::StyleSheetSpecification::GetParser("color");
    ASSERT_NE(parser, nullptr);
    struct Case {
        const char* text;
        bool ok;
        Rml::Colourb c;
    } cases[] = {
        {"#abc", true, {170, 187, 204, 255}},
        {"#abcd", true, {170, 187, 204, 221}},
        {"#0a0B0c", true, {10, 11, 12, 255}},
        {"#01020304", true, {1, 2, 3, 4}},
        {"rgb(300, -5, 7)", true, {255, 0, 7, 255}},
        {"rgba(1, 2, 3, 4)", true, {1, 2, 3, 4}},
        {"transparent", true, {0, 0, 0, 0}},
        {"#12g", false, {}},
        {"rgba(1,2,3)", false, {}},
        {"chartreuse", false, {}},
    };
    for (const Case& c : cases) {
        Rml::Property p;
        // The colour is checked only when parsing succeeds; for failures only the return value is
        // checked.
        EXPECT_EQ(parser->ParseValue(p, c.text, {}), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(p.Get<Rml::Colourb>(), c.c) << c.text;
        }
    }
}

// Every colour property goes through the replaced parser, including the colour parts of the
// background and border shorthands.
TEST_F(StyleFixture, ReplacedColourParserAppliesToEveryColourProperty) {
    EXPECT_EQ(Rml::StyleSheetSpecification::GetParser("color"), &colours);
    Rml::PropertyDictionary d;
    EXPECT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, "color", "PRIMARY"));
    EXPECT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, "background", "primaryL"));
    EXPECT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, "border", "1px Text"));
    EXPECT_TRUE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, "image-color", "#123"));
    EXPECT_EQ(d.GetProperty(PropertyId::Color)->Get<Rml::Colourb>(), Rml::Colourb(29, 93, 226));
    EXPECT_EQ(d.GetProperty(PropertyId::BackgroundColor)->Get<Rml::Colourb>(), Rml::Colourb(167, 191, 241));
    EXPECT_EQ(d.GetProperty(PropertyId::BorderRightColor)->Get<Rml::Colourb>(), Rml::Colourb(242, 242, 242));
    EXPECT_EQ(d.GetProperty(PropertyId::ImageColor)->Get<Rml::Colourb>(), Rml::Colourb(1, 2, 3, 4));
    // With the built-in parser back in place, theme names no longer parse.
    Rml::StyleSheetSpecification::SetColourParser(nullptr);
    EXPECT_FALSE(Rml::StyleSheetSpecification::ParsePropertyDeclaration(d, "color", "primary"));
}

// The ratio 1.5 scales every dp length: font-size 20dp becomes 30, 12dp becomes 18 and 5dp becomes
// 7.5.
TEST_F(StyleFixture, BaseStyleSheetGivesTheExpectedComputedValues) {
    context->SetDensityIndependentPixelRatio(1.5f);
    auto base = Sheet(kBaseRcss, "vantorui base styles");
    // Each selector in a comma list counts as its own rule: 1+3+3+4+4+1+1 for the first blocks, 2
    // for each of the five scrollbar pairs, 4 for the arrows, and 6 for the last single blocks, 37
    // in all.
    EXPECT_EQ(base->GetNumRules(), 37);
    // Combining with an empty container leaves only the base rules in effect.
    doc->SetStyleSheetContainer(base->CombineStyleSheetContainer(Rml::StyleSheetContainer()));
    Rml::Element* div = Add(doc, "div");
    Rml::Element* span = Add(div, "span");
    Rml::Element* em = Add(div, "em");
    Rml::Element* strong = Add(div, "strong");
    Rml::Element* checkbox = Add(div, "input", "checkbox");
    Rml::Element* radio = Add(div, "input", "radio");
    Rml::Element* bar = Add(div, "scrollbarvertical");
    Rml::Element* track = Add(bar, "slidertrack");
    Rml::Element* thumb = Add(bar, "sliderbar");
    Rml::Element* arrow = Add(bar, "sliderarrowinc");
    context->Update();

    EXPECT_FLOAT_EQ(CV(doc).font_size(), 30.f);
    EXPECT_EQ(CV(doc).width().type, Rml::Style::LengthPercentageAuto::Percentage);
    EXPECT_EQ(CV(doc).font_family(), "Primary Font");
    // A weight of 400 maps to Normal.
    EXPECT_EQ(CV(doc).font_weight(), Rml::Style::FontWeight::Normal);
    EXPECT_EQ(CV(span).color(), Rml::Colourb(242, 242, 242));
    // line-height 20dp is stored as a length of 30, and span inherits it.
    EXPECT_FLOAT_EQ(CV(span).line_height(), 30.f);
    EXPECT_EQ(CV(span).display(), Rml::Style::Display::Inline);
    EXPECT_EQ(CV(div).display(), Rml::Style::Display::Block);
    EXPECT_EQ(CV(span).box_sizing(), Rml::Style::BoxSizing::BorderBox);
    EXPECT_EQ(CV(em).font_style(), Rml::Style::FontStyle::Italic);
    EXPECT_EQ(CV(strong).font_weight(), Rml::Style::FontWeight::Bold);
    EXPECT_FLOAT_EQ(CV(checkbox).width().value, 30.f);
    EXPECT_EQ(CV(checkbox).tab_index(), Rml::Style::TabIndex::Auto);
    EXPECT_EQ(CV(checkbox).nav_left().type, Rml::Style::Nav::Auto);
    EXPECT_EQ(CV(radio).flex_grow(), 0.f);
    // flex: 0 gives grow 0 while shrink stays 1.
    EXPECT_EQ(CV(radio).flex_shrink(), 1.f);
    EXPECT_FLOAT_EQ(CV(bar).width().value, 18.f);
    EXPECT_EQ(CV(bar).border_top_width(), 0.f);
    EXPECT_EQ(CV(track).background_color(), Rml::Colourb(167, 191, 241));
    EXPECT_FLOAT_EQ(CV(track).opacity(), 0.05f);
    EXPECT_FLOAT_EQ(CV(thumb).border_bottom_left_radius(), 7.5f);
    EXPECT_FLOAT_EQ(CV(thumb).opacity(), 0.1f);
    EXPECT_FLOAT_EQ(CV(arrow).height().value, 0.f);

    // Hover alone matches :hover:not(:active) and gives 0.2. With active added, the :not fails and
    // only the :active rule applies, giving 0.3. Clearing both returns to 0.1.
    thumb->SetPseudoClass("hover", true);
    context->Update();
    EXPECT_FLOAT_EQ(CV(thumb).opacity(), 0.2f);
    thumb->SetPseudoClass("active", true);
    context->Update();
    EXPECT_FLOAT_EQ(CV(thumb).opacity(), 0.3f);
    thumb->SetPseudoClass("hover", false);
    thumb->SetPseudoClass("active", false);
    context->Update();
    EXPECT_FLOAT_EQ(CV(thumb).opacity(), 0.1f);

    // A change of ratio recomputes every dp length.
    context->SetDensityIndependentPixelRatio(2.f);
    context->Update();
    EXPECT_FLOAT_EQ(CV(span).font_size(), 40.f);
    EXPECT_FLOAT_EQ(CV(bar).width().value, 24.f);
}

TEST_F(StyleFixture, SelectorsSpecificityAndOrder) {
    doc->SetStyleSheetContainer(Sheet(R"(
        .a { width: 1px; }
        div { width: 2px; height: 2px; }
        div.a { height: 3px; }
        #only { width: 9px; }
        div > span { margin-left: 4px; }
        section span { margin-right: 5px; }
        span[disabled] { padding-left: 6px; }
        input[type=password] { padding-right: 7px; }
        span:not(.skip) { padding-top: 8px; }
        span { padding-bottom: 1px; }
        span { padding-bottom: 2px; }
        p:checked span { padding-bottom: 3px; }
    )"));
    Rml::Element* a = Add(doc, "div", "a");
    Rml::Element* b = Add(doc, "div", "a");
    b->SetId("only");
    Rml::Element* section = Add(doc, "section");
    Rml::Element* p = Add(section, "p");
    Rml::Element* nested = Add(p, "span");
    Rml::Element* direct = Add(a, "span", "skip");
    Rml::Element* input = Add(doc, "input");
    input->SetAttribute("type", "password");
    direct->SetAttribute("disabled", true);
    context->Update();

    // The class rule outranks the type rule even though the type rule comes later.
    EXPECT_EQ(CV(a).width().value, 1.f); // class beats type although earlier
    EXPECT_EQ(CV(a).height().value, 3.f);
    EXPECT_EQ(CV(b).width().value, 9.f); // id beats class
    EXPECT_EQ(CV(direct).margin_left().value, 4.f);
    // margin-left keeps its default of a zero length, not auto.
    EXPECT_EQ(CV(nested).margin_left().type, Rml::Style::LengthPercentageAuto::Length);
    EXPECT_EQ(CV(nested).margin_left().value, 0.f); // not a child of a div
    EXPECT_EQ(CV(nested).margin_right().value, 5.f);
    EXPECT_EQ(CV(direct).padding_left().value, 6.f);
    EXPECT_EQ(CV(nested).padding_left().value, 0.f);
    EXPECT_EQ(CV(input).padding_right().value, 7.f);
    // direct carries the class skip, so span:not(.skip) does not match it.
    EXPECT_EQ(CV(direct).padding_top().value, 0.f);
    EXPECT_EQ(CV(nested).padding_top().value, 8.f);
    EXPECT_EQ(CV(nested).padding_bottom().value, 2.f); // later rule wins at equal specificity

    // A pseudo-class on an ancestor restyles descendants.
    p->SetPseudoClass("checked", true);
    context->Update();
    EXPECT_EQ(CV(nested).padding_bottom().value, 3.f);
    // Without the attribute, span[disabled] no longer matches and padding-left falls back to 0.
    direct->RemoveAttribute("disabled");
    context->Update();
    EXPECT_EQ(CV(direct).padding_left().value, 0.f);
}

// The span's width is a Length only if the one rule in the sheet matches, since width otherwise
// stays auto.
TEST_F(StyleFixture, MixedCombinatorsMatchLikeCss) {
    // div.x > div.y > div.x > div.z > span
    Rml::Element* x1 = Add(doc, "div", "x");
    Rml::Element* y = Add(x1, "div", "y");
    Rml::Element* x2 = Add(y, "div", "x");
    Rml::Element* z = Add(x2, "div", "z");
    Rml::Element* span = Add(z, "span");
    struct Case {
        const char* selector;
        bool matches;
    } cases[] = {
        {".x > .y span", true},  {".y > .x > .z > span", true},  {".x > .z > span", true},
        {".y > span", false},    {".x .x span", true},           {".y .y span", false},
        {".x > .x span", false}, {"body > .y > .x span", false}, {".x > .y > .x > .z span", true},
        {".y > .x span", true},  {".z span:not(.q)", true},      {"body > .x > .y .z > span", true},
    };
    for (const Case& c : cases) {
        // Replacing the sheet each time keeps an earlier selector from matching in a later case.
        // For example, ".x > .x span" fails because x2's parent is y, while ".x .x span" holds
        // because x2 is below x1.
        doc->SetStyleSheetContainer(Sheet(std::string(c.selector) + " { width: 7px; }"));
        context->Update();
        EXPECT_EQ(CV(span).width().type == Rml::Style::LengthPercentageAuto::Length, c.matches) << c.selector;
    }
}

TEST_F(StyleFixture, CombinedAndMergedContainersKeepBlockOrder) {
    auto base = Sheet("div { width: 1px; } span { height: 1px; }", "base");
    auto own = Sheet("div { width: 2px; } p { height: 2px; }", "own");
    auto combined = own->CombineStyleSheetContainer(*base);
    // 2 rules from own and 2 from base.
    EXPECT_EQ(combined->GetNumRules(), 4);
    doc->SetStyleSheetContainer(combined);
    Rml::Element* div = Add(doc, "div");
    Rml::Element* p = Add(doc, "p");
    Rml::Element* span = Add(doc, "span");
    context->Update();
    // Both div rules have equal specificity, and the base block comes last, so width 1 wins over
    // own's 2.
    EXPECT_EQ(CV(div).width().value, 1.f); // the base's blocks come last
    EXPECT_EQ(CV(p).height().value, 2.f);
    EXPECT_EQ(CV(span).height().value, 1.f);

    auto merged = Sheet("div { width: 3px; }");
    // The merged-in sheet's rules follow the first ones, so 4 wins over 3.
    merged->MergeStyleSheetContainer(*Sheet("div { width: 4px; }"));
    doc->SetStyleSheetContainer(merged);
    context->Update();
    EXPECT_EQ(CV(div).width().value, 4.f);
}

TEST_F(StyleFixture, LocalPropertiesBeatTheSheetAndInheritanceFlows) {
    doc->SetStyleSheetContainer(Sheet(R"(
        body { color: #102030; font-size: 10px; line-height: 2; }
        div { width: 10px; font-size: 150%; }
        #id { width: 11px; }
    )"));
    Rml::Element* div = Add(doc, "div");
    div->SetId("id");
    Rml::Element* child = Add(div, "span");
    Rml::Element* grandchild = Add(child, "span");
    // An inline property outranks the #id rule's 11px.
    div->SetProperty(PropertyId::Width, Rml::Property(20.f, Unit::PX));
    context->Update();
    EXPECT_EQ(CV(div).width().value, 20.f);
    EXPECT_EQ(CV(grandchild).color(), Rml::Colourb(0x10, 0x20, 0x30));
    // 150% of body's 10px gives 15. grandchild inherits 15, and its line-height is 2 times 15,
    // that is 30.
    EXPECT_FLOAT_EQ(CV(div).font_size(), 15.f);
    EXPECT_FLOAT_EQ(CV(grandchild).font_size(), 15.f);
    EXPECT_FLOAT_EQ(CV(grandchild).line_height(), 30.f); // the multiplier is inherited, not the length
    EXPECT_EQ(CV(child).width().type, Rml::Style::LengthPercentageAuto::Auto); // width is not inherited

    // The font-size of 8px on child gives grandchild a line-height of 2 times 8, that is 16.
    child->SetProperty("color", "#ff0000");
    child->SetProperty("font-size", "8px");
    context->Update();
    EXPECT_EQ(CV(grandchild).color(), Rml::Colourb(255, 0, 0));
    EXPECT_FLOAT_EQ(CV(grandchild).line_height(), 16.f);

    // Once the inline value is gone, the #id rule applies again, and GetProperty reports that
    // cascaded value.
    div->RemoveProperty(PropertyId::Width);
    context->Update();
    EXPECT_EQ(CV(div).width().value, 11.f);
    EXPECT_EQ(div->GetProperty(PropertyId::Width)->Get<float>(), 11.f);
}

TEST_F(StyleFixture, SettingAnEqualValueLeavesTheElementClean) {
    Rml::Element* e = Add(doc, "div");
    e->SetProperty(PropertyId::Width, Rml::Property(5.f, Unit::DP));
    e->SetProperty(PropertyId::Transform, Rml::Transform::MakeProperty({Rml::Transforms::Translate2D(1, 2)}));
    e->SetId("box");
    context->Update();
    EXPECT_FALSE(e->IsStyleDirty());
    EXPECT_FALSE(doc->IsStyleDirty());

    // Setting equal values dirties nothing. The transform is compared by content, even though
    // MakeProperty builds a new object on each call.
    e->SetProperty(PropertyId::Width, Rml::Property(5.f, Unit::DP));
    e->SetProperty(PropertyId::Transform, Rml::Transform::MakeProperty({Rml::Transforms::Translate2D(1, 2)}));
    // Removing a class the element doesn't have is a no-op, and so is setting the same id again.
    e->SetClass("x", false);
    e->SetId("box");
    EXPECT_FALSE(e->IsStyleDirty());

    // The same number with another unit is a different value, so the element becomes dirty until
    // the next Update.
    e->SetProperty(PropertyId::Width, Rml::Property(5.f, Unit::PX)); // same number, other unit
    EXPECT_TRUE(e->IsStyleDirty());
    context->Update();
    EXPECT_FALSE(e->IsStyleDirty());
    EXPECT_EQ(CV(e).width().value, 5.f);
}

TEST_F(StyleFixture, InvalidDeclarationsAreSkippedAndTheRestKept) {
    // width: banana is dropped and height: 4px in the same block is kept; the junk blocks after it
    // are skipped.
    auto sheet = Sheet("div { width: banana; height: 4px } }{ p {; color: } :not( { } span { width: 3px; }");
    doc->SetStyleSheetContainer(sheet);
    Rml::Element* div = Add(doc, "div");
    context->Update();
    EXPECT_EQ(CV(div).height().value, 4.f);
    EXPECT_EQ(CV(div).width().type, Rml::Style::LengthPercentageAuto::Auto);
}

// A selector long enough to overflow a plain specificity count still outranks a short one.
TEST_F(StyleFixture, SpecificitySaturatesOnHugeSelectors) {
    std::string huge = "div";
    // The div has id y, so every :not(#x) matches. The huge rule still outranks div#y, which comes
    // later, so its specificity must saturate rather than wrap.
    for (int i = 0; i < 250000; i++) huge += ":not(#x)";
    auto sheet = Sheet(huge + " { width: 7px; } div#y { width: 3px; }");
    doc->SetStyleSheetContainer(sheet);
    Rml::Element* div = Add(doc, "div");
    div->SetId("y");
    context->Update();
    EXPECT_EQ(CV(div).width().value, 7.f);
}

// Recognised properties that are not laid out are named once, however often they
// appear; the rest of the block still applies.
TEST_F(StyleFixture, UnsupportedPropertiesAreWarnedAboutOnce) {
    struct Capture : Rml::SystemInterface {
        std::vector<std::string> warnings;
        bool LogMessage(Rml::Log::Type type, const Rml::String& message) override {
            if (type == Rml::Log::LT_WARNING) warnings.push_back(message);
            return true;
        }
    } capture;
    // The capturing interface is installed before the sheet is parsed and the inline property is
    // set, so warnings from both are seen.
    Rml::SetSystemInterface(&capture);
    auto sheet = Sheet("div { flex-wrap: wrap; float: left; height: 4px; } p { flex-wrap: nowrap; float: right; }");
    Rml::Element* div = Add(doc, "div");
    // float therefore appears three times and flex-wrap twice, across the sheet's rules and this
    // inline property, yet each is warned about once.
    div->SetProperty("float", "left");
    doc->SetStyleSheetContainer(sheet);
    context->Update();
    // capture is a local, so it is cleared here before it goes out of scope.
    Rml::SetSystemInterface(nullptr);
    EXPECT_EQ(CV(div).height().value, 4.f);
    int wrap = 0, floats = 0;
    for (const std::string& w : capture.warnings) {
        wrap += w.find("'flex-wrap' is not supported") != std::string::npos;
        floats += w.find("'float' is not supported") != std::string::npos;
        // These properties are recognised, so none of them is reported as an invalid property.
        EXPECT_EQ(w.find("Invalid property"), std::string::npos) << w;
    }
    EXPECT_EQ(wrap, 1);
    EXPECT_EQ(floats, 1);
}

} // namespace
