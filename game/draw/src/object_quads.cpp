// Flat textured squares of the object pass: the quad emitter that shares 32-vertex loads,
// the 4-bit image texture of a resource, the ground shadows under the shadow-list objects,
// scene nodes drawn as sprite squares, and the model draw of an object with its colours.
#include <game/draw/functions.h>

#include <game/render/functions.h>
#include <game/render/level.h>
#include <game/render/scene.h>

#include <vantor/display_list_patches.h>

#include <algorithm>

using namespace game;
using namespace game::draw;
using namespace mips_reg;

namespace {

// Called through call_with_args with a resource id, and its result is the image data address.
constexpr uint32_t kResourceData = 0x8001E764;
// Drawer used by func_80026D18 for nodes without flag 0x80000.
constexpr uint32_t kNodeShape = 0x80025F18;
// Called with the object and the draw flags chosen by func_8001BD5C.
constexpr uint32_t kModelDraw = 0x8001C0FC;
// Head of the shadow list. Each object links to the next through its word at kShadowNext, and 0
// ends the list.
constexpr uint32_t kShadowHead = 0x801D5D08;
constexpr uint32_t kShadowNext = 0x98;
constexpr uint32_t kShadowImage = 15;
constexpr uint32_t kEyeFloor = 0x80087140; // byte

constexpr uint32_t kGeometryClear = 0xD9C0F9FB, kGeometrySet = 0xD9FFFFFF;
constexpr uint32_t kPrimColour = 0xFA000000, kEnvColour = 0xFB000000;
constexpr uint32_t kVertexLoad32 = 0x01020040;
// Values of kLastRenderState. Each draw skips its state setup when the previous draw left the same
// value.
constexpr uint32_t kStateObject = 1, kStateSprite = 8;
// The source value that func_80021430 records. func_8001D68C records 1 for model textures.
constexpr uint32_t kTextureFromImage = 2;

// Shape fields.
constexpr uint32_t kShapeX = 0x00, kShapeY = 0x04, kShapeZ = 0x08;
constexpr uint32_t kShapeRadius = 0x26; // s16
constexpr uint32_t kShapeGround = 0x34; // s32, 1/1024 units
constexpr uint32_t kShapeAlpha = 0x4C;  // s16; its low byte +0x4D alone on some paths
constexpr uint32_t kShapeRegion = 0x4E; // s16
// Scales the room light colour. It is replaced by 255 when bit 30 of the object's second flags is
// set.
constexpr uint32_t kShapeBrightness = 0x53;
// When nonzero and the eye-floor byte is also set, the second room light is used.
constexpr uint32_t kShapeSecondLight = 0x5B;

// Object fields.
constexpr uint32_t kObjectShape = 0x14, kObjectAppearance = 0x18, kObjectCamera = 0x20;
// Camera bytes: the opacity caps the alpha only when the view byte equals the current view.
constexpr uint32_t kCameraOpacity = 0xA5, kCameraView = 0xAA;

// Appearance fields.
constexpr uint32_t kAppearanceWhite = 0x00; // s8: negative = white sprite
constexpr uint32_t kAppearanceImage = 0x02; // u16
constexpr uint32_t kAppearanceHalf = 0x06;  // s16
constexpr uint32_t kAppearancePrim = 0x0A, kAppearanceEnv = 0x0D;

// Room light colours.
constexpr uint32_t kRoomLight1 = 39, kRoomLight2 = 42;

// Packs three bytes into the top three bytes of a colour word. The low alpha byte is left 0 for
// the caller to OR in.
uint32_t rgb_at(uint8_t* rdram, uint32_t at) {
    return static_cast<uint32_t>(MEM_BU(at)) << 24 | static_cast<uint32_t>(MEM_BU(at + 1)) << 16 |
           static_cast<uint32_t>(MEM_BU(at + 2)) << 8;
}

// A 16-byte vertex at the vertex cursor: position and texture coordinates; the flag
// halfword at +6 and, unless given, the colour bytes are left as they are.
void put_vertex(uint8_t* rdram, int32_t x, int32_t y, int32_t z, int32_t s, int32_t t, const uint8_t* colour) {
    const uint32_t v = MEM_WU(render::kVertexCursor);
    MEM_H(v) = static_cast<int16_t>(x);
    MEM_H(v + 2) = static_cast<int16_t>(y);
    MEM_H(v + 4) = static_cast<int16_t>(z);
    MEM_H(v + 8) = static_cast<int16_t>(s);
    MEM_H(v + 10) = static_cast<int16_t>(t);
    if (colour != nullptr) {
        for (uint32_t i = 0; i < 4; i++) MEM_BU(v + 12 + i) = colour[i];
    }
    // Each put_vertex takes the next 16 bytes, so four calls give the quad that func_800245E0
    // expects.
    MEM_WU(render::kVertexCursor) = v + 16;
}

void emit_quads(uint8_t* rdram, MipsContext* ctx, uint32_t n) {
    set_reg32(ctx, a0, n);
    func_800245E0(rdram, ctx);
}

void start_quads(uint8_t* rdram, MipsContext* ctx) {
    func_80024480(rdram, ctx);
}

// When bit 29 of the second flags is set, the alpha halfword is used as is. Otherwise the distance
// bits go into f12 and the s16 alpha into a1 for func_8001BBB0.
int32_t faded_alpha(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t distance_bits) {
    const uint32_t shape = MEM_WU(object + kObjectShape);
    if ((MEM_WU(object + object::kFlags2) & 0x20000000) != 0) return MEM_HU(shape + kShapeAlpha);
    set_freg(ctx, 12, bits_to_float(distance_bits));
    set_reg32(ctx, a1, static_cast<uint32_t>(MEM_H(shape + kShapeAlpha)));
    func_8001BBB0(rdram, ctx);
    return reg32s(ctx, v0);
}

} // namespace

