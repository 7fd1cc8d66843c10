// Vertex loading with its transform records, triangles, vertex modification and the
// depth branches of the RSP.
#include <kova/rsp.h>
#include <kova/state.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Kova {

namespace {

// Reads a halfword at an RDRAM address stored as native 32-bit words, XOR 2 selecting the other
// half of the word.
int16_t readS16(const uint8_t* rdram, uint32_t address) {
    int16_t value;
    std::memcpy(&value, rdram + (address ^ 2), 2);
    return value;
}

// Writes with the same halfword swap, matching the slot layout that s16 reads.
void writeS16(uint8_t* bytes, uint32_t offset, int16_t value) {
    std::memcpy(bytes + (offset ^ 2), &value, 2);
}

// Quarter pixels of a finite screen coordinate, kept inside the range of the rectangles.
int32_t quarterPixels(float value) {
    // Clamping to plus or minus 2^30 keeps the float-to-int conversion in range; 300.25 gives
    // 1201. Callers skip non-finite values.
    const float scaled = value * 4.0f;
    return int32_t(std::clamp(scaled, -1073741824.0f, 1073741824.0f));
}

// Appends count elements starting at index from to the end of the same vector; cloneVertex uses it
// to duplicate one vertex's attributes.
template <typename T> void appendCopy(std::vector<T>& list, size_t from, size_t count) {
    for (size_t i = 0; i < count; i++) {
        list.push_back(list[from + i]);
    }
}

} // namespace

// Treats d as a row vector against the first three rows of the extended view-projection, so
// identity extended matrices return d unchanged.
float3 RSP::rotate(const float3& d) const {
    return extendedRotation[0].xyz() * d.x + extendedRotation[1].xyz() * d.y + extendedRotation[2].xyz() * d.z;
}

// Colors come from bytes 0 to 2 and 4 to 6, scaled to 0..1. A nonzero byte 3 with point lighting
// on makes a point light, with position from halfwords 8, 10 and 12 and attenuation from bytes 3,
// 7 and 14. Otherwise signed bytes 8 to 10 give a direction, rotated by the extended transform but
// not normalized here.
RSPLight RSP::lightRecord(const RSPLightRecord& light, bool pointLights) const {
    RSPLight record;
    record.col = float3(light.u8(0), light.u8(1), light.u8(2)) * (1.0f / 255.0f);
    record.colc = float3(light.u8(4), light.u8(5), light.u8(6)) * (1.0f / 255.0f);
    if (pointLights && light.u8(3) != 0) {
        record.posDir = {float(light.s16(8)), float(light.s16(10)), float(light.s16(12))};
        record.kc = light.u8(3);
        record.kl = light.u8(7);
        record.kq = light.u8(14);
    } else {
        record.posDir = rotate(float3(light.s8(8), light.s8(9), light.s8(10)));
    }
    return record;
}

// Slot range and readable source are checked before any state changes; index 30 with count 4 fills
// slots 30 to 33 from 64 bytes. A count of 0 still passes and records pending state through
// setVertexCommon.
void RSP::setVertex(uint32_t address, uint32_t count, uint32_t index) {
    if (index > 255 || index + count > VertexCacheSize) {
        return;
    }
    const uint32_t a = fromSegmentedMasked(address);
    const uint8_t* source = image(a, uint64_t(count) * 16);
    if (source == nullptr) {
        return;
    }
    std::memcpy(vertices + index, source, size_t(count) * 16);
    setVertexCommon(a, index, index + count, 16);
}

