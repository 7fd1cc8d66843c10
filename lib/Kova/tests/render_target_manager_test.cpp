// Render-target keys, the manager and the framebuffer cache on the recording null back end.
#include "kova/render_target_manager.h"

#include <nerith_null/null_device.h>

#include <gtest/gtest.h>

#include <string>

#include "kova/render_worker.h"

namespace render_target_manager_test {

using Kova::RenderFramebufferKey;
using Kova::RenderTargetKey;

// Every key of a kind hashes alike.
Kova::RenderKeyHasher collidingHasher() {
    // Both hash functions return 42 for any key, so every target key and every framebuffer key
    // share one hash; tests built on this hasher pass only if keys are told apart by comparing
    // their fields.
    Kova::RenderKeyHasher hasher;
    hasher.targetHash = [](const RenderTargetKey&) { return uint64_t(42); };
    hasher.framebufferHash = [](const RenderFramebufferKey&) { return uint64_t(42); };
    return hasher;
}

// A key is empty when its width or its usage is zero; address zero and a zero third field leave it
// non-empty, as the fourth case shows, and a default-built key is empty.
TEST(RenderTargetKeys, EmptyWhenWidthOrUsageIsZero) {
    struct Case {
        RenderTargetKey key;
        bool empty;
    };
    const Case cases[] = {
        {{0x100000, 320, 2, 1}, false},
        {{0x100000, 0, 2, 1}, true},
        {{0x100000, 320, 2, 0}, true},
        {{0, 320, 0, 2}, false},
        {{}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.key.isEmpty(), c.empty) << c.key.address << " " << c.key.width << " " << c.key.usage;
    }
}

TEST(RenderTargetManager, OneTargetPerKeyMadeOnFirstRequest) {
    // Settings given to the manager before a get are copied into the target it makes, so this one
    // gets four samples and HDR, though it stays empty until it is resized.
    Kova::RenderTargetManager manager;
    nerith::RenderMultisampling four;
    four.sampleCount = 4;
    manager.setMultisampling(four);
    manager.setUsesHDR(true);
    const RenderTargetKey color(0x100000, 320, 2, 1);
    Kova::RenderTarget* target = manager.get(color);
    ASSERT_NE(target, nullptr);
    EXPECT_TRUE(target->isEmpty());
    EXPECT_EQ(target->address, 0x100000u);
    EXPECT_EQ(target->usage, 1u);
    EXPECT_EQ(target->multisampling.sampleCount, 4u);
    EXPECT_TRUE(target->usesHDR);
    // A repeat get with the same key returns the stored pointer instead of making another target;
    // with no override set, passing true changes nothing.
    EXPECT_EQ(manager.get(color), target);
    EXPECT_EQ(manager.get(color, true), target);
    // Each field tells targets apart.
    EXPECT_NE(manager.get({0x100000, 320, 2, 2}), target);
    EXPECT_NE(manager.get({0x100000, 640, 2, 1}), target);
    EXPECT_NE(manager.get({0x100000, 320, 3, 1}), target);
    EXPECT_NE(manager.get({0x200000, 320, 2, 1}), target);
    // One target for the first key plus one for each of the four keys that differ from it in a
    // single field.
    EXPECT_EQ(manager.targets.size(), 5u);
}

TEST(RenderTargetManager, OverridesReplaceATargetUntilRemovedAndOutliveDestroyAll) {
    Kova::RenderTargetManager manager;
    const RenderTargetKey key(0x100000, 320, 2, 1);
    Kova::RenderTarget* own = manager.get(key);
    Kova::RenderTarget inBetween(0x100000, 1, nerith::RenderMultisampling(), false);
    // The override lives on the test's stack; get returns it for this key, while get with true
    // still reaches the manager's own target.
    manager.setOverride(key, &inBetween);
    EXPECT_EQ(manager.get(key), &inBetween);
    EXPECT_EQ(manager.get(key, true), own);
    // Another key is not overridden.
    EXPECT_NE(manager.get({0x100000, 320, 2, 2}), &inBetween);

    // destroyAll drops the owned targets only.
    nerith::RenderMultisampling two;
    two.sampleCount = 2;
    manager.setMultisampling(two);
    // destroyAll empties targets but keeps the override; the next get with true makes a fresh
    // target, which takes the sample count set just before it (2).
    manager.destroyAll();
    EXPECT_TRUE(manager.targets.empty());
    EXPECT_EQ(manager.get(key), &inBetween);
    Kova::RenderTarget* remade = manager.get(key, true);
    EXPECT_EQ(remade->multisampling.sampleCount, 2u);

    // After removeOverride both forms of get reach the remade target; the second call is on a key
    // that no longer has an override.
    manager.removeOverride(key);
    EXPECT_EQ(manager.get(key), remade);
    EXPECT_EQ(manager.get(key, true), remade);
    manager.removeOverride(key);
}

TEST(RenderTargetManager, KeysWhoseHashesCollideKeepTheirOwnTargets) {
    // With every key hashing to 42, colour and depth still get separate targets, and an override
    // on one key does not reach the other.
    Kova::RenderTargetManager manager(collidingHasher());
    const RenderTargetKey color(0x100000, 320, 2, 1), depth(0x200000, 320, 2, 2);
    Kova::RenderTarget* colorTarget = manager.get(color);
    Kova::RenderTarget* depthTarget = manager.get(depth);
    EXPECT_NE(colorTarget, depthTarget);
    EXPECT_EQ(depthTarget->usage, 2u);
    EXPECT_EQ(manager.get(color), colorTarget);
    Kova::RenderTarget inBetween(0x100000, 1, nerith::RenderMultisampling(), false);
    manager.setOverride(color, &inBetween);
    EXPECT_EQ(manager.get(depth), depthTarget);
}

class FramebufferCache : public ::testing::Test {
protected:
    // worker is built from &device here, which works only because device is declared before worker
    // and so is constructed first; keep that member order.
    FramebufferCache() : worker(&device, "Test Worker", nerith::RenderCommandListType::DIRECT) {}