// Emits a0 quads from vertices already in the stream, four vertices each. One 32-vertex load
// serves eight quads. kLoadedVertices counts the vertices left in the load and kTriangleSlot holds
// the next quad's first vertex. The 64-byte step per quad makes the next load start at the first
// unused quad.
extern "C" void func_800245E0(uint8_t* rdram, MipsContext* ctx) {
    int32_t n = sext16(reg32(ctx, a0));
    vantor::open_pending_transform_group(rdram);
    for (; n > 0; n--) {
        if (MEM_HU(render::kLoadedVertices) == 0) {
            render::write_command(rdram, kVertexLoad32, MEM_WU(render::kStreamAddress));
            MEM_HU(render::kLoadedVertices) = 32;
            MEM_HU(render::kTriangleSlot) = 0;
        }
        const uint32_t e = MEM_HU(render::kTriangleSlot);
        auto tri = [](uint32_t a, uint32_t b, uint32_t c) {
            return 0x05000000u | (2 * a) << 16 | (2 * b) << 8 | 2 * c;
        };
        // Slot 0 gives vertices 0,1,2 and 0,2,3. Later slots use the same two triangles rotated.
        // For example, e = 4 gives tri(6,4,5) = 0x050C0809 and tri(7,4,6) = 0x050E080C.
        const uint32_t first = e == 0 ? 0x05000204u : e == 1 ? 0x05040602u : tri(e + 2, e, e + 1);
        const uint32_t second = e == 0 ? 0x05000406u : e == 1 ? 0x05060802u : tri(e + 3, e, e + 2);
        render::write_command(rdram, first, 0);
        render::write_command(rdram, second, 0);
        MEM_HU(render::kTriangleSlot) = static_cast<uint16_t>(e + 4);
        MEM_HU(render::kLoadedVertices) = static_cast<uint16_t>(MEM_HU(render::kLoadedVertices) - 4);
        MEM_WU(render::kStreamAddress) = MEM_WU(render::kStreamAddress) + 64;
    }
    vantor::close_pending_transform_group(rdram);
}