// Loads 12-byte records whose colors come from the table set by setVertexColorBase. The address is
// rounded down to 4 bytes rather than 8. The table must have 260 readable bytes, because an offset
// byte up to 255 plus 4 color bytes can be read.
void RSP::setVertexColorIndexed(uint32_t address, uint32_t count, uint32_t index) {
    if (index > 255 || index + count > VertexCacheSize) {
        return;
    }
    uint32_t a = fromSegmented(address);
    a = (state->extendedAddressing && (a & 0x80000000u) != 0) ? (a & 0x1FFFFFFFu) : (a & 0x00FFFFFCu);
    if (image(a, uint64_t(count) * 12) == nullptr || image(vertexColorTableAddress, 256 + 4) == nullptr) {
        return;
    }
    const uint8_t* rdram = state->rdram;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t source = a + 12 * i;
        RSPVertex& slot = vertices[index + i];
        // Halfwords 0, 2 and 4 are the position and 8 and 10 the texture coordinates, the offsets
        // setVertexCommon reads back.
        for (uint32_t offset : {0u, 2u, 4u, 8u, 10u}) {
            writeS16(slot.bytes, offset, readS16(rdram, source + offset));
        }
        // Byte 7 of the source is the table offset; XOR 3 addresses single bytes in the native
        // word layout.
        const uint32_t colorOffset = rdram[(source + 7) ^ 3];
        for (uint32_t k = 0; k < 4; k++) {
            // Offset 0x10 copies table bytes 0x10 to 0x13 into color bytes 12 to 15.
            slot.bytes[(12 + k) ^ 3] = rdram[(vertexColorTableAddress + colorOffset + k) ^ 3];
        }
    }
    setVertexCommon(a, index, index + count, 12);
}

void RSP::setVertexColorBase(uint32_t address) {
    vertexColorTableAddress = fromSegmentedMasked(address);
}

// Loads 24-byte records: the first 16 bytes are a normal vertex, and halfwords 16, 18 and 20 an
// earlier position. Velocity is current minus earlier, so x 100 with 90 gives 10. Velocities are
// appended here, which is why setVertexCommon skips its zero padding for stride 24.
void RSP::setVertexWithVelocity(uint32_t address, uint32_t count, uint32_t index) {
    if (index > 255 || index + count > VertexCacheSize) {
        return;
    }
    const uint32_t a = fromSegmentedMasked(address);
    if (image(a, uint64_t(count) * 24) == nullptr) {
        return;
    }
    const uint8_t* rdram = state->rdram;
    DrawData& d = workload().drawData;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t source = a + 24 * i;
        const int16_t x = readS16(rdram, source);
        const int16_t y = readS16(rdram, source + 2);
        const int16_t z = readS16(rdram, source + 4);
        d.velFloats.insert(d.velFloats.end(),
                           {float(x - readS16(rdram, source + 16)), float(y - readS16(rdram, source + 18)),
                            float(z - readS16(rdram, source + 20))});
        d.tcVelFloats.insert(d.tcVelFloats.end(), {0.0f, 0.0f});
        std::memcpy(vertices[index + i].bytes, rdram + source, 16);
    }
    setVertexCommon(a, index, index + count, 24);
}

// Kind 0 overrides positions and kind 1 velocities. Both addresses stay segmented and are resolved
// at each vertex load, so later segment changes apply.
void RSP::setVertexOverride(bool enabled, uint32_t kind, uint32_t arrayAddress, uint32_t baseAddress) {
    if (kind > 1) {
        return;
    }
    vertexOverrideEnabled[kind] = enabled ? 1 : 0;
    vertexOverrideAddress[kind] = arrayAddress;
    vertexOverrideBase[kind] = baseAddress;
}

