// Frame matching: projection grouping, the id join of world transforms, vertex velocities and
// texture-coordinate deltas, rectangle matching and the rectangle trace.
#include "kova/frame_matching.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <xxhash.h>

#include "kova/rdp.h"

namespace Kova {

// Shared trace file and frame counter; the file is opened at most once through openRectTraceOnce
// and stays null when tracing is off.
std::FILE* rectTraceFile = nullptr;
uint32_t rectTraceFrameCounter = 0;

namespace frame_matching_detail {

// Transforms whose group id is NoGroupId are treated as ungrouped, and those with CallMatchedId
// are left out of buildTransformGroupMap entirely.
constexpr uint32_t NoGroupId = 0;
constexpr uint32_t CallMatchedId = 0xFFFFFFFFu;

// Returns a static default-constructed group when the transform index or its group index is out of
// range, so callers always get a readable reference.
const TransformGroup& worldGroup(const Workload& w, uint32_t t) {
    static const TransformGroup none{};
    const DrawData& d = w.drawData;
    if (t >= d.worldTransformGroups.size()) {
        return none;
    }
    const uint32_t g = d.worldTransformGroups[t];
    return g < d.transformGroups.size() ? d.transformGroups[g] : none;
}

bool pairUsesDepth(const FramebufferPair& pair) {
    return pair.depthRead != 0 || pair.depthWrite == 1;
}

// Out-of-range indices read the identity matrix instead of past the end of the list.
const float4x4& matrixAt(const std::vector<float4x4>& list, uint32_t i) {
    static const float4x4 identity = float4x4::identity();
    return i < list.size() ? list[i] : identity;
}

// First vertex and vertex count of world transform t.
std::pair<uint32_t, uint32_t> vertexRange(const Workload& w, uint32_t t) {
    const DrawData& d = w.drawData;
    const uint32_t vertexCount = d.vertexCount();
    if (t >= d.worldTransformVertexIndices.size()) {
        return {vertexCount, 0};
    }
    // The range runs from this transform's first vertex to the next transform's first vertex, or
    // to the vertex count for the last one, with both ends clamped. For example, indices {0,10,25}
    // with 30 vertices give t=2 -> {25,5}; an unknown t gives an empty range at the end.
    const uint32_t first = std::min(d.worldTransformVertexIndices[t], vertexCount);
    uint32_t end = t + 1 < d.worldTransformVertexIndices.size() ? d.worldTransformVertexIndices[t + 1] : vertexCount;
    end = std::clamp(end, first, vertexCount);
    return {first, end - first};
}

// A span past the end hashes to 0 rather than reading out of bounds. An unreadable span on both
// sides therefore compares equal.
uint64_t hashFloats(const std::vector<float>& list, size_t first, size_t count) {
    if (first + count > list.size()) {
        return 0;
    }
    return XXH3_64bits(list.data() + first, count * sizeof(float));
}

const char* projectionTypeName(uint32_t type) {
    switch (type) {
    case Projection::Perspective: return "persp";
    case Projection::Orthographic: return "ortho";
    case Projection::Rectangle: return "rect";
    case Projection::Triangle: return "tri";
    default: return "none";
    }
}

} // namespace frame_matching_detail

using namespace frame_matching_detail;

// Containers.

ProjectionGroup& ProjectionGroupList::add() {
    // Groups beyond count keep their storage and are reused; add clears a reused group before
    // handing it out.
    if (count == groups.size()) {
        groups.emplace_back();
    }
    ProjectionGroup& group = groups[count++];
    group.clear();
    return group;
}

// The used-previous bitsets are sized to zero here; matchPrevious reassigns them to the previous
// workload's sizes before use.
void WorkloadMatch::clear() {
    viewTransforms.clear();
    worldTransforms.clear();
    tiles.clear();
    lookAts.clear();
    usedPrevWorldTransforms.assign(0);
    usedPrevTiles.assign(0);
    usedPrevLookAts.assign(0);
    prevWorkloadIndex = 0;
    valid = 0;
}

void DirtyWorkloads::add(uint32_t slot, const MatchWrites& writes) {
    // Flags for a slot already listed are OR-ed together, so each slot appears once and a single
    // upload pass covers both of its buffers.
    for (auto& [entrySlot, flags] : entries) {
        if (entrySlot == slot) {
            flags.velocitiesWritten |= writes.velocitiesWritten;
            flags.texcoordDeltasWritten |= writes.texcoordDeltasWritten;
            return;
        }
    }
    entries.push_back({slot, writes});
}

void CallKeyMap::sort() {
    // Members and their calls are inserted in ascending order, so ordering equal keys by them
    // keeps insertion order (without the buffer a stable sort would allocate).
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.first != b.first) {
            return a.first < b.first;
        }
        if (a.second.memberIndex != b.second.memberIndex) {
            return a.second.memberIndex < b.second.memberIndex;
        }
        return a.second.callIndex < b.second.callIndex;
    });
}

