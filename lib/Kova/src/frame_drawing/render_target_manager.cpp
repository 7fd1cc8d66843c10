/*
 * Caches GPU render targets and the framebuffers built over them. Both are keyed by plain structs
 * hashed over their object bytes. RenderTargetManager owns its targets and creates each one on
 * first request. An override maps a key to a target the caller owns, and it wins over the owned
 * target. RenderFramebufferCache builds framebuffers from targets it does not own, and its entries
 * keep raw pointers to those targets until removeTarget drops them.
 */
#include <kova/render_target_manager.h>

#include <xxhash.h>

namespace Kova {

uint64_t RenderTargetKey::hash() const {
    return XXH3_64bits(this, sizeof(*this));
}

uint64_t RenderFramebufferKey::hash() const {
    return XXH3_64bits(this, sizeof(*this));
}

RenderTargetManager::RenderTargetManager(const RenderKeyHasher& hasher) : targets(0, hasher), overrides(0, hasher) {}

RenderTargetManager::~RenderTargetManager() = default;

// An override is returned exactly as stored. With ignoreOverrides set, the owned target is reached
// even while an override hides it.
RenderTarget* RenderTargetManager::get(const RenderTargetKey& key, bool ignoreOverrides) {
    if (!ignoreOverrides) {
        const auto found = overrides.find(key);
        if (found != overrides.end()) {
            return found->second;
        }
    }
    // The target is created on first use with the manager's current multisampling and HDR
    // settings. A target already made keeps its settings until destroyAll clears it.
    std::unique_ptr<RenderTarget>& slot = targets[key];
    if (slot == nullptr) {
        slot = std::make_unique<RenderTarget>(key.address, key.usage, multisampling, usesHDR);
    }
    return slot.get();
}

void RenderTargetManager::setOverride(const RenderTargetKey& key, RenderTarget* target) {
    overrides[key] = target;
}

void RenderTargetManager::removeOverride(const RenderTargetKey& key) {
    overrides.erase(key);
}

// Overrides are left in place, because the manager does not own those targets.
void RenderTargetManager::destroyAll() {
    targets.clear();
}

RenderFramebufferCache::RenderFramebufferCache(nerith::RenderDevice* device, const RenderKeyHasher& hasher)
    : device(device), entries(0, hasher) {}

RenderFramebufferCache::~RenderFramebufferCache() = default;

RenderFramebufferCache::Entry& RenderFramebufferCache::get(const RenderFramebufferKey& key, RenderTarget* colorTarget,
                                                           RenderTarget* depthTarget) {
    Entry& entry = entries[key];
    // On a hit, the colour and depth targets passed in are ignored, and the targets stored on
    // first creation are returned.
    if (entry.colorTarget != nullptr || entry.depthTarget != nullptr) {
        return entry;
    }
    entry.key = key;
    entry.colorTarget = colorTarget;
    entry.depthTarget = depthTarget;
    // desc keeps a pointer into colors, which stays alive through both createFramebuffer calls
    // below.
    const nerith::RenderTexture* colors[1] = {colorTarget != nullptr ? colorTarget->texture.get() : nullptr};
    nerith::RenderFramebufferDesc desc;
    desc.colorAttachments = colors;
    desc.colorAttachmentsCount = colorTarget != nullptr ? 1 : 0;
    desc.depthAttachment = depthTarget != nullptr ? depthTarget->texture.get() : nullptr;
    entry.framebuffer = device->createFramebuffer(desc);
    // The second framebuffer differs only in its read-only depth attachment. Without a depth
    // target it is not created.
    if (depthTarget != nullptr) {
        desc.depthAttachmentReadOnly = true;
        entry.readOnlyDepthFramebuffer = device->createFramebuffer(desc);
    }
    return entry;
}

void RenderFramebufferCache::removeTarget(const RenderTarget* target) {
    if (target == nullptr) {
        return;
    }
    // erase returns the next iterator, so the loop advances by hand only when nothing was removed.
    for (auto it = entries.begin(); it != entries.end();) {
        if (it->second.colorTarget == target || it->second.depthTarget == target) {
            it = entries.erase(it);
        } else {
            ++it;
        }
    }
}

void RenderFramebufferCache::destroyAll() {
    entries.clear();
}

} // namespace Kova
