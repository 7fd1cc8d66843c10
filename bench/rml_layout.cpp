// Laying out 2,000 elements: a long scrolling list of rows with text, from scratch
// and after one change.
#include <benchmark/benchmark.h>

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
        Rml::StreamMemory stream(std::string(
            "body { width: 100%; height: 100%; font-size: 16px; line-height: 20px; display: block; }"
            "div { display: block; }"
            "#list { height: 600px; overflow-y: auto; padding: 8px; } scrollbarvertical { width: 12px; }"
            ".row { display: flex; flex-direction: row; align-items: center; height: 32px; padding: 4px 8px; column-gap: 8px; }"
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
