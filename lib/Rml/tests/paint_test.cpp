// Painting: golden images of boxes, text and icons, fallback glyphs, clipping, opacity,
// transforms and texture release.
#include <cmath>
#include <fstream>

#include "paint_fixture.h"

namespace {

using rml_test::PaintFixture;

std::string Golden(const char* name) {
    return std::string(RML_GOLDEN_DIR) + "/" + name + ".png";
}

// Per channel, every pixel: glyph edges may move by a little between FreeType builds.
constexpr int kTolerance = 24;

TEST_F(PaintFixture, RoundedBorderedBoxWithTextMatchesGolden) {
    Load("#box { margin: 10px; width: 150px; height: 60px; padding: 8px; border: 3px #2050c0; border-radius: 14px;"
         " background-color: #f0e0a0; color: #202020; font-size: 16px; }",
         R"(<div id="box">Hello, <b style="font-weight: bold">bold</b> world</div>)");
    Frame();
    std::string diff = rml_testing::CompareWithGolden(render.GetImage(), Golden("rounded_box_text"), kTolerance);
    EXPECT_EQ(diff, "");
    // The rounded corner leaves the outer corner pixel white and fills the inside.
    const unsigned char* corner = render.GetImage().At(10, 10);
    EXPECT_EQ(corner[0], 255);
    const unsigned char* inside = render.GetImage().At(40, 50);
    EXPECT_NEAR(inside[2], 0xa0, 2);
}

TEST_F(PaintFixture, MissingCodePointComesFromTheFallbackFace) {
    // U+1F600 is not in DejaVu Sans; Symbola, loaded as a fallback face, has it. Without
    // the fallback the code point would have no advance and draw nothing.
    Load("#t { font-size: 20px; }", "<div id=\"t\">\xF0\x9F\x98\x80</div>");
    Rml::Element* t = Get("t");
    Frame();
    int glyph_quads = 0;
    for (const auto& d : render.GetDraws())
        if (d.texture != 0) glyph_quads += int(d.indices.size()) / 6;
    EXPECT_EQ(glyph_quads, 1);
    Rml::FontDescription font{"DejaVu Sans", Rml::Style::FontStyle::Normal, Rml::Style::FontWeight::Normal, 20.f};
    float measured = Rml::GetFontMetricsInterface()->GetStringWidth(font, "\xF0\x9F\x98\x80", 4, 0.f);
    EXPECT_GT(measured, 10.f);
    EXPECT_NEAR(t->GetChild(0)->GetBox().GetSize().x, measured, 0.01f);
    // Ink appears where the glyph is drawn.
    int dark = 0;
    const auto& img = render.GetImage();
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 30; x++) dark += img.At(x, y)[0] < 128;
    EXPECT_GT(dark, 20);
}

TEST_F(PaintFixture, OverflowHiddenChildIsClippedByTheScissor) {
    Load("#clip { position: absolute; left: 20px; top: 20px; width: 50px; height: 40px; overflow: hidden; }"
         "#child { width: 150px; height: 100px; background-color: #ff0000; }",
         R"(<div id="clip"><div id="child"></div></div>)");
    Frame();
    bool found = false;
    for (const auto& d : render.GetDraws())
        if (d.scissor && !d.vertices.empty() && d.vertices[0].colour.red == 255 && d.vertices[0].colour.green == 0) {
            found = true;
            EXPECT_EQ(d.scissor_rect[0], 20);
            EXPECT_EQ(d.scissor_rect[1], 20);
            EXPECT_EQ(d.scissor_rect[2], 50);
            EXPECT_EQ(d.scissor_rect[3], 40);
        }
    EXPECT_TRUE(found);
    const auto& img = render.GetImage();
    EXPECT_EQ(img.At(30, 30)[1], 0);   // inside: red
    EXPECT_EQ(img.At(80, 30)[1], 255); // beyond the clip: white
    EXPECT_EQ(img.At(30, 70)[1], 255);
}

