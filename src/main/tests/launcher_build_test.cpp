// The launcher screen built in a running UI (null render device): without the assets
// folder it still has the game's five options and the credits line on black, and says
// which pictures are missing.
#include "launcher_screen.h"
#include "launcher_ui_setup.h"
#include "shell.h"

#include <halvane/errors.h>
#include <nerith_null/null_device.h>
#include <test_support/game_memory.h>
#include <vantor/sections.h>
#include <vantor/config_path.h>
#include <vantor/runtime/game_entry.h>
#include <vantor/runtime/mod_system.h>
#include <vantor/runtime/rom_storage.h>
#include <vantorui/launcher.h>
#include <vantorui/program_config.h>
#include <vantorui/ui_context.h>
#include <vantorui/ui_runtime.h>
#include <vantorui/ui_start.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unordered_set>
#include <cstdlib>
#include <memory>

#include <unistd.h>
#include <string>
#include <vector>

namespace {

void fatal(const char*, int, const char*, int) {
    throw std::runtime_error("fatal");
}

// The UI started on a null render device with the launcher as the shell builds it: what
// the start printed on standard error, and frames drawn at 1600 x 900.
struct NullLauncherUi {
    explicit NullLauncherUi(shell::LauncherGame game) {
        shell_testing::install_launcher_ui(&fatal, std::move(game));
        render_interface.capabilities.shaderFormat = nerith::RenderShaderFormat::SPIRV;
        vantorui::register_primary_font("InterVariable.ttf", "Inter Variable");
        testing::internal::CaptureStderr();
        vantorui::init_ui(&render_interface, &device);
        printed = testing::internal::GetCapturedStderr();
    }
    ~NullLauncherUi() {
        vantorui::deinit_ui();
        vantorui::set_launcher_init_callback({});
        vantorui::set_launcher_update_callback({});
        vantorui::set_ui_frontend_hooks({});
        vantorui::set_ui_runtime_hooks({});
    }
    void frame() {
        auto queue = device.createCommandQueue(nerith::RenderCommandListType::DIRECT);
        auto list = queue->createCommandList();
        nerith_null::NullFramebuffer framebuffer(std::make_shared<nerith_null::NullLog>(),
                                                 nerith::RenderFramebufferDesc{});
        framebuffer.width = 1600;
        framebuffer.height = 900;
        list->begin();
        vantorui::draw_ui(list.get(), &framebuffer);
        list->end();
    }

    nerith_null::NullInterface render_interface;
    nerith_null::NullDevice device;
    std::string printed;
};

TEST(LauncherScreen, BuildsTheOptionsWithoutAssetsAndNamesEachMissingPicture) {
    NullLauncherUi ui({"tamsel", "tamsel", "Tamsel", {}});
    const std::string& printed = ui.printed;
    ASSERT_TRUE(vantorui::is_ui_started());

    for (const char* picture : {"icons/background.png", "icons/child2.png", "icons/child1.png", "icons/logo.png"}) {
        EXPECT_NE(printed.find(std::string("Launcher image not found: ") + picture + "\n"), std::string::npos)
            << printed;
    }
    vantorui::LauncherMenu* menu = vantorui::get_launcher_menu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title_container, nullptr);
    ASSERT_NE(menu->game_options_menu, nullptr);
    EXPECT_EQ(menu->game_options_menu->game_id, "tamsel");
    std::vector<std::string> labels;
    for (vantorui::GameOption* option : menu->game_options_menu->options) {
        labels.push_back(option->get_label_text());
    }
    EXPECT_EQ(labels, (std::vector<std::string>{"Load ROM", "Controls", "Settings", "Mods", "Exit"}));

    ui.frame(); // the first update places the pictures
}

std::vector<std::string> g_boxes;