void IndexPairSet::sort() {
    // Sorts, then drops adjacent duplicates, leaving each pair once in ascending order.
    std::sort(pairs.begin(), pairs.end());
    pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
}

// Grouping.

FrameMatchState::FrameMatchState() = default;

bool isSameProjection(const WorkloadRing& ring, const ProjectionGroup& group, const ProjectionRef& candidate) {
    // An empty group matches nothing, so a cleared group reused by add cannot absorb a reference.
    if (group.empty()) {
        return false;
    }
    const ProjectionRef& first = group.front();
    const Workload& a = ring[first.workloadIndex];
    const Workload& b = ring[candidate.workloadIndex];
    const FramebufferPair& pa = a.framebufferPairs[first.pairIndex];
    const FramebufferPair& pb = b.framebufferPairs[candidate.pairIndex];
    if (first.workloadIndex != candidate.workloadIndex || first.pairIndex != candidate.pairIndex) {
        if (pairUsesDepth(pa) && pairUsesDepth(pb) && pa.depthImageAddress != pb.depthImageAddress) {
            return false;
        }
        if (pa.colorImageAddress != pb.colorImageAddress || pa.colorImageFmt != pb.colorImageFmt ||
            pa.colorImageSiz != pb.colorImageSiz || pa.colorImageWidth != pb.colorImageWidth) {
            return false;
        }
    }
    const uint32_t ta = pa.projections[first.projectionIndex].transformsIndex;
    const uint32_t tb = pb.projections[candidate.projectionIndex].transformsIndex;
    const float tolerance = 1e-6f;
    // Matrices are read through matrixAt, so a transforms index outside the lists compares against
    // identity.
    if (matrixDistance(matrixAt(a.drawData.viewTransforms, ta), matrixAt(b.drawData.viewTransforms, tb)) > tolerance) {
        return false;
    }
    return matrixDistance(matrixAt(a.drawData.projTransforms, ta), matrixAt(b.drawData.projTransforms, tb)) <=
           tolerance;
}

