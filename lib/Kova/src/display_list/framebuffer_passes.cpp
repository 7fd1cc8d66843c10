// Rendering to RAM: at submission the state draws the workload's framebuffer pairs itself
// on its "Framebuffer Graphics" worker and writes the finished rows of every colour and
// depth image back into RDRAM before the game goes on.
#include <kova/render_worker.h>
#include <kova/rsp_processor.h>
#include <kova/shader_library.h>
#include <kova/state.h>

#include <algorithm>

namespace Kova {

// 0xFF means no override; any other value decides on its own, with 0 meaning off.
bool State::renderingToRAM() const {
    if (renderToRAMOverride != 0xFF) {
        return renderToRAMOverride != 0;
    }
    return context.emulatorConfig->renderToRAM;
}

// Fills framebufferPass for one pair and returns false when the colour rect is empty. Because it
// goes through framebufferManager.get, every call, including the repeated ones in
// renderFramebufferPairs, also refreshes the records' width, siz and height.
bool State::setupPairFramebuffers(uint32_t pairIndex) {
    FramebufferPair& pair = currentWorkload().framebufferPairs[pairIndex];
    FramebufferPass& pass = framebufferPass;
    const QuarterPixelRect& color = pair.drawColorRect;
    if (color.isEmpty()) {
        return false;
    }
    const uint32_t width = pair.colorImageWidth;
    pass.pairHeight = uint32_t(std::max(color.bottom(1), 0));
    // A pair under 2 rows tall writes only up to its rect's right edge, capped at the image width;
    // taller pairs write whole rows. For example, width 320, height 1 and right edge 64 give 64.
    const auto narrowed = [&](const QuarterPixelRect& rect) {
        return pass.pairHeight < 2 ? std::min(width, uint32_t(std::max(rect.right(1), 0))) : width;
    };
    pass.colorWidth = narrowed(color);
    pass.colorFramebuffer = &framebufferManager.get(pair.colorImageAddress, pair.colorImageSiz, width, pass.pairHeight);
    pass.depthFramebuffer = nullptr;
    pass.depthWidth = 0;
    if (pair.depthRead != 0 || pair.depthWrite != 0) {
        pass.depthWidth = pair.drawDepthRect.isEmpty() ? 0 : narrowed(pair.drawDepthRect);
        // The depth image always uses siz 2, with the colour image's width and the pair's height.
        pass.depthFramebuffer = &framebufferManager.get(pair.depthImageAddress, 2, width, pass.pairHeight);
        // usedAsDepth makes prepareTileCopy size a depth target for this address as well.
        pass.depthFramebuffer->usedAsDepth = 1;
    }
    pass.colorRows[0] = uint32_t(std::max(color.top(0), 0));
    pass.colorRows[1] = uint32_t(std::max(color.bottom(1), 0));
    // A depth width of 0 (an empty depth rect) leaves the depth rows at 0..0, and no depth
    // readback or write-back happens for the pair.
    if (pass.depthWidth != 0) {
        pass.depthRows[0] = uint32_t(std::max(pair.drawDepthRect.top(0), 0));
        pass.depthRows[1] = uint32_t(std::max(pair.drawDepthRect.bottom(1), 0));
    } else {
        pass.depthRows[0] = pass.depthRows[1] = 0;
    }
    return true;
}

// The pass target size is the largest of the record's size and the current sizes of the colour and
// depth targets, so targets only grow here.
bool State::setupPairTargets(uint32_t pairIndex) {
    if (!setupPairFramebuffers(pairIndex)) {
        return false;
    }
    FramebufferPass& pass = framebufferPass;
    const Framebuffer& color = *pass.colorFramebuffer;
    pass.colorKey = RenderTargetKey(color.addressStart, color.width, color.siz, RenderTarget::UsageColor);
    pass.colorTarget = renderTargetManager.get(pass.colorKey);
    pass.targetWidth = std::max(color.width, pass.colorTarget->width);
    pass.targetHeight = std::max(pass.pairHeight, pass.colorTarget->height);
    pass.depthTarget = nullptr;
    pass.depthKey = RenderTargetKey();
    if (pass.depthFramebuffer != nullptr) {
        const Framebuffer& depth = *pass.depthFramebuffer;
        pass.depthKey = RenderTargetKey(depth.addressStart, depth.width, depth.siz, RenderTarget::UsageDepth);
        pass.depthTarget = renderTargetManager.get(pass.depthKey);
        pass.targetWidth = std::max(pass.targetWidth, pass.depthTarget->width);
        pass.targetHeight = std::max(pass.targetHeight, pass.depthTarget->height);
    }
    return true;
}

// With resize set, each depth target is matched to its colour target's current size. Every target
// resized since the last call, whether here, in prepareFramebufferPasses or in prepareOperations,
// is then removed from framebufferCache once, and the set is emptied.
void State::resizeDepthTargets(bool resize) {
    RenderWorker* worker = context.framebufferWorker;
    if (resize) {
        for (const auto& [color, depth] : framebufferPass.targetPairs) {
            if (depth->resize(worker, color->width, color->height)) {
                framebufferPass.resizedTargets.insert(depth);
            }
        }
    }
    for (RenderTarget* target : framebufferPass.resizedTargets) {
        if (framebufferCache != nullptr) {
            framebufferCache->removeTarget(target);
        }
    }
    framebufferPass.resizedTargets.clear();
}

// Begins the worker's command list, so it must run before anything is recorded for the pass.
// Scratch textures and reinterpret descriptor sets start being reused from the first one.
void State::resetFramebufferPass(Workload& workload) {
    RenderWorker* worker = context.framebufferWorker;
    scratchTexturePool.resetUsage();
    // The framebuffer renderer numbers the pairs of each pass from 0.
    framebufferPass.pairCounter = 0;
    worker->commandList->begin();
    framebufferManager.resetReinterpretSets();
    framebufferRenderer->resetFramebuffers(worker, false, workload.ditherNoiseStrength,
                                           renderTargetManager.multisampling);
}

// Runs once per workload, before renderFramebufferPairs. It resets the pass progress, then for
// each drawable pair restarts the uploaders' frame, grows the targets, and pairs each colour
// target with its depth target or with the shared dummy.
void State::prepareFramebufferPasses(Workload& workload) {
    RenderWorker* worker = context.framebufferWorker;
    FramebufferPass& pass = framebufferPass;
    pass.resizedTargets.clear();
    pass.targetPairs.clear();
    pass.processed = 0;
    pass.firstPassDone = false;
    pass.pairCounter = 0;
    for (uint32_t i = 0; i < workload.pairCount; i++) {
        if (!setupPairTargets(i)) {
            continue;
        }
        pass.colorFramebuffer->uploader.resetFrame();
        if (pass.depthFramebuffer != nullptr) {
            pass.depthFramebuffer->uploader.resetFrame();
        }
        // A resized target has lost its contents, so rowsUploaded goes back to 0 and the next pass
        // uploads every row from RAM again.
        if (pass.colorTarget->resize(worker, pass.targetWidth, pass.targetHeight)) {
            pass.resizedTargets.insert(pass.colorTarget);
            pass.colorFramebuffer->rowsUploaded = 0;
        }
        if (pass.depthTarget == nullptr) {
            // Pairs without depth share one dummy depth target, created on first need with address
            // 0 and resized to each such pair's target size in turn.
            if (dummyDepthTarget == nullptr) {
                dummyDepthTarget = std::make_unique<RenderTarget>(
                    0, RenderTarget::UsageDepth, renderTargetManager.multisampling, renderTargetManager.usesHDR);
            }
            if (dummyDepthTarget->resize(worker, pass.targetWidth, pass.targetHeight)) {
                pass.resizedTargets.insert(dummyDepthTarget.get());
            }
            pass.targetPairs.emplace_back(pass.colorTarget, dummyDepthTarget.get());
        } else {
            pass.targetPairs.emplace_back(pass.colorTarget, pass.depthTarget);
            if (pass.depthTarget->resize(worker, pass.targetWidth, pass.targetHeight)) {
                pass.resizedTargets.insert(pass.depthTarget);
                pass.depthFramebuffer->rowsUploaded = 0;
            }
        }
    }
    resizeDepthTargets(true);
}

// Handles pairs from pass.processed up to endPair and then advances processed, so calls with a
// growing endPair handle only the new pairs. It ends with a blocking GPU wait and writes into
// rdram, so when it returns, RAM holds the rendered rows.
void State::renderFramebufferPairs(uint32_t endPair) {
    Workload& workload = currentWorkload();
    RenderWorker* worker = context.framebufferWorker;
    const ShaderLibrary* library = context.shaderLibrary;
    FramebufferPass& pass = framebufferPass;
    const float* scale = pass.resolutionScale;

    // 1, 2: operations prepared, depth targets sized to their colour targets.
    for (uint32_t i = pass.processed; i < endPair; i++) {
        // Both operation lists of every pair are prepared before anything is handed to the
        // renderer, because preparing may resize render targets.
        FramebufferPair& pair = workload.framebufferPairs[i];
        framebufferManager.prepareOperations(worker, pair.startOperations, scale, renderTargetManager,
                                             &pass.resizedTargets);
        framebufferManager.prepareOperations(worker, pair.endOperations, scale, renderTargetManager,
                                             &pass.resizedTargets);
    }
    // Depth targets are resized only when something changed size, but resized targets are always
    // removed from the cache.
    resizeDepthTargets(!pass.resizedTargets.empty());

    // 3: the pairs handed to the framebuffer renderer.
    for (uint32_t i = pass.processed; i < endPair; i++) {
        if (!setupPairTargets(i)) {
            continue;
        }
        RenderTarget* depth = pass.depthTarget != nullptr ? pass.depthTarget : dummyDepthTarget.get();
        RenderFramebufferKey key;
        key.colorKey = pass.colorKey;
        // Pairs without depth use an all-zero depth key, so they share one cache key for the
        // dummy.
        key.depthKey = pass.depthTarget != nullptr ? pass.depthKey : RenderTargetKey(0, 0, 0, RenderTarget::UsageDepth);
        RenderFramebufferCache::Entry& entry = framebufferCache->get(key, pass.colorTarget, depth);
        FramebufferRenderer::PairParams params;
        params.worker = worker;
        params.entry = &entry;
        params.workload = &workload;
        params.pairIndex = i;
        params.nativeWidth = workload.framebufferPairs[i].colorImageWidth;
        params.targetWidth = pass.colorTarget->width;
        params.targetHeight = pass.colorTarget->height;
        params.shaderCache = context.shaderCache;
        params.resolutionScale = {scale[0], scale[1]};
        params.postBlendNoise = context.emulatorConfig->postBlendNoise;
        framebufferRenderer->addFramebufferPair(params);
    }

    // 4, 5: textures and the tiles resolved since the last pass.
    TextureServices* cache = context.textureCache;
    // Pending texture uploads are waited on before the renderer copies the cache's texture lists.
    if (cache != nullptr) {
        cache->waitForUploads();
        framebufferRenderer->copyTextureLists(cache);
    }
    DrawData& data = workload.drawData;
    pass.uploaders.clear();
    // Tiles in [tileFirst, tileEnd) were added since the last pass. All tiles up to tileEnd are
    // resolved, only the new range is uploaded, and tileFirst moves up so the next pass starts
    // after them.
    if (pass.tileFirst < pass.tileEnd && cache != nullptr) {
        framebufferRenderer->resolveTileTextures(data.callTiles.data(), pass.tileEnd, data.gpuTiles, &framebufferManager, cache,
                                                 workload.submissionFrame);
        BufferUploader* tileUploader = context.uploaders[2];
        if (tileUploader != nullptr) {
            pass.tileUploads = {{data.gpuTiles.data(),
                                 pass.tileFirst,
                                 pass.tileEnd,
                                 sizeof(GPUTileRecord),
                                 nerith::RenderBufferFlag::STORAGE,
                                 {},
                                 &workload.drawBuffers[18]}};
            tileUploader->submit(worker, pass.tileUploads);
            pass.uploaders.push_back(tileUploader);
        }
        pass.tileFirst = pass.tileEnd;
    }
    // The draws' set binds the GPU tile buffer even when no call has a tile.
    if (workload.drawBuffers[18].gpuBuffer == nullptr && context.uploaders[2] != nullptr) {
        // The static zero record gives a one-entry buffer whose storage outlives this call, for
        // when no tile was ever uploaded.
        static const GPUTileRecord noTile = {};
        pass.tileUploads = {
            {&noTile, 0, 1, sizeof(GPUTileRecord), nerith::RenderBufferFlag::STORAGE, {}, &workload.drawBuffers[18]}};
        context.uploaders[2]->submit(worker, pass.tileUploads);
        // Prevents listing the same uploader twice when it was already added above.
        if (std::find(pass.uploaders.begin(), pass.uploaders.end(), context.uploaders[2]) == pass.uploaders.end()) {
            pass.uploaders.push_back(context.uploaders[2]);
        }
    }
    RSPProcessor* processor = nullptr;
    // Only the workload's first pass adds uploaders 0 and 1 and passes the RSP processor to
    // recordSetup; later passes pass null.
    if (!pass.firstPassDone) {
        for (uint32_t k = 0; k < 2; k++) {
            if (context.uploaders[k] != nullptr) {
                pass.uploaders.push_back(context.uploaders[k]);
            }
        }
        processor = rspProcessor.get();
        pass.firstPassDone = true;
    }

    // 6: the frame's own uploads and set-up.
    framebufferRenderer->uploadBuffers(worker, workload.drawBuffers);
    framebufferRenderer->updateFrameDescriptorSet(worker, workload.drawBuffers, workload.outputBuffers);
    framebufferRenderer->recordSetup(worker, pass.uploaders, processor, nullptr, workload.outputBuffers);

    // 7: per pair, its operations, its targets' contents, its draws and its readbacks.
    const float one[2] = {scale[0], scale[1]};
    for (uint32_t i = pass.processed; i < endPair; i++) {
        FramebufferPair& pair = workload.framebufferPairs[i];
        // Start operations are recorded before the pair's draws, so its RAM-change writes and tile
        // copies come first.
        framebufferManager.recordOperations(worker, scratchTexturePool, &workload.ramSnapshot, library, cache,
                                            pair.startOperations, renderTargetManager, one, i,
                                            workload.submissionFrame);
        if (setupPairTargets(i)) {
            // Colour: carried over by conversion, or cleared, then the rows not yet uploaded.
            Framebuffer& color = *pass.colorFramebuffer;
            // When the pair needs a load, the modified region is forgotten and the target cleared
            // with rowsUploaded 0, so all rows come from RAM. Otherwise, if the record was last
            // used in the other role and that target holds data, its modified region is converted
            // into this target. With no carry and no rows uploaded yet, the target is cleared.
            const auto carryOver = [&](Framebuffer& fb, int32_t use, RenderTarget* target, bool invalidated) {
                bool carried = false;
                if (invalidated) {
                    fb.clearModified();
                } else if (fb.lastUseDiffers(use)) {
                    RenderTarget* source = renderTargetManager.get(
                        RenderTargetKey(fb.addressStart, fb.width, fb.siz, uint32_t(fb.lastUse)));
                    if (!source->isEmpty()) {
                        const QuarterPixelRect& r = fb.modifiedRegion;
                        target->copyFromTargetConverted(
                            worker, source, uint32_t(std::max(r.left(0), 0)), uint32_t(std::max(r.top(0), 0)),
                            uint32_t(std::max(r.width(0, 1), 0)), uint32_t(std::max(r.height(0, 1), 0)), library);
                        fb.clearModified();
                        carried = true;
                    }
                }
                if ((!carried && fb.rowsUploaded == 0) || invalidated) {
                    if (use == 1) {
                        target->clearColorTarget(worker);
                    } else {
                        target->clearDepthTarget(worker);
                    }
                    fb.rowsUploaded = 0;
                }
            };
            // Uploads rows from rowsUploaded to height, snapshotting them under pair i first. The
            // stride uses the pair's colour width with the record's siz: for siz 2, width 320,
            // rowsUploaded 100 and height 240, from is address+64000 and size is 89600. All rows
            // count as uploaded even when no scratch texture is returned.
            const auto uploadRows = [&](Framebuffer& fb, uint32_t address, uint32_t kind, uint8_t fmt,
                                        RenderTarget* target) -> bool {
                if (fb.rowsUploaded >= fb.height) {
                    return false;
                }
                const uint32_t rowBytes = bytesForWidth(fb.siz, pair.colorImageWidth);
                const uint32_t from = address + fb.rowsUploaded * rowBytes;
                const uint32_t size = (fb.height - fb.rowsUploaded) * rowBytes;
                workload.ramSnapshot.add(i, from, rdram + from,
                                         clampToImage(from, size, framebufferManager.rdramLimit));
                ScratchTexture* scratch =
                    fb.uploadFromSnapshot(worker, workload.ramSnapshot, scratchTexturePool, kind, fmt, i,
                                          fb.rowsUploaded, fb.height - fb.rowsUploaded, library);
                if (scratch != nullptr) {
                    target->copyFromScratchTexture(worker, scratch, fb.width, fb.height - fb.rowsUploaded,
                                                   fb.rowsUploaded, library);
                }
                fb.rowsUploaded = fb.height;
                return scratch != nullptr;
            };
            carryOver(color, 1, pass.colorTarget, pair.colorNeedsLoad != 0);
            uploadRows(color, pair.colorImageAddress, 1, pair.colorImageFmt, pass.colorTarget);

            bool depthWasColor = false;
            bool depthUploaded = false;
            if (pass.depthFramebuffer != nullptr) {
                Framebuffer& depth = *pass.depthFramebuffer;
                // Read before lastUse is set to 2 below, so it reflects the earlier use.
                depthWasColor = depth.lastUse == 1;
                carryOver(depth, 2, pass.depthTarget, pair.depthNeedsLoad != 0);
                depthUploaded = uploadRows(depth, pair.depthImageAddress, 2, 5, pass.depthTarget);
            }

            // pairCounter numbers the recorded pairs from 0 in order; the manager's write
            // timestamp advances once per pair.
            framebufferRenderer->recordFramebufferPair(worker, pass.pairCounter++);
            framebufferManager.nextWriteTimestamp();

            color.modifiedRegion.merge(pair.drawColorRect);
            color.lastUse = 1;
            // Depth counts as modified only when it has rows to write and this pair gave it
            // contents: converted from colour, uploaded, or written by the draw.
            if (pass.depthFramebuffer != nullptr && pass.depthWidth != 0 &&
                (depthWasColor || depthUploaded || pair.depthWrite != 0)) {
                pass.depthFramebuffer->modifiedRegion.merge(pair.drawDepthRect);
                pass.depthFramebuffer->lastUse = 2;
            }
            // Each readback gets the next readbackCounter value.
            color.readback(worker, pass.colorTarget, pass.colorWidth, pass.colorRows[0], pass.colorRows[1],
                           pair.colorImageFmt, readbackCounter++, library);
            if (pass.depthFramebuffer != nullptr && pass.depthWidth != 0) {
                pass.depthFramebuffer->readback(worker, pass.depthTarget, pass.depthWidth, pass.depthRows[0],
                                                pass.depthRows[1], 5, readbackCounter++, library);
            }
        }
        framebufferManager.recordOperations(worker, scratchTexturePool, &workload.ramSnapshot, library, cache,
                                            pair.endOperations, renderTargetManager, one, i, workload.submissionFrame);
    }

    // 8, 9: one GPU round trip, then the rows written into RDRAM in recording order.
    worker->commandList->end();
    framebufferRenderer->waitForUploads();
    worker->execute();
    worker->wait();
    // Write-back goes in pair order, so where pairs share memory, a later pair's rows overwrite an
    // earlier pair's. setupPairFramebuffers gives back the widths and row ranges used above.
    for (uint32_t i = pass.processed; i < endPair; i++) {
        if (!setupPairFramebuffers(i)) {
            continue;
        }
        const auto writeBack = [&](Framebuffer& fb, uint32_t width, const uint32_t rows[2]) {
            const uint32_t address = fb.addressStart;
            // Writable bytes run from address to rdramLimit, or are 0 past it, and the last row is
            // clipped to the record's height.
            const uint32_t writable =
                address < framebufferManager.rdramLimit ? framebufferManager.rdramLimit - address : 0;
            fb.copyReadbackToRAM(rdram + address, writable, width, rows[0], std::min(rows[1], fb.height));
        };
        writeBack(*pass.colorFramebuffer, pass.colorWidth, pass.colorRows);
        if (pass.depthFramebuffer != nullptr && pass.depthWidth != 0) {
            writeBack(*pass.depthFramebuffer, pass.depthWidth, pass.depthRows);
        }
    }
    pass.processed = endPair;
}

} // namespace Kova