extern "C" void func_80021430(uint8_t* rdram, MipsContext* ctx) {
    set_reg32(ctx, a1, 0);
    func_8001E9E8(rdram, ctx);
    // func_8001E9E8 turns image number a0, with a1 = 0, into a resource id.
    const uint32_t id = reg32(ctx, v0) & 0xFFFF;
    // When the last texture came from an image with this id, no commands are written at all.
    if (MEM_W(kLastTextureSource) == static_cast<int32_t>(kTextureFromImage) && MEM_WU(kLastTexture) == id) return;
    MEM_WU(kLastTexture) = id;
    MEM_WU(kLastTextureSource) = kTextureFromImage;

    // The palette is loaded from data, and the 4-bit image from data + 32.
    const uint32_t data = call_with_args(rdram, ctx, kResourceData, {id});
    set_reg32(ctx, a0, id);
    func_8001E8DC(rdram, ctx);
    const uint32_t maskt = reg32(ctx, v0) & 0xF;
    set_reg32(ctx, a0, id);
    func_8001E81C(rdram, ctx);
    const uint32_t masks = reg32(ctx, v0) & 0xF;
    const uint32_t entry = kResources + kResourceSize * id;
    const uint32_t w = MEM_HU(entry + resource::kWidth), h = MEM_HU(entry + resource::kHeight);
    const uint32_t masks_word = maskt << 14 | masks << 4;
    const uint32_t per_line = w / 16;
    const uint32_t dxt = per_line == 0 ? 0x800 : (2047 + per_line) / per_line;
    // Unlike the model path, the count is not masked. For example, 64x64 gives 1024 words and a
    // field of 1023.
    const uint32_t words = std::min<uint32_t>((w * h + 3) / 4, 2048);

    render::write_command(rdram, 0xFD100000, data);
    render::write_command(rdram, 0xE8000000, 0);
    render::write_command(rdram, 0xF5000100, 0x07000000);
    render::write_command(rdram, 0xE6000000, 0);
    render::write_command(rdram, 0xF0000000, 0x0703C000);
    render::write_command(rdram, 0xE7000000, 0);
    render::write_command(rdram, 0xFD900000, data + 32);
    render::write_command(rdram, 0xF5900000, 0x07000000 | masks_word);
    render::write_command(rdram, 0xE6000000, 0);
    render::write_command(rdram, 0xF3000000, 0x07000000 | (words - 1) << 12 | dxt);
    render::write_command(rdram, 0xE7000000, 0);
    render::write_command(rdram, 0xF5800000 | ((w / 2 + 7) / 8) << 9, masks_word);
    render::write_command(rdram, 0xF2000000, ((w - 1) * 4) << 12 | (h - 1) * 4);
}

// Shadow pass. It sets the state and the shadow image once, then draws one ground square per
// listed object. Setting kLastRenderState to -1 makes the next object or sprite draw redo its
// setup.
extern "C" void func_80011F28(uint8_t* rdram, MipsContext* ctx) {
    start_quads(rdram, ctx);
    render::call_setter(rdram, ctx, func_8002389C, 0);
    render::write_command(rdram, kGeometryClear, 0);
    render::write_command(rdram, kGeometrySet, 0x00200204);
    render::call_setter(rdram, ctx, func_80023968, 0x00404DD8, 0x00104DD8);
    render::call_setter(rdram, ctx, func_80023E24, 0);
    render::call_setter(rdram, ctx, func_80023924, 0);
    render::call_setter(rdram, ctx, func_800239CC, 1);
    render::write_command(rdram, kPrimColour, 0x000000FF);
    render::write_command(rdram, kEnvColour, 0x000000FF);
    set_reg32(ctx, a0, kShadowImage);
    func_80021430(rdram, ctx);
    MEM_W(kLastRenderState) = -1;

    uint32_t next = MEM_WU(kShadowHead);
    while (next != 0) {
        const uint32_t o = next;
        // The link is read first, so the skipping continue statements below still advance the
        // list.
        next = MEM_WU(o + kShadowNext);
        if ((MEM_WU(o + object::kFlags) & 0x10) != 0) continue;
        const uint32_t shape = MEM_WU(o + kObjectShape);
        const int32_t x = MEM_W(shape + kShapeX) >> 10, y = MEM_W(shape + kShapeY) >> 10;
        const int32_t z = MEM_W(shape + kShapeZ) >> 10, g = MEM_W(shape + kShapeGround) >> 10;
        // The size shrinks by one unit per eight units of height above the ground. For example,
        // radius 20 at height 40 gives 15.
        const float size = static_cast<float>(MEM_H(shape + kShapeRadius)) - static_cast<float>(z - g) * 0.125f;
        // Sizes below 1 are skipped, and the negated test also skips NaN.
        if (!(size >= 1.0f)) continue;
        // The colour channels are zero, and the alpha is the low byte of the shape's alpha
        // halfword.
        render::write_command(rdram, kPrimColour, MEM_BU(shape + kShapeAlpha + 1));
        const float fx = static_cast<float>(x), fy = static_cast<float>(y);
        // The square lies flat at ground height g, with coordinates 0 to 0xC00.
        put_vertex(rdram, trunc_w(fx - size), trunc_w(fy + size), g, 0, 0, nullptr);
        put_vertex(rdram, trunc_w(fx + size), trunc_w(fy + size), g, 0xC00, 0, nullptr);
        put_vertex(rdram, trunc_w(fx + size), trunc_w(fy - size), g, 0xC00, 0xC00, nullptr);
        put_vertex(rdram, trunc_w(fx - size), trunc_w(fy - size), g, 0, 0xC00, nullptr);
        // The group id is tagged 0x50 over the low 24 bits of the object's address.
        vantor::set_pending_group_id(rdram, (o & 0xFFFFFF) | 0x50000000);
        emit_quads(rdram, ctx, 1);
    }
}

