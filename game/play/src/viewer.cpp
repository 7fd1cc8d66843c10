// The model viewer: a developer screen that loads a game state's level, gives one of its
// objects a model from three model lists and shows it alone before a fixed camera with two
// lights; the controller turns it, zooms, steps its animation, picks the command stream and
// the model, and four lines show the animation state.
#include <game/play/functions.h>
#include <game/render/functions.h>

#include <vantor/display_list_patches.h>

using namespace game;
using namespace game::play;
using namespace mips_reg;

namespace {

// Neighbours, through the function table.
constexpr uint32_t kWaitFrames = 0x80001A0C;
constexpr uint32_t kFreeHeap = 0x80004438;
constexpr uint32_t kLoadLevel = 0x80017D48;
constexpr uint32_t kStartTransition = 0x800154F0;
constexpr uint32_t kTranslation = 0x80035EE4;
constexpr uint32_t kScaling = 0x80035C70;
constexpr uint32_t kStandard3D = 0x80023E68;
constexpr uint32_t kStandard2D = 0x80021364;
constexpr uint32_t kModelResident = 0x8001A5B4;
constexpr uint32_t kPose = 0x8001CB00;
constexpr uint32_t kObjectDraw = 0x8001BD5C;
constexpr uint32_t kPrint = 0x80035FF0;
constexpr uint32_t kTextLines = 0x8001FD30;
constexpr uint32_t kBoundsReadout = 0x8001A99C;
constexpr uint32_t kPerspective = 0x800353A0;
constexpr uint32_t kLookAtReflect = 0x80034AE8;
constexpr uint32_t kFloatTranslation = 0x80035E90;
constexpr uint32_t kRotation = 0x80035930;
constexpr uint32_t kProduct = 0x80034B60;
constexpr uint32_t kToFixed = 0x80034CF0;

constexpr uint32_t kPipeSync = 0xE7000000;
constexpr uint32_t kLoadModelView = 0xDA380003, kMultiplyModelView = 0xDA380001;
// These are byte offsets into the block at render::kMatrixBlock. The translation and scale
// matrices sit 64 bytes apart.
constexpr uint32_t kBlockLookAt = 0, kBlockProjection = 128, kBlockLookAtPair = 256;
constexpr uint32_t kBlockTranslation = 640, kBlockScale = 704;
constexpr uint32_t kLights = 0x80087020, kLight1 = 0x80087028, kLight2 = 0x80087038;
// Each readout line has its own format string, indexed by the line number 0 to 3.
constexpr uint32_t kFormats[4] = {0x800A8474, 0x800A8484, 0x800A8494, 0x800A84A0};

// Object, instance and animation-state fields.
constexpr uint32_t kObjectAnim = 0x10, kObjectInstance = 0x2C, kObjectKind = 0xE5;
constexpr uint32_t kInstancePitch = 0x02, kInstanceTurn = 0x04, kInstanceModel = 0x0C;
constexpr uint32_t kInstanceMatrices = 0x10, kInstanceStream = 0x9F;
constexpr uint32_t kAnimA = 0x08, kAnimB = 0x0A, kAnimBlend = 0x0C;
constexpr uint32_t kModelHandle = 0x00, kHeaderFrames = 0x16;

constexpr uint32_t kButtonA = 0x8000, kButtonStart = 0x1000, kButtonL = 0x20, kButtonR = 0x10;
constexpr uint32_t kCUp = 0x08, kCDown = 0x04, kCLeft = 0x02, kCRight = 0x01;
constexpr uint32_t kDLeft = 0x200, kDRight = 0x100;

// This gives the address that display commands carry. For example, 0x80100000 becomes 0x00100000.
uint32_t physical(uint32_t addr) {
    return addr - 0x80000000u;
}

void call_a0(uint8_t* rdram, MipsContext* ctx, uint32_t f, uint32_t x) {
    set_reg32(ctx, a0, x);
    call_function(rdram, ctx, f);
}

// The matrix address goes in a0, and the three floats go as raw bits in a1 to a3.
void call_floats(uint8_t* rdram, MipsContext* ctx, uint32_t f, uint32_t m, float x, float y, float z) {
    set_reg32(ctx, a0, m);
    set_reg32(ctx, a1, float_to_bits(x));
    set_reg32(ctx, a2, float_to_bits(y));
    set_reg32(ctx, a3, float_to_bits(z));
    call_function(rdram, ctx, f);
}

// Stick values from -9 to 9 read as zero. For example, 12 passes through unchanged and -9 gives 0.
int32_t stick(uint8_t* rdram, uint32_t addr) {
    const int32_t value = MEM_H(addr);
    return value >= -9 && value <= 9 ? 0 : value;
}

// Rotation of `degrees` about (x, y, z) into `out`; `frame` holds the outgoing arguments.
void rotation(uint8_t* rdram, MipsContext* ctx, uint32_t frame, uint32_t out, float degrees, float x, float y,
              float z) {
    set_reg32(ctx, a0, out);
    set_reg32(ctx, a1, float_to_bits(degrees));
    set_reg32(ctx, a2, float_to_bits(x));
    set_reg32(ctx, a3, float_to_bits(y));
    // The fifth argument goes at frame + 0x10, so the caller's frame must still be live.
    // func_8001A7D8 reserves 0x20 bytes ahead of its matrices for this.
    MEM_F32(frame + 0x10) = z;
    call_function(rdram, ctx, kRotation);
}

// a and b are passed in that order, and the result is written to `out`.
void product(uint8_t* rdram, MipsContext* ctx, uint32_t a, uint32_t b, uint32_t out) {
    set_reg32(ctx, a0, a);
    set_reg32(ctx, a1, b);
    set_reg32(ctx, a2, out);
    call_function(rdram, ctx, kProduct);
}

void readout(uint8_t* rdram, MipsContext* ctx, uint32_t line, int32_t value) {
    {
        // The print call gets its own short frame, which is released before the text is drawn.
        StackFrame frame(ctx, 0x18);
        set_reg32(ctx, a0, kViewerText);
        set_reg32(ctx, a1, kFormats[line]);
        set_reg32(ctx, a2, static_cast<uint32_t>(value));
        call_function(rdram, ctx, kPrint);
    }
    set_reg32(ctx, a0, 20);
    set_reg32(ctx, a1, 20 + 10 * line);
    set_reg32(ctx, a2, kViewerText);
    call_function(rdram, ctx, kTextLines);
}

} // namespace