// Appends one entry per loaded vertex to every per-vertex array of the workload and points slots
// start to end at the new vertices. Transforms, lights, fog and look-at are recorded only when
// their dirty flags say so. Each vertex stores the index of the current record, so loads under
// unchanged state share records. The group is recorded first so the world record takes the new
// group index.
void RSP::setVertexCommon(uint32_t a, uint32_t start, uint32_t end, uint32_t stride) {
    Workload& w = workload();
    DrawData& d = w.drawData;
    const uint32_t firstVertex = d.vertexCount();
    const uint32_t count = end - start;

    // Modelview matrix group.
    if (modelMatrixGroupChanged != 0) {
        modelMatrixGroupIndex = uint32_t(d.transformGroups.size());
        d.transformGroups.push_back(modelMatrixGroupStack[modelMatrixGroupStackSize - 1]);
        modelMatrixGroupChanged = 0;
    }

    // World transform.
    const int32_t model = modelMatrixStackSize - 1;
    const int32_t proj = projMatrixStackSize - 1;
    bool recorded = false;
    // A stack change recomputes the combined matrix. A forced one from forceMatrix or insertMatrix
    // instead recovers the model part as combined times inverse view-projection, caching that
    // inverse until the projection changes. Either way the world record is multiplied by the
    // extended view-projection.
    if (modelViewProjChanged != 0) {
        modelViewProjMatrix = mul(modelMatrixStack[model], viewProjMatrixStack[proj]);
        modelViewProjChanged = 0;
        modelViewProjForced = 0;
        curWorldIndex = uint16_t(d.worldTransforms.size());
        d.worldTransforms.push_back(mul(modelMatrixStack[model], extendedViewProjMatrix));
        recorded = true;
    } else if (modelViewProjForced != 0) {
        modelViewProjForced = 0;
        if (invViewProjValid == 0) {
            invViewProjMatrixStack[proj] = inverse(viewProjMatrixStack[proj]);
            invViewProjValid = 1;
        }
        curWorldIndex = uint16_t(d.worldTransforms.size());
        d.worldTransforms.push_back(
            mul(mul(modelViewProjMatrix, invViewProjMatrixStack[proj]), extendedViewProjMatrix));
        recorded = true;
    }
    // The address map links the model matrix's resolved address to this world group entry, which
    // setMatrixGroup with editByAddress looks up.
    if (recorded) {
        w.addressMap.emplace(modelMatrixPhysicalAddress[model], uint32_t(d.worldTransformGroups.size()));
        d.worldTransformGroups.push_back(modelMatrixGroupIndex);
        d.worldTransformSegmentedAddresses.push_back(modelMatrixSegmentedAddress[model]);
        d.worldTransformPhysicalAddresses.push_back(modelMatrixPhysicalAddress[model]);
        d.worldTransformVertexIndices.push_back(firstVertex);
    }

    // View-projection.
    if (projectionIndex < 0 || projectionChanged != 0 || viewportChanged != 0) {
        finishDrawCall();
        recordViewProjection(projectionType());
    }

    const uint32_t mode = geometryMode();
    // Lights.
    if ((mode & GeometryLighting) != 0) {
        if (lightsChanged != 0) {
            const GBI* current = state->currentGBI();
            const bool pointLights =
                (mode & GeometryPointLighting) != 0 && current != nullptr && current->pointLighting;
            lightIndex = uint32_t(d.rspLights.size());
            // Records include the ambient light at slot lightCount, so lightCount 2 appends three
            // records from slots 0 to 2.
            lightRecordCount = uint32_t(lightCount) + 1;
            for (int32_t k = 0; k <= lightCount; k++) {
                d.rspLights.push_back(lightRecord(lights[k], pointLights));
            }
            markAttribute(uint32_t(DrawAttribute::Lights));
            lightsChanged = 0;
        }
        curLightIndex = uint16_t(lightIndex);
        curLightCount = uint8_t(lightRecordCount);
    } else {
        curLightIndex = 0;
        curLightCount = 0;
    }

    // Fog.
    if ((mode & GeometryFog) != 0) {
        if (fogChanged != 0) {
            fogIndex = uint32_t(d.rspFog.size());
            d.rspFog.push_back(fog);
            fogChanged = 0;
        }
        // Stored plus one so 0 means no fog; the first fog record, index 0, is stored as 1.
        curFogIndex = uint16_t(fogIndex + 1);
    } else {
        curFogIndex = 0;
    }

    // Texture generation.
    const bool textureGen = (mode & (GeometryLighting | GeometryTextureGen)) == (GeometryLighting | GeometryTextureGen);
    if (textureGen) {
        if (lookAtChanged != 0) {
            lookAtIndex = uint32_t(d.rspLookAt.size());
            d.rspLookAt.push_back({rotate(lookAtX), rotate(lookAtY)});
            lookAtChanged = 0;
        }
        // Encodes the look-at record as index * 4 + 1, plus 2 when linear, with 0 meaning off;
        // record 3 with the linear bit gives 15.
        curLookAtIndex = uint16_t(lookAtIndex * 4 + 1 + ((mode & GeometryTextureGenLinear) != 0 ? 2 : 0));
    } else {
        curLookAtIndex = 0;
    }

    // Raw attributes.
    const size_t firstPosition = d.posFloats.size();
    for (uint32_t i = start; i < end; i++) {
        const RSPVertex& v = vertices[i];
        d.posFloats.insert(d.posFloats.end(), {float(v.s16(0)), float(v.s16(2)), float(v.s16(4))});
        d.colBytes.insert(d.colBytes.end(), {v.u8(12), v.u8(13), v.u8(14), v.u8(15)});
        d.viewProjIndices.push_back(curViewProjIndex);
        d.worldIndices.push_back(curWorldIndex);
        d.fogIndices.push_back(curFogIndex);
        d.lightIndices.push_back(curLightIndex);
        d.lightCounts.push_back(curLightCount);
        d.lookAtIndices.push_back(curLookAtIndex);
        // Clearing the used bit lets modifyVertex edit the new vertex in place until a triangle
        // references it.
        indices[i] = firstVertex + (i - start);
        usedIndices[i >> 6] &= ~(uint64_t(1) << (i & 63));
    }
    // Velocity loads already appended their own values; other loads pad with zeros so every
    // per-vertex array stays the same length.
    if (stride != 24) {
        d.velFloats.resize(d.velFloats.size() + size_t(count) * 3, 0.0f);
        d.tcVelFloats.resize(d.tcVelFloats.size() + size_t(count) * 2, 0.0f);
    }

    // Overrides of positions and velocities from float arrays.
    if (end > start) {
        const size_t firstVelocity = d.velFloats.size() - size_t(count) * 3;
        for (uint32_t kind = 0; kind < 2; kind++) {
            if (vertexOverrideEnabled[kind] == 0) {
                continue;
            }
            const uint32_t array = fromSegmentedMasked(vertexOverrideAddress[kind]);
            const uint32_t base = fromSegmentedMasked(vertexOverrideBase[kind]);
            // k is the float index of the first vertex, counting vertices from base in steps of
            // stride: a = base + 48 with stride 16 is vertex 3, so k = 9 and reading starts 36
            // bytes into the array.
            uint32_t k = ((a - base) / stride) * 3;
            float* target = kind == 0 ? d.posFloats.data() + firstPosition : d.velFloats.data() + firstVelocity;
            for (uint32_t i = 0; i < count; i++, k += 3) {
                const uint64_t from = uint64_t(array) + uint64_t(k) * 4;
                // An entry whose 12 bytes pass ImageSize is skipped and keeps its loaded value.
                if (from + 12 > ImageSize) {
                    continue;
                }
                std::memcpy(target + size_t(i) * 3, state->rdram + from, 12);
            }
        }
    }

    // CPU clip and screen positions.
    const RSPViewport& viewport = viewportStack[viewportStackSize - 1];
    // Positions, after overrides, go through the combined matrix; x and y are divided by w, y is
    // flipped, and the viewport maps them to screen, so ndc x 0.5 with scale 160 and translate 160
    // gives 240. A w of 0 yields non-finite screen values.
    for (uint32_t i = 0; i < count; i++) {
        const float* p = d.posFloats.data() + firstPosition + size_t(i) * 3;
        const float4 clip = mul(float4(p[0], p[1], p[2], 1.0f), modelViewProjMatrix);
        d.triPosFloats.push_back(clip);
        const float3 ndc(clip.x / clip.w, -clip.y / clip.w, clip.z / clip.w);
        d.screenPosFloats.push_back({ndc.x * viewport.scale.x + viewport.translate.x,
                                     ndc.y * viewport.scale.y + viewport.translate.y,
                                     ndc.z * viewport.scale.z + viewport.translate.z, 0.0f});
    }

    // Texture coordinates.
    for (uint32_t i = start; i < end; i++) {
        // With texture generation the raw texture scales are stored per vertex; otherwise s times
        // sc is divided by 2^21, so s 64 with sc 0x8000 gives 1.0.
        if (textureGen) {
            d.tcFloats.insert(d.tcFloats.end(), {float(texture.sc), float(texture.tc)});
        } else {
            const int32_t s = int32_t(vertices[i].s16(8)) * int32_t(texture.sc);
            const int32_t t = int32_t(vertices[i].s16(10)) * int32_t(texture.tc);
            d.tcFloats.insert(d.tcFloats.end(), {float(double(s) / 2097152.0), float(double(t) / 2097152.0)});
        }
    }
}

