// Text with real fonts: line breaking agrees with a web browser, family aliases, weights
// and the fixed-advance measurement once fonts are released.
#include <cmath>
#include <fstream>

#include <test_support/files.h>

#include "paint_fixture.h"

#include "../src/Internal.h"

namespace {

struct TextCase {
    const char* name;
    const char* font_file;
    const char* family;
    int size, width, line_height;
    std::vector<float> line_widths;
};
#include "text_cases.inc"

struct TextFixture : ::testing::Test {
    rml_test::QuietSystem system;
    Rml::Context* context = nullptr;
    Rml::ElementDocument* doc = nullptr;
    void SetUp() override {
        Rml::SetSystemInterface(&system);
        Rml::Initialise();
        context = Rml::CreateContext("text", {800, 600});
        doc = context->CreateDocument();
        doc->Show();
    }
    void TearDown() override {
        Rml::Shutdown();
        Rml::SetSystemInterface(nullptr);
    }
    void Load(const std::string& rcss, const std::string& rml) {
        auto sheet = std::make_shared<Rml::StyleSheetContainer>();
        Rml::StreamMemory stream("body { display: block; width: 800px; } p { display: block; } " + rcss);
        sheet->LoadStyleSheetContainer(&stream);
        doc->SetStyleSheetContainer(sheet);
        doc->SetInnerRML(rml);
        context->Update();
    }
};

TEST_F(TextFixture, LineBreakingAgreesWithTheBrowser) {
    for (const TextCase& c : kTextCases) {
        SCOPED_TRACE(c.name);
        Rml::ReleaseFontResources();
        ASSERT_TRUE(Rml::LoadFontFace(c.font_file, "case font", Rml::Style::FontStyle::Normal));
        Load("p { font-family: \"case font\"; font-size: " + std::to_string(c.size) + "px; width: " +
                 std::to_string(c.width) + "px; line-height: " + std::to_string(c.line_height) + "px; }",
             std::string("<p id=\"p\">") + kTextParagraph + "</p>");
        Rml::Element* p = doc->GetElementById("p");
        ASSERT_NE(p, nullptr);
        const auto& runs = p->GetChild(0)->State().text_runs;
        ASSERT_EQ(runs.size(), c.line_widths.size());
        for (size_t i = 0; i < runs.size(); i++) EXPECT_NEAR(runs[i].width, c.line_widths[i], 1.f) << "line " << i;
        EXPECT_EQ(p->GetBox().GetSize().y, float(c.line_height * int(c.line_widths.size())));
    }
}

TEST_F(TextFixture, FamiliesResolveByAliasStyleAndWeight) {
    ASSERT_TRUE(Rml::LoadFontFace(rml_test::kSansPath));
    ASSERT_TRUE(Rml::LoadFontFace(rml_test::kSansBoldPath));
    ASSERT_TRUE(Rml::LoadFontFace(rml_test::kSerifPath, "promptfont", Rml::Style::FontStyle::Normal,
                                  Rml::Style::FontWeight::Normal));
    EXPECT_FALSE(Rml::LoadFontFace("/nonexistent/font.ttf"));
    Rml::FontMetricsInterface* m = Rml::GetFontMetricsInterface();
    ASSERT_NE(m, nullptr);
    using W = Rml::Style::FontWeight;
    auto width = [&](const char* family, W weight) {
        return m->GetStringWidth({family, Rml::Style::FontStyle::Normal, weight, 20.f}, "Wide words", 10, 0.f);
    };
    float sans = width("DejaVu Sans", W::Normal), bold = width("dejavu sans", W::Bold),
          alias = width("promptfont", W::Normal);
    EXPECT_GT(bold, sans);  // the bold face was chosen
    EXPECT_NE(alias, sans); // the alias names the serif file, not the sans family
    EXPECT_EQ(width("\"promptfont\", sans-serif", W::Normal), alias);
    // Letter spacing is added after every character.
    EXPECT_FLOAT_EQ(
        m->GetStringWidth({"DejaVu Sans", Rml::Style::FontStyle::Normal, W::Normal, 20.f}, "Wide words", 10, 2.f),
        sans + 20.f);
    // A face loaded by path alone answers to its file's name as well.
    std::string copy = ::testing::TempDir() + "/promptglyphs.ttf";
    {
        std::ifstream in(rml_test::kSansBoldPath, std::ios::binary);
        std::ofstream out(copy, std::ios::binary);
        out << in.rdbuf();
    }
    ASSERT_TRUE(Rml::LoadFontFace(copy));
    EXPECT_EQ(width("promptglyphs", W::Normal), bold);
    // Released, layout measures with the fixed advance again.
    Rml::ReleaseFontResources();
    EXPECT_EQ(Rml::GetFontMetricsInterface(), nullptr);
}

TEST_F(TextFixture, DamagedPositioningTablesAreReadSafely) {
    // Noto Serif with bytes of its glyph positioning table changed, seed by seed:
    // kerning reads stay inside the table whatever its offsets say.
    std::string font = test_support::read_text(rml_test::kSerifPath);
    ASSERT_GT(font.size(), 12u);
    auto u16 = [&](size_t at) { return size_t(uint8_t(font[at])) << 8 | uint8_t(font[at + 1]); };
    auto u32 = [&](size_t at) { return u16(at) << 16 | u16(at + 2); };
    size_t gpos = 0, length = 0;
    for (size_t i = 0, n = u16(4); i < n; i++)
        if (font.compare(12 + 16 * i, 4, "GPOS") == 0) gpos = u32(12 + 16 * i + 8), length = u32(12 + 16 * i + 12);
    ASSERT_GT(length, 100u);
    std::string path = ::testing::TempDir() + "/damaged_gpos.ttf";
    for (uint32_t seed = 1; seed <= 24; seed++) {
        std::string damaged = font;
        uint32_t x = seed * 2654435761u;
        auto next = [&] { return x ^= x << 13, x ^= x >> 17, x ^= x << 5; };
        // A few bytes changed at a time, so the table mostly still parses and the noise
        // lands in offsets, counts and coverage deep inside it.
        for (int k = 0; k < 48; k++) damaged[gpos + 10 + next() % (length - 10)] = char(next());
        std::ofstream(path, std::ios::binary) << damaged;
        Rml::ReleaseFontResources();
        if (!Rml::LoadFontFace(path)) continue;
        Rml::FontMetricsInterface* m = Rml::GetFontMetricsInterface();
        std::string text;
        for (char c = 'A'; c <= 'z'; c++) text += c, text += char('z' - (c - 'A'));
        float w = m->GetStringWidth({"noto serif", Rml::Style::FontStyle::Normal, Rml::Style::FontWeight::Normal, 16.f},
                                    text.data(), text.size(), 0.f);
        EXPECT_TRUE(std::isfinite(w));
    }
}

} // namespace
