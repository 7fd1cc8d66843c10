#pragma once
// GPU vertex processing: the compute passes that turn a workload's raw vertex attributes
// into screen positions, texture coordinates and colours (RSPProcessor, with the vertex
// modifications applied afterwards), and into world positions, normals and velocities for
// frame interpolation (RSPWorld). Each `prepare` covers the vertices added since the last
// one and advances the output buffers' write offsets past them; `recordCommandList`
// records what the last `prepare` left.
#include <array>
#include <cstdint>
#include <memory>

#include <kova/descriptor_sets.h>
#include <kova/workload.h>

namespace Kova {

class RenderWorker;
class ShaderLibrary;

// The draw-buffer slots of a workload that the vertex passes read.
namespace DrawBufferSlot {
constexpr uint32_t Positions = 0, Velocities = 1, TexCoords = 2, TexCoordVelocities = 3, ColorsOrNormals = 4,
                   ViewProjIndices = 5, WorldIndices = 6, FogIndices = 7, LightIndices = 8, LightCounts = 9,
                   LookAtIndices = 10, ModifyPositions = 12, Viewports = 19, Fog = 20, Lights = 21, LookAt = 22,
                   WorldTransforms = 23, ViewProjTransforms = 24, InvTWorldTransforms = 25, PrevWorldTransforms = 26;
}

// The output-buffer slots the vertex passes write.
namespace OutputBufferSlot {
constexpr uint32_t ScreenPositions = 0, TexCoords = 1, Colors = 2, WorldPositions = 3, WorldNormals = 4,
                   WorldVelocities = 5, VertexTestZIndices = 6;
}

using DrawBuffers = std::array<BufferPair, Workload::DrawBufferCount>;
using OutputBuffers = std::array<OutputBuffer, Workload::OutputBufferCount>;

struct RSPPrepareParams {
    const DrawData* drawData = nullptr;
    DrawBuffers* drawBuffers = nullptr;
    OutputBuffers* outputBuffers = nullptr;
    // 1 - w and w for a displayed frame at w between the previous and the current workload
    // (0 and 1 without interpolation).
    float prevFrameWeight = 0.0f;
    float curFrameWeight = 1.0f;

    static RSPPrepareParams of(Workload& workload, float prevFrameWeight, float curFrameWeight) {
        return {&workload.drawData, &workload.drawBuffers, &workload.outputBuffers, prevFrameWeight, curFrameWeight};
    }
};

struct RSPProcessCB {
    uint32_t vertexStart = 0;
    uint32_t vertexCount = 0;
    float prevFrameWeight = 0.0f;
    float curFrameWeight = 1.0f;
};
static_assert(sizeof(RSPProcessCB) == 16);

struct RSPModifyCB {
    uint32_t modifyCount = 0;
};
static_assert(sizeof(RSPModifyCB) == 4);

using RSPWorldCB = RSPProcessCB;

// Groups of 64 threads for n items.
inline uint32_t rspGroupCount(uint32_t items) {
    return (items + 63) / 64;
}

class RSPProcessor {
public:
    explicit RSPProcessor(nerith::RenderDevice* device);
    ~RSPProcessor();
    RSPProcessor(const RSPProcessor&) = delete;
    RSPProcessor& operator=(const RSPProcessor&) = delete;

    void prepare(const RSPPrepareParams& params);
    void recordCommandList(RenderWorker* worker, const ShaderLibrary* library, OutputBuffers& outputBuffers);

    RSPProcessCB processCB;
    RSPModifyCB modifyCB;
    std::unique_ptr<RSPProcessDescriptorSet> processSet;
    std::unique_ptr<RSPModifyDescriptorSet> modifySet;
};

class RSPWorld {
public:
    explicit RSPWorld(nerith::RenderDevice* device);
    ~RSPWorld();
    RSPWorld(const RSPWorld&) = delete;
    RSPWorld& operator=(const RSPWorld&) = delete;

    void prepare(const RSPPrepareParams& params);
    void recordCommandList(RenderWorker* worker, const ShaderLibrary* library, OutputBuffers& outputBuffers);

    RSPWorldCB worldCB;
    std::unique_ptr<RSPWorldDescriptorSet> worldSet;
};

} // namespace Kova