// Draws node a0 as a square of its appearance image, with a1's low byte as alpha. The render state
// is set only when the previous draw left another state.
extern "C" void func_80024AE0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t node = reg32(ctx, a0);
    const uint32_t alpha = reg32(ctx, a1) & 0xFF;
    start_quads(rdram, ctx);
    if (MEM_WU(kLastRenderState) != kStateSprite) {
        MEM_WU(kLastRenderState) = kStateSprite;
        render::write_command(rdram, kGeometryClear, 0);
        render::write_command(rdram, kGeometrySet, 0x00200204);
        render::call_setter(rdram, ctx, func_8002389C, 0);
        render::call_setter(rdram, ctx, func_800238E0, 0);
        render::call_setter(rdram, ctx, func_80023858, 0x80000);
        render::call_setter(rdram, ctx, func_80023E24, 0);
        render::call_setter(rdram, ctx, func_80023924, 0);
        render::call_setter(rdram, ctx, func_80023968, 0x004049D8, 0x001049D8);
        render::call_setter(rdram, ctx, func_800239CC, 1);
    }
    const uint32_t look = MEM_WU(node + kObjectAppearance);
    // A negative first byte gives a white sprite. Otherwise the colours come from the appearance's
    // two triplets.
    if (MEM_B(look + kAppearanceWhite) < 0) {
        render::write_command(rdram, kPrimColour, 0xFFFFFF00 | alpha);
        render::write_command(rdram, kEnvColour, 0x000000FF);
    } else {
        render::write_command(rdram, kPrimColour, rgb_at(rdram, look + kAppearancePrim) | alpha);
        render::write_command(rdram, kEnvColour, rgb_at(rdram, look + kAppearanceEnv) | 0xFF);
    }
    set_reg32(ctx, a0, MEM_HU(look + kAppearanceImage));
    func_80021430(rdram, ctx);

    const uint32_t shape = MEM_WU(node + kObjectShape);
    const float x = static_cast<float>(MEM_W(shape + kShapeX) >> 10);
    const float y = static_cast<float>(MEM_W(shape + kShapeY) >> 10);
    const int32_t z = MEM_W(shape + kShapeZ) >> 10;
    // The half-size is measured from the centre, so the square spans 2s with coordinates 0 to
    // 0x1000.
    const float s = static_cast<float>(MEM_H(look + kAppearanceHalf));
    static constexpr uint8_t kFirst[4] = {0xFF, 0, 0, 0}, kOthers[4] = {0xFF, 0, 0, 0x7F};
    put_vertex(rdram, trunc_w(x - s), trunc_w(y + s), z, 0, 0, kFirst);
    put_vertex(rdram, trunc_w(x + s), trunc_w(y + s), z, 0x1000, 0, kOthers);
    put_vertex(rdram, trunc_w(x + s), trunc_w(y - s), z, 0x1000, 0x1000, kOthers);
    put_vertex(rdram, trunc_w(x - s), trunc_w(y - s), z, 0, 0x1000, kOthers);
    emit_quads(rdram, ctx, 1);
}

extern "C" void func_80026D18(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t node = reg32(ctx, a0), distance = reg32(ctx, a1);
    // The group id is tagged 0x51 over the low 24 bits of the node's address. It is closed after
    // either drawer returns.
    vantor::open_transform_group_with_matrix(rdram, (node & 0xFFFFFF) | 0x51000000);
    const int32_t alpha = faded_alpha(rdram, ctx, node, distance);
    if ((MEM_WU(node + object::kFlags) & 0x80000) != 0) {
        // Calls func_80024AE0 with the faded alpha.
        call_with_args(rdram, ctx, 0x80024AE0, {node, static_cast<uint32_t>(alpha)});
    } else {
        call_with_args(rdram, ctx, kNodeShape, {node, static_cast<uint32_t>(alpha)});
    }
    vantor::close_transform_group_with_matrix(rdram);
}

