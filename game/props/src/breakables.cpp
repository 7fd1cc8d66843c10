// Breakables: whole until the collision or contact code marks them broken, then recorded in
// their flag bit and replaced by a shatter, which throws up to eight pieces over four frames.
// Pieces fly, tumble and bounce three times losing a fifth of their rise each time, then
// fade; pieces of set 13 sway down like leaves and vanish when they land.
#include "flying.h"

using namespace game;
using namespace game::props;
using namespace mips_reg;

namespace {

// The whole breakable checks its flag bit once, then waits for its byte at obj::kByteE2 to leave
// 255. When it does, it spawns a shatter tagged with set 14, copies its heading across and records
// its flag. The shatter lives four frames and calls the piece spawner on each one. The spawner
// reads two model slots of the set's record per call and spawns a piece for each nonzero model.
// Each piece takes its set, material and look from the shatter, picks its launch on its first
// frame, and then uses its state halfword at 0x68 as the count of bounces left.
constexpr uint32_t kPieceModels = 0x800955A8;   // 32-byte records: eight model words per set
// Indexed by the shatter's set halfword, four bytes per set.
constexpr uint32_t kShatterSounds = 0x800957C8; // signed words by set, 0 = none
constexpr uint32_t kFlagNumber = 0x1A;          // placement record halfword: the breakable's flag bit
constexpr uint8_t kWhole = 255;
constexpr int32_t kLeaves = 13, kBreakableSet = 14;

// Piece data record.
namespace piece {
constexpr uint32_t kSway = 0x00, kRise = 0x04, kTumble = 0x08, kBaseX = 0x0C, kBaseY = 0x10, kSet = 0x14;
}

struct Speed {
    int32_t horizontal, vertical;
};
// Percent multipliers chosen by the material byte at shape 0x5D: horizontal for the X and Y
// launch, vertical for the rise. Any other material keeps 100 for both.
Speed material_speed(uint8_t material) {
    switch (material) {
    case 21: return {125, 125};
    case 22:
    case 30: return {150, 150};
    case 29: return {100, 50};
    case 37:
    case 64: return {150, 100};
    default: return {100, 100};
    }
}

// Multiplies first, then divides by 100 and keeps the quotient: -1000 at 150 percent gives -1500.
int32_t scale_percent(int32_t v, int32_t percent) {
    return static_cast<int32_t>(div_s32(mul(v, percent), 100).quotient);
}

} // namespace

extern "C" void func_80052B38(uint8_t* rdram, MipsContext* ctx) {
    const Self o(rdram, ctx);
    // The flag number is read only when it is needed (the placement record of the object).
    auto flag_number = [&] { return static_cast<uint32_t>(MEM_HU(MEM_WU(o.object + obj::kPlacement) + kFlagNumber)); };
    // If the flag number is nonzero and its bit already reads set, the object broke earlier and is
    // removed without being shown. Flag number 0 skips the check.
    if (first_frame(rdram, o.object)) {
        const uint32_t b = flag_number();
        if (b != 0) {
            set_reg32(ctx, a0, b);
            func_8005F01C(rdram, ctx);
            if (reg32(ctx, v0) != 0) {
                remove(rdram, o.object);
                return;
            }
        }
        // 255 marks the object whole; any other value written here later triggers the break below.
        MEM_BU(o.object + obj::kByteE2) = kWhole;
    }
    if (MEM_BU(o.object + obj::kByteE2) != kWhole) {
        // The shatter is raised by the object's radius. If it cannot be spawned, the object stays
        // and the break is retried next frame, and the flag is recorded again.
        const uint32_t shatter =
            spawn_raised(rdram, ctx, o.shape, half(rdram, o.shape + s::kRadius), obj::kind::kPiece, 165);
        if (shatter != 0) {
            set_half(rdram, shape_of(rdram, shatter) + s::k0x68, kBreakableSet);
            MEM_H(pose_of(rdram, shatter) + po::kHeading) = MEM_H(o.pose + po::kHeading);
            remove(rdram, o.object);
        }
        set_reg32(ctx, a0, flag_number());
        func_8005EFF8(rdram, ctx);
    }
}

