// The launcher drawn by the UI frame on the machine's Vulkan driver (lavapipe in CI) into
// an offscreen target: not blank, and a key press moves the focus to the next entry.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include <nerith/rhi.h>

#include "vantorui/launcher.h"
#include "vantorui/program_config.h"
#include "vantorui/ui_render/testing/offscreen_target.h"
#include "vantorui/ui_start.h"

namespace vantorui {
namespace {

constexpr int W = 320;
constexpr int H = 180;

struct LauncherGpuFixture : ::testing::Test, gpu_testing::OffscreenTarget {

    void SetUp() override {
        ASSERT_TRUE(create(W, H));

        programconfig::set_program_name("Tamsel");
        LauncherServices services;
        services.first_game_entry = [] { return LauncherServices::GameEntry{"tamsel", "tamsel", "Tamsel", {}}; };
        services.version_text = [] { return std::string("1.0.0"); };
        set_launcher_services(services);
        register_primary_font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans");
        init_ui(render_interface.get(), device.get());
    }

    void TearDown() override {
        if (device != nullptr) {
            deinit_ui();
        }
        set_launcher_services({});
    }

    std::vector<uint32_t> frame() { return draw_and_read(draw_ui); }
};

Element* focused_in_launcher() {
    ContextId launcher = get_launcher_context_id();
    launcher.open();
    Element* element = launcher.get_focused_element();
    launcher.close();
    return element;
}

TEST_F(LauncherGpuFixture, TheLauncherIsNotBlankAndADownKeyMovesTheFocus) {
    std::vector<uint32_t> first = frame();
    std::set<uint32_t> colours(first.begin(), first.end());
    EXPECT_GT(colours.size(), 2u) << "the launcher drew nothing";
    EXPECT_TRUE(is_context_shown(get_launcher_context_id()));
    GameOptionsMenu* options = get_launcher_menu()->game_options_menu;
    ASSERT_NE(options, nullptr);
    EXPECT_EQ(focused_in_launcher(), options->options[0]);

    SDL_Event down{};
    down.type = SDL_KEYDOWN;
    down.key.keysym.scancode = SDL_SCANCODE_DOWN;
    down.key.keysym.sym = SDLK_DOWN;
    queue_event(down);
    std::vector<uint32_t> second = frame();
    EXPECT_EQ(focused_in_launcher(), options->options[1]);
    EXPECT_NE(first, second);
}

} // namespace
} // namespace vantorui
