// Waypoint followers: a follower travels stretch by stretch along a graph of placed
// waypoints, speeding up and slowing down, steering its angles towards the waypoint's, runs
// the waypoint's arrival actions, waits there and leaves on one of its links. One variant
// drives the view's focus point.
#include "devices.h"

#include <algorithm>

using namespace game;
using namespace game::props;
using namespace game::props::dev;
using namespace mips_reg;

namespace {

// Sound id that func_80061650 plays when param B of the params it is given is 1 or 2.
constexpr int32_t kStopSound = 810;
// Factor used when neither the waypoint's param A nor an earlier waypoint has set one.
constexpr int32_t kDefaultFactor = 79;
// kSpeedStep is the change per frame for stop-and-go followers. kBrakeStep comes off the speed
// when the object named by the follower's own link 2 is closer than kBrakeDistance and the speed
// is above kBrakeAbove; for example, 700 becomes 598.
constexpr int32_t kSpeedStep = 51, kBrakeStep = 102, kBrakeAbove = 614, kBrakeDistance = 600;
// Speeds are in 1/1024 units: k = speed * factor >> 10. So speed 1024 with factor 79 gives k = 79,
// and speed 512 gives 39. Plain followers are clamped to this range; kMaxSpeed also caps
// stop-and-go acceleration.
constexpr int32_t kMinSpeed = 307, kMaxSpeed = 1024;
// Bit of the waypoint's options that, in relative mode, rotates the target's x,y by the follower's
// heading before the offset is added.
constexpr uint32_t kOptionTurned = 0x0004;
// Value of byte E2 that makes func_80061688 ramp speed up or down by word D0.
constexpr uint8_t kStopAndGo = 1;

// Types of followers with behaviour of their own.
constexpr uint8_t kPlain = 0, kSteered1 = 88, kSteered2 = 119, kView = 120, kWobbly = 121;

// The path record pointer is read without a check, so every follower object is expected to have
// one.
uint32_t path_of(uint8_t* rdram, uint32_t object) {
    return MEM_WU(object + obj::kSlot30);
}
int32_t placement_count(uint8_t* rdram) {
    return MEM_W(MEM_WU(place::kResource) + place::kCountWord);
}
// A link names a waypoint when it is an entry index of the table.
bool link_set(uint8_t* rdram, int32_t link) {
    // Rejects -1 and any index at or past the count. With 40 entries, 39 is a waypoint and 40 is
    // not.
    return link >= 0 && link < placement_count(rdram);
}

// Passes the follower's own placement params, not the waypoint's, so the stop sound depends on the
// follower's param B.
void wait_ended(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, MEM_WU(object + obj::kPlacement));
    func_80061650(rdram, ctx);
}

// The three arrival actions of the waypoint's params.
void run_actions(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t params) {
    // Each action is two halfwords: a code at the slot and its argument two bytes later. The three
    // slots run in this order.
    for (const uint32_t at : {pp::kParamC, pp::kCounter, pp::kDormancy}) {
        const int32_t code = MEM_H(params + at);
        const int32_t arg = MEM_H(params + at + 2);
        // Code 13 stops the object's sounds, 12 plays one, and 14 does both. The stop comes first
        // so it does not cut the sound 14 starts.
        if (code == 13 || code == 14) {
            stop_sounds_with(rdram, ctx, object, 255);
        }
        if (code == 12 || code == 14) {
            // The argument indexes a table of sound-id words with no range check.
            sound_for(rdram, ctx, MEM_WU(kActionSounds + 4 * static_cast<uint32_t>(arg)), object);
        }
    }
}

