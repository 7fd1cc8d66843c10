// Fixed views of the screens outside play (screen-space and perspective), the level's
// backdrop model, model draw requests by table or address with their matrix ring, and
// the model draw shared with the object drawing, with its cached vertex blocks.
#include <game/draw/functions.h>

#include <game/render/functions.h>

#include <vantor/display_list_patches.h>

#include <initializer_list>

using namespace game;
using namespace game::draw;
using namespace mips_reg;

namespace {

constexpr uint32_t kDepthClearToColour = 0x800034EC, kModelState = 0x8000085C;
constexpr uint32_t kOrtho = 0x800350A0, kPerspective = 0x800353A0, kLookAt = 0x80034AE8, kPlace = 0x80035748;
constexpr uint32_t kCycleType = 0x8002389C, kTextureLut = 0x80023E24, kAlphaCompare = 0x80023924;
constexpr uint32_t kDepthSource = 0x800238E0, kRenderMode = 0x80023968, kCombiner = 0x800239CC;
constexpr uint32_t kTexturePerspective = 0x80023858, kVertexStream = 0x80024480;
constexpr uint32_t kMakeResident = 0x8001A5B4, kPose = 0x8001CB00, kInterpret = 0x8001D68C, kCountVertices = 0x8001D5A8;
constexpr uint32_t kAllocate = 0x80004388, kRetag = 0x8000442C;

// Its address is the perspective call's second argument. Its halfword then becomes the data of the
// 0xDB0E0000 command.
constexpr uint32_t kNormalisation = 0x800B8620; // halfword
constexpr uint32_t kBackdropMatrices = 0x801CD530, kModelMatrices = 0x801C3D20;
// The index into a ring of 310 matrices of 64 bytes each. After entry 309 it wraps to 0, so an
// entry is reused only after 310 more placements.
constexpr uint32_t kRingIndex = 0x80090E20;
constexpr uint32_t kRingSize = 310;
constexpr uint32_t kModelScale = 0x801C3B98, kSpecialRender = 0x8012AC68, kEnvAlpha = 0x801CD8D4;
constexpr uint32_t kModelTables = 0x8008B168, kGameState = 0x8009AD58;
constexpr uint32_t kBackdropHeight = 0x80132018, kBackdropAngle = 0x8012AB60;
constexpr uint32_t kStepCounter = 0x800A3444;
constexpr uint32_t kTextureData = 0x8012AAF4, kTextureTableWord = 0x801321B8;
constexpr uint32_t kStaging = 0x801C8C40;
// These are the same heap tags as the model code's vertex blocks (179) and vertex-block tables
// (180).
constexpr uint8_t kPartTag = 179, kTableTag = 180;

// A model record and an object record built in a stack frame for one draw.
constexpr uint32_t kFrameSize = 0x108, kModelAt = 0x20, kObjectAt = 0xC8;

uint32_t fbits(float f) {
    return float_to_bits(f);
}

// Fills a0 onward in order, so it is only used with four arguments or fewer.
void call(uint8_t* rdram, MipsContext* ctx, uint32_t addr, std::initializer_list<uint32_t> args) {
    int reg = a0;
    for (uint32_t value : args) set_reg32(ctx, reg++, value);
    call_function(rdram, ctx, addr);
}

// A call with more than four arguments: the rest go at sp + 0x10 onward.
void call_stack(uint8_t* rdram, MipsContext* ctx, uint32_t addr, std::initializer_list<uint32_t> args) {
    // The frame's 0x38 bytes hold the 16-byte home area plus ten stack words. The look-at call's
    // eleven arguments need seven of those words. The frame lasts until the call returns.
    StackFrame frame(ctx, 0x38);
    int i = 0;
    for (uint32_t value : args) {
        if (i < 4) {
            set_reg32(ctx, a0 + i, value);
        } else {
            MEM_WU(frame.base() + 0x10 + 4 * static_cast<uint32_t>(i - 4)) = value;
        }
        i++;
    }
    call_function(rdram, ctx, addr);
}

uint32_t physical(uint32_t addr) {
    // Turns a KSEG0 address into the physical one that commands carry, so 0x801C3D20 becomes
    // 0x001C3D20.
    return addr - 0x80000000u;
}

uint32_t state_models(uint8_t* rdram) {
    // A word per game state, each pointing at a table of model-data words indexed by key.
    return MEM_WU(kModelTables + 4 * MEM_WU(kGameState));
}

// Fills the stack frame's model and object records: model data `data`, part 0.
uint32_t temporary_object(uint8_t* rdram, const StackFrame& frame, uint32_t data) {
    // The model record gets its data at +0x0C and stream 0 at +0x9F. The object gets no animation
    // state at +0x10 and the model at +0x2C. Both records live only as long as the caller's frame.
    const uint32_t model = frame.base() + kModelAt, object = frame.base() + kObjectAt;
    MEM_WU(model + 0x0C) = data;
    MEM_BU(model + 0x9F) = 0;
    MEM_WU(object + 0x10) = 0;
    MEM_WU(object + 0x2C) = model;
    return object;
}

void draw_model(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t flags) {
    call(rdram, ctx, 0x8001C0FC, {object, flags});
}

// The projection, the look-at and the four commands that apply them to view v.
void fixed_view(uint8_t* rdram, MipsContext* ctx, bool perspective) {
    const uint32_t block = MEM_WU(render::kMatrixBlock), v = MEM_WU(render::kCurrentView);
    // Each view has its own matrices. For view 1 these are look-at +0x180, projection +0x200 and
    // reflection +0x260 from the block.
    const uint32_t look_at = block + 0x140 + 64 * v, projection = block + 0x1C0 + 64 * v;
    const uint32_t reflection = block + 0x240 + 32 * v;
    if (perspective) {
        call_stack(rdram, ctx, kPerspective,
                   {projection, kNormalisation, fbits(52.0f), 0x3FAAAAAB, fbits(50.0f), fbits(2048.0f), fbits(1.0f)});
    } else {
        call_stack(rdram, ctx, kOrtho,
                   {projection, fbits(-160.0f), fbits(160.0f), fbits(-120.0f), fbits(120.0f), fbits(0.0f),
                    fbits(4096.0f), fbits(1.0f)});
    }
    // The eye is at z 300, looking at the origin, with +Y up.
    call_stack(rdram, ctx, kLookAt,
               {look_at, reflection, fbits(0.0f), fbits(0.0f), fbits(300.0f), fbits(0.0f), fbits(0.0f), fbits(0.0f),
                fbits(0.0f), fbits(1.0f), fbits(0.0f)});
    // The reflection's two 16-byte halves go first, then the projection, then the look-at matrix.
    render::write_command(rdram, 0xDC08000A, reflection);
    render::write_command(rdram, 0xDC08030A, reflection + 16);
    render::write_command(rdram, 0xDA380007, physical(projection));
    render::write_command(rdram, 0xDA380005, physical(look_at));
    if (perspective) render::write_command(rdram, 0xDB0E0000, MEM_HU(kNormalisation));
    call(rdram, ctx, kModelState, {});
}

uint32_t quarter(int32_t pixels) {
    // Pixels become quarter pixels, so a left edge of 16 gives 64. Each value keeps 12 bits when
    // it is packed.
    return static_cast<uint32_t>(trunc_w(static_cast<float>(pixels) * 4.0f));
}

} // namespace

