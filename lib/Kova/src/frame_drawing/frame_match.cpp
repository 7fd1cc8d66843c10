/*
 * Groups the perspective and orthographic projections of a set of workload ring slots. Projections
 * share a group when they draw to the same colour image (and the same depth image where both use
 * depth) with view and projection matrices within a small distance. Each projection reference is
 * compared with the first member of every existing group and joins the first match; otherwise it
 * starts a new group. Grouping clears the matched flag and the scene preset.
 */
#include "kova/frame_match.h"

#include "kova/transform_math.h"

namespace Kova {

namespace {

// A pair counts as using depth when it reads depth at all or its write flag is exactly 1.
bool usesDepth(const FramebufferPair& pair) {
    return pair.depthRead != 0 || pair.depthWrite == 1;
}

void addToGroups(const WorkloadRing& ring, std::vector<std::vector<ProjectionRef>>& groups,
                 const ProjectionRef& reference) {
    for (std::vector<ProjectionRef>& group : groups) {
        if (isSameProjection(ring, group, reference)) {
            group.push_back(reference);
            return;
        }
    }
    groups.push_back({reference});
}

} // namespace

bool isSameProjection(const WorkloadRing& ring, const std::vector<ProjectionRef>& group,
                      const ProjectionRef& candidate) {
    const ProjectionRef& first = group.front();
    const Workload& a = ring[first.workloadIndex];
    const Workload& b = ring[candidate.workloadIndex];
    // References to the same pair skip the framebuffer checks and compare only their matrices.
    if (first.workloadIndex != candidate.workloadIndex || first.pairIndex != candidate.pairIndex) {
        const FramebufferPair& pa = a.framebufferPairs[first.pairIndex];
        const FramebufferPair& pb = b.framebufferPairs[candidate.pairIndex];
        // Depth addresses separate groups only when both pairs use depth; a pair without depth can
        // join a group drawn with depth.
        if (usesDepth(pa) && usesDepth(pb) && pa.depthImageAddress != pb.depthImageAddress) {
            return false;
        }
        if (pa.colorImageAddress != pb.colorImageAddress || pa.colorImageFmt != pb.colorImageFmt ||
            pa.colorImageSiz != pb.colorImageSiz || pa.colorImageWidth != pb.colorImageWidth) {
            return false;
        }
    }
    const uint32_t ta = a.framebufferPairs[first.pairIndex].projections[first.projectionIndex].transformsIndex;
    const uint32_t tb = b.framebufferPairs[candidate.pairIndex].projections[candidate.projectionIndex].transformsIndex;
    // Both the view and the projection matrix must be within this distance of the group's first
    // member.
    const float tolerance = 1e-6f;
    return matrixDistance(a.drawData.viewTransforms[ta], b.drawData.viewTransforms[tb]) <= tolerance &&
           matrixDistance(a.drawData.projTransforms[ta], b.drawData.projTransforms[tb]) <= tolerance;
}

void FrameMatchState::groupProjections(const WorkloadRing& ring, const uint32_t* slots, uint32_t count) {
    matched = 0;
    perspectiveGroups.clear();
    orthographicGroups.clear();
    workloadIndices.assign(slots, slots + count);
    for (uint32_t slot : workloadIndices) {
        const Workload& workload = ring[slot];
        for (uint32_t p = 0; p < workload.pairCount; p++) {
            const FramebufferPair& pair = workload.framebufferPairs[p];
            for (uint32_t j = 0; j < pair.projectionCount; j++) {
                const uint32_t type = pair.projections[j].type;
                if (type == Projection::Perspective) {
                    addToGroups(ring, perspectiveGroups, {slot, p, j});
                } else if (type == Projection::Orthographic) {
                    addToGroups(ring, orthographicGroups, {slot, p, j});
                }
            }
        }
    }
    // Member order within each group follows slot order, then pair order, then projection order.
    scenePreset = PresetScene();
}

// True when any grouped workload has its debugger camera enabled.
bool FrameMatchState::hasViewOverride(const WorkloadRing& ring) const {
    for (uint32_t slot : workloadIndices) {
        if (ring[slot].debuggerCamera.enabled != 0) {
            return true;
        }
    }
    return false;
}

} // namespace Kova
