/*
 * Builds one frame of a story scene on top of the shared display list, with func_800055B0 as the
 * frame entry. When the scene record's level flag is set, it resets the model matrices, fixes the
 * far distance and emits viewport and scissor entries. It then runs the camera, the view and
 * level, the characters and the objects, and finally the fade and caption in an order chosen by
 * the skip flag. Each list entry in this file is written by command, which appends two words at
 * the cursor word and advances it. The scene record is read through kSceneRecordWord, and its eye
 * and target points pass through world to reach world axis order. Engine routines are reached
 * through call_with, which loads a0–a3 before the call.
 */
#include <game/story/functions.h>
#include <game/story/scene.h>

using namespace game;
using namespace game::story;

namespace {

// Word holding the address where the next 8-byte list entry is written; command advances it after
// each entry.
constexpr uint32_t kListCursor = 0x801D06C0;
// Word holding the base address of the matrix block; the kBlock values below are byte offsets into
// that block.
constexpr uint32_t kMatrixBlock = 0x801D0760;
constexpr uint32_t kBlockLookAt = 0, kBlockProjection = 128, kBlockLookAtX = 256, kBlockLookAtY = 272;
constexpr uint32_t kBlockTranslation = 640, kBlockScale = 704;
// Integer word that func_800047A8 converts to float for the perspective call's sixth argument.
// func_800055B0 overwrites it with kFixedFar before the camera is built.
constexpr uint32_t kFarDistance = 0x801CD480;
constexpr uint32_t kFixedFar = 0x8000;
constexpr uint32_t kViewports = 0x80086FC0;
constexpr uint32_t kScreenWidth = 0x801CD8D0, kScreenHeight = 0x801321A8;
constexpr uint32_t kMarginX = 0x8012AADC, kMarginY = 0x801334C4;
constexpr uint32_t kEyeWords[3] = {0x801D0768, 0x80130CAC, 0x801335CC};
constexpr uint32_t kTargetWords[3] = {0x8012BF20, 0x80132304, 0x801329B0};
constexpr uint32_t kViewer = 0x800A345C, kViewerSource = 0x801D3118;
constexpr uint32_t kCurrentView = 0x800A3468, kViewCount = 0x800A346C;

constexpr uint32_t kTranslation = 0x80035EE4;
constexpr uint32_t kScaling = 0x80035C70;
constexpr uint32_t kPerspective = 0x800353A0;
constexpr uint32_t kLookAt = 0x800341E0;
constexpr uint32_t kState3D = 0x80023E68;
constexpr uint32_t kViewport = 0x80010C70;
constexpr uint32_t kStartStream = 0x80024480;
constexpr uint32_t kViewVolume = 0x800140FC;
constexpr uint32_t kViewPlanes = 0x80014A14;
constexpr uint32_t kLevel = 0x80019220;
constexpr uint32_t kObjects = 0x8001B7F8;
constexpr uint32_t kCombiner = 0x800239CC;
constexpr uint32_t kRenderMode = 0x80023968;

// Writes w0 then w1 at the cursor and moves the cursor 8 bytes on, so the order of command calls
// is the order the list holds its entries.
void command(uint8_t* rdram, uint32_t w0, uint32_t w1) {
    const uint32_t cursor = MEM_WU(kListCursor);
    MEM_WU(cursor) = w0;
    MEM_WU(cursor + 4) = w1;
    MEM_WU(kListCursor) = cursor + 8;
}

// Each coordinate is multiplied by 4 and kept to 12 bits, with left in bits 12–23 and top in bits
// 0–11. For example, left 10 and top 8 give 0xED028020. A value of 1024 or more wraps, since 4096
// masks to 0.
uint32_t scissor_w0(int32_t left, int32_t top) {
    return 0xED000000u | (((static_cast<uint32_t>(left) * 4) & 0xFFF) << 12) |
           ((static_cast<uint32_t>(top) * 4) & 0xFFF);
}
// Same packing for the right and bottom edges, with no command byte in the top bits.
uint32_t scissor_w1(int32_t right, int32_t bottom) {
    return (((static_cast<uint32_t>(right) * 4) & 0xFFF) << 12) | ((static_cast<uint32_t>(bottom) * 4) & 0xFFF);
}

// All four argument registers are written even when the callee uses fewer, so the unused defaults
// arrive as zeros rather than leftover register values.
void call_with(uint8_t* rdram, MipsContext* ctx, uint32_t addr, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0,
               uint32_t a3 = 0) {
    set_reg32(ctx, 4, a0);
    set_reg32(ctx, 5, a1);
    set_reg32(ctx, 6, a2);
    set_reg32(ctx, 7, a3);
    call_function(rdram, ctx, addr);
}

// The scene's points are y up; the world's are z up.
float world(uint8_t* rdram, uint32_t point, uint32_t axis) {
    // Maps a world axis to a scene word: axis 1 reads the scene's z word and axis 2 its y word, so
    // scene (1, 2, 3) reads back as world (1, 3, 2).
    static constexpr uint32_t kSwap[3] = {0, 2, 1};
    return MEM_F32(point + 4 * kSwap[axis]);
}

} // namespace

