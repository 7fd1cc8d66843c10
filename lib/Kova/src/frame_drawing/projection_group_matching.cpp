// Projection group matching: current groups paired with previous groups by matrix distance,
// and inside each pair view transforms, world transforms matched through draw calls, texture
// tiles and look-at records.
#include "kova/frame_matching.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include <xxhash.h>

#include "kova/rdp.h"

namespace Kova {

namespace group_matching_detail {

// Group id that marks a group as matched through draw calls: call keys and world pairing treat it
// as order-matched, and view matching enables position, rotation, scale and skew for it without
// decomposition.
constexpr uint32_t CallMatchedGroupId = 0xFFFFFFFFu;

// Resolves t through groupIndices, then the result through transformGroups. An out-of-range index
// at either step returns one shared default group, so callers can read id, order and tile without
// bounds checks.
const TransformGroup& groupAt(const DrawData& d, const std::vector<uint32_t>& groupIndices, uint32_t t) {
    static const TransformGroup none{};
    if (t >= groupIndices.size()) {
        return none;
    }
    const uint32_t g = groupIndices[t];
    return g < d.transformGroups.size() ? d.transformGroups[g] : none;
}

const TransformGroup& worldGroupOf(const Workload& w, uint32_t t) {
    return groupAt(w.drawData, w.drawData.worldTransformGroups, t);
}

const TransformGroup& viewGroupOf(const Workload& w, uint32_t v) {
    return groupAt(w.drawData, w.drawData.viewProjTransformGroups, v);
}

// An index past the list yields the identity matrix, so group distances and projections still get
// a value when a transform list is short.
const float4x4& listMatrix(const std::vector<float4x4>& list, uint32_t i) {
    static const float4x4 identity = float4x4::identity();
    return i < list.size() ? list[i] : identity;
}

const Projection& projectionOf(const WorkloadRing& ring, const ProjectionRef& ref) {
    return ring[ref.workloadIndex].framebufferPairs[ref.pairIndex].projections[ref.projectionIndex];
}

// Scalar triple product of the first three rows, which is the determinant of the upper-left 3x3;
// its sign flips when the basis is mirrored.
float determinant3x3(const float4x4& m) {
    return dot(m[0].xyz(), cross(m[1].xyz(), m[2].xyz()));
}

float3 normalized(const float3& v) {
    return v * (1.0f / length(v));
}

// Multiplies the point as a row vector, then divides by w unless |w| is below 1e-6, where the
// undivided xyz is returned; e.g. (2, 4, 6, 2) gives (1, 2, 3).
float3 projectedPoint(const float4& point, const float4x4& m) {
    const float4 p = mul(point, m);
    if (std::fabs(p.w) < 1e-6f) {
        return p.xyz();
    }
    return p.xyz() * (1.0f / p.w);
}

RDPTile readTileRecord(const RDPTileRecord& record) {
    RDPTile tile;
    std::memcpy(static_cast<void*>(&tile), &record, sizeof(tile));
    return tile;
}

// Reads the textureHash field straight out of the raw tile bytes at its DrawCallTile offset;
// memcpy avoids an unaligned load. An out-of-range tile gives 0.
uint64_t tileTextureHash(const Workload& w, uint32_t i) {
    uint64_t hash = 0;
    if (i < w.drawData.callTiles.size()) {
        std::memcpy(&hash, w.drawData.callTiles[i].bytes + offsetof(DrawCallTile, textureHash), sizeof(hash));
    }
    return hash;
}

// The look-at record a call's first vertex uses.
uint32_t callLookAt(const Workload& w, const DrawCall& call) {
    const DrawData& d = w.drawData;
    if (call.faceIndexStart >= d.faceIndices.size()) {
        return 0xFFFFFFFFu;
    }
    const uint32_t vertex = d.faceIndices[call.faceIndexStart];
    if (vertex >= d.lookAtIndices.size()) {
        return 0xFFFFFFFFu;
    }
    return uint32_t(d.lookAtIndices[vertex] >> 2);
}

// History is offered only when the previous frame was matched and its record for this slot is
// valid; nullptr means the caller proceeds without history.
const WorkloadMatch* previousRecord(const FrameMatchState& previous, uint32_t slot) {
    if (previous.matched == 1 && slot < previous.workloadMatches.size() && previous.workloadMatches[slot].valid != 0) {
        return &previous.workloadMatches[slot];
    }
    return nullptr;
}

// Distances as sort keys: NaN (from matrices that hold one) orders last.
float sortable(float distance) {
    return std::isnan(distance) ? INFINITY : distance;
}

// Takes every field from the previous frame's entry except prevIndex and matched, which keep this
// entry's values until the caller sets them after its steps.
void copyHistory(TransformInterpolation& e, const TransformInterpolation& from) {
    const uint32_t prevIndex = e.prevIndex;
    const uint8_t matched = e.matched;
    e = from;
    e.prevIndex = prevIndex;
    e.matched = matched;
}

} // namespace group_matching_detail

using namespace group_matching_detail;

// A and B are the current world and view-projection matrices, C and D the previous ones. Opposite
// determinant signs reject the pair with valid left unset. Position compares A's translation with
// C's advanced by the history's positionDelta. Rotation sums 1 - cos of the angle between matching
// normalized basis rows, from 0 when aligned up to 6. Projected compares both translations after
// each frame's projection. E.g. translations (1,0,0) and (0,0,0) with delta (1,0,0) give position
// 0.
TransformDistance measureTransformPair(const float4x4& A, const float4x4& B, const float4x4& C, const float4x4& D,
                                       const TransformInterpolation* e) {
    TransformDistance d;
    if (determinant3x3(A) * determinant3x3(C) < 0.0f) {
        return d;
    }
    float3 predicted = C[3].xyz();
    if (e != nullptr) {
        predicted = predicted + e->positionDelta.xyz();
    }
    d.position = length(A[3].xyz() - predicted);
    d.rotation = 0.0f;
    for (int r = 0; r < 3; r++) {
        d.rotation += 1.0f - dot(normalized(A[r].xyz()), normalized(C[r].xyz()));
    }
    d.projected = length(projectedPoint(A[3], B) - projectedPoint(C[3], D));
    d.valid = 1;
    return d;
}

// Adds one entry per draw call, limited by both drawCallCount and the list size. Each entry is
// keyed by an XXH3 hash of combine, otherMode, geometry mode, triangle count and a hash of the
// world groups the call spans. Its value holds the member, the call index and flags summarizing
// those groups. Calls with identical state and group ids therefore share a key across frames.
void addDrawCallKeys(uint32_t memberIndex, const Workload& workload, const Projection& projection, CallKeyMap& keys) {
    const uint32_t calls = std::min<uint32_t>(projection.drawCallCount, uint32_t(projection.drawCalls.size()));
    for (uint32_t k = 0; k < calls; k++) {
        const DrawCall& call = projection.drawCalls[k];
        uint64_t flags = 0;
        uint32_t groupHash = 0;
        // The world range is inclusive; a call with minWorldIndex above maxWorldIndex spans
        // nothing, giving groupHash 0 and no flags.
        for (uint32_t t = call.minWorldIndex; t <= call.maxWorldIndex; t++) {
            const TransformGroup& g = worldGroupOf(workload, t);
            // One qualifying group anywhere in the range is enough to set a flag for the whole
            // call.
            if (g.id == CallMatchedGroupId || (g.id != 0 && g.order == 1)) {
                flags |= CallReference::OrderMatched;
            }
            if (g.tile != 0) {
                flags |= CallReference::TileMatched;
            }
            if (g.tile == 2) {
                flags |= CallReference::TileHashRequired;
            }
            // Order-sensitive fold: ids 5 then 7 give 5, then 7 ^ 165 = 162.
            groupHash = g.id ^ (groupHash * 33u);
        }
        const uint32_t record[7] = {uint32_t(call.combine),
                                    uint32_t(call.combine >> 32),
                                    uint32_t(call.otherMode),
                                    uint32_t(call.otherMode >> 32),
                                    call.geometryMode,
                                    call.triangleCount,
                                    groupHash};
        keys.insert(XXH3_64bits(record, sizeof(record)), {memberIndex, k, flags});
    }
}

// Every non-empty current group is scored against every non-empty previous group by the view plus
// projection matrix distance of their first members. Pairs are then taken in ascending distance,
// skipping any whose current or previous group is already taken. Each group therefore joins at
// most one pair, and accepted pairs reach matchGroupPair in that order.
void matchProjectionGroups(const ProjectionGroupList& currentGroups, const ProjectionGroupList& previousGroups,
                           MatchContext& context) {
    FrameMatchScratch& scratch = context.current.scratch;
    auto& candidates = scratch.groupCandidates;
    candidates.clear();
    const WorkloadRing& ring = context.ring;
    for (uint32_t i = 0; i < currentGroups.size(); i++) {
        if (currentGroups[i].empty()) {
            continue;
        }
        const ProjectionRef& a = currentGroups[i].front();
        const DrawData& ad = ring[a.workloadIndex].drawData;
        const uint32_t ta = projectionOf(ring, a).transformsIndex;
        for (uint32_t j = 0; j < previousGroups.size(); j++) {
            if (previousGroups[j].empty()) {
                continue;
            }
            const ProjectionRef& b = previousGroups[j].front();
            const DrawData& bd = ring[b.workloadIndex].drawData;
            const uint32_t tb = projectionOf(ring, b).transformsIndex;
            const float distance =
                matrixDistance(listMatrix(ad.viewTransforms, ta), listMatrix(bd.viewTransforms, tb)) +
                matrixDistance(listMatrix(ad.projTransforms, ta), listMatrix(bd.projTransforms, tb));
            candidates.push_back({i, j, distance});
        }
    }
    scratch.currentTaken.assign(currentGroups.size());
    scratch.previousTaken.assign(previousGroups.size());
    // Ascending distance; equal distances in the order they were found.
    std::sort(candidates.begin(), candidates.end(), [](const auto& x, const auto& y) {
        const float dx = sortable(x.distance);
        const float dy = sortable(y.distance);
        if (dx != dy) {
            return dx < dy;
        }
        // std::sort is not stable, so the indices break ties to keep the pairing deterministic.
        return x.current != y.current ? x.current < y.current : x.previous < y.previous;
    });
    for (const auto& candidate : candidates) {
        if (scratch.currentTaken.test(candidate.current) || scratch.previousTaken.test(candidate.previous)) {
            continue;
        }
        matchGroupPair(context, currentGroups[candidate.current], previousGroups[candidate.previous]);
        scratch.currentTaken.set(candidate.current);
        scratch.previousTaken.set(candidate.previous);
    }
}

// Works on the record of the current workload holding G's first member, with the previous frame's
// record for H's first workload as history. It matches view transforms member by member and builds
// call keys for both groups. Calls with equal keys become world, tile and look-at index pairs, and
// each kind is then assigned greedily. Matched flags and used-previous sets already in the record
// are respected.
void matchGroupPair(MatchContext& context, const ProjectionGroup& G, const ProjectionGroup& H) {
    if (G.empty() || H.empty()) {
        return;
    }
    WorkloadRing& ring = context.ring;
    FrameMatchScratch& scratch = context.current.scratch;
    const uint32_t currentSlot = G.front().workloadIndex;
    WorkloadMatch& rec = context.current.workloadMatches[currentSlot];
    if (rec.valid == 0) {
        // The workload had no previous workload to be matched against.
        return;
    }
    const WorkloadMatch* prevRec = previousRecord(context.previous, H.front().workloadIndex);
    Workload& cw = ring[currentSlot];
    const Workload& pw = ring[H.front().workloadIndex];
    scratch.currentKeys.clear();
    scratch.previousKeys.clear();

    // View transforms, and the current calls' keys.
    constexpr uint32_t None = 0xFFFFFFFFu;
    // h holds the view index of the first member that reached matching. Later members with an
    // in-range index copy that entry instead of matching their own. A failed match resets h so the
    // next member tries again.
    uint32_t h = None;
    for (uint32_t m = 0; m < G.size(); m++) {
        const Workload& W = ring[G[m].workloadIndex];
        const Projection& projection = projectionOf(ring, G[m]);
        const uint32_t v = projection.transformsIndex;
        addDrawCallKeys(m, W, projection, scratch.currentKeys);
        if (v >= rec.viewTransforms.size()) {
            continue;
        }
        if (h != None) {
            rec.viewTransforms[v] = rec.viewTransforms[h];
            continue;
        }
        // Members are paired with H by position, so a current member past H's size has no
        // counterpart to match.
        if (m >= H.size()) {
            continue;
        }
        h = v;
        TransformInterpolation& e = rec.viewTransforms[v];
        if (e.matched != 0) {
            continue;
        }
        const Workload& P = ring[H[m].workloadIndex];
        const uint32_t u = projectionOf(ring, H[m]).transformsIndex;
        const TransformGroup& cg = viewGroupOf(W, v);
        const TransformGroup& pg = viewGroupOf(P, u);
        bool matched = false;
        uint8_t decompose = 0, position = 0, rotation = 0, scale = 0, skew = 0;
        if (cg.id == CallMatchedGroupId) {
            matched = true;
            position = rotation = scale = skew = 1;
        } else if (cg.id != 0 && cg.id == pg.id) {
            matched = true;
            decompose = cg.mode;
            position = cg.position;
            rotation = cg.rotation;
            scale = cg.scale;
            skew = cg.skew;
        }
        // A failed match, or a previous index outside the previous view list, clears the entry so
        // no stale interpolation survives.
        if (!matched || u >= P.drawData.viewTransforms.size()) {
            e.reset();
            h = None;
            continue;
        }
        // History is copied before the steps so they run on the previous frame's state for index
        // u.
        if (prevRec != nullptr && u < prevRec->viewTransforms.size()) {
            copyHistory(e, prevRec->viewTransforms[u]);
        }
        const float4x4& prevView = P.drawData.viewTransforms[u];
        const float4x4& curView = listMatrix(W.drawData.viewTransforms, v);
        e.positionStep(prevView, curView, position);
        e.rotationScaleSkewStep(prevView, curView, rotation, scale, skew);
        e.decompositionStep(curView, decompose != 0);
        e.prevIndex = u;
        e.matched = 1;
    }
    for (uint32_t m = 0; m < H.size(); m++) {
        addDrawCallKeys(m, ring[H[m].workloadIndex], projectionOf(ring, H[m]), scratch.previousKeys);
    }
    scratch.currentKeys.sort();
    scratch.previousKeys.sort();

    // Candidates from calls of equal keys.
    scratch.worldPairs.clear();
    scratch.tilePairs.clear();
    scratch.lookAtPairs.clear();
    const auto& previousKeys = scratch.previousKeys.list();
    // Both key lists are in ascending order, so each search starts from the last result and never
    // moves back. Every current call is paired with every previous call of the same key.
    auto from = previousKeys.begin();
    for (const auto& [key, cref] : scratch.currentKeys.list()) {
        from = std::lower_bound(from, previousKeys.end(), key,
                                [](const CallKeyMap::Entry& entry, uint64_t k) { return entry.first < k; });
        const Workload& cW = ring[G[cref.memberIndex].workloadIndex];
        const DrawCall& c = projectionOf(ring, G[cref.memberIndex]).drawCalls[cref.callIndex];
        for (auto it = from; it != previousKeys.end() && it->first == key; ++it) {
            const CallReference& pref = it->second;
            const Workload& pW = ring[H[pref.memberIndex].workloadIndex];
            const DrawCall& p = projectionOf(ring, H[pref.memberIndex]).drawCalls[pref.callIndex];
            const int32_t cLength = int32_t(c.maxWorldIndex) - int32_t(c.minWorldIndex);
            const int32_t pLength = int32_t(p.maxWorldIndex) - int32_t(p.minWorldIndex);
            // World pairs need OrderMatched on both calls and equal range lengths. Positions are
            // paired by offset and kept only where both group ids agree and the group is
            // call-matched or nonzero with order 1.
            if (cref.has(CallReference::OrderMatched) && pref.has(CallReference::OrderMatched) && cLength == pLength) {
                for (int32_t k = 0; k <= cLength; k++) {
                    const uint32_t ct = c.minWorldIndex + uint32_t(k);
                    const uint32_t pt = p.minWorldIndex + uint32_t(k);
                    const TransformGroup& cg = worldGroupOf(cW, ct);
                    if (cg.id != worldGroupOf(pW, pt).id) {
                        continue;
                    }
                    if (cg.id == CallMatchedGroupId || (cg.id != 0 && cg.order == 1)) {
                        scratch.worldPairs.insert(ct, pt);
                    }
                }
            }
            // Tiles are paired by offset when both calls have the same nonzero tile count and
            // TileMatched; texture hashes are compared only when both calls require it.
            if (c.tileCount != 0 && c.tileCount == p.tileCount && cref.has(CallReference::TileMatched) &&
                pref.has(CallReference::TileMatched)) {
                const bool hashes =
                    cref.has(CallReference::TileHashRequired) && pref.has(CallReference::TileHashRequired);
                for (uint32_t k = 0; k < c.tileCount; k++) {
                    const uint32_t ct = c.tileIndex + k;
                    const uint32_t pt = p.tileIndex + k;
                    if (hashes && tileTextureHash(cW, ct) != tileTextureHash(pW, pt)) {
                        continue;
                    }
                    scratch.tilePairs.insert(ct, pt);
                }
            }
            // Look-at records are paired only when both calls have both bits of 0x60000 set in
            // geometryMode and both first vertices resolve to a record.
            if ((c.geometryMode & 0x60000u) == 0x60000u && (p.geometryMode & 0x60000u) == 0x60000u) {
                const uint32_t a = callLookAt(cW, c);
                const uint32_t b = callLookAt(pW, p);
                if (a != 0xFFFFFFFFu && b != 0xFFFFFFFFu) {
                    scratch.lookAtPairs.insert(a, b);
                }
            }
        }
    }
    scratch.worldPairs.sort();
    scratch.tilePairs.sort();
    scratch.lookAtPairs.sort();

    // World transforms: scored, then assigned greedily.
    const DrawData& cd = cw.drawData;
    const DrawData& pd = pw.drawData;
    const float4x4& CV = listMatrix(cd.viewProjTransforms, projectionOf(ring, G.front()).transformsIndex);
    const float4x4& PV = listMatrix(pd.viewProjTransforms, projectionOf(ring, H.front()).transformsIndex);
    auto& candidates = scratch.worldCandidates;
    candidates.clear();
    for (const auto& [ct, pt] : scratch.worldPairs.list()) {
        if (ct >= cd.worldTransforms.size() || pt >= pd.worldTransforms.size()) {
            continue;
        }
        const TransformInterpolation* previous =
            prevRec != nullptr && pt < prevRec->worldTransforms.size() ? &prevRec->worldTransforms[pt] : nullptr;
        const TransformDistance d =
            measureTransformPair(cd.worldTransforms[ct], CV, pd.worldTransforms[pt], PV, previous);
        if (d.valid == 0) {
            continue;
        }
        // Parts not below FLT_MAX, including infinity and NaN, are left out: position 0.5,
        // rotation infinity and projected 0.2 score 0.7.
        float score = 0.0f;
        for (float part : {d.position, d.rotation, d.projected}) {
            if (part < FLT_MAX) {
                score += part;
            }
        }
        candidates.push_back({ct, pt, score});
    }
    // Ascending score; equal scores in pair order.
    std::sort(candidates.begin(), candidates.end(), [](const auto& x, const auto& y) {
        if (x.score != y.score) {
            return x.score < y.score;
        }
        return x.current != y.current ? x.current < y.current : x.previous < y.previous;
    });
    MatchWrites writes;
    // Lowest scores go first; a candidate is skipped once its current entry is matched or its
    // previous index is marked used in the record.
    for (const auto& candidate : candidates) {
        if (candidate.current >= rec.worldTransforms.size() || rec.worldTransforms[candidate.current].matched != 0 ||
            rec.usedPrevWorldTransforms.test(candidate.previous)) {
            continue;
        }
        matchTransformPair(cw, pw, rec, prevRec, candidate.current, candidate.previous, writes);
    }
    // Writes from the whole loop are registered once, under the current slot, and only when there
    // are any.
    if (writes.any()) {
        scratch.dirty.add(currentSlot, writes);
    }

    // Tiles.
    for (const auto& [ct, pt] : scratch.tilePairs.list()) {
        if (ct >= rec.tiles.size() || ct >= cd.rdpTiles.size() || pt >= pd.rdpTiles.size() ||
            rec.tiles[ct].matched != 0 || rec.usedPrevTiles.test(pt)) {
            continue;
        }
        const RDPTile C = readTileRecord(cd.rdpTiles[ct]);
        const RDPTile P = readTileRecord(pd.rdpTiles[pt]);
        if (C.fmt != P.fmt || C.siz != P.siz || C.stride != P.stride || C.masks != P.masks || C.maskt != P.maskt ||
            C.cms != P.cms || C.cmt != P.cmt || !(C.shifts == P.shifts) || !(C.shiftt == P.shiftt)) {
            continue;
        }
        TileMatch& e = rec.tiles[ct];
        if (prevRec != nullptr && pt < prevRec->tiles.size()) {
            // The previous frame's tile state, delta included, is the starting point for this
            // frame.
            e = prevRec->tiles[pt];
        }
        const float current[4] = {C.uls, C.ult, C.lrs, C.lrt};
        const float previous[4] = {P.uls, P.ult, P.lrs, P.lrt};
        const uint32_t masks[4] = {C.masks, C.maskt, C.masks, C.maskt};
        const uint32_t clamps[4] = {C.cms, C.cmt, C.cms, C.cmt};
        bool moved = false;
        // For each of uls, ult, lrs and lrt, raw is this frame's movement. The rounded current
        // value is compared with the rounded previous value plus the kept delta: never equal with
        // clamping, modulo 4 times the mask with a mask, and exactly otherwise. origin becomes
        // current minus the kept delta. A mismatch with |raw| below twice the mask replaces the
        // delta with raw, so with a zero mask the delta is never replaced.
        for (int k = 0; k < 4; k++) {
            const float raw = current[k] - previous[k];
            moved = moved || raw != 0.0f;
            const long rc = std::lroundf(current[k]);
            const long rp = std::lroundf(previous[k] + e.delta[k]);
            const long mv = long(masks[k]);
            bool same;
            if (clamps[k] != 0) {
                same = false;
            } else if (mv != 0) {
                const long period = 4 * mv;
                // The double modulo keeps negative values in range: with mask 5 the period is 20,
                // and -1 maps to 19 while 23 maps to 3.
                same = ((rc % period) + period) % period == ((rp % period) + period) % period;
            } else {
                same = rc == rp;
            }
            e.origin[k] = current[k] - e.delta[k];
            if (!same && std::fabs(raw) < 2.0f * float(masks[k])) {
                e.delta[k] = raw;
            }
        }
        e.matched = 1;
        rec.usedPrevTiles.set(pt);
        if (moved) {
            context.tilesChanged = true;
        }
    }

    // Look-at records.
    for (const auto& [a, b] : scratch.lookAtPairs.list()) {
        if (a >= rec.lookAts.size() || a >= cd.rspLookAt.size() || b >= pd.rspLookAt.size() ||
            rec.lookAts[a].matched != 0 || rec.usedPrevLookAts.test(b)) {
            continue;
        }
        LookAtMatch& e = rec.lookAts[a];
        if (prevRec != nullptr && b < prevRec->lookAts.size()) {
            e = prevRec->lookAts[b];
        }
        for (int k = 0; k < 3; k++) {
            e.xDelta[k] = cd.rspLookAt[a].x[k] - pd.rspLookAt[b].x[k];
            e.yDelta[k] = cd.rspLookAt[a].y[k] - pd.rspLookAt[b].y[k];
        }
        e.matched = 1;
        rec.usedPrevLookAts.set(b);
        context.lookAtsMatched = true;
    }
}

} // namespace Kova
