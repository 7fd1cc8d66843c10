// The workload flush on the null device: the analysis of draw calls recorded from small
// F3DEX2 lists, the texture hand-over through the synchronous test cache, the material
// defaults, and what every flush resets.
#include "rsp_fixture.h"

#include <kova/display_list.h>
#include <kova/render_worker.h>
#include <kova/shader_cache.h>
#include <kova/shader_library.h>

#include <kova/testing/fake_texture_cache.h>
#include <kova/testing/null_state_services.h>
#include <kova/testing/synthetic_frame.h>
#include <nerith_null/null_device.h>
#include <test_support/display_list_builder.h>

#include <xxhash.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>

namespace flush_test {

using kova_testing::SyntheticFrame;
using test_support::DisplayListBuilder;

// The set-tile command with every field.
void setTile(DisplayListBuilder& b, uint32_t tile, uint32_t fmt, uint32_t siz, uint32_t line, uint32_t cms,
             uint32_t masks, uint32_t cmt, uint32_t maskt) {
    b.raw(0xF5000000u | (fmt << 21) | (siz << 19) | ((line & 0x1FF) << 9),
          ((tile & 7) << 24) | (cmt << 18) | (maskt << 14) | (cms << 8) | (masks << 4));
}

Kova::DrawCallTile callTile(const Kova::Workload& w, uint32_t index) {
    Kova::DrawCallTile tile;
    std::memcpy(static_cast<void*>(&tile), &w.drawData.callTiles.at(index), sizeof(tile));
    return tile;
}

// A state on the null device with the synchronous texture cache, a shader cache whose
// submissions stay queued, and the F3DEX2 interpreter; SyntheticFrame's matrices, viewport,
// vertices and texture are in memory.
class FlushTest : public kova_test::RSPTest, protected kova_testing::NullStateServices {
protected:
    static constexpr uint32_t Text = 0x00400000;
    static constexpr uint32_t Data = 0x00402000;
    static constexpr uint32_t List = 0x00410000;
    static constexpr uint32_t OneCycle = 0, TwoCycle = 1u << 20, Fill = 3u << 20, TextureLOD = 1u << 16;
    static constexpr uint32_t UsesTexel0InCycle2 = 0x00000020u;

    void SetUp() override {
        RSPTest::SetUp();
        for (uint32_t i = 0; i < 0x40; i++) {
            rdram[Text + i] = uint8_t(i * 3 + 1);
            rdram[Data + i] = uint8_t(i * 11 + 7);
        }
        Kova::GBIDatabase database;
        database.text = {{0x40, XXH3_64bits(rdram + Text, 0x40), {&version}}};
        database.data = {{0x40, XXH3_64bits(rdram + Data, 0x40), {&version}}};
        interpreter = std::make_unique<Kova::DisplayListInterpreter>(database);
        interpreter->setState(state.get());
        SyntheticFrame::write(rdram, List);
        setUpState();
    }

    void setUpState() { connect(*state, interpreter.get()); }

    void TearDown() override {
        state->setWorkloadQueue(nullptr);
        RSPTest::TearDown();
    }

    // Records a list of the given commands between the images and scissor and the full
    // sync; returns the workload it became.
    Kova::Workload& record(const std::function<void(DisplayListBuilder&)>& body) {
        DisplayListBuilder b;
        b.colorImage(0, 2, 320, SyntheticFrame::Color)
            .depthImage(SyntheticFrame::Depth)
            .scissor(0, 0, 320 << 2, 240 << 2);
        body(b);
        b.fullSync().end();
        b.write(rdram, List);
        return run();
    }
    Kova::Workload& run() {
        const uint32_t slot = queue.writeCursor;
        rsp().reset();
        interpreter->loadUcodeGBI(Text, Data, true);
        interpreter->processDisplayLists(List, rdram + List);
        return queue.workloads[slot];
    }

