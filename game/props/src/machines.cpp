// Level furniture that moves: the four-phase machine on its path, the switch-driven gate
// that travels between stations and waits while its way is occupied, the on/off platform,
// the path platform with its start and stop sounds, the lift that opens for a collected
// count, the floating object and the swinging part.
#include "devices.h"

#include <algorithm>
#include <cstdio>

using namespace game;
using namespace game::props;
using namespace game::props::dev;
using namespace mips_reg;

namespace {

constexpr uint32_t kMechanismSounds = 0x800A5714; // 12-byte entries by parameter B: leave sound, set-off sound
constexpr uint32_t kPlatformSounds = 0x800A5894;  // halfwords by parameter B
constexpr uint32_t kLiftSounds = 0x800A58A4;      // words by game state, -1 none
constexpr uint32_t kFloatBase = 0x801D3B40;       // halfword added to the floating object's height
// Waypoint option bits: kStation marks a stopping point, and kKeepOn forces the state word D0 back
// to 1.
constexpr uint16_t kStation = 0x0100, kKeepOn = 0x1000;
constexpr uint32_t kLevelEntriesFlag = 0x4000;
// Start value of the shape's kRaise word, which keeps the distance to the stretch end seen last
// frame.
constexpr int32_t kFresh = path::kFreshDistance;
constexpr uint8_t kLiftDown = 25, kLiftUp = 26;
// Lift speed at which the start sound plays, and at or above which riders get the lift view.
constexpr int32_t kFast = 3073;

// Holds a handler's object (a0), shape (a1) and pose (a3); it must be built before any call
// reloads those registers.
struct Handler {
    uint32_t object, shape, pose;
    Handler(MipsContext* ctx) : object(reg32(ctx, a0)), shape(reg32(ctx, a1)), pose(reg32(ctx, a3)) {}
};

uint32_t path_of(uint8_t* rdram, uint32_t object) {
    return MEM_WU(object + obj::kSlot30);
}
uint32_t params_of(uint8_t* rdram, uint32_t object) {
    return MEM_WU(object + obj::kPlacement);
}

void travel(uint8_t* rdram, MipsContext* ctx, const Handler& h) {
    set_reg32(ctx, a0, h.object);
    set_reg32(ctx, a1, h.shape);
    set_reg32(ctx, a2, h.pose);
    func_80061688(rdram, ctx);
}
void next_stretch(uint8_t* rdram, MipsContext* ctx, uint32_t p, uint32_t object) {
    set_reg32(ctx, a0, p);
    set_reg32(ctx, a1, object);
    func_8006215C(rdram, ctx);
}
void level_entries(uint8_t* rdram, MipsContext* ctx, uint32_t q, uint32_t on) {
    call2(rdram, ctx, kLevelEntries, q, on);
}
// The options of the waypoint the follower is at (0 when it has no object).
uint32_t waypoint_options(uint8_t* rdram, MipsContext* ctx, uint32_t p) {
    const uint32_t w = entry_object(rdram, ctx, MEM_H(p + path::kCurrent));
    return w == 0 ? 0 : MEM_HU(MEM_WU(w + obj::kPlacement) + pp::kOptions);
}
// Velocity along the stretch and the angle rates towards its end.
void move_along(uint8_t* rdram, uint32_t p, uint32_t shape, uint32_t pose) {
    // Velocity is direction × factor / 10 on each axis, and each angle rate is the remaining angle
    // difference / 32; a difference of 640 turns 20 a frame.
    const int32_t factor = MEM_H(p + path::kFactor);
    for (uint32_t i = 0; i < 3; i++) {
        MEM_W(shape + s::kVelX + 4 * i) = quot(mul(MEM_W(p + path::kDirection + 4 * i), factor), 10);
        MEM_H(pose + po::kRateRoll + 2 * i) = static_cast<int16_t>(quot(MEM_H(p + path::kAngleDiffs + 2 * i), 32));
    }
}
void stand_still(uint8_t* rdram, uint32_t shape, uint32_t pose) {
    for (uint32_t i = 0; i < 3; i++) {
        MEM_W(shape + s::kVelX + 4 * i) = 0;
        MEM_H(pose + po::kRateRoll + 2 * i) = 0;
    }
}

// The gate point of the mechanism: its placement, or the midpoint with its link 0's.
void gate_point(uint8_t* rdram, MipsContext* ctx, uint32_t q, uint32_t point) {
    // Placement coordinates are halfwords scaled by 1024 into a three-word point; placements at 10
    // and 20 give 15, stored as 15360.
    int32_t x = MEM_H(q + pp::kX), y = MEM_H(q + pp::kY), z = MEM_H(q + pp::kZ);
    const int32_t link0 = link_of(rdram, q, 0);
    const uint32_t other = link0 == -1 ? 0 : entry_object(rdram, ctx, link0);
    const uint32_t oq = other == 0 ? 0 : params_of(rdram, other);
    if (oq != 0) {
        x = quot(x + MEM_H(oq + pp::kX), 2);
        y = quot(y + MEM_H(oq + pp::kY), 2);
        z = quot(z + MEM_H(oq + pp::kZ), 2);
    }
    MEM_W(point) = x * 1024;
    MEM_W(point + 4) = y * 1024;
    MEM_W(point + 8) = z * 1024;
}

// Blocked when a player, or the companion kept with it, is within 1.5 radii of the gate point
// (radius 200 gives 300); the second pair is checked only when kCompanion2 is set.
bool gate_blocked(uint8_t* rdram, MipsContext* ctx, const Handler& h, uint32_t q) {
    StackFrame frame(ctx, 0x20);
    const uint32_t point = frame.base() + 0x10;
    gate_point(rdram, ctx, q, point);
    const int32_t radius = MEM_H(h.shape + s::kRadius);
    const int32_t reach = quot(radius * 3, 2);
    const int players = MEM_WU(obj::kCompanion2) != 0 ? 2 : 1;
    bool blocked = false;
    for (int n = 0; n < players; n++) {
        const uint32_t focus = MEM_WU(n == 0 ? obj::kCompanion1 : obj::kCompanion2);
        const uint32_t player = MEM_WU(n == 0 ? obj::kPlayer1 : obj::kPlayer2);
        for (const uint32_t o : {focus, player}) {
            const uint32_t at = o == 0 ? 0 : shape_of(rdram, o);
            if (at != 0 && distance(rdram, ctx, at, point) < reach) {
                blocked = true;
            }
        }
    }
    return blocked;
}

// b picks a 12-byte entry, with the leave sound at offset 0 and the set-off sound at 4; a negative
// b or a zero entry plays nothing, and stop_sounds_with (object, 32) runs before any sound.
void play_sound_entry(uint8_t* rdram, MipsContext* ctx, uint32_t object, int32_t b, uint32_t offset) {
    if (b < 0) {
        return;
    }
    const uint32_t sound = MEM_WU(kMechanismSounds + 12 * static_cast<uint32_t>(b) + offset);
    if (sound != 0) {
        stop_sounds_with(rdram, ctx, object, 32);
        sound_for(rdram, ctx, sound, object);
    }
}

// At the end of its stretch, a mechanism that is on turns its link 3 to the side of the
// nearer player.
void face_nearer_player(uint8_t* rdram, MipsContext* ctx, const Handler& h, uint32_t q) {
    const int32_t link1 = link_of(rdram, q, 1), link2 = link_of(rdram, q, 2);
    if (link1 == -1 || link2 == -1) {
        return;
    }
    // Acts only when the nearer player is closer than 2514.
    if (nearer_player_distance(rdram, ctx, h.shape) >= 2514) {
        return;
    }
    set_reg32(ctx, a0, h.shape);
    func_800609A8(rdram, ctx);
    const uint32_t player = reg32(ctx, v0);
    const uint32_t at = player == 0 ? 0 : shape_of(rdram, player);
    if (at == 0) {
        return;
    }
    // The offset from the player to the object, coarsened by 1024, gives an angle; its side of the
    // heading chooses link 1 or 2, and link 3 is rewritten and the links rearranged only when that
    // choice changes.
    const int32_t dx = static_cast<int32_t>(MEM_WU(h.shape + s::kX) - MEM_WU(at + s::kX)) >> 10;
    const int32_t dy = static_cast<int32_t>(MEM_WU(h.shape + s::kY) - MEM_WU(at + s::kY)) >> 10;
    const int32_t toward =
        static_cast<int32_t>(call2(rdram, ctx, kAngleOf, static_cast<uint32_t>(dx), static_cast<uint32_t>(dy)));
    const int32_t link = angle_diff(toward, MEM_H(h.pose + po::kHeading)) < 0 ? link1 : link2;
    if (link_of(rdram, q, 3) != link) {
        MEM_H(q + pp::kLink3) = static_cast<int16_t>(link);
        call1(rdram, ctx, kArrangeLinked, h.object);
    }
}

} // namespace