// Appends a pending projection group, and a new transform record only when the projection or
// viewport changed. That record holds the stack matrices premultiplied by the inverse extended
// matrices, plus the viewport, its origin and four clip ratios. Every call registers the current
// record with the framebuffer pair and stores the returned index, which ends the forced recording
// a negative projectionIndex sets up.
void RSP::recordViewProjection(uint32_t type) {
    Workload& w = workload();
    DrawData& d = w.drawData;
    if (projMatrixGroupChanged != 0) {
        projMatrixGroupIndex = uint32_t(d.transformGroups.size());
        d.transformGroups.push_back(projMatrixGroupStack[projMatrixGroupStackSize - 1]);
        projMatrixGroupChanged = 0;
    }
    if (projectionChanged != 0 || viewportChanged != 0) {
        const int32_t p = projMatrixStackSize - 1;
        curViewProjIndex = uint16_t(d.viewTransforms.size());
        w.addressMap.emplace(projMatrixPhysicalAddress[p], uint32_t(d.viewProjTransformGroups.size()));
        d.viewTransforms.push_back(mul(invExtendedViewMatrix, viewMatrixStack[p]));
        d.projTransforms.push_back(mul(invExtendedProjMatrix, projMatrixStack[p]));
        d.viewProjTransforms.push_back(mul(invExtendedViewProjMatrix, viewProjMatrixStack[p]));
        d.viewProjTransformGroups.push_back(projMatrixGroupIndex);
        d.rspViewports.push_back(viewportStack[viewportStackSize - 1]);
        d.viewportOrigins.push_back(viewportOrigins[viewportStackSize]);
        d.viewportClipRatios.insert(d.viewportClipRatios.end(), std::begin(clipRatios), std::end(clipRatios));
        projectionChanged = 0;
        viewportChanged = 0;
    }
    projectionIndex = int32_t(w.currentFramebufferPair().addProjection(curViewProjIndex, type));
}

