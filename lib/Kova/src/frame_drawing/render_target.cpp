/*
 * Manages an offscreen render target made of several textures. There is a possibly multisampled
 * main texture, plus a single-sample resolved copy for multisampled color targets. Depth targets
 * get a dummy color attachment for their framebuffer, and a downsampled storage texture is built
 * on demand. Framebuffers and descriptor sets are created lazily and dropped with the textures
 * whenever setup rebuilds them after a growing resize. Conversions, scratch copies and clears set
 * resolvePending. resolveTarget later brings the resolved texture up to date, and downsampleTarget
 * resolves first, then box-filters with a compute dispatch.
 */
#include "kova/render_target.h"

#include <cmath>
#include <string>
#include <vector>

#include "kova/render_worker.h"
#include "kova/scratch_texture.h"
#include "kova/shader_library.h"

namespace Kova {

namespace {

using nerith::RenderTextureLayout;

// Barrier lists are per thread and keep their capacity between calls.
std::vector<nerith::RenderTextureBarrier>& barrierList() {
    // Cleared on every call, so a caller must submit its barriers before calling barrierList again
    // on the same thread.
    thread_local std::vector<nerith::RenderTextureBarrier> list;
    list.clear();
    return list;
}

void submitBarriers(nerith::RenderCommandList* list, nerith::RenderBarrierStages stages,
                    const std::vector<nerith::RenderTextureBarrier>& barriers) {
    // Texture barriers only; the buffer barrier list is passed empty.
    list->barriers(stages, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
}

nerith::RenderTextureDesc textureDesc(uint32_t width, uint32_t height, const nerith::RenderMultisampling& multisampling,
                                      nerith::RenderFormat format, nerith::RenderTextureFlags flags, bool committed,
                                      const nerith::RenderClearValue* clearValue) {
    // Only the pointer to the clear value is stored, so it must stay alive until createTexture has
    // used the desc.
    nerith::RenderTextureDesc desc = nerith::RenderTextureDesc::Texture2D(width, height, format, flags);
    desc.multisampling = multisampling;
    desc.optimizedClearValue = clearValue;
    desc.committed = committed;
    return desc;
}

std::unique_ptr<nerith::RenderTextureView> createView(nerith::RenderTexture* texture, nerith::RenderFormat format) {
    nerith::RenderTextureViewDesc desc;
    desc.format = format;
    desc.dimension = nerith::RenderTextureViewDimension::TEXTURE_2D;
    desc.mipLevels = 0xFFFFFFFFu;
    desc.mipSlice = 0;
    desc.arraySize = 0xFFFFFFFFu;
    desc.arrayIndex = 0;
    return texture->createTextureView(desc);
}

std::unique_ptr<nerith::RenderFramebuffer> createFramebuffer(nerith::RenderDevice* device,
                                                             const nerith::RenderTexture* color,
                                                             const nerith::RenderTexture* depth) {
    // desc points at this local array, which is why the framebuffer is created before returning.
    const nerith::RenderTexture* colors[] = {color};
    nerith::RenderFramebufferDesc desc;
    desc.colorAttachments = colors;
    desc.colorAttachmentViews = nullptr;
    desc.colorAttachmentsCount = 1;
    desc.depthAttachment = depth;
    desc.depthAttachmentView = nullptr;
    desc.depthAttachmentReadOnly = false;
    return device->createFramebuffer(desc);
}

// The scissor's third and fourth values are far edges, from the floor of the origin to the ceil of
// origin plus size, so x 0.5 and width 10 cover pixels 0 to 11.
void setViewportAndScissor(nerith::RenderCommandList* list, float x, float y, float width, float height) {
    const nerith::RenderViewport viewport = {x, y, width, height, 0.0f, 1.0f};
    const nerith::RenderRect scissor = {int32_t(std::floor(x)), int32_t(std::floor(y)), int32_t(std::ceil(x + width)),
                                        int32_t(std::ceil(y + height))};
    list->setViewports(&viewport, 1);
    list->setScissors(&scissor, 1);
}

} // namespace

// Reports region resolves as available for any device, so copyFromTarget picks its path from the
// library's hardwareResolve flag alone.
bool resolveRegionSupported(const nerith::RenderDevice*) {
    return true;
}

RenderTarget::RenderTarget(uint32_t address, uint32_t usage, const nerith::RenderMultisampling& multisampling,
                           bool usesHDR)
    : multisampling(multisampling), address(address), usage(usage), usesHDR(usesHDR) {}

RenderTarget::~RenderTarget() {
    releaseTextures();
}

// Dummy and downsampled textures go as well, so setup always rebuilds every resource from scratch.
void RenderTarget::releaseTextures() {
    // Sets and framebuffers first: they refer to the textures.
    copySourceDescriptorSet.reset();
    textureDescriptorSet.reset();
    resolveDescriptorSet.reset();
    downsampleDescriptorSet.reset();
    readbackDescriptorSet.reset();
    textureFramebuffer.reset();
    resolvedFramebuffer.reset();
    textureView.reset();
    resolvedTextureView.reset();
    texture.reset();
    resolvedTexture.reset();
    downsampledTexture.reset();
    dummyTexture.reset();
}

// Only grows: it returns false without touching anything when a texture exists and already covers
// the request. Otherwise each side becomes the larger of old and new, e.g. 320x240 asked for
// 256x480 becomes 320x480. Every texture is then rebuilt, dropping its contents.
bool RenderTarget::resize(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight) {
    if (texture != nullptr && width >= newWidth && height >= newHeight) {
        return false;
    }
    const uint32_t w = std::max(width, newWidth);
    const uint32_t h = std::max(height, newHeight);
    if (usage == UsageDepth) {
        setupDepth(worker, w, h);
    } else {
        setupColor(worker, w, h);
    }
    return true;
}

void RenderTarget::setupColor(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight) {
    setup(worker, newWidth, newHeight, false);
}

void RenderTarget::setupDepth(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight) {
    setup(worker, newWidth, newHeight, true);
}

void RenderTarget::setup(RenderWorker* worker, uint32_t newWidth, uint32_t newHeight, bool depth) {
    releaseTextures();
    width = newWidth;
    height = newHeight;
    // Zeroed together with the released downsampled texture so the next downsampleTarget treats it
    // as absent.
    downsampledTextureMultiplier = 0;
    format = depth ? depthTargetFormat() : colorTargetFormat(usesHDR);

    // The optimized clear values match what clearDepthTarget (depth 1) and clearColorTarget
    // (opaque black) write.
    nerith::RenderClearValue clearValue;
    clearValue.format = format;
    if (depth) {
        clearValue.depth = 1.0f;
        clearValue.stencil = 0;
    } else {
        clearValue.color = {0.0f, 0.0f, 0.0f, 1.0f};
    }
    const nerith::RenderTextureFlags flags =
        depth ? nerith::RenderTextureFlag::DEPTH_TARGET : nerith::RenderTextureFlag::RENDER_TARGET;
    nerith::RenderDevice* device = worker->device;
    texture = device->createTexture(textureDesc(width, height, multisampling, format, flags, true, &clearValue));
    textureView = createView(texture.get(), format);
    const std::string suffix = "#" + std::to_string(address);
    texture->setName((depth ? "Render Target Depth " : "Render Target Color ") + suffix);

    // A resolved texture exists only for color targets with two or more samples. For all others
    // getResolvedTexture returns the main texture and resolveTarget does nothing.
    if (!depth && multisampling.sampleCount >= 2) {
        nerith::RenderMultisampling single;
        single.sampleCount = 1;
        single.sampleLocationsEnabled = false;
        resolvedTexture = device->createTexture(textureDesc(width, height, single, format, flags, true, &clearValue));
        resolvedTextureView = createView(resolvedTexture.get(), format);
        resolvedTexture->setName("Render Target Color Resolved " + suffix);
    }
}

// Created once with the current size and sample settings and kept until releaseTextures; depth
// framebuffers here always take it as their color attachment.
void RenderTarget::setupDummy(RenderWorker* worker) {
    if (dummyTexture != nullptr) {
        return;
    }
    dummyTexture = worker->device->createTexture(textureDesc(width, height, multisampling, colorTargetFormat(usesHDR),
                                                             nerith::RenderTextureFlag::RENDER_TARGET, true, nullptr));
    dummyTexture->setName("Render Target Dummy");
}

void RenderTarget::ensureTextureFramebuffer(RenderWorker* worker) {
    if (textureFramebuffer != nullptr) {
        return;
    }
    // A target counts as depth when its format equals depthTargetFormat; the dummy must exist
    // before the framebuffer that references it.
    if (format == depthTargetFormat()) {
        setupDummy(worker);
        textureFramebuffer = createFramebuffer(worker->device, dummyTexture.get(), texture.get());
    } else {
        textureFramebuffer = createFramebuffer(worker->device, texture.get(), nullptr);
    }
}

// Draws the source through a conversion pipeline into the rectangle (x, y, w, h). It uses
// colorToDepth when this target is depth and depthToColor otherwise, with the MS variants for a
// source with two or more samples. The push constant is 1 when this target uses HDR.
void RenderTarget::copyFromTargetConverted(RenderWorker* worker, RenderTarget* source, uint32_t x, uint32_t y,
                                           uint32_t w, uint32_t h, const ShaderLibrary* library) {
    const bool toDepth = format == depthTargetFormat();
    const bool multisampledSource = source->multisampling.sampleCount >= 2;
    const PipelineRecord* record = nullptr;
    RenderTextureLayout layout;
    if (toDepth) {
        record = multisampledSource ? &library->colorToDepthMS : &library->colorToDepth;
        layout = RenderTextureLayout::DEPTH_WRITE;
    } else {
        record = multisampledSource ? &library->depthToColorMS : &library->depthToColor;
        layout = RenderTextureLayout::COLOR_WRITE;
    }
    ensureTextureFramebuffer(worker);
    // The set is cached on the source and bound to its current texture; the source's
    // releaseTextures resets it, so a rebuilt source gets a fresh set.
    if (source->copySourceDescriptorSet == nullptr) {
        source->copySourceDescriptorSet = std::make_unique<RenderTargetCopyDescriptorSet>(worker->device);
        source->copySourceDescriptorSet->descriptorSet->setTexture(
            source->copySourceDescriptorSet->gInput, source->texture.get(), RenderTextureLayout::SHADER_READ,
            source->textureView.get());
    }

    nerith::RenderCommandList* list = worker->commandList.get();
    std::vector<nerith::RenderTextureBarrier>& barriers = barrierList();
    // The destination moves to its write layout and the source to shader read; a depth destination
    // also needs its dummy color attachment writable.
    barriers.push_back({texture.get(), layout});
    barriers.push_back({source->texture.get(), RenderTextureLayout::SHADER_READ});
    if (toDepth) {
        barriers.push_back({dummyTexture.get(), RenderTextureLayout::COLOR_WRITE});
    }
    submitBarriers(list, nerith::RenderBarrierStage::GRAPHICS, barriers);

    list->setFramebuffer(textureFramebuffer.get());
    setViewportAndScissor(list, float(x), float(y), float(w), float(h));
    list->setPipeline(record->pipeline.get());
    list->setGraphicsPipelineLayout(record->pipelineLayout.get());
    list->setGraphicsDescriptorSet(source->copySourceDescriptorSet->descriptorSet.get(), 0);
    const uint32_t copyConstants = usesHDR ? 1 : 0;
    list->setGraphicsPushConstants(0, &copyConstants, 0, sizeof(copyConstants));
    // No vertex buffers are bound, so the three vertices of the draw are generated in the shader.
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    list->drawInstanced(3, 1, 0, 0);
    resolvePending = true;
}

// Copies the overlap of both sizes from the origin. With hardware resolve enabled, a region
// resolve averages the source samples into this texture; otherwise drawCopy renders them through
// the textureResolve pipeline. The scale and misalignment values are then taken from the source so
// they describe the copied content.
void RenderTarget::copyFromTarget(RenderWorker* worker, RenderTarget* source, const ShaderLibrary* library) {
    const uint32_t w = std::min(width, source->width);
    const uint32_t h = std::min(height, source->height);
    nerith::RenderCommandList* list = worker->commandList.get();
    std::vector<nerith::RenderTextureBarrier>& barriers = barrierList();
    if (library->hardwareResolve.load() && resolveRegionSupported(worker->device)) {
        barriers.push_back({source->texture.get(), RenderTextureLayout::RESOLVE_SOURCE});
        barriers.push_back({texture.get(), RenderTextureLayout::RESOLVE_DEST});
        submitBarriers(list, nerith::RenderBarrierStage::COPY, barriers);
        const nerith::RenderRect rect = {0, 0, int32_t(w), int32_t(h)};
        list->resolveTextureRegion(texture.get(), 0, 0, source->texture.get(), &rect,
                                   nerith::RenderResolveMode::AVERAGE);
    } else {
        barriers.push_back({source->texture.get(), RenderTextureLayout::SHADER_READ});
        barriers.push_back({texture.get(), RenderTextureLayout::COLOR_WRITE});
        submitBarriers(list, nerith::RenderBarrierStage::GRAPHICS, barriers);
        // Cached on the source like copySourceDescriptorSet, and dropped with its textures.
        if (source->resolveDescriptorSet == nullptr) {
            source->resolveDescriptorSet = std::make_unique<TextureResolveDescriptorSet>(worker->device);
            source->resolveDescriptorSet->descriptorSet->setTexture(
                source->resolveDescriptorSet->gInput, source->texture.get(), RenderTextureLayout::SHADER_READ,
                source->textureView.get());
        }
        drawCopy(worker, source->resolveDescriptorSet->descriptorSet.get(), 0, 0, w, h, library);
    }
    resolutionScale[0] = source->resolutionScale[0];
    resolutionScale[1] = source->resolutionScale[1];
    downsampleMultiplier = source->downsampleMultiplier;
    horizontalMisalignment = source->horizontalMisalignment;
    downsampleMisalignment = source->downsampleMisalignment;
}

// Renders into the resolved texture when one exists, otherwise into the main texture, creating
// that framebuffer on first use. It issues no barriers, so callers transition the textures first.
// The push constants repeat the rectangle as floats.
void RenderTarget::drawCopy(RenderWorker* worker, nerith::RenderDescriptorSet* set, uint32_t x, uint32_t y, uint32_t w,
                            uint32_t h, const ShaderLibrary* library) {
    const nerith::RenderFramebuffer* framebuffer = nullptr;
    if (resolvedTexture != nullptr) {
        if (resolvedFramebuffer == nullptr) {
            resolvedFramebuffer = createFramebuffer(worker->device, resolvedTexture.get(), nullptr);
        }
        framebuffer = resolvedFramebuffer.get();
    } else {
        if (textureFramebuffer == nullptr) {
            textureFramebuffer = createFramebuffer(worker->device, texture.get(), nullptr);
        }
        framebuffer = textureFramebuffer.get();
    }
    nerith::RenderCommandList* list = worker->commandList.get();
    list->setFramebuffer(framebuffer);
    list->setPipeline(library->textureResolve.pipeline.get());
    list->setGraphicsPipelineLayout(library->textureResolve.pipelineLayout.get());
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    setViewportAndScissor(list, float(x), float(y), float(w), float(h));
    list->setGraphicsDescriptorSet(set, 0);
    const float copyConstants[4] = {float(x), float(y), float(w), float(h)};
    list->setGraphicsPushConstants(0, copyConstants, 0, sizeof(copyConstants));
    list->drawInstanced(3, 1, 0, 0);
}

// Draws scratch rows rowStart to rowStart + rowCount, w wide, into this target. Both axes use the
// smaller of the two resolution scales, and the region is centered along the axis with the larger
// one. With sx 2, sy 1, w 320, rows 240 and start 0, the viewport is 320x240 at x 160.
void RenderTarget::copyFromScratchTexture(RenderWorker* worker, const ScratchTexture* scratch, uint32_t w,
                                          uint32_t rowCount, uint32_t rowStart, const ShaderLibrary* library) {
    const bool depth = format == depthTargetFormat();
    const PipelineRecord& record = depth ? library->fbChangesDrawDepth : library->fbChangesDrawColor;
    const RenderTextureLayout layout = depth ? RenderTextureLayout::DEPTH_WRITE : RenderTextureLayout::COLOR_WRITE;
    ensureTextureFramebuffer(worker);

    nerith::RenderCommandList* list = worker->commandList.get();
    std::vector<nerith::RenderTextureBarrier>& barriers = barrierList();
    barriers.push_back({texture.get(), layout});
    // Value and mask textures are optional; only those present are transitioned.
    if (scratch->valueTexture != nullptr) {
        barriers.push_back({scratch->valueTexture.get(), RenderTextureLayout::SHADER_READ});
    }
    if (scratch->maskTexture != nullptr) {
        barriers.push_back({scratch->maskTexture.get(), RenderTextureLayout::SHADER_READ});
    }
    if (depth) {
        barriers.push_back({dummyTexture.get(), RenderTextureLayout::COLOR_WRITE});
    }
    submitBarriers(list, nerith::RenderBarrierStage::GRAPHICS, barriers);
    list->setFramebuffer(textureFramebuffer.get());

    const float sx = resolutionScale[0];
    const float sy = resolutionScale[1];
    const float fw = float(w), rows = float(rowCount), start = float(rowStart);
    if (sx > sy) {
        setViewportAndScissor(list, 0.5f * fw * sx - 0.5f * fw * sy, start * sy, fw * sy, rows * sy);
    } else {
        // Example for this branch: sx 1, sy 2, rows 240 and start 0 give y 240 - 120 = 120 and a
        // 320x240 viewport.
        setViewportAndScissor(list, 0.0f, start * sy + 0.5f * rows * sy - 0.5f * rows * sx, fw * sx, rows * sx);
    }
    list->setPipeline(record.pipeline.get());
    list->setGraphicsPipelineLayout(record.pipelineLayout.get());
    // The shader gets the unscaled width and row count.
    const uint32_t drawConstants[2] = {w, rowCount};
    list->setGraphicsPushConstants(0, drawConstants, 0, sizeof(drawConstants));
    list->setGraphicsDescriptorSet(scratch->drawDescriptorSet->descriptorSet.get(), 0);
    list->setVertexBuffers(0, nullptr, 0, nullptr);
    list->drawInstanced(3, 1, 0, 0);
    resolvePending = true;
}

// Creates a color-only framebuffer if none exists yet and clears the attachment to opaque black.
void RenderTarget::clearColorTarget(RenderWorker* worker) {
    if (textureFramebuffer == nullptr) {
        textureFramebuffer = createFramebuffer(worker->device, texture.get(), nullptr);
    }
    nerith::RenderCommandList* list = worker->commandList.get();
    std::vector<nerith::RenderTextureBarrier>& barriers = barrierList();
    barriers.push_back({texture.get(), RenderTextureLayout::COLOR_WRITE});
    submitBarriers(list, nerith::RenderBarrierStage::GRAPHICS, barriers);
    list->setFramebuffer(textureFramebuffer.get());
    list->clearColor(0, {0.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0);
    resolvePending = true;
}

void RenderTarget::clearDepthTarget(RenderWorker* worker) {
    // setupDummy runs first because the framebuffer built here takes the dummy as its color
    // attachment; the depth attachment is cleared to 1.
    setupDummy(worker);
    if (textureFramebuffer == nullptr) {
        textureFramebuffer = createFramebuffer(worker->device, dummyTexture.get(), texture.get());
    }
    nerith::RenderCommandList* list = worker->commandList.get();
    std::vector<nerith::RenderTextureBarrier>& barriers = barrierList();
    barriers.push_back({texture.get(), RenderTextureLayout::DEPTH_WRITE});
    barriers.push_back({dummyTexture.get(), RenderTextureLayout::COLOR_WRITE});
    submitBarriers(list, nerith::RenderBarrierStage::GRAPHICS, barriers);
    list->setFramebuffer(textureFramebuffer.get());
    list->clearDepth(true, false, 1.0f, 0, nullptr, 0);
    resolvePending = true;
}

// Does nothing unless a write has marked the target pending and a resolved texture exists, so a
// single-sample target keeps resolvePending set. Otherwise the full target is resolved by hardware
// or copied into the resolved texture with drawCopy, and the flag is cleared.
void RenderTarget::resolveTarget(RenderWorker* worker, const ShaderLibrary* library) {
    if (!resolvePending || resolvedTexture == nullptr) {
        return;
    }
    nerith::RenderCommandList* list = worker->commandList.get();
    std::vector<nerith::RenderTextureBarrier>& barriers = barrierList();
    if (library->hardwareResolve.load()) {
        barriers.push_back({texture.get(), RenderTextureLayout::RESOLVE_SOURCE});
        barriers.push_back({resolvedTexture.get(), RenderTextureLayout::RESOLVE_DEST});
        submitBarriers(list, nerith::RenderBarrierStage::COPY, barriers);
        list->resolveTexture(resolvedTexture.get(), texture.get());
    } else {
        barriers.push_back({texture.get(), RenderTextureLayout::SHADER_READ});
        barriers.push_back({resolvedTexture.get(), RenderTextureLayout::COLOR_WRITE});
        submitBarriers(list, nerith::RenderBarrierStage::GRAPHICS, barriers);
        if (resolveDescriptorSet == nullptr) {
            resolveDescriptorSet = std::make_unique<TextureResolveDescriptorSet>(worker->device);
            resolveDescriptorSet->descriptorSet->setTexture(resolveDescriptorSet->gInput, texture.get(),
                                                            RenderTextureLayout::SHADER_READ, textureView.get());
        }
        drawCopy(worker, resolveDescriptorSet->descriptorSet.get(), 0, 0, width, height, library);
    }
    resolvePending = false;
}

// Resolves first so the input, either the resolved texture or the main one, is current. It then
// box-filters that input into a single-sample storage texture m times smaller. Each output side is
// the side divided by m, rounded down, or 1 when the side is below m: width 320 with m 3 gives
// 106, and width 2 with m 4 gives 1.
void RenderTarget::downsampleTarget(RenderWorker* worker, const ShaderLibrary* library) {
    const uint32_t m = downsampleMultiplier;
    resolveTarget(worker, library);
    // A texture built for another multiplier has the wrong size, so it and its descriptor set are
    // dropped and rebuilt below.
    if (downsampledTextureMultiplier != m) {
        downsampleDescriptorSet.reset();
        downsampledTexture.reset();
        downsampledTextureMultiplier = 0;
    }
    const uint32_t outWidth = width < m ? 1 : width / m;
    const uint32_t outHeight = height < m ? 1 : height / m;
    if (downsampledTexture == nullptr) {
        nerith::RenderMultisampling single;
        single.sampleCount = 1;
        single.sampleLocationsEnabled = false;
        downsampledTexture = worker->device->createTexture(textureDesc(
            outWidth, outHeight, single, colorTargetFormat(usesHDR),
            nerith::RenderTextureFlag::STORAGE | nerith::RenderTextureFlag::UNORDERED_ACCESS, false, nullptr));
        downsampledTexture->setName("Render Target Downsampled");
        downsampledTextureMultiplier = m;
    }
    if (downsampleDescriptorSet == nullptr) {
        downsampleDescriptorSet = std::make_unique<BoxFilterDescriptorSet>(worker->device);
    }
    // Both bindings are refreshed on every call because either texture may have been rebuilt since
    // the set was made.
    nerith::RenderTexture* input = getResolvedTexture();
    downsampleDescriptorSet->descriptorSet->setTexture(downsampleDescriptorSet->gInput, input,
                                                       RenderTextureLayout::SHADER_READ, nullptr);
    downsampleDescriptorSet->descriptorSet->setTexture(downsampleDescriptorSet->gOutput, downsampledTexture.get(),
                                                       RenderTextureLayout::GENERAL, nullptr);

    nerith::RenderCommandList* list = worker->commandList.get();
    std::vector<nerith::RenderTextureBarrier>& barriers = barrierList();
    barriers.push_back({input, RenderTextureLayout::SHADER_READ});
    barriers.push_back({downsampledTexture.get(), RenderTextureLayout::GENERAL});
    submitBarriers(list, nerith::RenderBarrierStage::COMPUTE, barriers);
    list->setPipeline(library->boxFilter.pipeline.get());
    list->setComputePipelineLayout(library->boxFilter.pipelineLayout.get());
    const uint32_t boxConstants[6] = {width, height, m, m, downsampleMisalignment, 0};
    list->setComputePushConstants(0, boxConstants, 0, sizeof(boxConstants));
    list->setComputeDescriptorSet(downsampleDescriptorSet->descriptorSet.get(), 0);
    // Dispatches 8x8 groups: 106 output columns need (106 + 7) / 8 = 14 groups.
    list->dispatch(width < m ? 1 : (outWidth + 7) / 8, height < m ? 1 : (outHeight + 7) / 8, 1);
}

// Returns the texture holding single-sample results: the resolved one when present, else the main
// texture.
nerith::RenderTexture* RenderTarget::getResolvedTexture() const {
    return resolvedTexture != nullptr ? resolvedTexture.get() : texture.get();
}

nerith::RenderTextureView* RenderTarget::getResolvedTextureView() const {
    return resolvedTexture != nullptr ? resolvedTextureView.get() : textureView.get();
}

} // namespace Kova
