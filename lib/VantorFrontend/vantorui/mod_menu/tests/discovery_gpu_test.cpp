// The "Find Mods" tab drawn by the UI frame on the machine's Vulkan driver (lavapipe in CI),
// with the local test server: typing filters the list, and a download from a slow server
// keeps the frames coming until the mod is installed and listed by "Manage Mods".
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <vantor/config_path.h>
#include <vantor/mods/mod_interface.h>
#include <vantor/runtime/game_entry.h>
#include <vantor/version.h>

#include "http_test_server.h"
#include "vantorui/config_registry.h"
#include "vantorui/input/input.h"
#include "vantorui/mod_discovery.h"
#include "vantorui/mod_menu.h"
#include "vantorui/program_config.h"
#include "vantorui/ui_render/testing/offscreen_target.h"
#include "vantorui/ui_start.h"
#include "zip_builder.h"

namespace discovery_gpu_test {

namespace fs = std::filesystem;
using namespace vantorui;

// Width and height of the offscreen target passed to create().
constexpr int W = 1280;
constexpr int H = 720;

// Depth-first search that checks the element itself before its children and returns the first
// ModDownloadsPanel found, or nullptr when the tree has none.
ModDownloadsPanel* find_panel(Element* element) {
    if (auto* panel = dynamic_cast<ModDownloadsPanel*>(element)) {
        return panel;
    }
    for (Element* child : element->get_children()) {
        if (ModDownloadsPanel* found = find_panel(child)) {
            return found;
        }
    }
    return nullptr;
}

// OffscreenTarget supplies create(), device, render_interface, queue_event() and draw_and_read(),
// which the fixture uses for drawing and input.
struct FindModsGpu : ::testing::Test, gpu_testing::OffscreenTarget {
    void SetUp() override {
        // mkdtemp overwrites the XXXXXX in place, so after the call pattern holds the created
        // folder's path.
        char pattern[] = "/tmp/FindModsServer_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        server_folder = pattern;
        server = std::make_unique<http_test_server::TestServer>(server_folder);
        ASSERT_TRUE(server->running());
        vantor::GameEntry game;
        game.display_name = "Tamsel";
        game.game_id = "tamsel";
        game.mod_game_id = "tamsel";
        // The game's discovery address points at the test server, so the Find Mods tab fetches the
        // document written below.
        game.mod_discovery_url = server->url("/files/discovery.json");
        vantor::register_game(game);

        // The config path and project version are set before initialize_mods so the mods system
        // starts on this test's temporary folder.
        vantor::set_config_path(data.path());
        vantor::set_project_version({1, 0, 0, ""});
        vantor::mods::initialize_mods();
        vantor::mods::register_game("tamsel");
        mods_test::write_bytes(server->root() / "alpha.nvm",
                               mods_test::make_zip({{"mod.json", R"({"game_id": "tamsel", "id": "alpha",
                                   "display_name": "Alpha Pack", "version": "1.0.0", "authors": ["Me"],
                                   "minimum_vantor_version": "0.0.1"})"}}));
        // Alpha Pack is fetched through the server's /slow/ address so the download spans many
        // frames; Beta has an empty file_url and only fills the list to two entries.
        mods_test::write_text(server->root() / "discovery.json",
                              R"({"Alpha Pack": {"id": "alpha", "version": "1.0.0", "file_url": ")" +
                                  server->url("/slow/alpha.nvm") + R"("},
                                  "Beta": {"id": "beta", "version": "1.0.0", "file_url": ""}})");

        // The target must exist before init_ui, which takes its render interface and device.
        ASSERT_TRUE(create(W, H));
        vantorinput::reset_input_state();
        config::reset_registry();
        reset_mod_menu_state();
        update_game_mod_id("tamsel");
        // Tabs are created after the registry reset and before finalize(); the Find Mods tab is
        // then reached through open_tab("mod_discovery").
        config::create_config_tab("General", "general", false);
        config::create_mods_tab("Manage Mods");
        config::finalize();
        programconfig::set_program_name("Tamsel");
        UiFrontendHooks frontend;
        // With a game reported as started, no launcher comes first.
        frontend.is_game_started = [] { return true; }; // no launcher
        frontend.init_menus = [] { config::init_modal(); };
        set_ui_frontend_hooks(frontend);
        register_primary_font("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "DejaVu Sans");
        init_ui(render_interface.get(), device.get());
    }

