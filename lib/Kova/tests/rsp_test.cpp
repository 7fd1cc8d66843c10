/*
 * Checks the RSP through the fixture: matrix stacks and projection splitting, segment and extended
 * addressing, range checks on reads and indices, vertex, light and texture-coordinate loads into
 * the draw data, culling and screen bounds, depth branches, matrix groups, and how triangles
 * become draw calls, call groups, framebuffer pairs and submitted workloads. Most tests call
 * setUpCamera and putEightVertices, load with setVertex, draw with drawTriangle, then read rsp()
 * fields or data() arrays. Tests that inspect finished work call finishDrawCall or fullSync first;
 * after fullSync the handed-over workload sits in the queue and currentWorkload is a fresh one.
 */
#include "rsp_fixture.h"

#include <kova/transform_math.h>

#include <cmath>

namespace {

using Kova::DrawAttribute;
using Kova::float4;
using Kova::float4x4;
using kova_test::RSPTest;

// Compares element by element with a tolerance, for matrices built through inverses or fixed-point
// rounding where exact equality would fail.
void expectMatrixNear(const float4x4& actual, const float4x4& expected, float tolerance = 1e-4f) {
    for (int r = 0; r < 4; r++) {
        for (int c = 0; c < 4; c++) {
            EXPECT_NEAR(actual[r][c], expected[r][c], tolerance) << "element " << r << ", " << c;
        }
    }
}

// Turns a DrawAttribute into its mask within a draw call's attributes bits.
constexpr uint32_t bit(DrawAttribute attribute) {
    return 1u << uint32_t(attribute);
}

// Matrices.

TEST_F(RSPTest, ModelviewPushStopsAtDepth32AndPopStopsAtOne) {
    // Each pass pushes, then loads. From depth 1, pass i leaves translation i in slot i + 1 until
    // slot 31 is filled at i = 30; passes 31 to 39 only overwrite slot 31, so it ends at 39 while
    // slot 30 keeps 29.
    for (int i = 0; i < 40; i++) {
        loadMatrix(translation(float(i), 0, 0), Load | Push);
    }
    EXPECT_EQ(rsp().modelMatrixStackSize, 32);
    // The push at depth 32 is skipped, the load still replaces the top.
    EXPECT_EQ(rsp().modelMatrixStack[31][3].x, 39.0f);
    EXPECT_EQ(rsp().modelMatrixStack[30][3].x, 29.0f);

    rsp().popMatrix(31);
    rsp().modelViewProjChanged = 0;
    rsp().pushProjectionMatrix();
    loadMatrix(translation(1, 0, 0), Load | Push);
    EXPECT_EQ(rsp().modelMatrixStackSize, 2);
    // Popping 3 from depth 2 stops at depth 1 instead of going below it, and still flags the
    // change.
    rsp().popMatrix(3);
    EXPECT_EQ(rsp().modelMatrixStackSize, 1);
    EXPECT_EQ(rsp().modelViewProjChanged, 1);
}

TEST_F(RSPTest, ProjectionLoadIsSplitOnlyWhenNeitherPerspectiveNorOrthographic) {
    // M[3][3] 0: a pure perspective keeps an identity view.
    loadMatrix(perspective(), Projection | Load);
    EXPECT_EQ(rsp().viewMatrixStack[0], float4x4::identity());
    EXPECT_EQ(rsp().projMatrixStack[0], perspective());
    EXPECT_EQ(rsp().projectionType(), Kova::Projection::Perspective);

    // M[3][3] 1: orthographic, also kept whole.
    const float4x4 ortho{{0.5f, 0, 0, 0}, {0, 0.5f, 0, 0}, {0, 0, 0.25f, 0}, {0, 0, 0, 1}};
    loadMatrix(ortho, Projection | Load);
    EXPECT_EQ(rsp().viewMatrixStack[0], float4x4::identity());
    EXPECT_EQ(rsp().projectionType(), Kova::Projection::Orthographic);

    // A turned and moved view multiplied into a perspective: M[3][3] is -0.5, so it is split.
    const float4x4 turned{{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0.5f, 1}};
    const float4x4 combined = Kova::mul(turned, perspective());
    loadMatrix(combined, Projection | Load);
    float4x4 view;
    float4x4 projection;
    // The expected parts come from splitViewProjection itself, so this checks that the load uses
    // that split rather than checking particular numbers.
    Kova::splitViewProjection(rsp().viewProjMatrixStack[0], view, projection);
    EXPECT_EQ(rsp().viewMatrixStack[0], view);
    EXPECT_EQ(rsp().projMatrixStack[0], projection);
    EXPECT_NE(rsp().viewMatrixStack[0], float4x4::identity());
    EXPECT_EQ(rsp().projectionChanged, 1);
    // The address of the last projection load is kept; loadMatrix defaults to MatrixAddress.
    EXPECT_EQ(rsp().projMatrixPhysicalAddress[0], MatrixAddress);
}

TEST_F(RSPTest, ProjectionMultiplyByTranslationGoesToTheView) {
    loadMatrix(perspective(), Projection | Load);
    // Without Load the record multiplies the current projection; a pure translation is kept on the
    // view side and the perspective part stays as it was.
    loadMatrix(translation(3, 4, 5), Projection);
    EXPECT_EQ(rsp().viewMatrixStack[0], translation(3, 4, 5));
    EXPECT_EQ(rsp().projMatrixStack[0], perspective());
    expectMatrixNear(rsp().viewProjMatrixStack[0], Kova::mul(translation(3, 4, 5), perspective()));

    // A non-affine multiply (and the identity) change the projection part.
    const float4x4 scale{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}};
    loadMatrix(scale, Projection);
    EXPECT_EQ(rsp().viewMatrixStack[0], translation(3, 4, 5));
    EXPECT_EQ(rsp().projMatrixStack[0], Kova::mul(scale, perspective()));
}