// Draws object a0 as a model at distance bits a1. The alpha is faded and, for kind 1, capped by
// the camera. One of three colour setups is chosen, and its draw flags go to kModelDraw.
extern "C" void func_8001BD5C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t o = reg32(ctx, a0), distance = reg32(ctx, a1);
    const uint32_t shape = MEM_WU(o + kObjectShape);
    const uint32_t flags = MEM_WU(o + object::kFlags), flags2 = MEM_WU(o + object::kFlags2);
    start_quads(rdram, ctx);
    const int32_t region = MEM_H(shape + kShapeRegion);
    set_reg32(ctx, a0, static_cast<uint32_t>(region));
    func_80015B4C(rdram, ctx);
    // Bit 30 of the second flags forces full brightness.
    const uint32_t brightness = (flags2 & 0x40000000) != 0 ? 255 : MEM_BU(shape + kShapeBrightness);
    if (MEM_WU(kLastRenderState) != kStateObject) {
        MEM_WU(kLastRenderState) = kStateObject;
        render::write_command(rdram, kGeometryClear, 0);
        render::write_command(rdram, kGeometrySet, 0x00210405);
        render::call_setter(rdram, ctx, func_800239CC, 4);
        render::call_setter(rdram, ctx, func_8002389C, 0x00100000);
        render::call_setter(rdram, ctx, func_80023924, 0);
        render::call_setter(rdram, ctx, func_800238E0, 0);
        render::call_setter(rdram, ctx, func_80023858, 0x80000);
    }
    int32_t h = faded_alpha(rdram, ctx, o, distance);
    if (MEM_BU(o + object::kKind) == 1) {
        const uint32_t camera = MEM_WU(o + kObjectCamera);
        if (MEM_BU(camera + kCameraView) == MEM_WU(render::kCurrentView)) {
            h = std::min<int32_t>(h, MEM_BU(camera + kCameraOpacity));
        }
    }
    const uint32_t a = static_cast<uint32_t>(h) & 0xFF;
    uint32_t draw_flags;
    // Bit 31 of the second flags gives white primitive colour and flags 0x20. Clear 0x20000 lights
    // the object by its room: flags 1 at alpha 255, else 2. Otherwise the appearance colours are
    // used with flags 4. These are the values model_stream.cpp names kNoMaterials, kOpaque, kFaded
    // and kTinted.
    if ((flags2 & 0x80000000) != 0) {
        render::call_setter(rdram, ctx, func_80023968, 0xC8000000, 0x001049D8);
        render::call_setter(rdram, ctx, func_800239CC, 29);
        render::call_setter(rdram, ctx, func_80023E24, 0x8000);
        render::write_command(rdram, kPrimColour, 0xFFFFFF00 | a);
        render::call_setter(rdram, ctx, func_80023968, 0xC8000000, h == 255 ? 0x00112038 : 0x001049D8);
        draw_flags = 0x20;
    } else if ((flags & 0x20000) == 0) {
        const uint32_t room = MEM_WU(kRoomsWord) + kRoomSize * static_cast<uint32_t>(region);
        const bool second = MEM_BU(shape + kShapeSecondLight) != 0 && MEM_BU(kEyeFloor) != 0;
        const uint32_t light = room + (second ? kRoomLight2 : kRoomLight1);
        uint32_t colour = a;
        // Each light channel is multiplied by the brightness and shifted right by 8. For example,
        // 200 at brightness 128 gives 100. The alpha stays in the low byte.
        for (uint32_t i = 0; i < 3; i++) colour |= ((MEM_BU(light + i) * brightness) >> 8 & 0xFF) << (24 - 8 * i);
        render::write_command(rdram, kEnvColour, colour);
        render::call_setter(rdram, ctx, func_80023E24, 0x8000);
        draw_flags = h == 255 ? 1 : 2;
    } else {
        const uint32_t look = MEM_WU(o + kObjectAppearance);
        render::call_setter(rdram, ctx, func_80023968, 0xC8000000, 0x001049D8);
        render::call_setter(rdram, ctx, func_80023E24, 0);
        render::write_command(rdram, kPrimColour,
                              rgb_at(rdram, look + kAppearancePrim) | MEM_BU(shape + kShapeAlpha + 1));
        render::write_command(rdram, kEnvColour, rgb_at(rdram, look + kAppearanceEnv) | 0xFF);
        draw_flags = 4;
    }
    call_with_args(rdram, ctx, kModelDraw, {o, draw_flags});
}
