/*
 * Converts the buffer and texture barrier requests of one call into D3D12_RESOURCE_BARRIER entries
 * and records each resource's new state on the resource itself. buildBarriers works out each
 * target state and the kind of barrier, and the helper addBarrier appends at most one entry per
 * resource. Later calls compare against the recorded states, so barriers must be built in the
 * order the commands are recorded.
 */
#include "d3d12_commands.h"

namespace nerith::d3d12 {

namespace {

// Appends nothing for any action other than UAV or TRANSITION, so a caller may pass every resource
// and let the action filter the output.
void addBarrier(BarrierAction action, ID3D12Resource* resource, uint32_t before, uint32_t after,
                std::vector<D3D12_RESOURCE_BARRIER>& out) {
    D3D12_RESOURCE_BARRIER barrier = {};
    if (action == BarrierAction::UAV) {
        barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_UAV;
        barrier.UAV.pResource = resource;
    } else if (action == BarrierAction::TRANSITION) {
        barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
        barrier.Transition.pResource = resource;
        // One transition covers every subresource, so per-subresource states are never tracked.
        barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
        barrier.Transition.StateBefore = static_cast<D3D12_RESOURCE_STATES>(before);
        barrier.Transition.StateAfter = static_cast<D3D12_RESOURCE_STATES>(after);
    } else {
        return;
    }
    out.push_back(barrier);
}

} // namespace

void buildBarriers(bool copyQueue, RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers,
                   uint32_t bufferCount, const RenderTextureBarrier* textureBarriers, uint32_t textureCount,
                   std::vector<D3D12_RESOURCE_BARRIER>& out) {
    // The vector is reused: earlier contents are dropped, so the caller gets only this call's
    // barriers.
    out.clear();
    for (uint32_t i = 0; i < bufferCount; i++) {
        auto* buffer = static_cast<D3D12Buffer*>(bufferBarriers[i].buffer);
        if (buffer == nullptr) {
            continue;
        }
        uint32_t next = bufferBarrierState(stages, bufferBarriers[i].access, buffer->desc.flags);
        BarrierAction action =
            barrierAction(copyQueue, buffer->currentState, next, bufferIsUnorderedAccessCapable(buffer->desc.flags));
        addBarrier(action, buffer->resource, buffer->currentState, next, out);
        // The recorded state advances even when no barrier was appended, keeping the tracked state
        // equal to what the next barrier must start from.
        buffer->currentState = next;
    }
    for (uint32_t i = 0; i < textureCount; i++) {
        auto* texture = static_cast<D3D12Texture*>(textureBarriers[i].texture);
        if (texture == nullptr) {
            continue;
        }
        uint32_t next = textureBarrierState(stages, textureBarriers[i].layout, texture->desc.flags);
        BarrierAction action =
            barrierAction(copyQueue, texture->currentState, next, textureIsUnorderedAccessCapable(texture->desc.flags));
        addBarrier(action, texture->resource, texture->currentState, next, out);
        texture->currentState = next;
        texture->currentLayout = textureBarriers[i].layout;
    }
}

} // namespace nerith::d3d12