TEST_F(RSPTest, InsertMatrixTargetsByOffset) {
    loadMatrix(float4x4::identity(), Projection | Load);
    rsp().projectionChanged = 0;
    // -64 as a 16-bit field: the integer halves of view-projection elements (0, 0) and (0, 1).
    rsp().insertMatrix(uint16_t(-64), 0x00050007u);
    EXPECT_EQ(rsp().viewProjMatrixStack[0][0].x, 5.0f);
    EXPECT_EQ(rsp().viewProjMatrixStack[0][0].y, 7.0f);
    EXPECT_EQ(rsp().projectionChanged, 1);
    EXPECT_EQ(rsp().invViewProjValid, 0);

    // Fraction halves of the modelview top's (3, 2) and (3, 3); offsets above 191 do nothing.
    loadMatrix(float4x4::identity(), Load);
    // -68: the modelview top starts at -128, its fraction halves 32 further on, and element 14,
    // (3, 2), 28 beyond that. The high half 0x8000 makes (3, 2) 0.5; the low half 0x4000 adds 0.25
    // to the identity's 1 at (3, 3).
    rsp().insertMatrix(uint16_t(-128 + 32 + 28), 0x80004000u);
    EXPECT_EQ(rsp().modelMatrixStack[0][3].z, 0.5f);
    EXPECT_EQ(rsp().modelMatrixStack[0][3].w, 1.25f);
    rsp().insertMatrix(uint16_t(64), 0xFFFFFFFFu);
    EXPECT_EQ(rsp().modelViewProjForced, 0);
}

TEST_F(RSPTest, SegmentedAddressesAndExtendedAddressing) {
    rsp().setSegment(6, 0x00123450);
    // Segment 6 base 0x00123450 plus offset 0x104 gives 0x00123554. The masked form drops the low
    // bits to 0x00123550, and without extended addressing the top bit of 0x86000104 is ignored.
    EXPECT_EQ(rsp().fromSegmented(0x06000104), 0x00123554u);
    EXPECT_EQ(rsp().fromSegmentedMasked(0x06000104), 0x00123550u);
    EXPECT_EQ(rsp().fromSegmentedMasked(0x86000104), 0x00123550u);

    state->setExtendedAddressing(true);
    // With extended addressing, an address with its top bits set is returned as it is, not looked
    // up as a segment.
    EXPECT_EQ(rsp().fromSegmented(0x86000104), 0x86000104u);
    // A direct address stays within the readable 512 MiB of the image.
    EXPECT_EQ(rsp().fromSegmentedMasked(0x81234564), 0x01234564u);
    EXPECT_EQ(rsp().fromSegmentedMasked(0xE0000008), 0x00000008u);
    EXPECT_EQ(rsp().fromSegmentedMasked(0x06000104), 0x00123550u);
}

TEST_F(RSPTest, IgnoredIndicesAndClampedLightCount) {
    putLight(LightAddress, 0xFF0000, 0, 127, 0);
    const uint32_t before = rsp().clipRatios[3];
    // Each call uses an index just past its table: light 8, colour 9, clip ratio 4 and override 2.
    // None of them changes state.
    rsp().setLight(8, LightAddress);
    rsp().setLightColor(9, 0x11223344);
    rsp().setClipRatio(4, 7);
    rsp().setVertexOverride(true, 2, 0x1000, 0x2000);
    EXPECT_EQ(rsp().lightsChanged, 0);
    EXPECT_EQ(uint32_t(rsp().clipRatios[3]), before);
    EXPECT_EQ(rsp().viewportChanged, 0);
    EXPECT_EQ(rsp().vertexOverrideEnabled[0] + rsp().vertexOverrideEnabled[1], 0);

    // 12 is clamped to 7, and 0x103 gives 3, so only the low byte is read before clamping.
    rsp().setLightCount(12);
    EXPECT_EQ(rsp().lightCount, 7);
    rsp().setLightCount(0x103);
    EXPECT_EQ(rsp().lightCount, 3);
}

TEST_F(RSPTest, DirectReadsThatWouldLeaveTheImageAreSkipped) {
    setUpCamera();
    state->setExtendedAddressing(true);
    const float4x4 before = rsp().modelMatrixStack[0];
    // Cleared after setUpCamera so that only the skipped reads below could set them.
    rsp().modelViewProjChanged = 0;
    rsp().viewportChanged = 0;
    // The last 8 bytes of the readable 512 MiB hold no whole matrix, light or vertex run.
    rsp().setMatrix(0x9FFFFFF8, Load);
    rsp().forceMatrix(0x9FFFFFF8);
    rsp().setExtendedViewMatrix(0x9FFFFFF8);
    rsp().setLight(0, 0x9FFFFFF8);
    rsp().setViewport(0x9FFFFFF8);
    rsp().setVertex(0x9FFFFFF0, 2, 0);
    rsp().setVertexWithVelocity(0x9FFFFFF0, 1, 0);
    rsp().setVertexColorIndexed(0x9FFFFFF8, 1, 0);
    EXPECT_EQ(rsp().modelMatrixStack[0], before);
    EXPECT_EQ(rsp().modelViewProjChanged + rsp().modelViewProjForced + rsp().lightsChanged, 0);
    EXPECT_EQ(rsp().extendedViewMatrix, float4x4::identity());
    EXPECT_EQ(rsp().viewportChanged, 0);
    EXPECT_EQ(data().vertexCount(), 0u);
    EXPECT_TRUE(data().velFloats.empty());
}

TEST_F(RSPTest, LookAtIsNormalisedUnlessZero) {
    putLight(LightAddress, 0, 0, 0, 0);
    rsp().setLookAt(0, LightAddress);
    // A zero vector stays zero instead of being divided by its zero length.
    EXPECT_EQ(rsp().lookAtX, Kova::float3(0, 0, 0));
    putLight(LightAddress, 0, 3, 0, -4);
    // (3, 0, -4) has length 5, so the stored axis is (0.6, 0, -0.8); the -4 byte is read as
    // signed.
    rsp().setLookAt(1, LightAddress);
    EXPECT_NEAR(rsp().lookAtY.x, 0.6f, 1e-6f);
    EXPECT_NEAR(rsp().lookAtY.z, -0.8f, 1e-6f);
}

