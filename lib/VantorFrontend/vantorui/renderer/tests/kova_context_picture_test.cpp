// The game's picture in the window: a graphics task drawn by the workload thread into its
// render target and shown by the present thread, read back from the X server, before the
// game has started (every VI tick presents) and after (the flush presents early).
#include <vantorui/renderer/kova_context.h>
#include <vantorui/renderer/ui_hooks.h>

#include <halvane/events.h>
#include <halvane/vi.h>
#include <kova/display_list.h>
#include <kova/present_queue.h>
#include <kova/state.h>
#include <kova/workload.h>

#include <test_support/display_list_builder.h>

#include <xxhash.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kova_context_picture_test {

constexpr uint32_t Text = 0x00400000, Data = 0x00402000, List = 0x00410000, Color = 0x00600000;
// RGBA16 fill colours, repeated in both halves of the fill word.
constexpr uint32_t Blue = 0x003F003Fu, Green = 0x07C107C1u;

std::atomic<bool> gameRunning{false};

// The UI: a red rectangle at (500, 400)-(600, 460) of the window.
void drawUi(nerith::RenderCommandList* commandList, nerith::RenderFramebuffer*) {
    const nerith::RenderRect rect = {500, 400, 600, 460};
    commandList->clearColor(0, {1.0f, 0.0f, 0.0f, 1.0f}, &rect, 1);
}

// A 320x240 16-bit frame at Color: the screen filled with one colour, then the rectangle
// (40, 30)-(119, 89) with the other.
void writeFrame(uint8_t* rdram, uint32_t background, uint32_t square) {
    test_support::DisplayListBuilder frame;
    frame.enableExtended()
        .colorImage(0, 2, 320, Color)
        .alignedScissor(0, 2048, 2048, 0, 0, 320 << 2, 240 << 2)
        .otherMode(0x300000u, 0)
        .fillColor(background)
        .fillRect(0, 0, 319 << 2, 239 << 2)
        .fillColor(square)
        .fillRect(40 << 2, 30 << 2, 119 << 2, 89 << 2)
        .fullSync()
        .end();
    frame.write(rdram, List);
}

} // namespace kova_context_picture_test

// Xlib's macros (None, Bool...) would clash with the names above: included last.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kova_context_picture_test {

// Reads the window until `ready` holds for the image or a generous deadline passes (the
// driver hands its images to the X server on a connection of its own).
XImage* readWindow(SDL_Window* window, const std::function<bool(XImage*)>& ready) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) {
        return nullptr;
    }
    Display* display = info.info.x11.display;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (;;) {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
        }
        XSync(display, False);
        XImage* image = XGetImage(display, info.info.x11.window, 0, 0, 640, 480, AllPlanes, ZPixmap);
        if (image == nullptr || ready(image) || std::chrono::steady_clock::now() > deadline) {
            return image;
        }
        XDestroyImage(image);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// The frame at integer scale 2 with nearest filtering: N64 pixel (x, y) covers window
// pixels (2x, 2y) to (2x + 1, 2y + 1); the UI lies over it.
void expectPicture(XImage* image, unsigned long background, unsigned long square) {
    for (auto [x, y] : {std::pair{4, 4}, std::pair{78, 58}, std::pair{240, 180}, std::pair{636, 300}}) {
        EXPECT_EQ(XGetPixel(image, x, y) & 0xFFFFFF, background) << x << "," << y;
    }
    for (auto [x, y] : {std::pair{80, 60}, std::pair{150, 120}, std::pair{239, 179}}) {
        EXPECT_EQ(XGetPixel(image, x, y) & 0xFFFFFF, square) << x << "," << y;
    }
    EXPECT_EQ(XGetPixel(image, 550, 430) & 0xFFFFFF, 0xFF0000ul);
}

