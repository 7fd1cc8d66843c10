// Draw-call assembly: state changes raise draw attributes, drawing commands close the call
// under construction when any is pending, and closed calls go to the current projection of
// the current framebuffer pair. Also the end of a framebuffer pair and of a workload.
#include <kova/display_list.h>
#include <kova/state.h>

#include <algorithm>
#include <cstring>

namespace Kova {

// Builds draw calls from emulated RSP and RDP state and files them into the current workload.
// updateDrawState copies each pending attribute group from rdp and rsp into the draw call under
// construction. finishDrawCall then files that call under the current framebuffer pair, counts it
// in any open call group, gathers its lights into the pair's last projection and resets its
// per-call fields. checkProjection, beginCallGroup and endCallGroup close the pending call before
// switching, so triangles stay with the projection or group they were drawn under.
// endFramebufferPair moves queued framebuffer operations into the pair, updates the color and
// depth framebuffer records it wrote, and flags both images as changed for the next pair.
const char* drawAttributeName(uint32_t attribute) {
    switch (DrawAttribute(attribute)) {
    case DrawAttribute::Zero: return "Zero";
    case DrawAttribute::UID: return "UID";
    case DrawAttribute::Tris: return "Tris";
    case DrawAttribute::Scissor: return "Scissor";
    case DrawAttribute::Combine: return "Combine";
    case DrawAttribute::Texture: return "Texture";
    case DrawAttribute::OtherMode: return "OtherMode";
    case DrawAttribute::GeometryMode: return "GeometryMode";
    case DrawAttribute::PrimColor: return "PrimColor";
    case DrawAttribute::EnvColor: return "EnvColor";
    case DrawAttribute::FogColor: return "FogColor";
    case DrawAttribute::FillColor: return "FillColor";
    case DrawAttribute::BlendColor: return "BlendColor";
    case DrawAttribute::Lights: return "Lights";
    case DrawAttribute::Extended: return "Extended";
    default: return "Unknown";
    }
}

const GBI* State::currentGBI() const {
    return rsp->gbi;
}

// Offsets arrive in quarter pixels, so x = 8 becomes 2.0; only the first two components carry the
// offset.
void State::setScreenOffset(int16_t x, int16_t y) {
    screenOffset[0] = float(x) * 0.25f;
    screenOffset[1] = float(y) * 0.25f;
    screenOffset[2] = 0.0f;
    screenOffset[3] = 0.0f;
}

bool State::checkDrawState() {
    // finishDrawCall itself does nothing when the call has no triangles, so a true result only
    // means attributes were pending.
    if (!pendingAttributes.any()) {
        return false;
    }
    finishDrawCall();
    return true;
}

// Only groups whose bit is pending are refreshed; every other field keeps the value from earlier
// calls.
void State::updateDrawState() {
    const auto pending = [this](DrawAttribute attribute) { return pendingAttributes.isSet(uint32_t(attribute)); };
    RDPParams& params = drawCall.rdpParams;
    if (pending(DrawAttribute::Combine)) {
        drawCall.combine = rdp->combine();
    }
    if (pending(DrawAttribute::OtherMode)) {
        drawCall.otherMode = rdp->otherMode();
    }
    if (pending(DrawAttribute::GeometryMode)) {
        drawCall.geometryMode = rsp->geometryMode();
    }
    if (pending(DrawAttribute::PrimColor)) {
        params.primColor = rdp->primColor();
        // primLOD is copied as raw bytes, sized by the destination array.
        std::memcpy(params.primLOD, &rdp->primLOD(), sizeof(params.primLOD));
    }
    if (pending(DrawAttribute::PrimDepth)) {
        std::memcpy(params.primDepth, &rdp->primDepth(), sizeof(params.primDepth));
    }
    if (pending(DrawAttribute::EnvColor)) {
        params.envColor = rdp->envColor();
    }
    if (pending(DrawAttribute::FogColor)) {
        params.fogColor = rdp->fogColor();
    }
    if (pending(DrawAttribute::FillColor)) {
        drawCall.fillColor = rdp->fillColor();
    }
    if (pending(DrawAttribute::BlendColor)) {
        params.blendColor = rdp->blendColor();
    }
    if (pending(DrawAttribute::Convert)) {
        // The six conversion coefficients are widened to int32_t one by one.
        for (int i = 0; i < 6; i++) {
            params.convertK[i] = int32_t(rdp->convertK[i]);
        }
    }
    if (pending(DrawAttribute::Key)) {
        params.keyCenter = {rdp->keyCenter.x, rdp->keyCenter.y, rdp->keyCenter.z};
        params.keyScale = {rdp->keyScale.x, rdp->keyScale.y, rdp->keyScale.z};
    }
    if (pending(DrawAttribute::Scissor)) {
        drawCall.scissor = rdp->scissor();
        drawCall.scissorMode = rdp->scissorMode();
        drawCall.scissorLeftOrigin = rdp->scissorLeftOrigin();
        drawCall.scissorRightOrigin = rdp->scissorRightOrigin();
    }
    // Tiles are rebuilt after combine and other mode have been copied above, so the rebuild sees
    // the new values.
    if (pending(DrawAttribute::Combine) || pending(DrawAttribute::Texture) || pending(DrawAttribute::OtherMode)) {
        rebuildDrawCallTiles(*this);
    }
    if (pending(DrawAttribute::Lights)) {
        // lightsActive changes only when Lights is pending and otherwise persists across calls.
        lightsActive = rsp->lightCount > 0;
    }
    if (pending(DrawAttribute::ObjRenderMode)) {
        drawCall.objRenderMode = rsp->objRenderMode;
    }
    if (pending(DrawAttribute::Extended)) {
        drawCall.vertexTestZ = rsp->vertexTestZMode;
        drawCall.vertexTestZIndex = rsp->vertexTestZIndex;
    }
    if (pending(DrawAttribute::ExtendedRender)) {
        drawCall.extendedRenderFlags = rdp->extendedFlags;
    }
    // Clearing here means the next checkDrawState sees no pending change until another attribute
    // is raised.
    pendingAttributes.clear();
}

void State::finishDrawCall() {
    // A call with no triangles is not filed, and its fields and pending attributes are left
    // untouched.
    if (drawCall.triangleCount == 0) {
        return;
    }
    Workload& workload = currentWorkload();
    FramebufferPair& pair = workload.currentFramebufferPair();
    drawCall.cullBothMask = rsp->cullBothMask;
    drawCall.shadingSmoothMask = rsp->shadingSmoothMask;
    drawCall.NoN = rsp->noN;
    // The call keeps a copy of the attributes still pending at close time.
    drawCall.attributes = pendingAttributes;
    // Post-increment gives each call a zero-based index within the workload.
    drawCall.callIndex = workload.drawCallCount++;
    drawCall.slot = nullptr;
    pair.addDrawCall(drawCall);

    // The minus-one indexes below point at the pair, projection and call that addDrawCall just
    // added.
    Projection& projection = pair.lastProjection();
    // Key 0 means no call group is open.
    if (callGroup.key != 0) {
        // Only the group's first call records where the group starts; later calls just raise the
        // count.
        if (callGroup.callCount == 0) {
            callGroup.framebufferPairIndex = workload.pairCount - 1;
            callGroup.projectionIndex = pair.projectionCount - 1;
            callGroup.callIndex = projection.drawCallCount - 1;
        }
        callGroup.callCount++;
    }

    // Directional lights take indexes 0 to lightCount - 1 and ambient takes lightCount, so with
    // two lights: directional 0 and 1, ambient 2.
    if (lightsActive) {
        const GBI* gbi = currentGBI();
        // Point lighting needs a GBI that supports it and the point-lighting bit in the geometry
        // mode.
        const bool pointLighting =
            gbi != nullptr && gbi->pointLighting && (rsp->geometryMode() & RSP::GeometryPointLighting) != 0;
        for (int32_t i = 0; i < rsp->lightCount; i++) {
            projection.lightGathering.addDirectional(*this, uint32_t(i), pointLighting);
        }
        projection.lightGathering.addAmbient(*this, uint32_t(rsp->lightCount));
    }

    // Mode 2 switches vertex Z testing off and mode 1 switches it on. Any other mode counts three
    // indexes per triangle while testing is on, so 4 triangles add 12.
    if (drawCall.vertexTestZ == 2) {
        vertexTestZActive = false;
    } else if (drawCall.vertexTestZ == 1) {
        vertexTestZActive = true;
    } else if (vertexTestZActive) {
        workload.vertexTestZIndexCount += 3 * drawCall.triangleCount;
    }

    drawCall.rectDsdx = 0;
    drawCall.rectDtdy = 0;
    drawCall.loadIndex = 0;
    drawCall.loadCount = 0;
    // Min starts at 0xFFFF and max at 0, so the first world index seen sets both.
    drawCall.minWorldIndex = 0xFFFF;
    drawCall.maxWorldIndex = 0;
    // With the count at zero, further finishes do nothing until new triangles arrive.
    drawCall.triangleCount = 0;
}

void State::checkFramebufferPair() {
    // Forcing a color change here sends the first drawing of an empty workload through the
    // image-change check.
    if (currentWorkload().pairCount == 0 && rdp->colorImageChanged == 0 && rdp->depthImageChanged == 0) {
        rdp->colorImageChanged = 1;
    }
    rdp->checkImageChanges();
}

void State::checkProjection(uint32_t transformsIndex, uint32_t type) {
    FramebufferPair& pair = currentWorkload().currentFramebufferPair();
    // The pending call is closed first so its triangles stay under the previous projection.
    if (!pair.lastProjectionIs(transformsIndex, type)) {
        finishDrawCall();
        pair.addProjection(transformsIndex, type);
    }
}

void State::checkTexture(uint8_t on, uint8_t tile, uint8_t levels) {
    // Repeating the same texture settings raises no attribute and so starts no new call.
    if (drawCall.textureOn != on || drawCall.textureTile != tile || drawCall.textureLevels != levels) {
        drawCall.textureOn = on;
        drawCall.textureTile = tile;
        drawCall.textureLevels = levels;
        updateDrawStatusAttribute(DrawAttribute::Texture);
    }
}

void State::endFramebufferPair(uint32_t reason) {
    Workload& workload = currentWorkload();
    // Closing again when every pair is already closed does nothing.
    if (workload.pairsClosed >= workload.pairCount) {
        return;
    }
    const uint32_t pairIndex = workload.currentFramebufferPairIndex();
    FramebufferPair& pair = workload.framebufferPairs[pairIndex];
    pair.flushReason = reason;
    // Queued operations and discards move into this pair and are cleared, so the next pair starts
    // with none.
    pair.startOperations.insert(pair.startOperations.end(), framebufferOperations.begin(), framebufferOperations.end());
    pair.framebufferDiscards.insert(pair.framebufferDiscards.end(), framebufferDiscards.begin(),
                                    framebufferDiscards.end());
    framebufferOperations.clear();
    framebufferDiscards.clear();

    // Framebuffer records are updated only when something was drawn to color.
    if (!pair.drawColorRect.isEmpty()) {
        const uint32_t height = uint32_t(std::max(pair.drawColorRect.bottom(1), 0));
        const uint32_t width = pair.colorImageWidth;
        // A rect at most one row high limits the width to its right edge, clamped to 0 and to the
        // image width; with width 320, height 1 and right edge 100 this gives 100. Taller rects
        // use the full 320.
        const auto narrowed = [height, width](const QuarterPixelRect& rect) {
            return height <= 1 ? std::min(width, uint32_t(std::max(rect.right(1), 0))) : width;
        };
        const uint32_t colorWidth = narrowed(pair.drawColorRect);
        Framebuffer& color = framebufferManager.get(pair.colorImageAddress, pair.colorImageSiz, width, height);
        // A width or siz change on the record forces a load; the flags are reset so the next pair
        // does not reload for the same change.
        pair.colorNeedsLoad = (color.widthChanged != 0 || color.sizChanged != 0) ? 1 : 0;
        color.widthChanged = 0;
        color.sizChanged = 0;
        // Each of the four per-cycle-type call counts accumulates into the color record.
        for (uint32_t i = 0; i < 4; i++) {
            color.ditherCounts[i] += pair.cycleTypeCalls[i];
        }

        Framebuffer* depth = nullptr;
        uint32_t depthWidth = 0;
        if (pair.depthRead != 0 || pair.depthWrite != 0) {
            depthWidth = pair.drawDepthRect.isEmpty() ? 0 : narrowed(pair.drawDepthRect);
            // Depth is looked up with siz 2 and the color image's width and height.
            depth = &framebufferManager.get(pair.depthImageAddress, 2, width, height);
            pair.depthNeedsLoad = (depth->widthChanged != 0 || depth->sizChanged != 0) ? 1 : 0;
            depth->widthChanged = 0;
            depth->sizChanged = 0;
            depth->usedAsDepth = 1;
            if (pairIndex > 0) {
                FramebufferPair& previous = workload.framebufferPairs[pairIndex - 1];
                // A previous fill-only pair that wrote this pair's depth image at siz 2 is marked
                // as a depth clear.
                if (previous.fillOnly != 0 && previous.colorImageAddress == pair.depthImageAddress &&
                    previous.colorImageSiz == 2) {
                    previous.depthClear |= 1;
                }
            }
        }
        if (pair.colorNeedsLoad != 0 || pair.depthNeedsLoad != 0) {
            pair.needsFramebuffer = 1;
        }
        // The pair is drawn before what follows it: rows loaded from it stop counting as
        // drawn in the current frame.
        if (pair.needsFramebuffer != 0) {
            framebufferManager.clearTMEMRegionFlags();
        }

        // Color and depth writes from this pair share one timestamp.
        const uint64_t timestamp = framebufferManager.nextWriteTimestamp();
        const auto written = [this, timestamp](Framebuffer& record, uint32_t pixels, uint8_t fmt) {
            // hashedBytes only grows, and changedBytes shrinks by the bytes written, floored at 0
            // through signed arithmetic.
            const uint32_t bytes = record.bytesForWidth(pixels) * record.height;
            record.hashedBytes = std::max(record.hashedBytes, bytes);
            record.changedBytes = std::max(int64_t(record.changedBytes) - int64_t(bytes), int64_t(0));
            record.fmt = fmt;
            record.writeTimestamp = timestamp;
            framebufferManager.markOverlapping(record, record.addressStart, record.addressStart + bytes);
        };
        written(color, colorWidth, pair.colorImageFmt);
        // Depth counts as written only when the pair wrote depth and drew a non-empty depth rect.
        if (depth != nullptr && pair.depthWrite != 0 && depthWidth != 0) {
            written(*depth, depthWidth, 5);
        }
    }

    pair.displayListAddress = displayListAddress;
    pair.displayListCounter = displayListCount;
    // Flagging both images makes the next drawing check for a new framebuffer pair.
    rdp->colorImageChanged = 1;
    rdp->depthImageChanged = 1;
    workload.pairsClosed++;
}

void State::beginCallGroup(uint64_t key) {
    // Reopening the current key neither closes the pending call nor resets the count.
    if (key == callGroup.key) {
        return;
    }
    // The pending call is closed under the old group before the count is reset.
    finishDrawCall();
    callGroup.callCount = 0;
    callGroup.key = key;
}

void State::endCallGroup() {
    if (callGroup.key == 0) {
        return;
    }
    finishDrawCall();
    // Groups that collected no calls are dropped.
    if (callGroup.callCount != 0) {
        currentWorkload().callGroups.push_back(callGroup);
    }
    callGroup.key = 0;
}

void State::sendDummyWorkload(uint32_t address) {
    beginDisplayListTimer();
    // A 320-wide color image at siz 2 is set at the given address.
    rdp->setColorImage(0, 2, 320, address);
    rdp->setOtherMode(0x382C30u, 0);
    // In fill mode the lower-right edge covers its whole pixel: (319, 239) is the last one.
    rdp->fillRect(0, 0, 319 << 2, 239 << 2);
    // The sync runs inside the display list timer, so the flush is included in the timing.
    fullSync();
    endDisplayListTimer();
}

} // namespace Kova