// Vertices.

TEST_F(RSPTest, VertexLoadBoundsAtTheEndOfTheCache) {
    setUpCamera();
    putEightVertices();
    // Slots 250 to 256 would need a 257th entry, so the whole load is dropped. Six vertices fill
    // 250 to 255 exactly, and slot 255 points at the sixth new vertex.
    rsp().setVertex(VertexAddress, 7, 250);
    EXPECT_EQ(data().vertexCount(), 0u);
    rsp().setVertex(VertexAddress, 6, 250);
    EXPECT_EQ(data().vertexCount(), 6u);
    EXPECT_EQ(rsp().indices[255], 5u);
    // Three position floats and three velocity floats per vertex, and one float4 screen position
    // each.
    EXPECT_EQ(data().posFloats.size(), 18u);
    EXPECT_EQ(data().velFloats.size(), 18u);
    EXPECT_EQ(data().screenPosFloats.size(), 6u);
}

TEST_F(RSPTest, LoadsShareTransformsAndComputeScreenPositions) {
    setUpCamera();
    putEightVertices();
    rsp().setTexture(0, 0, 1, 0x8000, 0x4000);
    // The second load fills slots 4 to 7 under the same matrices, so it adds no transform records.
    rsp().setVertex(VertexAddress, 4, 0);
    rsp().setVertex(VertexAddress + 64, 4, 4);

    // One world and one view-projection record after the defaults, shared by both loads.
    ASSERT_EQ(data().worldTransforms.size(), 2u);
    ASSERT_EQ(data().viewProjTransforms.size(), 2u);
    EXPECT_EQ(data().worldTransforms[1], float4x4::identity());
    EXPECT_EQ(data().viewProjTransforms[1], perspective());
    EXPECT_EQ(data().worldTransformVertexIndices[1], 0u);
    for (uint32_t v = 0; v < 8; v++) {
        EXPECT_EQ(data().worldIndices[v], 1u);
        EXPECT_EQ(data().viewProjIndices[v], 1u);
    }
    EXPECT_EQ(workload().addressMap.count(MatrixAddress), 1u);
    EXPECT_EQ(workload().addressMap.count(MatrixAddress + 0x100), 1u);

    // (10, 10, -20): clip (10, 10, 18, 20), screen (0.5, -0.5, 0.9) x (160, 120, 0.5) + (160, 120, 0.5).
    EXPECT_EQ(data().triPosFloats[2], float4(10, 10, 18, 20));
    EXPECT_EQ(data().screenPosFloats[2], float4(240, 60, 0.95f, 0));
    // Texture coordinates: s x sc x 2^-21 (vertex 2: s 64, t 128).
    EXPECT_EQ(data().tcFloats[4], 64.0f * 0x8000 / 2097152.0f);
    EXPECT_EQ(data().tcFloats[5], 128.0f * 0x4000 / 2097152.0f);
    EXPECT_EQ(data().colBytes[8], 0x10);
    EXPECT_EQ(data().colBytes[11], 0x42);
}

TEST_F(RSPTest, LightsAreRecordedWithTheAmbientSlot) {
    setUpCamera();
    putEightVertices();
    gbi.pointLighting = true;
    putLight(LightAddress, 0xFF8000, 0, 127, 0);
    putLight(LightAddress + 16, 0x00FF00, 0, 0, 0, 0);
    putLight(LightAddress + 32, 0x404040, 0, 0, 0);
    rsp().setLight(0, LightAddress);
    rsp().setLight(1, LightAddress + 16);
    rsp().setLight(2, LightAddress + 32);
    // Two lights are counted; slot 2, just after them, is the ambient one and is recorded too, so
    // each vertex gets three entries.
    rsp().setLightCount(2);
    rsp().setGeometryMode(Lighting | Kova::RSP::GeometryPointLighting);
    rsp().setVertex(VertexAddress, 2, 0);

    ASSERT_EQ(data().rspLights.size(), 3u);
    EXPECT_EQ(data().rspLights[0].posDir, Kova::float3(0, 127, 0));
    EXPECT_EQ(data().rspLights[0].col, Kova::float3(1.0f, 128 / 255.0f, 0));
    // A point light whose kc is 0 is directional.
    EXPECT_EQ(data().rspLights[1].kc, 0u);
    EXPECT_EQ(data().rspLights[2].col.x, 64 / 255.0f);
    EXPECT_EQ(data().lightIndices[0], 0u);
    EXPECT_EQ(data().lightCounts[1], 3u);
    EXPECT_NE(state->pendingAttributes & bit(DrawAttribute::Lights), 0u);

    // A point light with kc set keeps its position and factors.
    putLight(LightAddress + 16, 0x00FF00, 0, 0, 0, 5);
    // The half at +8 overwrites the direction bytes with position x 100, and byte +14 gives kq.
    putHalf(LightAddress + 16 + 8, 100);
    putByte(LightAddress + 16 + 14, 9);
    rsp().setLight(1, LightAddress + 16);
    // The reload appends three more lights, so the new vertices' lights start at entry 3 and light
    // 1 of this set is entry 4.
    rsp().setVertex(VertexAddress, 2, 0);
    ASSERT_EQ(data().rspLights.size(), 6u);
    EXPECT_EQ(data().rspLights[4].posDir.x, 100.0f);
    EXPECT_EQ(data().rspLights[4].kc, 5u);
    EXPECT_EQ(data().rspLights[4].kq, 9u);
    EXPECT_EQ(data().lightIndices[2], 3u);
}

