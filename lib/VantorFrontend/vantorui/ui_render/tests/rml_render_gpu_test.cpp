// The UI render interface on the machine's Vulkan driver (lavapipe in CI): quads and a
// line of text drawn into an offscreen target and read back, with and without a
// multisampled target.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <RmlUi/Core.h>

#include "vantorui/ui_render/rml_render_interface.h"
#include "vantorui/ui_render/testing/offscreen_target.h"

namespace vantorui {
namespace {

// The target is 64 by 48 pixels. At 4 bytes per pixel a 64-pixel row is exactly 256 bytes, which
// is the row pitch that the readback buffer and frame() use.
constexpr int W = 64;
constexpr int H = 48;
constexpr const char* font_path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The fields are in blue, green, red, alpha order, so one Pixel matches one B8G8R8A8_UNORM texel
// as it is read back. The defaulted == compares all four bytes.
struct Pixel {
    uint8_t b, g, r, a;
    bool operator==(const Pixel&) const = default;
};

// Both the validation callback and the fixture touch this list, so every access takes this mutex.
std::mutex messages_mutex;
std::vector<std::string> messages;

// The offscreen target supplies the device, queue, command list, fence, target texture and
// framebuffer used below. The readback buffer receives the pixels copied out of the target.
struct GpuFixture : ::testing::Test, gpu_testing::OffscreenTarget {
    std::unique_ptr<nerith::RenderBuffer> readback;
    RmlRenderInterface_Kova ui;

    void SetUp() override {
        nerith::VulkanInterfaceOptions options;
        // Validation is on and every message is stored. SetUp clears the list once the target and
        // readback buffer exist, and TearDown turns each message still in it into a test failure.
        options.validation = true;
        options.validationMessage = [](const char* message) {
            std::lock_guard lock(messages_mutex);
            messages.emplace_back(message);
        };
        ASSERT_TRUE(create(W, H, options));
        nerith::RenderBufferDesc readback_desc;
        // The buffer holds one 256-byte row per target row: 256 × 48 = 12288 bytes.
        readback_desc.size = 256 * H;
        readback_desc.heapType = nerith::RenderHeapType::READBACK;
        readback = device->createBuffer(readback_desc);
        std::lock_guard lock(messages_mutex);
        messages.clear();
    }

    void TearDown() override {
        std::lock_guard lock(messages_mutex);
        for (const std::string& message : messages) {
            ADD_FAILURE() << "validation: " << message;
        }
    }

    // One frame: the target cleared to `background`, then `draw` between the frame's
    // begin and end; returns the target's pixels.
    template <typename Draw> std::vector<Pixel> frame(nerith::RenderColor background, Draw&& draw) {
        list->begin();
        const nerith::RenderTextureBarrier to_write = {target.get(), nerith::RenderTextureLayout::COLOR_WRITE};
        // The target has to be in the colour-write layout before the clear and the UI draws.
        list->barriers(nerith::RenderBarrierStage::GRAPHICS, nullptr, 0, &to_write, 1);
        list->setFramebuffer(framebuffer.get());
        list->clearColor(0, background);
        // begin_frame receives the list and the frame size. Everything the callback draws lands
        // between this call and end_frame.
        ui.begin_frame(list.get(), W, H);
        draw();
        ui.end_frame(list.get(), framebuffer.get());
        const nerith::RenderTextureBarrier to_copy = {target.get(), nerith::RenderTextureLayout::COPY_SOURCE};
        // The target moves to the copy-source layout before it is copied into the readback buffer.
        list->barriers(nerith::RenderBarrierStage::COPY, nullptr, 0, &to_copy, 1);
        using Location = nerith::RenderTextureCopyLocation;
        // A row width of 64 in a 4-byte format places rows 256 bytes apart, the same stride the
        // loop below reads at.
        list->copyTextureRegion(
            Location::PlacedFootprint(readback.get(), nerith::RenderFormat::B8G8R8A8_UNORM, W, H, 1, 64),
            Location::Subresource(target.get(), 0));
        list->end();
        const nerith::RenderCommandList* lists[] = {list.get()};
        queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get());
        // The CPU waits on the fence before mapping, so the copy is complete when the bytes are
        // read.
        queue->waitForCommandFence(fence.get());
        std::vector<Pixel> pixels(W * H);
        const auto* bytes = static_cast<const uint8_t*>(readback->map());
        for (int row = 0; row < H; row++) {
            // Only the first W × 4 bytes of each 256-byte row are pixels; with W = 64 that is the
            // whole row.
            std::memcpy(&pixels[size_t(row * W)], bytes + row * 256, W * 4);
        }
        readback->unmap();
        return pixels;
    }

