// Weather: the particle ring's reset, its per-step movement and spawning, and the drawn
// frame's flash and streaks.
#include <game/weather/functions.h>

#include <vantor/display_list_patches.h>

#include <initializer_list>

using namespace game;
using namespace game::weather;
using namespace mips_reg;

namespace {

// Neighbours of other areas.
constexpr uint32_t kFill = 0x80009848;
constexpr uint32_t kRandom = 0x8005D3B0;
constexpr uint32_t kRandomBelow = 0x8005D3E8;
constexpr uint32_t kSoundAt = 0x8005D978;
constexpr uint32_t kSine = 0x80035CF0;
constexpr uint32_t kCosine = 0x80033D10;
constexpr uint32_t kCycleType = 0x8002389C;
constexpr uint32_t kCombiner = 0x800239CC;
constexpr uint32_t kTextureLut = 0x80023E24;
constexpr uint32_t kAlphaCompare = 0x80023924;
constexpr uint32_t kDepthSource = 0x800238E0;
constexpr uint32_t kPerspective = 0x80023858;
constexpr uint32_t kRenderMode = 0x80023968;
constexpr uint32_t kTriangles = 0x800244AC;
constexpr uint32_t kGroupId = 0x80001960;
// Base of three consecutive flash sound ids, 314 to 316, picked by a random number below 3.
constexpr int32_t kFlashSound = 314;

// Loads the arguments into a0, a1 and on in order, runs the routine at addr, and returns v0
// whether or not the caller uses it.
uint32_t call_at(uint8_t* rdram, MipsContext* ctx, uint32_t addr, std::initializer_list<uint32_t> args) {
    int reg = a0;
    for (uint32_t value : args) set_reg32(ctx, reg++, value);
    get_function(addr)(rdram, ctx);
    return reg32(ctx, v0);
}

// The index wraps at 4096 entries, so k = 5000 reads entry 904; the cosine reads 1024 entries
// further on, a quarter of the table.
int32_t sine(uint8_t* rdram, uint32_t k) {
    return MEM_H(kSineTable + 2 * (k & 4095));
}
int32_t cosine(uint8_t* rdram, uint32_t k) {
    return sine(rdram, k + 1024);
}

// The argument goes in f12 and the result comes back in f0.
float float_call(uint8_t* rdram, MipsContext* ctx, uint32_t addr, float x) {
    set_freg(ctx, 12, x);
    get_function(addr)(rdram, ctx);
    return freg(ctx, 0);
}

// Uses func_8000C458's convention: the first point in f12 and f14, the second point's floats as
// raw bits in a2 and a3.
float squared_distance(uint8_t* rdram, MipsContext* ctx, float x1, float y1, float x2, float y2) {
    set_freg(ctx, 12, x1);
    set_freg(ctx, 14, y1);
    set_reg32(ctx, a2, float_to_bits(x2));
    set_reg32(ctx, a3, float_to_bits(y2));
    func_8000C458(rdram, ctx);
    return freg(ctx, 0);
}

// Whether the level has weather to run: a type, one player, and a spawn count. A record
// with d = 0 could neither divide n nor end the first update's passes: no weather.
bool weather_on(uint8_t* rdram) {
    // The player word must be exactly 1; the type byte may be any nonzero value, negative
    // included.
    return MEM_B(kType) != 0 && MEM_W(kPlayers) == 1 && MEM_HU(kSpawn) != 0;
}

// One streak corner: a position and a colour with alpha.
struct Vertex {
    float x, y, z;
    uint8_t r, g, b, a;
};

// Writes a 16-byte vertex. The position is truncated to halfwords at +0, +2 and +4, +6 is left as
// it was, +8 and +10 are zeroed, and the colour goes at +12 to +15. It returns the address of the
// next vertex.
uint32_t write_vertex(uint8_t* rdram, uint32_t at, const Vertex& v) {
    MEM_H(at + 0) = static_cast<int16_t>(trunc_w(v.x));
    MEM_H(at + 2) = static_cast<int16_t>(trunc_w(v.y));
    MEM_H(at + 4) = static_cast<int16_t>(trunc_w(v.z));
    MEM_HU(at + 8) = 0;
    MEM_HU(at + 10) = 0;
    MEM_BU(at + 12) = v.r;
    MEM_BU(at + 13) = v.g;
    MEM_BU(at + 14) = v.b;
    MEM_BU(at + 15) = v.a;
    return at + 16;
}

} // namespace

// Clears the particles and the weather state.
extern "C" void func_80000FFC(uint8_t* rdram, MipsContext* ctx) {
    // Fill takes (address, byte value, byte count); 6144 bytes is 512 particles of 12.
    call_at(rdram, ctx, kFill, {kParticles, 0, kParticleBytes});
    MEM_WU(kLap) = 0;
    MEM_WU(kSpawnIndex) = 0;
    // 0xFF reads as -1 through the signed flash byte: no flash running.
    MEM_BU(kFlash) = 0xFF;
}

