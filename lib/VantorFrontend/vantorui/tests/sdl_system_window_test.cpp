// The SDL system interface's cursors and clock (needs a video driver with cursors).
#include <gtest/gtest.h>

#include "vantorui/sdl_system_interface.h"

namespace vantorui {
namespace {

TEST(SdlSystemInterface, CursorNamesClipboardAndElapsedTime) {
    // SDL_Init returns 0 on success; streaming SDL_GetError into the failure shows why no video
    // driver with cursors could start.
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    {
        // The interface lives in an inner scope so its destructor runs before SDL_Quit on the last
        // line, while SDL is still up.
        SystemInterface_SDL system;
        SDL_Cursor* move = system.cursor_for_name("move");
        SDL_Cursor* arrow = system.cursor_for_name("arrow");
        ASSERT_NE(move, nullptr);
        ASSERT_NE(arrow, nullptr);
        // Name lookup is exact and case-sensitive: an empty name falls back to arrow, the
        // rmlui-scroll names reuse move, and unknown or wrongly cased names give null.
        EXPECT_EQ(system.cursor_for_name(""), arrow);
        EXPECT_EQ(system.cursor_for_name("rmlui-scroll"), move);
        EXPECT_EQ(system.cursor_for_name("rmlui-scroll-up"), move);
        EXPECT_EQ(system.cursor_for_name("Move"), nullptr);
        EXPECT_EQ(system.cursor_for_name("hand"), nullptr);
        EXPECT_NE(system.cursor_for_name("pointer"), move);

        system.SetClipboardText("copied \xc3\xa9");
        Rml::String text = "old";
        system.GetClipboardText(text);
        EXPECT_EQ(text, "copied \xc3\xa9");

        double first = system.GetElapsedTime();
        // The clock reads under half a second right after construction; after a 20 ms delay it
        // must advance by more than 15 ms, which allows for coarse timers, and by less than 5 s.
        EXPECT_LT(first, 0.5);
        SDL_Delay(20);
        double later = system.GetElapsedTime();
        EXPECT_GT(later, first + 0.015);
        EXPECT_LT(later, first + 5.0);
    }
    SDL_Quit();
}

} // namespace
} // namespace vantorui
