// The UI render interface against the recording null device: pipelines, upload growth,
// texture staging, handles, images handed over by name, scissors and the composite.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <nerith_null/null_device.h>

#include "test_images.h"

#include "vantorui/ui_render/rml_render_interface.h"

namespace vantorui {
namespace {

using nerith_null::NullBuffer;
using nerith_null::NullCommandList;
using nerith_null::NullPipeline;
using nerith_null::NullTexture;

// The null device records events such as "destroy <label>", and each null command list keeps a
// text trace of its calls. The tests search these records instead of reading pixels.
struct RenderFixture : ::testing::Test {
    nerith_null::NullInterface render_interface;
    nerith_null::NullDevice device;
    NullCommandList* list = nullptr;
    std::unique_ptr<nerith::RenderCommandQueue> queue;
    std::unique_ptr<nerith::RenderCommandList> list_owner;
    RmlRenderInterface_Kova ui;

    void SetUp() override {
        // SPIR-V is reported as the interface's shader format before any create call.
        render_interface.capabilities.shaderFormat = nerith::RenderShaderFormat::SPIRV;
        queue = device.createCommandQueue(nerith::RenderCommandListType::DIRECT);
        list_owner = queue->createCommandList();
        // list_owner keeps the list alive. list points to the same object, typed as a
        // NullCommandList so its trace can be read.
        list = static_cast<NullCommandList*>(list_owner.get());
    }
    // Eight samples are requested unless a test passes another count. How many are granted depends
    // on device.sampleCounts.
    void create(uint32_t samples = 8) { ui.create(&render_interface, &device, samples); }
    RmlRenderInterface_Kova_impl& impl() { return *ui.get_impl(); }

    bool destroyed(const std::string& label) {
        // Returns true once the device has recorded the destruction of the object with this label.
        return std::find(device.events().begin(), device.events().end(), "destroy " + label) != device.events().end();
    }

    // A quad of n vertices (n a multiple of 4) with six indices per four vertices.
    void draw(int vertex_count, Rml::TextureHandle texture = 0) {
        // Vertex contents stay default, because these tests look only at counts, buffer sizes and
        // recorded calls.
        std::vector<Rml::Vertex> vertices(static_cast<size_t>(vertex_count));
        std::vector<int> indices;
        // For example, 600 vertices make 150 quads and 900 indices; quad q uses q*4 plus 0,1,2 and
        // 0,2,3.
        for (int q = 0; q < vertex_count / 4; q++) {
            for (int i : {0, 1, 2, 0, 2, 3}) {
                indices.push_back(q * 4 + i);
            }
        }
        impl().RenderGeometry(vertices.data(), vertex_count, indices.data(), int(indices.size()), texture, {0, 0});
    }

