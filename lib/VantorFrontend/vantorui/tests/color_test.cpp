// The theme-aware colour parser and the "vantor-color" element.
#include "ui_fixture.h"
#include "vantorui/color_element.h"
#include "vantorui/element.h"

namespace vantorui {
namespace {

using Fixture = testing::UiFixture;

// One row of the parser table: the text given to ParseValue, whether it must be accepted, and the
// colour it must then store.
struct ColourCase {
    const char* text;
    bool ok;
    Rml::Colourb colour;
};

// The expected numbers follow these rules. Short hex doubles each digit, so #abc gives 0xaa, 0xbb,
// 0xcc, which is 170, 187, 204. A theme name's "a50" suffix is a percentage of 255 rounded, so
// 127.5 becomes 128. rgba fractions and percentages truncate, so 0.5 and 50% give 127. rgb
// components clamp into 0..255, so 300 gives 255 and -5 gives 0. A missing closing parenthesis is
// accepted, but a wrong count of components is not.
TEST(ColorParser, ParsesNamesHexAndRgbNotations) {
    const ColourCase cases[] = {
        {"PRIMARY", true, {29, 93, 226, 255}},
        {"Primary", true, {29, 93, 226, 255}},
        {"primary", true, {29, 93, 226, 255}},
        {"primarya50", true, {29, 93, 226, 128}},
        {"#abc", true, {170, 187, 204, 255}},
        {"#abcd", true, {170, 187, 204, 221}},
        {"#AbCdEf", true, {171, 205, 239, 255}},
        {"#01020304", true, {1, 2, 3, 4}},
        {"#12345", false, {}},
        {"#12g", false, {}},
        {"rgb(10, 20, 30)", true, {10, 20, 30, 255}},
        {"rgba(10, 20, 30, 0.5)", true, {10, 20, 30, 127}},
        {"rgba(10, 20, 30, 1)", true, {10, 20, 30, 255}},
        {"rgba(100%, 0%, 50%, 50%)", true, {255, 0, 127, 127}},
        {"rgba(100%,0%,50%,50%)", true, {255, 0, 127, 127}},
        {"rgb(1,2)", false, {}},
        {"rgba(1,2,3)", false, {}},
        {"rgb(1,2,3,4)", false, {}},
        {"rgb 1,2,3", false, {}},
        {"rgb(300, -5, 7)", true, {255, 0, 7, 255}},
        {"rgb(1, 2, 3", true, {1, 2, 3, 255}},
        {"Transparent", true, {0, 0, 0, 0}},
        {"transparent", true, {0, 0, 0, 0}},
        {"whitesmoke", true, {245, 245, 245, 255}},
        {"grey", true, {128, 128, 128, 255}},
        {"chartreuse", false, {}},
        {"", false, {}},
    };
    PropertyParserColorHack parser;
    for (const ColourCase& c : cases) {
        SCOPED_TRACE(c.text);
        // Each case starts from the sentinel colour 9,9,9,9. That proves a rejected text leaves
        // the property untouched rather than zeroing it.
        Rml::Property property(Rml::Colourb(9, 9, 9, 9), Rml::Unit::COLOUR);
        ASSERT_EQ(parser.ParseValue(property, c.text, {}), c.ok);
        Rml::Colourb expected = c.ok ? c.colour : Rml::Colourb(9, 9, 9, 9);
        EXPECT_EQ(property.value.Get<Rml::Colourb>(), expected);
        // The unit stays COLOUR whether the text was accepted or not.
        EXPECT_EQ(property.unit, Rml::Unit::COLOUR);
    }
}

// Theme names and their alpha suffix must also work inside style attributes. primaryA30 gives 30%
// of 255, which is 76.5 rounded to 77, while rgba's 0.5 gives 127. A vantor-color with a danger
// attribute takes the danger colour whatever the attribute's value. One without it inherits its
// parent div's rgb(1,2,3). The element displays inline.
TEST_F(Fixture, ThemeNamesWorkInStyleSheetsOnceTheParserIsInstalled) {
    register_color_element();
    install_color_parser();
    ContextId context = open_shown_context();
    Element* root = context.get_root_element();
    root->get_base()->SetInnerRML(
        "<div id='plain' style='color: TextDim; background-color: primaryA30; border-color: rgba(0,0,0,0.5)'/>"
        "<div style='color: rgb(1,2,3)'>"
        "<vantor-color id='danger' danger='whatever'>x</vantor-color>"
        "<vantor-color id='other' lang='en'>y</vantor-color></div>");
    // Computed values are resolved only by an update, so they would be stale before this.
    rml_context->Update();
    Rml::Element* plain = root->get_base()->GetElementById("plain");
    ASSERT_NE(plain, nullptr);
    // TextDim is checked against the theme table's own entry rather than literal numbers.
    const ThemeColorEntry* dim = get_theme_color(ThemeColor::TextDim);
    EXPECT_EQ(plain->GetComputedValues().color(), Rml::Colourb(dim->r, dim->g, dim->b, dim->a));
    EXPECT_EQ(plain->GetComputedValues().background_color(), Rml::Colourb(29, 93, 226, 77));
    EXPECT_EQ(plain->GetComputedValues().border_top_color(), Rml::Colourb(0, 0, 0, 127));

    Rml::Element* danger = root->get_base()->GetElementById("danger");
    Rml::Element* other = root->get_base()->GetElementById("other");
    ASSERT_NE(danger, nullptr);
    ASSERT_NE(other, nullptr);
    EXPECT_NE(dynamic_cast<ElementColor*>(danger), nullptr);
    EXPECT_EQ(danger->GetComputedValues().color(), Rml::Colourb(255, 53, 31, 255));
    EXPECT_EQ(other->GetComputedValues().color(), Rml::Colourb(1, 2, 3, 255));
    EXPECT_EQ(danger->GetComputedValues().display(), Rml::Style::Display::Inline);
    context.close();
}

} // namespace
} // namespace vantorui