void FrameMatchState::groupProjections(WorkloadRing& ring, const uint32_t* slots, uint32_t count) {
    matched = 0;
    perspectiveGroups.clear();
    orthographicGroups.clear();
    workloadIndices.assign(slots, slots + count);

    for (uint32_t slot : workloadIndices) {
        const Workload& w = ring[slot];
        // Counts are clamped to the vector sizes, so a stale count cannot index past the stored
        // pairs or projections.
        const uint32_t pairs = std::min<uint32_t>(w.pairCount, uint32_t(w.framebufferPairs.size()));
        for (uint32_t f = 0; f < pairs; f++) {
            const FramebufferPair& pair = w.framebufferPairs[f];
            const uint32_t projections = std::min<uint32_t>(pair.projectionCount, uint32_t(pair.projections.size()));
            for (uint32_t j = 0; j < projections; j++) {
                const uint32_t type = pair.projections[j].type;
                ProjectionGroupList* groups = type == Projection::Perspective    ? &perspectiveGroups
                                              : type == Projection::Orthographic ? &orthographicGroups
                                                                                 : nullptr;
                if (groups == nullptr) {
                    continue;
                }
                const ProjectionRef ref{slot, f, j};
                bool joined = false;
                // A linear scan against each group's first member; the first match wins and later
                // groups are not tried.
                for (uint32_t g = 0; g < groups->size() && !joined; g++) {
                    if (isSameProjection(ring, (*groups)[g], ref)) {
                        (*groups)[g].push_back(ref);
                        joined = true;
                    }
                }
                if (!joined) {
                    groups->add().push_back(ref);
                }
            }
        }
    }

    // The preset lights go to every perspective projection, once per recorded workload.
    for (uint32_t g = 0; g < perspectiveGroups.size(); g++) {
        for (const ProjectionRef& ref : perspectiveGroups[g]) {
            Workload& w = ring[ref.workloadIndex];
            // The flag is set only after every group has been walked, so all perspective
            // projections of a workload receive its lights in this pass. A workload grouped again
            // later adds nothing.
            if (w.presetLightsGrouped != 0) {
                continue;
            }
            Projection& projection = w.framebufferPairs[ref.pairIndex].projections[ref.projectionIndex];
            for (const SceneLight& light : w.lights) {
                projection.addSceneLight(light);
            }
        }
    }
    for (uint32_t slot : workloadIndices) {
        ring[slot].presetLightsGrouped = 1;
    }

    scenePreset = PresetScene();
    // Match records are cleared so that a later matchPrevious starts every slot fresh.
    for (WorkloadMatch& match : workloadMatches) {
        match.clear();
    }
}

bool FrameMatchState::hasViewOverride(const WorkloadRing& ring) const {
    return std::any_of(workloadIndices.begin(), workloadIndices.end(),
                       [&](uint32_t slot) { return ring[slot].debuggerCamera.enabled != 0; });
}

// Transform pairs.

void buildTransformGroupMap(Workload& workload) {
    // The map and list are rebuilt from scratch on each call.
    workload.groupMap.clear();
    workload.ungroupedTransforms.clear();
    const uint32_t count = uint32_t(workload.drawData.worldTransforms.size());
    for (uint32_t t = 0; t < count; t++) {
        const TransformGroup& g = worldGroup(workload, t);
        if (g.id == CallMatchedId) {
            continue;
        }
        // Ungrouped transforms are listed so matchPrevious can reset their interpolation. Only the
        // order-0 member of a group enters the map, giving at most one transform per id for the
        // join.
        if (g.id == NoGroupId) {
            workload.ungroupedTransforms.push_back(t);
        } else if (g.order == 0) {
            workload.groupMap.push_back({g.id, t});
        }
    }
    // By id, then by transform index.
    std::sort(workload.groupMap.begin(), workload.groupMap.end());
}

