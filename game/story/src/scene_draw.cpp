/*
 * Draws the current scene's characters, caption and fade from the scene record that scene.cpp
 * fills. For a character, func_80004BDC builds one matrix per node in the record from the
 * character's rotation, root and node angles. func_80004A28 then transforms each node's vertices
 * by that node's matrix into the record's transformed table, and func_80004F00 streams triangles
 * from those results, each reading what the one before it wrote. Display commands are appended two
 * words at a time at the cursor in kListCursor, and vertices at kVertexCursor, each cursor moved
 * past what was written. The matrix helpers call game routines for sine, cosine and the matrix
 * product, passing floats in registers 12 and 14 and reading register 0.
 */
#include <initializer_list>

#include <game/story/functions.h>
#include <game/story/scene.h>

using namespace game;
using namespace game::story;

namespace {

// Cursors of the display list and the vertex buffer, both advanced in place by the writers below.
constexpr uint32_t kListCursor = 0x801D06C0;
constexpr uint32_t kVertexCursor = 0x801335B8;
constexpr uint32_t kDegreesToRadians = 0x800912D0; // float
constexpr uint32_t kSine = 0x80035CF0;
constexpr uint32_t kCosine = 0x80033D10;
constexpr uint32_t kMatrixProduct = 0x80034B60;
constexpr uint32_t kStartStream = 0x80024480;
constexpr uint32_t kEmitTriangles = 0x800244AC;
constexpr uint32_t kCombiner = 0x800239CC;
constexpr uint32_t kLoadTexture = 0x80014CD8;
constexpr uint32_t kTextBox = 0x8002425C;
constexpr uint32_t kDrawText = 0x8001F950;
constexpr uint32_t kScreenSpace = 0x80024158;
constexpr uint32_t kCycleType = 0x8002389C;
constexpr uint32_t kRenderMode = 0x80023968;
constexpr uint32_t kDepthSource = 0x800238E0;
constexpr uint32_t kPerspective = 0x80023858;
constexpr uint32_t kAlphaCompare = 0x80023924;
constexpr uint32_t kTextureLut = 0x80023E24;
constexpr uint32_t kImage = 0x800273E8;
// Offsets inside the scene record: one 64-byte matrix per node, and one 6-byte entry of x, y and z
// halfwords per transformed vertex.
constexpr uint32_t kNodeMatrices = 0x1E64;
constexpr uint32_t kTransformed = 0x0204;

void command(uint8_t* rdram, uint32_t w0, uint32_t w1) {
    const uint32_t cursor = MEM_WU(kListCursor);
    MEM_WU(cursor) = w0;
    MEM_WU(cursor + 4) = w1;
    MEM_WU(kListCursor) = cursor + 8;
}

// Calls a game trig routine with the angle in float register 12 and returns float register 0.
float trig(uint8_t* rdram, MipsContext* ctx, uint32_t addr, float angle) {
    set_freg(ctx, 12, angle);
    call_function(rdram, ctx, addr);
    return freg(ctx, 0);
}

// Builds a 4x4 float matrix in the row-vector layout that func_80004A28 uses. The upper 3x3
// combines rotations about x, y and z, given in degrees and scaled by s; the last row holds the
// translation and the last column is 0, 0, 0, 1. Degrees become radians through the float at
// kDegreesToRadians.
void store_matrix(uint8_t* rdram, MipsContext* ctx, uint32_t out, float ax, float ay, float az, float s, float tx,
                  float ty, float tz) {
    const float k = MEM_F32(kDegreesToRadians);
    const float sx = trig(rdram, ctx, kSine, ax * k), cx = trig(rdram, ctx, kCosine, ax * k);
    const float sy = trig(rdram, ctx, kSine, ay * k), cy = trig(rdram, ctx, kCosine, ay * k);
    const float sz = trig(rdram, ctx, kSine, az * k), cz = trig(rdram, ctx, kCosine, az * k);
    const float m[16] = {
        cy * cz * s,
        cy * sz * s,
        -sy * s,
        0.0f,
        (sx * sy * cz - cx * sz) * s,
        (sx * sy * sz + cx * cz) * s,
        sx * cy * s,
        0.0f,
        (cx * sy * cz + sx * sz) * s,
        (cx * sy * sz - sx * cz) * s,
        cx * cy * s,
        0.0f,
        tx,
        ty,
        tz,
        1.0f,
    };
    for (uint32_t i = 0; i < 16; i++) MEM_F32(out + 4 * i) = m[i];
}

// Calls the matrix routine the way a game caller does (angles, scale and translation).
void matrix(uint8_t* rdram, MipsContext* ctx, uint32_t out, float ax, float ay, float az, float tx, float ty,
            float tz) {
    // func_80035570 takes out and the three angles from a0 to a3 and reads the scale and
    // translation from sp + 0x10 to sp + 0x1C.
    call_with_args(rdram, ctx, 0x80035570,
                   {out, float_to_bits(ax), float_to_bits(ay), float_to_bits(az), float_to_bits(1.0f),
                    float_to_bits(tx), float_to_bits(ty), float_to_bits(tz)});
}

// dst = a x dst, through a product into a scratch matrix.
void multiply_into(uint8_t* rdram, MipsContext* ctx, uint32_t a, uint32_t dst) {
    // The product goes to scratch and is then copied back, because dst is also one of the
    // product's inputs.
    StackFrame frame(ctx, 0x60);
    const uint32_t scratch = frame.base() + 0x18;
    call_with_args(rdram, ctx, kMatrixProduct, {a, dst, scratch});
    for (uint32_t i = 0; i < 16; i++) MEM_WU(dst + 4 * i) = MEM_WU(scratch + 4 * i);
}

} // namespace

