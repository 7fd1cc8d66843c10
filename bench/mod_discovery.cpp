// The discovery document of 1,000 mods, each with every field, three dependencies and two
// tags, parsed into records; and a version comparison of the downloads panel.
#include <vantorui/discovery_data.h>
#include <vantorui/discovery_text.h>

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <string>

namespace {

// Builds one JSON object keyed by "Mod number i", so every mod gets its own key. The version
// cycles through seven values: i = 9 gives "1.2.0". The third dependency names mod_(i/2) at "0.9":
// mod_9 depends on mod_4.
std::string discovery_document(int mods) {
    nlohmann::json document = nlohmann::json::object();
    for (int i = 0; i < mods; ++i) {
        const std::string id = "mod_" + std::to_string(i);
        document["Mod number " + std::to_string(i)] = {
            {"description", "A longer description of the mod, as a discovery service would list it."},
            {"short_description", "A short description."},
            {"authors", "Someone, Someone Else"},
            {"file_url", "https://mods.example/files/" + id + ".nvm"},
            {"thumbnail_url", "https://mods.example/thumbs/" + id + ".png"},
            {"version", "1." + std::to_string(i % 7) + ".0"},
            {"id", id},
            {"game_id", "tamsel"},
            {"dependencies", {"core_lib:1.2.0", "sky_lib", "mod_" + std::to_string(i / 2) + ":0.9"}},
            {"tags", {"Graphics", "Gameplay"}},
        };
    }
    // dump() with no indent gives compact text, so the bytes counted below hold no layout
    // whitespace.
    return document.dump();
}

void BM_ParseDiscoveryDocument(benchmark::State& state) {
    // The document is built once, outside the timed loop, so only parsing is measured.
    const std::string text = discovery_document(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // DoNotOptimize keeps the parsed records from being discarded as unused.
        benchmark::DoNotOptimize(vantorui::parse_discovery_json(text));
    }
    // Throughput is iterations times document length.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseDiscoveryDocument)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_CompareVersions(benchmark::State& state) {
    for (auto _ : state) {
        // The second components, 10 against 9, order differently as numbers and as text. The first
        // string also carries a suffix.
        benchmark::DoNotOptimize(vantorui::compare_versions("1.10.2-beta", "1.9.12"));
    }
}
BENCHMARK(BM_CompareVersions);

} // namespace

BENCHMARK_MAIN();