// Interpolates world transform c of the current workload against transform p of the previous one.
// When both vertex ranges have the same length, it also writes per-vertex position and texcoord
// deltas into the current draw data and records in writes which buffers changed. Out-of-range
// indices return before anything is touched.
void matchTransformPair(Workload& current, const Workload& previous, WorkloadMatch& rec, const WorkloadMatch* prevRec,
                        uint32_t c, uint32_t p, MatchWrites& writes) {
    if (c >= rec.worldTransforms.size() || c >= current.drawData.worldTransforms.size() ||
        p >= previous.drawData.worldTransforms.size()) {
        return;
    }
    TransformInterpolation& e = rec.worldTransforms[c];
    // Carries forward the interpolation state the previous frame's record held for p, keeping this
    // entry's own link fields until they are set below.
    if (prevRec != nullptr && p < prevRec->worldTransforms.size()) {
        const uint32_t prevIndex = e.prevIndex;
        const uint8_t matched = e.matched;
        e = prevRec->worldTransforms[p];
        e.prevIndex = prevIndex;
        e.matched = matched;
    }
    const float4x4& P = previous.drawData.worldTransforms[p];
    const float4x4& C = current.drawData.worldTransforms[c];
    const TransformGroup& g = worldGroup(current, c);
    e.positionStep(P, C, g.position);
    e.rotationScaleSkewStep(P, C, g.rotation, g.scale, g.skew);
    e.perspectiveStep(g.perspective);
    e.decompositionStep(C, g.mode != 0);
    e.prevIndex = p;
    e.matched = 1;
    // Marks previous transform p as consumed by a match.
    rec.usedPrevWorldTransforms.set(p);

    const auto [cFirst, n] = vertexRange(current, c);
    const auto [pFirst, m] = vertexRange(previous, p);
    // Deltas are per vertex, so ranges of different length skip them, while the transform itself
    // stays matched.
    if (n != m) {
        return;
    }
    DrawData& cd = current.drawData;
    const DrawData& pd = previous.drawData;
    bool positionsChanged = false;
    // Positions are hashed when velocities are wanted, or when texcoord mode 2 needs to know
    // whether the vertices moved.
    if (g.vertex != 0 || g.texcoord == 2) {
        positionsChanged = hashFloats(cd.posFloats, size_t(cFirst) * 3, size_t(n) * 3) !=
                           hashFloats(pd.posFloats, size_t(pFirst) * 3, size_t(n) * 3);
    }
    if (g.vertex != 0 && positionsChanged) {
        const size_t first = size_t(cFirst) * 3;
        const size_t count = size_t(n) * 3;
        if (first + count <= cd.velFloats.size() && first + count <= cd.posFloats.size() &&
            size_t(pFirst) * 3 + count <= pd.posFloats.size()) {
            for (size_t i = 0; i < count; i++) {
                // Velocity is the current position minus the previous one, float by float, with
                // xyz interleaved at 3 floats per vertex.
                cd.velFloats[first + i] = cd.posFloats[first + i] - pd.posFloats[size_t(pFirst) * 3 + i];
            }
            writes.velocitiesWritten = 1;
        }
    }
    if (g.texcoord == 0) {
        return;
    }
    // The flag is set for any non-zero texcoord mode, even when the checks below write no delta.
    writes.texcoordDeltasWritten = 1;
    // Mode 2 writes no texcoord deltas when the positions changed, and an empty range writes
    // nothing.
    if ((g.texcoord == 2 && positionsChanged) || n == 0) {
        return;
    }
    const size_t first = size_t(cFirst) * 2;
    const size_t prevFirst = size_t(pFirst) * 2;
    const size_t count = size_t(n) * 2;
    if (first + count > cd.tcFloats.size() || first + count > cd.tcVelFloats.size() ||
        prevFirst + count > pd.tcFloats.size()) {
        return;
    }
    // Identical texcoords leave the stored deltas as they were.
    if (hashFloats(cd.tcFloats, first, count) == hashFloats(pd.tcFloats, prevFirst, count)) {
        return;
    }
    for (size_t i = 0; i < count; i++) {
        // Even floats wrap by screenOffset[0] and odd floats by screenOffset[1]. A delta beyond
        // half a period is moved to its nearest equivalent: with period 1.0 a delta of 0.9 becomes
        // 0.9 - 1*1.0 = -0.1.
        const float period = current.screenOffset[i & 1];
        float d = cd.tcFloats[first + i] - pd.tcFloats[prevFirst + i];
        if (std::fabs(d) > 0.5f * period) {
            d = d - float(std::lroundf(d / period)) * period;
        }
        cd.tcVelFloats[first + i] = d;
    }
}

// Rectangles.

uint64_t callTextureHash(const Workload& workload, const DrawCall& call) {
    const auto& tiles = workload.drawData.callTiles;
    // Starts from the tile count and folds in each tile's texture hash with a multiply-xor chain,
    // so tile order matters; tiles past the end contribute 0.
    uint64_t h = call.tileCount;
    for (uint32_t k = 0; k < call.tileCount; k++) {
        uint64_t tileHash = 0;
        const size_t i = size_t(call.tileIndex) + k;
        if (i < tiles.size()) {
            // The hash is copied out of the raw tile bytes, so no alignment of the field is
            // assumed.
            std::memcpy(&tileHash, tiles[i].bytes + offsetof(DrawCallTile, textureHash), sizeof(tileHash));
        }
        h = (h * 0x100000001B3ull) ^ tileHash;
    }
    return h;
}