extern "C" void func_80035570(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t out = reg32(ctx, mips_reg::a0);
    const float ax = bits_to_float(reg32(ctx, mips_reg::a1));
    const float ay = bits_to_float(reg32(ctx, mips_reg::a2));
    const float az = bits_to_float(reg32(ctx, mips_reg::a3));
    const uint32_t sp = sp_of(ctx);
    store_matrix(rdram, ctx, out, ax, ay, az, MEM_F32(sp + 0x10), MEM_F32(sp + 0x14), MEM_F32(sp + 0x18),
                 MEM_F32(sp + 0x1C));
}

// Builds the node matrices of character a3 at the position held in f12, f14 and a2. The base
// matrix rotates by the negated character rotation and moves to the position; the animated root,
// in units of 1024 and truncated so 5000 gives 4, is then multiplied in.
extern "C" void func_80004BDC(uint8_t* rdram, MipsContext* ctx) {
    const float px = freg(ctx, 12), py = freg(ctx, 14), pz = bits_to_float(reg32(ctx, mips_reg::a2));
    const uint32_t c = reg32(ctx, mips_reg::a3);
    const uint32_t record = MEM_WU(kSceneRecordWord);
    const uint32_t m0 = record + kNodeMatrices;
    matrix(rdram, ctx, m0, -MEM_F32(c + kChRotation), -MEM_F32(c + kChRotation + 4), -MEM_F32(c + kChRotation + 8), px,
           py, pz);
    StackFrame frame(ctx, 0x60);
    const uint32_t local = frame.base() + 0x18;
    auto root = [&](uint32_t i) {
        return static_cast<float>(static_cast<int32_t>(div_s32(MEM_W(c + kChRoot + 4 * i), 1024).quotient));
    };
    matrix(rdram, ctx, local, 0.0f, 0.0f, 0.0f, root(0), root(1), root(2));
    multiply_into(rdram, ctx, local, m0);
    const uint32_t nodes = MEM_HU(c + kChNodes);
    // For each node in turn, the hierarchy part holds a child count and that many child indices.
    // Each node's finished matrix is copied into its children's slots, where it becomes their
    // starting matrix, so a child builds on its parent only when its index is above the parent's.
    uint32_t hierarchy = MEM_WU(c + kChParts + 8);
    const uint32_t offsets = MEM_WU(c + kChParts + 12);
    for (uint32_t n = 0; n < nodes; n++) {
        // Node angles are the animated halfwords, read unsigned, in kUnitsPerDegree units and
        // negated; node 0 takes no offset from the offsets part.
        auto angle = [&](uint32_t i) {
            return -(static_cast<float>(MEM_HU(c + kChAngles + 6 * n + 2 * i)) / kUnitsPerDegree);
        };
        auto offset = [&](uint32_t i) {
            return n == 0 ? 0.0f : static_cast<float>(sext16(MEM_HU(offsets + 6 * n + 2 * i)));
        };
        matrix(rdram, ctx, local, angle(0), angle(1), angle(2), offset(0), offset(1), offset(2));
        const uint32_t mn = m0 + 64 * n;
        multiply_into(rdram, ctx, local, mn);
        const uint32_t children = MEM_BU(hierarchy);
        for (uint32_t k = 0; k < children; k++) {
            const uint32_t child = MEM_BU(hierarchy + 1 + k);
            for (uint32_t i = 0; i < 16; i++) MEM_WU(m0 + 64 * child + 4 * i) = MEM_WU(mn + 4 * i);
        }
        hierarchy += 1 + children;
    }
}