// The next waypoint among the links of W: link 0, or one of the set links after it.
int32_t choose(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t w) {
    // Kind and type pick one of three rules: plain pieces, view pieces, and everything else.
    const uint8_t kind = MEM_BU(object + obj::kKind), type = MEM_BU(object + obj::kType);
    const int32_t link0 = link_of(rdram, w, 0);
    // Links 3, 2, 1 are tried in that order. The first set link for which the kOnDemandAbsent call
    // returns 0 wins; otherwise link 0.
    if (kind == obj::kind::kPiece && type == kPlain) {
        for (const uint32_t k : {3u, 2u, 1u}) {
            const int32_t link = link_of(rdram, w, k);
            if (link_set(rdram, link) && call1(rdram, ctx, kOnDemandAbsent, static_cast<uint32_t>(link)) == 0) {
                return link;
            }
        }
        return link0;
    }
    // Link 1 becomes the focus object, links 2 and 3 are each passed to kActivate with (link, 1,
    // 0, 0), and the path itself always continues on link 0.
    if (kind == obj::kind::kPiece && type == kView) {
        const int32_t link1 = link_of(rdram, w, 1);
        if (link_set(rdram, link1)) {
            MEM_WU(kFocusObject) = entry_object(rdram, ctx, link1);
        }
        for (const uint32_t k : {2u, 3u}) {
            const int32_t link = link_of(rdram, w, k);
            if (link_set(rdram, link)) {
                set_reg32(ctx, a0, static_cast<uint32_t>(link));
                set_reg32(ctx, a1, 1);
                set_reg32(ctx, a2, 0);
                set_reg32(ctx, a3, 0);
                call_function(rdram, ctx, kActivate);
            }
        }
        return link0;
    }
    // Only the links that name a waypoint take part, whatever gaps the data leave.
    int32_t choices[4] = {link0, 0, 0, 0};
    // Link 0 is already known to be set by func_8006215C. For links {5, -1, 9, 40} with 40
    // entries, choices is {5, 9} and n = 2.
    int32_t n = 1;
    for (uint32_t k = 1; k < 4; k++) {
        const int32_t link = link_of(rdram, w, k);
        if (link_set(rdram, link)) {
            choices[n++] = link;
        }
    }
    // Index drawn from rand_below(n), so every set link has a chance of being picked.
    return choices[rand_below(rdram, ctx, n)];
}

} // namespace

// a0 is the object and a1 a params block. Only param B values 1 and 2 make a sound; any other
// value does nothing.
extern "C" void func_80061650(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), params = reg32(ctx, a1);
    const int32_t b = MEM_H(params + pp::kParamB);
    if (b == 1 || b == 2) {
        sound_for(rdram, ctx, kStopSound, object);
    }
}

// a0 path record, a1 object. Snaps the shape's position to the stretch end (three words) and the
// pose's three angles to the end angles.
extern "C" void func_80062120(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t p = reg32(ctx, a0), object = reg32(ctx, a1);
    const uint32_t shape = shape_of(rdram, object), pose = pose_of(rdram, object);
    for (uint32_t i = 0; i < 3; i++) {
        MEM_W(shape + s::kX + 4 * i) = MEM_W(p + path::kEnd + 4 * i);
        MEM_H(pose + po::kRoll + 2 * i) = MEM_H(p + path::kEndAngles + 2 * i);
    }
}

// Prepares a stretch on path record a0 after its start and end are set. The direction is end minus
// start, handed to func_8005D180 with the same address in a0 and a1.
extern "C" void func_8006278C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t p = reg32(ctx, a0);
    for (uint32_t i = 0; i < 3; i++) {
        MEM_WU(p + path::kDirection + 4 * i) = MEM_WU(p + path::kEnd + 4 * i) - MEM_WU(p + path::kStart + 4 * i);
    }
    set_reg32(ctx, a0, p + path::kDirection);
    set_reg32(ctx, a1, p + path::kDirection);
    func_8005D180(rdram, ctx);
    // Resets the previous distance so the first frame of the new stretch is not compared with the
    // old stretch's distance.
    MEM_W(p + path::kPrevDistance) = path::kFreshDistance;
    for (uint32_t i = 0; i < 3; i++) {
        // Wraps each turn into -2047..2048 on a 4096-step circle. Start 4000 to end 100 gives
        // (100-4000)&0xFFF = 196, a short turn forward; start 100 to end 4000 gives 3900, which
        // becomes -196.
        int32_t d = (MEM_H(p + path::kEndAngles + 2 * i) - MEM_H(p + path::kStartAngles + 2 * i)) & 0xFFF;
        if (d > 2048) {
            d -= 4096;
        }
        MEM_H(p + path::kAngleDiffs + 2 * i) = static_cast<int16_t>(d);
    }
}

