#pragma once
// The matching state of one game frame: the workload slots it covers and its projections
// grouped by equal view and projection transforms. The workload queue keeps two, the
// current frame's and the previous one's, and swaps them for every new workload.
#include <array>
#include <cstdint>
#include <vector>

#include <kova/presets.h>
#include <kova/workload.h>

namespace Kova {

struct ProjectionRef {
    uint32_t workloadIndex = 0;
    uint32_t pairIndex = 0;
    uint32_t projectionIndex = 0;

    bool operator==(const ProjectionRef&) const = default;
};

using WorkloadRing = std::array<Workload, 4>;

// True when the candidate may join the group: the same framebuffers (depth too when both
// pairs use it) as the group's first member, or the same pair, and view and projection
// transforms equal within 1e-6.
bool isSameProjection(const WorkloadRing& ring, const std::vector<ProjectionRef>& group,
                      const ProjectionRef& candidate);

class FrameMatchState {
public:
    // Rebuilds the state for these workload slots: unmatched, the perspective and
    // orthographic projections grouped, the scene preset at its defaults.
    void groupProjections(const WorkloadRing& ring, const uint32_t* slots, uint32_t count);
    // True when a workload of the frame has the debugger's free camera on.
    bool hasViewOverride(const WorkloadRing& ring) const;
    uint32_t firstWorkloadIndex() const { return workloadIndices.empty() ? UINT32_MAX : workloadIndices[0]; }

    PresetScene scenePreset;
    std::vector<std::vector<ProjectionRef>> perspectiveGroups;
    std::vector<std::vector<ProjectionRef>> orthographicGroups;
    std::vector<uint32_t> workloadIndices;
    uint8_t matched = 0;
};

} // namespace Kova
