// Bubbles, drops and spiralling particles: drops thrown out of a surface and falling back,
// bubbles that rise to the surface, particles that circle while they rise and particles
// that spiral in to a point or out from it. A drop or bubble that reaches the surface or
// the floor ends and leaves a splash there.
#include "common.h"

using namespace game;
using namespace game::fx;
using namespace mips_reg;

namespace {

// Addresses read once from a0 at construction: the object, its shape, the sprite at slot 18, and
// the scratch record that the circle and bubble offsets index.
struct Particle {
    uint8_t* rdram;
    uint32_t object, shape, d, data;

    Particle(uint8_t* r, MipsContext* ctx)
        : rdram(r), object(reg32(ctx, a0)), shape(MEM_WU(object + obj::kShape)), d(MEM_WU(object + obj::kSlot18)),
          data(MEM_WU(object + obj::kScratch)) {}

    bool first() const { return first_frame(rdram, object); }
    int32_t x() const { return MEM_W(shape + s::kX); }
    int32_t y() const { return MEM_W(shape + s::kY); }
    int32_t z() const { return MEM_W(shape + s::kZ); }
    int32_t surface() const { return MEM_W(shape + s::kSurface); }
    int32_t life() const { return half(rdram, shape + s::kLife); }
    int32_t word(uint32_t offset) const { return MEM_W(data + offset); }
    void set_word(uint32_t offset, int32_t value) const { MEM_W(data + offset) = value; }
    void add(uint32_t offset, int32_t delta) const { add_word(rdram, data + offset, delta); }
    void set_alpha(int32_t v) const { set_half(rdram, shape + s::kAlpha, v); }
    // The circling handlers place x and y relative to this centre, so it must be taken on the
    // first frame before the first placement.
    void set_centre() const {
        set_word(circle::kCentreX, x());
        set_word(circle::kCentreY, y());
    }
    // A splash of kind 7 and `type` at the shape's x and y and at `height`, then the end.
    void splash(MipsContext* ctx, int32_t height, uint32_t type) const {
        spawn_at_height(rdram, ctx, shape, static_cast<uint32_t>(height), obj::kind::kEffect, type);
        remove(rdram, object);
    }
};

// The circling bubbles' shared end: the alpha fades with the life below 25, and the bubble
// splashes once the height it is about to reach meets a surface.
void fade_and_surface(const Particle& p, MipsContext* ctx) {
    uint8_t* rdram = p.rdram;
    if (p.life() < 25) {
        // e.g. life 24 gives 240 and life 0 gives 0.
        p.set_alpha(p.life() * 10);
    }
    // A surface of 0 counts as none; z plus the z velocity is added unsigned, so it wraps instead
    // of overflowing.
    if (p.surface() != 0 && static_cast<int32_t>(MEM_WU(p.shape + s::kZ) + MEM_WU(p.shape + s::kVelZ)) >= p.surface()) {
        p.splash(ctx, p.surface(), 3);
    }
}

// The spirals' angle on the first frame: taken from the parent's data record when there is
// one (its first word modulo 3, in quarter turns).
void spiral_angle(const Particle& p) {
    uint8_t* rdram = p.rdram;
    const uint32_t parent = MEM_WU(p.object + obj::kParent);
    // With no parent, or a parent without a record, the angle keeps whatever the scratch word
    // held; e.g. a record word of 7 leaves remainder 1 and an angle of 1024.
    if (parent == 0) {
        return;
    }
    const uint32_t record = MEM_WU(parent + obj::kScratch);
    if (record != 0) {
        p.set_word(circle::kAngle, static_cast<int32_t>(div_s32(MEM_W(record), 3).remainder) * 1024);
    }
}

// The spirals' position: the centre plus the angle's sine and cosine times the radius,
// products that wrap at 32 bits.
void spiral_place(const Particle& p) {
    uint8_t* rdram = p.rdram;
    const uint32_t angle = static_cast<uint32_t>(p.word(circle::kAngle));
    const int32_t radius = p.word(circle::kRadius);
    // The shift by 14 scales the sine-times-radius product back down; the sums are unsigned, so
    // they wrap.
    MEM_W(p.shape + s::kX) = static_cast<int32_t>(static_cast<uint32_t>(p.word(circle::kCentreX)) +
                                                  static_cast<uint32_t>(mul(sine(rdram, angle), radius) >> 14));
    MEM_W(p.shape + s::kY) = static_cast<int32_t>(static_cast<uint32_t>(p.word(circle::kCentreY)) +
                                                  static_cast<uint32_t>(mul(cosine(rdram, angle), radius) >> 14));
}

} // namespace

