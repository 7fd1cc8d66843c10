#pragma once
// The geometry half of display-list interpretation: segments, matrix stacks, viewports,
// lights, fog, look-at, geometry and other modes, the 256-slot vertex cache, and the
// extended geometry state (matrix groups, extended view and projection, vertex
// overrides). Vertex loads and triangles are recorded into the current workload.
#include <cstdint>

#include <kova/gbi.h>
#include <kova/math.h>
#include <kova/workload.h>

namespace Kova {

class State;

// A raw N64 record of 16 bytes as it lies in the memory image (native 32-bit words): a
// 16-bit field at N64 offset o lies at o ^ 2, a byte at o ^ 3.
struct RSPRawRecord {
    uint8_t bytes[16];

    int16_t s16(uint32_t offset) const;
    uint8_t u8(uint32_t offset) const { return bytes[offset ^ 3]; }
    int8_t s8(uint32_t offset) const { return int8_t(bytes[offset ^ 3]); }
};
// x, y, z (0, 2, 4), flag (6), s, t (8, 10), then r/nx, g/ny, b/nz, a (12..15).
using RSPVertex = RSPRawRecord;
// Colour (0..2), kc (3), copy colour (4..6), kl (7), direction (8..10) or position
// (8, 10, 12) and kq (14).
using RSPLightRecord = RSPRawRecord;

class RSP {
public:
    static constexpr uint32_t ModelMatrixStackCapacity = 32;
    static constexpr uint32_t ProjMatrixStackCapacity = 16;
    static constexpr uint32_t StackCapacity = 16;
    static constexpr uint32_t VertexCacheSize = 256;
    // The workload vertex of a cache slot not loaded since the workload began: never below
    // the workload's vertex count.
    static constexpr uint32_t UnloadedSlot = 0xFFFFFFFFu;
    static constexpr uint32_t LightSlots = 8;
    static constexpr uint32_t GroupStackCapacity = 256;
    // The readable part of the memory image.
    static constexpr uint64_t ImageSize = 0x20000000ull;
    // Geometry-mode bits the vertex loads read.
    static constexpr uint32_t GeometryFog = 0x00010000u;
    static constexpr uint32_t GeometryLighting = 0x00020000u;
    static constexpr uint32_t GeometryTextureGen = 0x00040000u;
    static constexpr uint32_t GeometryTextureGenLinear = 0x00080000u;
    static constexpr uint32_t GeometryPointLighting = 0x00400000u;

    struct OtherMode {
        uint32_t low = 0;
        uint32_t high = 0;
    };
    struct Texture {
        uint8_t tile = 0;
        uint8_t levels = 0;
        uint8_t on = 0;
        uint16_t sc = 0;
        uint16_t tc = 0;
    };

    explicit RSP(State* state);

    void reset();
    void resetExtended();
    // Marks every vertex cache slot unloaded: the workload they were loaded into has ended.
    void resetVertexSlots();
    void setGBI(const GBI* gbi);

    // Address translation.
    void setSegment(uint32_t index, uint32_t address) { segments[index & 15] = address; }
    uint32_t fromSegmented(uint32_t address) const;
    // As fromSegmented, then 8-byte aligned within 16 MiB, or a direct extended address
    // kept within the readable image (0x1FFFFFFF).
    uint32_t fromSegmentedMasked(uint32_t address) const;

    // Matrices.
    void setMatrix(uint32_t address, uint8_t params);
    void setMatrixFloat(uint32_t address, uint8_t params);
    void matrix(const float4x4& m, uint32_t address, uint8_t params);
    void popMatrix(uint32_t count);
    void pushProjectionMatrix();
    void popProjectionMatrix();
    void insertMatrix(uint16_t offset, uint32_t value);
    void forceMatrix(uint32_t address);
    void computeModelViewProj();
    void setModelViewProjChanged(bool changed) { modelViewProjChanged = changed ? 1 : 0; }
    // 1 perspective, 2 orthographic, from the projection top.
    uint32_t projectionType() const;

    // Viewports and clip ratios.
    void setViewport(uint32_t address);
    void setViewport(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY);
    void setViewportOrigin(uint16_t origin, int16_t offsetX, int16_t offsetY);
    void pushViewport();
    void popViewport();
    void setClipRatio(uint32_t index, int16_t value);
    void setClipRatios(int16_t ratio);