    // A texture rectangle at (16, 16) of 32 x 32 pixels stepping dsdx, dtdy (5.10) per pixel.
    static void texturedRect(DisplayListBuilder& b, int16_t dsdx = 1024, int16_t dtdy = 1024) {
        b.textureRect(0, 16 << 2, 16 << 2, 48 << 2, 48 << 2, 0, 0, dsdx, dtdy);
    }
    static void loadTexture(DisplayListBuilder& b) {
        b.textureImage(0, 2, 32, SyntheticFrame::Texture).tile(7, 0, 2, 0, 0).loadBlock(7, 1023, 256);
    }
    // The mesh of two triangles through the synthetic frame's camera.
    static void mesh(DisplayListBuilder& b) {
        b.matrix(SyntheticFrame::Projection, 0x07)
            .matrix(SyntheticFrame::Modelview, 0x03)
            .viewport(SyntheticFrame::Viewport)
            .vertices(SyntheticFrame::Vertices, 4, 0)
            .triangles(0, 1, 2, 0, 2, 3);
    }

    static const Kova::DrawCall& callOf(const Kova::Workload& w, uint32_t projection, uint32_t call = 0) {
        return w.framebufferPairs.at(0).projections.at(projection).drawCalls.at(call);
    }
    static uint32_t warningsOfKind(const Kova::Workload& w, uint32_t kind) {
        uint32_t count = 0;
        for (const Kova::WorkloadWarning& warning : w.warnings) {
            count += warning.kind == kind ? 1 : 0;
        }
        return count;
    }