    // The four corners carry texture coordinates from (0,0) to (1,1) and are split into triangles
    // 0-1-2 and 0-2-3. Untextured quads pass texture 0.
    void quad(float x0, float y0, float x1, float y1, Rml::Colourb colour, Rml::TextureHandle texture) {
        Rml::Vertex vertices[4] = {
            {{x0, y0}, colour, {0, 0}},
            {{x1, y0}, colour, {1, 0}},
            {{x1, y1}, colour, {1, 1}},
            {{x0, y1}, colour, {0, 1}},
        };
        int indices[6] = {0, 1, 2, 0, 2, 3};
        ui.get_impl()->RenderGeometry(vertices, 4, indices, 6, texture, {0, 0});
    }
};

// The red quad has no texture. The green quad samples an all-white 4×4 texture, so its vertex
// colour comes through unchanged.
TEST_F(GpuFixture, QuadsShowTheVertexColourTimesTheTextureInsideTheScissor) {
    ui.create(render_interface.get(), device.get(), 1);
    std::vector<uint8_t> white(4 * 4 * 4, 0xFF);
    Rml::TextureHandle texture = 0;
    ASSERT_TRUE(ui.get_impl()->GenerateTexture(texture, white.data(), {4, 4}));
    auto pixels = frame({0, 0, 0, 1}, [&] {
        quad(4, 4, 20, 20, Rml::Colourb(255, 0, 0, 255), 0);
        ui.get_impl()->EnableScissorRegion(true);
        // The arguments are x, y, width and height, so the scissor keeps x 30 to 39 over the full
        // height. The green quad, which spans x 30 to 50, is therefore cut at x 40.
        ui.get_impl()->SetScissorRegion(30, 0, 10, H);
        quad(30, 4, 50, 20, Rml::Colourb(0, 255, 0, 255), texture);
        ui.get_impl()->EnableScissorRegion(false);
    });
    auto at = [&](int x, int y) { return pixels[size_t(y * W + x)]; };
    // Components are listed b, g, r, a, so red is {0, 0, 255, 255}.
    const Pixel black{0, 0, 0, 255}, red{0, 0, 255, 255}, green{0, 255, 0, 255};
    EXPECT_EQ(at(5, 5), red);
    EXPECT_EQ(at(19, 19), red);
    EXPECT_EQ(at(3, 5), black);
    EXPECT_EQ(at(5, 21), black);
    EXPECT_EQ(at(31, 5), green);
    EXPECT_EQ(at(39, 19), green);
    // Cut by the scissor.
    EXPECT_EQ(at(41, 5), black);
    EXPECT_EQ(at(49, 19), black);
    // This point lies below both quads, which end at y = 20.
    EXPECT_EQ(at(30, 30), black);
}

TEST_F(GpuFixture, ATranslucentOverlayCompositesAlikeWithAndWithoutMultisampling) {
    // The supported counts form a bit mask in which each bit's value equals a sample count, so & 4
    // asks whether 4 samples are offered.
    if (!(device->getSampleCountsSupported(nerith::RenderFormat::B8G8R8A8_UNORM) & 4)) {
        GTEST_SKIP() << "the device offers no 4 samples";
    }
    std::vector<Pixel> results[2];
    // results[0] receives the single-sample frame and results[1] the four-sample frame.
    for (uint32_t samples : {1u, 4u}) {
        ui.create(render_interface.get(), device.get(), samples);
        ASSERT_EQ(ui.get_impl()->multisampling.sampleCount, samples);
        results[samples == 4] = frame({0, 0, 1, 1}, [&] {
            // A white quad at alpha 128 covers the whole frame over a blue background.
            quad(0, 0, W, H, Rml::Colourb(255, 255, 255, 128), 0);
            // The last draw leaves a small viewport-sized scissor behind.
            ui.get_impl()->EnableScissorRegion(true);
            ui.get_impl()->SetScissorRegion(0, 0, 2, 2);
            // With alpha 0 this quad changes no pixel. The comparison below then shows the
            // four-sample composite still covering the whole frame despite the 2×2 scissor.
            quad(0, 0, 1, 1, Rml::Colourb(0, 0, 0, 0), 0);
            ui.get_impl()->EnableScissorRegion(false);
        });
        // The interface is destroyed before the loop creates it again with the next sample count.
        ui.destroy();
    }
    // 50% white over blue: about 128 on red and green, 255 on blue.
    const Pixel centre = results[0][size_t(H / 2 * W + W / 2)];
    // Red works out as 255 × 128/255 + 0 ≈ 128, and blue as 255 × 0.5 + 255 × 0.5 = 255, within
    // the tolerances given.
    EXPECT_NEAR(centre.r, 128, 2);
    EXPECT_NEAR(centre.b, 255, 1);
    for (size_t i = 0; i < results[0].size(); i++) {
        const Pixel a = results[0][i], b = results[1][i];
        // The summed difference of the three colour channels may be at most 3. The first pixel
        // over that limit stops the test and reports its x and y.
        ASSERT_LE(std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b), 3)
            << "pixel " << i % W << "," << i / W;
    }
}