// Advances path record a0 of object a1 to its next waypoint. It reads the links of the current
// waypoint's placement, moves end to start, chooses the next waypoint, computes the new end, reads
// its params and calls func_8006278C.
extern "C" void func_8006215C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t p = reg32(ctx, a0), object = reg32(ctx, a1);
    const uint32_t shape = shape_of(rdram, object), pose = pose_of(rdram, object);
    const uint32_t current = entry_object(rdram, ctx, MEM_H(p + path::kCurrent));
    if (current == 0) {
        return; // the waypoint has no object to read links from: the follower stays put
    }
    const uint32_t w = MEM_WU(current + obj::kPlacement);
    for (uint32_t i = 0; i < 3; i++) {
        // The start position is the shape's actual position, not the previous end, so any
        // overshoot becomes part of the new stretch.
        MEM_H(p + path::kStartAngles + 2 * i) = MEM_H(p + path::kEndAngles + 2 * i);
        MEM_W(p + path::kStart + 4 * i) = MEM_W(shape + s::kX + 4 * i);
    }
    // A current waypoint with no link 0 ends the path. kCurrent is left unchanged and no new
    // stretch is set up.
    if (!link_set(rdram, link_of(rdram, w, 0))) {
        // The end of the path: the follower keeps where it is as its home.
        const uint32_t creature = MEM_WU(object + obj::kCreature);
        if (creature != 0) {
            for (uint32_t i = 0; i < 3; i++) {
                MEM_W(creature + obj::creature::kHome + 4 * i) = MEM_W(shape + s::kX + 4 * i);
            }
        }
        const uint32_t own = MEM_WU(object + obj::kPlacement);
        if (own != 0) {
            // Clears the two low flag bits and the arrange option of the follower's own placement.
            MEM_HU(own + pp::kFlags) = static_cast<uint16_t>(MEM_HU(own + pp::kFlags) & ~0x0003u);
            MEM_HU(own + pp::kOptions) = static_cast<uint16_t>(MEM_HU(own + pp::kOptions) & ~place::option::kArrange);
        }
        return;
    }
    const int32_t next = choose(rdram, ctx, object, w);
    MEM_H(p + path::kCurrent) = static_cast<int16_t>(next);

    const uint32_t target = entry_object(rdram, ctx, next);
    if (target == 0) {
        return; // no object for the chosen waypoint: no stretch is set up
    }
    const uint32_t home = MEM_WU(target + obj::kHome);
    // In absolute mode the end is the target's home position, with its angles at home + 0x0C,
    // taken as they are.
    if ((MEM_WU(p + path::kFlags) & path::kRelative) == 0) {
        for (uint32_t i = 0; i < 3; i++) {
            MEM_W(p + path::kEnd + 4 * i) = MEM_W(home + 4 * i);
            MEM_H(p + path::kEndAngles + 2 * i) = MEM_H(home + 0x0C + 2 * i);
        }
    } else {
        // In relative mode the offsets are added per axis. x,y are either taken directly or first
        // rotated; z (index 2) is handled after the branch.
        if ((MEM_HU(w + pp::kOptions) & kOptionTurned) == 0) {
            for (uint32_t i = 0; i < 2; i++) {
                MEM_WU(p + path::kEnd + 4 * i) = MEM_WU(home + 4 * i) + MEM_WU(p + path::kOffset + 4 * i);
            }
        } else {
            // func_800603A4 gets the heading and home x,y dropped by 10 bits and writes two words
            // into the frame. These are shifted back up 10 bits, so the low 10 bits of x,y are
            // lost.
            StackFrame frame(ctx, 0x20);
            const uint32_t turned = frame.base() + 0x10;
            set_reg32(ctx, a0, turned);
            set_reg32(ctx, a1, static_cast<uint32_t>(MEM_H(pose + po::kHeading)));
            set_reg32(ctx, a2, static_cast<uint32_t>(MEM_W(home) >> 10));
            set_reg32(ctx, a3, static_cast<uint32_t>(MEM_W(home + 4) >> 10));
            func_800603A4(rdram, ctx);
            for (uint32_t i = 0; i < 2; i++) {
                MEM_WU(p + path::kEnd + 4 * i) = (MEM_WU(turned + 4 * i) << 10) + MEM_WU(p + path::kOffset + 4 * i);
            }
        }
        MEM_WU(p + path::kEnd + 8) = MEM_WU(home + 8) + MEM_WU(p + path::kOffset + 8);
        for (uint32_t i = 0; i < 3; i++) {
            MEM_H(p + path::kEndAngles + 2 * i) =
                static_cast<int16_t>(MEM_H(home + 0x0C + 2 * i) + MEM_H(p + path::kAngleOffset + 2 * i));
        }
    }
    // A nonzero param A replaces the factor; zero keeps the factor of the previous stretch.
    const int32_t a = MEM_H(w + pp::kParamA);
    if (a != 0) {
        MEM_H(p + path::kFactor) = static_cast<int16_t>(a);
    }
    // kPhase takes param C, the same halfword run_actions reads as the first action code.
    MEM_H(p + path::kPhase) = MEM_H(w + pp::kParamC);
    if (MEM_H(p + path::kFactor) == 0) {
        MEM_H(p + path::kFactor) = kDefaultFactor;
    }
    // Param B sets the wait only when no wait is pending.
    if (MEM_H(p + path::kWait) == 0) {
        MEM_H(p + path::kWait) = MEM_H(w + pp::kParamB);
    }
    // Called last, so the direction and angle differences use the new start and end.
    set_reg32(ctx, a0, p);
    func_8006278C(rdram, ctx);
}

