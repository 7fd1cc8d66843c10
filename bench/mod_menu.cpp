// The mod menu with 200 mods: rebuilding its list (the mods' details read again, every entry
// made anew), alone and with the engine's style and layout pass; and one frame of a drag
// move that moves the gap each time.
#include <benchmark/benchmark.h>

#include <RmlUi/Core.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <vantor/config_path.h>
#include <vantor/mods/mod_interface.h>
#include <vantor/version.h>

#include "vantorui/mod_discovery.h"
#include "vantorui/mod_menu.h"
#include "vantorui/ui_runtime.h"
#include "zip_builder.h"

namespace {

using namespace vantorui;
namespace fs = std::filesystem;

constexpr int kMods = 200;

struct MenuWithMods {
    mods_test::TempFolder data;
    Rml::Context* rml_context = nullptr;
    ContextId context = ContextId::null();
    ModMenu* menu = nullptr;

    MenuWithMods() {
        vantor::set_config_path(data.path());
        vantor::set_project_version({1, 0, 0, ""});
        vantor::mods::initialize_mods();
        vantor::mods::register_game("tamsel");
        for (int i = 0; i < kMods; i++) {
            const std::string id = "mod" + std::to_string(i);
            fs::create_directories(data.path() / "mods" / id);
            mods_test::write_text(
                data.path() / "mods" / id / "mod.json",
                R"({"game_id": "tamsel", "id": ")" + id + R"(", "display_name": "Mod )" + std::to_string(i) +
                    R"(", "short_description": "What mod )" + std::to_string(i) +
                    R"( does", "version": "1.0.0", "authors": ["Me"], "minimum_vantor_version": "0.0.1"})");
        }
        // The scan's "Opening mod" lines would bury the results.
        std::fflush(stdout);
        const int saved = dup(STDOUT_FILENO);
        const int null_fd = open("/dev/null", O_WRONLY);
        dup2(null_fd, STDOUT_FILENO);
        vantor::mods::scan_mods();
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(null_fd);
        close(saved);
        Rml::Initialise();
        rml_context = Rml::CreateContext("bench", {1920, 1080});
        set_ui_rml_context(rml_context);
        update_game_mod_id("tamsel");
        context = create_context();
        context.open();
        context.get_document()->Show();
        Element* page = context.create_element<Element>(context.get_root_element());
        page->set_height(900);
        page->set_display(Display::Flex);
        menu = context.create_element<ModMenu>(page);
        frame();
    }
    ~MenuWithMods() {
        context.close();
        destroy_all_contexts();
        reset_mod_menu_state();
        set_ui_rml_context(nullptr);
        Rml::RemoveContext("bench");
        Rml::Shutdown();
        vantor::mods::close_all_mods();
    }
    void frame() {
        context.process_updates();
        rml_context->Update();
    }
};

void BM_ModListRebuild(benchmark::State& state) {
    MenuWithMods m;
    for (auto _ : state) {
        m.menu->refresh_mods(false);
    }
    state.counters["entries"] = double(m.menu->get_entries().size());
}
BENCHMARK(BM_ModListRebuild)->Unit(benchmark::kMillisecond);

void BM_ModListRebuildAndLayout(benchmark::State& state) {
    MenuWithMods m;
    for (auto _ : state) {
        m.menu->refresh_mods(false);
        m.frame();
    }
}
BENCHMARK(BM_ModListRebuildAndLayout)->Unit(benchmark::kMillisecond);

// Each frame the pointer moves one entry up or down, so the old gap closes and a new one opens.
void BM_ModListDragMoveFrame(benchmark::State& state) {
    MenuWithMods m;
    ModEntryButton* dragged = m.menu->get_entries()[50];
    const float x = dragged->get_absolute_left() + 10;
    const float y = dragged->get_absolute_top() + 10;
    const float step = m.menu->get_entries()[51]->get_absolute_top() - dragged->get_absolute_top();
    m.menu->mod_dragged(50, {x, y, DragPhase::Start});
    m.frame();
    bool down = false;
    for (auto _ : state) {
        down = !down;
        m.menu->mod_dragged(50, {x, y + (down ? step : 0.0f), DragPhase::Move});
        m.frame();
    }
    m.menu->mod_dragged(50, {x, y, DragPhase::End});
}
BENCHMARK(BM_ModListDragMoveFrame)->Unit(benchmark::kMicrosecond);

// What a search keystroke costs the "Find Mods" list with 500 mods: the filter and order, then
// every card made anew (each decoding its data-URI thumbnail) and given its status.
void BM_DiscoveryListRebuild(benchmark::State& state) {
    MenuWithMods m;
    // A 1 x 1 PNG as a data URI.
    const std::string thumbnail = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4"
                                  "nGP4z8DwHwAFAAH/iZk9HQAAAABJRU5ErkJggg==";
    std::vector<DiscoveryMod> mods;
    for (int i = 0; i < 500; i++) {
        DiscoveryMod mod;
        mod.id = "found" + std::to_string(i);
        mod.name = "Found Mod " + std::to_string(i);
        mod.short_description = "What it does";
        mod.version = "1.0.0";
        mod.thumbnail_image = thumbnail;
        mod.dependencies = {"mod1:1.0.0"};
        mods.push_back(mod);
    }
    Element* list = m.context.create_element<Element>(m.context.get_root_element());
    for (auto _ : state) {
        list->clear_children();
        const std::vector<DiscoveryMod> kept = filter_discovery_mods(mods, "tamsel", "mod", true);
        for (const DiscoveryMod& mod : kept) {
            ModDiscoveryEntry* entry = m.context.create_element<ModDiscoveryEntry>(list, mod);
            entry->set_status(discovery_mod_status(mod, mods));
        }
    }
}
BENCHMARK(BM_DiscoveryListRebuild)->Unit(benchmark::kMillisecond);

} // namespace
