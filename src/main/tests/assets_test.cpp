// The assets of this build, in its "assets" folder: the UI starts on them as the program does
// without a complaint about a missing or unreadable file, the prompt font draws every glyph
// the input code puts in its prompts, and the embedded thumbnail is a 256 x 256 RGBA PNG.
#include "launcher_screen.h"
#include "launcher_ui_setup.h"
#include "shell.h"
#include "tamsel_entry.h"

#include <nerith_null/null_device.h>
#include <vantorui/input/input.h>
#include <vantorui/launcher.h>
#include <vantorui/program_config.h>
#include <vantorui/ui_runtime.h>
#include <vantorui/ui_start.h>

#include <gtest/gtest.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kBuildDir = TAMSEL_BUILD_DIR;

void fail_exit(const char*, int, const char*, int) {
    throw std::runtime_error("the UI asked to end the program");
}

// The code points of a UTF-8 text (the input code writes well-formed UTF-8).
std::vector<uint32_t> code_points(const std::string& text) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<uint8_t>(text[i]);
        const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        uint32_t cp = length == 1 ? c : c & (0x7F >> length);
        for (size_t k = 1; k < length && i + k < text.size(); k++) {
            cp = (cp << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
        }
        out.push_back(cp);
        i += length;
    }
    return out;
}

// A FreeType face of a file, closed with its library.
struct FreeTypeFace {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    explicit FreeTypeFace(const fs::path& path) {
        if (FT_Init_FreeType(&library) == 0 && FT_New_Face(library, path.c_str(), 0, &face) != 0) {
            face = nullptr;
        }
    }
    ~FreeTypeFace() {
        if (face != nullptr) {
            FT_Done_Face(face);
        }
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
    }
    // Whether the face maps the code point to a glyph with an outline.
    bool draws(uint32_t cp) const {
        const FT_UInt index = FT_Get_Char_Index(face, cp);
        return index != 0 && FT_Load_Glyph(face, index, FT_LOAD_NO_SCALE) == 0 &&
               face->glyph->format == FT_GLYPH_FORMAT_OUTLINE && face->glyph->outline.n_points > 0;
    }
};

// The working folder of the program (its assets folder is "assets" there) for one test.
class InBuildFolder : public testing::Test {
protected:
    void SetUp() override {
        saved_ = fs::current_path();
        fs::current_path(kBuildDir);
    }
    void TearDown() override { fs::current_path(saved_); }

private:
    fs::path saved_;
};

using AssetsTest = InBuildFolder;

TEST_F(AssetsTest, TheUiStartsWithTheLauncherWithoutAMissingOrUnreadableFile) {
    const vantor::GameEntry game = shell::tamsel_game_entry();
    shell_testing::install_launcher_ui(&fail_exit,
                                       {game.game_id, game.mod_game_id, game.display_name,
                                        std::vector<uint8_t>(game.thumbnail.begin(), game.thumbnail.end())});
    shell::register_fonts();

    nerith_null::NullInterface render_interface;
    render_interface.capabilities.shaderFormat = nerith::RenderShaderFormat::SPIRV;
    nerith_null::NullDevice device;
    testing::internal::CaptureStderr();
    vantorui::init_ui(&render_interface, &device);
    {
        auto queue = device.createCommandQueue(nerith::RenderCommandListType::DIRECT);
        auto list = queue->createCommandList();
        nerith::RenderFramebufferDesc desc;
        nerith_null::NullFramebuffer framebuffer(std::make_shared<nerith_null::NullLog>(), desc);
        framebuffer.width = 1600;
        framebuffer.height = 900;
        // The first frames decode the queued pictures and place them.
        for (int frame = 0; frame < 2; frame++) {
            list->begin();
            vantorui::draw_ui(list.get(), &framebuffer);
            list->end();
        }
    }
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(vantorui::is_ui_started());
    // Fonts that do not load, a style file that cannot be read or parsed, and pictures
    // that are missing or do not decode are all said on standard error.
    EXPECT_EQ(printed, "");

    vantorui::deinit_ui();
    vantorui::set_launcher_init_callback({});
    vantorui::set_launcher_update_callback({});
    vantorui::set_ui_frontend_hooks({});
    vantorui::set_ui_runtime_hooks({});
}

TEST_F(AssetsTest, ThePromptFontDrawsEveryButtonAxisAndKeyGlyphOfThePrompts) {
    const FreeTypeFace prompt(fs::path("assets") / "promptfont" / "promptfont.ttf");
    ASSERT_NE(prompt.face, nullptr);
    EXPECT_STREQ(prompt.face->family_name, "promptfont");
    EXPECT_TRUE(FT_IS_SCALABLE(prompt.face));

    std::vector<vantorinput::InputField> fields;
    for (int32_t button = 0; button <= 20; button++) {
        fields.push_back({3, button});
    }
    for (int32_t axis = 1; axis <= 6; axis++) {
        fields.push_back({4, axis});
        fields.push_back({4, -axis});
    }
    const size_t controller_fields = fields.size();
    for (int32_t scancode = 0; scancode < 512; scancode++) {
        fields.push_back({1, scancode});
    }
    size_t keys_with_text = 0;
    for (size_t i = 0; i < fields.size(); i++) {
        const std::string text = vantorinput::get_input_field_text(fields[i]);
        if (i < controller_fields) {
            ASSERT_NE(text, "UNKNOWN") << "type " << fields[i].input_type << " id " << fields[i].input_id;
        } else if (text == "UNKNOWN") {
            continue;
        } else {
            keys_with_text++;
        }
        for (uint32_t cp : code_points(text)) {
            EXPECT_TRUE(prompt.draws(cp)) << "U+" << std::hex << cp << " of type " << std::dec << fields[i].input_type
                                          << " id " << fields[i].input_id;
        }
    }
    EXPECT_GT(keys_with_text, 0u);
}

TEST_F(AssetsTest, TheEmojiFaceIsAnOutlineFaceWithEmoji) {
    const FreeTypeFace emoji(fs::path("assets") / "NotoEmoji-Regular.ttf");
    ASSERT_NE(emoji.face, nullptr);
    EXPECT_TRUE(FT_IS_SCALABLE(emoji.face));
    for (uint32_t cp : {0x1F600u, 0x1F3AEu, 0x2699u}) { // a face, a game controller, a gear
        EXPECT_TRUE(emoji.draws(cp)) << std::hex << cp;
    }
}

TEST(GameThumbnail, IsA256By256RgbaPng) {
    const vantor::GameEntry game = shell::tamsel_game_entry();
    ASSERT_GT(game.thumbnail.size(), 8u);
    const uint8_t signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), game.thumbnail.begin()));
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(game.thumbnail.data(), static_cast<int>(game.thumbnail.size()), &width,
                                            &height, &channels, 0);
    ASSERT_NE(pixels, nullptr) << stbi_failure_reason();
    EXPECT_EQ(width, 256);
    EXPECT_EQ(height, 256);
    EXPECT_EQ(channels, 4);
    // Transparent round the rounded corners, opaque in the middle.
    if (width == 256 && height == 256 && channels == 4) {
        EXPECT_EQ(pixels[3], 0);
        EXPECT_EQ(pixels[(128 * 256 + 128) * 4 + 3], 255);
    }
    stbi_image_free(pixels);
}

} // namespace