namespace frame_matching_detail {

// One axis of a rectangle pair: equal sizes move by the leading edges; different sizes
// match only when one leading edge sits at 0, by the trailing edges.
bool rectAxisDelta(int32_t qLow, int32_t qHigh, int32_t cLow, int32_t cHigh, int32_t& delta) {
    // Equal sizes: previous 10..30 and current 15..35 give delta 10-15 = -5. Different sizes with
    // a leading edge at 0: 0..30 and 0..40 give 30-40 = -10.
    if (qHigh - qLow == cHigh - cLow) {
        delta = qLow - cLow;
        return true;
    }
    if (qLow == 0 || cLow == 0) {
        delta = qHigh - cHigh;
        return true;
    }
    return false;
}

void traceProjectionLine(std::FILE* trace, const FramebufferPair& pair, uint32_t f, uint32_t j,
                         const Projection& projection) {
    std::fprintf(trace, "fb %u (addr %08X width %u) proj %u %s calls %u\n", f, pair.colorImageAddress,
                 uint32_t(pair.colorImageWidth), j, projectionTypeName(projection.type), projection.drawCallCount);
}

} // namespace frame_matching_detail

void matchRectangles(Workload& current, const Workload& previous, uint32_t f, FrameMatchScratch& scratch,
                     std::FILE* trace) {
    // The candidates are the rectangle draw calls in the previous workload's pair f, in projection
    // and call order, each with its shader and texture hash.
    auto& candidates = scratch.rectCandidates;
    candidates.clear();
    if (f < previous.pairCount && f < previous.framebufferPairs.size()) {
        const FramebufferPair& prevPair = previous.framebufferPairs[f];
        for (uint32_t j = 0; j < prevPair.projectionCount && j < prevPair.projections.size(); j++) {
            const Projection& projection = prevPair.projections[j];
            if (projection.type != Projection::Rectangle) {
                continue;
            }
            for (uint32_t k = 0; k < projection.drawCallCount && k < projection.drawCalls.size(); k++) {
                const DrawCall& q = projection.drawCalls[k];
                candidates.push_back({&q, q.shaderDescription.hash(), callTextureHash(previous, q)});
            }
        }
    }

    FramebufferPair& pair = current.framebufferPairs[f];
    // start only moves forward, so matches keep call order; each current call looks at most 8
    // candidates past the last match.
    size_t start = 0;
    for (uint32_t j = 0; j < pair.projectionCount && j < pair.projections.size(); j++) {
        Projection& projection = pair.projections[j];
        if (trace != nullptr) {
            traceProjectionLine(trace, pair, f, j, projection);
        }
        const uint32_t calls = std::min<uint32_t>(projection.drawCallCount, uint32_t(projection.drawCalls.size()));
        if (projection.type != Projection::Rectangle) {
            if (trace == nullptr) {
                continue;
            }
            const DrawData& d = current.drawData;
            for (uint32_t k = 0; k < calls; k++) {
                const DrawCall& call = projection.drawCalls[k];
                // A fixed marker id is printed when the call's world index has no group entry.
                uint32_t groupId = 0xDEADDEADu;
                if (call.minWorldIndex < d.worldTransformGroups.size()) {
                    groupId = worldGroup(current, call.minWorldIndex).id;
                }
                std::fprintf(trace, "  call %u tris %u mtx %u-%u group %08X tex %016llX shader %016llX\n", k,
                             call.triangleCount, uint32_t(call.minWorldIndex), uint32_t(call.maxWorldIndex), groupId,
                             static_cast<unsigned long long>(callTextureHash(current, call)),
                             static_cast<unsigned long long>(call.shaderDescription.hash()));
            }
            continue;
        }
        for (uint32_t k = 0; k < calls; k++) {
            DrawCall& c = projection.drawCalls[k];
            // Deltas are reset first, so unmatched calls report (0,0).
            c.rectDeltaX = 0;
            c.rectDeltaY = 0;
            const uint64_t shaderHash = c.shaderDescription.hash();
            const uint64_t textureHash = callTextureHash(current, c);
            const size_t end = std::min(start + 8, candidates.size());
            for (size_t i = start; i < end; i++) {
                const DrawCall& q = *candidates[i].call;
                int32_t dx = 0;
                int32_t dy = 0;
                if (!rectAxisDelta(q.rect.ulx, q.rect.lrx, c.rect.ulx, c.rect.lrx, dx) ||
                    !rectAxisDelta(q.rect.uly, q.rect.lry, c.rect.uly, c.rect.lry, dy)) {
                    continue;
                }
                // Moves larger than 256 on either axis, or a differing shader or texture, reject
                // the candidate.
                if (std::abs(dx) > 256 || std::abs(dy) > 256 || candidates[i].shaderHash != shaderHash ||
                    candidates[i].textureHash != textureHash) {
                    continue;
                }
                c.rectDeltaX = dx;
                c.rectDeltaY = dy;
                // The next call searches only after this candidate, so one previous rectangle is
                // matched at most once.
                start = i + 1;
                break;
            }
            if (trace != nullptr) {
                std::fprintf(trace, "  call %u rect (%d,%d)-(%d,%d) tex %016llX shader %016llX -> d (%d,%d)\n", k,
                             c.rect.ulx, c.rect.uly, c.rect.lrx, c.rect.lry,
                             static_cast<unsigned long long>(textureHash), static_cast<unsigned long long>(shaderHash),
                             c.rectDeltaX, c.rectDeltaY);
            }
        }
    }
}

