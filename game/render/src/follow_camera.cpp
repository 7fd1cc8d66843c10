// The follow camera: the distance and elevation band from the regions of the player and
// the eye, turning on request, the elevation band and distance-factor tests, the search
// for a clear view among five candidate eyes, then the eye step: the wall push of the eye
// goal, the damped eye spring, the camera heading and the look-target easing.
#include <game/render/functions.h>
#include <game/render/scene.h>
#include <game/world/functions.h>

#include <algorithm>
#include <bit>
#include <cmath>

using namespace game;
using namespace game::render;
using namespace game::render::camera;
using namespace mips_reg;

namespace {

// Computes the follow camera's eye goal for one camera and then moves the eye toward it.
// func_8000D98C takes the player shape, eye shape and camera in a0 to a2, along with the current
// view record. It derives heading and elevation from last frame's eye goal around a target above
// the player, applies turning, and uses line-of-sight tests to settle the distance factor and pick
// an eye goal before calling func_8000D604. candidate puts the sine of heading on x and the cosine
// on y, and elevation is measured from straight up, so the two arc-tangent calls are fed in that
// order. func_8000D604 pushes the goal out of walls, runs the eye spring, recomputes the camera
// heading and eases the look target.
constexpr uint32_t kShapeCentre = 0x24, kShapeRegion = 0x4E, kShapeVelocity = 0x18, kShapeCeiling = 0x5B;
constexpr uint32_t kRegionCameraDistance = 0x08, kRegionCameraBand = 0x0A;
constexpr uint32_t kRecDistance = 0x00, kRecUpper = 0x04, kRecLower = 0x08, kRecFactor = 0x0C;
constexpr uint32_t kRecFactorGoal = 0x10, kRecClearFrames = 0x14, kRecStill = 0x18;

struct V3 {
    float x, y, z;
};

double d64(uint8_t* rdram, uint32_t addr) {
    return std::bit_cast<double>(MEM_D(addr));
}

float unary(uint8_t* rdram, MipsContext* ctx, uint32_t fn, float x) {
    set_freg(ctx, 12, x);
    call_function(rdram, ctx, fn);
    return freg(ctx, 0);
}

// y goes in f12 and x in f14, both as doubles; the result comes from f0.
double arc_tangent(uint8_t* rdram, MipsContext* ctx, double y, double x) {
    ctx->f[12].d = y;
    ctx->f[14].d = x;
    call_function(rdram, ctx, kArcTangent2);
    return ctx->f[0].d;
}

void write_v3(uint8_t* rdram, uint32_t addr, V3 v) {
    MEM_F32(addr) = v.x;
    MEM_F32(addr + 4) = v.y;
    MEM_F32(addr + 8) = v.z;
}

// The eye at heading h, elevation e and distance d from the target.
V3 candidate(uint8_t* rdram, MipsContext* ctx, V3 t, float h, float e, float d) {
    const float sh = unary(rdram, ctx, kSine, h), ch = unary(rdram, ctx, kCosine, h);
    const float se = unary(rdram, ctx, kSine, e), ce = unary(rdram, ctx, kCosine, e);
    return {t.x + d * (sh * se), t.y + d * (ch * se), t.z + d * ce};
}

// The hit fraction of the line of sight from c to the target.
float sight(uint8_t* rdram, MipsContext* ctx, V3 c, V3 t) {
    StackFrame frame(ctx, 0x38);
    const uint32_t start = frame.base() + 0x18, vector = frame.base() + 0x24;
    write_v3(rdram, start, c);
    write_v3(rdram, vector, {t.x - c.x, t.y - c.y, t.z - c.z});
    set_reg32(ctx, a0, start);
    set_reg32(ctx, a1, vector);
    call_function(rdram, ctx, kLineOfSightFn);
    return freg(ctx, 0);
}

// Moves value part of the way to `to`: from 800 toward 1200 at a rate of 0.1 gives 840.
float ease(float value, float to, double rate) {
    return static_cast<float>(static_cast<double>(value) + static_cast<double>(to - value) * rate);
}

// The region halfword is sign-extended before it indexes the region table.
uint32_t region_record(uint8_t* rdram, uint32_t shape) {
    return MEM_WU(game::world::kRegions) +
           game::world::kRegionSize * static_cast<uint32_t>(static_cast<int32_t>(MEM_H(shape + kShapeRegion)));
}

} // namespace

