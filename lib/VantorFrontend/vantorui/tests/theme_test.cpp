// Theme tables, the generated base style sheet and its place beneath documents' rules.
#include <fstream>

#include "ui_fixture.h"
#include "vantorui/theme.h"

namespace vantorui {
namespace {

// Colour rows are looked up by enum value, so index 92 names Player8; Transparent must be zero in
// every channel.
TEST(Theme, ColoursNamesAndRows) {
    const ThemeColorEntry* primary = get_theme_color(ThemeColor::Primary);
    EXPECT_EQ((std::array<int, 4>{primary->r, primary->g, primary->b, primary->a}),
              (std::array<int, 4>{29, 93, 226, 255}));
    const ThemeColorEntry* clear = get_theme_color(ThemeColor::Transparent);
    EXPECT_EQ(clear->r + clear->g + clear->b + clear->a, 0);
    EXPECT_STREQ(get_theme_color_name(92), "Player8");
    EXPECT_STREQ(get_theme_color_name(uint32_t(ThemeColor::SecondaryL)), "SecondaryL");
    // The A50 variant keeps the colour and stores alpha 128, about half of 255.
    EXPECT_EQ(get_theme_color(ThemeColor::SecondaryA50)->a, 128);
    EXPECT_EQ(get_theme_typography(ThemeTypography::LabelSM)->weight, 400u);
    EXPECT_FLOAT_EQ(get_theme_typography(ThemeTypography::Header0)->letter_spacing, 4.76f);
}

TEST(Theme, BodyRuleTruncatesLengths) {
    // Lengths are truncated, not rounded: size 20.9 gives 20dp, line height 21.5 gives 21dp and
    // letter spacing 0.7 gives 0dp, while the style, weight and quoted family appear as given.
    TypographyEntry row{20.9f, 21.5f, 0.7f, 700, FontStyle::Italic};
    EXPECT_EQ(make_body_rcss(row, "Face"),
              "body {\n  width: 100%;\n  height: 100%;\n  color: Text;\n  font-size: 20dp;\n  letter-spacing: 0dp;\n"
              "  line-height: 21dp;\n  font-style: italic;\n  font-weight: 700;\n  font-family: \"Face\";\n}\n");
}

TEST(Theme, BaseTextIsTheBodyRuleThenTheFixedRules) {
    // The family must be set before the first get_base_rcss call, because the text is built only
    // on that first call.
    set_primary_font_family("Primary Sans");
    const std::string& text = get_base_rcss();
    std::string body = make_body_rcss(*get_theme_typography(ThemeTypography::Body), "Primary Sans");
    // The base text starts with the body rule made from the Body typography row and this family,
    // which has size 20, line height 20 and weight 400.
    ASSERT_EQ(text.substr(0, body.size()), body);
    EXPECT_NE(body.find("font-size: 20dp;\n  letter-spacing: 0dp;\n  line-height: 20dp;\n  font-style: normal;\n"
                        "  font-weight: 400;"),
              std::string::npos);
    // Exactly one newline separates the body rule from the fixed rules, which are 1523 characters
    // long: they open with the border-box reset and close with the horizontal scrollbar height.
    std::string fixed = text.substr(body.size() + 1);
    EXPECT_EQ(text[body.size()], '\n');
    EXPECT_EQ(fixed.size(), 1523u);
    EXPECT_EQ(fixed.substr(0, 52), "\n*, *:before, *:after {\n  box-sizing: border-box;\n}\n");
    EXPECT_NE(
        fixed.find("\ndiv, p, h1 { display: block; }\n\nem { font-style: italic; }\nstrong { font-weight: bold; }\n"
                   "select { text-align: left; }\n\np { text-align: left; }\n\ninput.text,\ninput.password,\n"
                   "select,\ntextarea {\n  height: auto;\n}\n\ninput.radio {\n  flex: 0;\n  width: 0dp;\n"
                   "  nav-up: auto;\n  nav-right: auto;\n  nav-down: auto;\n  nav-left: auto;\n"
                   "  tab-index: auto;\n  focus: auto;\n}\n\ninput.checkbox {\n  width: 20dp;\n"),
        std::string::npos);
    EXPECT_EQ(fixed.substr(fixed.size() - 52), "}\nscrollbarhorizontal sliderbar {\n  height: 12dp;\n}\n");
    // Built once: a later family does not change it.
    set_primary_font_family("Other");
    EXPECT_EQ(&get_base_rcss(), &text);
    EXPECT_EQ(get_base_rcss().substr(0, body.size()), body);
}

// Documents made with a style sheet of their own.
struct OwnSheetDocument : Rml::ElementDocument {
    // Loads a sheet from memory that makes p inline and span flex, and attaches it to the document
    // so it conflicts with a base rule.
    explicit OwnSheetDocument(const Rml::String& tag) : ElementDocument(tag) {
        Rml::StreamMemory stream("p { display: inline; } span { display: flex; }");
        auto sheet = std::make_shared<Rml::StyleSheetContainer>();
        sheet->LoadStyleSheetContainer(&stream);
        SetStyleSheetContainer(sheet);
    }
};

using BaseStyles = testing::UiFixture;

TEST_F(BaseStyles, DocumentsGetTheBaseRulesAfterTheirOwn) {
    // A temporary style file sets label to flex; load_base_rcss adds it to the base rules that
    // every document gets.
    std::filesystem::path file = std::filesystem::temp_directory_path() / "vantorui_theme_test.rcss";
    std::ofstream(file) << "label { display: flex; }";
    load_base_rcss(file);

    ContextId plain = open_shown_context();
    Element* label = plain.create_element<Element>(plain.get_root_element(), 0u, "label");
    // Removing the element's own display leaves only style-sheet rules to decide the computed
    // value.
    label->remove_property(Rml::PropertyId::Display);
    Element* p = plain.create_element<Element>(plain.get_root_element(), 0u, "p");
    p->remove_property(Rml::PropertyId::Display);
    // Update computes the styles before they are read.
    rml_context->Update();
    EXPECT_EQ(label->get_base()->GetComputedValues().display(), Rml::Style::Display::Flex); // the style file
    EXPECT_EQ(p->get_base()->GetComputedValues().display(), Rml::Style::Display::Block);    // the fixed rules
    plain.close();

    // The instancer is static so it outlives the document made through it; it is registered for
    // body only while open_shown_context builds the document, then cleared so later contexts get
    // plain documents.
    static Rml::ElementInstancerGeneric<OwnSheetDocument> instancer; // releases the document at teardown
    Rml::Factory::RegisterElementInstancer("body", &instancer);
    ContextId own = open_shown_context();
    Rml::Factory::RegisterElementInstancer("body", nullptr);
    Element* own_p = own.create_element<Element>(own.get_root_element(), 0u, "p");
    own_p->remove_property(Rml::PropertyId::Display);
    Element* own_span = own.create_element<Element>(own.get_root_element(), 0u, "span");
    own_span->remove_property(Rml::PropertyId::Display);
    rml_context->Update();
    // The document's rules come first; at equal specificity the base rules that follow win.
    EXPECT_EQ(own_p->get_base()->GetComputedValues().display(), Rml::Style::Display::Block);
    EXPECT_EQ(own_span->get_base()->GetComputedValues().display(), Rml::Style::Display::Flex);
    own.close();
    // The temporary style file is deleted once both documents have been checked.
    std::filesystem::remove(file);
}

} // namespace
} // namespace vantorui