TEST(LauncherServices, AnswerFromTheRuntimeAndShowTheResultsTheLauncherHasNoTextFor) {
    vantorui::UiRuntimeHooks hooks;
    hooks.message_box = [](const char* text) { g_boxes.push_back(text); };
    vantorui::set_ui_runtime_hooks(hooks);
    vantor::GameEntry entry;
    entry.rom_hash = 0; // a build that does not know the release
    entry.internal_name = "SVC";
    entry.display_name = "Service Game";
    entry.game_id = "svc";
    entry.mod_game_id = "svc_mods";
    vantor::register_game(entry);

    const vantorui::LauncherServices services = shell::make_launcher_services("0.1.0");
    const auto game = services.first_game_entry();
    ASSERT_TRUE(game.has_value());
    EXPECT_EQ(game->game_id, "svc");
    EXPECT_EQ(game->mod_game_id, "svc_mods");
    EXPECT_EQ(game->display_name, "Service Game");
    EXPECT_FALSE(services.is_rom_valid("svc"));
    EXPECT_EQ(services.version_text(), "0.1.0");

    EXPECT_EQ(services.check_and_store_rom("/no/such/rom.z64", "svc"),
              static_cast<int>(vantor::ImageCheckResult::UnknownRelease));
    // The launcher has a text only for the results 1 to 6.
    EXPECT_EQ(vantorui::rom_check_message(static_cast<int>(vantor::ImageCheckResult::UnknownRelease)), nullptr);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0], vantor::image_check_message(vantor::ImageCheckResult::UnknownRelease));
    vantorui::set_ui_runtime_hooks({});
}

// A 1 x 1 PNG.
const std::vector<uint8_t> kPng = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
    0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF,
    0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

void write_bytes(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

std::string mode_manifest(const std::string& id, bool enabled) {
    return "{\"game_id\": \"gm\", \"id\": \"" + id + "\", \"display_name\": \"Mode " + id +
           "\", \"version\": \"1.0.0\", \"authors\": [\"Me\"], \"minimum_vantor_version\": \"0.0.0\", "
           "\"custom_gamemode\": true, \"enabled_by_default\": " +
           (enabled ? "true" : "false") + "}";
}

// The game mode menu on the shell's services and the real mod manager: the enabled mods'
// modes with their thumbnails, the focus on the mode started last, the images given back.
TEST(GameModeMenu, OffersTheEnabledModesWithThumbnailsFocusesTheLatestAndReleasesItsImages) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("tamsel_game_modes_" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    vantor::set_config_path(dir);
    vantor::set_mod_system_hooks(vantor::mod_manager_hooks());
    vantor::GameEntry entry;
    entry.display_name = "Game Modes";
    entry.game_id = "gm";
    entry.mod_game_id = "gm";
    vantor::register_game(entry);
    write_bytes(dir / "mods" / "alpha" / "mod.json", mode_manifest("alpha", true));
    write_bytes(dir / "mods" / "alpha" / "thumb.png", std::string(kPng.begin(), kPng.end()));
    write_bytes(dir / "mods" / "beta" / "mod.json", mode_manifest("beta", true));
    write_bytes(dir / "mods" / "gamma" / "mod.json", mode_manifest("gamma", false));
    testing::internal::CaptureStdout();
    vantor::get_mod_system_hooks().scan_mods();
    testing::internal::GetCapturedStdout();
    vantor::get_mod_system_hooks().set_latest_game_mode("beta");

    vantorui::set_launcher_services(shell::make_launcher_services("0.1.0"));
    NullLauncherUi ui({"gm", "gm", "Game Modes", {}});
    ASSERT_TRUE(vantorui::is_ui_started());
    const auto frame = [&ui] { ui.frame(); };

    vantorui::ContextId context = vantorui::get_launcher_context_id();
    vantorui::LauncherMenu* launcher = vantorui::get_launcher_menu();
    frame();
    context.open();
    launcher->open_game_mode_menu("gm", "Game Modes", {});
    context.close();
    for (int i = 0; i < 4; i++) {
        frame(); // the rows come in the next frame, the scroll two later
    }
    vantorui::GameModeMenu* menu = launcher->game_mode_menu;
    ASSERT_NE(menu, nullptr);
    std::vector<std::string> ids;
    for (vantorui::GameModeOption* option : menu->options) {
        ids.push_back(option->mode_id);
    }
    ASSERT_EQ(ids, (std::vector<std::string>{"", "alpha", "beta"}));
    EXPECT_EQ(menu->selected_mode, "beta");
    EXPECT_EQ(menu->queued_images, (std::unordered_set<std::string>{"?/mods/alpha/thumb"}));
    EXPECT_EQ(menu->options[1]->thumbnail_image->get_base()->GetAttribute<Rml::String>("src", ""),
              "?/mods/alpha/thumb");
    context.open();
    EXPECT_EQ(context.get_focused_element(), menu->options[2]);
    EXPECT_TRUE(menu->options[2]->is_style_enabled("focus"));
    context.close();

    // The drawn thumbnail is a texture of the document engine until the menu goes.
    context.open();
    context.destroy_element(menu);
    launcher->game_mode_menu = nullptr;
    context.close();
    EXPECT_FALSE(vantorui::release_image("?/mods/alpha/thumb"));

    vantorui::set_launcher_services({});
    vantor::set_mod_system_hooks({});
    std::filesystem::remove_all(dir);
}

} // namespace