// Four-phase machine: k0x68 remembers the last phase seen and starts at -1, so the first frame
// always plays its phase's sounds. In phase 3 it stops the object's sounds, plays 689 and adds
// 2048 to Z velocity each frame instead of following the path.
extern "C" void func_80078EFC(uint8_t* rdram, MipsContext* ctx) {
    const Handler h(ctx);
    const uint32_t p = path_of(rdram, h.object);
    if (first_frame(rdram, h.object)) {
        MEM_H(h.shape + s::k0x68) = -1;
    }
    const int32_t phase = MEM_H(p + path::kPhase);
    if (phase != MEM_H(h.shape + s::k0x68)) {
        switch (phase) {
        case 0: sound_for(rdram, ctx, 685, h.object); break;
        case 1: sound_for(rdram, ctx, 686, h.object); break;
        case 2:
            sound_for(rdram, ctx, 687, h.object);
            sound_for(rdram, ctx, 688, h.object);
            break;
        case 3:
            stop_sounds_with(rdram, ctx, h.object, 255);
            sound_for(rdram, ctx, 689, h.object);
            break;
        default: break;
        }
        MEM_H(h.shape + s::k0x68) = static_cast<int16_t>(phase);
    }
    // chance is the bound passed to rand_below, and effect 17 spawns only when that returns 0 in
    // an active region; phase 1 spawns nothing.
    const int32_t chance = phase == 0 ? 3 : phase == 2 ? 6 : phase == 3 ? 2 : 0;
    if (chance != 0 && rand_below(rdram, ctx, chance) == 0 && region_active(rdram, ctx, h.shape)) {
        spawn_in_region(rdram, ctx, MEM_W(h.shape + s::kX), MEM_W(h.shape + s::kY), MEM_W(h.shape + s::kZ),
                        obj::kind::kEffect, 17, MEM_H(h.shape + s::kRegion));
    }
    if (phase == 3) {
        add_word(rdram, h.shape + s::kVelZ, 2048);
    } else {
        travel(rdram, ctx, h);
    }
}