    void TearDown() override {
        // A null device means create() failed or never ran, so init_ui was never called and there
        // is nothing to deinitialise.
        if (device != nullptr) {
            deinit_ui();
        }
        set_ui_frontend_hooks({});
        config::reset_registry();
        reset_mod_menu_state();
        vantorinput::reset_input_state();
        vantor::mods::close_all_mods();
        // The server is stopped before its folder is removed, so it cannot be serving a file while
        // it is deleted.
        server.reset();
        fs::remove_all(server_folder);
    }

    // Draws one UI frame and returns its pixels; the download loop counts a non-empty result as a
    // frame drawn.
    std::vector<uint32_t> frame() { return draw_and_read(draw_ui); }

    // Each event is followed by a frame so it is handled before the next event is queued.
    void queue(SDL_Event event) {
        queue_event(event);
        frame();
    }
    // The pointer first moves to the element's centre, then presses and releases there, with a
    // frame after each step, so hover is set before the press.
    void click(Element* element) {
        SDL_Event event{};
        const int x = int(element->get_absolute_left() + element->get_client_width() / 2);
        const int y = int(element->get_absolute_top() + element->get_client_height() / 2);
        event.type = SDL_MOUSEMOTION;
        event.motion.x = x;
        event.motion.y = y;
        queue(event);
        event = {};
        event.button.button = SDL_BUTTON_LEFT;
        event.button.clicks = 1;
        event.button.x = x;
        event.button.y = y;
        event.type = SDL_MOUSEBUTTONDOWN;
        event.button.state = SDL_PRESSED;
        queue(event);
        event.type = SDL_MOUSEBUTTONUP;
        event.button.state = SDL_RELEASED;
        queue(event);
    }

    // The status label's inner RML, where characters such as quotes appear as entities.
    std::string status(ModDownloadsPanel* panel) { return panel->get_status_label()->get_base()->GetInnerRML(); }

    mods_test::TempFolder data;
    fs::path server_folder;
    std::unique_ptr<http_test_server::TestServer> server;
};

TEST_F(FindModsGpu, TypingFiltersAndADownloadFromASlowServerKeepsTheFramesComing) {
    frame();
    config::open_tab("mod_discovery");
    config::open_modal();
    ModDownloadsPanel* panel = nullptr;
    // The document loads while frames are drawn; the loop waits up to 20 seconds for the panel to
    // exist, be idle and list both records.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        frame();
        panel = find_panel(config::get_modal());
        if (panel != nullptr && !panel->is_busy() && panel->get_entries().size() == 2) {
            break;
        }
    }
    ASSERT_NE(panel, nullptr) << "the Find Mods tab is shown";
    ASSERT_EQ(panel->get_entries().size(), 2u) << status(panel);

    // Clicking the search box gives it focus, so the following SDL_TEXTINPUT reaches it.
    click(panel->get_search_input());
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    // snprintf writes within the event's fixed text buffer.
    std::snprintf(text.text.text, sizeof(text.text.text), "%s", "ALP");
    queue(text);
    frame();
    // "ALP" matches "Alpha Pack" regardless of case and drops "Beta".
    ASSERT_EQ(panel->get_entries().size(), 1u);
    EXPECT_EQ(panel->get_entries()[0]->get_mod().name, "Alpha Pack");

    click(panel->get_entries()[0]->get_download_button());
    // The panel is busy right after the click, so the download has not blocked the frame that
    // handled it.
    ASSERT_TRUE(panel->is_busy());
    size_t frames_while_busy = 0;
    bool saw_downloading = false;
    const auto download_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Frames keep being drawn while the job runs; more than five non-empty frames show the UI kept
    // drawing, and saw_downloading latches once the progress text appeared.
    while (panel->is_busy() && std::chrono::steady_clock::now() < download_deadline) {
        const std::vector<uint32_t> pixels = frame();
        frames_while_busy += pixels.empty() ? 0 : 1;
        saw_downloading = saw_downloading || status(panel) == "Downloading Alpha Pack...";
    }
    // Two more frames let the job's final status reach the label before it is read.
    frame();
    frame();
    EXPECT_GT(frames_while_busy, 5u) << "the UI kept drawing during the download";
    EXPECT_TRUE(saw_downloading);
    EXPECT_EQ(status(panel), "Successfully installed Alpha Pack!");

    // Opening the mods tab and drawing builds the ModMenu that current() returns; it must now list
    // the mod just installed.
    config::open_tab("mods");
    frame();
    frame();
    ModMenu* menu = ModMenu::current();
    ASSERT_NE(menu, nullptr);
    ASSERT_EQ(menu->get_mod_details().size(), 1u);
    EXPECT_EQ(menu->get_mod_details()[0].mod_id, "alpha");
}

} // namespace discovery_gpu_test
