/*
 * Holds the RSP state that display-list commands edit: the matrix, viewport, geometry-mode and
 * other-mode stacks, lights, look-at, fog, texture, the segment table, matrix groups and the
 * extended view and projection transforms. Commands resolve segmented addresses through segments
 * and read bounded records from state->rdram. They change only the top entry of the relevant stack
 * and raise dirty flags such as projectionChanged, modelViewProjChanged, viewportChanged and
 * lightsChanged, which are consumed when vertices are loaded. Other-mode and image commands go
 * straight to state->rdp, and matrix commands depend on masks taken by setGBI.
 */
#include <kova/rdp_units.h>
#include <kova/rsp.h>
#include <kova/state.h>
#include <kova/transform_math.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

namespace Kova {

namespace {

// Direct extended addresses reach only the readable part of the memory image.
constexpr uint32_t ExtendedAddressMask = 0x1FFFFFFFu;

} // namespace

// Reads a signed halfword of a record stored as native 32-bit words; XOR 2 picks the other half of
// the same word, so offset 8 reads bytes 10 and 11.
int16_t RSPRawRecord::s16(uint32_t offset) const {
    int16_t value;
    std::memcpy(&value, bytes + (offset ^ 2), 2);
    return value;
}

// Clears every projection-side entry once; reset clears only entry 0 of those stacks, since
// pushProjectionMatrix overwrites the entry above the top before it is used.
RSP::RSP(State* state) : state(state) {
    for (uint32_t i = 0; i < ProjMatrixStackCapacity; i++) {
        viewMatrixStack[i] = float4x4::zero();
        projMatrixStack[i] = float4x4::zero();
        viewProjMatrixStack[i] = float4x4::zero();
        invViewProjMatrixStack[i] = float4x4::zero();
    }
    reset();
}

// Returns the RSP to its base state: every stack holds one entry, vertices, lights and segments
// are zeroed, and the matrix-group and extended state is reset too.
void RSP::reset() {
    for (uint32_t i = 0; i < ModelMatrixStackCapacity; i++) {
        modelMatrixStack[i] = float4x4::zero();
        modelMatrixSegmentedAddress[i] = 0;
        modelMatrixPhysicalAddress[i] = 0;
    }
    viewMatrixStack[0] = float4x4::zero();
    projMatrixStack[0] = float4x4::zero();
    viewProjMatrixStack[0] = float4x4::zero();
    invViewProjMatrixStack[0] = float4x4::zero();
    std::memset(vertices, 0, sizeof(vertices));
    resetVertexSlots();
    std::memset(lights, 0, sizeof(lights));
    std::memset(segments, 0, sizeof(segments));
    viewportStack[0] = RSPViewport{};
    modelViewProjMatrix = float4x4::zero();
    lightCount = 0;
    fogIndex = 0;
    lightIndex = 0;
    lightRecordCount = 0;
    lookAtIndex = 0;
    vertexColorTableAddress = 0;
    lookAtX = {};
    lookAtY = {};
    texture = {};
    fog = {};
    modelMatrixStackSize = 1;
    projMatrixStackSize = 1;
    viewportStackSize = 1;
    otherModeStackSize = 1;
    geometryModeStackSize = 1;
    // Ratios +1 and -1 make the viewport rectangle in drawTriangle span translate minus scale to
    // translate plus scale on each axis.
    clipRatios[0] = 1;
    clipRatios[1] = 1;
    clipRatios[2] = -1;
    clipRatios[3] = -1;
    // Entries are in {low, high} order, the order setOtherMode writes them, so the low word starts
    // at zero.
    otherModeStack[0] = {0, 0x00080CFFu};
    geometryModeStack[0] = 0x00800000u;
    curViewProjIndex = 0;
    curWorldIndex = 0;
    curFogIndex = 0;
    curLightIndex = 0;
    curLookAtIndex = 0;
    curLightCount = 0;
    // A negative projectionIndex makes the first vertex load after a reset record a
    // view-projection even when no flag is raised.
    projectionIndex = -1;
    projectionChanged = 0;
    invViewProjValid = 0;
    viewportChanged = 0;
    lightsChanged = 0;
    modelViewProjChanged = 0;
    modelViewProjForced = 0;
    // Fog and look-at start dirty so the first vertex load that uses them appends a record.
    fogChanged = 1;
    lookAtChanged = 1;
    resetExtended();
}

// Points every slot at UnloadedSlot and clears usedIndices, a bitset of 64 slots per word marking
// slots already referenced by a triangle.
void RSP::resetVertexSlots() {
    std::fill(std::begin(indices), std::end(indices), UnloadedSlot);
    std::memset(usedIndices, 0, sizeof(usedIndices));
}

// Identity extended matrices make the inverse products in recordViewProjection and the world
// records in setVertexCommon leave the stack matrices unchanged, and make rotate return its
// argument. viewportOrigins[1] is the origin slot of the base viewport.
void RSP::resetExtended() {
    viewportOrigin = 2048;
    viewportOffsetX = 0;
    viewportOffsetY = 0;
    viewportOrigins[1] = 2048;
    vertexTestZMode = 0;
    vertexTestZIndex = 0;
    modelMatrixGroupStackSize = 1;
    modelMatrixGroupChanged = 0;
    modelMatrixGroupIndex = 0;
    modelMatrixGroupStack[0] = TransformGroup{};
    projMatrixGroupStackSize = 1;
    projMatrixGroupChanged = 0;
    projMatrixGroupIndex = 0;
    projMatrixGroupStack[0] = TransformGroup{};
    extendedViewMatrix = float4x4::identity();
    extendedProjMatrix = float4x4::identity();
    extendedViewProjMatrix = float4x4::identity();
    invExtendedViewMatrix = float4x4::identity();
    invExtendedProjMatrix = float4x4::identity();
    invExtendedViewProjMatrix = float4x4::identity();
    for (uint32_t i = 0; i < 3; i++) {
        extendedRotation[i] = extendedViewProjMatrix[int(i)];
    }
    for (uint32_t kind = 0; kind < 2; kind++) {
        vertexOverrideAddress[kind] = 0;
        vertexOverrideBase[kind] = 0;
        vertexOverrideEnabled[kind] = 0;
    }
    forceBranch = 0;
}

// Caches constants of the given GBI; one missing from its map becomes 0, which turns the matching
// test off: with projectionMask 0 every matrix goes to the model stack, with loadMask 0 every
// matrix multiplies, and with cullBothMask 0 drawTriangle never culls.
void RSP::setGBI(const GBI* given) {
    gbi = given;
    noN = gbi->flags[1];
    auto constant = [given](GBIConstant name) {
        auto it = given->constants.find(name);
        return it == given->constants.end() ? 0u : it->second;
    };
    cullBothMask = constant(GBIConstant::CullBoth);
    cullFrontMask = constant(GBIConstant::CullFront);
    projectionMask = constant(GBIConstant::MatrixProjection);
    loadMask = constant(GBIConstant::MatrixLoad);
    pushMask = constant(GBIConstant::MatrixPush);
    shadingSmoothMask = constant(GBIConstant::ShadingSmooth);
}

// An address with bit 31 set stays as is under extended addressing; otherwise bits 24 to 27 pick a
// segment whose base is added to the low 24 bits, so 0x06001230 with segments[6] = 0x100000 gives
// 0x101230.
uint32_t RSP::fromSegmented(uint32_t address) const {
    if ((address & 0x80000000u) != 0 && state->extendedAddressing) {
        return address;
    }
    return (address & 0x00FFFFFFu) + segments[(address >> 24) & 15];
}

// Extended addresses are cut to ExtendedAddressMask; others keep 24 bits rounded down to 8 bytes,
// so 0x10123C becomes 0x101238.
uint32_t RSP::fromSegmentedMasked(uint32_t address) const {
    const uint32_t resolved = fromSegmented(address);
    if (state->extendedAddressing && (resolved & 0x80000000u) != 0) {
        return resolved & ExtendedAddressMask;
    }
    return resolved & 0x00FFFFF8u;
}

// Resolves like fromSegmented but applies neither mask nor alignment, so the RDP receives the full
// resolved address.
uint32_t RSP::translateImageAddress(uint32_t address) const {
    if ((address & 0x80000000u) != 0 && state->extendedAddressing) {
        return address;
    }
    return (address & 0x00FFFFFFu) + segments[(address >> 24) & 15];
}

Workload& RSP::workload() {
    return state->currentWorkload();
}

// Returns a pointer only when the whole range fits below ImageSize, summing in 64 bits so a large
// size cannot wrap; address ImageSize - 16 with size 64 gives null.
const uint8_t* RSP::image(uint32_t address, uint64_t size) const {
    return uint64_t(address) + size <= ImageSize ? state->rdram + address : nullptr;
}

// Copies 16 floats in native order; on an unreadable address it returns false and leaves m
// untouched.
bool RSP::readFloatMatrix(uint32_t address, float4x4& m) const {
    const uint8_t* source = image(fromSegmentedMasked(address), 64);
    if (source == nullptr) {
        return false;
    }
    float values[16];
    std::memcpy(values, source, sizeof(values));
    m = float4x4::fromArray(values);
    return true;
}

// Decodes the 64-byte fixed-point layout through fixedMatrixToFloat; m is untouched on failure.
bool RSP::readFixedMatrix(uint32_t address, float4x4& m) const {
    const uint8_t* source = image(fromSegmentedMasked(address), 64);
    if (source == nullptr) {
        return false;
    }
    float values[16];
    fixedMatrixToFloat(source, values);
    m = float4x4::fromArray(values);
    return true;
}

void RSP::finishDrawCall() {
    state->finishDrawCall();
}

void RSP::markAttribute(uint32_t attribute) {
    state->updateDrawStatusAttribute(attribute);
}

// Matrices.

void RSP::setMatrix(uint32_t address, uint8_t params) {
    // An unreadable matrix drops the whole command, so no stack or flag changes.
    float4x4 m;
    if (readFixedMatrix(address, m)) {
        matrix(m, address, params);
    }
}

void RSP::setMatrixFloat(uint32_t address, uint8_t params) {
    float4x4 m;
    if (readFloatMatrix(address, m)) {
        matrix(m, address, params);
    }
}

// Applies a matrix to the projection side or the model stack according to params. Multiplies are
// mul(m, top), so m acts before the current transform. The projection side keeps the combined
// matrix plus a separate view and projection: a load splits m when it carries a view part, and a
// multiply sends an affine m to the view and anything else to the projection. Both sides record
// the segmented and resolved address for later editing by address.
void RSP::matrix(const float4x4& m, uint32_t address, uint8_t params) {
    if ((params & projectionMask) != 0) {
        const int32_t p = projMatrixStackSize - 1;
        if ((params & loadMask) != 0) {
            viewProjMatrixStack[p] = m;
            if (hasViewInProjection(m)) {
                splitViewProjection(m, viewMatrixStack[p], projMatrixStack[p]);
            } else {
                projMatrixStack[p] = m;
                viewMatrixStack[p] = float4x4::identity();
            }
        } else {
            viewProjMatrixStack[p] = mul(m, viewProjMatrixStack[p]);
            // An identity multiply goes to the projection, which leaves both values as they were.
            if (isAffineMatrix(m) && !isIdentityMatrix(m)) {
                viewMatrixStack[p] = mul(m, viewMatrixStack[p]);
            } else {
                projMatrixStack[p] = mul(m, projMatrixStack[p]);
            }
        }
        projMatrixSegmentedAddress[p] = address;
        projMatrixPhysicalAddress[p] = fromSegmentedMasked(address);
        projectionChanged = 1;
        invViewProjValid = 0;
    } else {
        // A push needs a free entry; at capacity it is dropped and the command edits the current
        // top. From one entry, a push copies entry 0 into entry 1 before the load or multiply.
        if ((params & pushMask) != 0 && modelMatrixStackSize <= int32_t(ModelMatrixStackCapacity) - 1) {
            modelMatrixStackSize++;
            modelMatrixStack[modelMatrixStackSize - 1] = modelMatrixStack[modelMatrixStackSize - 2];
        }
        const int32_t d = modelMatrixStackSize - 1;
        modelMatrixStack[d] = (params & loadMask) != 0 ? m : mul(m, modelMatrixStack[d]);
        modelMatrixSegmentedAddress[d] = address;
        modelMatrixPhysicalAddress[d] = fromSegmentedMasked(address);
    }
    // Any matrix change, on either side, makes the next vertex load recompute the combined
    // model-view-projection.
    modelViewProjChanged = 1;
}

// Pops up to count entries but always leaves one: size 3 with count 5 stops at size 1 after two
// pops, and count 0 changes nothing.
void RSP::popMatrix(uint32_t count) {
    for (uint32_t i = 0; i < count && modelMatrixStackSize >= 2; i++) {
        modelMatrixStackSize--;
        modelViewProjChanged = 1;
    }
}

// Copies the top of every parallel projection array one slot up; no flag is raised because the new
// top equals the old one. A full stack ignores the push.
void RSP::pushProjectionMatrix() {
    if (projMatrixStackSize > int32_t(ProjMatrixStackCapacity) - 1) {
        return;
    }
    const int32_t top = projMatrixStackSize - 1;
    viewMatrixStack[top + 1] = viewMatrixStack[top];
    projMatrixStack[top + 1] = projMatrixStack[top];
    viewProjMatrixStack[top + 1] = viewProjMatrixStack[top];
    invViewProjMatrixStack[top + 1] = invViewProjMatrixStack[top];
    projMatrixSegmentedAddress[top + 1] = projMatrixSegmentedAddress[top];
    projMatrixPhysicalAddress[top + 1] = projMatrixPhysicalAddress[top];
    projMatrixStackSize++;
}

// The restored top differs from the popped one, so the projection, its inverse and the combined
// matrix are all marked stale.
void RSP::popProjectionMatrix() {
    if (projMatrixStackSize >= 2) {
        projMatrixStackSize--;
        modelViewProjChanged = 1;
        projectionChanged = 1;
        invViewProjValid = 0;
    }
}

// Writes one 32-bit word into a matrix in the fixed-point layout. The offset is shifted by 128 in
// 16 bits: 0 to 63 address the model top, 64 to 127 the view-projection top and 128 to 191 the
// combined matrix; anything else is ignored. In each 64-byte block the first 32 bytes are integer
// halves and the last 32 fractions, and one word covers two elements, high half first.
void RSP::insertMatrix(uint16_t offset, uint32_t value) {
    uint32_t c = uint16_t(offset + 128);
    if (c > 191) {
        return;
    }
    float4x4* target;
    if (c >= 128) {
        target = &modelViewProjMatrix;
        modelViewProjForced = 1;
        c -= 128;
    } else if (c >= 64) {
        target = &viewProjMatrixStack[projMatrixStackSize - 1];
        projectionChanged = 1;
        invViewProjValid = 0;
        c -= 64;
    } else {
        target = &modelMatrixStack[modelMatrixStackSize - 1];
    }
    const bool fraction = c >= 32;
    const uint32_t e = fraction ? c - 32 : c;
    // Four bytes per element pair: offset 0xFF88 gives c = 8, e = 8 and element 4, so it sets the
    // integer parts of row 1 columns 0 and 1.
    const uint32_t element = (e >> 3) * 4 + ((e >> 1) & 3);
    float* m = &(*target)[0].x;
    const uint16_t halves[2] = {uint16_t(value >> 16), uint16_t(value & 0xFFFF)};
    // Element 15 is the last, so a word aimed there writes only its high half.
    for (uint32_t i = 0; i < 2 && element + i < 16; i++) {
        const uint32_t at = element + i;
        if (fraction) {
            setFixedMatrixFraction(m, at / 4, at % 4, halves[i]);
        } else {
            setFixedMatrixInteger(m, at / 4, at % 4, halves[i]);
        }
    }
}

// Replaces the combined matrix directly; modelViewProjForced makes the next vertex load derive a
// world transform from it instead of recomputing it from the stacks.
void RSP::forceMatrix(uint32_t address) {
    if (!readFixedMatrix(address, modelViewProjMatrix)) {
        return;
    }
    modelViewProjChanged = 0;
    modelViewProjForced = 1;
}

// Combines the top model matrix with the top view-projection, model first, and clears both the
// changed and forced flags.
void RSP::computeModelViewProj() {
    modelViewProjMatrix = mul(modelMatrixStack[modelMatrixStackSize - 1], viewProjMatrixStack[projMatrixStackSize - 1]);
    modelViewProjChanged = 0;
    modelViewProjForced = 0;
}

// Perspective when p[3][3] is zero and p[1][1] is not near zero; an identity or all-zero
// projection counts as orthographic.
uint32_t RSP::projectionType() const {
    const float4x4& p = projMatrixStack[projMatrixStackSize - 1];
    return (p[3][3] == 0.0f && std::fabs(p[1][1]) > 1e-6f) ? Projection::Perspective : Projection::Orthographic;
}

// Viewports and clip ratios.

void RSP::setViewport(uint32_t address) {
    // Uses the origin and offsets last stored by setViewportOrigin.
    setViewport(address, viewportOrigin, viewportOffsetX, viewportOffsetY);
}

// Reads a 16-byte viewport: halfwords 0, 2 and 4 are the scale and 8, 10 and 12 the translation, x
// and y in quarter pixels and z in 1/1024 units, so a raw x scale of 640 gives 160. Only translate
// x passes through the RDP's applyOrigin, and the offsets are added before dividing by 4, so they
// are in quarter pixels. The origin is kept at viewportOrigins[viewportStackSize], one past the
// stack index.
void RSP::setViewport(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY) {
    const uint8_t* source = image(fromSegmentedMasked(address), 16);
    if (source == nullptr) {
        return;
    }
    RSPRawRecord raw;
    std::memcpy(raw.bytes, source, 16);
    const uint32_t x = state->rdp->applyOrigin(uint32_t(int32_t(raw.s16(8))), origin);
    RSPViewport& viewport = viewportStack[viewportStackSize - 1];
    viewport.scale = {raw.s16(0) / 4.0f, raw.s16(2) / 4.0f, raw.s16(4) / 1024.0f};
    viewport.translate = {float(int32_t(x) + offsetX) / 4.0f, float(raw.s16(10) + offsetY) / 4.0f,
                          raw.s16(12) / 1024.0f};
    viewportOrigins[viewportStackSize] = origin;
    viewportChanged = 1;
}

void RSP::setViewportOrigin(uint16_t origin, int16_t offsetX, int16_t offsetY) {
    viewportOrigin = origin;
    viewportOffsetX = offsetX;
    viewportOffsetY = offsetY;
}

// Duplicates the top viewport and its origin; at capacity the push is ignored, and no flag changes
// either way.
void RSP::pushViewport() {
    if (viewportStackSize <= int32_t(StackCapacity) - 1) {
        viewportStack[viewportStackSize] = viewportStack[viewportStackSize - 1];
        viewportOrigins[viewportStackSize + 1] = viewportOrigins[viewportStackSize];
        viewportStackSize++;
    }
}

void RSP::popViewport() {
    if (viewportStackSize >= 2) {
        viewportStackSize--;
        viewportChanged = 1;
    }
}

// Indices 0 and 2 bound the x side and 1 and 3 the y side of the viewport rectangle built in
// drawTriangle; an index above 3 is ignored.
void RSP::setClipRatio(uint32_t index, int16_t value) {
    if (index > 3) {
        return;
    }
    clipRatios[index] = value;
    viewportChanged = 1;
}

// Sets a symmetric pair on both axes, so a ratio of 2 stores {2, 2, -2, -2}.
void RSP::setClipRatios(int16_t ratio) {
    clipRatios[0] = ratio;
    clipRatios[1] = ratio;
    clipRatios[2] = int16_t(-ratio);
    clipRatios[3] = int16_t(-ratio);
    viewportChanged = 1;
}

// Lights, look-at, fog, texture.

void RSP::setLight(uint32_t index, uint32_t address) {
    // An out-of-range slot or unreadable address ignores the command; the 16-byte record is kept
    // raw and decoded by lightRecord on the next lit vertex load.
    if (index >= LightSlots) {
        return;
    }
    const uint8_t* source = image(fromSegmentedMasked(address), 16);
    if (source == nullptr) {
        return;
    }
    std::memcpy(lights[index].bytes, source, 16);
    lightsChanged = 1;
}

// Writes the same color word at offsets 0 and 4, the two colors lightRecord reads as col and colc.
void RSP::setLightColor(uint32_t index, uint32_t color) {
    if (index >= LightSlots) {
        return;
    }
    std::memcpy(lights[index].bytes, &color, 4);
    std::memcpy(lights[index].bytes + 4, &color, 4);
    lightsChanged = 1;
}

// Only the low byte of count is kept before the clamp, so 0x105 stores 5.
void RSP::setLightCount(uint32_t count) {
    // The ambient light is slot lightCount, so at most seven directional lights fit.
    lightCount = int32_t(count & 0xFF) > int32_t(LightSlots) - 1 ? int32_t(LightSlots) - 1 : int32_t(count & 0xFF);
    lightsChanged = 1;
}

// Takes the direction from signed bytes 8 to 10 and normalizes it unless all three are zero, which
// would divide by zero; index 1 sets the Y vector and any other index the X vector.
void RSP::setLookAt(uint32_t index, uint32_t address) {
    const uint8_t* source = image(fromSegmentedMasked(address), 16);
    if (source == nullptr) {
        return;
    }
    RSPRawRecord raw;
    std::memcpy(raw.bytes, source, 16);
    float3 direction(raw.s8(8), raw.s8(9), raw.s8(10));
    if (direction.x != 0.0f || direction.y != 0.0f || direction.z != 0.0f) {
        direction = direction * (1.0f / length(direction));
    }
    if (index == 1) {
        lookAtY = direction;
    } else {
        lookAtX = direction;
    }
    lookAtChanged = 1;
}

void RSP::setLookAtVectors(const float3& x, const float3& y) {
    lookAtX = x;
    lookAtY = y;
    lookAtChanged = 1;
}

void RSP::setFog(int16_t multiplier, int16_t offset) {
    fog = {float(multiplier), float(offset)};
    fogChanged = 1;
}

void RSP::setTexture(uint8_t tile, uint8_t level, uint8_t on, uint16_t sc, uint16_t tc) {
    // level is stored plus one, the level count drawTriangle later passes to checkTexture.
    texture = {tile, uint8_t(level + 1), on, sc, tc};
}

// Geometry and other modes.

void RSP::setGeometryMode(uint32_t mask) {
    // Geometry-mode edits change only the top entry and mark the attribute so the draw state is
    // refreshed.
    geometryModeStack[geometryModeStackSize - 1] |= mask;
    markAttribute(uint32_t(DrawAttribute::GeometryMode));
}

void RSP::clearGeometryMode(uint32_t mask) {
    geometryModeStack[geometryModeStackSize - 1] &= ~mask;
    markAttribute(uint32_t(DrawAttribute::GeometryMode));
}

// Top 0b1100 with keep 0b0100 and set 0b0001 becomes 0b0101.
void RSP::modifyGeometryMode(uint32_t keep, uint32_t set) {
    uint32_t& top = geometryModeStack[geometryModeStackSize - 1];
    top = (top & keep) | set;
    markAttribute(uint32_t(DrawAttribute::GeometryMode));
}

// The copied top equals the old one, so no attribute is marked; at capacity the push is ignored.
void RSP::pushGeometryMode() {
    if (geometryModeStackSize <= int32_t(StackCapacity) - 1) {
        geometryModeStack[geometryModeStackSize] = geometryModeStack[geometryModeStackSize - 1];
        geometryModeStackSize++;
    }
}

void RSP::popGeometryMode() {
    if (geometryModeStackSize >= 2) {
        geometryModeStackSize--;
        markAttribute(uint32_t(DrawAttribute::GeometryMode));
    }
}

namespace {

void forwardOtherMode(State* state, const RSP::OtherMode& mode) {
    state->rdp->setOtherMode(mode.high, mode.low);
}

// Clears size bits from shift up and ORs data in as given, so data must already sit at shift: size
// 2, shift 4 clears mask 0x30, turning 0xFF with data 0x10 into 0xDF. A size of 32 or more clears
// the whole word.
uint32_t replaceBits(uint32_t word, uint32_t size, uint32_t shift, uint32_t data) {
    const uint32_t mask = size >= 32 ? ~0u : ((1u << size) - 1) << (shift & 31);
    return (word & ~mask) | data;
}

} // namespace

// Takes high then low but stores {low, high}, and forwards the whole mode so the RDP always
// matches the top.
void RSP::setOtherMode(uint32_t high, uint32_t low) {
    otherModeStack[otherModeStackSize - 1] = {low, high};
    forwardOtherMode(state, otherMode());
}

void RSP::setOtherModeL(uint32_t size, uint32_t shift, uint32_t data) {
    OtherMode& top = otherModeStack[otherModeStackSize - 1];
    top.low = replaceBits(top.low, size, shift, data);
    forwardOtherMode(state, top);
}

void RSP::setOtherModeH(uint32_t size, uint32_t shift, uint32_t data) {
    OtherMode& top = otherModeStack[otherModeStackSize - 1];
    top.high = replaceBits(top.high, size, shift, data);
    forwardOtherMode(state, top);
}

void RSP::pushOtherMode() {
    if (otherModeStackSize <= int32_t(StackCapacity) - 1) {
        otherModeStack[otherModeStackSize] = otherModeStack[otherModeStackSize - 1];
        otherModeStackSize++;
    }
}

// The restored mode is forwarded because the RDP still holds the popped one.
void RSP::popOtherMode() {
    if (otherModeStackSize >= 2) {
        otherModeStackSize--;
        forwardOtherMode(state, otherMode());
    }
}

// Images.

void RSP::setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address) {
    state->rdp->setColorImage(fmt, siz, width, translateImageAddress(address));
}