// Gate: D0 is on or off, and D8 the state it last settled in, copied from D0 on the first frame;
// type 1 turns its level entries off at start.
extern "C" void func_8007A944(uint8_t* rdram, MipsContext* ctx) {
    const Handler h(ctx);
    const uint32_t p = path_of(rdram, h.object), q = params_of(rdram, h.object);
    if (first_frame(rdram, h.object)) {
        MEM_WU(h.object + obj::kWordD8) = MEM_WU(h.object + obj::kWordD0);
        if (MEM_BU(h.object + obj::kType) == 1) {
            level_entries(rdram, ctx, q, 0);
        }
        MEM_W(h.shape + s::kRaise) = kFresh;
    }
    auto on = [&] { return MEM_W(h.object + obj::kWordD0) == 1; };
    bool blocked = false;
    // The occupancy test runs only while D8 is 0 after turning on, and never when parameter D is
    // 99.
    if (on() && MEM_W(h.object + obj::kWordD8) == 0 && param(rdram, q, pp::kParamD) != 99) {
        blocked = gate_blocked(rdram, ctx, h, q);
    }
    const bool station = (waypoint_options(rdram, ctx, p) & kStation) != 0;
    const int32_t b = param(rdram, q, pp::kParamB);
    // Parameter A of 1 is a pending leave sound, set below when a gate that is off moves on from a
    // station.
    if (param(rdram, q, pp::kParamA) == 1) {
        MEM_H(q + pp::kParamA) = 0;
        play_sound_entry(rdram, ctx, h.object, b, 0);
    }
    // Off or blocked at a station, it moves to the next stretch and restarts the distance watch;
    // when blocked, no leave sound is queued.
    if ((!on() || blocked) && station) {
        next_stretch(rdram, ctx, p, h.object);
        if (MEM_WU(h.object + obj::kFlags) & kLevelEntriesFlag) {
            level_entries(rdram, ctx, q, 1);
        }
        if (!blocked) {
            MEM_H(q + pp::kParamA) = 1;
        }
        MEM_W(h.shape + s::kRaise) = kFresh;
    } else if (on() && !blocked && !station) {
        play_sound_entry(rdram, ctx, h.object, b, 4);
        next_stretch(rdram, ctx, p, h.object);
        MEM_W(h.object + obj::kWordD8) = 0;
        MEM_W(h.shape + s::kRaise) = kFresh;
    }

    move_along(rdram, p, h.shape, h.pose);
    const int32_t d = distance(rdram, ctx, h.shape, p + path::kEnd);
    // kRaise keeps the last distance: the gate keeps moving while it is at least 25 away and not
    // getting farther; near the end, or when overshooting, the angles are checked.
    if (d >= 25 && d <= MEM_W(h.shape + s::kRaise)) {
        MEM_W(h.shape + s::kRaise) = d;
    } else {
        bool aligned = true;
        // It has arrived only when all three angles are within 63 of the end angles.
        for (uint32_t i = 0; i < 3; i++) {
            const int32_t diff = angle_diff(MEM_H(p + path::kEndAngles + 2 * i), MEM_H(h.pose + po::kRoll + 2 * i));
            aligned = aligned && diff <= 63 && diff >= -63;
        }
        if (aligned) {
            stand_still(rdram, h.shape, h.pose);
            set_reg32(ctx, a0, p);
            set_reg32(ctx, a1, h.object);
            func_80062120(rdram, ctx);
            // An arrival after a change to on, unblocked and with kLevelEntriesFlag, turns level
            // entries off.
            if (MEM_W(h.object + obj::kWordD8) != MEM_W(h.object + obj::kWordD0) && on() && !blocked &&
                (MEM_WU(h.object + obj::kFlags) & kLevelEntriesFlag)) {
                level_entries(rdram, ctx, q, 0);
            }
            stop_sounds_with(rdram, ctx, h.object, 8);
            if (on() && !blocked) {
                face_nearer_player(rdram, ctx, h, q);
            } else if (param(rdram, q, pp::kParamB) < 0) {
                const int32_t bb = param(rdram, q, pp::kParamB);
                if (bb == -1) {
                    call2(rdram, ctx, 0x8005DEBC, h.object, 0);
                    sound_for(rdram, ctx, 801, h.object);
                } else if (bb == -2) {
                    sound_for(rdram, ctx, 801, h.object);
                }
                MEM_H(q + pp::kParamB) = -3;
            }
            // A blocked arrival leaves D8 behind, so the change stays pending.
            if (!blocked) {
                MEM_WU(h.object + obj::kWordD8) = MEM_WU(h.object + obj::kWordD0);
            }
        }
        // Stored even without alignment, so the next frame compares against this distance.
        MEM_W(h.shape + s::kRaise) = d;
    }

    if (MEM_HU(q + pp::kOptions) & kKeepOn) {
        MEM_W(h.object + obj::kWordD0) = 1;
    }
    // While off with B still -1, sound 809 plays whenever func_8005DCBC returns nonzero.
    if (param(rdram, q, pp::kParamB) == -1 && !on()) {
        set_reg32(ctx, a0, h.object);
        func_8005DCBC(rdram, ctx);
        if (reg32(ctx, v0) != 0) {
            sound_for(rdram, ctx, 809, h.object);
        }
    }
}

