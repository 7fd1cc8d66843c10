// The upload channels: blended copies of tiles, look-at vectors, world transforms and view
// and projection transforms for each displayed frame.
#include "kova/upload_channels.h"

#include <cmath>
#include <cstring>

#include "kova/rdp.h"
#include "kova/rsp_processor.h"

namespace Kova {

namespace upload_channels_detail {

// Returns the match record for a ring slot only when a previous frame exists, the slot lies inside
// the current frame's match list and the record's valid flag is exactly 1. Otherwise it returns
// null, and every channel treats that workload as unblended.
const WorkloadMatch* validMatch(const UploadContext& context, uint32_t slot) {
    if (context.previous == nullptr || slot >= context.current->workloadMatches.size()) {
        return nullptr;
    }
    const WorkloadMatch& rec = context.current->workloadMatches[slot];
    return rec.valid == 1 ? &rec : nullptr;
}

// Expands along the first row. The six 2x2 minors of the bottom two rows (kq, jq, jp, iq, ip, io)
// are computed once and shared by all four cofactors. The result only decides whether an inverse
// is attempted.
float determinant4x4(const float4x4& m) {
    const float a = m[0].x, b = m[0].y, c = m[0].z, d = m[0].w;
    const float e = m[1].x, f = m[1].y, g = m[1].z, h = m[1].w;
    const float i = m[2].x, j = m[2].y, k = m[2].z, l = m[2].w;
    const float n = m[3].x, o = m[3].y, p = m[3].z, q = m[3].w;
    const float kq = k * q - l * p, jq = j * q - l * o, jp = j * p - k * o;
    const float iq = i * q - l * n, ip = i * p - k * n, io = i * o - j * n;
    return a * (f * kq - g * jq + h * jp) - b * (e * kq - g * iq + h * ip) + c * (e * jq - f * iq + h * io) -
           d * (e * jp - f * ip + g * io);
}

// Takes the matrix by value and multiplies the x component of all four rows, which is the first
// column. For example, a factor of 0.75 turns 2.0 in m[0].x into 1.5. A factor of 1 returns an
// unchanged copy.
float4x4 scaledFirstColumn(float4x4 m, float factor) {
    for (int r = 0; r < 4; r++) {
        m[r].x *= factor;
    }
    return m;
}

} // namespace upload_channels_detail

using namespace upload_channels_detail;

// A zero determinant, or a NaN or infinite one, yields the identity instead of inverting.
// Otherwise the result is the transpose of the inverse. These results fill the InverseTranspose
// scratch list that the world channel uploads.
float4x4 inverseTransposeOrIdentity(const float4x4& m) {
    const float det = determinant4x4(m);
    if (det == 0.0f || !std::isfinite(det)) {
        return float4x4::identity();
    }
    return transpose(inverse(m));
}

// The channel base.

void UploadChannel::setUploader(nerith::RenderDevice* device) {
    // The old uploader is moved out first and destroyed only after its replacement has been
    // constructed.
    std::unique_ptr<BufferUploader> replaced = std::move(uploader);
    uploader = std::make_unique<BufferUploader>(device);
    replaced.reset();
}

// Each call fills the next entry, counted by uploadCount. The entry covers elements [0, count) of
// the given stride, as a storage buffer with no formats.
void UploadChannel::addUpload(const void* data, uint64_t count, uint64_t stride, BufferPair* target) {
    // Entries are rewritten in place: refilling the list frame after frame allocates nothing.
    if (uploadCount == uploads.size()) {
        uploads.emplace_back();
    }
    BufferUpload& upload = uploads[uploadCount++];
    upload.data = data;
    upload.start = 0;
    upload.end = count;
    upload.stride = stride;
    upload.bufferFlags = nerith::RenderBufferFlag::STORAGE;
    upload.formats.clear();
    upload.target = target;
}

void UploadChannel::finishUploads(const UploadContext& context, bool submitEmpty) {
    // Trims the list to the entries filled this round, so entries left over from a longer earlier
    // round are never submitted.
    uploads.resize(uploadCount);
    // The flag is set only when an uploader exists and there is something to send, or when the
    // caller asks for an empty submit. runForFrame reads it to report which uploaders were used.
    submitted = uploader != nullptr && (uploadCount != 0 || submitEmpty);
    if (submitted) {
        uploader->submit(context.worker, uploads);
    }
}

// Tiles.

void RDPTileUploader::interpolate(const UploadContext& context) {
    for (uint32_t slot : context.current->workloadIndices) {
        const WorkloadMatch* rec = validMatch(context, slot);
        if (rec == nullptr) {
            continue;
        }
        DrawData& d = (*context.ring)[slot].drawData;
        // The blended list starts as a copy of the current tiles. Unmatched tiles, and any past
        // the shorter of the tile and match lists, keep their current values.
        d.lerpRdpTiles = d.rdpTiles;
        const size_t count = std::min(d.rdpTiles.size(), rec->tiles.size());
        for (size_t i = 0; i < count; i++) {
            const TileMatch& m = rec->tiles[i];
            if (m.matched != 1) {
                continue;
            }
            RDPTile tile;
            // The stored tile is copied bytewise into a local RDPTile, so its four float
            // coordinates can be blended through pointers and copied back the same way.
            std::memcpy(static_cast<void*>(&tile), &d.rdpTiles[i], sizeof(tile));
            float* values[4] = {&tile.uls, &tile.ult, &tile.lrs, &tile.lrt};
            for (int k = 0; k < 4; k++) {
                *values[k] = (*values[k] - m.origin[k]) * context.curFrameWeight + m.origin[k];
            }
            std::memcpy(&d.lerpRdpTiles[i], &tile, sizeof(tile));
        }
    }
}

// Only workloads with a valid match upload their blended tiles. Passing false to finishUploads
// means nothing is submitted when no workload matched.
void RDPTileUploader::submit(const UploadContext& context) {
    beginUploads();
    for (uint32_t slot : context.current->workloadIndices) {
        if (validMatch(context, slot) == nullptr) {
            continue;
        }
        Workload& w = (*context.ring)[slot];
        addUpload(w.drawData.lerpRdpTiles.data(), w.drawData.lerpRdpTiles.size(), sizeof(RDPTileRecord),
                  &w.drawBuffers[17]);
    }
    finishUploads(context, false);
}

// Look-at vectors.

void RSPLookAtUploader::interpolate(const UploadContext& context) {
    // Each matched vector is pulled back from its current value by (1 - weight) times the stored
    // delta. A weight of 1 leaves it current. With a weight of 0.5 and a delta of 0.2, it lands
    // 0.1 below current.
    const float back = 1.0f - context.curFrameWeight;
    for (uint32_t slot : context.current->workloadIndices) {
        const WorkloadMatch* rec = validMatch(context, slot);
        if (rec == nullptr) {
            continue;
        }
        DrawData& d = (*context.ring)[slot].drawData;
        d.lerpRspLookAt = d.rspLookAt;
        const size_t count = std::min(d.rspLookAt.size(), rec->lookAts.size());
        for (size_t i = 0; i < count; i++) {
            const LookAtMatch& m = rec->lookAts[i];
            if (m.matched != 1) {
                continue;
            }
            for (int k = 0; k < 3; k++) {
                d.lerpRspLookAt[i].x[k] = d.rspLookAt[i].x[k] - back * m.xDelta[k];
                d.lerpRspLookAt[i].y[k] = d.rspLookAt[i].y[k] - back * m.yDelta[k];
            }
        }
    }
}

void RSPLookAtUploader::submit(const UploadContext& context) {
    beginUploads();
    for (uint32_t slot : context.current->workloadIndices) {
        if (validMatch(context, slot) == nullptr) {
            continue;
        }
        Workload& w = (*context.ring)[slot];
        addUpload(w.drawData.lerpRspLookAt.data(), w.drawData.lerpRspLookAt.size(), sizeof(RSPLookAt),
                  &w.drawBuffers[DrawBufferSlot::LookAt]);
    }
    finishUploads(context, false);
}

// World transforms.

void WorldTransformUploader::interpolate(const UploadContext& context) {
    for (uint32_t slot : context.current->workloadIndices) {
        DrawData& d = (*context.ring)[slot].drawData;
        auto& world = d.worldScratch[WorldCopy::World];
        auto& prevWorld = d.worldScratch[WorldCopy::PrevWorld];
        auto& inverseTransposes = d.worldScratch[WorldCopy::InverseTranspose];
        // The three scratch lists are cleared on every frame, so their sizes always follow this
        // frame's transforms.
        world.clear();
        prevWorld.clear();
        inverseTransposes.clear();
        const WorkloadMatch* rec = validMatch(context, slot);
        // Without a match, world and prevWorld stay empty and only the inverse transposes are
        // filled. submit then uploads the raw transforms for both.
        if (rec == nullptr) {
            for (const float4x4& m : d.worldTransforms) {
                inverseTransposes.push_back(inverseTransposeOrIdentity(m));
            }
            continue;
        }
        // The previous frame's transforms come from the ring slot named by the match record.
        const DrawData& pd = (*context.ring)[rec->prevWorkloadIndex].drawData;
        for (size_t i = 0; i < d.worldTransforms.size(); i++) {
            const float4x4& C = d.worldTransforms[i];
            const TransformInterpolation* e = i < rec->worldTransforms.size() ? &rec->worldTransforms[i] : nullptr;
            // A transform is blended only if its match entry exists, is marked matched and points
            // inside the previous workload's list. world uses the current-frame weight and
            // prevWorld the previous-frame weight. Otherwise the current matrix goes into both.
            if (e != nullptr && e->matched != 0 && e->prevIndex < pd.worldTransforms.size()) {
                const float4x4& P = pd.worldTransforms[e->prevIndex];
                world.push_back(e->blend(context.curFrameWeight, P, C));
                prevWorld.push_back(e->blend(context.prevFrameWeight, P, C));
            } else {
                world.push_back(C);
                prevWorld.push_back(C);
            }
            // The inverse transpose is taken from the blended matrix, so it always agrees with
            // what is uploaded as the world transform.
            inverseTransposes.push_back(inverseTransposeOrIdentity(world.back()));
        }
    }
}

// Every workload in the frame uploads three buffers, whether or not it matched. The count comes
// from worldTransforms, which equals each scratch list's size because every branch of interpolate
// pushes once per transform. Passing true to finishUploads submits even an empty list.
void WorldTransformUploader::submit(const UploadContext& context) {
    beginUploads();
    for (uint32_t slot : context.current->workloadIndices) {
        Workload& w = (*context.ring)[slot];
        DrawData& d = w.drawData;
        const bool blended = validMatch(context, slot) != nullptr;
        const std::vector<float4x4>& world = blended ? d.worldScratch[WorldCopy::World] : d.worldTransforms;
        const std::vector<float4x4>& prevWorld = blended ? d.worldScratch[WorldCopy::PrevWorld] : d.worldTransforms;
        const uint64_t count = d.worldTransforms.size();
        addUpload(world.data(), count, sizeof(float4x4), &w.drawBuffers[DrawBufferSlot::WorldTransforms]);
        addUpload(prevWorld.data(), count, sizeof(float4x4), &w.drawBuffers[DrawBufferSlot::PrevWorldTransforms]);
        addUpload(d.worldScratch[WorldCopy::InverseTranspose].data(), count, sizeof(float4x4),
                  &w.drawBuffers[DrawBufferSlot::InvTWorldTransforms]);
    }
    finishUploads(context, true);
}

// View and projection transforms.

ViewProjectionUploader::~ViewProjectionUploader() {
    // The uploader is released before the upload list is cleared.
    uploader.reset();
    uploads.clear();
}

void ViewProjectionUploader::interpolate(const UploadContext& context) {
    for (uint32_t slot : context.current->workloadIndices) {
        // All six copies are first reset to the unmodified transforms. Any transforms index that
        // no projection group reaches therefore uploads unchanged, with its previous copy equal to
        // its current one.
        DrawData& d = (*context.ring)[slot].drawData;
        d.viewProjScratch[ViewProjectionCopy::View] = d.viewTransforms;
        d.viewProjScratch[ViewProjectionCopy::Projection] = d.projTransforms;
        d.viewProjScratch[ViewProjectionCopy::Merged] = d.viewProjTransforms;
        d.viewProjScratch[ViewProjectionCopy::PrevView] = d.viewTransforms;
        d.viewProjScratch[ViewProjectionCopy::PrevProjection] = d.projTransforms;
        d.viewProjScratch[ViewProjectionCopy::PrevMerged] = d.viewProjTransforms;
    }
    const FrameMatchState& state = *context.current;
    // Perspective groups are handled before orthographic groups. Each group gets its own index n,
    // which is compared with the debugger camera's reserved value.
    for (uint32_t n = 0; n < state.perspectiveGroups.size(); n++) {
        interpolateViewGroup(context, state.perspectiveGroups[n], n);
    }
    for (uint32_t n = 0; n < state.orthographicGroups.size(); n++) {
        interpolateViewGroup(context, state.orthographicGroups[n], n);
    }
}

bool projectionFillsScreen(const Workload& workload, const FramebufferPair& pair, const Projection& projection) {
    const DrawData& d = workload.drawData;
    const uint32_t v = projection.transformsIndex;
    // Only transforms indices whose viewport-origin entry equals 2048 can qualify. Any other
    // value, or an index out of range, returns false.
    if (v >= d.viewportOrigins.size() || d.viewportOrigins[v] != 2048) {
        return false;
    }
    // The rectangle starts from the projection's scissor, which is the union of its draw calls'
    // scissors, in quarter-pixel units.
    QuarterPixelRect r = projection.scissor;
    if (projection.usesTransforms() && v < d.rspViewports.size() && size_t(v) * 4 + 3 < d.viewportClipRatios.size()) {
        const RSPViewport& viewport = d.rspViewports[v];
        const int16_t* ratios = &d.viewportClipRatios[size_t(v) * 4];
        // Each edge is translate minus ratio times scale, multiplied by 4 and rounded. With the
        // default ratios 1 and -1, a translate of 160 and a scale of 160 give x0 = 0 and x1 =
        // 1280. min and max then order the edges, since the ratios may flip them.
        const int32_t x0 = int32_t(std::lroundf((viewport.translate.x - float(ratios[0]) * viewport.scale.x) * 4.0f));
        const int32_t y0 = int32_t(std::lroundf((viewport.translate.y - float(ratios[1]) * viewport.scale.y) * 4.0f));
        const int32_t x1 = int32_t(std::lroundf((viewport.translate.x - float(ratios[2]) * viewport.scale.x) * 4.0f));
        const int32_t y1 = int32_t(std::lroundf((viewport.translate.y - float(ratios[3]) * viewport.scale.y) * 4.0f));
        r = r.intersection({std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)});
    }
    if (r.isEmpty()) {
        return false;
    }
    const QuarterPixelRect& a = pair.scissorRect;
    const bool coversX = r.ulx <= a.ulx && r.lrx >= a.lrx;
    const bool coversY = r.uly <= a.uly && r.lry >= a.lry;
    const bool touchesX = r.ulx <= a.ulx || r.lrx >= a.lrx;
    if (coversX) {
        // Edges are converted to whole pixels, rounding up. A rectangle spanning the full width
        // fills the screen only if it is wider than tall. For example, 0..1280 by 0..960 quarter
        // pixels gives 320 > 240, which is true.
        const auto pixel = [](int32_t edge) { return (edge + 3) >> 2; };
        return pixel(r.lrx) - pixel(r.ulx) > pixel(r.lry) - pixel(r.uly);
    }
    // Without full width, the rectangle must span the full height and reach at least one
    // horizontal edge of the pair's scissor.
    return coversY && touchesX;
}

