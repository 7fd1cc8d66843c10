// Laying out 2,000 elements: a long scrolling list of rows with text, from scratch
// and after one change.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include <RmlUi/Core.h>

namespace {

struct Scene {
    Rml::Context* context;
    Rml::ElementDocument* doc;
    Rml::Element* list;

    Scene() {
        Rml::Initialise();
        context = Rml::CreateContext("bench_layout", {1280, 720});
        doc = context->CreateDocument();
        auto sheet = std::make_shared<Rml::StyleSheetContainer>();
        Rml::StreamMemory stream(
            std::string("body { width: 100%; height: 100%; font-size: 16px; line-height: 20px; display: block; }"
                        "div { display: block; }"
                        "#list { height: 600px; overflow-y: auto; padding: 8px; } scrollbarvertical { width: 12px; }"
                        ".row { display: flex; flex-direction: row; align-items: center; height: 32px; padding: 4px "
                        "8px; column-gap: 8px; }"
                        ".name { flex: 1 1 auto; } .value { flex: 0 0 120px; text-align: right; }"));
        sheet->LoadStyleSheetContainer(&stream);
        doc->SetStyleSheetContainer(sheet);
        list = doc->AppendChild(doc->CreateElement("div"));
        list->SetId("list");
        list->SetInnerRML(Rows());
        context->Update();
    }
    ~Scene() { Rml::RemoveContext("bench_layout"); }
    static std::string Rows() {
        // 400 rows, each a row, two labels and their two text nodes: 2,000 elements.
        std::string rml;
        for (int i = 0; i < 400; i++)
            rml += "<div class=\"row\"><span class=\"name\">Option number " + std::to_string(i) +
                   " with a label</span><span class=\"value\">" + std::to_string(i * 7) + "</span></div>";
        return rml;
    }
};

// Every box laid out again: the context width changes, so no earlier box fits.
void BM_FullLayout(benchmark::State& state) {
    Scene scene;
    int width = 1280;
    for (auto _ : state) {
        width = width == 1280 ? 1279 : 1280;
        scene.context->SetDimensions({width, 720});
        scene.context->Update();
    }
}
BENCHMARK(BM_FullLayout)->Unit(benchmark::kMicrosecond);

// A new list: styling and layout of 2,000 new elements, text measured for the first time.
void BM_FirstUpdateOfNewList(benchmark::State& state) {
    Scene scene;
    const std::string rows = Scene::Rows();
    for (auto _ : state) {
        state.PauseTiming();
        scene.list->SetInnerRML(rows);
        state.ResumeTiming();
        scene.context->Update();
    }
}
BENCHMARK(BM_FirstUpdateOfNewList)->Unit(benchmark::kMicrosecond);

void BM_LayoutAfterOneChange(benchmark::State& state) {
    Scene scene;
    Rml::Element* row = scene.list->GetChild(200);
    bool flip = false;
    for (auto _ : state) {
        row->SetProperty("height", flip ? "32px" : "40px");
        flip = !flip;
        scene.context->Update();
    }
}
BENCHMARK(BM_LayoutAfterOneChange)->Unit(benchmark::kMicrosecond);

void BM_TextChange(benchmark::State& state) {
    Scene scene;
    auto* text = static_cast<Rml::ElementText*>(scene.list->GetChild(100)->GetChild(1)->GetChild(0));
    int n = 0;
    for (auto _ : state) {
        text->SetText(std::to_string(n++ % 1000));
        scene.context->Update();
    }
}
BENCHMARK(BM_TextChange)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// An application-like page of about 9,600 nodes: four columns of cards, each card a
// header row, eight rows of nested flex columns and a block footer, in a scroll container.
struct AppPage {
    Rml::Context* context;
    Rml::ElementDocument* doc;

