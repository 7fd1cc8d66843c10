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
    int w = 0;
    int h = 0;
    SDL_GetWindowSize(window, &w, &h);
    EXPECT_EQ(w, 1600);
    EXPECT_EQ(h, 900);
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_RESIZABLE, 0u);
    SDL_DestroyWindow(window);
    SDL_Quit();
}

} // namespace