// Records one triangle from three vertex slots, or from workload vertex numbers when
// workloadIndices is set, and grows the pair's draw bounds. Before appending, it brings the
// framebuffer pair, projection record, texture and draw state up to date.
void RSP::drawTriangle(uint32_t a, uint32_t b, uint32_t c, bool workloadIndices) {
    const uint32_t mode = geometryMode();
    // Both cull bits set draws nothing; with no cull constant in the GBI this never triggers.
    if (cullBothMask != 0 && (mode & cullBothMask) == cullBothMask) {
        return;
    }
    // A corner whose slot holds no vertex of this workload drops the triangle.
    Workload& w = workload();
    const uint32_t vertexCount = w.drawData.vertexCount();
    for (const uint32_t corner : {a, b, c}) {
        // Also sets unloadedVertexSlotUsed, and returns before any flush or append.
        if ((workloadIndices ? corner : indices[corner & 0xFF]) >= vertexCount) {
            state->unloadedVertexSlotUsed = true;
            return;
        }
    }
    state->checkFramebufferPair();
    const uint32_t type = projectionType();
    // A pair whose last recorded projection differs closes the draw call and records the current
    // one.
    if (!w.currentFramebufferPair().lastProjectionIs(curViewProjIndex, type)) {
        finishDrawCall();
        recordViewProjection(type);
    }
    state->checkTexture(texture.on, texture.tile, texture.levels);
    if (state->checkDrawState()) {
        state->updateDrawState();
    }

    uint32_t corners[3] = {a, b, c};
    // Only the front bit set reverses the winding by swapping the first and last corners.
    if ((mode & cullBothMask) == cullFrontMask && cullFrontMask != 0) {
        std::swap(corners[0], corners[2]);
    }
    // Slots are resolved to workload vertices and marked used, so a later modifyVertex clones them
    // rather than changing this triangle.
    if (!workloadIndices) {
        for (uint32_t& corner : corners) {
            const uint32_t slot = corner & 0xFF;
            corner = indices[slot];
            usedIndices[slot >> 6] |= uint64_t(1) << (slot & 63);
        }
    }

    DrawData& d = w.drawData;
    DrawCall& call = state->drawCall;
    for (uint32_t corner : corners) {
        // Texture coordinates widen the tile bounds only when the draw call has tiles and the
        // vertex has coordinates.
        if (call.tileCount != 0 && size_t(corner) * 2 + 1 < d.tcFloats.size()) {
            state->rdp->extendTileBounds(d.tcFloats[size_t(corner) * 2], d.tcFloats[size_t(corner) * 2 + 1]);
        }
        d.faceIndices.push_back(corner);
        // Tracks the range of world transforms this draw call touches.
        const uint16_t world = corner < d.worldIndices.size() ? d.worldIndices[corner] : 0;
        call.minWorldIndex = std::min(call.minWorldIndex, world);
        call.maxWorldIndex = std::max(call.maxWorldIndex, world);
    }

    // Screen bounds of the pair.
    bool bounded = true;
    float4 screen[3];
    for (uint32_t i = 0; i < 3; i++) {
        screen[i] = corners[i] < d.screenPosFloats.size() ? d.screenPosFloats[corners[i]] : float4(NAN, NAN, NAN, 0);
    }
    // With any cull bit set, a negative or NaN signed area keeps the triangle out of the bounds,
    // though its indices are already appended.
    if ((mode & cullBothMask) != 0) {
        const float4& A = screen[0];
        const float4& B = screen[1];
        const float4& C = screen[2];
        const float cross = (B.y - A.y) * (C.x - A.x) - (C.y - A.y) * (B.x - A.x);
        bounded = !(cross < 0.0f) && !std::isnan(cross);
    }
    const QuarterPixelRect& scissor = state->rdp->scissor();
    if (bounded && !scissor.isInverted()) {
        FramebufferPair& pair = w.currentFramebufferPair();
        pair.scissorRect.merge(scissor);
        // Corners without a finite screen position (clip w 0) stay out of the bounds.
        QuarterPixelRect triangle = QuarterPixelRect::resetState();
        for (const float4& corner : screen) {
            if (!std::isfinite(corner.x) || !std::isfinite(corner.y)) {
                continue;
            }
            // Each corner adds its position and its rounded-up position in quarter pixels, so x
            // 10.3 gives 41 and 44.
            triangle.merge({quarterPixels(corner.x), quarterPixels(corner.y), quarterPixels(std::ceil(corner.x)),
                            quarterPixels(std::ceil(corner.y))});
        }
        const RSPViewport& viewport = viewportStack[viewportStackSize - 1];
        const float3& s = viewport.scale;
        const float3& t = viewport.translate;
        // Each side is translate minus ratio times scale; with translate 160, scale 160 and ratios
        // 1 and -1, x spans 0 to 1280 quarter pixels. min and max reorder the sides when scale is
        // negative.
        const int32_t x0 = int32_t(std::lroundf((t.x - clipRatios[0] * s.x) * 4.0f));
        const int32_t y0 = int32_t(std::lroundf((t.y - clipRatios[1] * s.y) * 4.0f));
        const int32_t x1 = int32_t(std::lroundf((t.x - clipRatios[2] * s.x) * 4.0f));
        const int32_t y1 = int32_t(std::lroundf((t.y - clipRatios[3] * s.y) * 4.0f));
        const QuarterPixelRect viewportRect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
        const QuarterPixelRect result = viewportRect.intersection(scissor.intersection(triangle));
        if (!result.isInverted()) {
            pair.drawColorRect.merge(result);
            // The depth rectangle grows only when bit 0x20 of the low other-mode word is set.
            if ((otherMode().low & 0x20) != 0) {
                pair.drawDepthRect.merge(result);
            }
        }
    }
    call.triangleCount++;
}