// Transforms the vertices of character a0 by their nodes' matrices into the record's transformed
// table. For each node, the list part holds a signed count and that many vertex indices; each
// vertex is an 8-byte record of signed x, y and z plus a colour. Each result is divided by w and
// truncated to 16 bits. store_matrix's last column of 0, 0, 0, 1 gives w 1 for its matrices, and a
// w of 0 leaves the vertex's previous entry as it was.
extern "C" void func_80004A28(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t c = reg32(ctx, mips_reg::a0);
    const uint32_t record = MEM_WU(kSceneRecordWord);
    const uint32_t vertices = MEM_WU(c + kChParts);
    uint32_t list = MEM_WU(c + kChParts + 16);
    const uint32_t nodes = MEM_HU(c + kChNodes);
    for (uint32_t n = 0; n < nodes; n++) {
        const uint32_t m = record + kNodeMatrices + 64 * n;
        auto e = [&](uint32_t row, uint32_t col) { return MEM_F32(m + 16 * row + 4 * col); };
        const uint32_t count = static_cast<uint32_t>(sext16(MEM_HU(list)));
        for (uint32_t j = 0; j < count; j++) {
            const uint32_t i = MEM_HU(list + 2 + 2 * j);
            const float x = static_cast<float>(sext16(MEM_HU(vertices + 8 * i)));
            const float y = static_cast<float>(sext16(MEM_HU(vertices + 8 * i + 2)));
            const float z = static_cast<float>(sext16(MEM_HU(vertices + 8 * i + 4)));
            const float w = x * e(0, 3) + y * e(1, 3) + z * e(2, 3) + e(3, 3);
            if (w == 0.0f) continue;
            const uint32_t out = record + kTransformed + 6 * i;
            for (uint32_t col = 0; col < 3; col++) {
                const float v = x * e(0, col) + y * e(1, col) + z * e(2, col) + e(3, col);
                MEM_HU(out + 2 * col) = static_cast<uint16_t>(trunc_w(v / w));
            }
        }
        list += 2 + 2 * count;
    }
}

// Streams the triangles of character a0. Consecutive polygons that share state are grouped, and
// the pending count is flushed through kEmitTriangles whenever the combiner, colour or texture
// changes, and once more at the end. A negative kind marks an 8-byte untextured polygon whose kind
// also carries its colour; other kinds are 22 bytes, with a texture index at 8 and six texture
// coordinates at 10.
extern "C" void func_80004F00(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t c = reg32(ctx, mips_reg::a0);
    const uint32_t record = MEM_WU(kSceneRecordWord);
    const uint32_t vertices = MEM_WU(c + kChParts);
    uint32_t polygon = MEM_WU(c + kChParts + 4);
    call_function(rdram, ctx, kStartStream);
    int32_t last_kind = -1, last_texture = -1;
    uint32_t pending = 0;
    auto emit = [&]() {
        call_with_args(rdram, ctx, kEmitTriangles, {pending});
        pending = 0;
    };
    const uint32_t count = MEM_HU(c + kChPolygons);
    for (uint32_t p = 0; p < count; p++) {
        const int32_t kind = sext16(MEM_HU(polygon + 6));
        uint32_t st[6] = {0, 0, 0, 0, 0, 0};
        uint32_t size;
        if (kind < 0) {
            if (kind != last_kind) {
                emit();
                call_with_args(rdram, ctx, kCombiner, {17});
                const uint32_t k = static_cast<uint32_t>(kind);
                // Three 5-bit fields of kind, bits 10 to 14, 5 to 9 and 0 to 4, become the top
                // five bits of the word's upper three bytes, so kind -1 gives 0xF8F8F800.
                command(rdram, 0xFA000000,
                        ((k << 17) & 0xF8000000) | ((k << 14) & 0x00F80000) | ((k << 11) & 0x0000F800));
                last_kind = kind;
            }
            size = 8;
        } else {
            if (kind != last_kind) {
                emit();
                call_with_args(rdram, ctx, kCombiner, {16});
                last_kind = kind;
            }
            const int32_t texture = sext16(MEM_HU(polygon + 8));
            if (texture != last_texture) {
                emit();
                last_texture = texture;
                // A texture equal to the character's swap source loads the swap target set by
                // script command 0x15.
                const uint32_t index = static_cast<uint32_t>(texture) == MEM_BU(c + kChSwapFrom)
                                           ? MEM_BU(c + kChSwapTo)
                                           : static_cast<uint32_t>(texture);
                call_with_args(rdram, ctx, kLoadTexture, {index});
            }
            // Texture coordinates are scaled by 64, so 3 becomes 192.
            for (uint32_t i = 0; i < 6; i++) st[i] = static_cast<uint32_t>(sext16(MEM_HU(polygon + 10 + 2 * i)) * 64);
            size = 22;
        }
        for (uint32_t k = 0; k < 3; k++) {
            const uint32_t i = MEM_HU(polygon + 2 * k);
            const uint32_t t = record + kTransformed + 6 * i;
            // Each 16-byte vertex takes the transformed x, then z and y swapped, the polygon's
            // texture coordinates, and a colour whose three 5-bit fields are each scaled by 8, so
            // 31 gives 248.
            const uint32_t v = MEM_WU(kVertexCursor);
            MEM_HU(v) = MEM_HU(t);
            MEM_HU(v + 2) = MEM_HU(t + 4);
            MEM_HU(v + 4) = MEM_HU(t + 2);
            MEM_HU(v + 8) = static_cast<uint16_t>(st[2 * k]);
            MEM_HU(v + 0x0A) = static_cast<uint16_t>(st[2 * k + 1]);
            const uint16_t colour = MEM_HU(vertices + 8 * i + 6);
            MEM_BU(v + 0x0C) = static_cast<uint8_t>(((colour >> 10) & 31) * 8);
            MEM_BU(v + 0x0D) = static_cast<uint8_t>(((colour >> 5) & 31) * 8);
            MEM_BU(v + 0x0E) = static_cast<uint8_t>((colour & 31) * 8);
            MEM_BU(v + 0x0F) = 0;
            MEM_WU(kVertexCursor) = v + 16;
        }
        pending++;
        polygon += size;
    }
    emit();
}

