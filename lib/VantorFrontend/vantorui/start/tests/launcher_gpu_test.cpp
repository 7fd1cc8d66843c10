// The launcher drawn by the UI frame on the machine's Vulkan driver (lavapipe in CI) into
// an offscreen target: not blank, a key press moves the focus to the next entry, and nothing
// reaches it while the Load ROM dialog is open.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <RmlUi/Core.h>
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
    int quits = 0;
    std::vector<std::string> tabs;

    void SetUp() override {
        ASSERT_TRUE(create(W, H));

        programconfig::set_program_name("Tamsel");
        LauncherServices services;
        services.first_game_entry = [] { return LauncherServices::GameEntry{"tamsel", "tamsel", "Tamsel", {}}; };
        services.version_text = [] { return std::string("1.0.0"); };
        services.request_quit = [this] { quits++; };
        services.open_config_tab = [this](const std::string& tab) { tabs.push_back(tab); };
        set_launcher_services(services);
        register_primary_font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans");
        init_ui(render_interface.get(), device.get());
    }

    void TearDown() override {
        if (device != nullptr) {
            deinit_ui();
        }
        set_launcher_services({});
        set_file_dialog_provider({});
    }

    std::vector<uint32_t> frame() { return draw_and_read(draw_ui); }
};

SDL_Event key_down(SDL_Scancode scancode, SDL_Keycode key) {
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = key;
    return event;
}

SDL_Event controller_button_down(uint8_t button) {
    SDL_Event event{};
    event.type = SDL_CONTROLLERBUTTONDOWN;
    event.cbutton.button = button;
    return event;
}

// A left click on the element, at a point of its middle row where the engine finds it (its
// menu is drawn moved by a transform).
void queue_click(Element* element) {
    Rml::Element* base = element->get_base();
    const int y = int(base->GetAbsoluteOffset(Rml::BoxArea::Border).y + base->GetOffsetHeight() / 2);
    int x = -1;
    for (int at = 0; at < W && x < 0; at++) {
        for (Rml::Element* hit = get_rml_context()->GetElementAtPoint({float(at), float(y)}); hit != nullptr;
             hit = hit->GetParentNode()) {
            x = hit == base ? at : x;
        }
    }
    ASSERT_GE(x, 0) << "the element is nowhere on its row";
    SDL_Event event{};
    event.type = SDL_MOUSEMOTION;
    event.motion.x = x;
    event.motion.y = y;
    queue_event(event);
    SDL_Event click{};
    click.button.x = x;
    click.button.y = y;
    click.button.button = SDL_BUTTON_LEFT;
    for (const uint32_t type : {SDL_MOUSEBUTTONDOWN, SDL_MOUSEBUTTONUP}) {
        click.type = type;
        queue_event(click);
    }
}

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

    queue_event(key_down(SDL_SCANCODE_DOWN, SDLK_DOWN));
    std::vector<uint32_t> second = frame();
    EXPECT_EQ(focused_in_launcher(), options->options[1]);
    EXPECT_NE(first, second);
}

// The Load ROM dialog is modal: while it is open (here its provider waits on the ROM
// selection's thread), no key, mouse button or controller button reaches the launcher; once it
// is closed they do again, from where the focus was.
TEST_F(LauncherGpuFixture, NothingReachesTheLauncherWhileTheLoadRomDialogIsOpen) {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    bool closed = false;
    set_file_dialog_provider([&](bool) -> std::optional<std::vector<std::filesystem::path>> {
        std::unique_lock lock(mutex);
        open = true;
        changed.notify_all();
        changed.wait(lock, [&] { return closed; });
        return std::nullopt; // cancelled
    });
    // The mouse reaches the launcher (as the program's menus set it up).
    get_launcher_context_id().set_captures_mouse(true);
    frame();
    GameOptionsMenu* options = get_launcher_menu()->game_options_menu;
    ASSERT_NE(options, nullptr);
    ASSERT_EQ(focused_in_launcher(), options->start_option);
    // Down four times and Return press Exit from "Load ROM", in the frame that opens the dialog
    // as well as later; so do a click on it, and the controller's Down and A.
    const auto exit_by_keys = [] {
        for (int i = 0; i < 4; i++) {
            queue_event(key_down(SDL_SCANCODE_DOWN, SDLK_DOWN));
        }
        queue_event(key_down(SDL_SCANCODE_RETURN, SDLK_RETURN));
    };
    queue_event(key_down(SDL_SCANCODE_RETURN, SDLK_RETURN));
    exit_by_keys();
    frame();
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return open; }))
            << "Load ROM opened no dialog";
    }
    exit_by_keys();
    frame();
    queue_click(options->options[4]);
    frame();
    queue_event(controller_button_down(SDL_CONTROLLER_BUTTON_DPAD_DOWN));
    queue_event(controller_button_down(SDL_CONTROLLER_BUTTON_A));
    frame();
    EXPECT_EQ(focused_in_launcher(), options->start_option);
    EXPECT_EQ(quits, 0);
    EXPECT_TRUE(tabs.empty());
    EXPECT_TRUE(is_rom_selection_running()) << "the dialog's selection ended by itself";

    {
        std::lock_guard lock(mutex);
        closed = true;
    }
    changed.notify_all();
    for (int i = 0; i < 2000 && is_rom_selection_running(); i++) {
        frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(is_rom_selection_running());
    queue_event(key_down(SDL_SCANCODE_DOWN, SDLK_DOWN));
    frame();
    EXPECT_EQ(focused_in_launcher(), options->options[1]);
    queue_event(controller_button_down(SDL_CONTROLLER_BUTTON_DPAD_DOWN));
    frame();
    EXPECT_EQ(focused_in_launcher(), options->options[2]);
    queue_click(options->options[4]);
    frame();
    EXPECT_EQ(quits, 1);
}

} // namespace
} // namespace vantorui