    // Lights, look-at, fog, texture.
    void setLight(uint32_t index, uint32_t address);
    void setLightColor(uint32_t index, uint32_t color);
    void setLightCount(uint32_t count);
    void setLookAt(uint32_t index, uint32_t address);
    void setLookAtVectors(const float3& x, const float3& y);
    void setFog(int16_t multiplier, int16_t offset);
    void setTexture(uint8_t tile, uint8_t level, uint8_t on, uint16_t sc, uint16_t tc);
    void setPerspectiveNormalization(uint16_t) {}

    // Geometry and other modes.
    void setGeometryMode(uint32_t mask);
    void clearGeometryMode(uint32_t mask);
    void modifyGeometryMode(uint32_t keep, uint32_t set);
    void pushGeometryMode();
    void popGeometryMode();
    void setOtherMode(uint32_t high, uint32_t low);
    void setOtherModeL(uint32_t size, uint32_t shift, uint32_t data);
    void setOtherModeH(uint32_t size, uint32_t shift, uint32_t data);
    void pushOtherMode();
    void popOtherMode();
    uint32_t geometryMode() const { return geometryModeStack[geometryModeStackSize - 1]; }
    const OtherMode& otherMode() const { return otherModeStack[otherModeStackSize - 1]; }

    // Images: translated and handed to the RDP side.
    void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setDepthImage(uint32_t address);
    uint32_t translateImageAddress(uint32_t address) const;

    void setNoN(bool value);
    void setObjRenderMode(uint32_t mode);
    void setForceBranch(bool value) { forceBranch = value ? 1 : 0; }

    // Vertex loading and transform recording.
    void setVertex(uint32_t address, uint32_t count, uint32_t index);
    void setVertexColorIndexed(uint32_t address, uint32_t count, uint32_t index);
    void setVertexColorBase(uint32_t address);
    void setVertexWithVelocity(uint32_t address, uint32_t count, uint32_t index);
    void setVertexOverride(bool enabled, uint32_t kind, uint32_t arrayAddress, uint32_t baseAddress);
    void setVertexCommon(uint32_t address, uint32_t start, uint32_t end, uint32_t stride);
    void recordViewProjection(uint32_t type);

    // Triangles, vertex modification and depth branches.
    void drawTriangle(uint32_t a, uint32_t b, uint32_t c, bool workloadIndices = false);
    void modifyVertex(uint16_t index, uint16_t attribute, uint32_t value);
    // Return whether the branch was taken (the cursor then points before the target).
    bool branchZ(uint32_t branchAddress, uint16_t index, uint32_t value, const GBICommand*& cursor);
    bool branchW(uint32_t branchAddress, uint16_t index, uint32_t value, const GBICommand*& cursor);
    void vertexTestZ(uint32_t index);
    void endVertexTestZ();

    // Matrix groups and extended transforms.
    void setMatrixGroup(uint32_t id, bool push, bool proj, uint8_t mode, uint8_t position, uint8_t rotation,
                        uint8_t scale, uint8_t skew, uint8_t perspective, uint8_t vertex, uint8_t texcoord,
                        uint8_t tile, uint8_t lookAt, uint8_t order, uint8_t aspect, uint8_t editable,
                        bool editByAddress);
    void popMatrixGroup(uint32_t count, bool proj);
    void setExtendedViewMatrix(uint32_t address);
    void setExtendedProjectionMatrix(uint32_t address);

