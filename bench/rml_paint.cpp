// Text and painting of the UI engine with real fonts: a text-heavy page of 2,000 words
// laid out and turned into geometry from scratch, and repainted after one change.
#include <benchmark/benchmark.h>

#include <string>

#include <RmlUi/Core.h>

namespace {

// Counts what it is sent; the cost measured is the engine's own.
struct NullRender : Rml::RenderInterfaceCompatibility {
    // Sums num_vertices over every RenderGeometry call since construction, including the warm-up
    // render before the timed loop.
    size_t vertices = 0;
    // Each GenerateTexture call takes the next handle, so textures get distinct handles counting
    // up from 1.
    Rml::TextureHandle next = 1;
    void RenderGeometry(Rml::Vertex*, int num_vertices, int*, int, Rml::TextureHandle, const Rml::Vector2f&) override {
        vertices += size_t(num_vertices);
    }
    void EnableScissorRegion(bool) override {}
    void SetScissorRegion(int, int, int, int) override {}
    // Accepts every texture without keeping its pixels; the handle is all the engine gets back.
    bool GenerateTexture(Rml::TextureHandle& handle, const Rml::byte*, const Rml::Vector2i&) override {
        handle = next++;
        return true;
    }
};

// Text picks entries with % 20, so this array must keep at least 20 words.
const char* kWords[] = {"layout",  "glyph",  "quick",   "border", "radius",  "atlas", "vertex",
                        "shader",  "frame",  "window",  "select", "option",  "focus", "scroll",
                        "texture", "margin", "padding", "render", "element", "text"};

struct Page {
    // Declared first, so it is built before the constructor body passes its address to
    // SetRenderInterface, and it is destroyed only after the destructor body has run Shutdown and
    // cleared the pointer.
    NullRender render;
    Rml::Context* context;
    Rml::ElementDocument* doc;
    Rml::Element* changed = nullptr;

    Page() {
        // The counting interface is installed before Initialise, so the engine sends its geometry
        // and textures there from the start.
        Rml::SetRenderInterface(&render);
        Rml::Initialise();
        Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
        Rml::LoadFontFace("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf");
        context = Rml::CreateContext("bench_paint", {1280, 720});
        doc = context->CreateDocument();
        auto sheet = std::make_shared<Rml::StyleSheetContainer>();
        Rml::StreamMemory stream(std::string("body { display: block; width: 100%; height: 100%; font-family: \"DejaVu "
                                             "Sans\"; font-size: 15px; line-height: 20px;"
                                             " color: #202020; overflow-y: auto; } scrollbarvertical { width: 12px; }"
                                             "p { display: block; margin: 8px; padding: 6px; border: 1px #8080a0; "
                                             "border-radius: 6px; background-color: #f4f4f8; }"
                                             "b { font-weight: bold; }"));
        sheet->LoadStyleSheetContainer(&stream);
        doc->SetStyleSheetContainer(sheet);
        doc->Show();
    }
    ~Page() {
        Rml::Shutdown();
        Rml::SetRenderInterface(nullptr);
    }
    static std::string Text() {
        // 40 paragraphs of 50 words: 2,000 words, every tenth one bold.
        std::string rml;
        for (int p = 0; p < 40; p++) {
            // Ids run p0 to p39, so GetElementById("p20") below finds the 21st paragraph.
            rml += "<p id=\"p" + std::to_string(p) + "\">";
            for (int w = 0; w < 50; w++) {
                // The index walks the list in steps of 3 per word and 7 per paragraph, e.g. p = 1,
                // w = 2 gives (7 + 6) % 20 = 13, "scroll".
                const char* word = kWords[(p * 7 + w * 3) % 20];
                // w % 10 == 9 holds for w = 9, 19, 29, 39, 49: five bold words per paragraph, 200
                // in all, each word followed by a space.
                rml += w % 10 == 9 ? std::string("<b>") + word + "</b> " : std::string(word) + " ";
            }
            rml += "</p>";
        }
        return rml;
    }
};

void BM_TextPageLayoutAndGeometry(benchmark::State& state) {
    Page page;
    std::string text = Page::Text();
    // Glyphs are rasterised once, before the loop.
    page.doc->SetInnerRML(text);
    page.context->Update();
    page.context->Render();
    for (auto _ : state) {
        // Replacing the inner RML rebuilds all 40 paragraphs, so every iteration lays out and
        // builds geometry for new elements.
        page.doc->SetInnerRML(text);
        page.context->Update();
        page.context->Render();
    }
    // The warm-up Render adds one frame to the count, hence iterations + 1; with 99 iterations the
    // sum covers 100 frames.
    state.counters["vertices_per_frame"] = double(page.render.vertices) / double(state.iterations() + 1);
}
BENCHMARK(BM_TextPageLayoutAndGeometry)->Unit(benchmark::kMillisecond);

void BM_TextPageRepaintOneChange(benchmark::State& state) {
    Page page;
    page.doc->SetInnerRML(Page::Text());
    page.context->Update();
    page.context->Render();
    Rml::Element* p = page.doc->GetElementById("p20");
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        // Alternates a new colour with the sheet's own paragraph colour, so each iteration changes
        // the inline value and only this paragraph's background is repainted.
        p->SetProperty("background-color", flip ? "#ffe0e0" : "#f4f4f8");
        page.context->Update();
        page.context->Render();
    }
}
BENCHMARK(BM_TextPageRepaintOneChange)->Unit(benchmark::kMicrosecond);

} // namespace