// Copies every per-vertex attribute of the slot's vertex to a new vertex at the end and points the
// slot there, so triangles already using the old vertex keep it. Each per-vertex array must be
// copied here or the arrays fall out of step.
void RSP::cloneVertex(uint32_t slot) {
    DrawData& d = workload().drawData;
    const uint32_t m = d.vertexCount();
    const uint32_t n = indices[slot];
    appendCopy(d.posFloats, size_t(n) * 3, 3);
    appendCopy(d.velFloats, size_t(n) * 3, 3);
    appendCopy(d.tcFloats, size_t(n) * 2, 2);
    appendCopy(d.tcVelFloats, size_t(n) * 2, 2);
    appendCopy(d.colBytes, size_t(n) * 4, 4);
    appendCopy(d.viewProjIndices, n, 1);
    appendCopy(d.worldIndices, n, 1);
    appendCopy(d.fogIndices, n, 1);
    appendCopy(d.lightIndices, n, 1);
    appendCopy(d.lightCounts, n, 1);
    appendCopy(d.lookAtIndices, n, 1);
    appendCopy(d.triPosFloats, n, 1);
    appendCopy(d.screenPosFloats, n, 1);
    indices[slot] = m;
    usedIndices[slot >> 6] &= ~(uint64_t(1) << (slot & 63));
}