// On/off platform that starts on. The follower advances whenever being on differs from standing at
// a station, so an on platform holds at a station waypoint and an off one holds at any other.
extern "C" void func_8007B04C(uint8_t* rdram, MipsContext* ctx) {
    const Handler h(ctx);
    const uint32_t p = path_of(rdram, h.object), q = params_of(rdram, h.object);
    if (first_frame(rdram, h.object)) {
        MEM_W(h.object + obj::kWordD0) = 1;
    }
    const bool on = MEM_W(h.object + obj::kWordD0) == 1;
    const bool station = (waypoint_options(rdram, ctx, p) & kStation) != 0;
    if (on != station) {
        next_stretch(rdram, ctx, p, h.object);
    }
    // A positive wait counts down one a frame with the platform held still; otherwise it moves and
    // stops within 16 of the stretch end.
    if (MEM_H(p + path::kWait) < 1) {
        move_along(rdram, p, h.shape, h.pose);
        if (distance(rdram, ctx, h.shape, p + path::kEnd) < 16) {
            stand_still(rdram, h.shape, h.pose);
            if (MEM_HU(q + pp::kOptions) & kKeepOn) {
                MEM_W(h.object + obj::kWordD0) = 1;
            }
        }
    } else {
        add_half(rdram, p + path::kWait, -1);
        set_vel(rdram, h.shape, 0, 0, 0);
    }
}

