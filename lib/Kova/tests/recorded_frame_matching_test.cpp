// Two game frames recorded through the RSP and submitted by the state's flush, then matched:
// an object in matrix group 5 that moved and turned pairs by its id, its moved vertex gets a
// velocity, and a matrix in no group (id 0) is never paired.
#include "rsp_fixture.h"

#include <kova/frame_matching.h>

namespace {

using Kova::float4x4;
using kova_test::RSPTest;

class RecordedMatchTest : public RSPTest {
protected:
    static float4x4 placed(float angle, float x) {
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        return {{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {x, 0, 0, 1}};
    }

    // One frame: the object of group 5 (vertex velocities on) at `angle` and `x`, then a
    // square in group 0 that does not move.
    void recordFrame(float angle, float x, int vertexShift) {
        setUpCamera();
        putEightVertices();
        putVertex(VertexAddress, -10 + vertexShift, -10, -20);
        rsp().setMatrixGroup(5, true, false, 1, 2, 2, 2, 2, 2, 1, 0, 2, 2, 0, 0, 0, false);
        loadMatrix(placed(angle, x), Load);
        rsp().setVertex(VertexAddress, 4, 0);
        rsp().drawTriangle(0, 1, 2);
        rsp().drawTriangle(0, 2, 3);
        rsp().popMatrixGroup(1, false);
        rsp().setMatrixGroup(0, true, false, 1, 2, 2, 2, 2, 2, 0, 0, 2, 2, 0, 0, 0, false);
        loadMatrix(translation(0, 5, 0), Load, MatrixAddress + 0x40);
        rsp().setVertex(VertexAddress + 64, 4, 4);
        rsp().drawTriangle(4, 5, 6);
        rsp().popMatrixGroup(1, false);
        state->fullSync();
    }
};

TEST_F(RecordedMatchTest, AGroupedObjectPairsByIdAndItsVerticesGetVelocities) {
    // Three frames: a workload's id map is built when it is matched as the current one, so
    // the first frame's transforms are found by id only from the third frame on.
    uint32_t slots[3];
    const float angles[3] = {0.0f, 0.3f, 0.6f};
    const int shifts[3] = {0, 3, 5};
    for (int frame = 0; frame < 3; frame++) {
        slots[frame] = state->workloadQueue->writeCursor;
        recordFrame(angles[frame], float(frame) * 2.0f, shifts[frame]);
    }
    const uint32_t previousSlot = slots[1];
    const uint32_t currentSlot = slots[2];

    Kova::WorkloadRing& ring = state->workloadQueue->workloads;
    Kova::FrameMatchState states[2];
    bool uploads = false, tiles = false, lookAts = false;
    for (int frame = 0; frame < 3; frame++) {
        Kova::FrameMatchState& current = states[frame % 2];
        current.groupProjections(ring, &slots[frame], 1);
        current.matchPrevious(nullptr, ring, states[(frame + 1) % 2], nullptr, uploads, tiles, lookAts);
    }

    const Kova::Workload& current = ring[currentSlot];
    const Kova::DrawData& d = current.drawData;
    uint32_t object = 0;
    uint32_t square = 0;
    for (uint32_t t = 0; t < d.worldTransforms.size(); t++) {
        const uint32_t id = d.transformGroups[d.worldTransformGroups[t]].id;
        object = id == 5 ? t : object;
        square = id == 0 ? t : square;
    }
    ASSERT_NE(object, 0u);
    ASSERT_NE(square, 0u);
    const Kova::WorkloadMatch& rec = states[0].workloadMatches[currentSlot];
    ASSERT_EQ(rec.valid, 1);
    EXPECT_EQ(rec.prevWorkloadIndex, previousSlot);
    EXPECT_EQ(rec.worldTransforms[object].matched, 1);
    EXPECT_EQ(rec.worldTransforms[object].prevIndex, object);
    EXPECT_EQ(rec.worldTransforms[square].matched, 0);
    // Its first vertex moved 2 along x in the object's own space.
    const uint32_t firstVertex = d.worldTransformVertexIndices[object];
    EXPECT_EQ(d.velFloats[3 * firstVertex], 2.0f);
    // The next vertex did not move.
    EXPECT_EQ(d.velFloats[3 * firstVertex + 3], 0.0f);
    EXPECT_TRUE(uploads);
    // The perspective projection of the frame pairs with the previous one's, its view too.
    ASSERT_EQ(states[0].perspectiveGroups.size(), 1u);
    const uint32_t v = current.framebufferPairs[0].projections[0].transformsIndex;
    EXPECT_EQ(rec.viewTransforms[v].matched, 1);
}

} // namespace
