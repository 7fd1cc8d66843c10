// Styling 2,000 elements under a 200-rule sheet: a full restyle, and the restyle
// after one property changes on one element.
#include <benchmark/benchmark.h>

#include <string>

#include <RmlUi/Core.h>

namespace {

struct Quiet : Rml::SystemInterface {
    bool LogMessage(Rml::Log::Type, const Rml::String&) override { return true; }
};

struct Scene {
    Rml::Context* context;
    Rml::ElementDocument* doc;
    // Filled in creation order, each row followed by its nine children: row r sits at index 10 * r
    // and its child c at 10 * r + 1 + c.
    std::vector<Rml::Element*> elements;

    Scene() {
        Rml::Initialise();
        context = Rml::CreateContext("bench", {1280, 720});
        doc = context->CreateDocument();
        std::string rcss = "body { color: #eee; font-size: 16dp; } div { display: block; }\n";
        const char* tags[] = {"div", "span", "p", "button", "label"};
        // 199 generated rules; i % 4 picks the selector shape: a plain class, a tag with a class,
        // a descendant with :hover, or an id and a child-combinator list.
        for (int i = 0; i < 199; i++) {
            switch (i % 4) {
            case 0:
                rcss += ".c" + std::to_string(i) + " { width: " + std::to_string(i) + "dp; padding: 2dp; }\n";
                break;
            case 1:
                rcss +=
                    std::string(tags[i % 5]) + ".c" + std::to_string(i) + " { color: #123456; margin-left: 3px; }\n";
                break;
            case 2: rcss += "div .c" + std::to_string(i) + ":hover { opacity: 0.5; }\n"; break;
            case 3:
                // i = 3 gives "#e3, .row > .c3"; the class part matches only children of rows.
                rcss += "#e" + std::to_string(i) + ", .row > .c" + std::to_string(i) +
                        " { height: 20dp; display: flex; }\n";
                break;
            }
        }
        auto sheet = std::make_shared<Rml::StyleSheetContainer>();
        Rml::StreamMemory stream(rcss);
        sheet->LoadStyleSheetContainer(&stream);
        doc->SetStyleSheetContainer(sheet);
        // 200 rows of 9 children each, plus the rows: 2,000 elements.
        for (int r = 0; r < 200; r++) {
            Rml::Element* row = doc->AppendChild(doc->CreateElement("div"));
            // Row classes wrap at 199: row 100 gets c100 and row 199 gets c0.
            row->SetClassNames("row c" + std::to_string(r % 199));
            elements.push_back(row);
            for (int c = 0; c < 9; c++) {
                Rml::Element* e = row->AppendChild(doc->CreateElement(tags[c % 5]));
                // Child classes wrap the same way: r = 22, c = 1 gives (198 + 1) % 199 = c0; ids
                // e0 to e1799 are unique, so an id rule matches at most one element.
                e->SetClassNames("c" + std::to_string((r * 9 + c) % 199));
                e->SetId("e" + std::to_string(r * 9 + c));
                elements.push_back(e);
            }
        }
        context->Update();
    }
    ~Scene() { Rml::RemoveContext("bench"); }
};

void BM_FullRestyle(benchmark::State& state) {
    Scene scene;
    auto other = std::make_shared<Rml::StyleSheetContainer>();
    auto sheet = scene.doc->GetStyleSheetContainer();
    bool flip = false;
    for (auto _ : state) {
        // Swapping in an equal container forces every element to match and compute again.
        scene.doc->SetStyleSheetContainer(flip ? sheet : sheet->CombineStyleSheetContainer(*other));
        flip = !flip;
        scene.context->Update();
    }
    // Reports the 2,000 elements collected in the vector.
    state.counters["elements"] = double(scene.elements.size());
}
BENCHMARK(BM_FullRestyle)->Unit(benchmark::kMicrosecond);

void BM_SinglePropertyChange(benchmark::State& state) {
    Scene scene;
    // Index 1000 = 10 * 100 is row 100 itself, so its nine children sit under the changing width.
    Rml::Element* target = scene.elements[1000];
    float width = 1.f;
    for (auto _ : state) {
        target->SetProperty(Rml::PropertyId::Width, Rml::Property(width, Rml::Unit::PX));
        // Alternating 1 and 2 px makes every Update see a changed value.
        width = width == 1.f ? 2.f : 1.f;
        scene.context->Update();
    }
}
BENCHMARK(BM_SinglePropertyChange)->Unit(benchmark::kMicrosecond);

void BM_InheritedChangeOnRow(benchmark::State& state) {
    Scene scene;
    // Row 0; color is inherited, so each change reaches its nine children too.
    Rml::Element* row = scene.elements[0];
    bool flip = false;
    for (auto _ : state) {
        row->SetProperty("color", flip ? "#ff0000" : "#00ff00");
        flip = !flip;
        scene.context->Update();
    }
}
BENCHMARK(BM_InheritedChangeOnRow)->Unit(benchmark::kMicrosecond);

} // namespace