extern "C" void func_80046CDC(uint8_t* rdram, MipsContext* ctx) {
    const Particle p(rdram, ctx);
    if (p.first()) {
        // The start z becomes the surface, and the drop starts 60 above it, thrown in a random
        // direction with a random upward speed; a start z of 0 records no surface, so that drop
        // never splashes here.
        MEM_W(p.shape + s::kSurface) = p.z();
        add_word(rdram, p.shape + s::kZ, 60);
        const uint32_t r = rand16(rdram, ctx);
        MEM_W(p.shape + s::kVelX) = sine(rdram, r);
        MEM_W(p.shape + s::kVelY) = cosine(rdram, r);
        MEM_WU(p.shape + s::kVelZ) = rand16(rdram, ctx);
        set_half(rdram, p.d + sprite::kSize, 150);
    }
    if (p.surface() != 0 && p.z() < p.surface()) {
        p.splash(ctx, p.surface(), 3);
    }
}

extern "C" void func_80046DC8(uint8_t* rdram, MipsContext* ctx) {
    const Particle p(rdram, ctx);
    if (p.first()) {
        const uint32_t parent = MEM_WU(p.object + obj::kParent);
        if (parent != 0) {
            const uint32_t ps = MEM_WU(parent + obj::kShape);
            // The bubble inherits the parent's three velocity words.
            for (uint32_t k = 0; k < 12; k += 4) {
                MEM_WU(p.shape + s::kVelX + k) = MEM_WU(ps + s::kVelX + k);
            }
        }
        MEM_WU(p.data + bubble::kWobbleX) = rand16(rdram, ctx);
        MEM_WU(p.data + bubble::kWobbleY) = rand16(rdram, ctx);
        p.set_word(bubble::kDivisor, 4);
        p.set_word(bubble::kLevel, 200);
        // t is 8 to 15; it sets the radius, a size of 25t (200 to 375) and a top rise of t * 1024.
        const int32_t t = static_cast<int32_t>((rand16(rdram, ctx) & 7) | 8);
        set_half(rdram, p.shape + s::kRadius, t);
        set_half(rdram, p.d + sprite::kSize, t * 25);
        p.set_word(bubble::kRise, 0);
        p.set_word(bubble::kTopRise, t * 1024);
    }
    if (p.z() >= p.surface()) {
        p.splash(ctx, p.surface(), 3);
        return;
    }
    // The rise grows by 1024 a frame up to t * 1024, e.g. t of 10 climbs 0, 1024, ... 10240 over
    // ten frames, then holds.
    add_word(rdram, p.shape + s::kZ, p.word(bubble::kRise));
    // Both wobble phases advance 255 a frame and add a quarter of their cosine to x and y.
    p.add(bubble::kWobbleX, 255);
    p.add(bubble::kWobbleY, 255);
    const int32_t divisor = p.word(bubble::kDivisor);
    add_word(rdram, p.shape + s::kX,
             static_cast<int32_t>(div_s32(cosine(rdram, MEM_WU(p.data + bubble::kWobbleX)), divisor).quotient));
    add_word(rdram, p.shape + s::kY,
             static_cast<int32_t>(div_s32(cosine(rdram, MEM_WU(p.data + bubble::kWobbleY)), divisor).quotient));
    // The alpha falls 4 a frame from 200: 196 on the first frame, 0 after fifty.
    p.add(bubble::kLevel, -4);
    p.set_alpha(p.word(bubble::kLevel));
    if (p.word(bubble::kRise) < p.word(bubble::kTopRise)) {
        p.add(bubble::kRise, 1024);
    }
}