    const Kova::GBIVersion version{"F3DEX2 test", Kova::GBIFamily::F3DEX2, {0, 0, 0, 0}, false};
    std::unique_ptr<Kova::DisplayListInterpreter> interpreter;
};

// Each case records one list and examines the flags of one call: the bits of `mask` must
// equal `expected`.
TEST_F(FlushTest, AnalysisOfRecordedCalls) {
    struct Case {
        const char* name;
        std::function<void(DisplayListBuilder&)> body;
        uint32_t projection;
        uint32_t mask, expected;
        bool developerMode = false;
        uint32_t tileWarnings = 0, callWarnings = 0;
    };
    // Tile fields: cms 9-10, cmt 11-12, tile 1's 13-16, native samplers 19-22 and 23-26.
    constexpr uint32_t TileFields = (0xFFu << 9) | (0xFFu << 19);
    const auto textured = [](uint32_t high, uint32_t low, uint32_t cms, uint32_t masks, uint32_t cmt, uint32_t maskt,
                             int16_t dsdx, uint32_t uls, uint32_t lrs) {
        return [=](DisplayListBuilder& b) {
            loadTexture(b);
            b.otherMode(high, low).combine(UsesTexel0InCycle2, 0);
            setTile(b, 0, 0, 2, 8, cms, masks, cmt, maskt);
            b.tileSize(0, uls, 0, lrs, 31 << 2);
            texturedRect(b, dsdx);
        };
    };
    const auto lod = [](uint32_t secondFmt) {
        return [=](DisplayListBuilder& b) {
            loadTexture(b);
            b.otherMode(TwoCycle | TextureLOD, 0).combine(0x00F00000u, 0).texture(0, 1, true, 0xFFFF, 0xFFFF);
            setTile(b, 0, 0, 2, 8, 2, 5, 1, 5);
            b.tileSize(0, 0, 0, 31 << 2, 31 << 2);
            setTile(b, 1, secondFmt, 2, 8, 2, 5, 1, 5);
            b.tileSize(1, 0, 0, 31 << 2, 31 << 2);
            mesh(b);
        };
    };
    // Clamp on S (2), mirror on T (1), masks of 32 texels matching the 32-texel clamp: a
    // native sampler 1 + 3 x 2 + 1 = 8 on both tile fields.
    const uint32_t oneTileFields = (2u << 9) | (1u << 11) | (2u << 13) | (1u << 15) | (8u << 19) | (8u << 23);
    const uint32_t blend = 1u << 14 | 1u << 22 | 1u << 20; // force blend, memory in both cycles
    const Case cases[] = {
        {"fill rectangle: a rectangle, no near clipping, smooth",
         [](DisplayListBuilder& b) { b.otherMode(Fill, 0).fillColor(0x00010001u).fillRect(0, 0, 319 << 2, 239 << 2); },
         0, 0xF, 0xB},
        {"one tile gives tile 1's fields from tile 0", textured(OneCycle, 0, 2, 5, 1, 5, 1024, 0, 31 << 2), 0,
         TileFields | (1u << 7) | (3u << 17), oneTileFields | (1u << 17)},
        {"texture LOD with tiles of different fmt", lod(2), 0, TileFields | (1u << 7), 1u << 7},
        {"texture LOD with tiles of one layout", lod(0), 0, TileFields | (1u << 7),
         (2u << 9) | (1u << 11) | (2u << 13) | (1u << 15) | (8u << 19) | (8u << 23)},
        {"clamp with uls 40, lrs 20 outside developer mode", textured(OneCycle, 0, 2, 0, 0, 5, 1024, 40, 20), 0, 0, 0,
         false, 0},
        {"clamp with uls 40, lrs 20 in developer mode", textured(OneCycle, 0, 2, 0, 0, 5, 1024, 40, 20), 0, 0, 0, true,
         1},
        {"two-cycle force blend (pixel, pixel alpha, memory, 1 - A)",
         textured(TwoCycle, blend, 2, 5, 1, 5, 1024, 0, 31 << 2), 0, 3u << 5, 1u << 5, true},
        {"two-cycle force blend with shade alpha in cycle 2",
         textured(TwoCycle, blend | 2u << 24, 2, 5, 1, 5, 1024, 0, 31 << 2), 0, 3u << 5, 1u << 6, true},
        {"two-cycle blend with memory alpha in cycle 2 warns",
         textured(TwoCycle, blend | 1u << 16, 2, 5, 1, 5, 1024, 0, 31 << 2), 0, 3u << 5, 0, true, 0, 1},
        {"one-cycle non-standard blend warns",
         textured(OneCycle, 1u << 14 | 1u << 22 | 1u << 18, 2, 5, 1, 5, 1024, 0, 31 << 2), 0, 3u << 5, 0, true, 0, 1},
        {"unscaled rectangle with upscale2D ScaledOnly", textured(OneCycle, 0, 2, 5, 1, 5, 1024, 0, 31 << 2), 0,
         1u << 27, 0},
        {"scaled rectangle with upscale2D ScaledOnly", textured(OneCycle, 0, 2, 5, 1, 5, 512, 0, 31 << 2), 0, 1u << 27,
         1u << 27},
        {"untextured triangles: transformed, smooth from the geometry mode",
         [](DisplayListBuilder& b) {
             b.otherMode(OneCycle, 0).combine(0, 0).geometryMode(0xFFFFFFFFu, 0x00200000u);
             mesh(b);
         },
         0, 0xD | (1u << 27) | (3u << 17), (1u << 3) | (1u << 27)},
    };
    for (const Case& c : cases) {
        user.developerMode = c.developerMode;
        const Kova::Workload& w = record(c.body);
        const Kova::DrawCall& call = callOf(w, c.projection);
        EXPECT_EQ(call.shaderDescription.flags & c.mask, c.expected) << c.name;
        EXPECT_EQ(call.shaderDescription.omL, uint32_t(call.otherMode)) << c.name;
        EXPECT_EQ(warningsOfKind(w, 1), c.tileWarnings) << c.name;
        EXPECT_EQ(warningsOfKind(w, 2), c.callWarnings) << c.name;
        ASSERT_EQ(w.drawData.shaderDescriptions.size(), w.drawCallCount) << c.name;
        EXPECT_EQ(w.drawData.rdpParams.size(), w.drawCallCount) << c.name;
    }
}

TEST_F(FlushTest, FillCallsAreDescribedButNotSubmitted) {
    const Kova::Workload& w = record(
        [](DisplayListBuilder& b) { b.otherMode(Fill, 0).fillColor(0x00010001u).fillRect(0, 0, 319 << 2, 239 << 2); });
    EXPECT_EQ(w.drawData.shaderDescriptions.size(), 1u);
    EXPECT_EQ(shaderCache.queuedCount(), 0u);
    record([](DisplayListBuilder& b) {
        b.otherMode(OneCycle, 0).combine(UsesTexel0InCycle2, 0);
        texturedRect(b);
        b.otherMode(OneCycle, 0).combine(0, 0);
        texturedRect(b);
        // The first description again.
        b.otherMode(OneCycle, 0).combine(UsesTexel0InCycle2, 0);
        texturedRect(b);
    });
    EXPECT_EQ(shaderCache.queuedCount(), 2u);
}

TEST_F(FlushTest, SampleCountAndHDRGoIntoEveryDescription) {
    device.capabilities.sampleLocations = true;
    user.antialiasing = Kova::UserConfiguration::Antialiasing::MSAA4X;
    Kova::ShaderLibrary hdr(true, false);
    Kova::StateContext context = state->context;
    context.shaderLibrary = &hdr;
    state->setup(context);
    EXPECT_EQ(state->sampleCountLog2, 2u);
    EXPECT_EQ(state->renderTargetManager.multisampling.sampleCount, 4u);
    EXPECT_TRUE(state->renderTargetManager.usesHDR);
    ASSERT_NE(state->framebufferRenderer, nullptr);
    EXPECT_NE(state->rspProcessor, nullptr);
    ASSERT_NE(state->framebufferCache, nullptr);
    const Kova::Workload& w = record([](DisplayListBuilder& b) {
        b.otherMode(OneCycle, 0);
        texturedRect(b);
    });
    EXPECT_EQ(callOf(w, 0).shaderDescription.flags >> 29, (2u << 1) | 1u);

    // Antialiasing off: the targets go and the next have one sample.
    Kova::RenderTarget* target = state->renderTargetManager.get(Kova::RenderTargetKey(0x100000, 320, 2, 1));
    state->framebufferCache->get(Kova::RenderFramebufferKey(), target, nullptr);
    state->framebufferRenderer->resetFramebuffers(&worker, false, 1.0f, state->renderTargetManager.multisampling);
    user.antialiasing = Kova::UserConfiguration::Antialiasing::None;
    state->updateMultisampling();
    EXPECT_EQ(state->sampleCountLog2, 0u);
    EXPECT_TRUE(state->renderTargetManager.targets.empty());
    EXPECT_TRUE(state->framebufferCache->entries.empty());
    EXPECT_EQ(state->framebufferRenderer->colorDummy, nullptr);
}

// A clamped S axis whose lower right lies left of its upper left covers one texel. With a
// big mask on T the flush measures what the tile really samples: 1 x 32 texels fit TMEM.
TEST_F(FlushTest, ClampedExtentBelowOneTexelCountsAsOne) {
    const Kova::Workload& w = record([](DisplayListBuilder& b) {
        loadTexture(b);
        b.otherMode(OneCycle, 0).combine(UsesTexel0InCycle2, 0);
        setTile(b, 0, 0, 2, 8, 2, 0, 0, 13);
        b.tileSize(0, 40, 0, 20, 31 << 2);
        texturedRect(b);
    });
    const Kova::DrawCall& call = callOf(w, 0);
    ASSERT_EQ(call.tileCount, 1u);
    const Kova::DrawCallTile tile = callTile(w, call.tileIndex);
    EXPECT_EQ(tile.sampleWidth, 1);
    EXPECT_EQ(tile.sampleHeight, 32);
    EXPECT_EQ(tile.exceedsTMEM, 0);
    EXPECT_EQ(call.shaderDescription.flags & (1u << 8), 0u);
}

TEST_F(FlushTest, SyntheticFrameIndexStartsUploadsAndTexture) {
    // Without render to RAM the flush only uploads; the workload thread draws.
    state->context.emulatorConfig->renderToRAM = false;
    const Kova::Workload& w = run();
    SyntheticFrame::expectWorkload(w);
    EXPECT_EQ(callOf(w, 0).faceIndexStart, 0u);
    EXPECT_EQ(callOf(w, 1, 0).rawIndexStart, 0u);
    EXPECT_EQ(callOf(w, 1, 1).rawIndexStart, 6u);
    EXPECT_EQ(w.drawData.gpuTiles.size(), w.drawData.callTiles.size());
    EXPECT_EQ(w.drawData.materials.size(), 3u);

    // Everything appended was uploaded: the ranges are closed, the buffers exist, and one
    // list of copies ran on the framebuffer worker.
    for (const Kova::DrawRange& range : w.drawRanges) {
        EXPECT_EQ(range.start, range.end);
    }
    EXPECT_NE(w.drawBuffers[0].gpuBuffer, nullptr);
    EXPECT_NE(w.drawBuffers[23].gpuBuffer, nullptr);
    EXPECT_NE(w.drawBuffers[24].gpuBuffer, nullptr);
    EXPECT_NE(w.outputBuffers[0].buffer, nullptr);
    const auto* queueOfWorker = dynamic_cast<nerith_null::NullCommandQueue*>(worker.commandQueue.get());
    ASSERT_NE(queueOfWorker, nullptr);
    ASSERT_EQ(queueOfWorker->executed.size(), 1u);
    uint32_t copies = 0;
    for (const std::string& call : queueOfWorker->executed[0]) {
        copies += call.rfind("copyBufferRegion", 0) == 0 ? 1 : 0;
    }
    EXPECT_GT(copies, 2u);

    // The textured rectangle's tile was handed over once, and the cache knows it.
    const Kova::DrawCallTile tile = callTile(w, callOf(w, 1, 0).tileIndex);
    EXPECT_NE(tile.textureHash, 0u);
    EXPECT_EQ(textures.handedOver, std::vector<uint64_t>{tile.textureHash});
    EXPECT_GE(textures.waitCount, 1u);
    uint32_t index = 0;
    Kova::float2 scale;
    Kova::float3 dimensions;
    bool replaced = false, mipmaps = false, half = false;
    ASSERT_TRUE(textures.useTexture(tile.textureHash, 1, index, scale, dimensions, replaced, mipmaps, half));
    EXPECT_EQ(dimensions.x, 32.0f);
    EXPECT_EQ(dimensions.y, 32.0f);
}

TEST_F(FlushTest, ASharedHashIsHandedOverOnceAndAgainAfterEviction) {
    const auto threeCalls = [](DisplayListBuilder& b) {
        loadTexture(b);
        b.otherMode(OneCycle, 0).combine(UsesTexel0InCycle2, 0);
        setTile(b, 0, 0, 2, 8, 2, 5, 2, 5);
        b.tileSize(0, 0, 0, 31 << 2, 31 << 2);
        // Other modes that differ only in their alpha compare: three calls, three tiles.
        for (uint32_t low : {0u, 1u, 2u}) {
            b.otherMode(OneCycle, low);
            texturedRect(b);
        }
    };
    const Kova::Workload& w = record(threeCalls);
    ASSERT_EQ(w.drawCallCount, 3u);
    const uint64_t hash = callTile(w, 0).textureHash;
    EXPECT_EQ(callTile(w, 1).textureHash, hash);
    EXPECT_EQ(callTile(w, 2).textureHash, hash);
    EXPECT_EQ(textures.handedOver, std::vector<uint64_t>{hash});

    // Workloads that do not draw it: after eight frames the cache evicts it and the state
    // forgets it.
    bool evicted = false;
    for (int i = 0; i < 12 && !evicted; i++) {
        record([](DisplayListBuilder&) {});
        evicted = state->evictedTextureHashes == std::vector<uint64_t>{hash};
    }
    ASSERT_TRUE(evicted);
    EXPECT_EQ(state->textureManager.hashSet.count(hash), 0u);
    record(threeCalls);
    EXPECT_EQ(textures.handedOver, (std::vector<uint64_t>{hash, hash}));
}

// A tile read from a framebuffer falls back to TMEM when it samples more than the
// framebuffer holds; otherwise it no longer counts as exceeding TMEM.
TEST_F(FlushTest, FramebufferTilesKeepTheirSourceOnlyWhenItHoldsWhatTheySample) {
    struct Case {
        uint16_t framebufferWidth;
        uint8_t fromFramebuffer, exceedsTMEM;
    };
    for (const Case& c : {Case{16, 0, 1}, Case{64, 1, 0}}) {
        DisplayListBuilder b;
        b.colorImage(0, 2, 320, SyntheticFrame::Color).scissor(0, 0, 320 << 2, 240 << 2);
        loadTexture(b);
        b.otherMode(OneCycle, 0).combine(UsesTexel0InCycle2, 0);
        setTile(b, 0, 0, 2, 8, 2, 5, 2, 5);
        b.tileSize(0, 0, 0, 31 << 2, 31 << 2);
        texturedRect(b);
        b.end();
        b.write(rdram, List);
        const uint32_t slot = queue.writeCursor;
        run();
        Kova::Workload& w = queue.workloads[slot];
        state->finishDrawCall();
        ASSERT_EQ(w.drawData.callTiles.size(), 1u);
        Kova::DrawCallTile tile = callTile(w, 0);
        tile.fromFramebuffer = 1;
        tile.exceedsTMEM = 1;
        tile.framebufferWidth = c.framebufferWidth;
        tile.framebufferHeight = 64;
        std::memcpy(&w.drawData.callTiles[0], &tile, sizeof(tile));
        state->fullSync();
        const Kova::DrawCallTile after = callTile(w, 0);
        EXPECT_EQ(after.fromFramebuffer, c.fromFramebuffer) << c.framebufferWidth;
        EXPECT_EQ(after.exceedsTMEM, c.exceedsTMEM) << c.framebufferWidth;
    }
}

// The same tile drawn after a load of other texels names another texture.
TEST_F(FlushTest, TilesAfterAnotherLoadHashTheNewTexels) {
    for (uint32_t i = 0; i < 2048; i++) {
        rdram[SyntheticFrame::Texture + 0x1000 + i] = uint8_t(i * 7 + 1);
    }
    const Kova::Workload& w = record([](DisplayListBuilder& b) {
        b.otherMode(OneCycle, 0).combine(UsesTexel0InCycle2, 0);
        for (uint32_t offset : {0u, 0x1000u, 0u}) {
            b.textureImage(0, 2, 32, SyntheticFrame::Texture + offset).tile(7, 0, 2, 0, 0).loadBlock(7, 1023, 256);
            setTile(b, 0, 0, 2, 8, 2, 5, 2, 5);
            b.tileSize(0, 0, 0, 31 << 2, 31 << 2);
            texturedRect(b);
        }
    });
    ASSERT_EQ(w.drawCallCount, 3u);
    const uint64_t first = callTile(w, callOf(w, 0, 0).tileIndex).textureHash;
    const uint64_t second = callTile(w, callOf(w, 0, 1).tileIndex).textureHash;
    EXPECT_NE(first, second);
    EXPECT_EQ(callTile(w, callOf(w, 0, 2).tileIndex).textureHash, first);
    EXPECT_EQ(textures.handedOver, (std::vector<uint64_t>{first, second}));
}

TEST_F(FlushTest, MaterialDefaultsAndPresets) {
    state->rspLightDiffuseMixEnabled = true;
    state->rspLightDiffuseMix = 0.25f;
    // Bit 12 is not the decal bias's: only bit 18 overrides it.
    Kova::PresetMaterial material;
    material.description.depthDecalBias = 0.5f;
    material.description.enabledAttributes = 1u << 12;
    state->materialPresets["Twelve"] = material;
    Kova::PresetDrawCall all;
    all.enabled = true;
    all.materialPresetName = "Twelve";
    state->drawCallLibrary.presets["all"] = all;

    const Kova::Workload& w = record([](DisplayListBuilder& b) {
        b.otherMode(OneCycle, 0xC30); // decal depth with compare and update
        texturedRect(b);
        b.otherMode(OneCycle, 0); // no depth at all
        texturedRect(b);
    });
    ASSERT_EQ(w.drawData.materials.size(), 2u);
    const Kova::MaterialRecord& decal = w.drawData.materials[0];
    EXPECT_FLOAT_EQ(decal.depthOrderBias, 0.02f);
    EXPECT_FLOAT_EQ(decal.depthDecalBias, 0.02f);
    EXPECT_FLOAT_EQ(decal.rspLightDiffuseMix, 0.25f);
    EXPECT_EQ(decal.lightGroupMaskBits, 0xFFFFFFFFu);
    const Kova::MaterialRecord& flat = w.drawData.materials[1];
    EXPECT_FLOAT_EQ(flat.depthDecalBias, 0.0f);
    EXPECT_FLOAT_EQ(flat.selfLight.x, 1.0f);
    EXPECT_EQ(flat.lightGroupMaskBits, 0u);
}

// The edge list of the flush: an empty workload is still handed over with the overrides
// it had, which then go back to their initial values.
TEST_F(FlushTest, AFlushWithoutCallsHandsOverAWorkloadAndResetsTheOverrides) {
    state->setGameFrameRate(30);
    state->setRenderToRAM(1);
    state->setDitherNoiseStrength(0.5f);
    state->setScreenOffset(-4, 8);
    state->setExtendedAddressing(true);
    state->debugger.viewDrawCall = 3;
    state->debugger.camera.enabled = 1;
    const uint32_t slot = queue.writeCursor;
    state->fullSync();
    const Kova::Workload& w = queue.workloads[slot];
    EXPECT_NE(queue.writeCursor, slot);
    EXPECT_EQ(w.pairCount, 0u);
    EXPECT_EQ(w.frameRate, 30u);
    EXPECT_FLOAT_EQ(w.ditherNoiseStrength, 0.5f);
    EXPECT_FLOAT_EQ(w.screenOffset[0], -1.0f);
    EXPECT_FLOAT_EQ(w.screenOffset[1], 2.0f);
    EXPECT_EQ(w.workloadId, 1u);
    EXPECT_EQ(w.debuggerView.viewDrawCall, 3);
    EXPECT_EQ(w.debuggerCamera.enabled, 1u);

    EXPECT_EQ(state->gameFrameRate, 0xFFFF);
    EXPECT_EQ(state->renderToRAMOverride, 0xFF);
    EXPECT_FLOAT_EQ(state->ditherNoiseStrength, 1.0f);
    EXPECT_FLOAT_EQ(state->screenOffset[0], 8092.0f);
    EXPECT_FALSE(state->extendedAddressing);
    EXPECT_EQ(queue.workloads[queue.writeCursor].submissionFrame, 0u);
    EXPECT_EQ(state->submissionFrame, 1u);
}

// Render to RAM on the null device: how the pairs are cut into passes, what a pass reads
// back, and the per-workload override.
class RenderToRAMTest : public FlushTest {
protected:
    static constexpr uint32_t Images[3] = {0x00600000, 0x00640000, 0x00680000};