    State* state;
    // The command set given by setGBI (its point-lighting flag is read by the vertex loads).
    const GBI* gbi = nullptr;
    float4x4 modelMatrixStack[ModelMatrixStackCapacity];
    uint32_t modelMatrixSegmentedAddress[ModelMatrixStackCapacity] = {};
    uint32_t modelMatrixPhysicalAddress[ModelMatrixStackCapacity] = {};
    int32_t modelMatrixStackSize = 1;
    float4x4 viewMatrixStack[ProjMatrixStackCapacity];
    float4x4 projMatrixStack[ProjMatrixStackCapacity];
    float4x4 viewProjMatrixStack[ProjMatrixStackCapacity];
    float4x4 invViewProjMatrixStack[ProjMatrixStackCapacity];
    uint32_t projMatrixSegmentedAddress[ProjMatrixStackCapacity] = {};
    uint32_t projMatrixPhysicalAddress[ProjMatrixStackCapacity] = {};
    int32_t projMatrixStackSize = 1;
    uint16_t curViewProjIndex = 0;
    uint16_t curWorldIndex = 0;
    uint16_t curFogIndex = 0;
    uint16_t curLightIndex = 0;
    uint16_t curLookAtIndex = 0;
    uint8_t curLightCount = 0;
    uint8_t projectionChanged = 0;
    uint8_t invViewProjValid = 0;
    uint8_t viewportChanged = 0;
    float4x4 modelViewProjMatrix;
    uint8_t modelViewProjChanged = 0;
    uint8_t modelViewProjForced = 0;
    int32_t projectionIndex = -1;
    RSPViewport viewportStack[StackCapacity];
    int32_t viewportStackSize = 1;
    int16_t clipRatios[4] = {1, 1, -1, -1};
    RSPVertex vertices[VertexCacheSize] = {};
    uint32_t indices[VertexCacheSize] = {};
    uint64_t usedIndices[4] = {};
    RSPLightRecord lights[LightSlots] = {};
    int32_t lightCount = 0;
    uint32_t fogIndex = 0;
    uint32_t lightIndex = 0;
    uint32_t lightRecordCount = 0;
    uint32_t lookAtIndex = 0;
    uint32_t vertexColorTableAddress = 0;
    uint8_t fogChanged = 1;
    uint8_t lightsChanged = 0;
    uint8_t lookAtChanged = 1;
    float3 lookAtX;
    float3 lookAtY;
    OtherMode otherModeStack[StackCapacity];
    int32_t otherModeStackSize = 1;
    uint32_t geometryModeStack[StackCapacity] = {};
    int32_t geometryModeStackSize = 1;
    Texture texture;
    uint32_t objRenderMode = 0;
    RSPFog fog;
    uint8_t noN = 0;
    uint32_t cullBothMask = 0;
    uint32_t cullFrontMask = 0;
    uint32_t projectionMask = 0;
    uint32_t loadMask = 0;
    uint32_t pushMask = 0;
    uint32_t shadingSmoothMask = 0;
    uint32_t segments[16] = {};
    uint8_t objBuffer[256] = {};
    uint32_t objStatus[4] = {};
    uint8_t objStatusFlag = 0;
    uint16_t viewportOrigin = 2048;
    int16_t viewportOffsetX = 0;
    int16_t viewportOffsetY = 0;
    uint16_t viewportOrigins[StackCapacity + 1] = {};
    uint8_t vertexTestZMode = 0;
    uint32_t vertexTestZIndex = 0;
    TransformGroup modelMatrixGroupStack[GroupStackCapacity];
    int32_t modelMatrixGroupStackSize = 1;
    uint8_t modelMatrixGroupChanged = 0;
    uint32_t modelMatrixGroupIndex = 0;
    TransformGroup projMatrixGroupStack[GroupStackCapacity];
    int32_t projMatrixGroupStackSize = 1;
    uint8_t projMatrixGroupChanged = 0;
    uint32_t projMatrixGroupIndex = 0;
    float4x4 extendedViewMatrix;
    float4x4 extendedProjMatrix;
    float4x4 extendedViewProjMatrix;
    float4 extendedRotation[3];
    float4x4 invExtendedViewMatrix;
    float4x4 invExtendedProjMatrix;
    float4x4 invExtendedViewProjMatrix;
    uint32_t vertexOverrideAddress[2] = {};
    uint32_t vertexOverrideBase[2] = {};
    uint8_t vertexOverrideEnabled[2] = {};
    uint8_t forceBranch = 0;

private:
    Workload& workload();
    // The host pointer of `size` bytes at `address`, or null when they would leave the
    // readable part of the memory image (only direct extended addresses get near its end).
    const uint8_t* image(uint32_t address, uint64_t size) const;
    bool readFloatMatrix(uint32_t address, float4x4& m) const;
    bool readFixedMatrix(uint32_t address, float4x4& m) const;
    void finishDrawCall();
    void markAttribute(uint32_t attribute);
    float3 rotate(const float3& d) const;
    RSPLight lightRecord(const RSPLightRecord& light, bool pointLights) const;
    void cloneVertex(uint32_t slot);
    // Whether that vertex number lies in the current workload; if not, the state notes an
    // unloaded slot for the walk's message.
    bool vertexInWorkload(uint32_t vertex);
    bool branch(uint32_t branchAddress, bool taken, const GBICommand*& cursor);
    // Every depth branch is taken: by the command set's switch or the enhancement's.
    bool branchForced() const;
    // The vertex number behind a cache slot, or false when the slot index is outside the cache.
    bool slotVertex(uint16_t index, uint32_t& vertex) const;
    void appendDefaultVelocities(uint32_t count);
};

} // namespace Kova
