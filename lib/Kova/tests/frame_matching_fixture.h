#pragma once
// Workloads written record by record, as the display-list side would leave them, for the
// frame matching tests: transform groups, view and world transforms with their vertices,
// framebuffer pairs, projections, draw calls, texture tiles and look-at records.
#include <kova/frame_matching.h>
#include <kova/rdp.h>

#include <cstring>
#include <memory>
#include <vector>

namespace frame_matching_testing {

using Kova::float4;
using Kova::float4x4;

inline float4x4 translation(float x, float y, float z) {
    return {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}};
}

// Rotation about z by `angle` radians, then a translation.
inline float4x4 rotationZ(float angle, float x = 0, float y = 0, float z = 0) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return {{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}};
}

inline Kova::TransformGroup groupWithId(uint32_t id, uint8_t order = 0) {
    Kova::TransformGroup g;
    g.id = id;
    g.order = order;
    return g;
}

class FrameBuilder {
public:
    explicit FrameBuilder(Kova::Workload& workload) : w(workload) {
        w.reset();
        w.screenOffset[0] = 8092.0f;
        w.screenOffset[1] = 8092.0f;
    }

    uint32_t group(const Kova::TransformGroup& g) {
        w.drawData.transformGroups.push_back(g);
        return uint32_t(w.drawData.transformGroups.size() - 1);
    }

    // A view and projection transform (and their product); returns its transforms index.
    uint32_t view(const float4x4& view, const float4x4& projection = float4x4::identity(), uint32_t groupIndex = 0) {
        Kova::DrawData& d = w.drawData;
        d.viewTransforms.push_back(view);
        d.projTransforms.push_back(projection);
        d.viewProjTransforms.push_back(Kova::mul(view, projection));
        d.viewProjTransformGroups.push_back(groupIndex);
        d.rspViewports.push_back({{160, 120, 1}, {160, 120, 0}});
        d.viewportOrigins.push_back(2048);
        d.viewportClipRatios.insert(d.viewportClipRatios.end(), {1, 1, -1, -1});
        return uint32_t(d.viewTransforms.size() - 1);
    }