extern "C" void func_8001ACB4(uint8_t* rdram, MipsContext* ctx) {
    // Set-up runs on the first frame and after Start. It loads the level and runs the reset pieces
    // one by one, leaving out kClearParticles, kPanels, kViewRecords and func_8005D5D8. State 26
    // is replaced by 0.
    if (MEM_BU(kViewerSetUp) != 0) {
        call_function(rdram, ctx, kWaitFrames);
        if (MEM_W(kNextGameState) == 26) {
            MEM_W(kNextGameState) = 0;
        }
        MEM_WU(kGameState) = MEM_WU(kNextGameState);
        call_function(rdram, ctx, kFreeHeap);
        call_a0(rdram, ctx, kLoadLevel, MEM_WU(kGameState));
        call_function(rdram, ctx, 0x8006D450);
        call_function(rdram, ctx, 0x8006C0C0);
        call_a0(rdram, ctx, 0x8006C228, MEM_WU(kPlayers)); // its argument goes unused
        call_function(rdram, ctx, 0x8006C320);
        call_function(rdram, ctx, 0x80026F48);
        call_function(rdram, ctx, 0x80060AE0);
        call_function(rdram, ctx, kStartTransition);
        // This picks the model and clears kViewerSetUp, so set-up runs only once.
        func_8001A524(rdram, ctx);
    }
    const uint32_t block = MEM_WU(render::kMatrixBlock);
    render::write_command(rdram, kPipeSync, 0);
    // An identity translation and unit scale become the model view, so the object is drawn from
    // the origin.
    call_floats(rdram, ctx, kTranslation, block + kBlockTranslation, 0.0f, 0.0f, 0.0f);
    call_floats(rdram, ctx, kScaling, block + kBlockScale, 1.0f, 1.0f, 1.0f);
    render::write_command(rdram, kLoadModelView, physical(block + kBlockTranslation));
    render::write_command(rdram, kMultiplyModelView, physical(block + kBlockScale));
    call_function(rdram, ctx, kStandard3D);
    render::write_command(rdram, 0xD9C0F9FB, 0);
    render::write_command(rdram, 0xD9FFFFFF, 0x00210405);
    render::call_setter(rdram, ctx, func_800239CC, 7);
    // The camera is set up here, before this frame's zoom input is read. A change in distance
    // therefore shows on the next frame.
    func_8001A220(rdram, ctx);

    func_80024480(rdram, ctx);
    const uint32_t object = MEM_WU(kViewedObject);
    const uint32_t instance = MEM_WU(object + kObjectInstance), anim = MEM_WU(object + kObjectAnim);
    const uint32_t model = MEM_WU(instance + kInstanceModel);
    call_a0(rdram, ctx, kModelResident, model);
    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, 0xFFFFFFFFu);
    call_function(rdram, ctx, kPose);

    const uint32_t held = MEM_HU(kHeldButtons), pressed = MEM_HU(kPressedButtons);
    // Stick deflection is scaled by a quarter. For example, 40 turns the model by 10 per frame.
    const float dx = static_cast<float>(stick(rdram, kStickX)) * 0.25f;
    const float dy = static_cast<float>(stick(rdram, kStickY)) * 0.25f;
    // L and R move the blend by 512 per frame. Holding R carries it past 1024 every few frames.
    if ((held & kButtonL) != 0) MEM_W(anim + kAnimBlend) = MEM_W(anim + kAnimBlend) - 512;
    if ((held & kButtonR) != 0) MEM_W(anim + kAnimBlend) = MEM_W(anim + kAnimBlend) + 512;
    MEM_H(instance + kInstanceTurn) =
        static_cast<int16_t>(trunc_w(static_cast<float>(MEM_H(instance + kInstanceTurn)) - dx));
    MEM_H(instance + kInstancePitch) =
        static_cast<int16_t>(trunc_w(static_cast<float>(MEM_H(instance + kInstancePitch)) - dy));

    int32_t t = MEM_W(anim + kAnimBlend);
    int32_t frame_a = MEM_H(anim + kAnimA), frame_b = MEM_H(anim + kAnimB);
    // A blend above 1024 steps forward. A takes B's frame, and B advances only while B + 1 is
    // below the header's frame count. For example, A 4, B 5, t 1536 becomes A 5, B 6, t 512.
    if (t > 1024) {
        t -= 1024;
        frame_a = frame_b;
        const uint32_t header = MEM_WU(model + kModelHandle);
        if (frame_b + 1 != static_cast<int32_t>(MEM_BU(header + kHeaderFrames))) frame_b += 1;
        // kViewerStepped is 1 only on a frame that stepped forward.
        MEM_W(kViewerStepped) = 1;
    } else {
        MEM_W(kViewerStepped) = 0;
    }
    // A negative blend steps back. B takes A's frame, and A drops unless it would go below 0. For
    // example, A 3, B 4, t -512 becomes A 2, B 3, t 512.
    if (t < 0) {
        t += 1024;
        frame_b = frame_a;
        if (frame_a - 1 >= 0) frame_a -= 1;
    }
    MEM_W(anim + kAnimBlend) = t;
    MEM_H(anim + kAnimA) = static_cast<int16_t>(frame_a);
    MEM_H(anim + kAnimB) = static_cast<int16_t>(frame_b);

    // func_8001A7D8 opens the transform group before drawing, and it is closed once the object is
    // drawn.
    call_a0(rdram, ctx, 0x8001A7D8, object);
    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, float_to_bits(0.0f));
    call_function(rdram, ctx, kObjectDraw);
    vantor::close_transform_group(rdram);

    call_function(rdram, ctx, kStandard3D);
    render::call_setter(rdram, ctx, func_8002389C, 0);
    call_function(rdram, ctx, kStandard2D);
    readout(rdram, ctx, 0, MEM_H(anim + kAnimA));
    readout(rdram, ctx, 1, MEM_H(anim + kAnimB));
    readout(rdram, ctx, 2, MEM_W(anim + kAnimBlend));
    // The stream byte is printed as a signed value.
    readout(rdram, ctx, 3, MEM_B(instance + kInstanceStream));
    // While A is held, the bounds readout is redrawn every frame.
    if ((held & kButtonA) != 0) call_a0(rdram, ctx, kBoundsReadout, object);

    if ((held & kCDown) != 0) MEM_F32(kViewerDistance) = MEM_F32(kViewerDistance) - 5.0f;
    if ((held & kCUp) != 0) MEM_F32(kViewerDistance) = MEM_F32(kViewerDistance) + 5.0f;
    uint32_t stream = MEM_BU(instance + kInstanceStream);
    if ((pressed & kDLeft) != 0) stream -= 1;
    if ((pressed & kDRight) != 0) stream += 1;
    // The command stream wraps within 0 to 3. For example, 0 - 1 gives 3 and 3 + 1 gives 0.
    MEM_BU(instance + kInstanceStream) = static_cast<uint8_t>(stream & 3);

    // func_8001A524 sets the repeat counter to 10, so holding C-left or C-right changes the model
    // once every 11 frames.
    if (MEM_W(kViewerRepeat) == 0) {
        if ((held & kCLeft) != 0) {
            MEM_W(kViewerIndex) = MEM_W(kViewerIndex) - 1;
            func_8001A524(rdram, ctx);
        }
        if ((held & kCRight) != 0) {
            MEM_W(kViewerIndex) = MEM_W(kViewerIndex) + 1;
            func_8001A524(rdram, ctx);
        }
    } else {
        MEM_W(kViewerRepeat) = MEM_W(kViewerRepeat) - 1;
    }
    if ((held & kButtonStart) != 0) {
        // Start takes effect only while kStartLatch is zero, and releasing Start clears the latch.
        // kViewerSetUp makes the next call redo the set-up.
        if (MEM_BU(kStartLatch) == 0) {
            MEM_BU(kHold) = 1;
            MEM_BU(kViewerSetUp) = 1;
            MEM_BU(kScreenState) = 14;
        }
    } else {
        MEM_BU(kStartLatch) = 0;
    }
}