// Draws the caption while its time lasts. The y position depends on the break count: 194, 188 or
// 182 for 0 to 2 breaks. With more breaks it is 206 - 12 * kBreaksPassed once that exceeds 2, so 4
// gives 158, and 182 otherwise. The text call's return replaces kBreaksPassed for the next call.
extern "C" void func_8000541C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t record = MEM_WU(kSceneRecordWord);
    if (MEM_HU(record + kCaptionTime) == 0) return;
    call_with_args(rdram, ctx, kTextBox, {160, 201, 0});
    const int32_t breaks = MEM_W(record + kBreaks);
    const int32_t passed = MEM_W(record + kBreaksPassed);
    int32_t y;
    switch (breaks) {
    case 0: y = 194; break;
    case 1: y = 188; break;
    case 2: y = 182; break;
    default: y = passed > 2 ? 206 - 12 * passed : 182; break;
    }
    const uint32_t lines = call_with_args(rdram, ctx, kDrawText,
                                          {0xFFFFFFFFu, static_cast<uint32_t>(y), record + kCaption,
                                           MEM_WU(record + kShown), static_cast<uint32_t>(passed - 3)});
    MEM_WU(record + kBreaksPassed) = lines;
    call_function(rdram, ctx, kScreenSpace);
}

extern "C" void func_800069DC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t record = MEM_WU(kSceneRecordWord);
    const float level = MEM_F32(record + kFade);
    if (level == 0.0f) return;
    call_with_args(rdram, ctx, kCycleType, {0});
    command(rdram, 0xD9C0F9FB, 0);
    command(rdram, 0xD9FFFFFF, 0x00200004);
    call_with_args(rdram, ctx, kRenderMode, {0x004041C8, 0x001041C8});
    call_with_args(rdram, ctx, kCombiner, {3});
    call_with_args(rdram, ctx, kDepthSource, {4});
    call_with_args(rdram, ctx, kPerspective, {0});
    call_with_args(rdram, ctx, kAlphaCompare, {0});
    call_with_args(rdram, ctx, kTextureLut, {0x8000});
    const uint32_t alpha = static_cast<uint32_t>(trunc_w(level)) & 0xFF;
    command(rdram, 0xFA000000, alpha);
    command(rdram, 0xFB000000, alpha);
    set_freg(ctx, 12, 160.0f);
    set_freg(ctx, 14, 120.0f);
    call_with_args(rdram, ctx, kImage, {0, 0, float_to_bits(52.0f), float_to_bits(88.0f), 10, 0, 0});
}