namespace launcher_exit_test {

// The UI as the program has it under its launcher (null render device, one frame drawn), with
// the runtime's own fatal exit.
void start_launcher_ui() {
    test_support::redirect_stdout_to_stderr(); // the message box prints on standard output
    shell_testing::install_launcher_ui(&Halvane::exit_with_status, {"tamsel", "tamsel", "Tamsel", {}});
    static nerith_null::NullInterface render_interface;
    render_interface.capabilities.shaderFormat = nerith::RenderShaderFormat::SPIRV;
    static nerith_null::NullDevice device;
    vantorui::register_primary_font("InterVariable.ttf", "Inter Variable");
    vantorui::init_ui(&render_interface, &device);
    auto queue = device.createCommandQueue(nerith::RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    nerith_null::NullFramebuffer framebuffer(std::make_shared<nerith_null::NullLog>(), nerith::RenderFramebufferDesc{});
    framebuffer.width = 1600;
    framebuffer.height = 900;
    list->begin();
    vantorui::draw_ui(list.get(), &framebuffer);
    list->end();
    if (!vantorui::is_ui_started()) {
        std::abort();
    }
}

// Standard error of a child that ended cleanly: the expected text and no sanitizer's report.
testing::Matcher<const std::string&> ends_saying(const std::string& text) {
    return testing::AllOf(testing::HasSubstr(text), testing::Not(testing::HasSubstr("Sanitizer")),
                          testing::Not(testing::HasSubstr("runtime error")));
}

// Every way out while the UI is up ends the process with its own status: the fatal paths
// with 1 and their message, and exit() itself (what Xlib's error handler calls when the
// window is lost) without tearing the document engine down through freed state.
TEST(LauncherExitDeathTest, EachWayOutWithTheUiUpEndsWithItsStatusAndNoFault) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            start_launcher_ui();
            vantorui::get_current_context();
        },
        testing::ExitedWithCode(1),
        ends_saying("[ERROR] Fatal error in mod - Attempted to get the current UI context with no UI context open.\n"
                    "Exiting with exit status '1'. Function context_error"));
    EXPECT_EXIT(
        {
            start_launcher_ui();
            shell::register_ui_exports();
            vantorui::ContextId context = vantorui::create_context();
            context.open();
            MipsContext ctx = test_support::make_context();
            ctx.r[mips_reg::a0] = 0xFFFFFFFFu; // no element
            vantor::find_base_export("vantorui_set_text")(test_support::shared_memory_image(), &ctx);
        },
        testing::ExitedWithCode(1), ends_saying("Exiting with exit status '1'. Function vantorui_set_text"));
    EXPECT_EXIT(
        {
            start_launcher_ui();
            std::fprintf(stderr, "leaving with the UI up\n");
            std::exit(1);
        },
        testing::ExitedWithCode(1), ends_saying("leaving with the UI up\n"));
}

} // namespace launcher_exit_test