// Per-frame step: a0 object, a1 shape, a2 pose. v0 is 1 only on a frame where a waypoint was left
// with no wait; otherwise it is 0.
extern "C" void func_80061688(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0), shape = reg32(ctx, a1), pose = reg32(ctx, a2);
    const uint32_t p = path_of(rdram, object);
    const uint8_t type = MEM_BU(object + obj::kType), kind = MEM_BU(object + obj::kKind);
    const uint32_t own = MEM_WU(object + obj::kPlacement);

    // While waiting the follower stands still. With a wait of 3, the counter goes 2, 1, 0 and the
    // stop sound plays on the third frame.
    int32_t wait = MEM_H(p + path::kWait);
    if (wait > 0) {
        MEM_H(p + path::kWait) = static_cast<int16_t>(--wait);
        if (wait == 0) {
            wait_ended(rdram, ctx, object);
        }
        set_vel(rdram, shape, 0, 0, 0);
        set_reg32(ctx, v0, 0);
        return;
    }

    int32_t speed = MEM_H(p + path::kSpeed);
    // Stop-and-go followers brake by 51 down to 0 while word D0 is nonzero and accelerate by 51 up
    // to 1024 otherwise.
    if (MEM_BU(object + obj::kByteE2) == kStopAndGo) {
        speed = MEM_W(object + obj::kWordD0) != 0 ? std::max(speed - kSpeedStep, 0)
                                                  : std::min(speed + kSpeedStep, kMaxSpeed);
    }
    // k = speed * factor >> 10 scales the direction; each velocity axis is direction * k / 10.
    const int32_t k = mul(speed, MEM_H(p + path::kFactor)) >> 10;
    int32_t vel[3];
    for (uint32_t i = 0; i < 3; i++) {
        vel[i] = quot(mul(MEM_W(p + path::kDirection + 4 * i), k), 10);
    }

    // Distance at which the waypoint counts as reached.
    int32_t arrival = 32;
    if (type == kWobbly) {
        // The scratch record holds three phases, seeded once. The first seed is odd and grows by
        // 16 per frame, so it stays nonzero and the seeding never repeats.
        const uint32_t r = MEM_WU(object + obj::kScratch);
        if (MEM_W(r) == 0) {
            MEM_W(r) = 2 * rand_below(rdram, ctx, 4096) + 1;
            MEM_W(r + 4) = rand_below(rdram, ctx, 4096);
            MEM_W(r + 8) = rand_below(rdram, ctx, 4096);
        }
        const uint32_t old2 = MEM_WU(r + 8);
        // The phases advance 16, 32 and 64 per frame. old2 + 64 equals p2, so all three wobble
        // terms use the new phases.
        const uint32_t p0 = MEM_WU(r) + 16, p1 = MEM_WU(r + 4) + 32, p2 = old2 + 64;
        MEM_WU(r) = p0;
        MEM_WU(r + 4) = p1;
        MEM_WU(r + 8) = p2;
        vel[0] = add(vel[0], mul(cosine(rdram, p0), cosine(rdram, old2 + 64)) >> 16);
        vel[1] = add(vel[1], mul(sine(rdram, p1), cosine(rdram, p0)) >> 16);
        vel[2] = add(vel[2], cosine(rdram, p2) >> 3);
        // Wobbly followers are forced into stop-and-go every frame, and their larger arrival
        // radius of 200 makes up for the wobble.
        MEM_BU(object + obj::kByteE2) = kStopAndGo;
        arrival = 200;
    }
    // Velocity is set before braking and distance correction, so those speed changes show only
    // from the next frame.
    set_vel(rdram, shape, vel[0], vel[1], vel[2]);

    if (own != 0) {
        const int32_t brake = link_of(rdram, own, 2);
        if (brake != -1) {
            const uint32_t other = entry_object(rdram, ctx, brake);
            const uint32_t at = other == 0 ? 0 : shape_of(rdram, other);
            if (at != 0 && distance(rdram, ctx, shape, at) < kBrakeDistance && speed > kBrakeAbove) {
                speed -= kBrakeStep;
            }
        }
    }

    // Steered types move at a rate of diff*speed>>10 divided by 8, but snap to the full remaining
    // angle within 64 units. Others always use /32. The remaining angle is not wrapped.
    const bool steered = type == kSteered1 || type == kSteered2;
    for (uint32_t i = 0; i < 3; i++) {
        const int32_t current = MEM_H(pose + po::kRoll + 2 * i);
        const int32_t end = MEM_H(p + path::kEndAngles + 2 * i);
        const int32_t diff = MEM_H(p + path::kAngleDiffs + 2 * i);
        const int32_t scaled = mul(diff, speed) >> 10;
        int32_t rate;
        if (steered) {
            rate = (end - current > 64 || end - current < -64) ? quot(scaled, 8) : end - current;
        } else {
            rate = quot(scaled, 32);
        }
        MEM_H(pose + po::kRateRoll + 2 * i) = static_cast<int16_t>(rate);
    }

    const int32_t d = distance(rdram, ctx, shape, p + path::kEnd);
    // Plain followers, unless holding in stop-and-go with D0 == 1, adjust speed by clamp(d-256,
    // ±256)/4. At d = 100 the change is -39; at d ≥ 512 it is +64. The speed is then kept within
    // 307..1024.
    if (type == kPlain && !(MEM_BU(object + obj::kByteE2) == kStopAndGo && MEM_W(object + obj::kWordD0) == 1)) {
        speed += quot(std::clamp(d - 256, -256, 256), 4);
        speed = std::clamp(speed, kMinSpeed, kMaxSpeed);
    }
    MEM_H(p + path::kSpeed) = static_cast<int16_t>(speed);

    // A distance that grew since last frame means the end was passed. This counts as arrival for
    // everything except pieces and wobbly followers.
    const bool grew = d > MEM_W(p + path::kPrevDistance) && kind != obj::kind::kPiece && type != kWobbly;
    uint32_t reached = 0;
    // The actions run for the waypoint just reached, before func_8006215C moves kCurrent on. A
    // wait set there is counted down at the top of later frames.
    if (d < arrival || grew) {
        const uint32_t here = entry_object(rdram, ctx, MEM_H(p + path::kCurrent));
        if (here != 0) {
            run_actions(rdram, ctx, object, MEM_WU(here + obj::kPlacement));
        }
        set_reg32(ctx, a0, p);
        set_reg32(ctx, a1, object);
        func_8006215C(rdram, ctx);
        if (MEM_H(p + path::kWait) == 0) {
            wait_ended(rdram, ctx, object);
            reached = 1;
        }
    } else {
        // The previous distance is stored only while travelling; on arrival func_8006278C may
        // reset it.
        MEM_W(p + path::kPrevDistance) = d;
    }

    // The focus point eases towards the focus object's position by 1/33 of the gap on x and 1/20
    // on y and z. A gap of 330 on x moves it 10.
    if (type == kView) {
        const uint32_t focus = MEM_WU(kFocusObject);
        const uint32_t at = focus == 0 ? 0 : shape_of(rdram, focus);
        if (at != 0) {
            for (uint32_t i = 0; i < 3; i++) {
                const int32_t f = MEM_W(kFocusPoint + 4 * i);
                // The gap is taken in unsigned arithmetic so a wrap does not overflow a signed
                // subtraction.
                const int32_t gap = static_cast<int32_t>(MEM_WU(at + 4 * i) - static_cast<uint32_t>(f));
                MEM_W(kFocusPoint + 4 * i) = add(f, quot(gap, i == 0 ? 33 : 20));
            }
        }
        view_update(rdram, ctx, 4, shape, MEM_WU(obj::kPlayer1), kFocusPoint);
    }
    set_reg32(ctx, v0, reached);
}