TEST_F(GpuFixture, ALineOfTextDrawsOnlyInsideItsBox) {
    ui.create(render_interface.get(), device.get(), 1);
    // The render interface must be set before Rml::Initialise. The end of the test tears
    // everything down in the reverse order.
    Rml::SetRenderInterface(ui.get_rml_interface());
    ASSERT_TRUE(Rml::Initialise());
    ASSERT_TRUE(Rml::LoadFontFace(font_path));
    Rml::Context* context = Rml::CreateContext("gpu-text", {W, H});
    ASSERT_NE(context, nullptr);
    Rml::ElementDocument* document = context->CreateDocument();
    document->SetInnerRML("<div id='line' style='position: absolute; left: 6px; top: 10px; font-family: \"DejaVu "
                          "Sans\"; font-size: 14px; color: white; white-space: nowrap;'>Hi UI</div>");
    document->Show();
    // Update lays out the document, so the element offset and size read after rendering are final.
    context->Update();
    Rml::Element* line = document->GetElementById("line");
    ASSERT_NE(line, nullptr);
    auto pixels = frame({0, 0, 0, 1}, [&] { context->Render(); });
    const Rml::Vector2f origin = line->GetAbsoluteOffset(Rml::BoxArea::Border);
    const float right = origin.x + line->GetOffsetWidth();
    const float bottom = origin.y + line->GetOffsetHeight();
    int inside = 0, outside = 0;
    for (int y = 0; y < H; y++) {
        for (int x = 0; x < W; x++) {
            const Pixel p = pixels[size_t(y * W + x)];
            // Any pixel that is not pure black counts as drawn, including faint antialiased glyph
            // edges.
            if (p.r == 0 && p.g == 0 && p.b == 0) {
                continue;
            }
            // The +1 lets a glyph touch the pixel where the box's fractional right or bottom edge
            // falls. For example, right = 40.3 gives int(41.3) = 41, so x = 40 still counts as
            // inside.
            bool in_box = x >= int(origin.x) && x < int(right + 1) && y >= int(origin.y) && y < int(bottom + 1);
            (in_box ? inside : outside)++;
        }
    }
    // The test expects more than 20 lit pixels inside the box and none outside it.
    EXPECT_GT(inside, 20);
    EXPECT_EQ(outside, 0);
    // Teardown runs in reverse of setup: the context is removed, RmlUi is shut down, then the
    // interface is destroyed.
    Rml::RemoveContext("gpu-text");
    Rml::Shutdown();
    ui.destroy();
}

} // namespace
} // namespace vantorui
