#pragma once
// The per-workload upload channels: for each displayed frame they blend what frame matching
// paired (texture tiles, look-at vectors, world transforms, view and projection transforms)
// between the previous and the current game frame, and queue the blended lists for upload
// into the GPU buffers the shaders read. Each channel has an uploader of its own.
#include <cstdint>
#include <memory>
#include <vector>

#include <kova/frame_matching.h>
#include <kova/render_worker.h>

namespace Kova {

// What a channel needs for one displayed frame. aspectScale (the displayed aspect ratio over
// the game's own) matters to the view-projection channel only.
struct UploadContext {
    RenderWorker* worker = nullptr;
    WorkloadRing* ring = nullptr;
    const FrameMatchState* current = nullptr;
    const FrameMatchState* previous = nullptr;
    float curFrameWeight = 1.0f;
    float prevFrameWeight = 0.0f;
    float aspectScale = 1.0f;
};

// The scratch lists of the channels in a workload's draw data.
namespace ViewProjectionCopy {
constexpr uint32_t View = 0, Projection = 1, Merged = 2, PrevView = 3, PrevProjection = 4, PrevMerged = 5;
}
namespace WorldCopy {
constexpr uint32_t World = 0, PrevWorld = 1, InverseTranspose = 2;
}

class UploadChannel {
public:
    UploadChannel() = default;
    virtual ~UploadChannel() = default;
    UploadChannel(const UploadChannel&) = delete;
    UploadChannel& operator=(const UploadChannel&) = delete;

    // A new uploader (with its thread) for the device; the previous one is destroyed.
    void setUploader(nerith::RenderDevice* device);
    virtual void interpolate(const UploadContext& context) = 0;
    virtual void submit(const UploadContext& context) = 0;

    std::unique_ptr<BufferUploader> uploader;
    // The list of the last submit.
    std::vector<BufferUpload> uploads;
    // The last submit handed a list to the uploader (the frame must wait for its copies).
    bool submitted = false;

protected:
    void beginUploads() { uploadCount = 0; }
    void addUpload(const void* data, uint64_t count, uint64_t stride, BufferPair* target);
    // Makes the uploads added since beginUploads the list and hands it to the uploader (when
    // there is one); an empty list is handed on only when `submitEmpty`.
    void finishUploads(const UploadContext& context, bool submitEmpty);

private:
    size_t uploadCount = 0;
};

class RDPTileUploader final : public UploadChannel {
public:
    void interpolate(const UploadContext& context) override;
    void submit(const UploadContext& context) override;
};

class RSPLookAtUploader final : public UploadChannel {
public:
    void interpolate(const UploadContext& context) override;
    void submit(const UploadContext& context) override;
};

class WorldTransformUploader final : public UploadChannel {
public:
    void interpolate(const UploadContext& context) override;
    void submit(const UploadContext& context) override;
};

class ViewProjectionUploader final : public UploadChannel {
public:
    ~ViewProjectionUploader() override;
    void interpolate(const UploadContext& context) override;
    void submit(const UploadContext& context) override;
    // Blends the view and projection transforms of the members of one group; n is the
    // group's index in its list.
    void interpolateViewGroup(const UploadContext& context, const ProjectionGroup& group, uint32_t n);
};

// The inverse transpose a world transform's normals are drawn with; a transform without an
// inverse (determinant 0 or not finite) gets the identity.
float4x4 inverseTransposeOrIdentity(const float4x4& m);

// The automatic aspect test of a projection: its merged bounds (within its viewport for
// projections that use transforms) cover the pair's drawn area in a way that says the
// projection fills the screen, and its viewport has no origin.
bool projectionFillsScreen(const Workload& workload, const FramebufferPair& pair, const Projection& projection);

// The four channels as the workload queue keeps them, run for each displayed frame in the
// order view-projection, world transform, RDPTile, look-at under their conditions.
struct UploadChannels {
    RDPTileUploader tiles;
    RSPLookAtUploader lookAts;
    WorldTransformUploader worldTransforms;
    ViewProjectionUploader viewProjections;

    void setUploaders(nerith::RenderDevice* device);
    // Runs the channels whose condition holds and appends their uploaders to `used`.
    void runForFrame(const UploadContext& context, bool tilesChanged, bool lookAtsMatched,
                     std::vector<BufferUploader*>& used);
};

} // namespace Kova