extern "C" void func_8001A220(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t block = MEM_WU(render::kMatrixBlock);
    StackFrame frame(ctx, 0x40);
    // The perspective call writes a halfword at `norm`. That value is later sent as a command
    // word.
    const uint32_t norm = frame.base() + 0x38;
    set_reg32(ctx, a0, block + kBlockProjection);
    set_reg32(ctx, a1, norm);
    set_reg32(ctx, a2, float_to_bits(58.0f));
    set_reg32(ctx, a3, float_to_bits(1.3333334f));
    // These are the three stack arguments of the perspective call, after the four register
    // arguments.
    MEM_F32(frame.base() + 0x10) = 50.0f;
    MEM_F32(frame.base() + 0x14) = 16384.0f;
    MEM_F32(frame.base() + 0x18) = 1.0f;
    call_function(rdram, ctx, kPerspective);
    const uint32_t factor = MEM_HU(norm);

    set_reg32(ctx, a0, block + kBlockLookAt);
    set_reg32(ctx, a1, block + kBlockLookAtPair);
    // The camera takes a2, a3 and seven stack words. Only a2 comes from kViewerDistance, so
    // zooming changes only that value.
    set_reg32(ctx, a2, float_to_bits(MEM_F32(kViewerDistance)));
    set_reg32(ctx, a3, float_to_bits(0.0f));
    const float rest[7] = {150.0f, 0.0f, 0.0f, 40.0f, 0.0f, 0.0f, 1.0f};
    for (uint32_t i = 0; i < 7; i++) MEM_F32(frame.base() + 0x10 + 4 * i) = rest[i];
    call_function(rdram, ctx, kLookAtReflect);

    // The look-at pair is sent in two 16-byte halves. The matrices are then sent as physical
    // addresses, followed by the norm factor and the three light entries.
    render::write_command(rdram, 0xDC08000A, block + kBlockLookAtPair);
    render::write_command(rdram, 0xDC08030A, block + kBlockLookAtPair + 16);
    render::write_command(rdram, 0xDA380007, physical(block + kBlockProjection));
    render::write_command(rdram, 0xDA380005, physical(block + kBlockLookAt));
    render::write_command(rdram, 0xDB0E0000, factor);
    render::write_command(rdram, 0xDB020000, 48);
    render::write_command(rdram, 0xDC08060A, kLight1);
    render::write_command(rdram, 0xDC08090A, kLight2);
    render::write_command(rdram, 0xDC080C0A, kLights);
}