extern "C" void func_800472DC(uint8_t* rdram, MipsContext* ctx) {
    const Particle p(rdram, ctx);
    if (p.first()) {
        // The width of 10 to 17 goes to both bytes and also sets the z velocity, width * 1024.
        const uint8_t width = static_cast<uint8_t>((rand16(rdram, ctx) & 7) + 10);
        MEM_BU(p.d + sprite::k0x08) = width;
        MEM_BU(p.d + sprite::k0x09) = width;
        p.set_word(circle::kAngle, static_cast<int32_t>(rand16(rdram, ctx) & 0xFFF));
        p.set_centre();
        set_half(rdram, p.shape + s::k0x68, 1);
    }
    MEM_W(p.shape + s::kVelZ) = static_cast<int32_t>(MEM_BU(p.d + sprite::k0x08)) * 1024;
    const uint32_t angle = static_cast<uint32_t>(p.word(circle::kAngle));
    MEM_W(p.shape + s::kX) = p.word(circle::kCentreX) + sine(rdram, angle);
    MEM_W(p.shape + s::kY) = p.word(circle::kCentreY) + cosine(rdram, angle);
    // A step of 256 makes a full circle every 16 frames.
    p.set_word(circle::kAngle, static_cast<int32_t>((angle + 256) & 0xFFF));
    fade_and_surface(p, ctx);
}

extern "C" void func_8004A120(uint8_t* rdram, MipsContext* ctx) {
    const Particle p(rdram, ctx);
    if (p.first()) {
        set_half(rdram, p.d + sprite::kSize, (static_cast<int32_t>(rand16(rdram, ctx) & 7) + 10) * 100);
        p.set_word(circle::kAngle, static_cast<int32_t>(rand16(rdram, ctx) & 0xFFF));
        p.set_centre();
    }
    const int32_t size = half(rdram, p.d + sprite::kSize);
    // size / 100 recovers the 10 to 17 drawn at start, so the same draw gives the same z velocity
    // as in func_800472DC.
    MEM_W(p.shape + s::kVelZ) = static_cast<int32_t>(div_s32(size, 100).quotient) * 1024;
    const uint32_t angle = static_cast<uint32_t>(p.word(circle::kAngle));
    MEM_W(p.shape + s::kX) = p.word(circle::kCentreX) + sine(rdram, angle) / 2;
    MEM_W(p.shape + s::kY) = p.word(circle::kCentreY) + cosine(rdram, angle) / 2;
    p.set_word(circle::kAngle, static_cast<int32_t>((angle + 256) & 0xFFF));
    // The two bytes are redrawn every frame rather than kept from the first.
    MEM_BU(p.d + sprite::k0x08) = static_cast<uint8_t>(rand_below(rdram, ctx, 6) + 17);
    MEM_BU(p.d + sprite::k0x09) = static_cast<uint8_t>(rand_below(rdram, ctx, 6) + 17);
    fade_and_surface(p, ctx);
}

extern "C" void func_80047430(uint8_t* rdram, MipsContext* ctx) {
    const Particle p(rdram, ctx);
    if (p.first()) {
        p.set_word(circle::kAngle, static_cast<int32_t>(rand16(rdram, ctx) & 0xFFF));
        p.set_centre();
        // Life starts at 10 plus a rand_below(10) draw; below 6 the alpha is life * 50, e.g. 5
        // gives 250. Nothing here removes it.
        set_half(rdram, p.shape + s::kLife, rand_below(rdram, ctx, 10) + 10);
    }
    MEM_W(p.shape + s::kVelZ) = 0x2000;
    const uint32_t angle = static_cast<uint32_t>(p.word(circle::kAngle));
    MEM_W(p.shape + s::kX) = p.word(circle::kCentreX) + sine(rdram, angle);
    MEM_W(p.shape + s::kY) = p.word(circle::kCentreY) + cosine(rdram, angle);
    p.set_word(circle::kAngle, static_cast<int32_t>((angle + 256) & 0xFFF));
    if (p.life() < 6) {
        p.set_alpha(p.life() * 50);
    }
}

