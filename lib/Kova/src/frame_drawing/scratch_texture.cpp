/*
 * Pools pairs of storage textures, each a value texture plus an 8-bit mask, sized to multiples of
 * 32 and reused across requests. useTexture hands out an idle pair of matching kind and size.
 * Otherwise it creates a new pair along with one descriptor set for drawing from it and one for
 * writing into it. release and resetUsage mark pairs idle again without destroying them, and find
 * looks a pair up by the id it was given.
 */
#include "kova/scratch_texture.h"

#include "kova/render_target.h"
#include "kova/render_worker.h"

namespace Kova {

namespace {

uint32_t padTo32(uint32_t v) {
    // Rounds up to the next multiple of 32: 100 becomes 128, 32 stays 32 and 0 stays 0.
    return (v + 31u) & ~31u;
}

std::unique_ptr<nerith::RenderTexture> createStorageTexture(nerith::RenderDevice* device, uint32_t width,
                                                            uint32_t height, nerith::RenderFormat format) {
    return device->createTexture(nerith::RenderTextureDesc::Texture2D(
        width, height, format, nerith::RenderTextureFlag::STORAGE | nerith::RenderTextureFlag::UNORDERED_ACCESS));
}

} // namespace

ScratchTexture* ScratchTexturePool::useTexture(RenderWorker* worker, bool isDepth, uint32_t width, uint32_t height,
                                               bool usesHDR) {
    // Padding before the search lets nearby sizes, such as widths of 100 and 120, share one
    // texture.
    width = padTo32(width);
    height = padTo32(height);
    // A colour pair is reused only in the colour format it was made with: values decoded
    // into the other format would be drawn from a texture of the wrong layout.
    for (auto& [id, entry] : entries) {
        ScratchTexture& t = entry.texture;
        // Depth pairs match whatever their usesHDR flag holds, since the depth value format is
        // fixed.
        if (!entry.used && (t.isDepth != 0) == isDepth && t.width == width && t.height == height &&
            (isDepth || t.usesHDR == usesHDR)) {
            entry.used = true;
            return &t;
        }
    }

    // Ids grow with each creation and are not reused, so find and release keep naming the same
    // pair.
    const uint64_t id = nextId++;
    Entry& entry = entries[id];
    entry.used = true;
    ScratchTexture& t = entry.texture;
    t.id = id;
    t.isDepth = isDepth ? 1 : 0;
    t.width = width;
    t.height = height;
    t.usesHDR = usesHDR;
    nerith::RenderDevice* device = worker->device;
    const nerith::RenderFormat valueFormat =
        isDepth ? nerith::RenderFormat::R32_FLOAT : RenderTarget::colorTargetFormat(usesHDR);
    t.valueTexture = createStorageTexture(device, width, height, valueFormat);
    t.maskTexture = createStorageTexture(device, width, height, nerith::RenderFormat::R8_UINT);

    t.drawDescriptorSet = std::make_unique<FbChangesDrawDescriptorSet>(device);
    nerith::RenderDescriptorSet* draw = t.drawDescriptorSet->descriptorSet.get();
    // The value texture fills both the colour and the depth slots, whichever kind this pair is.
    draw->setTexture(t.drawDescriptorSet->gColor, t.valueTexture.get(), nerith::RenderTextureLayout::SHADER_READ);
    draw->setTexture(t.drawDescriptorSet->gDepth, t.valueTexture.get(), nerith::RenderTextureLayout::SHADER_READ);
    draw->setTexture(t.drawDescriptorSet->gBoolean, t.maskTexture.get(), nerith::RenderTextureLayout::SHADER_READ);

    t.writeDescriptorSet = std::make_unique<FbChangesOutputDescriptorSet>(device);
    nerith::RenderDescriptorSet* write = t.writeDescriptorSet->descriptorSet.get();
    // The write set binds the same textures in the GENERAL layout for unordered writes, where the
    // draw set above uses SHADER_READ.
    write->setTexture(t.writeDescriptorSet->gOutputChangeColor, t.valueTexture.get(),
                      nerith::RenderTextureLayout::GENERAL);
    write->setTexture(t.writeDescriptorSet->gOutputChangeDepth, t.valueTexture.get(),
                      nerith::RenderTextureLayout::GENERAL);
    write->setTexture(t.writeDescriptorSet->gOutputChangeBoolean, t.maskTexture.get(),
                      nerith::RenderTextureLayout::GENERAL);
    return &t;
}

ScratchTexture* ScratchTexturePool::find(uint64_t id) {
    auto it = entries.find(id);
    return it != entries.end() ? &it->second.texture : nullptr;
}

void ScratchTexturePool::release(uint64_t id) {
    auto it = entries.find(id);
    if (it != entries.end()) {
        it->second.used = false;
    }
}

void ScratchTexturePool::resetUsage() {
    // Pairs stay allocated; only their in-use flags are cleared.
    for (auto& [id, entry] : entries) {
        entry.used = false;
    }
}

} // namespace Kova