// Path platform: a b above 2 plays a table sound on the first frame, and kLife takes travel's v0
// once, while it is still 0.
extern "C" void func_8007B248(uint8_t* rdram, MipsContext* ctx) {
    const Handler h(ctx);
    const uint32_t q = params_of(rdram, h.object);
    const int32_t b = param(rdram, q, pp::kParamB);
    if (first_frame(rdram, h.object)) {
        if (b > 2) {
            sound_for(rdram, ctx, MEM_HU(kPlatformSounds + 2 * static_cast<uint32_t>(b)), h.object);
        }
        MEM_H(h.shape + s::k0x68) = 0;
        MEM_H(h.shape + s::kLife) = 0;
    }
    travel(rdram, ctx, h);
    if (MEM_H(h.shape + s::kLife) == 0) {
        MEM_H(h.shape + s::kLife) = static_cast<int16_t>(reg32(ctx, v0));
    }
    // Type 119 with b 3 switches sound by k0x28, with k0x68 as the moving flag: 683 once it
    // reaches 3, and 684, after stopping the object's sounds, once it falls below 3.
    if (MEM_BU(h.object + obj::kType) == 119 && b == 3) {
        const int32_t moved = MEM_W(h.shape + s::k0x28);
        const int32_t moving = MEM_H(h.shape + s::k0x68);
        if (moved < 3 && moving == 1) {
            stop_sounds_with(rdram, ctx, h.object, 255);
            sound_for(rdram, ctx, 684, h.object);
            MEM_H(h.shape + s::k0x68) = 0;
        } else if (moved >= 3 && moving == 0) {
            sound_for(rdram, ctx, 683, h.object);
            MEM_H(h.shape + s::k0x68) = 1;
        }
    }
}

