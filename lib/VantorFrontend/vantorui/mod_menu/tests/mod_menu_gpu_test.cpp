// The mod menu drawn by the UI frame on the machine's Vulkan driver (lavapipe in CI): the
// launcher's "Mods" opens it with the mods of the folder listed, and dragging an entry with
// the mouse reorders the list.
#include <RmlUi/Core/ComputedValues.h>
#include <SDL.h>
#include <nerith/rhi.h>

#include <filesystem>
#include <string>
#include <vector>

#include <vantor/config_path.h>
#include <vantor/mods/mod_interface.h>
#include <vantor/version.h>

#include "vantorui/config_registry.h"
#include "vantorui/input/input.h"
#include "vantorui/launcher.h"
#include "vantorui/mod_menu.h"
#include "vantorui/program_config.h"
#include "vantorui/ui_render/testing/offscreen_target.h"
#include "vantorui/ui_start.h"
#include "zip_builder.h"

namespace mod_menu_gpu_test {

namespace fs = std::filesystem;
using namespace vantorui;

// The offscreen target's size; frame() returns W*H pixels row by row, so the pixel at (x, y) is at
// index y*W + x.
constexpr int W = 1280;
constexpr int H = 720;

// The fixture is also the offscreen GPU target: create() supplies the device and render interface
// that init_ui draws with, and draw_and_read returns what was drawn.
struct ModMenuGpu : ::testing::Test, gpu_testing::OffscreenTarget {
    void SetUp() override {
        // The mods folders below are written under this same temporary folder, and scan_mods is
        // expected to find all three there.
        vantor::set_config_path(data.path());
        vantor::set_project_version({1, 0, 0, ""});
        vantor::mods::initialize_mods();
        vantor::mods::register_game("tamsel");
        // Each display name equals its id, so entry_names can be compared directly against the
        // ids.
        for (const char* id : {"first", "second", "third"}) {
            fs::create_directories(data.path() / "mods" / id);
            mods_test::write_text(data.path() / "mods" / id / "mod.json",
                                  std::string(R"({"game_id": "tamsel", "id": ")") + id + R"(", "display_name": ")" +
                                      id +
                                      R"(", "version": "1.0.0", "authors": ["Me"],)"
                                      R"( "minimum_vantor_version": "0.0.1"})");
        }
        // The scan's console output is captured and thrown away so it does not appear in the test
        // log.
        testing::internal::CaptureStdout();
        vantor::mods::scan_mods();
        testing::internal::GetCapturedStdout();
        // Only "first" and "second" get an explicit index; the test still expects "third" to be
        // listed after them.
        vantor::mods::set_mod_index("tamsel", "first", 0);
        vantor::mods::set_mod_index("tamsel", "second", 1);

        // An ASSERT here ends SetUp early, which is why TearDown checks the device before calling
        // deinit_ui.
        ASSERT_TRUE(create(W, H));
        vantorinput::reset_input_state();
        config::reset_registry();
        reset_mod_menu_state();
        config::create_config_tab("General", "general", false);
        config::create_mods_tab("Manage Mods");
        config::set_tab_enabled("mods", false);
        config::finalize();
        programconfig::set_program_name("Tamsel");
        // The game is reported as never started, and the menus are built through the config
        // modal's init.
        UiFrontendHooks frontend;
        frontend.is_game_started = [] { return false; };
        frontend.init_menus = [] { config::init_modal(); };
        set_ui_frontend_hooks(frontend);
        LauncherServices services;
        // update_game_mod_id is handed to the launcher; a ModMenu built before it has run throws.
        services.update_game_mod_id = &update_game_mod_id;
        services.open_config_tab = [](const std::string& tab) { config::open_tab(tab); };
        services.open_config_modal = [] { config::open_modal(); };
        set_launcher_services(std::move(services));
        // Adds the game's options menu with the standard options, among which the test looks for
        // "Mods".
        set_launcher_init_callback([](LauncherMenu* menu) {
            add_standard_launcher_options(menu->add_game_options_menu(
                "tamsel", "tamsel", "Tamsel", {},
                GameOptionsMenuLayout::Left)); // untransformed: its layout box is where it is drawn
        });
        register_primary_font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans");
        init_ui(render_interface.get(), device.get());
    }

    void TearDown() override {
        // The device is null when create() failed, and init_ui never ran in that case.
        if (device != nullptr) {
            deinit_ui();
        }
        // Undoes every global setting made in SetUp, so that the next test starts from the
        // defaults.
        reset_launcher();
        set_launcher_init_callback(nullptr);
        set_launcher_services({});
        set_ui_frontend_hooks({});
        config::reset_registry();
        reset_mod_menu_state();
        vantorinput::reset_input_state();
        vantor::mods::close_all_mods();
    }

    // Draws one UI frame into the offscreen target and reads back its W*H pixels.
    std::vector<uint32_t> frame() { return draw_and_read(draw_ui); }