extern "C" void func_8001A40C(uint8_t* rdram, MipsContext* ctx) {
    // The three lists end at index 13, 55 and 96. Going below 0 moves to the last entry of the
    // previous list, and going past the end moves to the first entry of the next list. For
    // example, list 0 at -1 becomes list 2 at 96, and list 1 at 56 becomes list 2 at 0.
    int32_t list = MEM_W(kViewerList), index = MEM_W(kViewerIndex);
    struct Wrap {
        int32_t last, below_list, below_index, above_list;
    };
    constexpr Wrap kWraps[3] = {{13, 2, 96, 1}, {55, 0, 13, 2}, {96, 1, 55, 0}};
    for (int32_t l = 0; l < 3; l++) {
        if (list != l) continue;
        if (index < 0) {
            list = kWraps[l].below_list;
            index = kWraps[l].below_index;
        } else if (index > kWraps[l].last) {
            list = kWraps[l].above_list;
            index = 0;
        }
    }
    MEM_W(kViewerList) = list;
    MEM_W(kViewerIndex) = index;
    const uint32_t entries = MEM_WU(kViewerLists + 4 * static_cast<uint32_t>(list));
    // The model is the first word of the chosen 8-byte entry, returned in v0.
    set_reg32(ctx, v0, MEM_WU(entries + 8 * static_cast<uint32_t>(index)));
}