extern "C" void func_800047A8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t record = MEM_WU(kSceneRecordWord);
    const uint32_t block = MEM_WU(kMatrixBlock);
    {
        StackFrame frame(ctx, 0x28);
        const uint32_t out = frame.base();
        // Arguments beyond a0–a3 go in the outgoing stack area from 0x10, as the MIPS o32
        // convention places them. Each frame is scoped so it is released before the next one is
        // made.
        MEM_F32(out + 0x10) = 45.0f;
        // The far word is an integer converted here, so kFixedFar's 0x8000 arrives as 32768.0.
        MEM_F32(out + 0x14) = static_cast<float>(MEM_W(kFarDistance));
        MEM_F32(out + 0x18) = 1.0f;
        // a1 is the address of the halfword at record + 0x1A6, whose value is emitted as the last
        // list entry below. a3 is 4/3 as a float.
        call_with(rdram, ctx, kPerspective, block + kBlockProjection, record + 0x1A6,
                  float_to_bits(MEM_F32(record + kFieldOfView)), float_to_bits(1.3333334f));
    }
    {
        StackFrame frame(ctx, 0x28);
        const uint32_t out = frame.base();
        // The target (stack arguments five to seven) and the eye (a1–a3) are both halved, the same
        // factor as the 0.5 scaling built in func_800055B0. (0, 0, 1) follows them, pointing along
        // world z.
        for (uint32_t i = 0; i < 3; i++) MEM_F32(out + 0x10 + 4 * i) = world(rdram, record + kTarget, i) * 0.5f;
        MEM_F32(out + 0x1C) = 0.0f;
        MEM_F32(out + 0x20) = 0.0f;
        MEM_F32(out + 0x24) = 1.0f;
        call_with(rdram, ctx, kLookAt, block + kBlockLookAt, float_to_bits(world(rdram, record + kEye, 0) * 0.5f),
                  float_to_bits(world(rdram, record + kEye, 1) * 0.5f),
                  float_to_bits(world(rdram, record + kEye, 2) * 0.5f));
    }
    // The two entries here carry the sub-block addresses at 256 and 272 unchanged. The two matrix
    // entries after them subtract 0x80000000 to drop the KSEG0 base.
    command(rdram, 0xDC08000A, block + kBlockLookAtX);
    command(rdram, 0xDC08030A, block + kBlockLookAtY);
    command(rdram, 0xDA380007, block + kBlockProjection - 0x80000000u);
    command(rdram, 0xDA380005, block + kBlockLookAt - 0x80000000u);
    // The halfword is zero-extended into the second word.
    command(rdram, 0xDB0E0000, MEM_HU(record + 0x1A6));
}

extern "C" void func_80004948(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t record = MEM_WU(kSceneRecordWord);
    // Copies the word at offset 0x14 of the structure that kViewerSource points to.
    MEM_WU(kViewer) = MEM_WU(MEM_WU(kViewerSource) + 0x14);
    MEM_W(kCurrentView) = 0;
    // One view at index 0 is set up before the viewport call.
    MEM_W(kViewCount) = 1;
    call_function(rdram, ctx, kViewport);
    call_function(rdram, ctx, kState3D);
    call_function(rdram, ctx, kStartStream);
    // The eye and target are stored unhalved here, in world axis order. For example, scene eye (1,
    // 2, 3) stores 1, 3 and 2 in the three eye words.
    for (uint32_t i = 0; i < 3; i++) {
        MEM_F32(kEyeWords[i]) = world(rdram, record + kEye, i);
        MEM_F32(kTargetWords[i]) = world(rdram, record + kTarget, i);
    }
    call_function(rdram, ctx, kViewVolume);
    call_function(rdram, ctx, kViewPlanes);
    call_with(rdram, ctx, kLevel, 0);
    call_function(rdram, ctx, kState3D);
}