// Lift: E2 holds kLiftDown or kLiftUp, and any other value is reset to down; m + 4 is a latch and
// m the target height.
extern "C" void func_8007B35C(uint8_t* rdram, MipsContext* ctx) {
    const Handler h(ctx);
    const uint32_t q = params_of(rdram, h.object), m = MEM_WU(h.object + obj::kScratch);
    const int32_t d = nearer_player_distance(rdram, ctx, h.shape);
    if (first_frame(rdram, h.object)) {
        MEM_H(h.shape + s::k0x68) = 0;
    }
    uint8_t state = MEM_BU(h.object + obj::kByteE2);
    if (state != kLiftDown && state != kLiftUp) {
        state = kLiftDown;
        MEM_BU(h.object + obj::kByteE2) = state;
    }
    const int32_t radius = MEM_H(h.shape + s::kRadius);
    // reach is radius - 100 from radius 200 up, else 100; radius 300 gives 200, so the check below
    // needs the nearer player within 100.
    const int32_t reach = radius >= 200 ? radius - 100 : 100;
    // Leaving reach rearms the latch, so one approach toggles the lift at most once.
    if (d > reach) {
        MEM_W(m + 4) = 0;
    }
    if (d < quot(reach, 2) && MEM_W(m + 4) == 0) {
        set_reg32(ctx, a0, h.object);
        // kCountGate gets the object, parameter C × 10 and player 1; a nonzero answer fires the
        // links and swaps the state.
        set_reg32(ctx, a1, static_cast<uint32_t>(param(rdram, q, pp::kParamC) * 10));
        set_reg32(ctx, a2, MEM_WU(obj::kPlayer1));
        call_function(rdram, ctx, kCountGate);
        if (reg32(ctx, v0) != 0) {
            MEM_W(m + 4) = 1;
            call1(rdram, ctx, kFireLinks, h.object);
            state = state == kLiftDown ? kLiftUp : kLiftDown;
            MEM_BU(h.object + obj::kByteE2) = state;
        }
    }

    // The target is link 2's home when down and link 3's when up, and the word at home + 8 becomes
    // the target height.
    const int32_t link = link_of(rdram, q, state == kLiftDown ? 2 : 3);
    const uint32_t target = link == -1 ? 0 : entry_object(rdram, ctx, link);
    const uint32_t home = target == 0 ? 0 : MEM_WU(target + obj::kHome);
    if (home == 0) {
        std::fprintf(stderr, "[Game] func_8007B35C: lift entry %d has no target for link %d (entry %d)\n",
                     MEM_H(h.object + obj::kPlacementIndex), state == kLiftDown ? 2 : 3, link);
        call_endless_stop(rdram, ctx, 0x8007B35C);
        return;
    }
    MEM_W(m) = MEM_W(home + 8);

    // Speed is a twelfth of the height gap, clamped to ±32768; a gap of 120000 gives 10000. Below
    // kFast in size the moving flag clears, and the first fast frame sets it and plays the game
    // state's sound unless that entry is -1.
    int32_t speed = quot(static_cast<int32_t>(MEM_WU(m) - MEM_WU(h.shape + s::kZ)), 12);
    speed = std::clamp(speed, -32768, 32768);
    if (speed > -kFast && speed < kFast) {
        MEM_H(h.shape + s::k0x68) = 0;
    } else if (MEM_H(h.shape + s::k0x68) == 0) {
        MEM_H(h.shape + s::k0x68) = 1;
        const int32_t sound = MEM_W(kLiftSounds + 4 * MEM_WU(obj::kGameState));
        if (sound != -1) {
            sound_for(rdram, ctx, static_cast<uint32_t>(sound), h.object);
        }
    }

    for (const uint32_t which : {obj::kPlayer1, obj::kPlayer2}) {
        const uint32_t player = MEM_WU(which);
        const uint32_t at = player == 0 ? 0 : shape_of(rdram, player);
        if (at == 0) {
            continue;
        }
        const uint8_t mode = MEM_BU(MEM_WU(player + obj::kPlayer) + obj::player::kViewMode);
        const bool on_lift = MEM_WU(at + s::k0x40) == h.object;
        bool reset = false;
        // A rider on a lift moving at kFast or more in the positive sense, whose view mode is not
        // 2, gets view mode 3 aimed at a point offset by minus 12 times the sine and cosine of the
        // heading and raised 614400.
        if (on_lift && speed >= kFast) {
            if (mode != 2) {
                StackFrame frame(ctx, 0x28);
                const uint32_t point = frame.base() + 0x18;
                const uint32_t heading = static_cast<uint32_t>(MEM_H(h.pose + po::kHeading));
                MEM_W(point) = add(MEM_W(h.shape + s::kX), -sine(rdram, heading) * 12);
                MEM_W(point + 4) = add(MEM_W(h.shape + s::kY), -cosine(rdram, heading) * 12);
                MEM_W(point + 8) = add(MEM_W(h.shape + s::kZ), 614400);
                view_update(rdram, ctx, 3, point, player, 0);
            }
        } else if (on_lift) {
            reset = true;
        } else {
            reset = call2(rdram, ctx, kCentreDistance, h.shape, at) < 1000;
        }
        if (reset && mode != 0 && mode != 2) {
            view_update(rdram, ctx, 0, 0, player, 0);
        }
    }
    MEM_W(h.shape + s::kVelZ) = speed;
}