    // Queues one left-button or motion event and draws a frame right away, so the UI handles each
    // event before the next one is queued.
    void mouse(uint32_t type, float x, float y) {
        SDL_Event event{};
        event.type = type;
        if (type == SDL_MOUSEMOTION) {
            event.motion.x = int(x);
            event.motion.y = int(y);
        } else {
            event.button.button = SDL_BUTTON_LEFT;
            event.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
            event.button.clicks = 1;
            event.button.x = int(x);
            event.button.y = int(y);
        }
        queue_event(event);
        frame();
    }

    // Depth-first, pre-order search: returns the first GameOption with the given label, or null if
    // none has it.
    static GameOption* find_option(Element* element, const std::string& label) {
        if (auto* option = dynamic_cast<GameOption*>(element); option != nullptr && option->get_label_text() == label) {
            return option;
        }
        for (Element* child : element->get_children()) {
            if (GameOption* found = find_option(child, label)) {
                return found;
            }
        }
        return nullptr;
    }

    // The centres are in absolute coordinates, the same space as the mouse events, because the
    // options menu is drawn untransformed.
    static float center_x(Element* e) { return e->get_absolute_left() + e->get_client_width() / 2; }
    static float center_y(Element* e) { return e->get_absolute_top() + e->get_client_height() / 2; }

    // Reads each entry's name label as RML, in list order.
    std::vector<std::string> entry_names(ModMenu* menu) {
        std::vector<std::string> names;
        for (ModEntryButton* entry : menu->get_entries()) {
            names.push_back(entry->get_view()->get_name_label()->get_base()->GetInnerRML());
        }
        return names;
    }

    // Holds the config path, the mods and everything else written during the test.
    mods_test::TempFolder data;
};

TEST_F(ModMenuGpu, TheLaunchersModsShowsTheListAndADragReordersIt) {
    // Two frames are drawn before the option is searched for and its position read.
    frame();
    frame();
    GameOption* mods_option = find_option(get_launcher_menu(), "Mods");
    ASSERT_NE(mods_option, nullptr);
    // The pointer moves onto the option before pressing, so the press lands on a hovered element.
    mouse(SDL_MOUSEMOTION, center_x(mods_option), center_y(mods_option));
    mouse(SDL_MOUSEBUTTONDOWN, center_x(mods_option), center_y(mods_option));
    mouse(SDL_MOUSEBUTTONUP, center_x(mods_option), center_y(mods_option));
    frame();

    ModMenu* menu = ModMenu::current();
    ASSERT_NE(menu, nullptr) << "the mods tab is shown";
    EXPECT_TRUE(is_context_shown(config::get_config_context_id()));
    // These pixels come from a frame drawn while the mods tab is shown.
    const std::vector<uint32_t> pixels = frame();
    ASSERT_EQ(entry_names(menu), (std::vector<std::string>{"first", "second", "third"}));

    // The list column is drawn: its pixels are not all one colour.
    ScrollContainer* list = menu->get_list();
    // The list's rectangle is clipped to the target. For example, left 100 and width 2000 give
    // right = min(1280, 2100) = 1280.
    const int left = int(list->get_absolute_left());
    const int top = int(list->get_absolute_top());
    const int right = std::min(W, left + int(list->get_client_width()));
    const int bottom = std::min(H, top + int(list->get_client_height()));
    ASSERT_LT(left, right);
    ASSERT_LT(top, bottom);
    size_t differing = 0;
    // The reference is the list's top-left pixel; the mask drops the top byte of each pixel before
    // comparing.
    const uint32_t reference = pixels[size_t(top) * W + size_t(left)] & 0xFFFFFF;
    for (int y = top; y < bottom; y++) {
        for (int x = left; x < right; x++) {
            differing += (pixels[size_t(y) * W + size_t(x)] & 0xFFFFFF) != reference ? 1 : 0;
        }
    }
    // More than 2% of the list area must differ from the reference. For example, 400x500 = 200000
    // pixels needs more than 4000.
    EXPECT_GT(differing, size_t((right - left) * (bottom - top) / 50)) << "the entries are drawn";

    ModEntryButton* first = menu->get_entries()[0];
    const float x = center_x(first);
    const float y = center_y(first);
    // The distance between the tops of two neighbouring entries, used as one slot of movement.
    const float step = menu->get_entries()[1]->get_absolute_top() - first->get_absolute_top();
    mouse(SDL_MOUSEMOTION, x, y);
    mouse(SDL_MOUSEBUTTONDOWN, x, y);
    // The pointer moves 6 px, then half a slot, then 1.1 slots, and is released just past the
    // second entry's slot. The first entry should then sit second and stay selected.
    for (float dy : {6.0f, step * 0.5f, step * 1.1f}) {
        mouse(SDL_MOUSEMOTION, x, y + dy);
    }
    mouse(SDL_MOUSEBUTTONUP, x, y + step * 1.1f);
    frame();
    EXPECT_EQ(entry_names(menu), (std::vector<std::string>{"second", "first", "third"}));
    EXPECT_EQ(menu->get_selected_index(), 1);
}

} // namespace mod_menu_gpu_test
