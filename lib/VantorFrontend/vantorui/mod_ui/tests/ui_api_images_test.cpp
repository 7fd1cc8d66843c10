// Textures and image views, called as a mod calls them; the image queue is recorded.
#include "mod_ui_fixture.h"

namespace vantorui::mod_ui_testing {
namespace {

// One recorded call into the image sink. Width and height stay at -1 when the bytes-only callback
// records it, since that callback gets no size; the file-bytes test checks for that -1.
struct QueuedImage {
    std::string name;
    std::vector<uint8_t> bytes;
    int32_t width = -1;
    int32_t height = -1;
};

// A function-local static, so that the captureless lambdas given to the sink can reach it. SetUp
// clears it, so each test sees only its own images.
std::vector<QueuedImage>& queued_images() {
    static std::vector<QueuedImage> images;
    return images;
}
// The names the sink's release callback was given, in call order. A second destroy of the same
// texture must leave this list unchanged.
std::vector<std::string>& released_images() {
    static std::vector<std::string> names;
    return names;
}

// Installs a sink that records instead of uploading. Every texture export then leaves a record
// that the tests can compare byte for byte.
struct ImageFixture : ModUiFixture {
    void SetUp() override {
        ModUiFixture::SetUp();
        queued_images().clear();
        released_images().clear();
        // The three callbacks are, in order: encoded file bytes with no size, raw pixels with
        // width and height, and release. Release returns true, so every release counts as done.
        set_mod_image_sink({
            [](const std::string& name, const std::vector<uint8_t>& bytes) {
                queued_images().push_back({name, bytes});
            },
            [](const std::string& name, const std::vector<uint8_t>& bytes, int32_t width, int32_t height) {
                queued_images().push_back({name, bytes, width, height});
            },
            [](const std::string& name) {
                released_images().push_back(name);
                return true;
            },
        });
    }
    // The sink is emptied before the base teardown. Otherwise a later test could still push into
    // these statics through the old lambdas.
    void TearDown() override {
        set_mod_image_sink({});
        ModUiFixture::TearDown();
    }
};

// 2 by 3 pixels at four bytes each makes 24 bytes. The 0xEE placed at byte 24 would show up in the
// copy if more than width times height times four bytes were taken.
TEST_F(ImageFixture, Rgba32TexturesCopyWidthTimesHeightPixelsInTheModsByteOrder) {
    std::vector<uint8_t> pixels(24);
    for (size_t i = 0; i < pixels.size(); i++) {
        pixels[i] = uint8_t(i * 7 + 1);
    }
    uint32_t address = put_bytes(pixels.data(), 24);
    vantor::mem_bu(rdram, address + 24) = 0xEE; // past the image: never copied
    uint32_t first = call("vantorui_create_texture_rgba32", {address, 2, 3}).v0_32();
    uint32_t second = call("vantorui_create_texture_rgba32", {address, 2, 3}).v0_32();
    EXPECT_EQ(second, first + 1);
    ASSERT_EQ(queued_images().size(), 2u);
    EXPECT_EQ(queued_images()[0].name, "?/mod_api/" + std::to_string(first));
    EXPECT_EQ(queued_images()[0].bytes, pixels);
    EXPECT_EQ(queued_images()[0].width, 2);
    EXPECT_EQ(queued_images()[0].height, 3);

    // Destroyed ids are never handed out again.
    call("vantorui_destroy_texture", {second});
    // The new id after destroying `second` is second + 1. The counter only moves forward and never
    // refills a freed id.
    EXPECT_EQ(call("vantorui_create_texture_rgba32", {address, 1, 1}).v0_32(), second + 1);
}

// 0x10000 times 0x10000 pixels at four bytes is 2^34 bytes, which is past the 32-bit address
// space. The texture still gets an id and a queue entry under its source name, but with no bytes.
TEST_F(ImageFixture, ASizePastTheAddressSpaceCopiesNothing) {
    uint32_t id = call("vantorui_create_texture_rgba32", {0x80200000, 0x10000, 0x10000}).v0_32();
    ASSERT_EQ(queued_images().size(), 1u);
    EXPECT_EQ(queued_images()[0].name, mod_texture_source(id));
    EXPECT_TRUE(queued_images()[0].bytes.empty());
}

// Each start offset from 0 to 3 is crossed with lengths below, at and above a word. A copy that
// assumed word alignment or whole words would reorder or drop bytes; the largest case, offset 3
// with length 36, still ends inside the 40 bytes written.
TEST_F(ImageFixture, BytesAtAnyAlignmentAndLengthArriveInOrder) {
    std::vector<uint8_t> bytes(40);
    for (size_t i = 0; i < bytes.size(); i++) {
        bytes[i] = uint8_t(0xA0 + i);
    }
    uint32_t base = put_bytes(bytes.data(), uint32_t(bytes.size()));
    for (uint32_t offset : {0u, 1u, 2u, 3u}) {
        for (uint32_t length : {0u, 1u, 3u, 4u, 5u, 13u, 36u}) {
            SCOPED_TRACE(::testing::Message() << "offset " << offset << ", length " << length);
            queued_images().clear();
            call("vantorui_create_texture_image_bytes", {base + offset, length});
            ASSERT_EQ(queued_images().size(), 1u);
            EXPECT_EQ(queued_images()[0].bytes,
                      std::vector<uint8_t>(bytes.begin() + offset, bytes.begin() + offset + length));
        }
    }
}

// These bytes begin like a JPEG file but are never decoded. They reach the sink unchanged, and the
// width of -1 shows they took the no-size path.
TEST_F(ImageFixture, FileBytesAreQueuedAsTheyAreWhateverTheirFormat) {
    const uint8_t jpeg[] = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F'};
    uint32_t id = call("vantorui_create_texture_image_bytes", {put_bytes(jpeg, sizeof(jpeg)), sizeof(jpeg)}).v0_32();
    ASSERT_EQ(queued_images().size(), 1u);
    EXPECT_EQ(queued_images()[0].name, "?/mod_api/" + std::to_string(id));
    EXPECT_EQ(queued_images()[0].bytes, std::vector<uint8_t>(std::begin(jpeg), std::end(jpeg)));
    EXPECT_EQ(queued_images()[0].width, -1);
}

// The first destroy releases the source name exactly once. The second reports from release_texture
// with status 1 and does not call the sink again. An id that was never created (0xFFFFFF00) gives
// the same message.
TEST_F(ImageFixture, DestroyingReleasesOnceAndASecondDestroyIsFatal) {
    uint32_t id = call("vantorui_create_texture_image_bytes", {0x80200000, 4}).v0_32();
    call("vantorui_destroy_texture", {id});
    EXPECT_EQ(released_images(), std::vector<std::string>{mod_texture_source(id)});
    auto fatal = expect_mod_fatal([&] { call("vantorui_destroy_texture", {id}); });
    EXPECT_EQ(fatal.message, "Fatal error in mod - attempted to destroy texture that doesn't exist!");
    EXPECT_EQ(fatal.function, "release_texture");
    EXPECT_EQ(fatal.status, 1);
    EXPECT_EQ(released_images().size(), 1u);
    fatal = expect_mod_fatal([&] { call("vantorui_destroy_texture", {0xFFFFFF00}); });
    EXPECT_EQ(fatal.message, "Fatal error in mod - attempted to destroy texture that doesn't exist!");
}

// Texture 999 was never created, yet the view is made and its src attribute is simply
// "?/mod_api/999". The texture id is only formatted into the source name, never looked up.
TEST_F(ImageFixture, ImageViewsNameTheirTextureWithoutCheckingIt) {
    ContextId context = open_mod_context();
    uint32_t view = call("vantorui_create_imageview", {context.slot_id, 0xFFFFFFFE, 999}).v0_32();
    Element* image = resource(view);
    EXPECT_EQ(image->get_type_name(), "ImageView");
    EXPECT_EQ(image->get_base()->GetTagName(), "img");
    EXPECT_EQ(image->get_parent(), context.get_root_element());
    EXPECT_EQ(image->get_base()->GetAttribute<Rml::String>("src", ""), "?/mod_api/999");
    call("vantorui_set_imageview_texture", {view, 12});
    EXPECT_EQ(image->get_base()->GetAttribute<Rml::String>("src", ""), "?/mod_api/12");

    // Any element takes a source; the root too.
    call("vantorui_set_imageview_texture", {0xFFFFFFFE, 3});
    EXPECT_EQ(context.get_root_element()->get_base()->GetAttribute<Rml::String>("src", ""), "?/mod_api/3");
}

} // namespace
} // namespace vantorui::mod_ui_testing