void ViewProjectionUploader::interpolateViewGroup(const UploadContext& context, const ProjectionGroup& group,
                                                  uint32_t n) {
    WorkloadRing& ring = *context.ring;
    for (const ProjectionRef& ref : group) {
        Workload& W = ring[ref.workloadIndex];
        const FramebufferPair& pair = W.framebufferPairs[ref.pairIndex];
        const Projection& j = pair.projections[ref.projectionIndex];
        const uint32_t v = j.transformsIndex;
        DrawData& d = W.drawData;
        // Projections with an inverted scissor, or a transforms index missing from any of the
        // three lists, are skipped. Their scratch entries keep the reset copies.
        if (j.scissor.isInverted() || v >= d.viewTransforms.size() || v >= d.projTransforms.size() ||
            v >= d.viewProjTransforms.size()) {
            continue;
        }
        uint8_t aspectMode = 0;
        if (v < d.viewProjTransformGroups.size() && d.viewProjTransformGroups[v] < d.transformGroups.size()) {
            aspectMode = d.transformGroups[d.viewProjTransformGroups[v]].aspect;
        }
        float m = 1.0f;
        // Aspect mode 2 always applies the correction. Mode 0 applies it only when the projection
        // fills the screen. For example, an aspectScale of 1.3333 makes m 0.75.
        if (aspectMode == 2 || (aspectMode == 0 && projectionFillsScreen(W, pair, j))) {
            m = 1.0f / context.aspectScale;
        }

        auto& copies = d.viewProjScratch;
        float4x4& view = copies[ViewProjectionCopy::View][v];
        float4x4& projection = copies[ViewProjectionCopy::Projection][v];
        float4x4& prevView = copies[ViewProjectionCopy::PrevView][v];
        float4x4& prevProjection = copies[ViewProjectionCopy::PrevProjection][v];
        // Each projection rewrites its entries from the source transforms. When several
        // projections share a transforms index, the scaling therefore never compounds, and the
        // last projection processed wins.
        view = d.viewTransforms[v];
        projection = d.projTransforms[v];
        copies[ViewProjectionCopy::Merged][v] = d.viewProjTransforms[v];
        // When the debugger camera is enabled, it replaces the matrices only for perspective
        // projections in group n. Blending is disabled for every projection of this workload, not
        // only the replaced one.
        const bool overridden = W.debuggerCamera.enabled != 0;
        if (overridden && j.type == Projection::Perspective && n == W.debuggerCamera.reserved) {
            view = W.debuggerCamera.viewMatrix;
            projection = W.debuggerCamera.projMatrix;
        }
        // The aspect factor is applied after any debugger replacement, so the replaced projection
        // is scaled too.
        projection = scaledFirstColumn(projection, m);

        const WorkloadMatch* rec = validMatch(context, ref.workloadIndex);
        const TransformInterpolation* e =
            rec != nullptr && !overridden && v < rec->viewTransforms.size() ? &rec->viewTransforms[v] : nullptr;
        const DrawData* pd = rec != nullptr ? &ring[rec->prevWorkloadIndex].drawData : nullptr;
        // Blending needs a match marked exactly 1 and a previous index valid in both the previous
        // view and projection lists.
        if (e != nullptr && e->matched == 1 && e->prevIndex < pd->viewTransforms.size() &&
            e->prevIndex < pd->projTransforms.size()) {
            const float4x4& P = pd->viewTransforms[e->prevIndex];
            const float4x4 current = view;
            view = e->blend(context.curFrameWeight, P, current);
            prevView = e->blend(context.prevFrameWeight, P, current);
            if (e->interpolatePosition || e->interpolateRotation) {
                // The previous projection gets the same aspect factor, so both ends of the blend
                // share the correction. The projection is blended only when position or rotation
                // interpolation is enabled. Otherwise the scaled current projection serves for
                // both frames.
                const float4x4 R = scaledFirstColumn(pd->projTransforms[e->prevIndex], m);
                const float4x4 currentProjection = projection;
                projection = lerpMatrix(R, currentProjection, context.curFrameWeight);
                prevProjection = lerpMatrix(R, currentProjection, context.prevFrameWeight);
            } else {
                prevProjection = projection;
            }
        } else {
            prevView = view;
            prevProjection = projection;
        }
        // The merged products are rebuilt from the final view and projection, replacing the raw
        // merged copy set earlier.
        copies[ViewProjectionCopy::Merged][v] = mul(view, projection);
        copies[ViewProjectionCopy::PrevMerged][v] = mul(prevView, prevProjection);
    }
}

