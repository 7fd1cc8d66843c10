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
#include <vantor/runtime/game_entry.h>
#include <vantor/runtime/rom_storage.h>
#include <vantorui/launcher.h>
#include <vantorui/program_config.h>
#include <vantorui/ui_context.h>
#include <vantorui/ui_runtime.h>
#include <vantorui/ui_start.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

void fatal(const char*, int, const char*, int) {
    throw std::runtime_error("fatal");
}

TEST(LauncherScreen, BuildsTheOptionsWithoutAssetsAndNamesEachMissingPicture) {
    shell_testing::install_launcher_ui(&fatal, {"tamsel", "tamsel", "Tamsel", {}});

    nerith_null::NullInterface render_interface;
    render_interface.capabilities.shaderFormat = nerith::RenderShaderFormat::SPIRV;
    nerith_null::NullDevice device;
    vantorui::register_primary_font("InterVariable.ttf", "Inter Variable");
    testing::internal::CaptureStderr();
    vantorui::init_ui(&render_interface, &device);
    const std::string printed = testing::internal::GetCapturedStderr();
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

    auto queue = device.createCommandQueue(nerith::RenderCommandListType::DIRECT);
    auto list = queue->createCommandList();
    nerith::RenderFramebufferDesc desc;
    nerith_null::NullFramebuffer framebuffer(std::make_shared<nerith_null::NullLog>(), desc);
    framebuffer.width = 1600;
    framebuffer.height = 900;
    list->begin();
    vantorui::draw_ui(list.get(), &framebuffer); // the first update places the pictures
    list->end();

    vantorui::deinit_ui();
    vantorui::set_launcher_init_callback({});
    vantorui::set_launcher_update_callback({});
    vantorui::set_ui_frontend_hooks({});
    vantorui::set_ui_runtime_hooks({});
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
