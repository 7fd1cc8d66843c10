// The "Game editor" window changes, on the graphics thread, what other threads read.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <imgui.h>
#include <imgui_internal.h>

#include <kova/game_editor.h>
#include <kova/shader_library.h>
#include <kova/testing/headless_imgui.h>
#include <kova/testing/watchdog.h>
#include <kova/user_configuration.h>

namespace {

using Kova::UserConfiguration;

// "Hardware Resolve" switches the library's resolve while the workload and present threads
// resolve with it: a thread that reads it as they do sees the change.
TEST(ConfigurationTabThreads, HardwareResolveReachesTheResolvingThreads) {
    kova_testing::HeadlessImGui imgui(800, 1000);
    ImGuiIO& io = ImGui::GetIO();
    UserConfiguration configuration;
    configuration.hardwareResolve = UserConfiguration::HardwareResolve::Disabled;
    Kova::ShaderLibrary library(false, false);
    Kova::UserSectionContext context;
    context.hardwareResolveFlag = &library.hardwareResolve;
    kova_testing::Watchdog watchdog("a resolving thread waiting for \"Hardware Resolve\"", std::chrono::seconds(60));
    std::atomic<bool> giveUp{false};
    std::thread resolver([&] {
        while (!library.hardwareResolve && !giveUp.load()) {
            std::this_thread::yield();
        }
    });

    Kova::UserConfigurationChanges changes;
    const auto frame = [&] {
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 1000));
        ImGui::Begin("Game editor", nullptr, ImGuiWindowFlags_NoDecoration);
        drawUserSection(configuration, context, changes);
        ImGui::End();
        ImGui::Render();
    };
    const auto click = [&](ImVec2 position) { kova_testing::click(position, frame); };
    // Down the section: each combo opened picks its last entry ("Automatic" for this one).
    frame();
    for (float y = 0; y < 1000 && configuration.hardwareResolve == UserConfiguration::HardwareResolve::Disabled;
         y += 4) {
        click(ImVec2(10, y));
        // A popup is placed and sized in the frame after the one it opened in.
        frame();
        if (const ImGuiWindow* popup = ImGui::FindWindowByName("##Combo_00");
            popup != nullptr && popup->Active && ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId)) {
            click(ImVec2(popup->Pos.x + 10, popup->Pos.y + popup->Size.y - ImGui::GetStyle().WindowPadding.y - 6));
        }
        if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId) || io.WantTextInput) {
            click(ImVec2(790, 990));
        }
    }
    if (configuration.hardwareResolve == UserConfiguration::HardwareResolve::Disabled) {
        giveUp.store(true);
    }
    resolver.join();
    watchdog.done();
    EXPECT_EQ(configuration.hardwareResolve, UserConfiguration::HardwareResolve::Automatic);
    EXPECT_TRUE(library.hardwareResolve);
}

} // namespace