TEST_F(PaintFixture, OpacityHalvesVertexAlphaAndMultipliesDownTheTree) {
    Load("#outer { opacity: 0.5; width: 100px; height: 50px; background-color: #00ff00c8; }"
         "#inner { opacity: 0.5; width: 10px; height: 10px; background-color: #0000ff; }",
         R"(<div id="outer"><div id="inner"></div></div>)");
    Frame();
    int seen = 0;
    for (const auto& d : render.GetDraws()) {
        if (d.vertices.empty()) continue;
        const Rml::Colourb& c = d.vertices[0].colour;
        if (c.green == 255) {
            EXPECT_EQ(c.alpha, 100); // 200 * 0.5
            seen++;
        }
        if (c.blue == 255) {
            EXPECT_EQ(c.alpha, 64); // 255 * 0.5 * 0.5
            seen++;
        }
    }
    EXPECT_EQ(seen, 2);
}

TEST_F(PaintFixture, TransformIsSentAsAColumnMajorMatrixAndReset) {
    Load("#t { position: absolute; left: 50px; top: 50px; width: 20px; height: 20px; background-color: #000;"
         " transform: translate(10px, 5px) rotate(90deg); }",
         R"(<div id="t"></div>)");
    Frame();
    bool transformed = false;
    for (const auto& d : render.GetDraws()) transformed |= d.transformed;
    EXPECT_TRUE(transformed);
    // Rotated by 90 degrees about its centre (60, 60) and moved by (10, 5).
    EXPECT_EQ(render.GetImage().At(70, 65)[0], 0);
    EXPECT_EQ(render.GetImage().At(52, 52)[0], 255);
}

TEST_F(PaintFixture, GlyphsAreRasterisedOnceAndTheAtlasIsNotUploadedEveryFrame) {
    Load("#t { font-size: 13px; }", R"(<div id="t">The same words again and again</div>)");
    Frame();
    int glyphs = Rml::FontEngine::GetRasterisedGlyphCount();
    int uploads = Rml::FontEngine::GetAtlasUploadCount();
    Frame();
    Frame();
    EXPECT_EQ(Rml::FontEngine::GetRasterisedGlyphCount(), glyphs);
    EXPECT_EQ(Rml::FontEngine::GetAtlasUploadCount(), uploads);
    Get("t")->SetInnerRML("New letters: xyzQ");
    Frame();
    EXPECT_GT(Rml::FontEngine::GetRasterisedGlyphCount(), glyphs);
    EXPECT_EQ(Rml::FontEngine::GetAtlasUploadCount(), uploads + 1);
}

TEST_F(PaintFixture, HugeTextIsMeasuredButNotRasterised) {
    Load("#t { font-size: 200000px; line-height: 10px; } #u { font-size: 10px; }",
         R"(<div id="t">W</div><div id="u">W</div>)");
    Frame();
    EXPECT_GT(Get("t")->GetChild(0)->GetBox().GetSize().x, 100000.f);
    int glyph_quads = 0;
    for (const auto& d : render.GetDraws())
        if (d.texture != 0) glyph_quads += int(d.indices.size()) / 6;
    EXPECT_EQ(glyph_quads, 1); // only the small W
}

TEST_F(PaintFixture, ImageSourcesAndReleasedTexturesAreRequestedAgain) {
    rml_testing::Image red;
    red.width = red.height = 4;
    red.pixels.assign(64, 0);
    for (int i = 0; i < 16; i++) red.pixels[size_t(i) * 4] = 255, red.pixels[size_t(i) * 4 + 3] = 255;
    render.AddImage("?live/red", red);
    render.AddImage("assets/pic.png", red);
    Rml::DocumentHeader header;
    header.source = "assets/document.rml";
    doc->ProcessHeader(&header);
    Load("img { display: block; }", R"(<img id="q" src="?live/red"/><img id="p" src="pic.png"/>)");
    Frame();
    EXPECT_EQ(render.LoadCount("?live/red"), 1);
    EXPECT_EQ(render.LoadCount("assets/pic.png"), 1);
    EXPECT_EQ(Get("q")->GetBox().GetSize().x, 4.f);
    Frame();
    EXPECT_EQ(render.LoadCount("?live/red"), 1);
    EXPECT_TRUE(Rml::ReleaseTexture("?live/red"));
    EXPECT_FALSE(Rml::ReleaseTexture("?never/loaded"));
    EXPECT_EQ(render.GetReleaseCount(), 1);
    Frame();
    EXPECT_EQ(render.LoadCount("?live/red"), 2);
    EXPECT_EQ(render.GetImage().At(1, 1)[1], 0); // drawn red again
}