TEST_F(RSPTest, TextureGenerationStoresTheScales) {
    setUpCamera();
    putEightVertices();
    rsp().setTexture(0, 0, 1, 0x07C0, 0x0800);
    rsp().setGeometryMode(Lighting | Kova::RSP::GeometryTextureGen | Kova::RSP::GeometryTextureGenLinear);
    rsp().setVertex(VertexAddress, 3, 0);
    // With texture generation the stored coordinates are the two texture scales, not s and t, and
    // the three vertices share one look-at record.
    for (uint32_t v = 0; v < 3; v++) {
        EXPECT_EQ(data().tcFloats[2 * v], float(0x07C0));
        EXPECT_EQ(data().tcFloats[2 * v + 1], float(0x0800));
        EXPECT_EQ(data().lookAtIndices[v], 3u);
    }
    EXPECT_EQ(data().rspLookAt.size(), 1u);
}

TEST_F(RSPTest, ForcedMatrixGivesWorldTimesInverseViewProjection) {
    setUpCamera();
    putEightVertices();
    const float4x4 forced{{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, -1, -1}, {1, 2, -2, 0}};
    putFixedMatrix(MatrixAddress + 0x200, forced);
    rsp().setVertex(VertexAddress, 1, 0);
    // The force comes after one vertex is loaded, so that vertex keeps world record 1 and the next
    // load adds record 2.
    rsp().forceMatrix(MatrixAddress + 0x200);
    rsp().setVertex(VertexAddress, 1, 1);
    ASSERT_EQ(data().worldTransforms.size(), 3u);
    // The world record is forced times the inverse of the view-projection, so multiplying it back
    // by the perspective gives forced; the clip position is the raw vertex times forced.
    expectMatrixNear(data().worldTransforms[2], Kova::mul(forced, Kova::inverse(perspective())));
    expectMatrixNear(Kova::mul(data().worldTransforms[2], perspective()), forced);
    EXPECT_EQ(data().triPosFloats[1], Kova::mul(float4(-10, -10, -20, 1), forced));
}