    AppPage() {
        Rml::Initialise();
        context = Rml::CreateContext("bench_app", {1280, 720});
        doc = context->CreateDocument();
        auto sheet = std::make_shared<Rml::StyleSheetContainer>();
        Rml::StreamMemory stream(std::string(
            "body { width: 100%; height: 100%; font-size: 14px; line-height: 18px; display: block; }"
            "div { display: block; }"
            "#app { height: 100%; overflow-y: auto; } scrollbarvertical { width: 12px; }"
            ".page { display: flex; column-gap: 8px; padding: 8px; }"
            ".column { flex: 1; display: flex; flex-direction: column; row-gap: 6px; }"
            ".card { display: flex; flex-direction: column; padding: 8px; border: 1px solid #fff; }"
            ".head { display: flex; align-items: center; column-gap: 6px; }"
            ".icon { width: 16px; height: 16px; } .title { flex: 1; } .btn { padding: 2px 6px; }"
            ".row { display: flex; column-gap: 4px; } .col { flex: 1; display: flex; flex-direction: column; }"
            ".val { width: 40px; text-align: right; } .line { height: 18px; }"));
        sheet->LoadStyleSheetContainer(&stream);
        doc->SetStyleSheetContainer(sheet);
        std::string rml = "<div id=\"app\"><div class=\"page\">";
        for (int c = 0; c < 4; c++) {
            rml += "<div class=\"column\">";
            for (int k = 0; k < 30; k++) {
                rml += "<div class=\"card\"><div class=\"head\"><div class=\"icon\"></div><span class=\"title\">Card " +
                       std::to_string(c * 30 + k) + "</span><div class=\"btn\">Open</div></div><div class=\"body\">";
                for (int r = 0; r < 8; r++)
                    rml += "<div class=\"row\"><div class=\"col\"><span>Setting " + std::to_string(r) +
                           "</span><span>what it changes</span></div><div class=\"val\">" + std::to_string(r * 3) +
                           "</div></div>";
                rml += "</div><div class=\"foot\"><div class=\"line\">one</div><div class=\"line\">two</div><div "
                       "class=\"line\">three</div></div></div>";
            }
            rml += "</div>";
        }
        rml += "</div></div>";
        doc->SetInnerRML(rml);
        doc->Show();
        context->Update();
    }
    ~AppPage() { Rml::RemoveContext("bench_app"); }
};

void BM_AppPageFullLayout(benchmark::State& state) {
    AppPage page;
    int width = 1280;
    for (auto _ : state) {
        width = width == 1280 ? 1279 : 1280;
        page.context->SetDimensions({width, 720});
        page.context->Update();
    }
}
BENCHMARK(BM_AppPageFullLayout)->Unit(benchmark::kMicrosecond);

// One footer line of one card changes its height.
void BM_AppPageOneLineChange(benchmark::State& state) {
    AppPage page;
    Rml::Element* line = page.doc->GetChild(0)->GetChild(0)->GetChild(2)->GetChild(15)->GetChild(2)->GetChild(1);
    bool flip = false;
    for (auto _ : state) {
        line->SetProperty("height", flip ? "18px" : "30px");
        flip = !flip;
        page.context->Update();
    }
}
BENCHMARK(BM_AppPageOneLineChange)->Unit(benchmark::kMicrosecond);

// Sixteen nested flex containers, rows and columns in turn, around one line of text;
// every level takes its width from the one around it.
void BM_DeepNestFullLayout(benchmark::State& state) {
    Rml::Initialise();
    Rml::Context* context = Rml::CreateContext("bench_nest", {1280, 720});
    Rml::ElementDocument* doc = context->CreateDocument();
    auto sheet = std::make_shared<Rml::StyleSheetContainer>();
    Rml::StreamMemory stream(std::string("body { display: block; font-size: 14px; line-height: 18px; }"
                                         ".r { display: flex; padding: 1px; flex-grow: 1; } .c { display: flex; "
                                         "flex-direction: column; padding: 1px; flex-grow: 1; }"));
    sheet->LoadStyleSheetContainer(&stream);
    doc->SetStyleSheetContainer(sheet);
    std::string rml;
    for (int i = 0; i < 16; i++) rml += i % 2 ? "<div class=\"c\">" : "<div class=\"r\">";
    rml += "leaf";
    for (int i = 0; i < 16; i++) rml += "</div>";
    doc->SetInnerRML(rml);
    doc->Show();
    int width = 1280;
    for (auto _ : state) {
        width = width == 1280 ? 1279 : 1280;
        context->SetDimensions({width, 720});
        context->Update();
    }
    Rml::RemoveContext("bench_nest");
}
BENCHMARK(BM_DeepNestFullLayout)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// A hostile document: inline and flex boxes nested 24 deep in turn around an absolutely
// positioned box whose containing block is the document. Every level hands the box on
// to the one above it; layout must stay linear in the depth. The text beside the box
// changes, so every level is laid out again.
void BM_AbsoluteInDeepInlineNest(benchmark::State& state) {
    Rml::Initialise();
    Rml::Context* context = Rml::CreateContext("bench_abs_nest", {1280, 720});
    Rml::ElementDocument* doc = context->CreateDocument();
    auto sheet = std::make_shared<Rml::StyleSheetContainer>();
    Rml::StreamMemory stream(std::string("body { display: block; font-size: 14px; line-height: 18px; }"
                                         "div { display: flex; } .a { position: absolute; }"));
    sheet->LoadStyleSheetContainer(&stream);
    doc->SetStyleSheetContainer(sheet);
    std::string rml;
    for (int i = 0; i < 24; i++) rml += "<span><div>";
    rml += "x <span class=\"a\">a</span>";
    for (int i = 0; i < 24; i++) rml += "</div></span>";
    doc->SetInnerRML(rml);
    doc->Show();
    context->Update();
    Rml::Element* inner = doc;
    while (inner->GetNumChildren() > 0) inner = inner->GetChild(0);
    auto* text = static_cast<Rml::ElementText*>(inner);
    bool flip = false;
    for (auto _ : state) {
        flip = !flip;
        text->SetText(flip ? "xy " : "x ");
        context->Update();
    }
    Rml::RemoveContext("bench_abs_nest");
}
BENCHMARK(BM_AbsoluteInDeepInlineNest)->Unit(benchmark::kMicrosecond);

} // namespace
