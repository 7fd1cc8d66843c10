// The end-to-end programs: the program's own start, with one more row in the renderer's
// microcode database. The row names the graphics microcode of the synthetic cartridge (its
// text and data prefixes, hashed by tamsel_e2e_image into the header the program includes)
// as the F3DEX2 build whose commands the game's lists use, so the renderer walks them. The
// shipped program keeps the built-in database.
#include "shell.h"
#include "tamsel_entry.h"

#include <kova/gbi.h>
#include <vantorui/renderer/kova_context.h>

#include <memory>

namespace {

const Kova::GBIVersion kCartridgeMicrocode{"F3DEX2.fifo 2.08 (end-to-end cartridge)", Kova::GBIFamily::F3DEX2, {}, false};

std::unique_ptr<Halvane::renderer::RendererContext> create_render_context(uint8_t* rdram,
                                                                          Halvane::WindowHandle window,
                                                                          bool developer_mode) {
    static const std::shared_ptr<const Kova::GBIDatabase> database = [] {
        auto extended = std::make_shared<Kova::GBIDatabase>(Kova::GBIDatabase::builtIn());
        extended->text.push_back({TAMSEL_E2E_MICROCODE_TEXT_SIZE, TAMSEL_E2E_MICROCODE_TEXT_HASH, {&kCartridgeMicrocode}});
        extended->data.push_back({TAMSEL_E2E_MICROCODE_DATA_SIZE, TAMSEL_E2E_MICROCODE_DATA_HASH, {&kCartridgeMicrocode}});
        extended->sortBySize();
        return extended;
    }();
    Kova::Application::Platform platform;
    platform.microcodeDatabase = database;
    return std::make_unique<vantorui::renderer::KovaContext>(
        rdram, window, Kova::EnhancementConfiguration::PresentationMode::PresentEarly, developer_mode, platform);
}

} // namespace

int main(int argc, char** argv) {
    shell::ShellSetup setup;
    setup.games.push_back(shell::tamsel_game_entry());
    setup.code_sections = shell::tamsel_code_sections();
    setup.adjust = [](vantor::StartParameters& params) { params.renderer.create_render_context = &create_render_context; };
    return shell::run(argc, argv, setup);
}