// Only the merged current-frame matrices are uploaded, one list per workload in the frame, even
// when that list is empty.
void ViewProjectionUploader::submit(const UploadContext& context) {
    beginUploads();
    for (uint32_t slot : context.current->workloadIndices) {
        Workload& w = (*context.ring)[slot];
        const auto& merged = w.drawData.viewProjScratch[ViewProjectionCopy::Merged];
        addUpload(merged.data(), merged.size(), sizeof(float4x4), &w.drawBuffers[DrawBufferSlot::ViewProjTransforms]);
    }
    finishUploads(context, true);
}

// The four channels.

void UploadChannels::setUploaders(nerith::RenderDevice* device) {
    tiles.setUploader(device);
    lookAts.setUploader(device);
    worldTransforms.setUploader(device);
    viewProjections.setUploader(device);
}

// The four channels run in a fixed order: view/projection, world, tiles, then look-ats. Each
// channel interpolates before it submits. Uploaders that actually submitted are appended to used.
void UploadChannels::runForFrame(const UploadContext& context, bool tilesChanged, bool lookAtsMatched,
                                 std::vector<BufferUploader*>& used) {
    // A previous frame counts as matched only when its flag is exactly 1.
    const bool previousMatched = context.previous != nullptr && context.previous->matched == 1;
    const auto run = [&](UploadChannel& channel) {
        channel.interpolate(context);
        channel.submit(context);
        if (channel.submitted) {
            used.push_back(channel.uploader.get());
        }
    };
    // View/projection runs when aspectScale differs from 1 by more than 1e-6, when the previous
    // frame matched, or when a view override is present. World transforms run only after a matched
    // frame. Tiles and look-ats run on the caller's flags.
    if (std::fabs(context.aspectScale - 1.0f) > 1e-6f || previousMatched ||
        context.current->hasViewOverride(*context.ring)) {
        run(viewProjections);
    }
    if (previousMatched) {
        run(worldTransforms);
    }
    if (tilesChanged) {
        run(tiles);
    }
    if (lookAtsMatched) {
        run(lookAts);
    }
}

} // namespace Kova