extern "C" void func_800052F0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t record = MEM_WU(kSceneRecordWord);
    call_function(rdram, ctx, kState3D);
    command(rdram, 0xD9C0F9FB, 0);
    command(rdram, 0xD9FFFFFF, 0x00200005);
    command(rdram, 0xFB000000, 0xFFFFFFFF);
    call_with(rdram, ctx, kCombiner, 17);
    call_with(rdram, ctx, kRenderMode, 0xC8000000, 0x00112078);
    // Only slots 0–3 are checked, and a slot whose loaded byte is 0 is skipped. The positions are
    // signed halfwords: x goes in f12, y in f14, and z as float bits in a2, so 0xFFF9 becomes
    // -7.0. The three calls must stay in this order. The first fills the character's node
    // matrices, the second transforms vertices through those matrices into the record's table, and
    // the third reads that table to draw polygons.
    for (uint32_t slot = 0; slot < 4; slot++) {
        const uint32_t ch = record + kCharacters + kCharacterSize * slot;
        if (MEM_BU(ch + kChLoaded) == 0) continue;
        set_freg(ctx, 12, static_cast<float>(sext16(MEM_HU(ch + kChX))));
        set_freg(ctx, 14, static_cast<float>(sext16(MEM_HU(ch + kChX + 2))));
        call_with(rdram, ctx, 0x80004BDC, 0, 0, float_to_bits(static_cast<float>(sext16(MEM_HU(ch + kChX + 4)))), ch);
        call_with(rdram, ctx, 0x80004A28, ch);
        call_with(rdram, ctx, 0x80004F00, ch);
    }
}

extern "C" void func_80004A04(uint8_t* rdram, MipsContext* ctx) {
    call_function(rdram, ctx, kState3D);
    call_function(rdram, ctx, kObjects);
}

extern "C" void func_800055B0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t record = MEM_WU(kSceneRecordWord);
    // With the level flag clear, nothing is written, not even the list cursor.
    if (MEM_BU(record + kLevelShown) == 0) return;
    const uint32_t block = MEM_WU(kMatrixBlock);
    command(rdram, 0xE7000000, 0);
    call_with(rdram, ctx, kTranslation, block + kBlockTranslation, 0, 0, 0);
    call_with(rdram, ctx, kScaling, block + kBlockScale, float_to_bits(0.5f), float_to_bits(0.5f), float_to_bits(0.5f));
    // Must come before the camera call below, which reads this word as its far distance.
    MEM_WU(kFarDistance) = kFixedFar;
    command(rdram, 0xDA380003, block + kBlockTranslation - 0x80000000u);
    command(rdram, 0xDA380001, block + kBlockScale - 0x80000000u);
    call_function(rdram, ctx, kState3D);
    // The scissor runs from the margins to the screen size less the margins. For example, a 320 by
    // 240 screen with margins 16 and 8 gives left 16, top 8, right 304 and bottom 232.
    const int32_t mx = MEM_W(kMarginX), my = MEM_W(kMarginY);
    command(rdram, 0xDC080008, kViewports);
    command(rdram, scissor_w0(mx, my), scissor_w1(MEM_W(kScreenWidth) - mx, MEM_W(kScreenHeight) - my));
    // Runs the camera first, then the view and level, then the characters, then the objects.
    call_function(rdram, ctx, 0x800047A8);
    call_function(rdram, ctx, 0x80004948);
    call_function(rdram, ctx, 0x800052F0);
    call_function(rdram, ctx, 0x80004A04);
    // Whichever of the fade overlay and the caption runs second is drawn over the other. Normally
    // the caption ends on top; while skipping, the fade covers the caption.
    if (MEM_BU(record + kSkipping) == 0) {
        call_function(rdram, ctx, 0x800069DC);
        call_function(rdram, ctx, 0x8000541C);
    } else {
        call_function(rdram, ctx, 0x8000541C);
        call_function(rdram, ctx, 0x800069DC);
    }
}
