#pragma once

// Command-list work of the Direct3D 12 back end that does not depend on a whole list object.

#include "d3d12_api.h"
#include "d3d12_resources.h"

#include <nerith/rhi.h>

#include <vector>

namespace nerith::d3d12 {

// Turns one `barriers` call into resource barriers, buffers first, and stores the new states
// (and texture layouts) on the resources. A list of a copy queue records nothing but still
// tracks the states. The result goes into one ResourceBarrier call.
void buildBarriers(bool copyQueue, RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers,
                   uint32_t bufferCount, const RenderTextureBarrier* textureBarriers, uint32_t textureCount,
                   std::vector<D3D12_RESOURCE_BARRIER>& out);

} // namespace nerith::d3d12