// Changes one attribute of the vertex a slot points at. Attribute 16 sets RGBA from the high byte
// down and zeroes the fog and light indices. 20 sets texture coordinates from two signed halves
// divided by 32, 24 sets screen x and y in quarter pixels, and 28 sets screen z as value / 65536.
// Other attributes are ignored.
void RSP::modifyVertex(uint16_t index, uint16_t attribute, uint32_t value) {
    if (index > 255 || !vertexInWorkload(indices[index])) {
        return;
    }
    // A slot already used by a triangle is cloned first so that triangle keeps its old data.
    if ((usedIndices[index >> 6] & (uint64_t(1) << (index & 63))) != 0) {
        cloneVertex(index);
    }
    DrawData& d = workload().drawData;
    const uint32_t n = indices[index];
    switch (attribute) {
    case 16:
        d.colBytes[size_t(n) * 4 + 0] = uint8_t(value >> 24);
        d.colBytes[size_t(n) * 4 + 1] = uint8_t(value >> 16);
        d.colBytes[size_t(n) * 4 + 2] = uint8_t(value >> 8);
        d.colBytes[size_t(n) * 4 + 3] = uint8_t(value);
        d.fogIndices[n] = 0;
        d.lightIndices[n] = 0;
        d.lightCounts[n] = 0;
        break;
    case 20:
        d.tcFloats[size_t(n) * 2 + 0] = float(int16_t(value >> 16)) / 32.0f;
        d.tcFloats[size_t(n) * 2 + 1] = float(int16_t(value & 0xFFFF)) / 32.0f;
        d.lookAtIndices[n] = 0;
        break;
    case 24:
        // Position edits are also queued as (2n, value) for x and y or (2n + 1, value) for z;
        // 0x00280050 gives x 10 and y 20.
        d.modifyPosUints.insert(d.modifyPosUints.end(), {2 * n, value});
        d.screenPosFloats[n].x = float(int32_t(value) >> 16) / 4.0f;
        d.screenPosFloats[n].y = float(int16_t(value & 0xFFFF)) / 4.0f;
        break;
    case 28:
        d.modifyPosUints.insert(d.modifyPosUints.end(), {2 * n + 1, value});
        d.screenPosFloats[n].z = float(value) / 65536.0f;
        break;
    default: break;
    }
}

