#pragma once
// Render targets found by the framebuffer they stand for: the key of a target (an N64
// framebuffer and its use), the manager that owns one user's targets and lets an
// in-between frame substitute its own target for a key, and the cache of the GPU
// framebuffers built on pairs of targets.
#include <cstdint>
#include <memory>
#include <unordered_map>

#include <nerith/rhi.h>

#include <kova/render_target.h>

namespace Kova {

struct RenderTargetKey {
    uint32_t address = 0;
    uint32_t width = 0;
    uint32_t siz = 0;
    uint32_t usage = 0;

    RenderTargetKey() = default;
    RenderTargetKey(uint32_t address, uint32_t width, uint32_t siz, uint32_t usage)
        : address(address), width(width), siz(siz), usage(usage) {}

    bool isEmpty() const { return width == 0 || usage == 0; }
    // XXH3-64 of the 16 bytes as laid out.
    uint64_t hash() const;
    bool operator==(const RenderTargetKey& other) const = default;
};
static_assert(sizeof(RenderTargetKey) == 16);

struct RenderFramebufferKey {
    RenderTargetKey colorKey;
    RenderTargetKey depthKey;
    // 1-based index of the in-between frame when the colour target is that frame's
    // override target; 0 otherwise.
    uint32_t interpolationIndex = 0;

    // XXH3-64 of the 36 bytes as laid out.
    uint64_t hash() const;
    bool operator==(const RenderFramebufferKey& other) const = default;
};
static_assert(sizeof(RenderFramebufferKey) == 36);

// The maps bucket keys by their 64-bit hash and compare the whole key, so two keys whose
// hashes collide still get targets and framebuffers of their own. The hash functions can be
// replaced (tests make every key collide).
struct RenderKeyHasher {
    uint64_t (*targetHash)(const RenderTargetKey&) = [](const RenderTargetKey& key) { return key.hash(); };
    uint64_t (*framebufferHash)(const RenderFramebufferKey&) = [](const RenderFramebufferKey& key) {
        return key.hash();
    };

    size_t operator()(const RenderTargetKey& key) const { return size_t(targetHash(key)); }
    size_t operator()(const RenderFramebufferKey& key) const { return size_t(framebufferHash(key)); }
};

class RenderTargetManager {
public:
    explicit RenderTargetManager(const RenderKeyHasher& hasher = RenderKeyHasher());
    ~RenderTargetManager();
    RenderTargetManager(const RenderTargetManager&) = delete;
    RenderTargetManager& operator=(const RenderTargetManager&) = delete;

    // The override of the key (unless ignored), else the key's own target, created empty on
    // first request. Never null.
    RenderTarget* get(const RenderTargetKey& key, bool ignoreOverrides = false);
    void setOverride(const RenderTargetKey& key, RenderTarget* target);
    void removeOverride(const RenderTargetKey& key);
    void setMultisampling(const nerith::RenderMultisampling& value) { multisampling = value; }
    void setUsesHDR(bool value) { usesHDR = value; }
    // Destroys every owned target; overrides (targets owned elsewhere) stay.
    void destroyAll();

    std::unordered_map<RenderTargetKey, std::unique_ptr<RenderTarget>, RenderKeyHasher> targets;
    std::unordered_map<RenderTargetKey, RenderTarget*, RenderKeyHasher> overrides;
    nerith::RenderMultisampling multisampling;
    bool usesHDR = false;
};

class RenderFramebufferCache {
public:
    struct Entry {
        RenderFramebufferKey key;
        RenderTarget* colorTarget = nullptr;
        RenderTarget* depthTarget = nullptr;
        std::unique_ptr<nerith::RenderFramebuffer> framebuffer;
        // The same attachments with the depth attachment read-only; only with a depth target.
        std::unique_ptr<nerith::RenderFramebuffer> readOnlyDepthFramebuffer;
    };

    explicit RenderFramebufferCache(nerith::RenderDevice* device, const RenderKeyHasher& hasher = RenderKeyHasher());
    ~RenderFramebufferCache();
    RenderFramebufferCache(const RenderFramebufferCache&) = delete;
    RenderFramebufferCache& operator=(const RenderFramebufferCache&) = delete;

    // The entry of the key, built on the given targets the first time (an existing entry
    // is returned unchanged). The reference stays valid until the entry is removed.
    Entry& get(const RenderFramebufferKey& key, RenderTarget* colorTarget, RenderTarget* depthTarget);
    // Drops every entry built on the target (as colour or depth): its framebuffers refer to
    // textures the target no longer has after a re-creation.
    void removeTarget(const RenderTarget* target);
    void destroyAll();

    nerith::RenderDevice* device;
    std::unordered_map<RenderFramebufferKey, Entry, RenderKeyHasher> entries;
};

} // namespace Kova