// Border widths snap to device pixels as in a browser: a width in (0, 1) draws one pixel,
// a wider one whole pixels rounded down, and layout takes the width that is drawn. The box's
// border box ends at y = 30.4, so a border narrower than 0.9 pixels would cover no pixel
// centre: below a scale of 1, a 1.1dp underline used to vanish.
TEST_F(PaintFixture, BorderWidthsSnapToWholeDevicePixelsAndDrawAtLeastOne) {
    struct Case {
        const char* width;
        float dp_ratio;
        float pixels;
    } cases[] = {
        {"1.1dp", 700.f / 1080.f, 1.f}, // 0.71 pixels: a window 700 pixels high
        {"1.1dp", 360.f / 1080.f, 1.f}, // 0.37
        {"1.1dp", 800.f / 1080.f, 1.f}, // 0.81
        {"1.1dp", 1.f, 1.f},            // 1.1
        {"0.4px", 1.f, 1.f},
        {"2.7px", 1.f, 2.f},             // rounded down
        {"1.1dp", 2160.f / 1080.f, 2.f}, // 2.2
        {"1.8dp", 1800.f / 1080.f, 3.f}, // 2.9999998 in float
        {"0dp", 700.f / 1080.f, 0.f},
        {"0px", 1.f, 0.f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.width) + " at " + std::to_string(c.dp_ratio));
        context->SetDensityIndependentPixelRatio(c.dp_ratio);
        Load(std::string("#b { position: absolute; left: 10px; top: 10px; width: 40px; height: 20.4px; "
                         "box-sizing: border-box; border-width: ") +
                 c.width + "; border-color: transparent; border-bottom-color: #000; }",
             R"(<div id="b"></div>)");
        Frame();
        const Rml::Box& box = Get("b")->GetBox();
        for (Rml::BoxEdge edge : {Rml::BoxEdge::Top, Rml::BoxEdge::Right, Rml::BoxEdge::Bottom, Rml::BoxEdge::Left})
            EXPECT_EQ(box.GetEdge(Rml::BoxArea::Border, edge), c.pixels);
        EXPECT_NEAR(box.GetSize(Rml::BoxArea::Padding).y, 20.4f - 2.f * c.pixels, 1e-4f);
        int drawn = 0;
        for (int y = 0; y < render.GetImage().height; y++) drawn += render.GetImage().At(30, y)[0] < 128;
        EXPECT_EQ(float(drawn), c.pixels);
    }
}

class SvgTint : public PaintFixture {
protected:
    std::string path_ = std::string(::testing::TempDir()) + "/rml_icon.svg";
    void WriteIcon() {
        std::ofstream(path_) << R"(<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24">)"
                                R"(<path d="M4 4 L20 12 L4 20 Z" fill="#ffffff"/></svg>)";
    }
};

TEST_F(SvgTint, IconTintedTextDimAndTextMatchGoldens) {
    WriteIcon();
    Load("svg { display: block; width: 48px; height: 48px; margin: 8px; } #icon { image-color: #8a8797; }",
         "<svg id=\"icon\" src=\"" + path_ + "\"/>");
    const Rml::Colourb background{20, 20, 30, 255};
    Frame(background);
    EXPECT_EQ(rml_testing::CompareWithGolden(render.GetImage(), Golden("svg_textdim"), kTolerance), "");
    EXPECT_NEAR(render.GetImage().At(16, 32)[0], 0x8a, 3);
    // The colour comes from the vertices: a new tint draws the same 48x48 rendering.
    Get("icon")->SetProperty("image-color", "#f2f0ff");
    Frame(background);
    EXPECT_EQ(rml_testing::CompareWithGolden(render.GetImage(), Golden("svg_text"), kTolerance), "");
    EXPECT_NEAR(render.GetImage().At(16, 32)[0], 0xf2, 3);
    EXPECT_EQ(render.GetGenerateCount(), 1);
    // Released, the icon is rendered into a new texture on the next frame.
    EXPECT_TRUE(Rml::ReleaseTexture(path_));
    Frame(background);
    EXPECT_EQ(render.GetGenerateCount(), 2);
    EXPECT_NEAR(render.GetImage().At(16, 32)[0], 0xf2, 3);
}

} // namespace