TEST_F(RSPTest, OverridesReplacePositionsAndSkipReadsOutsideTheImage) {
    setUpCamera();
    putEightVertices();
    const float replacement[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(rdram + 0x40000 + 12, replacement, sizeof(replacement));
    // Vertex 1 of the array is element 1 of the floats (three per vertex).
    rsp().setVertexOverride(true, 0, 0x40000, VertexAddress);
    // The two vertices read from the record at +16 take the six floats stored at 0x40000 + 12 as
    // their positions.
    rsp().setVertex(VertexAddress + 16, 2, 0);
    EXPECT_EQ(data().posFloats[0], 1.0f);
    EXPECT_EQ(data().posFloats[5], 6.0f);

    // A base far above the loaded address makes the offset wrap: the read is skipped.
    state->setExtendedAddressing(true);
    rsp().setVertexOverride(true, 1, 0x9FFFFFF0, VertexAddress);
    rsp().setVertexOverride(false, 0, 0, 0);
    rsp().setVertex(VertexAddress + 16, 1, 0);
    // With slot 0 turned off the position comes from memory (vertex 1's x is 10), and nothing from
    // the wrapped base appears, so the velocity stays 0.
    EXPECT_EQ(data().velFloats[6], 0.0f);
    EXPECT_EQ(data().posFloats[6], 10.0f);
}

TEST_F(RSPTest, VelocityLoadAppendsOneVelocityPerVertex) {
    setUpCamera();
    putVertex(VertexAddress, 10, 20, -30);
    putHalf(VertexAddress + 16, 7);
    putHalf(VertexAddress + 18, 20);
    putHalf(VertexAddress + 20, -35);
    putVertex(VertexAddress + 24, 1, 1, -1);
    // Records are 24 bytes: the vertex, then three halves. The expected velocity is the position
    // minus those halves: 10 - 7 = 3 and -30 - (-35) = 5.
    rsp().setVertexWithVelocity(VertexAddress, 2, 0);
    ASSERT_EQ(data().velFloats.size(), data().posFloats.size());
    EXPECT_EQ(data().velFloats[0], 3.0f);
    EXPECT_EQ(data().velFloats[2], 5.0f);
    EXPECT_EQ(data().posFloats[3], 1.0f);
}

// Triangles.

TEST_F(RSPTest, CullingWindingAndBounds) {
    setUpCamera();
    putEightVertices();
    rsp().setVertex(VertexAddress, 8, 0);

    // With both cull bits the triangle is neither counted nor indexed.
    rsp().setGeometryMode(CullFront | CullBack);
    rsp().drawTriangle(0, 1, 2);
    EXPECT_EQ(state->drawCall.triangleCount, 0u);
    EXPECT_TRUE(data().faceIndices.empty());

    rsp().clearGeometryMode(CullBack);
    rsp().drawTriangle(0, 1, 2);
    // With only the front bit left the triangle is kept, and its indices are stored in reverse
    // order.
    EXPECT_EQ(data().faceIndices, (std::vector<uint32_t>{2, 1, 0}));

    // Screen y grows downwards: with culling on, a triangle whose screen corners turn the
    // other way, here (2, 1, 0) and (0, 3, 2), is recorded and counted but leaves the bounds alone.
    rsp().modifyGeometryMode(0, CullBack);
    Kova::FramebufferPair& pair = workload().currentFramebufferPair();
    // Screen corners are vertex 0 (80, 180), 1 (240, 180), 2 (240, 60) and 3 (80, 60); after (0,
    // 3, 2) the rect is still empty.
    rsp().drawTriangle(0, 3, 2);
    EXPECT_EQ(state->drawCall.triangleCount, 1u);
    EXPECT_TRUE(pair.drawColorRect.isInverted());
    rsp().drawTriangle(0, 1, 2);
    EXPECT_EQ(state->drawCall.triangleCount, 2u);
    // Corners (80, 180), (80, 60), (240, 60) in quarter pixels.
    EXPECT_EQ(pair.drawColorRect, Kova::QuarterPixelRect(320, 240, 960, 720));
    EXPECT_TRUE(pair.drawDepthRect.isInverted());
    // The scissor rect covers the full 320 x 240 in quarter pixels, and no depth bounds are
    // recorded here.
    EXPECT_EQ(pair.scissorRect, Kova::QuarterPixelRect(0, 0, 1280, 960));
}

TEST_F(RSPTest, CornersWithoutFiniteScreenPositionsStayOutOfBounds) {
    setUpCamera();
    // z 0 gives w 0, so this corner has no finite screen position. The bounds come only from
    // vertices 1 (80, 180) and 2 (80, 60), a rect of zero width at x 80.
    putVertex(VertexAddress, 10, 10, 0); // w 0
    putVertex(VertexAddress + 16, -10, -10, -20);
    putVertex(VertexAddress + 32, -10, 10, -20);
    rsp().setVertex(VertexAddress, 3, 0);
    rsp().drawTriangle(0, 1, 2);
    EXPECT_EQ(workload().currentFramebufferPair().drawColorRect, Kova::QuarterPixelRect(320, 240, 320, 720));
    // A triangle made only of that corner adds nothing to the bounds but is still counted.
    rsp().drawTriangle(0, 0, 0);
    EXPECT_EQ(workload().currentFramebufferPair().drawColorRect, Kova::QuarterPixelRect(320, 240, 320, 720));
    EXPECT_EQ(state->drawCall.triangleCount, 2u);
}

TEST_F(RSPTest, ModifyVertexClonesOnlyUsedSlots) {
    setUpCamera();
    putEightVertices();
    rsp().setVertex(VertexAddress, 4, 0);
    // No triangle uses slot 3 yet, so the colour at offset 16 is written in place and no vertex is
    // added.
    rsp().modifyVertex(3, 16, 0xAABBCCDD);
    EXPECT_EQ(data().vertexCount(), 4u);
    EXPECT_EQ(data().colBytes[12], 0xAA);

    rsp().drawTriangle(0, 1, 2);
    // Slot 1 is now used by a triangle, so the edit clones it to vertex 4 and points the slot
    // there. Vertex 1 keeps 0x10, and the arrays grow by one vertex.
    rsp().modifyVertex(1, 16, 0x01020304);
    ASSERT_EQ(data().vertexCount(), 5u);
    EXPECT_EQ(rsp().indices[1], 4u);
    EXPECT_EQ(data().colBytes[4 * 4], 0x01);
    EXPECT_EQ(data().colBytes[1 * 4], 0x10);
    EXPECT_EQ(data().posFloats.size(), 15u);
    EXPECT_EQ(data().screenPosFloats.size(), 5u);
    // The clone is not used yet: a second edit changes it in place.
    rsp().modifyVertex(1, 24, 0x00280014);
    rsp().modifyVertex(1, 28, 0x00018000);
    rsp().modifyVertex(1, 20, 0x00400020);
    rsp().modifyVertex(300, 16, 0);
    EXPECT_EQ(data().vertexCount(), 5u);
    EXPECT_EQ(data().screenPosFloats[4], float4(10, 5, 1.5f, 0));
    EXPECT_EQ(data().modifyPosUints, (std::vector<uint32_t>{8, 0x00280014, 9, 0x00018000}));
    EXPECT_EQ(data().tcFloats[8], 2.0f);
    EXPECT_EQ(data().tcFloats[9], 1.0f);
}

TEST_F(RSPTest, DepthBranches) {
    setUpCamera();
    putEightVertices();
    rsp().setVertex(VertexAddress, 1, 0);
    const Kova::GBICommand* start = reinterpret_cast<const Kova::GBICommand*>(rdram + 0x5000);
    // A taken branch leaves the cursor one command before 0x6000.
    const Kova::GBICommand* target = reinterpret_cast<const Kova::GBICommand*>(rdram + 0x6000) - 1;
    // Vertex 0: screen z 0.95 (x 1024 = 972.8), clip w 20.
    struct Case {
        bool w;
        uint16_t index;
        uint32_t value;
        bool taken;
    } cases[] = {{false, 0, 973u << 16, true}, {false, 0, 972u << 16, false},   {true, 0, 21, true},
                 {true, 0, 20, false},         {false, 256, 0xFFFFFFFF, false}, {true, 300, 0xFFFFFFFF, false}};
    // 973 in the high half is above 972.8 and branches, 972 does not. A w value must be above 20:
    // 21 branches, 20 does not. Indices 256 and 300 lie outside the slots and do not branch.
    for (const Case& c : cases) {
        const Kova::GBICommand* cursor = start;
        const bool taken =
            c.w ? rsp().branchW(0x6000, c.index, c.value, cursor) : rsp().branchZ(0x6000, c.index, c.value, cursor);
        EXPECT_EQ(taken, c.taken) << c.w << " " << c.value;
        EXPECT_EQ(cursor, c.taken ? target : start);
    }
    // The command set's switch and the enhancement's each take every branch.
    for (const bool command : {true, false}) {
        // Either the command set's switch or the enhancement flag makes a value-0 branch, which
        // would otherwise fail, go to the target.
        rsp().setForceBranch(command);
        state->context.enhancementConfig->forceBranch = !command;
        for (const bool w : {false, true}) {
            const Kova::GBICommand* cursor = start;
            EXPECT_TRUE(w ? rsp().branchW(0x6000, 0, 0, cursor) : rsp().branchZ(0x6000, 0, 0, cursor))
                << command << " " << w;
            EXPECT_EQ(cursor, target);
        }
    }
}

TEST_F(RSPTest, VertexTestBracketsMakeOneTriangleCallsWithTheMode) {
    setUpCamera();
    putEightVertices();
    rsp().setVertex(VertexAddress, 4, 0);
    // The bracket adds a one-triangle call of degenerate index 2 on each side: mode 1 before and
    // mode 2 after the ordinary call with mode 0.
    rsp().vertexTestZ(2);
    rsp().drawTriangle(0, 1, 2);
    rsp().endVertexTestZ();
    state->finishDrawCall();
    const Kova::Projection& projection = workload().currentFramebufferPair().lastProjection();
    ASSERT_EQ(projection.drawCallCount, 3u);
    EXPECT_EQ(projection.drawCalls[0].vertexTestZ, 1);
    EXPECT_EQ(projection.drawCalls[0].vertexTestZIndex, 2u);
    EXPECT_EQ(projection.drawCalls[1].vertexTestZ, 0);
    EXPECT_EQ(projection.drawCalls[2].vertexTestZ, 2);
    EXPECT_EQ(workload().vertexTestZIndexCount, 3u);
    EXPECT_EQ(data().faceIndices, (std::vector<uint32_t>{2, 2, 2, 0, 1, 2, 2, 2, 2}));
}

// Matrix groups and extended transforms.

TEST_F(RSPTest, MatrixGroupsAreRecordedAndEditedByAddress) {
    setUpCamera();
    putEightVertices();
    // Group 7 is recorded with the next vertex load as transform group 1, and the world transform
    // points at it.
    rsp().setMatrixGroup(7, true, false, 1, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 1, false);
    rsp().setVertex(VertexAddress, 1, 0);
    ASSERT_EQ(data().transformGroups.size(), 2u);
    EXPECT_EQ(data().transformGroups[1].id, 7u);
    EXPECT_EQ(data().worldTransformGroups[1], 1u);

    // A second matrix from the same address, in a group that may not be edited.
    loadMatrix(translation(1, 0, 0), Load);
    rsp().setMatrixGroup(8, false, false, 1, 2, 2, 2, 2, 2, 0, 0, 2, 2, 1, 0, 0, false);
    rsp().setVertex(VertexAddress, 1, 1);
    ASSERT_EQ(workload().addressMap.count(MatrixAddress), 2u);

    // With the last argument true, the first value names a matrix address, and the groups loaded
    // from it are edited: group 1 takes position 3 and keeps id 7, while group 2 keeps position 2.
    rsp().setMatrixGroup(MatrixAddress, false, false, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 1, true);
    EXPECT_EQ(data().transformGroups[1].id, 7u);
    EXPECT_EQ(data().transformGroups[1].position, 3);
    EXPECT_EQ(data().transformGroups[2].position, 2);

    rsp().setMatrixGroup(9, true, true, 1, 2, 2, 2, 2, 2, 0, 0, 2, 2, 1, 0, 0, false);
    rsp().setMatrixGroup(9, true, true, 1, 2, 2, 2, 2, 2, 0, 0, 2, 2, 1, 0, 0, false);
    // Two pushes of group 9 and then a pop of 5 stop at depth 1 and flag the change.
    rsp().popMatrixGroup(5, true);
    EXPECT_EQ(rsp().projMatrixGroupStackSize, 1);
    EXPECT_EQ(rsp().projMatrixGroupChanged, 1);
}

TEST_F(RSPTest, ExtendedViewKeepsWorldTimesViewProjection) {
    setUpCamera();
    putEightVertices();
    loadMatrix(translation(5, 0, 0), Load);
    putFloatMatrix(0x7000, translation(0, 0, -3));
    rsp().setExtendedViewMatrix(0x7000);
    rsp().setVertex(VertexAddress, 1, 0);

    // The world includes the extended view, and the stored view is that matrix's inverse,
    // translation(0, 0, 3), so world times view-projection still equals model times perspective.
    const float4x4& world = data().worldTransforms.back();
    const float4x4& view = data().viewTransforms.back();
    expectMatrixNear(world, Kova::mul(translation(5, 0, 0), translation(0, 0, -3)));
    expectMatrixNear(view, translation(0, 0, 3));
    expectMatrixNear(Kova::mul(world, data().viewProjTransforms.back()),
                     Kova::mul(translation(5, 0, 0), perspective()));

    // The workload's submission puts the extended state back.
    state->fullSync();
    EXPECT_EQ(rsp().extendedViewMatrix, float4x4::identity());
    EXPECT_EQ(rsp().modelMatrixGroupStackSize, 1);
}

// Draw-call assembly.

TEST_F(RSPTest, CallsSplitOnlyOnAttributeChanges) {
    setUpCamera();
    putEightVertices();
    rsp().setVertex(VertexAddress, 8, 0);
    state->finishDrawCall();
    EXPECT_EQ(workload().drawCallCount, 0u);

    rsp().drawTriangle(0, 1, 2);
    rsp().drawTriangle(2, 3, 0);
    // Changing the geometry mode between triangles starts a second call, so the first two
    // triangles share a call.
    rsp().setGeometryMode(0x4);
    rsp().drawTriangle(4, 5, 6);
    state->finishDrawCall();
    Kova::FramebufferPair& pair = workload().currentFramebufferPair();
    ASSERT_EQ(pair.projectionCount, 1u);
    const Kova::Projection& projection = pair.lastProjection();
    ASSERT_EQ(projection.drawCallCount, 2u);
    EXPECT_EQ(projection.drawCalls[0].triangleCount, 2u);
    EXPECT_EQ(projection.drawCalls[0].attributes, bit(DrawAttribute::GeometryMode));
    EXPECT_EQ(projection.drawCalls[1].geometryMode & 0x4, 0x4u);
    EXPECT_EQ(projection.drawCalls[1].callIndex, 1u);
    EXPECT_EQ(projection.drawCalls[0].minWorldIndex, 1u);
    // The first call's smallest world index is record 1, and its cull mask is CullBoth's 0x3000.
    // Finishing resets the running call's minimum to 0xFFFF.
    EXPECT_EQ(projection.drawCalls[0].cullBothMask, CullFront | CullBack);
    EXPECT_EQ(state->drawCall.minWorldIndex, 0xFFFF);
}

TEST_F(RSPTest, CallGroupsRecordTheirStart) {
    setUpCamera();
    putEightVertices();
    rsp().setVertex(VertexAddress, 8, 0);
    // This triangle is call 0, outside the group, so the group starts at call 1 and spans the two
    // calls split by the mode change. The empty group 0x55 is not recorded.
    rsp().drawTriangle(0, 1, 2);
    state->beginCallGroup(0x1234);
    rsp().drawTriangle(0, 1, 2);
    rsp().setGeometryMode(0x4);
    rsp().drawTriangle(0, 1, 2);
    state->endCallGroup();
    state->beginCallGroup(0x55);
    state->endCallGroup();
    ASSERT_EQ(workload().callGroups.size(), 1u);
    const Kova::CallGroup& group = workload().callGroups[0];
    EXPECT_EQ(group.key, 0x1234u);
    EXPECT_EQ(group.callIndex, 1u);
    EXPECT_EQ(group.callCount, 2u);
    EXPECT_EQ(state->callGroup.key, 0u);
}

// A group still open at a full sync goes on in the next workload, counting only its calls.
TEST_F(RSPTest, ACallGroupOpenAtAFullSyncStartsOverInTheNextWorkload) {
    setUpCamera();
    putEightVertices();
    state->beginCallGroup(0x77);
    rsp().setVertex(VertexAddress, 8, 0);
    rsp().drawTriangle(0, 1, 2);
    rsp().setGeometryMode(0x4);
    rsp().drawTriangle(0, 1, 2);
    // The two calls made before fullSync go with the first workload. The group carries on in the
    // new one, starting at its call 0 and pair 0 with one call.
    state->fullSync();
    rsp().setVertex(VertexAddress, 8, 0);
    rsp().drawTriangle(0, 1, 2);
    state->endCallGroup();
    ASSERT_EQ(workload().callGroups.size(), 1u);
    const Kova::CallGroup& group = workload().callGroups[0];
    EXPECT_EQ(group.key, 0x77u);
    EXPECT_EQ(group.callCount, 1u);
    EXPECT_EQ(group.callIndex, 0u);
    EXPECT_EQ(group.framebufferPairIndex, 0u);
}

TEST_F(RSPTest, ClosingPairsUpdatesTheFramebufferTable) {
    setUpCamera();
    putEightVertices();
    rsp().setVertex(VertexAddress, 8, 0);
    // With this other mode the first pair records both a depth read and a depth write.
    rsp().setOtherMode(0, 0x30);
    rsp().drawTriangle(0, 3, 2);
    // Depth image changes: the pair ends and a new one opens.
    rsp().setDepthImage(DepthImage + 0x40000);
    rsp().drawTriangle(0, 3, 2);
    ASSERT_EQ(workload().pairCount, 2u);
    const Kova::FramebufferPair& first = workload().framebufferPairs[0];
    EXPECT_EQ(first.flushReason, uint32_t(Kova::FramebufferPair::DepthImageChanged));
    EXPECT_EQ(first.depthRead + first.depthWrite, 2);

    Kova::Framebuffer* color = state->framebufferManager.find(ColorImage);
    Kova::Framebuffer* depth = state->framebufferManager.find(DepthImage);
    ASSERT_NE(color, nullptr);
    ASSERT_NE(depth, nullptr);
    // Drawn down to row 180 of a 320-pixel 16-bit image.
    EXPECT_EQ(color->height, 180u);
    EXPECT_EQ(color->hashedBytes, 320u * 2 * 180);
    // Closing the first pair writes the colour image once, and closing the second at fullSync
    // brings the timestamp to 2.
    EXPECT_EQ(color->writeTimestamp, 1u);
    EXPECT_EQ(depth->fmt, 5);
    EXPECT_EQ(depth->writeTimestamp, 1u);
    EXPECT_EQ(first.colorNeedsLoad, 1);

    state->fullSync();
    const Kova::Workload& submitted = state->workloadQueue->workloads[0];
    EXPECT_EQ(submitted.framebufferPairs[1].flushReason, uint32_t(Kova::FramebufferPair::ProcessDisplayListsEnd));
    EXPECT_EQ(submitted.pairsClosed, 2u);
    // Same width and siz: the second pair's draw is not a change, and the height only grows.
    EXPECT_EQ(submitted.framebufferPairs[1].colorNeedsLoad, 0);
    EXPECT_EQ(color->writeTimestamp, 2u);
}

TEST_F(RSPTest, SyntheticFrame) {
    // Projection and modelview loads, a viewport, eight vertices, unlit and lit triangles.
    setUpCamera();
    putEightVertices();
    putLight(LightAddress, 0xFF0000, 0, 127, 0);
    putLight(LightAddress + 16, 0x202020, 0, 0, 0);
    rsp().setVertex(VertexAddress, 8, 0);
    rsp().drawTriangle(0, 1, 2);
    rsp().drawTriangle(2, 3, 0);
    rsp().setGeometryMode(Lighting);
    rsp().setLightCount(1);
    rsp().setLight(0, LightAddress);
    rsp().setLight(1, LightAddress + 16);
    rsp().setVertex(VertexAddress + 64, 4, 4);
    rsp().drawTriangle(4, 5, 6);
    rsp().drawTriangle(6, 7, 4);
    state->estimateSceneLights = true;
    state->fullSync();

    EXPECT_EQ(state->workloadQueue->writeCursor, 1u);
    const Kova::Workload& w = state->workloadQueue->workloads[0];
    EXPECT_EQ(w.workloadId, 1u);
    ASSERT_EQ(w.pairCount, 1u);
    const Kova::FramebufferPair& pair = w.framebufferPairs[0];
    EXPECT_EQ(pair.colorImageAddress, ColorImage);
    EXPECT_EQ(pair.depthImageAddress, DepthImage);
    ASSERT_EQ(pair.projectionCount, 1u);
    const Kova::Projection& projection = pair.projections[0];
    EXPECT_EQ(projection.type, uint32_t(Kova::Projection::Perspective));
    EXPECT_EQ(projection.transformsIndex, 1u);
    ASSERT_EQ(projection.drawCallCount, 2u);
    EXPECT_EQ(pair.drawCallCount, 2u);
    EXPECT_EQ(projection.drawCalls[0].triangleCount, 2u);
    EXPECT_EQ(projection.drawCalls[0].attributes, bit(DrawAttribute::GeometryMode) | bit(DrawAttribute::Lights));
    EXPECT_EQ(projection.drawCalls[1].triangleCount, 2u);
    EXPECT_EQ(projection.drawCalls[1].geometryMode & Lighting, Lighting);
    // The second load's slots 4 to 7 become draw-data vertices 8 to 11, after the first load's
    // eight.
    EXPECT_EQ(w.drawData.faceIndices, (std::vector<uint32_t>{0, 1, 2, 2, 3, 0, 8, 9, 10, 10, 11, 8}));
    EXPECT_EQ(w.drawData.worldTransforms.size(), 2u);
    EXPECT_EQ(w.drawData.viewProjTransforms.size(), 2u);
    // Unlit vertices get no lights; lit ones get the one counted light plus the ambient light in
    // slot 1.
    EXPECT_EQ(w.drawData.lightCounts[0], 0u);
    EXPECT_EQ(w.drawData.lightCounts[8], 2u);
    ASSERT_EQ(w.drawData.rspLights.size(), 2u);
    EXPECT_EQ(w.drawData.rspLights[0].col, Kova::float3(1, 0, 0));
    EXPECT_EQ(w.drawData.rspLights[1].col.x, 32 / 255.0f);
    // With estimateSceneLights on, the projection gathers one directional light and one ambient
    // light.
    ASSERT_EQ(projection.lightGathering.directional.size(), 1u);
    EXPECT_EQ(projection.lightGathering.ambientCount, 1u);
    EXPECT_EQ(pair.drawColorRect, Kova::QuarterPixelRect(320, 240, 960, 720));

    // The next workload is begun with the overrides back at their defaults.
    const Kova::Workload& next = state->currentWorkload();
    EXPECT_EQ(next.pairCount, 0u);
    EXPECT_EQ(next.drawData.vertexCount(), 0u);
    EXPECT_EQ(state->gameFrameRate, 0xFFFF);
    EXPECT_EQ(state->screenOffset[0], 8092.0f);
}

TEST_F(RSPTest, FullSyncCarriesOverridesAndPendingOperations) {
    state->setGameFrameRate(30);
    // The offset is given in quarter pixels, so -4 and 8 are stored as -1 and 2.
    state->setScreenOffset(-4, 8);
    EXPECT_EQ(state->screenOffset[0], -1.0f);
    EXPECT_EQ(state->screenOffset[1], 2.0f);
    state->setDitherNoiseStrength(0.5f);
    state->framebufferDiscards.push_back(0x1000);
    // The settings and the pending discard go with this workload. Nothing is drawn, yet it gets
    // one pair holding the discard; the state's list is emptied and the dither strength returns to
    // 1.
    state->fullSync();
    const Kova::Workload& w = state->workloadQueue->workloads[0];
    EXPECT_EQ(w.frameRate, 30u);
    EXPECT_EQ(w.ditherNoiseStrength, 0.5f);
    EXPECT_EQ(w.screenOffset[1], 2.0f);
    ASSERT_EQ(w.pairCount, 1u);
    EXPECT_EQ(w.framebufferPairs[0].framebufferDiscards, std::vector<uint32_t>{0x1000});
    EXPECT_TRUE(state->framebufferDiscards.empty());
    EXPECT_EQ(state->ditherNoiseStrength, 1.0f);

    // Nothing drawn: still handed over, without pairs.
    state->fullSync();
    EXPECT_EQ(state->workloadQueue->workloads[1].pairCount, 0u);
    // Ids count up per workload, and the frame rate set earlier is not carried into the second
    // one.
    EXPECT_EQ(state->workloadQueue->workloads[1].workloadId, 2u);
    EXPECT_EQ(state->workloadQueue->workloads[1].frameRate, 0u);
}

TEST_F(RSPTest, SceneLightEstimate) {
    Kova::LightGathering gathering;
    // With nothing gathered, the diffuse colour is the strength 1.5 times (0.8, 0.7, 0.6), the
    // light sits 25000 away along a direction whose x is 0.5 over sqrt(1.25), and the radius is
    // 1e11 as a float.
    Kova::SceneLight light = Kova::estimateSceneLight(gathering, 1.5f, 25000.0f);
    EXPECT_NEAR(light.diffuseColor.x, 1.2f, 1e-6f);
    EXPECT_NEAR(light.diffuseColor.y, 1.05f, 1e-6f);
    EXPECT_NEAR(light.diffuseColor.z, 0.9f, 1e-6f);
    EXPECT_NEAR(light.position.x, 25000.0f * 0.5f / std::sqrt(1.25f), 0.01f);
    EXPECT_EQ(light.attenuationRadius, 99999997952.0f);
    EXPECT_EQ(light.groupBits, 1u);

    putLight(LightAddress, 0xFF0000, 10, 20, 30);
    putLight(LightAddress + 16, 0x00FF00, 10, 20, 30);
    putLight(LightAddress + 32, 0x000000, 1, 0, 0);
    for (uint32_t i = 0; i < 3; i++) {
        rsp().setLight(i, LightAddress + 16 * i);
        // The two coloured lights are gathered and the black third one is not.
        gathering.addDirectional(*state, i, false);
    }
    ASSERT_EQ(gathering.directional.size(), 2u);
    EXPECT_EQ(gathering.directional[0].weight, 2.0f);
    light = Kova::estimateSceneLight(gathering, 1.0f, 100.0f);
    // A red and a green light along the same direction average to (0.5, 0.5, 0), and the direction
    // is the raw bytes over 127.
    EXPECT_EQ(light.diffuseColor, Kova::float3(0.5f, 0.5f, 0));
    EXPECT_EQ(light.direction, Kova::float3(10 / 127.0f, 20 / 127.0f, 30 / 127.0f));
    EXPECT_EQ(Kova::formatString("Pair %u", 3u), "Pair 3");
    EXPECT_EQ(Kova::formatString("%s", ""), "");
}

} // namespace