    std::vector<std::string> calls_named(const std::string& prefix) {
        std::vector<std::string> result;
        for (const std::string& call : list->trace) {
            // rfind starting at position 0 can only match at the start, so this keeps the calls
            // that begin with prefix.
            if (call.rfind(prefix, 0) == 0) {
                result.push_back(call);
            }
        }
        return result;
    }
};

TEST_F(RenderFixture, PipelinesBlendStraightAlphaAndTheCompositeAddsPremultipliedColour) {
    // The mask 0x1|0x4|0x8 offers 1, 4 and 8 samples, so the 8 that create() requests is granted.
    device.sampleCounts[nerith::RenderFormat::B8G8R8A8_UNORM] = 0x1 | 0x4 | 0x8;
    create();
    ASSERT_EQ(impl().multisampling.sampleCount, 8u);
    auto* geometry = static_cast<NullPipeline*>(impl().pipeline.get());
    auto* msaa = static_cast<NullPipeline*>(impl().pipeline_msaa.get());
    auto* composite = static_cast<NullPipeline*>(impl().pipeline_composite.get());
    ASSERT_NE(msaa, nullptr);
    ASSERT_NE(composite, nullptr);
    EXPECT_EQ(geometry->graphics.multisampling.sampleCount, 1u);
    EXPECT_EQ(msaa->graphics.multisampling.sampleCount, 8u);
    EXPECT_EQ(composite->graphics.multisampling.sampleCount, 1u);
    // Both geometry pipelines blend straight alpha: colour × alpha + destination × (1 − alpha).
    // The composite instead uses ONE on the source, for colour already multiplied by alpha.
    for (NullPipeline* p : {geometry, msaa}) {
        const nerith::RenderBlendDesc& blend = p->graphics.renderTargetBlend[0];
        EXPECT_EQ(blend.srcBlend, nerith::RenderBlend::SRC_ALPHA);
        EXPECT_EQ(blend.dstBlend, nerith::RenderBlend::INV_SRC_ALPHA);
        EXPECT_EQ(blend.srcBlendAlpha, nerith::RenderBlend::ONE);
        EXPECT_EQ(blend.dstBlendAlpha, nerith::RenderBlend::INV_SRC_ALPHA);
    }
    EXPECT_EQ(composite->graphics.renderTargetBlend[0].srcBlend, nerith::RenderBlend::ONE);
    EXPECT_EQ(composite->graphics.renderTargetBlend[0].dstBlend, nerith::RenderBlend::INV_SRC_ALPHA);
    EXPECT_EQ(geometry->graphics.renderTargetFormat[0], nerith::RenderFormat::B8G8R8A8_UNORM);
    // Shader entries 0 and 2 are checked for their entry point names, and entry 0 must also hold
    // bytecode.
    EXPECT_EQ(geometry->shaders.at(0).entryPoint, "VSMain");
    EXPECT_EQ(geometry->shaders.at(2).entryPoint, "PSMain");
    EXPECT_GT(geometry->shaders.at(0).size, 0u);
}

TEST_F(RenderFixture, SampleCountFallsBackToOneWhenTheDeviceLacksIt) {
    // Eight samples are not offered here, and the count falls back to 1 rather than to the 4 that
    // is offered. No multisampled pipeline is made.
    device.sampleCounts[nerith::RenderFormat::B8G8R8A8_UNORM] = 0x1 | 0x4;
    create(8);
    EXPECT_EQ(impl().multisampling.sampleCount, 1u);
    EXPECT_EQ(impl().pipeline_msaa, nullptr);
}

TEST_F(RenderFixture, UploadBuffersGrowDuringAFrameAndRetireTheOldOneAtTheNextFrame) {
    create();
    // The upload buffers start at 10240 bytes for vertices and 4096 bytes for indices.
    EXPECT_EQ(impl().vertex_upload.capacity, 10240u);
    EXPECT_EQ(impl().index_upload.capacity, 4096u);
    list->begin();
    impl().begin_frame(list, 640, 480);
    const std::string old_vertices = nerith_null::labelOf(impl().vertex_upload.buffer.get());
    // The 600 vertices take 12000 bytes, 20 per vertex. The vertex buffer therefore grows to 1.5 ×
    // 12000 = 18000 bytes.
    draw(600);
    EXPECT_EQ(impl().vertex_upload.capacity, 18000u);
    EXPECT_EQ(impl().vertex_upload.bytes_used, 12000u);
    // 900 indices (3600 bytes) still fit.
    EXPECT_EQ(impl().index_upload.capacity, 4096u);
    // The replaced vertex buffer stays alive for the rest of the frame.
    EXPECT_FALSE(destroyed(old_vertices));
    draw(4);
    // Four more vertices add 4 × 20 = 80 bytes, and the next check shows them bound at offset
    // 12000 in the new buffer.
    EXPECT_EQ(impl().vertex_upload.bytes_used, 12080u);
    EXPECT_EQ(calls_named("setVertexBuffers").back(),
              "setVertexBuffers 0 " + nerith_null::labelOf(impl().vertex_upload.buffer.get()) + "+12000");
    impl().end_frame(list, nullptr);
    EXPECT_FALSE(destroyed(old_vertices));
    impl().begin_frame(list, 640, 480);
    // The next begin_frame destroys the old buffer, keeps the grown capacity of 18000 and resets
    // bytes_used to 0.
    EXPECT_TRUE(destroyed(old_vertices));
    EXPECT_EQ(impl().vertex_upload.capacity, 18000u);
    EXPECT_EQ(impl().vertex_upload.bytes_used, 0u);
    impl().end_frame(list, nullptr);
}

// A 100-pixel row is 400 bytes, which rounds up to a 512-byte pitch. A 64-pixel row is 256 bytes,
// already a multiple of 256.
TEST_F(RenderFixture, GeneratedTexturesStageRowsAtPitchesOf256Bytes) {
    create();
    struct Case {
        int width, height;
        uint32_t pitch;
    } cases[] = {{100, 50, 512}, {64, 64, 256}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        std::vector<uint8_t> pixels(size_t(c.width * c.height * 4));
        for (size_t i = 0; i < pixels.size(); i++) {
            // The bytes vary, so a row staged at the wrong offset fails the comparison.
            pixels[i] = uint8_t(i * 7 + 1);
        }
        Rml::TextureHandle handle = 0;
        ASSERT_TRUE(impl().GenerateTexture(handle, pixels.data(), {c.width, c.height}));
        // Generated handles start at 2 because handles 0 and 1 are reserved.
        EXPECT_GE(handle, 2u);
        auto* staging = static_cast<NullBuffer*>(impl().texture_upload.get());
        for (int row = 0; row < c.height; row++) {
            ASSERT_EQ(std::memcmp(staging->memory.data() + row * c.pitch, pixels.data() + row * c.width * 4,
                                  size_t(c.width) * 4),
                      0)
                << "row " << row;
        }
        auto* texture = static_cast<NullTexture*>(impl().textures.at(handle).texture.get());
        EXPECT_EQ(texture->desc.width, uint32_t(c.width));
        EXPECT_EQ(texture->desc.format, nerith::RenderFormat::R8G8B8A8_UNORM);
    }
    // The staging buffer grew once, to 1.5 times the first need, and was reused.
    EXPECT_EQ(impl().texture_upload_capacity, 512u * 50 * 3 / 2);
    Rml::TextureHandle empty = 99;
    // A zero-area image succeeds and sets the handle to 0.
    EXPECT_TRUE(impl().GenerateTexture(empty, nullptr, {0, 10}));
    EXPECT_EQ(empty, 0u);
}

TEST_F(RenderFixture, ReservedHandlesAreMadeOnDemandAndNeverReleased) {
    create();
    list->begin();
    impl().begin_frame(list, 100, 100);
    draw(4, 0);
    draw(4, 1);
    // Handles 0 and 1 get records on their first draw, without any GenerateTexture call.
    ASSERT_TRUE(impl().textures.contains(0));
    ASSERT_TRUE(impl().textures.contains(1));
    EXPECT_EQ(calls_named("drawIndexedInstanced").size(), 2u);
    // One barrier per texture: the first draw that uses it.
    draw(4, 0);
    EXPECT_EQ(calls_named("barriers").size(), 2u);
    impl().ReleaseTexture(0);
    impl().ReleaseTexture(1);
    // Releasing the reserved handles keeps their records.
    EXPECT_TRUE(impl().textures.contains(0));
    EXPECT_TRUE(impl().textures.contains(1));
    uint8_t pixel[4] = {1, 2, 3, 4};
    Rml::TextureHandle handle = 0;
    impl().GenerateTexture(handle, pixel, {1, 1});
    impl().ReleaseTexture(handle);
    // Releasing a generated handle removes its record.
    EXPECT_FALSE(impl().textures.contains(handle));
    // A handle without a record draws nothing.
    draw(4, handle);
    EXPECT_EQ(calls_named("drawIndexedInstanced").size(), 3u);
    impl().end_frame(list, nullptr);
    // Outside a frame nothing is drawn.
    draw(4, 0);
    // The count stays at 3, because both the draw with an unrecorded handle and this draw after
    // end_frame recorded nothing.
    EXPECT_EQ(calls_named("drawIndexedInstanced").size(), 3u);
}

TEST_F(RenderFixture, PendingImagesAreReplacedWhenTheirBytesArriveAndTheFirstImageOfANameStays) {
    create();
    Rml::TextureHandle handle = 0;
    Rml::Vector2i size;
    // A name with no bytes yet gets a 1×1 placeholder, reported as size 1×1, and is kept in
    // pending_images.
    ASSERT_TRUE(impl().LoadTexture(handle, size, "thumb"));
    EXPECT_EQ(size, Rml::Vector2i(1, 1));
    auto* placeholder = static_cast<NullTexture*>(impl().textures.at(handle).texture.get());
    EXPECT_EQ(placeholder->desc.width, 1u);

    ASSERT_TRUE(ui.queue_image_rgba32("thumb", std::vector<uint8_t>(2 * 3 * 4, 0x80), 2, 3));
    list->begin();
    // Starting the frame applies the queue: the placeholder's texture is swapped for the 2×3 image
    // and the pending entry is removed.
    impl().begin_frame(list, 100, 100);
    impl().end_frame(list, nullptr);
    const auto& record = impl().textures.at(handle);
    EXPECT_EQ(static_cast<NullTexture*>(record.texture.get())->desc.width, 2u);
    // The record's ready flag is still false after the swap.
    EXPECT_FALSE(record.ready);
    EXPECT_TRUE(impl().pending_images.empty());

    // This image is queued while "thumb" is already stored, so it is dropped. The next load
    // therefore returns a new handle with the stored 2×3 size.
    ASSERT_TRUE(ui.queue_image_rgba32("thumb", std::vector<uint8_t>(5 * 5 * 4, 0x10), 5, 5));
    Rml::TextureHandle second = 0;
    ASSERT_TRUE(impl().LoadTexture(second, size, "thumb"));
    EXPECT_NE(second, handle);
    EXPECT_EQ(size, Rml::Vector2i(2, 3));

    // An encoded file that does not decode leaves a placeholder transparent.
    Rml::TextureHandle broken = 0;
    ASSERT_TRUE(impl().LoadTexture(broken, size, "broken"));
    // These five bytes do not decode as an image.
    ui.queue_image_file("broken", {1, 2, 3, 4, 5});
    impl().drain_image_queue();
    EXPECT_EQ(static_cast<NullTexture*>(impl().textures.at(broken).texture.get())->desc.width, 1u);
    // The placeholder stays 1×1, and loading the name again fails.
    EXPECT_FALSE(impl().LoadTexture(broken, size, "broken"));
}

TEST_F(RenderFixture, ReleasedImagesFreeTheirBytesAndTheirNameTakesANewImage) {
    create();
    Rml::Vector2i size;
    ASSERT_TRUE(ui.queue_image_rgba32("thumb", std::vector<uint8_t>(2 * 3 * 4, 0x80), 2, 3));
    ui.queue_image_release("thumb");
    impl().drain_image_queue();
    // Queue order is kept within one drain: the image is stored first and then released.
    EXPECT_TRUE(impl().image_store.empty()) << "released after it was queued, in the same drain";

    // While a name is stored a later image under it is dropped; once released, it is kept.
    ASSERT_TRUE(ui.queue_image_rgba32("thumb", std::vector<uint8_t>(2 * 3 * 4, 0x80), 2, 3));
    // This 4×4 image is dropped because the 2×3 image is still stored under the name. After the
    // release, the 5×5 image is kept, and LoadTexture sees it without an explicit drain.
    ASSERT_TRUE(ui.queue_image_rgba32("thumb", std::vector<uint8_t>(4 * 4 * 4, 0x10), 4, 4));
    ui.queue_image_release("thumb");
    ASSERT_TRUE(ui.queue_image_rgba32("thumb", std::vector<uint8_t>(5 * 5 * 4, 0x10), 5, 5));
    Rml::TextureHandle handle = 0;
    ASSERT_TRUE(impl().LoadTexture(handle, size, "thumb"));
    EXPECT_EQ(size, Rml::Vector2i(5, 5));
    EXPECT_EQ(impl().image_store.at("thumb").bytes.size(), 5u * 5u * 4u);

    // A placeholder waiting for a released name waits no more; other names stay.
    ASSERT_TRUE(impl().LoadTexture(handle, size, "later"));
    ui.queue_image_release("later");
    // Releasing a name that was never queued changes nothing, so "thumb" remains the store's only
    // entry.
    ui.queue_image_release("never queued");
    impl().drain_image_queue();
    EXPECT_TRUE(impl().pending_images.empty());
    EXPECT_EQ(impl().image_store.size(), 1u);
}

TEST_F(RenderFixture, EncodedImagesDecodeWhenLoadedByName) {
    create();
    // The PNG bytes are decoded when the name is loaded, giving a 3×2 texture with nothing left
    // pending.
    ui.queue_image_file("icon.png", kova_test::encodePNG(3, 2, std::vector<uint8_t>(3 * 2 * 4, 0x7F)));
    Rml::TextureHandle handle = 0;
    Rml::Vector2i size;
    ASSERT_TRUE(impl().LoadTexture(handle, size, "icon.png"));
    EXPECT_EQ(size, Rml::Vector2i(3, 2));
    EXPECT_EQ(static_cast<NullTexture*>(impl().textures.at(handle).texture.get())->desc.height, 2u);
    EXPECT_TRUE(impl().pending_images.empty());
    // Each load is its own texture.
    Rml::TextureHandle again = 0;
    ASSERT_TRUE(impl().LoadTexture(again, size, "icon.png"));
    EXPECT_NE(again, handle);
}

TEST_F(RenderFixture, RawImagesWithTheWrongByteCountAreRefused) {
    create();
    // The byte count is refused because 15 ≠ 2 × 2 × 4 = 16. The later calls refuse a 0×0 image,
    // and a −2 × −2 size even though −2 × −2 × 4 is also 16.
    EXPECT_FALSE(ui.queue_image_rgba32("a", std::vector<uint8_t>(15), 2, 2));
    EXPECT_FALSE(ui.queue_image_rgba32("a", {}, 0, 0));
    EXPECT_FALSE(ui.queue_image_rgba32("a", std::vector<uint8_t>(16), -2, -2));
    impl().drain_image_queue();
    EXPECT_TRUE(impl().image_store.empty());
}

TEST_F(RenderFixture, ScissorRegionsAreCutToTheFrame) {
    create();
    list->begin();
    // The frame is 200×100, so every scissor is clipped to that size.
    impl().begin_frame(list, 200, 100);
    draw(4);
    impl().EnableScissorRegion(true);
    // The arguments are x, y, width, height. (10, 20, 30, 40) becomes left 10, top 20, right 40,
    // bottom 60.
    impl().SetScissorRegion(10, 20, 30, 40);
    draw(4);
    // This region is cut to the frame: left −10 becomes 0, top stays 90, right becomes min(290,
    // 200) = 200, bottom becomes min(130, 100) = 100.
    impl().SetScissorRegion(-10, 90, 300, 40);
    draw(4);
    impl().EnableScissorRegion(false);
    draw(4);
    impl().end_frame(list, nullptr);
    // Draws made without a scissor, or after it is disabled, get the whole frame.
    EXPECT_EQ(calls_named("setScissors"),
              (std::vector<std::string>{"setScissors 0,0,200,100", "setScissors 10,20,40,60",
                                        "setScissors 0,90,200,100", "setScissors 0,0,200,100"}));
}

TEST_F(RenderFixture, MultisampledFramesRebuildTargetsOnResizeAndCompositeOverTheWholeFrame) {
    // The mask 0x1|0x8 offers 8 samples, so the requested 8 is granted.
    device.sampleCounts[nerith::RenderFormat::B8G8R8A8_UNORM] = 0x1 | 0x8;
    create();
    list->begin();
    impl().begin_frame(list, 320, 240);
    const nerith::RenderTexture* first_target = impl().msaa_target.get();
    EXPECT_EQ(static_cast<NullTexture*>(impl().msaa_target.get())->desc.multisampling.sampleCount, 8u);
    EXPECT_EQ(static_cast<NullTexture*>(impl().resolve_target.get())->desc.width, 320u);
    impl().EnableScissorRegion(true);
    // A small scissor is left set when end_frame runs.
    impl().SetScissorRegion(1, 2, 3, 4);
    draw(4);
    // The trace is cleared so the searches below see only the calls made by end_frame.
    list->trace.clear();
    impl().end_frame(list, nullptr);
    // The composite is a single draw of three vertices. Before it, the viewport, scissor and
    // composite pipeline must all be set for the full 320×240 frame, whatever scissor was left
    // set.
    auto draw_call = std::find(list->trace.begin(), list->trace.end(), "drawInstanced 3 1 0 0");
    ASSERT_NE(draw_call, list->trace.end());
    auto viewport = std::find(list->trace.begin(), draw_call, "setViewports 0.000000,0.000000,320.000000,240.000000");
    EXPECT_NE(viewport, draw_call);
    EXPECT_NE(std::find(list->trace.begin(), draw_call, "setScissors 0,0,320,240"), draw_call);
    EXPECT_NE(std::find(list->trace.begin(), draw_call,
                        "setPipeline " + nerith_null::labelOf(impl().pipeline_composite.get())),
              draw_call);

    impl().begin_frame(list, 320, 240);
    // Keeping the same size keeps the multisampled target.
    EXPECT_EQ(impl().msaa_target.get(), first_target);
    impl().end_frame(list, nullptr);
    impl().begin_frame(list, 640, 480);
    // A new frame size builds new targets at the new width.
    EXPECT_NE(impl().msaa_target.get(), first_target);
    EXPECT_EQ(static_cast<NullTexture*>(impl().resolve_target.get())->desc.width, 640u);
    impl().end_frame(list, nullptr);
}

} // namespace
} // namespace vantorui