TEST(KovaContextPictureTest, TheDrawnFrameIsShownBeforeAndAfterTheGameStarts) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("kova-picture-" + std::to_string(::getpid()));
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window =
        SDL_CreateWindow("Kova picture", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, SDL_WINDOW_SHOWN);
    ASSERT_NE(window, nullptr) << SDL_GetError();
    Halvane::set_game_started_query([] { return gameRunning.load(); });
    vantorui::set_ui_render_hooks({nullptr, &drawUi, nullptr});

    std::vector<uint8_t> memory(0x800000);
    uint8_t* rdram = memory.data();
    Halvane::renderer::set_graphics_config(Halvane::renderer::GraphicsConfig());
    testing::internal::CaptureStdout();
    auto context = vantorui::renderer::create_kova_render_context(rdram, {window, 1}, false);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(context->is_valid()) << int(context->setup_result());
    Kova::Application* app = static_cast<vantorui::renderer::KovaContext*>(context.get())->getApplication();
    app->userConfig.resolution = Kova::UserConfiguration::Resolution::WindowIntegerScale;
    app->userConfig.filtering = Kova::UserConfiguration::Filtering::Nearest;
    app->updateUserConfig(false);

    // A microcode database that knows the task's segments.
    for (uint32_t i = 0; i < 0x40; i++) {
        rdram[Text + i] = uint8_t(i * 3 + 1);
        rdram[Data + i] = uint8_t(i * 11 + 7);
    }
    static const Kova::GBIVersion version{"F3DEX2 test", Kova::GBIFamily::F3DEX2, {0, 0, 0, 0}, false};
    Kova::GBIDatabase database;
    database.text = {{0x40, XXH3_64bits(rdram + Text, 0x40), {&version}}};
    database.data = {{0x40, XXH3_64bits(rdram + Data, 0x40), {&version}}};
    app->displayListInterpreter = std::make_unique<Kova::DisplayListInterpreter>(database);
    app->displayListInterpreter->setState(app->state.get());
    app->state->setInterpreter(app->displayListInterpreter.get());

    // The VI shows the 16-bit 320x240 image at Color.
    Halvane::ViRegisters* vi = Halvane::get_vi_regs();
    *vi = Halvane::ViRegisters();
    vi->status = 2;
    vi->origin = Color + 640;
    vi->width = 320;
    vi->h_start = (108u << 16) | (108u + 640);
    vi->v_start = (37u << 16) | (37u + 2 * 238);
    vi->x_scale = 0x200;
    vi->y_scale = 0x400;

    Halvane::OSTask task{};
    task.type = 1;
    task.ucode = Text;
    task.ucode_data = Data;
    task.data_ptr = List;

    // No game yet: each VI tick presents what was drawn last.
    writeFrame(rdram, Blue, Green);
    context->send_display_list(task);
    context->update_screen();
    app->presentQueue->waitForPresentId(app->state->presentId);
    XImage* image = readWindow(window, [](XImage* i) { return (XGetPixel(i, 4, 4) & 0xFFFFFF) == 0x0000FFul; });
    ASSERT_NE(image, nullptr);
    expectPicture(image, 0x0000FFul, 0x00FF00ul);
    XDestroyImage(image);

    // The game runs: VI ticks only follow the VI, and the flush presents its frame at once
    // when the VI showed that framebuffer.
    gameRunning = true;
    const uint64_t presentsBefore = app->state->presentId;
    context->update_screen();
    EXPECT_EQ(app->state->presentId, presentsBefore);
    writeFrame(rdram, Green, Blue);
    context->send_display_list(task);
    EXPECT_EQ(app->state->presentId, presentsBefore + 1);
    app->presentQueue->waitForPresentId(app->state->presentId);
    image = readWindow(window, [](XImage* i) { return (XGetPixel(i, 4, 4) & 0xFFFFFF) == 0x00FF00ul; });
    ASSERT_NE(image, nullptr);
    expectPicture(image, 0x00FF00ul, 0x0000FFul);
    XDestroyImage(image);

    context->shutdown();
    context.reset();
    vantorui::set_ui_render_hooks({});
    Halvane::set_game_started_query(nullptr);
    SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    std::filesystem::remove_all(folder);
}

} // namespace kova_context_picture_test