// Floating object: m holds a phase and m + 4 the rest height, kFloatBase plus the start Z. The
// phase starts from bits of X and Y, so objects at different places start at different phases, and
// it advances 50 a frame within 4096.
extern "C" void func_8007A15C(uint8_t* rdram, MipsContext* ctx) {
    const Handler h(ctx);
    const uint32_t m = MEM_WU(h.object + obj::kScratch);
    const bool low_state = MEM_W(obj::kGameState) < 7;
    if (first_frame(rdram, h.object)) {
        // Below game state 7 it also joins more lists through kListsWanted and func_8006D474, and
        // later spawns effect 41 while it is below its rest height.
        if (low_state) {
            MEM_HU(h.object + obj::kListsWanted) = static_cast<uint16_t>(MEM_HU(h.object + obj::kListsWanted) | 0x281);
            set_reg32(ctx, a0, h.object);
            func_8006D474(rdram, ctx);
            MEM_WU(h.object + obj::kFlags) = MEM_WU(h.object + obj::kFlags) | 0x4000000;
        }
        MEM_W(m) = ((MEM_W(h.shape + s::kX) >> 4) & 0xFC0) + ((MEM_W(h.shape + s::kY) >> 4) & 0xFC0);
        MEM_W(m + 4) = add(MEM_H(kFloatBase), MEM_W(h.shape + s::kZ));
    }
    const uint32_t phase = (MEM_WU(m) + 50) & 0xFFF;
    MEM_WU(m) = phase;
    MEM_H(h.shape + s::kLife) = 10;
    const int32_t wave = sine(rdram, phase);
    MEM_W(h.shape + s::kZ) = add(MEM_W(m + 4), wave);
    if (low_state && wave < 0) {
        // The effect's offsets are the sine and cosine of a random r below 4095, times the radius
        // and shifted right 4.
        const uint32_t r = rand16(rdram, ctx) % 4095;
        const int32_t radius = MEM_H(h.shape + s::kRadius);
        spawn_in_region(rdram, ctx, add(MEM_W(h.shape + s::kX), mul(sine(rdram, r), radius) >> 4),
                        add(MEM_W(h.shape + s::kY), mul(cosine(rdram, r), radius) >> 4), MEM_W(h.shape + s::kZ),
                        obj::kind::kEffect, 41, MEM_H(h.shape + s::kRegion));
    }
}

// Swinging part: the start roll is 0, 256, 512 or 768, chosen by the placement index's low two
// bits.
extern "C" void func_8007A304(uint8_t* rdram, MipsContext* ctx) {
    const Handler h(ctx);
    if (first_frame(rdram, h.object)) {
        MEM_H(h.pose + po::kRoll) = static_cast<int16_t>((MEM_HU(h.object + obj::kPlacementIndex) & 3) * 256);
    }
    const int32_t old = MEM_H(h.pose + po::kRoll);
    int32_t next = old + 32;
    // Past 768 the roll jumps back with sound 595: 768 becomes -736, and 47 more steps of 32 reach
    // 768 again, a 48-frame cycle.
    if (next > 768) {
        next = old - 1504;
        sound_for(rdram, ctx, 595, h.object);
    }
    MEM_H(h.pose + po::kRoll) = static_cast<int16_t>(next);
}