extern "C" void func_8004A8AC(uint8_t* rdram, MipsContext* ctx) {
    const Particle p(rdram, ctx);
    const bool first = p.first();
    if (first) {
        p.set_word(circle::kAngle, static_cast<int32_t>(rand16(rdram, ctx) & 0xFFF));
        p.set_centre();
        set_half(rdram, p.shape + s::k0x68, 1);
    }
    const uint32_t angle = static_cast<uint32_t>(p.word(circle::kAngle));
    // Four times the radius and a step of 128: a full circle in 32 frames.
    MEM_W(p.shape + s::kX) = p.word(circle::kCentreX) + 4 * sine(rdram, angle);
    MEM_W(p.shape + s::kY) = p.word(circle::kCentreY) + 4 * cosine(rdram, angle);
    p.set_word(circle::kAngle, static_cast<int32_t>((angle + 128) & 0xFFF));
    // Set after placement; a life already under 8 overrides it in the same call.
    if (first) {
        p.set_alpha(128);
    }
    // This handler counts its own life down and removes itself at 0; below 8 the alpha is life *
    // 16, e.g. 7 gives 112.
    add_half(rdram, p.shape + s::kLife, -1);
    if (p.life() < 8) {
        p.set_alpha(p.life() * 16);
    }
    if (p.life() == 0) {
        remove(rdram, p.object);
    }
    // The size grows 300 a frame until it is at least 3000.
    if (half(rdram, p.d + sprite::kSize) < 3000) {
        add_half(rdram, p.d + sprite::kSize, 300);
    }
    MEM_W(p.shape + s::kVelZ) = 0x7800;
}

extern "C" void func_800490F0(uint8_t* rdram, MipsContext* ctx) {
    const Particle p(rdram, ctx);
    const int32_t floor = MEM_W(p.shape + s::kFloor);
    // The floor is checked before the surface; each splashes with type 40 at the level it reached.
    if (p.z() <= floor) {
        p.splash(ctx, floor, 40);
    }
    if (p.z() <= p.surface()) {
        p.splash(ctx, p.surface(), 40);
    }
}

extern "C" void func_800496F8(uint8_t* rdram, MipsContext* ctx) {
    const Particle p(rdram, ctx);
    if (p.first()) {
        // Starts 0x32000 up and 0x32000 out and closes both by the same step, so radius and height
        // reach the centre together after the life's frames, e.g. life 50 gives 204800 / 50 = 4096
        // a step.
        add_word(rdram, p.shape + s::kZ, 0x32000);
        spiral_angle(p);
        p.set_word(circle::kRadius, 0x32000);
        p.set_centre();
        // A creator's life of 1 is 0 by now (the common update ran first): steps of 0
        // rather than a division by zero.
        const int32_t life = p.life();
        const int32_t step = life == 0 ? 0 : static_cast<int32_t>(div_s32(0x32000, life).quotient);
        p.set_word(circle::kRadiusStep, step);
        p.set_word(circle::kFallStep, step);
        p.set_alpha(0);
    }
    spiral_place(p);
    p.add(circle::kAngle, 100);
    add_word(rdram, p.shape + s::kZ, -p.word(circle::kFallStep));
    p.add(circle::kRadius, -p.word(circle::kRadiusStep));
    // The alpha rises 10 a frame from 0; the radius is held at 0 once a last step overshoots.
    add_half(rdram, p.shape + s::kAlpha, 10);
    if (p.word(circle::kRadius) < 0) {
        p.set_word(circle::kRadius, 0);
    }
}

extern "C" void func_800498AC(uint8_t* rdram, MipsContext* ctx) {
    const Particle p(rdram, ctx);
    if (p.first()) {
        // The spiral out starts at the centre and, each frame, grows the radius by 0x2800, climbs
        // the same amount and fades by 10.
        spiral_angle(p);
        p.set_word(circle::kRadius, 0);
        p.set_centre();
    }
    spiral_place(p);
    p.add(circle::kAngle, 100);
    add_word(rdram, p.shape + s::kZ, 0x2800);
    add_half(rdram, p.shape + s::kAlpha, -10);
    p.add(circle::kRadius, 0x2800);
}
