// Ending the application while another thread delivers SDL events: the developer-mode event
// filter reads the state and the present queue there, so end takes it away before they go.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <kova/application.h>
#include <kova/present_queue.h>
#include <kova/state.h>
#include <kova/testing/bare_application.h>

#include <SDL.h>

namespace {

TEST(ApplicationShutdownTest, EndTakesTheEventFilterAwayBeforeWhatItReads) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kova-shutdown-" + std::to_string(::getpid()));
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS), 0) << SDL_GetError();
    std::vector<uint8_t> memory(0x10000);
    uint32_t interrupts = 0;
    {
        const std::unique_ptr<Kova::Application> application = kova_testing::makeBareApplication(memory, interrupts);
        Kova::Application& app = *application;
        app.userConfig.developerMode = true;
        app.state = std::make_unique<Kova::State>(memory.data(), &interrupts, app.core.checkInterrupts);
        app.presentQueue = std::make_unique<Kova::PresentQueue>();
        app.appWindow = std::make_unique<Kova::ApplicationWindow>();
        testing::internal::CaptureStdout();
        ASSERT_TRUE(app.appWindow->createOwnWindow("Kova", &app));
        testing::internal::GetCapturedStdout();
        app.appWindow->installSdlEventFilter();
        ASSERT_TRUE(app.appWindow->sdlEventFilterInstalled());

        // The event thread: key presses the filter looks at, as fast as it can.
        std::atomic<bool> stop{false};
        std::atomic<int> pushed{0};
        std::thread events([&] {
            SDL_Event event{};
            event.type = SDL_KEYDOWN;
            event.key.keysym.scancode = SDL_SCANCODE_F5;
            while (!stop) {
                SDL_PushEvent(&event);
                if (++pushed % 64 == 0) {
                    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
                }
            }
        });
        while (pushed < 256) {
            std::this_thread::yield();
        }
        app.end();
        EXPECT_FALSE(app.appWindow->sdlEventFilterInstalled());
        SDL_EventFilter filter = nullptr;
        void* data = nullptr;
        EXPECT_EQ(SDL_GetEventFilter(&filter, &data), SDL_FALSE);
        // Events after the end pass by the application.
        const int afterEnd = pushed + 256;
        while (pushed < afterEnd) {
            std::this_thread::yield();
        }
        stop = true;
        events.join();
    }
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    std::filesystem::remove_all(folder);
}

} // namespace