extern "C" void func_80000914(uint8_t* rdram, MipsContext* ctx) {
    call(rdram, ctx, kDepthClearToColour, {});
    fixed_view(rdram, ctx, false);
}

extern "C" void func_80000AA0(uint8_t* rdram, MipsContext* ctx) {
    fixed_view(rdram, ctx, true);
}

extern "C" void func_80000548(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t i = reg32(ctx, a0);
    // No backdrop is drawn when there are two views.
    if (MEM_W(render::kViewCount) == 2) return;
    const int32_t s = MEM_B(MEM_WU(kRegionsWord) + kRegionSize * i + region::kBackdrop);

    render::write_command(
        rdram, 0xED000000 | (quarter(MEM_W(kBackdropLeft)) << 12 & 0xFFF000) | (quarter(MEM_W(kBackdropTop)) & 0xFFF),
        (quarter(MEM_W(kBackdropRight)) << 12 & 0xFFF000) | (quarter(MEM_W(kBackdropBottom)) & 0xFFF));
    render::write_command(rdram, 0xD9C0F9FB, 0);
    render::write_command(rdram, 0xD9FFFFFF, 0x00200404);
    call(rdram, ctx, kCycleType, {0});
    call(rdram, ctx, kTextureLut, {0x8000});
    call(rdram, ctx, kAlphaCompare, {0});
    call(rdram, ctx, kDepthSource, {0});
    call(rdram, ctx, kRenderMode, {0x0C084000, 0x03024000});
    call(rdram, ctx, kCombiner, {9});

    StackFrame frame(ctx, kFrameSize);
    const uint32_t object = temporary_object(rdram, frame, MEM_WU(state_models(rdram) + 4 * static_cast<uint32_t>(s)));
    const uint32_t room = MEM_WU(kRoomsWord) + kRoomSize * i;
    const int32_t h = MEM_H(room + 0x38);
    float height = 0.0f;
    // With viewer z 204800 (200 units) and a room height of 104, the height is (200 - 104) / 48 =
    // 2. A height of 0 leaves it at 0.
    if (h != 0) {
        const float z = static_cast<float>(MEM_W(MEM_WU(kViewerWord) + 8));
        height = (z * (1.0f / 1024.0f) - static_cast<float>(h)) / 48.0f;
    }
    MEM_F32(kBackdropHeight) = height;
    const uint32_t b = MEM_BU(room + 0x3E);
    // Below 128 the byte gives a fixed angle in 1/4096 turns, so 32 gives 1024, which is 90
    // degrees. From 128 upward the low seven bits are a speed. Byte 136 gives speed 8, so the
    // angle equals the step counter and makes one turn per 4096 steps.
    const int32_t a =
        b < 128 ? static_cast<int32_t>(b * 32) : (static_cast<int32_t>(b & 0x7F) * MEM_W(kStepCounter)) >> 3;
    MEM_F32(kBackdropAngle) = static_cast<float>(a) * 360.0f * (1.0f / 4096.0f);
    // The backdrop transform is placed before the model is drawn. The 0xD8380002 command after the
    // draw then removes it again before the group is closed.
    func_80000450(rdram, ctx);
    draw_model(rdram, ctx, object, 8);
    render::write_command(rdram, 0xD8380002, 0x40);
    vantor::close_transform_group(rdram);
}