    Kova::RenderTarget* sized(const RenderTargetKey& key) {
        Kova::RenderTarget* target = manager.get(key);
        // Gives the target 320 x 240 textures before any framebuffer is built from it.
        target->resize(&worker, 320, 240);
        return target;
    }

    // Only the two target keys are set; interpolationIndex and any other field keep their
    // defaults, so keys built here with the same targets compare equal.
    static RenderFramebufferKey pair(const RenderTargetKey& color, const RenderTargetKey& depth) {
        RenderFramebufferKey key;
        key.colorKey = color;
        key.depthKey = depth;
        return key;
    }

    nerith_null::NullDevice device;
    Kova::RenderWorker worker;
    Kova::RenderTargetManager manager;
    const RenderTargetKey colorA{0x100000, 320, 2, 1}, colorB{0x140000, 320, 2, 1}, depthKey{0x180000, 320, 2, 2};
};

TEST_F(FramebufferCache, EntriesAreBuiltOnceAndReadOnlyDepthOnlyWithADepthTarget) {
    Kova::RenderFramebufferCache cache(&device);
    Kova::RenderTarget* color = sized(colorA);
    Kova::RenderTarget* other = sized(colorB);
    Kova::RenderTarget* depth = sized(depthKey);

    Kova::RenderFramebufferCache::Entry& withDepth = cache.get(pair(colorA, depthKey), color, depth);
    EXPECT_EQ(withDepth.colorTarget, color);
    EXPECT_EQ(withDepth.depthTarget, depth);
    EXPECT_EQ(withDepth.key, pair(colorA, depthKey));
    ASSERT_NE(withDepth.framebuffer, nullptr);
    // A depth target also yields a read-only-depth framebuffer; the colour-only entry below has
    // none.
    EXPECT_NE(withDepth.readOnlyDepthFramebuffer, nullptr);
    const nerith::RenderFramebuffer* first = withDepth.framebuffer.get();
    // Asked again (even with other targets): the same entry, unchanged.
    Kova::RenderFramebufferCache::Entry& again = cache.get(pair(colorA, depthKey), other, nullptr);
    EXPECT_EQ(&again, &withDepth);
    EXPECT_EQ(again.framebuffer.get(), first);
    // Lookup goes by key alone: on a hit the targets passed are ignored, and the entry keeps the
    // colour target it was built with.
    EXPECT_EQ(again.colorTarget, color);

    Kova::RenderFramebufferCache::Entry& colorOnly = cache.get(pair(colorA, {}), color, nullptr);
    EXPECT_NE(colorOnly.framebuffer, nullptr);
    EXPECT_EQ(colorOnly.readOnlyDepthFramebuffer, nullptr);

    // The in-between frame's index keeps its framebuffers apart.
    RenderFramebufferKey interpolated = pair(colorA, depthKey);
    interpolated.interpolationIndex = 1;
    // Only interpolationIndex differs from the first key, yet a new entry is made.
    EXPECT_NE(&cache.get(interpolated, other, depth), &withDepth);
}

TEST_F(FramebufferCache, RemoveTargetDropsEntriesOfBothRoles) {
    Kova::RenderFramebufferCache cache(&device);
    Kova::RenderTarget* a = sized(colorA);
    Kova::RenderTarget* b = sized(colorB);
    Kova::RenderTarget* depth = sized(depthKey);
    cache.get(pair(colorA, depthKey), a, depth);
    cache.get(pair(colorB, {}), b, nullptr);
    cache.get(pair({}, depthKey), nullptr, depth);
    cache.get(pair(colorA, {}), a, nullptr);
    // A null target matches no entry, not even those built with a null colour or depth, so all
    // four stay.
    cache.removeTarget(nullptr);
    EXPECT_EQ(cache.entries.size(), 4u);
    // Dropping depth removes both entries that use it, colorA with depth and depth alone, and
    // leaves the two colour-only ones.
    cache.removeTarget(depth);
    EXPECT_EQ(cache.entries.size(), 2u);
    EXPECT_EQ(cache.entries.count(pair(colorB, {})), 1u);
    EXPECT_EQ(cache.entries.count(pair(colorA, {})), 1u);
    // Only the colorA-only entry still holds a, so one entry, b's, is left.
    cache.removeTarget(a);
    ASSERT_EQ(cache.entries.size(), 1u);
    EXPECT_EQ(cache.entries.begin()->second.colorTarget, b);
    cache.destroyAll();
    EXPECT_TRUE(cache.entries.empty());
}

TEST_F(FramebufferCache, KeysWhoseHashesCollideKeepTheirOwnFramebuffers) {
    Kova::RenderFramebufferCache cache(&device, collidingHasher());
    Kova::RenderTarget* a = sized(colorA);
    Kova::RenderTarget* b = sized(colorB);
    Kova::RenderFramebufferCache::Entry& first = cache.get(pair(colorA, {}), a, nullptr);
    Kova::RenderFramebufferCache::Entry& second = cache.get(pair(colorB, {}), b, nullptr);
    // Both keys hash to 42, yet each gets its own entry, colour target and framebuffer.
    EXPECT_NE(&first, &second);
    EXPECT_EQ(second.colorTarget, b);
    EXPECT_NE(second.framebuffer.get(), first.framebuffer.get());
}

} // namespace render_target_manager_test
