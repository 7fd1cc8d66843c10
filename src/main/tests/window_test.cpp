// The real game window, on the X display the tests run under.
#include "callbacks.h"

#include <SDL.h>

#include <gtest/gtest.h>

namespace {

TEST(ShellWindow, CreatesTheGameWindowWithItsTitleAndSize) {
    shell::create_gfx();
    const Halvane::WindowHandle handle = shell::create_window(nullptr);
    ASSERT_NE(handle.window, nullptr);
    EXPECT_NE(handle.thread_id, 0xFFFFFFFFu);
    SDL_Window* window = shell::game_window();
    EXPECT_EQ(handle.window, window);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "Tamsel : Velmorant");
    // Inside the usable area of the test's screen, at the placement computed for it.
    SDL_Rect usable{};
    ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &usable), 0) << SDL_GetError();
    const shell::WindowPlacement expected = shell::place_window(usable.x, usable.y, usable.w, usable.h);
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, expected.width);
    EXPECT_EQ(h, expected.height);
    EXPECT_LE(w, usable.w);
    EXPECT_LE(h, usable.h);
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE, 0u);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

} // namespace