extern "C" void func_80052A60(uint8_t* rdram, MipsContext* ctx) {
    const Self o(rdram, ctx);
    if (first_frame(rdram, o.object)) {
        const int32_t v = half(rdram, o.shape + s::k0x68);
        // Set 14, which the breakable writes, is the only set that gets no effect 36.
        if (v != kBreakableSet) {
            spawn_at(rdram, ctx, o.shape, obj::kind::kEffect, 36);
        }
        // Life 4 gives four spawning frames (life 4, 3, 2, 1); on the fifth, life has fallen to 0
        // and the shatter is removed.
        set_half(rdram, o.shape + s::kLife, 4);
        const uint32_t sound = MEM_WU(kShatterSounds + 4 * static_cast<uint32_t>(v));
        if (sound != 0) {
            sound_for(rdram, ctx, sound, o.object);
        }
        sound_for(rdram, ctx, 16, o.object);
    }
    if (half(rdram, o.shape + s::kLife) < 1) {
        remove(rdram, o.object);
    } else {
        set_reg32(ctx, a0, o.object);
        set_reg32(ctx, a1, o.shape);
        set_reg32(ctx, a2, o.pose);
        // The set is passed as the byte at offset 1 within the set halfword.
        set_reg32(ctx, a3, MEM_BU(o.shape + s::k0x68 + 1));
        func_8005247C(rdram, ctx);
    }
    add_half(rdram, o.shape + s::kLife, -1);
}

// Spawns up to two pieces per call, from slots 2a-2 and 2a-1 of the set's eight-word record, where
// a is the absolute life. Life 4 uses slots 6 and 7 and life 1 uses slots 0 and 1, so four calls
// cover all eight. A zero model or a failed spawn just skips that slot.
extern "C" void func_8005247C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t shape = reg32(ctx, a1), pose = reg32(ctx, a2);
    const uint32_t v = reg32(ctx, a3) & 0xFF;
    const int32_t counter = half(rdram, shape + s::kLife);
    const int32_t a = counter < 0 ? -counter : counter;
    for (int32_t k = 2; k >= 1; k--) {
        const uint8_t i = static_cast<uint8_t>(2 * a - k);
        const uint32_t model = MEM_WU(kPieceModels + 32 * v + 4 * i);
        if (model == 0) {
            continue;
        }
        const uint32_t p = spawn_raised(rdram, ctx, shape, half(rdram, shape + s::kCentre), obj::kind::kPiece, 136);
        if (p == 0) {
            continue;
        }
        const uint32_t pp = pose_of(rdram, p), ps = shape_of(rdram, p);
        // Each piece's heading is the shatter's plus 682 per slot, so slot 7 adds 4774.
        set_half(rdram, pp + po::kHeading, half(rdram, pose + po::kHeading) + 682 * i);
        MEM_WU(pp + po::kModel) = model;
        set_half(rdram, ps + s::k0x68, static_cast<int32_t>(v));
        MEM_BU(ps + s::k0x5D) = MEM_BU(shape + s::k0x5D);
        MEM_BU(pp + po::kLook) = MEM_BU(pose + po::kLook);
    }
}