extern "C" void func_8000D98C(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t p = reg32(ctx, a0), e = reg32(ctx, a1), s = reg32(ctx, a2);
    const uint32_t k = MEM_WU(kCurrentViewRecord);
    // The target is the player's position raised by its centre halfword, without the extra 50 the
    // first-person and opacity points add.
    const V3 t = {static_cast<float>(MEM_W(p)) / 1024.0f, static_cast<float>(MEM_W(p + 4)) / 1024.0f,
                  static_cast<float>(MEM_W(p + 8)) / 1024.0f + static_cast<float>(MEM_H(p + kShapeCentre))};

    // Distance and band from the regions.
    const uint32_t rp = region_record(rdram, p), re = region_record(rdram, e);
    const uint32_t up = MEM_HU(rp + kRegionCameraBand), ue = MEM_HU(re + kRegionCameraBand);
    // The band setting comes from the regions unless the player's ceiling byte is 2 and neither
    // region has a band. In that case the band eases toward 80/85 instead.
    if (MEM_BU(MEM_WU(kPlayerShape) + kShapeCeiling) != 2 || up != 0 || ue != 0) {
        // While the player is still, distance and band hold their values.
        if (MEM_W(k + kRecStill) == 0) {
            const float d0 = MEM_F32(kLevelDistance);
            const uint32_t hp = MEM_HU(rp + kRegionCameraDistance), he = MEM_HU(re + kRegionCameraDistance);
            // A zero region distance means the level default. With default 800: player 600 and eye
            // 800 picks 600, player 1000 and eye 1200 picks 1000, and player 600 and eye 1300
            // picks 1300.
            const float dp = hp != 0 ? static_cast<float>(hp) : d0, de = he != 0 ? static_cast<float>(he) : d0;
            const bool low = dp < d0 || de < d0;
            const bool eye = low != (std::fabs(dp - d0) > std::fabs(de - d0));
            const float dist = eye ? de : dp;
            const uint32_t u = eye ? ue : up;
            // A region band u gives upper u+5 and lower u; without one the level band is used.
            const float upper = u != 0 ? static_cast<float>(u + 5) : MEM_F32(kLevelUpper);
            const float lower = u != 0 ? static_cast<float>(u) : MEM_F32(kLevelLower);
            const double rate = d64(rdram, kFollowRegionRate);
            MEM_F32(k + kRecDistance) = ease(MEM_F32(k + kRecDistance), dist, rate);
            MEM_F32(k + kRecUpper) = ease(MEM_F32(k + kRecUpper), upper, rate);
            MEM_F32(k + kRecLower) = ease(MEM_F32(k + kRecLower), lower, rate);
        }
    } else {
        const double rate = d64(rdram, kFollowCeilingRate);
        MEM_F32(k + kRecUpper) = ease(MEM_F32(k + kRecUpper), 80.0f, rate);
        MEM_F32(k + kRecLower) = ease(MEM_F32(k + kRecLower), 85.0f, rate);
    }
    // w is the working distance, the record distance scaled by the factor.
    const float w = MEM_F32(k + kRecFactor) * MEM_F32(k + kRecDistance);

    // Heading and elevation from last frame's eye goal.
    const V3 goal = {MEM_F32(s + kEyeGoal), MEM_F32(s + kEyeGoal + 4), MEM_F32(s + kEyeGoal + 8)};
    float heading = static_cast<float>(arc_tangent(rdram, ctx, goal.x - t.x, goal.y - t.y));
    float horizontal;
    {
        StackFrame frame(ctx, 0x38);
        const uint32_t a = frame.base() + 0x18, b = frame.base() + 0x24;
        // The goal is moved to the target's height, so kDistanceFn yields the horizontal distance.
        write_v3(rdram, a, {goal.x, goal.y, t.z});
        write_v3(rdram, b, t);
        set_reg32(ctx, a0, a);
        set_reg32(ctx, a1, b);
        call_function(rdram, ctx, kDistanceFn);
        horizontal = freg(ctx, 0);
    }
    float elevation = static_cast<float>(arc_tangent(rdram, ctx, horizontal, goal.z - t.z));
    // Elevations under the lowest value are replaced by a fixed elevation.
    if (d64(rdram, kFollowLowestElevation) > static_cast<double>(elevation)) {
        elevation = std::bit_cast<float>(0x3F060A92u);
    }
    MEM_F32(kFollowElevation) = elevation;
    MEM_F32(kFollowElevationCopy) = elevation;
    // The heading before turning is saved, so later branches can undo this frame's turn.
    MEM_F32(kFollowSavedHeading) = heading;

    // Turning.
    const bool still = MEM_W(k + kRecStill) != 0;
    // Still with the camera held sets busy; it is not cleared in this function.
    if (still && (MEM_WU(s + kAction) & kActionHoldsCamera) != 0) MEM_BU(kCameraBusy) = 1;
    // Turn speed halves on every call while the player is not still; func_8000EF3C and mode5 set
    // it before their calls.
    if (!still) MEM_F32(kTurnSpeed) = MEM_F32(kTurnSpeed) * 0.5f;
    const double speed = MEM_F32(kTurnSpeed);
    if (MEM_BU(s + kTurnPlus) != 0) {
        heading = static_cast<float>(static_cast<double>(heading) + speed / d64(rdram, kFollowTurnPlusDivisor));
    } else if (MEM_BU(s + kTurnMinus) != 0) {
        heading = static_cast<float>(static_cast<double>(heading) - speed / d64(rdram, kFollowTurnMinusDivisor));
    }
    // Turn lag is in degrees and is converted to radians here.
    heading = static_cast<float>(static_cast<double>(heading) +
                                 static_cast<double>(MEM_F32(kTurnLag)) / d64(rdram, kFollowDegreesPerRadian));
    MEM_F32(kFollowHeading) = heading;

    V3 eye_goal;
    // When collision is off, the eye goal is the plain candidate with no sight tests.
    if (MEM_BU(kCollisionFree) == 1) {
        eye_goal = candidate(rdram, ctx, t, heading, elevation, w);
    } else {
        // Elevation band.
        bool band_moved = false;
        // Elevation is moved back toward the band only when the moved candidate has a clear line;
        // otherwise it is left out of band.
        const double degrees = static_cast<double>(elevation) * d64(rdram, kFollowDegreesPerRadian);
        if (degrees > static_cast<double>(MEM_F32(k + kRecUpper))) {
            const double step = d64(rdram, kFollowElevationDown);
            const float moved = static_cast<float>(static_cast<double>(elevation) - step);
            if (sight(rdram, ctx, candidate(rdram, ctx, t, heading, moved, w), t) == 0.0f) {
                elevation = moved;
                band_moved = true;
            }
        } else if (degrees < static_cast<double>(MEM_F32(k + kRecLower))) {
            const double step = d64(rdram, kFollowElevationUp);
            const float moved = static_cast<float>(static_cast<double>(elevation) + step);
            if (sight(rdram, ctx, candidate(rdram, ctx, t, heading, moved, w), t) == 0.0f) {
                elevation = moved;
                band_moved = true;
            }
        }

        // Distance-factor goal.
        bool held = false;
        // Factor goal cases. Moving the band or not being still resets the goal to 1. Otherwise
        // the full-distance candidate is tested: blocked and not busy resets the goal and undoes
        // the turn, clear and not busy resets the goal, and clear and busy counts a clear frame.
        if (band_moved || MEM_W(k + kRecStill) == 0) {
            MEM_F32(k + kRecFactorGoal) = 1.0f;
        } else {
            const float r =
                sight(rdram, ctx, candidate(rdram, ctx, t, heading, elevation, MEM_F32(k + kRecDistance)), t);
            const bool busy = MEM_BU(kCameraBusy) != 0;
            bool count_clear = false;
            if (r != 0.0f && !busy) {
                MEM_F32(k + kRecFactorGoal) = 1.0f;
                heading = MEM_F32(kFollowSavedHeading);
            } else if (r != 0.0f) {
                // Blocked while busy: u = 1 - r - margin. If the factor already fits within u, a
                // clear frame is counted. Otherwise the goal drops to u when u is above the lowest
                // goal, the clear count restarts and the turn is undone. For example r = 0.4 gives
                // u = 0.6 - margin.
                const double u = 1.0 - static_cast<double>(r) - d64(rdram, kFollowClearanceMargin);
                if (static_cast<double>(MEM_F32(k + kRecFactor)) <= u) {
                    count_clear = true;
                } else {
                    if (u > d64(rdram, kFollowLowestGoal)) {
                        MEM_F32(k + kRecFactorGoal) = std::min(static_cast<float>(u), MEM_F32(k + kRecFactorGoal));
                    }
                    MEM_W(k + kRecClearFrames) = 0;
                    held = true;
                    heading = MEM_F32(kFollowSavedHeading);
                }
            } else if (!busy) {
                MEM_F32(k + kRecFactorGoal) = 1.0f;
            } else {
                count_clear = true;
            }
            if (count_clear) {
                MEM_W(k + kRecClearFrames) = MEM_W(k + kRecClearFrames) + 1;
                held = true;
                // After more than 10 counted frames in a row, the goal grows each frame;
                // func_8000FA94 caps it at 1.
                if (MEM_W(k + kRecClearFrames) > 10) {
                    MEM_F32(k + kRecFactorGoal) = static_cast<float>(
                        static_cast<double>(MEM_F32(k + kRecFactorGoal)) + d64(rdram, kFollowRegrowthStep));
                }
            }
        }

        MEM_F32(kFollowHeading) = heading;
        MEM_F32(kFollowElevation) = elevation;

        // Candidate 0, then the search.
        V3 c[5];
        float r[5];
        c[0] = candidate(rdram, ctx, t, heading, elevation, w);
        r[0] = sight(rdram, ctx, c[0], t);
        // A clear or held first candidate is used directly. When held and blocked, it is moved a
        // fraction r[0] of the way toward the target: r[0] = 0.3 puts it 30% of the way.
        if (r[0] == 0.0f || held) {
            eye_goal = {c[0].x + r[0] * (t.x - c[0].x), c[0].y + r[0] * (t.y - c[0].y),
                        c[0].z + r[0] * (t.z - c[0].z)};
        } else {
            struct Search {
                bool turn; // heading, else elevation
                double sign;
                uint32_t test, move;
            };
            // The search tries heading minus, heading plus, elevation minus and elevation plus, in
            // that order. The first clear test offset wins, but the eye is placed at that entry's
            // separate move offset.
            const Search searches[4] = {{true, -1.0, kFollowTest1, kFollowMove1},
                                        {true, 1.0, kFollowTest2, kFollowMove2},
                                        {false, -1.0, kFollowTestElevation, kFollowMove3},
                                        {false, 1.0, kFollowTestElevation, kFollowMove4}};
            bool found = false;
            for (uint32_t i = 0; i < 4 && !found; i++) {
                const Search& q = searches[i];
                auto shifted = [&](float base, uint32_t step) {
                    return static_cast<float>(static_cast<double>(base) + q.sign * d64(rdram, step));
                };
                const float th = q.turn ? shifted(heading, q.test) : heading;
                const float te = q.turn ? elevation : shifted(elevation, q.test);
                c[i + 1] = candidate(rdram, ctx, t, th, te, w);
                r[i + 1] = sight(rdram, ctx, c[i + 1], t);
                if (r[i + 1] == 0.0f) {
                    const float mh = q.turn ? shifted(heading, q.move) : heading;
                    const float me = q.turn ? elevation : shifted(elevation, q.move);
                    eye_goal = candidate(rdram, ctx, t, mh, me, w);
                    found = true;
                }
            }
            // If none is clear, the entry with the smallest r wins, ties going to the earlier one.
            // The eye goes 7/8 of the open span out from the target: r = 0.2 gives open 0.8 and q
            // = 0.7. The blocked flag is then set.
            if (!found) {
                uint32_t best = 0;
                for (uint32_t i = 1; i < 5; i++) {
                    if (r[i] < r[best]) best = i;
                }
                const float open = 1.0f - r[best];
                const float q = open - 0.125f * open;
                eye_goal = {t.x - q * (t.x - c[best].x), t.y - q * (t.y - c[best].y), t.z - q * (t.z - c[best].z)};
                MEM_BU(kCameraBlocked) = 1;
            }
        }
    }
    write_v3(rdram, s + kEyeGoal, eye_goal);
    set_reg32(ctx, a0, e);
    set_reg32(ctx, a1, s);
    func_8000D604(rdram, ctx);
}

