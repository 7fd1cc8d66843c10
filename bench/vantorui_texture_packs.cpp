// Texture-pack actions at the start of every graphics task: the drain of an empty queue
// (what almost every task pays), and a mod-menu burst of actions for 16 packs drained
// into the ordered list of pack folders.
#include <vantorui/renderer/texture_packs.h>

#include <vantor/config/config.h>
#include <vantor/mods/mod_interface.h>
#include <vantor/mods/mod_manager.h>

#include <benchmark/benchmark.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace {

constexpr int kPacks = 16;

const std::vector<std::string>& pack_ids() {
    static const std::vector<std::string> ids = [] {
        std::vector<std::string> list;
        for (int i = 0; i < kPacks; i++) {
            vantor::mods::ModManifest manifest;
            manifest.mod_id = "bench-pack-" + std::to_string(i);
            manifest.mod_root_path = "/packs/" + manifest.mod_id + ".kvz";
            list.push_back(manifest.mod_id);
            vantor::mods::mod_manager().add_opened_mod(std::move(manifest), vantor::config::Config(), {}, {}, {});
        }
        return list;
    }();
    return ids;
}

void BM_DrainEmptyQueue(benchmark::State& state) {
    std::unordered_set<std::string> enabled, secondaryDisabled;
    for (auto _ : state) {
        benchmark::DoNotOptimize(vantorui::renderer::drain_texture_pack_actions(enabled, secondaryDisabled));
    }
}
BENCHMARK(BM_DrainEmptyQueue);

void BM_BurstOfActionsToPackList(benchmark::State& state) {
    const std::vector<std::string>& ids = pack_ids();
    std::unordered_set<std::string> enabled, secondaryDisabled;
    for (auto _ : state) {
        // Every pack switched off and on again through its mod's option, and a reorder.
        for (const std::string& id : ids) {
            vantorui::renderer::secondary_disable_texture_pack(id);
            vantorui::renderer::secondary_enable_texture_pack(id);
        }
        vantorui::renderer::trigger_texture_pack_update();
        vantorui::renderer::drain_texture_pack_actions(enabled, secondaryDisabled);
        enabled.insert(ids.begin(), ids.end());
        benchmark::DoNotOptimize(vantorui::renderer::texture_pack_directories(enabled, secondaryDisabled));
    }
    state.SetItemsProcessed(state.iterations() * (2 * kPacks + 1));
}
BENCHMARK(BM_BurstOfActionsToPackList);

} // namespace