void RSP::setDepthImage(uint32_t address) {
    state->rdp->setDepthImage(translateImageAddress(address));
}

// A change of value ends the current draw call first, so triangles recorded under different
// settings are not batched together.
void RSP::setNoN(bool value) {
    if (uint8_t(value ? 1 : 0) != noN) {
        finishDrawCall();
    }
    noN = value ? 1 : 0;
}

void RSP::setObjRenderMode(uint32_t mode) {
    objRenderMode = mode;
    markAttribute(uint32_t(DrawAttribute::ObjRenderMode));
}

// Matrix groups and extended transforms.

void RSP::setMatrixGroup(uint32_t id, bool push, bool proj, uint8_t mode, uint8_t position, uint8_t rotation,
                         uint8_t scale, uint8_t skew, uint8_t perspective, uint8_t vertex, uint8_t texcoord,
                         uint8_t tile, uint8_t lookAt, uint8_t order, uint8_t aspect, uint8_t editable,
                         bool editByAddress) {
    // With editByAddress, id is a segmented address. Each record index the address map holds for
    // its resolved address picks a transform group from the view-projection list when proj is set
    // and the index fits, else from the world list. Only groups whose editable field is 1 are
    // rewritten, keeping their id. Otherwise the fields go to the top of the model or projection
    // group stack, and the changed flag makes the next record append that group.
    if (editByAddress) {
        const uint32_t address = fromSegmentedMasked(id);
        Workload& w = workload();
        DrawData& d = w.drawData;
        w.addressMap.forEach(address, [&](uint32_t i) {
            uint32_t g;
            if (proj && i < d.viewProjTransformGroups.size()) {
                g = d.viewProjTransformGroups[i];
            } else if (i < d.worldTransformGroups.size()) {
                g = d.worldTransformGroups[i];
            } else {
                return;
            }
            if (g >= d.transformGroups.size()) {
                return;
            }
            TransformGroup& group = d.transformGroups[g];
            if (group.editable == 1) {
                group = {group.id, mode,     position, rotation, scale, skew,   perspective,
                         vertex,   texcoord, tile,     lookAt,   order, aspect, editable};
            }
        });
        return;
    }
    TransformGroup* stack = proj ? projMatrixGroupStack : modelMatrixGroupStack;
    int32_t& size = proj ? projMatrixGroupStackSize : modelMatrixGroupStackSize;
    // At capacity a push is dropped and the top is overwritten instead.
    if (push && size < int32_t(GroupStackCapacity)) {
        size++;
    }
    stack[size - 1] = {id,     mode,     position, rotation, scale, skew,   perspective,
                       vertex, texcoord, tile,     lookAt,   order, aspect, editable};
    (proj ? projMatrixGroupChanged : modelMatrixGroupChanged) = 1;
}