// The trace.

std::FILE* openRectTrace() {
    // Tracing happens only when the environment variable is set, and it writes to a file in the
    // working directory.
    if (std::getenv("TAMSEL_RECT_TRACE") == nullptr) {
        return nullptr;
    }
    return std::fopen("rect_trace.txt", "w");
}

void openRectTraceOnce() {
    // call_once makes the open happen once, even when callers race.
    static std::once_flag once;
    std::call_once(once, [] { rectTraceFile = openRectTrace(); });
}

bool beginRectTraceFrame(std::FILE* file) {
    if (file == nullptr) {
        return false;
    }
    // The current write position stands in as the file size; once it reaches RectTraceLimit, no
    // more frames are written.
    const long size = std::ftell(file);
    if (size < 0 || size >= RectTraceLimit) {
        return false;
    }
    std::fprintf(file, "==== frame %u\n", rectTraceFrameCounter);
    rectTraceFrameCounter++;
    return true;
}

// Matching.

void FrameMatchState::matchPrevious(RenderWorker* worker, WorkloadRing& ring, const FrameMatchState& previous,
                                    BufferUploader* uploader, bool& uploadsSubmitted, bool& tilesChanged,
                                    bool& lookAtsMatched) {
    // Pairs current and previous workloads by position in workloadIndices, up to the shorter list.
    // For each pair it matches rectangles, sizes the match records, and joins world transforms by
    // group id. It then matches projection groups and finally uploads the velocity and
    // texcoord-delta buffers that changed.
    matched = 1;
    tilesChanged = false;
    lookAtsMatched = false;
    uploadsSubmitted = false;
    DirtyWorkloads& dirty = scratch.dirty;
    dirty.clear();

    const size_t positions = std::min(workloadIndices.size(), previous.workloadIndices.size());
    for (size_t i = 0; i < positions; i++) {
        const uint32_t cur = workloadIndices[i];
        const uint32_t prev = previous.workloadIndices[i];
        Workload& cw = ring[cur];
        const Workload& pw = ring[prev];
        WorkloadMatch& rec = workloadMatches[cur];
        rec.prevWorkloadIndex = prev;
        rec.valid = 1;

        // Each workload position starts a new frame header in the trace.
        openRectTraceOnce();
        std::FILE* trace = beginRectTraceFrame(rectTraceFile) ? rectTraceFile : nullptr;
        for (uint32_t f = 0; f < cw.pairCount && f < cw.framebufferPairs.size(); f++) {
            matchRectangles(cw, pw, f, scratch, trace);
        }

        const DrawData& cd = cw.drawData;
        const DrawData& pd = pw.drawData;
        // Records are sized to the current data, while the used-previous bitsets are sized to the
        // previous data they index.
        rec.viewTransforms.assign(cd.viewProjTransforms.size(), TransformInterpolation{});
        rec.worldTransforms.assign(cd.worldTransforms.size(), TransformInterpolation{});
        rec.tiles.assign(cd.rdpTiles.size(), TileMatch{});
        rec.lookAts.assign(cd.rspLookAt.size(), LookAtMatch{});
        rec.usedPrevWorldTransforms.assign(pd.worldTransforms.size());
        rec.usedPrevTiles.assign(pd.rdpTiles.size());
        rec.usedPrevLookAts.assign(pd.rspLookAt.size());

        buildTransformGroupMap(cw);
        const WorkloadMatch* prevRec = nullptr;
        // Earlier interpolation state is used only when the previous frame was itself matched and
        // its record for that slot is valid.
        if (previous.matched == 1 && previous.workloadMatches[prev].valid != 0) {
            prevRec = &previous.workloadMatches[prev];
        }

        MatchWrites writes;
        const auto& cm = cw.groupMap;
        const auto& pm = pw.groupMap;
        size_t a = 0;
        size_t b = 0;
        // A merge join over both maps, which are sorted by id. Equal ids pair their transforms,
        // and ids found on only one side are skipped.
        while (a < cm.size() && b < pm.size()) {
            if (cm[a].first < pm[b].first) {
                a++;
            } else if (pm[b].first < cm[a].first) {
                b++;
            } else {
                matchTransformPair(cw, pw, rec, prevRec, cm[a].second, pm[b].second, writes);
                a++;
                b++;
            }
        }
        // Ungrouped transforms drop any interpolation state they held.
        for (uint32_t t : cw.ungroupedTransforms) {
            if (t < rec.worldTransforms.size()) {
                rec.worldTransforms[t].reset();
            }
        }
        if (writes.any()) {
            dirty.add(cur, writes);
        }
        if (trace != nullptr) {
            std::fflush(trace);
        }
    }

    // Projection groups are matched only after every workload's transforms have been matched.
    MatchContext context{ring, *this, previous, tilesChanged, lookAtsMatched};
    matchProjectionGroups(perspectiveGroups, previous.perspectiveGroups, context);
    matchProjectionGroups(orthographicGroups, previous.orthographicGroups, context);

    // The entries are rewritten in place so that their format lists keep their storage.
    size_t count = 0;
    // Each upload covers the whole float buffer as single-channel 32-bit float formatted data.
    const auto append = [&](std::vector<float>& source, BufferPair* target) {
        if (count == uploads.size()) {
            uploads.emplace_back();
        }
        BufferUpload& upload = uploads[count++];
        upload.data = source.data();
        upload.start = 0;
        upload.end = source.size();
        upload.stride = sizeof(float);
        upload.bufferFlags = nerith::RenderBufferFlag::FORMATTED;
        upload.formats.assign(1, nerith::RenderFormat::R32_FLOAT);
        upload.target = target;
    };
    for (const auto& [slot, flags] : dirty.list()) {
        Workload& w = ring[slot];
        if (flags.velocitiesWritten != 0) {
            // Velocities go to draw buffer 1 and texcoord deltas to draw buffer 3.
            append(w.drawData.velFloats, &w.drawBuffers[1]);
        }
        if (flags.texcoordDeltasWritten != 0) {
            append(w.drawData.tcVelFloats, &w.drawBuffers[3]);
        }
    }
    // Trims entries left over from an earlier call that had more uploads.
    uploads.resize(count);
    if (count == 0) {
        return;
    }
    if (uploader != nullptr) {
        uploader->submit(worker, uploads);
    }
    uploadsSubmitted = true;
}

} // namespace Kova
