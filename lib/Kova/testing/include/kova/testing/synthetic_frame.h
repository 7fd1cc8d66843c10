#pragma once
// A whole F3DEX2 frame in the game's encoding (marker enable, images, aligned scissor,
// matrices, viewport, a mesh of two triangles, a block-loaded texture drawn by a textured
// rectangle, a fill rectangle, full sync) and the workload it must become. Used by the
// interpreter's tests and by the renderer context's end-to-end test.
#include <kova/workload.h>

#include <test_support/display_list_builder.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace kova_testing {

struct SyntheticFrame {
    static constexpr uint32_t Projection = 0x00500000, Modelview = 0x00500040, Viewport = 0x00500080;
    static constexpr uint32_t Vertices = 0x00500100, Texture = 0x00510000, Color = 0x00600000, Depth = 0x00640000;

    // Writes the frame's data and its display list at `list`.
    static void write(uint8_t* rdram, uint32_t list) {
        using test_support::DisplayListBuilder;
        const float perspective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, -1, -1, 0, 0, -2, 0};
        const float identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        DisplayListBuilder::putMatrix(rdram, Projection, perspective);
        DisplayListBuilder::putMatrix(rdram, Modelview, identity);
        DisplayListBuilder::putViewport(rdram, Viewport, 640, 480, 512, 640, 480, 512);
        const int corners[4][2] = {{-10, -10}, {10, -10}, {10, 10}, {-10, 10}};
        for (uint32_t i = 0; i < 4; i++) {
            DisplayListBuilder::putVertex(rdram, Vertices + 16 * i, corners[i][0], corners[i][1], -20, int(i) * 64,
                                          int(i) * 32, 0xFFFFFFFFu);
        }
        DisplayListBuilder frame;
        frame.enableExtended()
            .colorImage(0, 2, 320, Color)
            .depthImage(Depth)
            .alignedScissor(0, 2048, 2048, 0, 0, 320 << 2, 240 << 2)
            .matrix(Projection, 0x04 | 0x02 | 0x01)
            .matrix(Modelview, 0x02 | 0x01)
            .viewport(Viewport)
            .otherMode(0, 0)
            .combine(0, 0)
            .texture(0, 0, true, 0xFFFF, 0xFFFF)
            .vertices(Vertices, 4, 0)
            .triangles(0, 1, 2, 0, 2, 3)
            .textureImage(0, 2, 32, Texture)
            .tile(7, 0, 2, 0, 0)
            .loadBlock(7, 1023, 256)
            .tile(0, 0, 2, 8, 0, 5, 5)
            .tileSize(0, 0, 0, 31 << 2, 31 << 2)
            .combine(0x00000020u, 0)
            .textureRect(0, 16 << 2, 16 << 2, 48 << 2, 48 << 2, 0, 0, 1024, 1024)
            .otherMode(0x300000u, 0)
            .fillColor(0x00010001u)
            .fillRect(0, 0, 319 << 2, 239 << 2)
            .fullSync()
            .end();
        frame.write(rdram, list);
    }

    // Checks that `w` is exactly what the frame records.
    static void expectWorkload(const Kova::Workload& w) {
        ASSERT_EQ(w.pairCount, 1u);
        const Kova::FramebufferPair& pair = w.framebufferPairs[0];
        EXPECT_EQ(pair.colorImageAddress, Color);
        EXPECT_EQ(pair.colorImageWidth, 320u);
        EXPECT_EQ(pair.depthImageAddress, Depth);
        ASSERT_EQ(pair.projectionCount, 2u);
        EXPECT_EQ(pair.projections[0].type, uint32_t(Kova::Projection::Perspective));
        EXPECT_EQ(pair.projections[1].type, uint32_t(Kova::Projection::Rectangle));
        ASSERT_EQ(pair.projections[0].drawCallCount, 1u);
        ASSERT_EQ(pair.projections[1].drawCallCount, 2u);

        // The mesh: two triangles over four vertices, untextured, in the full scissor.
        const Kova::DrawCall& mesh = pair.projections[0].drawCalls[0];
        EXPECT_EQ(mesh.triangleCount, 2u);
        EXPECT_EQ(mesh.tileCount, 0u);
        EXPECT_EQ(mesh.scissor.ulx, 0);
        EXPECT_EQ(mesh.scissor.lrx, 320 << 2);
        EXPECT_EQ(mesh.scissor.lry, 240 << 2);
        ASSERT_EQ(w.drawData.faceIndices.size(), 6u);
        const uint32_t first = w.drawData.faceIndices[0];
        const uint32_t expectedIndices[6] = {0, 1, 2, 0, 2, 3};
        for (uint32_t i = 0; i < 6; i++) {
            EXPECT_EQ(w.drawData.faceIndices[i] - first, expectedIndices[i]) << i;
        }

        // The textured rectangle samples the loaded 32x32 tile through one block load.
        const Kova::DrawCall& textured = pair.projections[1].drawCalls[0];
        EXPECT_EQ(textured.rect.ulx, 16 << 2);
        EXPECT_EQ(textured.rect.uly, 16 << 2);
        EXPECT_EQ(textured.rect.lrx, 48 << 2);
        EXPECT_EQ(textured.rect.lry, 48 << 2);
        EXPECT_EQ(textured.textureOn, 1);
        EXPECT_EQ(textured.textureTile, 0);
        EXPECT_EQ(textured.combine, 0xFC000020ull);
        ASSERT_EQ(textured.tileCount, 1u);
        EXPECT_EQ(textured.loadIndex, 0u);
        EXPECT_EQ(textured.loadCount, 1u);
        Kova::DrawCallTile tile;
        std::memcpy(static_cast<void*>(&tile), &w.drawData.callTiles[textured.tileIndex], sizeof(tile));
        EXPECT_EQ(tile.valid, 1);
        EXPECT_EQ(tile.sampleWidth, 32);
        EXPECT_EQ(tile.minS, 0);
        EXPECT_EQ(tile.maxS, 32);
        ASSERT_EQ(w.drawData.loadOperations.size(), 1u);
        Kova::LoadOperation load;
        std::memcpy(static_cast<void*>(&load), &w.drawData.loadOperations[0], sizeof(load));
        EXPECT_EQ(load.type, Kova::LoadOperation::Block);
        EXPECT_EQ(load.lrs, 1023);
        EXPECT_EQ(load.textureImage.address, Texture);

        // The fill rectangle: (319 << 2) | 3 snapped to the scissor's edge, in fill mode.
        const Kova::DrawCall& fill = pair.projections[1].drawCalls[1];
        EXPECT_EQ(fill.rect.ulx, 0);
        EXPECT_EQ(fill.rect.uly, 0);
        EXPECT_EQ(fill.rect.lrx, 320 << 2);
        EXPECT_EQ(fill.rect.lry, 240 << 2);
        EXPECT_EQ(fill.fillColor, 0x00010001u);
        EXPECT_EQ(fill.cycleType(), 3u);
        EXPECT_EQ(pair.drawColorRect.width(1, 1), 320);
        // Rectangles: two calls of six corners each after the mesh's.
        EXPECT_EQ(w.drawData.triPosRaw.size(), 2u * 24u);
        EXPECT_EQ(w.drawData.triTcRaw.size(), 2u * 12u);
    }
};

} // namespace kova_testing