// count keeps only its low byte, and the stack never drops below one entry.
void RSP::popMatrixGroup(uint32_t count, bool proj) {
    int32_t& size = proj ? projMatrixGroupStackSize : modelMatrixGroupStackSize;
    uint8_t& changed = proj ? projMatrixGroupChanged : modelMatrixGroupChanged;
    for (uint32_t i = 0; i < (count & 0xFF) && size > 1; i++) {
        size--;
        changed = 1;
    }
}

namespace {

// Rebuilds the combined extended matrix, its first three rows used by rotate, and its inverse,
// then raises the flags for every record built from them: view-projection, world transforms,
// lights and look-at.
void updateExtended(RSP& rsp) {
    rsp.extendedViewProjMatrix = mul(rsp.extendedViewMatrix, rsp.extendedProjMatrix);
    for (int i = 0; i < 3; i++) {
        rsp.extendedRotation[i] = rsp.extendedViewProjMatrix[i];
    }
    rsp.invExtendedViewProjMatrix = inverse(rsp.extendedViewProjMatrix);
    rsp.projectionChanged = 1;
    rsp.modelViewProjChanged = 1;
    rsp.lightsChanged = 1;
    rsp.lookAtChanged = 1;
}

} // namespace

// An unreadable address keeps the previous extended state and raises no flags.
void RSP::setExtendedViewMatrix(uint32_t address) {
    if (!readFloatMatrix(address, extendedViewMatrix)) {
        return;
    }
    invExtendedViewMatrix = inverse(extendedViewMatrix);
    updateExtended(*this);
}

void RSP::setExtendedProjectionMatrix(uint32_t address) {
    if (!readFloatMatrix(address, extendedProjMatrix)) {
        return;
    }
    invExtendedProjMatrix = inverse(extendedProjMatrix);
    updateExtended(*this);
}

} // namespace Kova