    // A world transform whose vertices follow it; positions are 3 floats, texture
    // coordinates 2 floats a vertex.
    uint32_t world(const float4x4& m, uint32_t groupIndex, const std::vector<float>& positions = {},
                   const std::vector<float>& texcoords = {}) {
        Kova::DrawData& d = w.drawData;
        const uint32_t t = uint32_t(d.worldTransforms.size());
        d.worldTransforms.push_back(m);
        d.worldTransformGroups.push_back(groupIndex);
        d.worldTransformVertexIndices.push_back(d.vertexCount());
        d.worldTransformSegmentedAddresses.push_back(0);
        d.worldTransformPhysicalAddresses.push_back(0);
        const size_t vertices = positions.size() / 3;
        for (size_t i = 0; i < vertices; i++) {
            d.posFloats.insert(d.posFloats.end(), {positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]});
            d.velFloats.insert(d.velFloats.end(), {0.0f, 0.0f, 0.0f});
            const float s = 2 * i < texcoords.size() ? texcoords[2 * i] : 0.0f;
            const float tc = 2 * i + 1 < texcoords.size() ? texcoords[2 * i + 1] : 0.0f;
            d.tcFloats.insert(d.tcFloats.end(), {s, tc});
            d.tcVelFloats.insert(d.tcVelFloats.end(), {0.0f, 0.0f});
            d.worldIndices.push_back(uint16_t(t));
            d.lookAtIndices.push_back(uint16_t(lookAtIndex));
        }
        return t;
    }

    // Vertices after this use look-at record `index` (texture generation on).
    void useLookAt(uint32_t index) { lookAtIndex = index * 4 + 1; }
    uint32_t lookAt(const Kova::float3& x, const Kova::float3& y) {
        w.drawData.rspLookAt.push_back({x, y});
        return uint32_t(w.drawData.rspLookAt.size() - 1);
    }

    uint32_t pair(uint32_t color = 0x100000, uint16_t width = 320, uint32_t depth = 0x200000, bool usesDepth = true) {
        w.addFramebufferPair(color, 0, 2, width, depth);
        Kova::FramebufferPair& p = w.currentFramebufferPair();
        p.depthRead = usesDepth ? 1 : 0;
        p.depthWrite = usesDepth ? 1 : 0;
        return w.currentFramebufferPairIndex();
    }

    uint32_t projection(uint32_t type, uint32_t transformsIndex = 0) {
        return w.currentFramebufferPair().addProjection(transformsIndex, type);
    }

    // A call over world transforms [first, last] of the current projection; its first
    // vertex is `firstVertex` (through one face index).
    Kova::DrawCall& call(uint16_t first, uint16_t last, uint32_t triangles = 2, uint32_t firstVertex = 0) {
        Kova::DrawCall c;
        c.minWorldIndex = first;
        c.maxWorldIndex = last;
        c.triangleCount = triangles;
        c.faceIndexStart = uint32_t(w.drawData.faceIndices.size());
        w.drawData.faceIndices.insert(w.drawData.faceIndices.end(), {firstVertex, firstVertex, firstVertex});
        c.tileIndex = uint32_t(w.drawData.rdpTiles.size());
        return add(c);
    }

    Kova::DrawCall& rect(int32_t ulx, int32_t uly, int32_t lrx, int32_t lry, uint32_t shaderWord = 0) {
        Kova::DrawCall c;
        c.minWorldIndex = 0;
        c.maxWorldIndex = 0;
        c.rect = {ulx, uly, lrx, lry};
        c.shaderDescription.ccL = shaderWord;
        c.tileIndex = uint32_t(w.drawData.rdpTiles.size());
        return add(c);
    }

    // A tile of the last call.
    uint32_t tile(const Kova::RDPTile& tile, uint64_t textureHash) {
        Kova::RDPTileRecord record;
        std::memcpy(&record, &tile, sizeof(tile));
        w.drawData.rdpTiles.push_back(record);
        Kova::DrawCallTile callTile;
        callTile.textureHash = textureHash;
        Kova::DrawCallTileRecord callRecord;
        std::memcpy(&callRecord, static_cast<const void*>(&callTile), sizeof(callTile));
        w.drawData.callTiles.push_back(callRecord);
        lastCall().tileCount++;
        return uint32_t(w.drawData.rdpTiles.size() - 1);
    }

    Kova::DrawCall& lastCall() {
        Kova::Projection& p = w.currentFramebufferPair().lastProjection();
        return p.drawCalls[p.drawCallCount - 1];
    }

private:
    Kova::DrawCall& add(const Kova::DrawCall& c) {
        w.currentFramebufferPair().addDrawCall(c);
        return lastCall();
    }

    Kova::Workload& w;
    uint32_t lookAtIndex = 0;
};

// A ring with slot 0 as the previous and slot 1 as the current workload, and the two states.
struct MatchFixture {
    std::unique_ptr<Kova::WorkloadRing> ring = std::make_unique<Kova::WorkloadRing>();
    Kova::FrameMatchState previousState;
    Kova::FrameMatchState currentState;
    bool uploadsSubmitted = false;
    bool tilesChanged = false;
    bool lookAtsMatched = false;

    Kova::Workload& previous() { return (*ring)[0]; }
    Kova::Workload& current() { return (*ring)[1]; }

    // Groups both workloads in turn and matches the current against the previous one.
    void match(Kova::BufferUploader* uploader = nullptr, Kova::RenderWorker* worker = nullptr) {
        const uint32_t prevSlot = 0;
        const uint32_t curSlot = 1;
        previousState.groupProjections(*ring, &prevSlot, 1);
        // The previous workload's id map, as its own matching built it.
        Kova::buildTransformGroupMap(previous());
        currentState.groupProjections(*ring, &curSlot, 1);
        currentState.matchPrevious(worker, *ring, previousState, uploader, uploadsSubmitted, tilesChanged,
                                   lookAtsMatched);
    }

    Kova::WorkloadMatch& rec() { return currentState.workloadMatches[1]; }
};

} // namespace frame_matching_testing