// Unless collision is off, the eye goal is pushed out with a radius scaled by the factor. A push
// shrinks the factor by a step while it is above the threshold and replaces the goal.
extern "C" void func_8000D604(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t e = reg32(ctx, a0), s = reg32(ctx, a1);
    const uint32_t k = MEM_WU(kCurrentViewRecord);
    if (MEM_BU(kCollisionFree) != 1) {
        StackFrame frame(ctx, 0x28);
        const uint32_t g = frame.base() + 0x18;
        for (uint32_t i = 0; i < 3; i++) MEM_F32(g + 4 * i) = MEM_F32(s + kEyeGoal + 4 * i);
        const float radius = static_cast<float>(static_cast<double>(MEM_F32(k + kRecFactor)) * d64(rdram, kFollowPushRadius));
        set_reg32(ctx, a0, g);
        // The radius is passed in a1 as the float's bit pattern.
        set_reg32(ctx, a1, float_to_bits(radius));
        call_function(rdram, ctx, kPushOutFn);
        if (reg32(ctx, v0) == 1) {
            if (static_cast<double>(MEM_F32(k + kRecFactor)) > d64(rdram, kFollowPushThreshold)) {
                MEM_F32(k + kRecFactor) =
                    static_cast<float>(static_cast<double>(MEM_F32(k + kRecFactor)) - d64(rdram, kFollowPushStep));
            }
            for (uint32_t i = 0; i < 3; i++) MEM_F32(s + kEyeGoal + 4 * i) = MEM_F32(g + 4 * i);
        }
    }
    const double damping = d64(rdram, kFollowSpringDamping);
    for (uint32_t i = 0; i < 3; i++) {
        // The velocity takes an eighth of the goal-minus-eye offset, is damped, and is added to
        // the eye. This is the same motion as func_8000F0D8 with the signs reversed.
        const float d = (static_cast<float>(MEM_W(e + 4 * i)) - 1024.0f * MEM_F32(s + kEyeGoal + 4 * i)) * 0.125f;
        const uint32_t v = e + kShapeVelocity + 4 * i;
        MEM_W(v) = trunc_w(static_cast<float>(MEM_W(v)) - d);
        MEM_W(v) = trunc_w(static_cast<double>(MEM_W(v)) * damping);
        MEM_W(e + 4 * i) = static_cast<int32_t>(MEM_WU(e + 4 * i) + MEM_WU(v));
    }
    const uint32_t p = MEM_WU(kCameraPlayerShape);
    const float dx = static_cast<float>(MEM_W(e) - MEM_W(p)), dy = static_cast<float>(MEM_W(e + 4) - MEM_W(p + 4));
    // Heading is taken from the player toward the eye in fixed-point units and converted to
    // degrees.
    MEM_F32(s + kHeading) = static_cast<float>(arc_tangent(rdram, ctx, dx, dy) * d64(rdram, kFollowHeadingDegrees));
    const uint32_t pl = MEM_WU(kPlayerShape);
    const float target[3] = {
        static_cast<float>(static_cast<int32_t>(div_s32(MEM_W(pl), 1024).quotient)),
        static_cast<float>(static_cast<int32_t>(div_s32(MEM_W(pl + 4), 1024).quotient)),
        static_cast<float>(static_cast<int32_t>(div_s32(MEM_W(pl + 8), 1024).quotient) + MEM_H(pl + kShapeCentre))};
    // The easing divisor comes from the first player object's record whatever the current view:
    // the target closes an eighth of its gap when that byte is 38 and a quarter otherwise.
    const uint32_t record = MEM_WU(MEM_WU(kPlayerObjects[0]) + 0x10);
    const float divisor = MEM_BU(record + 41) == 38 ? 8.0f : 4.0f;
    for (uint32_t i = 0; i < 3; i++) {
        const float now = MEM_F32(s + kTarget + 4 * i);
        MEM_F32(s + kTarget + 4 * i) = now + (target[i] - now) / divisor;
    }
}