extern "C" void func_80000450(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t viewer = MEM_WU(kViewerWord);
    // Each frame slot has its own 64-byte matrix at kBackdropMatrices.
    const uint32_t slot = 64 * MEM_WU(render::kFrameSlot);
    // The backdrop sits at half scale and follows the viewer at half its position. The height set
    // by the caller is taken off z before halving.
    const float x = static_cast<float>(MEM_W(viewer)) / 1024.0f * 0.5f;
    const float y = static_cast<float>(MEM_W(viewer + 4)) / 1024.0f / 2.0f;
    const float z = (static_cast<float>(MEM_W(viewer + 8)) / 1024.0f - MEM_F32(kBackdropHeight)) / 2.0f;
    call_stack(rdram, ctx, kPlace,
               {kBackdropMatrices + slot, fbits(0.0f), fbits(0.0f), MEM_WU(kBackdropAngle), fbits(0.5f), fbits(x),
                fbits(y), fbits(z)});
    vantor::open_transform_group(rdram, kBackdropMatrices);
    render::write_command(rdram, 0xDA380002, physical(kBackdropMatrices) + slot);
}

extern "C" void func_80000FB0(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t sp = sp_of(ctx);
    // The key is the sixth stack argument. It picks the model data from the current state's table,
    // which becomes the sixth argument of the forwarded call.
    const int32_t key = MEM_W(sp + 0x14);
    vantor::set_tracked_object_key(rdram, key);
    call_stack(rdram, ctx, 0x80000F18,
               {reg32(ctx, a0), reg32(ctx, a1), reg32(ctx, a2), reg32(ctx, a3), MEM_WU(sp + 0x10),
                MEM_WU(state_models(rdram) + 4 * static_cast<uint32_t>(key))});
}

extern "C" void func_80000F18(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t sp = sp_of(ctx);
    const uint32_t x = reg32(ctx, a0), y = reg32(ctx, a1), ay = reg32(ctx, a2), ax = reg32(ctx, a3);
    const uint32_t az = MEM_WU(sp + 0x10), data = MEM_WU(sp + 0x14);
    StackFrame frame(ctx, kFrameSize);
    const uint32_t object = temporary_object(rdram, frame, data);
    set_reg32(ctx, a0, x);
    set_reg32(ctx, a1, y);
    set_reg32(ctx, a2, ay);
    set_reg32(ctx, a3, ax);
    // The callee reads its fifth argument at its sp + 0x10, which is this frame's base.
    MEM_WU(frame.base() + 0x10) = az;
    call_function(rdram, ctx, 0x80000C4C);
    uint32_t flags;
    // Special rendering draws with flags 4. Otherwise the flags are 1 when the environment alpha
    // is 255, and 2 for any other alpha.
    if (MEM_BU(kSpecialRender) != 0) {
        call(rdram, ctx, kRenderMode, {0xC8000000, 0x1049D8});
        call(rdram, ctx, kTextureLut, {0});
        flags = 4;
    } else {
        call(rdram, ctx, kTexturePerspective, {0x80000});
        flags = MEM_BU(kEnvAlpha) == 255 ? 1 : 2;
    }
    draw_model(rdram, ctx, object, flags);
}