// Flags the state when the vertex number is past this workload's vertices.
bool RSP::vertexInWorkload(uint32_t vertex) {
    if (vertex < workload().drawData.vertexCount()) {
        return true;
    }
    state->unloadedVertexSlotUsed = true;
    return false;
}

// Returns the slot's vertex without checking it; callers compare it against their array sizes.
bool RSP::slotVertex(uint16_t index, uint32_t& vertex) const {
    if (index > 255) {
        return false;
    }
    vertex = indices[index];
    return true;
}

// Sets cursor one command before the target, so an increment after this command lands on it.
bool RSP::branch(uint32_t branchAddress, bool taken, const GBICommand*& cursor) {
    if (!taken) {
        return false;
    }
    cursor = state->commandAt(fromSegmentedMasked(branchAddress)) - 1;
    return true;
}

// Either the RSP flag or the enhancement setting forces every depth branch to be taken.
bool RSP::branchForced() const {
    return forceBranch != 0 || state->context.enhancementConfig->forceBranch;
}

bool RSP::branchZ(uint32_t branchAddress, uint16_t index, uint32_t value, const GBICommand*& cursor) {
    if (branchForced()) {
        return branch(branchAddress, true, cursor);
    }
    uint32_t vertex;
    const DrawData& d = workload().drawData;
    if (!slotVertex(index, vertex) || vertex >= d.screenPosFloats.size()) {
        return false;
    }
    // Branches when value / 65536 exceeds screen z times 1024; value 0x00020000 is 2.0, so a z of
    // 0.001 (1.024) branches.
    return branch(branchAddress, float(value) * (1.0f / 65536.0f) > d.screenPosFloats[vertex].z * 1024.0f, cursor);
}

bool RSP::branchW(uint32_t branchAddress, uint16_t index, uint32_t value, const GBICommand*& cursor) {
    if (branchForced()) {
        return branch(branchAddress, true, cursor);
    }
    uint32_t vertex;
    const DrawData& d = workload().drawData;
    if (!slotVertex(index, vertex) || vertex >= d.triPosFloats.size()) {
        return false;
    }
    // Branches when value is greater than the vertex's clip-space w.
    return branch(branchAddress, float(value) > d.triPosFloats[vertex].w, cursor);
}

// Draws a degenerate triangle on one slot while vertexTestZMode is 1, marking the extended
// attribute before and after so the draw state sees both changes. The slot's workload vertex is
// saved for endVertexTestZ.
void RSP::vertexTestZ(uint32_t index) {
    vertexTestZMode = 1;
    vertexTestZIndex = indices[index & 0xFF];
    markAttribute(uint32_t(DrawAttribute::Extended));
    drawTriangle(index & 0xFF, index & 0xFF, index & 0xFF, false);
    vertexTestZMode = 0;
    markAttribute(uint32_t(DrawAttribute::Extended));
}

// Replays the saved vertex with mode 2, passing it as a workload vertex because it was already
// resolved.
void RSP::endVertexTestZ() {
    vertexTestZMode = 2;
    markAttribute(uint32_t(DrawAttribute::Extended));
    drawTriangle(vertexTestZIndex, vertexTestZIndex, vertexTestZIndex, true);
    vertexTestZMode = 0;
    markAttribute(uint32_t(DrawAttribute::Extended));
}

} // namespace Kova