    // Passes draw with the ubershader pipelines.
    void SetUp() override {
        FlushTest::SetUp();
        library.setup(&renderInterface, &device);
        passShaderCache.setup(&device, nerith::RenderShaderFormat::SPIRV, &library, nerith::RenderMultisampling());
        passShaderCache.getUbershaderPipelines()->waitForPipelines();
        state->context.shaderCache = &passShaderCache;
    }

    size_t executed() { return dynamic_cast<nerith_null::NullCommandQueue&>(*worker.commandQueue).executed.size(); }
    const nerith_null::NullTrace& lastExecuted() {
        return dynamic_cast<nerith_null::NullCommandQueue&>(*worker.commandQueue).executed.back();
    }
    nerith_null::NullInterface renderInterface;
    Kova::ShaderCache passShaderCache{0, 1, {}, kova_testing::noShaderCompiler};

    // Three pairs, one fill into each image.
    void threePairs() {
        record([](DisplayListBuilder& b) {
            for (uint32_t image : Images) {
                b.colorImage(0, 2, 320, image).otherMode(Fill, 0).fillRect(0, 0, 63 << 2, 7 << 2);
            }
        });
    }
};

TEST_F(RenderToRAMTest, PairsArePassedTogetherUnlessOneMayReadAnother) {
    struct Case {
        bool copyWithGPU;
        size_t passes;
    };
    // Without tile copies every pair after the first may read RDRAM the one before drew.
    for (const Case& c : {Case{false, 3}, Case{true, 1}}) {
        state->context.emulatorConfig->copyWithGPU = c.copyWithGPU;
        const size_t before = executed();
        threePairs();
        EXPECT_EQ(executed() - before, c.passes) << c.copyWithGPU;
        EXPECT_TRUE(state->framebufferCheckPending);
    }
}

// A pair one row high that ends at column 10 reads back those 10 pixels only (the null
// device reads back zeros).
TEST_F(RenderToRAMTest, AOneRowPairReadsBackTheDrawnPixelsOnly) {
    std::memset(rdram + Images[0], 0xAB, 640);
    record(
        [](DisplayListBuilder& b) { b.colorImage(0, 2, 320, Images[0]).otherMode(Fill, 0).fillRect(0, 0, 9 << 2, 0); });
    const nerith_null::NullTrace& trace = lastExecuted();
    EXPECT_NE(std::find(trace.begin(), trace.end(), "dispatch 2 1 1"), trace.end());
    for (uint32_t i = 0; i < 640; i++) {
        ASSERT_EQ(rdram[Images[0] + i], i < 20 ? 0 : 0xAB) << i;
    }
}

TEST_F(RenderToRAMTest, TheOverrideHoldsForOneWorkload) {
    state->context.emulatorConfig->renderToRAM = true;
    state->setRenderToRAM(0);
    state->framebufferCheckPending = false;
    size_t before = executed();
    threePairs();
    EXPECT_EQ(executed() - before, 1u); // the uploads only
    EXPECT_FALSE(state->framebufferCheckPending);
    EXPECT_EQ(state->renderToRAMOverride, 0xFF);

    before = executed();
    threePairs();
    EXPECT_EQ(executed() - before, 1u); // one pass, the uploads inside it
    EXPECT_TRUE(state->framebufferCheckPending);
}

// Drawn again at the same width, a framebuffer keeps its target's contents; at another
// width its target is cleared and every row is uploaded from RDRAM again.
TEST_F(RenderToRAMTest, AnotherWidthClearsTheTargetAndUploadsEveryRow) {
    const auto pass = [&](uint32_t width) {
        record([width](DisplayListBuilder& b) {
            b.colorImage(0, 2, width, Images[0]).otherMode(Fill, 0).fillRect(0, 0, 63 << 2, 7 << 2);
        });
        const nerith_null::NullTrace& trace = lastExecuted();
        const std::string decode = "setPipeline " + nerith_null::labelOf(library.fbChangesAll.pipeline.get());
        // The fill itself is drawn as a clear too: the target's clear is one more.
        const auto clears = std::count_if(trace.begin(), trace.end(),
                                          [](const std::string& call) { return call.rfind("clearColor", 0) == 0; });
        const bool uploaded = std::find(trace.begin(), trace.end(), decode) != trace.end();
        return std::make_pair(clears, uploaded);
    };
    const auto fresh = pass(320);
    const auto kept = pass(320);
    const auto narrower = pass(160);
    EXPECT_TRUE(fresh.second);
    EXPECT_FALSE(kept.second);
    EXPECT_TRUE(narrower.second);
    EXPECT_EQ(fresh.first, kept.first + 1);
    EXPECT_EQ(narrower.first, kept.first + 1);
}

// A depth image drawn over (16, 16)-(48, 48) and then drawn as a colour image: its colour
// target takes the depth target's contents converted over that region, and RDRAM is not read
// again.
TEST_F(RenderToRAMTest, AnImageLastDrawnAsDepthIsConvertedNotReadAgain) {
    state->context.emulatorConfig->copyWithGPU = false;
    record([](DisplayListBuilder& b) {
        b.otherMode(OneCycle, 0x20);
        loadTexture(b);
        texturedRect(b);
        b.pipeSync()
            .colorImage(0, 2, 320, SyntheticFrame::Depth)
            .otherMode(Fill, 0)
            .fillRect(16 << 2, 16 << 2, 47 << 2, 47 << 2);
    });
    const nerith_null::NullTrace& trace = lastExecuted();
    const std::string convert = "setPipeline " + nerith_null::labelOf(library.depthToColor.pipeline.get());
    const std::string decode = "setPipeline " + nerith_null::labelOf(library.fbChangesAll.pipeline.get());
    const auto at = std::find(trace.begin(), trace.end(), convert);
    ASSERT_NE(at, trace.end());
    EXPECT_NE(std::find(trace.begin(), at, "setViewports 16.000000,16.000000,32.000000,32.000000"), at);
    EXPECT_EQ(std::find(trace.begin(), trace.end(), decode), trace.end());
    const Kova::Framebuffer* image = state->framebufferManager.find(SyntheticFrame::Depth);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->lastUse, 1);
}

} // namespace flush_test