extern "C" void func_80000C4C(uint8_t* rdram, MipsContext* ctx) {
    const int32_t x = reg32s(ctx, a0), y = reg32s(ctx, a1);
    const int32_t ay = reg32s(ctx, a2), ax = reg32s(ctx, a3), az = MEM_W(sp_of(ctx) + 0x10);
    vantor::set_tracked_object_position(rdram, x, y);
    const uint32_t n = MEM_WU(kRingIndex);
    const uint32_t matrix = kModelMatrices + 64 * n;
    // The rotations go in as ax, ay, az, with the shared scale word. The position is x and y in
    // whole units, with z fixed at 0.
    call_stack(rdram, ctx, kPlace,
               {matrix, fbits(static_cast<float>(ax)), fbits(static_cast<float>(ay)), fbits(static_cast<float>(az)),
                MEM_WU(kModelScale), fbits(static_cast<float>(x) * (1.0f / 1024.0f)),
                fbits(static_cast<float>(y) * (1.0f / 1024.0f)), fbits(0.0f)});
    vantor::begin_tracked_object_group(rdram);
    render::write_command(rdram, 0xDA380003, physical(matrix));
    // The index wraps at 310, so 309 is followed by 0.
    MEM_WU(kRingIndex) = n + 1 >= kRingSize ? 0 : n + 1;
}

extern "C" void func_8001C0FC(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    uint32_t flags = reg32(ctx, a1);
    const uint32_t model = MEM_WU(object + 0x2C);
    const uint32_t data = MEM_WU(model + 0x0C);
    const uint32_t k = MEM_BU(model + 0x9F);
    // The model must be resident first, because the parts address at data + 4 is read right after.
    call(rdram, ctx, kMakeResident, {data});
    const uint32_t parts = MEM_WU(data + 0x04);
    // Header halfwords are 8-byte unit offsets from the resident copy, so a halfword of 3 means
    // parts + 24.
    auto at = [&](uint32_t offset) { return parts + 8 * static_cast<uint32_t>(MEM_H(parts + offset)); };
    MEM_WU(kTextureData) = at(0);
    MEM_WU(kTextureTableWord) = at(2);
    const uint32_t part = at(4 + 2 * k);

    // When the frame count is not 1, the model is animated. It is posed into the staging buffer
    // and interpreted on every call.
    if (MEM_BU(parts + 0x16) != 1) {
        call(rdram, ctx, kPose, {object, 0xFFFFFFFF});
        call(rdram, ctx, kInterpret, {part, kStaging, flags, model});
        return;
    }
    const uint32_t table_handle = parts + 0x28;
    // The table of six vertex-block handles (24 bytes) is allocated and zeroed once. Later calls
    // only retag it.
    if (MEM_WU(table_handle) != 0) {
        call(rdram, ctx, kRetag, {table_handle, kTableTag});
    } else {
        call(rdram, ctx, kAllocate, {table_handle, 24, kTableTag});
        for (uint32_t i = 0; i < 24; i += 4) MEM_WU(MEM_WU(table_handle) + i) = 0;
    }
    const uint32_t slot = MEM_WU(table_handle) + 4 * k;
    // A stream whose block already exists skips the pose and adds 0x10 to the interpreter's flags.
    // A new block gets 16 bytes per vertex counted in the stream.
    if (MEM_WU(slot) != 0) {
        call(rdram, ctx, kRetag, {slot, kPartTag});
        flags |= 0x10;
    } else {
        call(rdram, ctx, kCountVertices, {part});
        const uint32_t count = reg32(ctx, v0);
        call(rdram, ctx, kAllocate, {slot, count * 16, kPartTag});
        call(rdram, ctx, kPose, {object, 0xFFFFFFFF});
    }
    const uint32_t saved = MEM_WU(render::kVertexCursor);
    // The vertex cursor points into the block during interpretation. The saved cursor is restored
    // before the second vertex-stream call, so later drawing continues where it was.
    MEM_WU(render::kVertexCursor) = MEM_WU(slot);
    call(rdram, ctx, kVertexStream, {});
    call(rdram, ctx, kInterpret, {part, kStaging, flags, model});
    MEM_WU(render::kVertexCursor) = saved;
    call(rdram, ctx, kVertexStream, {});
}

extern "C" void func_80000DCC(uint8_t* rdram, MipsContext* ctx) {
    const uint8_t flag = static_cast<uint8_t>(reg32(ctx, a0));
    // The flag is also returned in v0.
    MEM_BU(kSpecialRender) = flag;
    set_reg32(ctx, v0, flag);
}