extern "C" void func_8001A524(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = MEM_WU(kViewerSource);
    MEM_WU(kViewedObject) = object;
    // The source object is reused as the viewed object: it gets kind 6 and the chosen model.
    MEM_BU(object + kObjectKind) = 6;
    func_8001A40C(rdram, ctx);
    MEM_WU(MEM_WU(object + kObjectInstance) + kInstanceModel) = reg32(ctx, v0);
    MEM_BU(kViewerSetUp) = 0;
    MEM_W(kViewerRepeat) = 10;
    const uint32_t anim = MEM_WU(object + kObjectAnim);
    // The animation restarts at frame 0 with a zero blend, and the first three shape words put the
    // model at the origin.
    MEM_H(anim + kAnimA) = 0;
    MEM_H(anim + kAnimB) = 0;
    MEM_W(anim + kAnimBlend) = 0;
    const uint32_t shape = MEM_WU(object + kObjectShape);
    for (uint32_t k = 0; k < 3; k++) MEM_W(shape + 4 * k) = 0;
    MEM_H(shape + 0x50) = 255;
    MEM_H(shape + 0x52) = 255;
}

extern "C" void func_8001A7D8(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t instance = MEM_WU(object + kObjectInstance), shape = MEM_WU(object + kObjectShape);
    // Past the 0x20 bytes of outgoing arguments lie four 64-byte matrices: translation, rotation,
    // an intermediate product and the result.
    StackFrame frame(ctx, 0x20 + 4 * 64);
    const uint32_t t = frame.base() + 0x20, r = t + 64, m1 = r + 64, m = m1 + 64;
    call_floats(rdram, ctx, kFloatTranslation, t, static_cast<float>(MEM_W(shape)),
                static_cast<float>(MEM_W(shape + 4)), static_cast<float>(MEM_W(shape + 8)));
    // The negated turn about z is combined with the translation first. The negated pitch about y
    // is then combined with that result.
    rotation(rdram, ctx, frame.base(), r, static_cast<float>(-MEM_H(instance + kInstanceTurn)), 0.0f, 0.0f, 1.0f);
    product(rdram, ctx, r, t, m1);
    rotation(rdram, ctx, frame.base(), r, static_cast<float>(-MEM_H(instance + kInstancePitch)), 0.0f, 1.0f, 0.0f);
    product(rdram, ctx, r, m1, m);
    // Each frame slot has its own 64-byte fixed-point matrix in the instance, indexed by
    // render::kFrameSlot.
    const uint32_t fixed = instance + kInstanceMatrices + 64 * MEM_WU(render::kFrameSlot);
    set_reg32(ctx, a0, m);
    set_reg32(ctx, a1, fixed);
    call_function(rdram, ctx, kToFixed);
    vantor::open_transform_group(rdram, instance);
    render::write_command(rdram, 0xDA380002, physical(fixed));
}