extern "C" void func_800525F4(uint8_t* rdram, MipsContext* ctx) {
    const Self o(rdram, ctx);
    if (first_frame(rdram, o.object)) {
        const int32_t v = half(rdram, o.shape + s::k0x68);
        MEM_W(o.data + piece::kSet) = v;
        // The base rise is 51200 plus up to 6143. The horizontal launch is half the negated sine
        // and cosine of the heading, plus up to nine hundredths more.
        MEM_W(o.shape + s::kVelZ) = rand_below(rdram, ctx, 6144) + 51200;
        const uint32_t h = static_cast<uint32_t>(half(rdram, o.pose + po::kHeading));
        int32_t vy = -cosine(rdram, h) / 2;
        int32_t vx = -sine(rdram, h) / 2;
        vy += -mul(cosine(rdram, h), rand_below(rdram, ctx, 10)) / 100;
        vx += -mul(sine(rdram, h), rand_below(rdram, ctx, 10)) / 100;
        const Speed speed = material_speed(MEM_BU(o.shape + s::k0x5D));
        vx = scale_percent(vx, speed.horizontal);
        vy = scale_percent(vy, speed.horizontal);
        int32_t vz = scale_percent(MEM_W(o.shape + s::kVelZ), speed.vertical);
        // Leaf pieces keep a quarter of their X speed only. They start downward at 81920 to 83968
        // and have flag bits 0x404 cleared.
        if (v == kLeaves) {
            vx = vx / 4;
            vz = -(rand_below(rdram, ctx, 3) * 1024 + 81920);
            MEM_WU(o.object + obj::kFlags) = MEM_WU(o.object + obj::kFlags) & ~0x404u;
        }
        MEM_W(o.shape + s::kVelX) = vx;
        MEM_W(o.shape + s::kVelY) = vy;
        MEM_W(o.shape + s::kVelZ) = vz;
        MEM_W(o.data + piece::kBaseX) = vx;
        MEM_W(o.data + piece::kBaseY) = vy;
        MEM_W(o.data + piece::kRise) = vz;
        // Sway phase starts in 0 to 4094 and tumble at 75 to 149 per frame. State 3 is the number
        // of bounces left, and life 100 is the frames until the fade.
        MEM_WU(o.data + piece::kSway) = rand16(rdram, ctx) % 4095;
        MEM_W(o.data + piece::kTumble) = rand_below(rdram, ctx, 75) + 75;
        set_half(rdram, o.shape + s::k0x68, 3);
        set_half(rdram, o.shape + s::kLife, 100);
    }
    const bool leaves = MEM_W(o.data + piece::kSet) == kLeaves;
    add_half(rdram, o.pose + po::kPitch, -MEM_W(o.data + piece::kTumble));
    // Leaves add the same cosine of the advancing sway to both base speeds, so they drift to and
    // fro along a diagonal. Other pieces get their base speeds back each frame.
    if (leaves) {
        add_word(rdram, o.data + piece::kSway, 128);
        const int32_t sway = cosine(rdram, MEM_WU(o.data + piece::kSway));
        MEM_W(o.shape + s::kVelX) = add(sway, MEM_W(o.data + piece::kBaseX));
        MEM_W(o.shape + s::kVelY) = add(sway, MEM_W(o.data + piece::kBaseY));
    } else {
        MEM_W(o.shape + s::kVelX) = MEM_W(o.data + piece::kBaseX);
        MEM_W(o.shape + s::kVelY) = MEM_W(o.data + piece::kBaseY);
    }
    // State 0 comes from life running out or from the third bounce. It starts a fade of 32 alpha
    // per frame: from 255 it runs 223, 191 ... 31, and the piece is removed on the seventh frame.
    add_half(rdram, o.shape + s::kLife, -1);
    if (half(rdram, o.shape + s::kLife) == 0) {
        set_half(rdram, o.shape + s::k0x68, 0);
    }
    if (half(rdram, o.shape + s::k0x68) == 0) {
        const uint16_t alpha = static_cast<uint16_t>(MEM_HU(o.shape + s::kAlpha) - 32);
        MEM_HU(o.shape + s::kAlpha) = alpha;
        if (alpha < 32) {
            remove(rdram, o.object);
        }
    } else if (MEM_BU(o.shape + s::k0x5A) != 0) {
        if (leaves) {
            remove(rdram, o.object);
        } else {
            // Each landing keeps four fifths of the rise, so 51200 becomes 40960, 32768, then
            // 26214. The states step 3, 2, 1, 0, so the fade starts on the frame after the third
            // bounce.
            const int32_t rise = static_cast<int32_t>(div_s32(mul(MEM_W(o.data + piece::kRise), 4), 5).quotient);
            MEM_W(o.data + piece::kRise) = rise;
            MEM_W(o.shape + s::kVelZ) = rise;
            MEM_BU(o.shape + s::k0x5A) = 0;
            add_half(rdram, o.shape + s::k0x68, -1);
        }
    }
}