// Moves the particles with the wind and spawns new ones; after a reset, passes go on
// until the ring has been filled once.
extern "C" void func_80001040(uint8_t* rdram, MipsContext* ctx) {
    if (!weather_on(rdram)) return;
    const int32_t n = MEM_H(kCount);
    const int32_t d = MEM_HU(kSpawn);
    // q is the number of passes one lap of the ring takes; new particles are set back by q wind
    // steps.
    const int32_t q = div_s32(n, d).quotient;
    const uint32_t a = MEM_HU(kAngle);
    const int32_t s = MEM_HU(kSpeed);
    // The integer division truncates before the float conversion; with a table entry of 11585 and
    // s = 1228, dx is 1157.
    const float dx = static_cast<float>((sine(rdram, a) * s) / 12288);
    const float dz = static_cast<float>((cosine(rdram, a) * s) / 12288);
    const float fq = static_cast<float>(q);
    // Always runs at least one pass and repeats while the lap count is zero. After a reset it
    // therefore runs until the spawn index wraps once; n = 100 and d = 10 take ten passes.
    do {
        for (int32_t k = 0; k < n; k++) {
            const uint32_t p = kParticles + kParticleSize * static_cast<uint32_t>(k);
            MEM_F32(p + 0) = MEM_F32(p + 0) + dx;
            MEM_F32(p + 8) = MEM_F32(p + 8) + dz;
        }
        for (int32_t j = 0; j < d; j++) {
            // The index advances before use, so the first spawn after a reset fills slot 1 and
            // slot 0 is filled at the wrap, which also counts a lap.
            int32_t index = MEM_W(kSpawnIndex) + 1;
            if (index >= n) {
                index = 0;
                MEM_WU(kLap) += 1;
            }
            MEM_W(kSpawnIndex) = index;
            // A random table angle of 0 to 4095 and a radius of 0 to 2047.
            const uint32_t r1 = call_at(rdram, ctx, kRandom, {}) & 0xFFF;
            const int32_t r2 = static_cast<int32_t>(call_at(rdram, ctx, kRandom, {}) & 0x7FF);
            const int32_t x = (sine(rdram, r1) * r2) / 16384;
            const int32_t y = (cosine(rdram, r1) * r2) / 16384;
            const uint32_t p = kParticles + kParticleSize * static_cast<uint32_t>(index);
            // Backed off by q wind steps, so a particle reaches its spawn ring point after q more
            // passes. Spawns in one pass are spaced 32 apart in z by their batch position j.
            MEM_F32(p + 0) = static_cast<float>(x) - dx * fq;
            MEM_F32(p + 4) = static_cast<float>(y);
            MEM_F32(p + 8) = static_cast<float>(32 * j) - dz * fq;
        }
    } while (MEM_WU(kLap) == 0);
}

// Counts a running flash down or starts one, then writes one streak per drawn particle.
extern "C" void func_8000134C(uint8_t* rdram, MipsContext* ctx) {
    // With any player count but 1 nothing runs, not even the flash countdown.
    if (MEM_W(kPlayers) != 1) return;
    // A record with d = 0 counts as no weather here too.
    const int8_t type = MEM_HU(kSpawn) != 0 ? MEM_B(kType) : int8_t{0};
    const int8_t flash = MEM_B(kFlash);
    // Counts 4 down to 0, then to -1. A new flash can start only on a frame that begins at -1,
    // which gives 4, 3, 2, 1, 0, -1, 4.
    if (flash >= 0) {
        MEM_B(kFlash) = static_cast<int8_t>(flash - 1);
    } else if (type == 1 && MEM_HU(kChance) != 0 && call_at(rdram, ctx, kRandomBelow, {MEM_HU(kChance)}) == 0 &&
               MEM_BU(kFlashBlock) == 0 && MEM_BU(kPause) == 0) {
        MEM_B(kFlash) = 4;
        const uint32_t r = call_at(rdram, ctx, kRandomBelow, {3});
        // The sound is 314 plus a random 0 to 2, placed at the followed object's word.
        call_at(rdram, ctx, kSoundAt, {kFlashSound + r, MEM_WU(kFollowedWord)});
    }
    // The flash has been handled by now even with no weather; only a nonzero type goes on to draw.
    if (type == 0) return;

    // Writes two commands as four words at the list cursor and moves the cursor on by 16.
    uint32_t cursor = MEM_WU(kListCursor);
    MEM_WU(cursor) = 0xD9C0F9FB;
    MEM_WU(cursor + 4) = 0;
    MEM_WU(cursor + 8) = 0xD9FFFFFF;
    MEM_WU(cursor + 12) = 0x00200005;
    MEM_WU(kListCursor) = cursor + 16;
    // Sets the render state in a fixed order; every call but the render mode takes one argument.
    call_at(rdram, ctx, kCycleType, {0});
    call_at(rdram, ctx, kCombiner, {9});
    call_at(rdram, ctx, kTextureLut, {0x8000});
    call_at(rdram, ctx, kAlphaCompare, {0});
    call_at(rdram, ctx, kDepthSource, {0});
    call_at(rdram, ctx, kPerspective, {0x80000});
    call_at(rdram, ctx, kRenderMode, {0x404A50, 0x104A50});

    const uint32_t a = MEM_HU(kAngle);
    const int32_t u = MEM_HU(kLength);
    // With a table entry of 16384 at angle 0 and u = 1, sdx is 0 and sdz is 2.
    const float sdx = static_cast<float>((sine(rdram, a) * u) / 8192);
    const float sdz = static_cast<float>((cosine(rdram, a) * u) / 8192);

    const float heading = MEM_F32(MEM_WU(kPlayerDataWord) + 0x88);
    // Adds 90 to the heading in degrees and divides by the stored degrees per radian, giving the
    // direction sideways to the heading.
    const float h = static_cast<float>(static_cast<double>(heading + 90.0f) / MEM_D(kDegreesPerRadian));
    // hs and hc offset the streak's two base corners 5 units to either side.
    const float hs = float_call(rdram, ctx, kSine, h) * 5.0f;
    const float hc = float_call(rdram, ctx, kCosine, h) * 5.0f;

    const uint32_t viewer = MEM_WU(kViewerWord);
    // The viewer's x and y are fixed-point words with 1024 units per 1.
    const float vx = static_cast<float>(MEM_W(viewer + 0)) / 1024.0f;
    const float vy = static_cast<float>(MEM_W(viewer + 4)) / 1024.0f;

    // t stays 0 for type 1, which never filters particles by distance.
    float rx, ry, rz, t = 0.0f;
    if (type == 1) {
        const uint32_t o = MEM_WU(kFollowedWord);
        rx = static_cast<float>(MEM_W(o + 0)) / 1024.0f;
        ry = static_cast<float>(MEM_W(o + 4)) / 1024.0f;
        // A nonzero byte at +0x5B takes the height from +0x38 rather than +0x34.
        rz = static_cast<float>(MEM_W(o + (MEM_BU(o + 0x5B) != 0 ? 0x38 : 0x34))) / 1024.0f;
    } else {
        // Four corners at a stride of 12, starting 8 bytes into the quad record. The reference
        // point is their mean x and y with their lowest z, and t is its squared distance from the
        // viewer.
        const uint32_t quad = MEM_WU(kQuadWord) + 8;
        float sx = 0.0f, sy = 0.0f;
        int32_t low = MEM_W(quad + 8);
        for (uint32_t i = 0; i < 4; i++) {
            sx += static_cast<float>(MEM_W(quad + 12 * i));
            sy += static_cast<float>(MEM_W(quad + 12 * i + 4));
            if (MEM_W(quad + 12 * i + 8) < low) low = MEM_W(quad + 12 * i + 8);
        }
        rx = sx / 4.0f;
        ry = sy / 4.0f;
        rz = static_cast<float>(low);
        t = squared_distance(rdram, ctx, vx, vy, rx, ry);
    }

    const int32_t n = MEM_H(kCount);
    uint32_t vertex = MEM_WU(kVertexCursor);
    int32_t triangles = 0;
    for (int32_t k = 0; k < n; k++) {
        const uint32_t p = kParticles + kParticleSize * static_cast<uint32_t>(k);
        const float px = rx + MEM_F32(p + 0);
        const float py = ry + MEM_F32(p + 4);
        const float pz = rz - MEM_F32(p + 8);
        // Leaves out particles strictly nearer the viewer than the reference point; an equal
        // distance is drawn.
        if (type != 1 && t > squared_distance(rdram, ctx, vx, vy, px, py)) continue;
        // The tip sits at the particle, dark with alpha 0. The two base corners are moved along
        // the streak and to either side by ±(hs, hc), lighter with alpha 128.
        vertex = write_vertex(rdram, vertex, {px, py, pz, 16, 16, 32, 0});
        vertex = write_vertex(rdram, vertex, {px + hs + sdx, py + hc, pz - sdz, 192, 192, 255, 128});
        vertex = write_vertex(rdram, vertex, {px - hs + sdx, py - hc, pz - sdz, 192, 192, 255, 128});
        // The cursor is stored after each particle, not once at the end.
        MEM_WU(kVertexCursor) = vertex;
        triangles++;
    }
    vantor::set_pending_group_id(rdram, kGroupId);
    // The count is the number of particles drawn, which may be 0.
    call_at(rdram, ctx, kTriangles, {static_cast<uint32_t>(triangles)});
}

// f12 = x1, f14 = y1, a2 = x2 and a3 = y2 as float bits: f0 = (y1 - y2)^2 + (x1 - x2)^2.
extern "C" void func_8000C458(uint8_t*, MipsContext* ctx) {
    const float x1 = freg(ctx, 12), y1 = freg(ctx, 14);
    const float x2 = bits_to_float(reg32(ctx, a2)), y2 = bits_to_float(reg32(ctx, a3));
    const float dy = y1 - y2;
    const float dx = x1 - x2;
    set_freg(ctx, 0, dy * dy + dx * dx);
}
