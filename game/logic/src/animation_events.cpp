// Animation events: the event routine that the event loop runs on every event code of an
// animation stream, and the three spawns from model points that events and behaviours use.
#include <game/logic/animation.h>
#include <game/logic/functions.h>
#include <game/logic/objects.h>
#include <game/logic/routines.h>

#include "calls.h"
#include "touch_calls.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

using namespace game;
using namespace game::touch;
using namespace mips_reg;
namespace a = game::obj::anim;
namespace s = game::obj::shape;
namespace p = game::obj::pose;
namespace pl = game::obj::player;

namespace {

// Result of one event: advance is the byte count added to the stream cursor, which is two bytes
// for the code plus two for each halfword argument, so {6, 0} skips a code and two arguments. stop
// is handed back in v0 by func_80067B18. An advance of 0 leaves the cursor on the same event.
struct Result {
    uint32_t advance;
    uint32_t stop;
};

// Skips only the event code and lets the loop go on; used by every event that takes no arguments.
constexpr Result kGoOn2{2, 0};

// Returns the v0 of func_8005D2C8; event 1009 calls it twice and keeps only the low 10 bits of
// each result.
uint32_t rand16(uint8_t* rdram, MipsContext* ctx) {
    func_8005D2C8(rdram, ctx);
    return reg32(ctx, v0);
}

// Passes n in a0 to func_8005D320 and reads v0 as signed. Callers use the result as a draw below
// n: event 1053 adds it to the low end of a range of span values.
int32_t rand_below(uint8_t* rdram, MipsContext* ctx, int32_t n) {
    set_reg32(ctx, a0, static_cast<uint32_t>(n));
    func_8005D320(rdram, ctx);
    return reg32s(ctx, v0);
}

// The sound wrappers only load their arguments into a0 upward, in the order the called routine
// takes them, with the emitting object last.
void sound(uint8_t* rdram, MipsContext* ctx, uint32_t id, uint32_t emitter) {
    set_reg32(ctx, a0, id);
    set_reg32(ctx, a1, emitter);
    func_8005DC84(rdram, ctx);
}

void random_sound(uint8_t* rdram, MipsContext* ctx, uint32_t low, uint32_t high, uint32_t emitter) {
    set_reg32(ctx, a0, low);
    set_reg32(ctx, a1, high);
    set_reg32(ctx, a2, emitter);
    func_8005DBB8(rdram, ctx);
}

void sound_at_volume(uint8_t* rdram, MipsContext* ctx, uint32_t id, uint32_t emitter, uint32_t volume) {
    set_reg32(ctx, a0, id);
    set_reg32(ctx, a1, emitter);
    set_reg32(ctx, a2, volume);
    func_8005DCA0(rdram, ctx);
}

// Model point `code` of the object into the three words at `buffer`; true when it exists.
bool model_point(uint8_t* rdram, MipsContext* ctx, uint32_t object, int32_t code, uint32_t buffer) {
    // The routine returns the code it was asked for when the point exists. Comparing it with code
    // turns that into a bool. The three words then hold coordinates that callers shift left by 10
    // before spawning.
    return static_cast<int32_t>(call4(rdram, ctx, anim::kModelPoint, object, static_cast<uint32_t>(code), buffer)) ==
           code;
}

// The table holds three words (12 bytes) per type; type 2, for example, checks kVoiceTable+24, +28
// and +32. Events 1010 and 1011 skip their sound for creatures whose type lists the id here.
bool is_voice(uint8_t* rdram, uint32_t type, int32_t id) {
    for (uint32_t i = 0; i < 3; i++) {
        if (MEM_W(anim::kVoiceTable + 12 * type + 4 * i) == id) {
            return true;
        }
    }
    return false;
}

// Spawns with the model-point routines: kind, type, point code, parent or launch speed.
uint32_t spawn_from_point(uint8_t* rdram, MipsContext* ctx, MipsFunction* routine, uint32_t object, uint32_t kind_,
                          uint32_t type_, uint32_t code, uint32_t last) {
    // Follows the MIPS calling convention: the first four arguments go in a0 to a3, and the fifth
    // to seventh go at sp+0x10 to sp+0x18 of a fresh 0x20-byte frame. The frame must live across
    // routine(), because spawn_arguments reads those words back from the caller's sp. Returns the
    // routine's v0, which is the created object or 0.
    StackFrame frame(ctx, 0x20);
    MEM_WU(frame.base() + 0x10) = type_;
    MEM_WU(frame.base() + 0x14) = code;
    MEM_WU(frame.base() + 0x18) = last;
    set_reg32(ctx, a0, object);
    set_reg32(ctx, a1, MEM_WU(object + obj::kShape));
    set_reg32(ctx, a2, MEM_WU(object + obj::kPose));
    set_reg32(ctx, a3, kind_);
    routine(rdram, ctx);
    return reg32(ctx, v0);
}

// Objects without a pose are left untouched, so a spawn that fails to get a pose is not written
// through a zero pointer.
void set_heading(uint8_t* rdram, uint32_t object, uint16_t heading) {
    const uint32_t pose = MEM_WU(object + obj::kPose);
    if (pose != 0) {
        MEM_HU(pose + p::kHeading) = heading;
    }
}

// f picks the foot: 0 for event 1047 and 1 for event 1048. The volume is shape word 0x28 times 6
// plus 75, capped at 255: a word of 20 gives 195, and 40 gives 315, which is cut to 255.
void footstep(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t f) {
    const uint32_t shape = MEM_WU(object + obj::kShape);
    const uint32_t player = MEM_WU(object + obj::kPlayer);
    int32_t volume = MEM_W(shape + s::k0x28) * 6 + 75;
    if (volume > 255) {
        volume = 255;
    }
    // Non-players read 0 here. The value 7 may add a random sound between 303 and 304 when
    // rand_below(3) returns 0, then counts as 0. Anything above 3 also folds to 0, so g stays in
    // 0..3 unless the ground check below forces it.
    uint32_t g = player != 0 ? MEM_BU(player + pl::kFootstep) : 0;
    if (g == 7) {
        if (rand_below(rdram, ctx, 3) == 0) {
            random_sound(rdram, ctx, 303, 304, object);
        }
        g = 0;
    }
    if (g > 3) {
        g = 0;
    }
    // Either of the ground bits 0x1800 overrides the player's byte with row 4.
    if ((call4(rdram, ctx, anim::kGroundCode, shape, 0) & 0x1800) != 0) {
        g = 4;
    }
    const uint32_t vol = static_cast<uint32_t>(volume);
    // Shape byte 0x5B equal to 1 adds sound 290 + f on top of the table sounds.
    if (MEM_BU(shape + s::k0x5B) == 1) {
        sound_at_volume(rdram, ctx, 290 + f, object, vol);
    }
    // Each table row is 8 bytes, one word per foot, and row 0 is the base. Types 3 and 8 play the
    // base row of kFootstepsAlt, then row g when g is not 0. Other types play row g of kFootsteps
    // first, then add the base row when g is not 0. For example, g = 4 and f = 1 plays
    // kFootsteps+36, then kFootsteps+4.
    const uint32_t t = type(rdram, object);
    if (t == 3 || t == 8) {
        sound_at_volume(rdram, ctx, MEM_WU(anim::kFootstepsAlt + f * 4), object, vol);
        if (g != 0) {
            sound_at_volume(rdram, ctx, MEM_WU(anim::kFootstepsAlt + g * 8 + f * 4), object, vol);
        }
    } else {
        if (t == 2 || t == 7) {
            // Types 2 and 7 add sound 125 before their table sound.
            sound_at_volume(rdram, ctx, 125, object, vol);
        }
        sound_at_volume(rdram, ctx, MEM_WU(anim::kFootsteps + g * 8 + f * 4), object, vol);
        if (g != 0) {
            sound_at_volume(rdram, ctx, MEM_WU(anim::kFootsteps + f * 4), object, vol);
        }
    }
    // Type 4 takes the kFootsteps branch above and also gets 102 + f.
    if (t == 4) {
        sound_at_volume(rdram, ctx, 102 + f, object, vol);
    }
}

// Event 1020's follow-up by the selector +0x6C; the new request or -1 to keep it.
int32_t follow_up(uint8_t* rdram, uint32_t shape, uint32_t current) {
    // The selector is shape byte 0x6C and the stage is byte 0x6D. set() always writes the selector
    // and writes the stage only when st is not negative, so set(4, -1) keeps the stage.
    const uint32_t selector = MEM_BU(shape + s::k0x6C);
    const uint32_t stage = MEM_BU(shape + s::k0x6D);
    auto set = [&](uint32_t sel, int st) {
        MEM_BU(shape + s::k0x6C) = static_cast<uint8_t>(sel);
        if (st >= 0) {
            MEM_BU(shape + s::k0x6D) = static_cast<uint8_t>(st);
        }
    };
    // Selector 0 requests 2 without changes, and selector 4 requests 70 without changes. Selectors
    // 2 and 3 both request 69, but each moves the selector to the other value (2 goes to 4, 3 goes
    // to 2).
    switch (selector) {
    case 0: return 2;
    case 2: set(4, -1); return 69;
    case 3: set(2, -1); return 69;
    case 4: return 70;
    // Selector 6 with stage 5 resets both to 0 and requests 55. Stage 7 or higher moves the
    // selector to 7 and requests 26. Selector 7 does the same against stage 8, using 56 and 27.
    case 6:
        if (stage < 7) {
            set(0, 0);
            return 55;
        }
        set(7, -1);
        return 26;
    case 7:
        if (stage < 8) {
            set(0, 0);
            return 56;
        }
        set(8, -1);
        return 27;
    case 8: set(0, 0); return 2;
    // Selectors 10 to 12 answer only while the current animation is 39, 40, 43 or 44. For example,
    // selector 11 with current 40 requests 44 and drops the selector to 10. Any other current
    // returns -1 and leaves the selector as it is.
    case 10:
    case 11:
    case 12: {
        const bool plain = selector == 10;
        int32_t req = -1;
        if (current == 40 || current == 43) {
            req = plain ? 40 : 44;
        } else if (current == 39 || current == 44) {
            req = plain ? 39 : 43;
        }
        if (req >= 0) {
            set(10, -1);
        }
        return req;
    }
    // Stage 22 requests 25 and every other stage requests 2; both paths clear the selector and the
    // stage.
    case 22: {
        const int32_t req = stage == 22 ? 25 : 2;
        set(0, 0);
        return req;
    }
    // Unknown selectors return -1, so event 1020 restarts with the request that is already stored.
    default: return -1;
    }
}

// Non-players are only flagged dead. For players, a next game state from 31 to 37 takes the scene
// or restart path, depending on whether the bonus count is at least 1. Any other state calls
// kLifeLost.
void end_object(uint8_t* rdram, MipsContext* ctx, uint32_t object) {
    if (!is_player(rdram, object)) {
        MEM_WU(object + obj::kFlags) = flags(rdram, object) | obj::flag::kDead;
        return;
    }
    const int32_t next = MEM_W(obj::kNextGameState);
    if (next >= 31 && next <= 37) {
        if (MEM_H(anim::kBonuses) < 1) {
            call4(rdram, ctx, anim::kStartScene, 11, 2);
        } else {
            call_function(rdram, ctx, anim::kRestart);
            MEM_BU(anim::kWorldStopped) = 1;
            MEM_BU(anim::kScreenState) = 14;
        }
    } else {
        call_function(rdram, ctx, anim::kLifeLost);
    }
}

// The cost comes off the special energy unless kEnergyFree is nonzero; there is no check against
// going below zero here. Types 1 and 6 spawn two pieces by hand at model point 4. Other types use
// the emission table.
void special_move(uint8_t* rdram, MipsContext* ctx, uint32_t object, int32_t cost, uint32_t buffer) {
    if (MEM_WU(anim::kEnergyFree) == 0) {
        MEM_H(anim::kSpecialEnergy) = static_cast<int16_t>(MEM_H(anim::kSpecialEnergy) - cost);
    }
    const uint32_t t = type(rdram, object);
    const uint32_t pose = MEM_WU(object + obj::kPose);
    if (t == 1 || t == 6) {
        if (!model_point(rdram, ctx, object, 4, buffer)) {
            return;
        }
        // Both pieces take the spawner's heading. The first word of their scratch block is set to
        // 0 for the first and 2048 for the second. A failed spawn skips only that piece.
        for (uint32_t i = 0; i < 2; i++) {
            fw::spawn_child(rdram, ctx, MEM_WU(buffer) << 10, MEM_WU(buffer + 4) << 10, MEM_WU(buffer + 8) << 10,
                            obj::kind::kPiece, 4, object);
            const uint32_t child = reg32(ctx, v0);
            if (child == 0) {
                continue;
            }
            set_heading(rdram, child, MEM_HU(pose + p::kHeading));
            const uint32_t motion = MEM_WU(child + obj::kScratch);
            if (motion != 0) {
                MEM_WU(motion) = i == 0 ? 0 : 2048;
            }
        }
        return;
    }
    // The emission table holds two bytes per type: the piece type, then an attach flag. A flag of
    // 1 parents the piece to the object; any other value spawns it free.
    const uint32_t item = MEM_BU(anim::kEmission + 2 * t);
    const uint32_t attach = MEM_BU(anim::kEmission + 2 * t + 1);
    spawn_from_point(rdram, ctx, func_80069488, object, obj::kind::kPiece, item, 4, attach == 1 ? object : 0);
}

// The pose is copied from the next pose before start_animation. The result {0, 1} leaves the
// cursor where it is and stops the loop.
Result restart(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t record) {
    MEM_HU(record + a::kPose) = MEM_HU(record + a::kNextPose);
    start_animation(rdram, ctx, object, 1);
    return {0, 1};
}

// Same as restart but without start_animation; the stream stays on this event and the loop stops.
Result hold(uint8_t* rdram, uint32_t record) {
    MEM_HU(record + a::kPose) = MEM_HU(record + a::kNextPose);
    return {0, 1};
}

// Stores the animation number as a byte, so only its low 8 bits are kept, then restarts.
Result request(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t record, uint32_t animation) {
    MEM_BU(record + a::kRequested) = static_cast<uint8_t>(animation);
    return restart(rdram, ctx, object, record);
}

// Runs the one event at cursor. arg(i) reads halfword i after the code, sign-extended, and uarg(i)
// gives the same halfword as an unsigned word; callers that need a byte or a halfword mask it.
// buffer is scratch space from func_80067B18 for model points and wall searches.
Result run_event(uint8_t* rdram, MipsContext* ctx, uint32_t object, uint32_t cursor, uint32_t buffer) {
    const uint32_t record = MEM_WU(object + obj::kAnim);
    const uint32_t shape = MEM_WU(object + obj::kShape);
    const uint32_t pose = MEM_WU(object + obj::kPose);
    const uint32_t player = MEM_WU(object + obj::kPlayer);
    const int32_t code = MEM_H(cursor);
    auto arg = [&](uint32_t i) { return static_cast<int32_t>(MEM_H(cursor + 2 * i)); };
    auto uarg = [&](uint32_t i) { return static_cast<uint32_t>(MEM_H(cursor + 2 * i)); };
    const uint32_t current = MEM_BU(record + a::kCurrent);

    // Each case returns the advance that matches the number of arguments it reads, or a stop
    // result from request, restart or hold.
    switch (code) {
    case 1000: end_object(rdram, ctx, object); return kGoOn2;
    case 1001: {
        // The step is set only when the animation has changed. Moving from 16 to 7 always gets
        // 512; otherwise it is 1024 / arg(1), so arg 8 gives 128. A zero divisor goes to do_break
        // before div_s32.
        const uint32_t previous = MEM_BU(record + a::kPrevious);
        if (previous != current) {
            int32_t step;
            if (current == 7 && previous == 16) {
                step = 512;
            } else {
                if (arg(1) == 0) {
                    do_break(0x80067C40);
                }
                step = static_cast<int32_t>(div_s32(1024, arg(1)).quotient);
            }
            MEM_H(record + a::kStep) = static_cast<int16_t>(step);
        }
        return {4, 0};
    }
    // Events 1002, 1003, 1019 and 1031 store rate modes 1, 0, 2 and 3.
    case 1002: MEM_W(record + a::kRateMode) = 1; return kGoOn2;
    case 1003: MEM_W(record + a::kRateMode) = 0; return kGoOn2;
    case 1004:
    case 1005:
    case 1006:
        set_reg32(ctx, a0, object);
        // The codes map to a1 values: 1004 gives 2, 1005 gives 0 and 1006 gives 1.
        set_reg32(ctx, a1, code == 1004 ? 2 : code == 1005 ? 0 : 1);
        func_8006A8EC(rdram, ctx);
        return kGoOn2;
    case 1007: return kGoOn2;
    case 1008: return request(rdram, ctx, object, record, uarg(1));
    case 1009: {
        // r1 goes with arg(1) and r2 with arg(2). For example, r1 = 600 and r2 = 300 with args 1
        // and 3 give right = 600 and left = 900, so uarg(4) is requested.
        const uint32_t r1 = rand16(rdram, ctx);
        const uint32_t r2 = rand16(rdram, ctx);
        const int32_t left = static_cast<int32_t>(r2 & 1023) * arg(2);
        const int32_t right = static_cast<int32_t>(r1 & 1023) * arg(1);
        return request(rdram, ctx, object, record, left < right ? uarg(3) : uarg(4));
    }
    case 1010:
        // Non-creatures always play. Creatures play only when neither bound is one of their type's
        // voice ids.
        if (kind(rdram, object) != obj::kind::kCreature ||
            (!is_voice(rdram, type(rdram, object), arg(1)) && !is_voice(rdram, type(rdram, object), arg(2)))) {
            random_sound(rdram, ctx, uarg(1), uarg(2), object);
        }
        return {6, 0};
    case 1011:
        if (kind(rdram, object) != obj::kind::kCreature || !is_voice(rdram, type(rdram, object), arg(1))) {
            sound(rdram, ctx, uarg(1), object);
        }
        return {4, 0};
    case 1012:
        set_reg32(ctx, a0, uarg(1));
        set_reg32(ctx, a1, uarg(2));
        set_reg32(ctx, a2, uarg(3));
        set_reg32(ctx, a3, object);
        func_8005DC14(rdram, ctx);
        return {8, 0};
    case 1013:
        MEM_BU(record + a::kOpacityTarget) = static_cast<uint8_t>(arg(1));
        MEM_BU(record + a::kOpacityRate) = static_cast<uint8_t>(arg(2));
        return {6, 0};
    case 1014:
    case 1015:
        spawn_from_point(rdram, ctx, func_80069488, object, uarg(1), uarg(2), uarg(3), code == 1015 ? object : 0);
        return {8, 0};
    // The old targets become the blend start, then the three arguments become the new targets.
    case 1016:
        for (uint32_t i = 0; i < 3; i++) {
            MEM_HU(record + a::kBlendStart + 2 * i) = MEM_HU(record + a::kBlendTarget + 2 * i);
            MEM_H(record + a::kBlendTarget + 2 * i) = static_cast<int16_t>(arg(1 + i));
        }
        return {8, 0};
    case 1017: return hold(rdram, record);
    case 1018: {
        // Selector 25 skips the whole push, including the sound and the stage write.
        if (MEM_BU(shape + s::k0x6C) == 25) {
            return kGoOn2;
        }
        random_sound(rdram, ctx, 284, 287, object);
        MEM_BU(shape + s::k0x6D) = 2;
        // The push works against the heading. A nonzero pitch shrinks both horizontal parts by
        // |sin pitch| / 16384: sn = 8192 with |pitch| = 8192 becomes 4096. Then 15/16 of each part
        // is taken, so VelX drops by 3840.
        int32_t sn = sine(rdram, MEM_HU(pose + p::kHeading));
        int32_t cs = cosine(rdram, MEM_HU(pose + p::kHeading));
        const int32_t pitch = sine(rdram, MEM_HU(pose + p::kPitch));
        if (pitch != 0) {
            const int32_t ap = std::abs(pitch);
            sn -= (sn * ap) >> 14;
            cs -= (cs * ap) >> 14;
        }
        MEM_W(shape + s::kVelX) = MEM_W(shape + s::kVelX) - ((sn * 15) >> 4);
        MEM_W(shape + s::kVelY) = MEM_W(shape + s::kVelY) - ((cs * 15) >> 4);
        MEM_W(shape + s::kVelZ) = MEM_W(shape + s::kVelZ) + ((pitch * 15) >> 4);
        return kGoOn2;
    }
    case 1019: MEM_W(record + a::kRateMode) = 2; return kGoOn2;
    case 1020: {
        // Even with -1, the restart still runs and uses the request already stored in the record.
        const int32_t req = follow_up(rdram, shape, current);
        if (req >= 0) {
            MEM_BU(record + a::kRequested) = static_cast<uint8_t>(req);
        }
        return restart(rdram, ctx, object, record);
    }
    // Events 1021 to 1024 take the bit number modulo 32, so 33 sets or clears bit 1.
    case 1021: MEM_WU(object + obj::kFlags) = flags(rdram, object) | (1u << (uarg(1) & 31)); return {4, 0};
    case 1022: MEM_WU(object + obj::kFlags) = flags(rdram, object) & ~(1u << (uarg(1) & 31)); return {4, 0};
    case 1023: MEM_WU(object + obj::kFlags2) = flags2(rdram, object) | (1u << (uarg(1) & 31)); return {4, 0};
    case 1024: MEM_WU(object + obj::kFlags2) = flags2(rdram, object) & ~(1u << (uarg(1) & 31)); return {4, 0};
    case 1025: {
        // arg(1) is scaled by 4096/360, so 45 gives 512. Each target becomes 2*r - range for a
        // draw r below range. With 512, that gives even values from -512 to 510 around zero.
        const int32_t range = static_cast<int32_t>(div_s32(arg(1) * 4096, 360).quotient);
        for (uint32_t i = 0; i < 3; i++) {
            MEM_HU(record + a::kBlendStart + 2 * i) = MEM_HU(record + a::kBlendTarget + 2 * i);
        }
        for (uint32_t i = 0; i < 3; i++) {
            MEM_H(record + a::kBlendTarget + 2 * i) = static_cast<int16_t>(2 * rand_below(rdram, ctx, range) - range);
        }
        return {6, 0};
    }
    case 1026:
        set_reg32(ctx, a0, shape);
        set_reg32(ctx, a1, uarg(1) & 0xFF);
        set_reg32(ctx, a2, uarg(2) & 0xFF);
        func_8006C508(rdram, ctx);
        return {6, 0};
    case 1027:
        // Kind and type are masked to bytes. The child is placed at the shape's own position and
        // parented to the object.
        fw::spawn_child(rdram, ctx, MEM_WU(shape + s::kX), MEM_WU(shape + s::kY), MEM_WU(shape + s::kZ), uarg(1) & 0xFF,
                        uarg(2) & 0xFF, object);
        return {6, 0};
    case 1028:
        // Makes the same call that free_at_point makes, but with the event's kind and type. A
        // missing point skips the call and still advances 8.
        if (model_point(rdram, ctx, object, arg(3), buffer)) {
            set_reg32(ctx, a0, buffer);
            set_reg32(ctx, a1, uarg(1) & 0xFF);
            set_reg32(ctx, a2, uarg(2) & 0xFF);
            set_reg32(ctx, a3, static_cast<uint32_t>(MEM_H(shape + s::kRegion)));
            func_8006C6A4(rdram, ctx);
        }
        return {8, 0};
    case 1029:
        // Coordinates are scaled by 1024 from model-point units, as in the other point spawns.
        if (model_point(rdram, ctx, object, arg(3), buffer)) {
            fw::spawn_child(rdram, ctx, MEM_WU(buffer) << 10, MEM_WU(buffer + 4) << 10, MEM_WU(buffer + 8) << 10,
                            uarg(1), uarg(2), object);
        }
        return {8, 0};
    case 1030: {
        // A missing point skips the whole search. Otherwise the point code is stored, and the
        // player's current wall point is copied to buffer+0x10 as the search origin.
        const int32_t point = arg(1);
        if (!model_point(rdram, ctx, object, point, buffer)) {
            return {4, 0};
        }
        MEM_W(player + pl::kWallPointCode) = point;
        const uint32_t where = buffer + 0x10;
        for (uint32_t i = 0; i < 12; i += 4) {
            MEM_WU(where + i) = MEM_WU(player + pl::kWallPoint + i);
        }
        // For any point other than 16, the origin is moved back along the heading by rate*sine/5
        // and rate*cosine/5. Point 16 searches from the stored wall point as it is.
        if (point != 16) {
            const int32_t reach = MEM_W(player + pl::kRate);
            const uint32_t heading = MEM_HU(pose + p::kHeading);
            MEM_W(where) = MEM_W(where) - static_cast<int32_t>(div_s32(reach * sine(rdram, heading), 5).quotient);
            MEM_W(where + 4) =
                MEM_W(where + 4) - static_cast<int32_t>(div_s32(reach * cosine(rdram, heading), 5).quotient);
        }
        const uint32_t found = buffer + 0x20;
        // The search result lands at buffer+0x20. It is used only when its byte at +0x10 is 0 and
        // its word at +0x0C is 100 or less. The point (bytes 0 to 0x0B) and the direction (bytes
        // 0x14 to 0x1F) are then copied to the player.
        call4(rdram, ctx, anim::kWallSearch, where, 100, found);
        if (MEM_BU(found + 0x10) == 0 && MEM_W(found + 0x0C) <= 100) {
            for (uint32_t i = 0; i < 12; i += 4) {
                MEM_WU(player + pl::kWallPoint + i) = MEM_WU(found + i);
                MEM_WU(player + pl::kWallDirection + i) = MEM_WU(found + 0x14 + i);
            }
        }
        return {4, 0};
    }
    case 1031: MEM_W(record + a::kRateMode) = 3; return kGoOn2;
    case 1032:
        // Stage 1 is consumed here and plays sound 11 in place of the argument sound.
        if (MEM_BU(shape + s::k0x6D) == 1) {
            MEM_BU(shape + s::k0x6D) = 0;
            sound(rdram, ctx, 11, object);
        } else {
            sound(rdram, ctx, uarg(1), object);
        }
        return {4, 0};
    // Events 1033 and 1034 each set one of the two expression bytes, and event 1035 sets both at
    // once.
    case 1033: MEM_BU(pose + p::kExpression + 1) = static_cast<uint8_t>(arg(1)); return {4, 0};
    case 1034: MEM_BU(pose + p::kExpression) = static_cast<uint8_t>(arg(1)); return {4, 0};
    case 1035:
        MEM_BU(pose + p::kExpression + 1) = static_cast<uint8_t>(arg(1));
        MEM_BU(pose + p::kExpression) = static_cast<uint8_t>(arg(2));
        return {6, 0};
    case 1036:
        // Events 1036 and 1037 each set their flag together with the trail byte.
        MEM_WU(object + obj::kFlags) = flags(rdram, object) | obj::flag::kPoseEffect0;
        MEM_BU(pose + p::kTrail0) = static_cast<uint8_t>(arg(1));
        return {4, 0};
    case 1037:
        MEM_WU(object + obj::kFlags) = flags(rdram, object) | obj::flag::kPoseEffect1;
        MEM_BU(pose + p::kTrail1) = static_cast<uint8_t>(arg(1));
        return {4, 0};
    // Writes the selector that follow_up and event 1018 read.
    case 1038: MEM_BU(shape + s::k0x6C) = static_cast<uint8_t>(arg(1)); return {4, 0};
    case 1039: {
        // Builds the same stack layout that spawn_arguments reads: type at +0x10 and point code at
        // +0x14. The routine does not read a third stack word.
        StackFrame frame(ctx, 0x20);
        MEM_WU(frame.base() + 0x10) = uarg(2);
        MEM_WU(frame.base() + 0x14) = uarg(3);
        set_reg32(ctx, a0, object);
        set_reg32(ctx, a1, shape);
        set_reg32(ctx, a2, pose);
        set_reg32(ctx, a3, uarg(1));
        func_80069038(rdram, ctx);
        return {8, 0};
    }
    case 1040:
    case 1041:
    case 1042:
        // Event 1042 writes 20 and events 1040 and 1041 write 19. The helper is placed at the
        // shape position with Z raised by the centre halfword times 2048.
        MEM_BU(shape + s::kTeleport) = code == 1042 ? 20 : 19;
        fw::spawn_child(rdram, ctx, MEM_WU(shape + s::kX), MEM_WU(shape + s::kY),
                        MEM_WU(shape + s::kZ) + static_cast<uint32_t>(MEM_H(shape + s::kCentre)) * 2048,
                        obj::kind::kHelper, 1, object);
        return kGoOn2;
    case 1043:
        // Only these two cases request a new animation. Otherwise {0, 1} stops on the event
        // without the next-pose copy, so the check runs again on the next pass.
        if (current == 13 && MEM_BU(shape + s::k0x5A) != 0) {
            return request(rdram, ctx, object, record, 17);
        }
        if (current == 11 && MEM_W(shape + s::kVelZ) < 25600) {
            return request(rdram, ctx, object, record, 12);
        }
        return {0, 1};
    case 1044: {
        const uint32_t heading = MEM_HU(pose + p::kHeading);
        // Sets a fixed vertical speed and a horizontal speed of three times the sine-table values
        // against the heading.
        MEM_W(shape + s::kVelZ) = 71680;
        MEM_W(shape + s::kVelX) = -3 * sine(rdram, heading);
        MEM_W(shape + s::kVelY) = -3 * cosine(rdram, heading);
        return kGoOn2;
    }
    case 1045: {
        const uint32_t ai = MEM_WU(object + obj::kCreature);
        // Without a creature block or a target, the event does nothing. The speed is the truncated
        // square root of 4 times the distance: d = 100 gives v = 20, so VelZ is 20480.
        if (ai == 0 || MEM_WU(ai + obj::creature::kTarget) == 0) {
            return kGoOn2;
        }
        const int32_t d = static_cast<int32_t>(call4(rdram, ctx, anim::kTargetDistance, shape, ai));
        const int32_t v = trunc_w(double_root(rdram, ctx, static_cast<double>(4 * d)));
        const uint32_t heading = MEM_HU(pose + p::kHeading);
        MEM_W(shape + s::kVelZ) = v * 1024;
        MEM_W(shape + s::kVelX) = (-sine(rdram, heading) * v * 1024) >> 14;
        MEM_W(shape + s::kVelY) = (-cosine(rdram, heading) * v * 1024) >> 14;
        return kGoOn2;
    }
    case 1046:
        // Sets the counter to 3 and calls the stub, with no port loop.
        MEM_W(player + pl::kCounter2C) = 3;
        call4(rdram, ctx, anim::kRumbleStub, 0, 3, 200);
        return kGoOn2;
    case 1047:
    case 1048: footstep(rdram, ctx, object, code == 1047 ? 0 : 1); return kGoOn2;
    case 1049:
        set_reg32(ctx, a0, object);
        set_reg32(ctx, a1, 255);
        set_reg32(ctx, a2, 0xFFFFFFFF);
        func_8005DDC4(rdram, ctx);
        return kGoOn2;
    case 1050:
        // Only ports that have a player object are updated. Each gets the argument as its counter
        // and as the halfword passed to kRumble.
        for (uint32_t port = 0; port < 2; port++) {
            const uint32_t who = MEM_WU(port == 0 ? obj::kPlayer1 : obj::kPlayer2);
            if (who == 0) {
                continue;
            }
            MEM_W(MEM_WU(who + obj::kPlayer) + pl::kCounter2C) = arg(1);
            call4(rdram, ctx, anim::kRumble, port, uarg(1) & 0xFFFF, 200);
        }
        return {4, 0};
    // The fourth argument is passed as the launch speed that func_80069290 multiplies by 1024; the
    // advance skips four arguments.
    case 1051: spawn_from_point(rdram, ctx, func_80069290, object, uarg(1), uarg(2), uarg(3), uarg(4)); return {10, 0};
    case 1052:
        // Non-players skip the special move but still advance past the cost argument.
        if (player != 0) {
            special_move(rdram, ctx, object, arg(1), buffer);
        }
        return {4, 0};
    case 1053: {
        // The range is inclusive and the arguments can come in either order: 5 and 2 give low 2
        // and span 4, so 2, 3, 4 or 5 is requested.
        const int32_t low = std::min(arg(1), arg(2));
        const int32_t span = std::abs(arg(1) - arg(2)) + 1;
        return request(rdram, ctx, object, record, static_cast<uint32_t>(low + rand_below(rdram, ctx, span)));
    }
    case 1054: {
        const int32_t selector = arg(1);
        // Selectors above 3 may play 766 when rand_below(3) returns 0. For 0 to 3, rows are 8
        // bytes: shape byte 0x5B equal to 2 reads word 0, and any other value reads word 4. A zero
        // id and a negative selector stay silent.
        if (selector > 3) {
            if (rand_below(rdram, ctx, 3) == 0) {
                sound(rdram, ctx, 766, object);
            }
        } else if (selector >= 0) {
            const uint32_t which = MEM_BU(shape + s::k0x5B) == 2 ? 0 : 4;
            const uint32_t id = MEM_WU(anim::kSelectorSounds + 8 * static_cast<uint32_t>(selector) + which);
            if (id != 0) {
                sound(rdram, ctx, id, object);
            }
        }
        return {4, 0};
    }
    case 1055:
        // The stage is set only for these three current animations; others leave it unchanged.
        if (current == 26) {
            MEM_BU(shape + s::k0x6D) = 7;
        } else if (current == 27) {
            MEM_BU(shape + s::k0x6D) = 8;
        } else if (current == 25) {
            MEM_BU(shape + s::k0x6D) = 6;
        }
        return kGoOn2;
    case 1056: {
        // The created piece takes the argument at shape offset 0x68, plus the spawner's heading
        // and look when it has a pose. The spawner is flagged dead whether or not the piece was
        // created.
        set_reg32(ctx, a0, shape);
        set_reg32(ctx, a1, static_cast<uint32_t>(MEM_H(shape + s::kRadius)));
        set_reg32(ctx, a2, obj::kind::kPiece);
        set_reg32(ctx, a3, 165);
        func_8006C550(rdram, ctx);
        const uint32_t item = reg32(ctx, v0);
        if (item != 0) {
            MEM_H(MEM_WU(item + obj::kShape) + s::k0x68) = static_cast<int16_t>(arg(1));
            const uint32_t item_pose = MEM_WU(item + obj::kPose);
            if (item_pose != 0) {
                MEM_HU(item_pose + p::kHeading) = MEM_HU(pose + p::kHeading);
                MEM_BU(item_pose + p::kLook) = MEM_BU(pose + p::kLook);
            }
        }
        MEM_WU(object + obj::kFlags) = flags(rdram, object) | obj::flag::kDead;
        return {4, 0};
    }
    case 1057:
        // Both conditions must hold; the point lookup runs only after the halfword at 0x98 is 3.
        if (MEM_H(player + pl::kHalf98) == 3 && model_point(rdram, ctx, object, 15, buffer)) {
            call4(rdram, ctx, 0x8006C6E0, buffer, obj::kind::kPiece, 166, object);
            sound(rdram, ctx, type(rdram, object) == 1 ? 150 : 259, object);
        }
        return kGoOn2;
    case 1058: {
        // Counts down the halfword at 0x98. It requests 36 while the new value is positive, so a
        // count of 1 drops to 0 and requests 2.
        const int16_t left = static_cast<int16_t>(MEM_H(player + pl::kHalf98) - 1);
        MEM_H(player + pl::kHalf98) = left;
        return request(rdram, ctx, object, record, left > 0 ? 36 : 2);
    }
    case 1059: {
        MEM_H(player + pl::kHalfA2) = 0;
        // Starting from 0, the first four passes request 2. The fifth makes the count 5, which
        // wraps it to 0 and requests 36.
        uint32_t count = (MEM_BU(player + pl::kByteA4) + 1) & 0xFF;
        uint32_t req = 2;
        if (count > 4) {
            count = 0;
            req = 36;
        }
        MEM_BU(player + pl::kByteA4) = static_cast<uint8_t>(count);
        return request(rdram, ctx, object, record, req);
    }
    case 1060: {
        const int32_t tilt = MEM_H(pose + p::kRoll);
        // Animation 25 goes on while the roll is below 228, and every other animation while it is
        // -227 or more. Past the limit, the stream holds.
        const bool go_on = current == 25 ? tilt < 228 : tilt >= -227;
        return go_on ? kGoOn2 : hold(rdram, record);
    }
    case 1061: {
        // The count is never reset here. Up to 4, input bit 0x08 of this player's record chooses
        // 37 over 65; after that, 65 is always requested.
        const uint32_t count = (MEM_BU(player + pl::kByteA4) + 1) & 0xFF;
        MEM_BU(player + pl::kByteA4) = static_cast<uint8_t>(count);
        uint32_t req = 65;
        if (count <= 4) {
            const uint32_t index = MEM_BU(player + pl::kNumber);
            req = (MEM_BU(anim::kInputRecords + 0x13 + anim::kInputSize * index) & 0x08) != 0 ? 37 : 65;
        }
        return request(rdram, ctx, object, record, req);
    }
    case 1062:
        // Left on itself with nothing done, the event would be met again at once and the
        // loop would never end: it holds the stream like a wait.
        std::fprintf(stderr, "[Game] animation event 1062 at 0x%08X of object 0x%08X holds the stream\n", cursor,
                     object);
        return hold(rdram, record);
    case 1063:
        // Only animation 23 with shape byte 0x5A set moves on; every other case holds.
        if (MEM_BU(shape + s::k0x5A) != 0 && current == 23) {
            return kGoOn2;
        }
        return hold(rdram, record);
    // Unknown codes skip only their code word, with no arguments.
    default: return kGoOn2;
    }
}

} // namespace

// Takes the object in a0 and runs one event at the record's cursor. The returned advance is added
// to the cursor, and v0 tells the loop whether to stop. The 0x58-byte frame supplies the scratch
// buffer at +0x20 for the event.
extern "C" void func_80067B18(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t object = reg32(ctx, a0);
    const uint32_t record = MEM_WU(object + obj::kAnim);
    const uint32_t cursor = MEM_WU(record + a::kCursor);
    StackFrame frame(ctx, 0x58);
    const Result result = run_event(rdram, ctx, object, cursor, frame.base() + 0x20);
    if (result.advance != 0) {
        MEM_WU(record + a::kCursor) = MEM_WU(record + a::kCursor) + result.advance;
    }
    set_reg32(ctx, v0, result.stop);
}

namespace {

// Velocity of a shot from the spawner's heading and pitch (sine-table units).
void launch(uint8_t* rdram, uint32_t created, uint32_t shape, uint32_t pose) {
    const uint32_t new_shape = MEM_WU(created + obj::kShape);
    MEM_BU(new_shape + s::k0x5B) = MEM_BU(shape + s::k0x5B);
    MEM_W(new_shape + s::kVelX) = -sine(rdram, MEM_HU(pose + p::kHeading));
    MEM_W(new_shape + s::kVelY) = -cosine(rdram, MEM_HU(pose + p::kHeading));
    MEM_W(new_shape + s::kVelZ) = sine(rdram, MEM_HU(pose + p::kPitch));
    set_heading(rdram, created, MEM_HU(pose + p::kHeading));
}

// Mirrors the layout that spawn_from_point builds: spawner object, shape, pose and kind in a0 to
// a3, then type, point code and the last word from the stack.
struct PointSpawn {
    uint32_t object, shape, pose, kind, type, code, last;
};

// Must run before the routine's own StackFrame moves sp; otherwise the stack words would be read
// from the new frame.
PointSpawn spawn_arguments(uint8_t* rdram, MipsContext* ctx) {
    const uint32_t sp = sp_of(ctx);
    return {reg32(ctx, a0),    reg32(ctx, a1),    reg32(ctx, a2),   reg32(ctx, a3),
            MEM_WU(sp + 0x10), MEM_WU(sp + 0x14), MEM_WU(sp + 0x18)};
}

// Calls func_8006C6A4 with the point buffer, kind, type and the spawner's region halfword, and
// returns its v0. No parent is passed.
uint32_t free_at_point(uint8_t* rdram, MipsContext* ctx, const PointSpawn& in, uint32_t buffer) {
    set_reg32(ctx, a0, buffer);
    set_reg32(ctx, a1, in.kind);
    set_reg32(ctx, a2, in.type);
    set_reg32(ctx, a3, static_cast<uint32_t>(MEM_H(in.shape + s::kRegion)));
    func_8006C6A4(rdram, ctx);
    return reg32(ctx, v0);
}

} // namespace

// A nonzero last word parents the spawn to that object through spawn_child; zero spawns it free.
// Only a created object is launched, and v0 is 0 when the point is missing or the spawn fails.
extern "C" void func_80069488(uint8_t* rdram, MipsContext* ctx) {
    const PointSpawn in = spawn_arguments(rdram, ctx);
    StackFrame frame(ctx, 0x30);
    const uint32_t buffer = frame.base() + 0x20;
    uint32_t created = 0;
    if (model_point(rdram, ctx, in.object, static_cast<int32_t>(in.code), buffer)) {
        if (in.last != 0) {
            fw::spawn_child(rdram, ctx, MEM_WU(buffer) << 10, MEM_WU(buffer + 4) << 10, MEM_WU(buffer + 8) << 10,
                            in.kind, in.type, in.last);
            created = reg32(ctx, v0);
        } else {
            created = free_at_point(rdram, ctx, in, buffer);
        }
        if (created != 0) {
            launch(rdram, created, in.shape, in.pose);
        }
    }
    set_reg32(ctx, v0, created);
}

// Always spawns free, then scales the horizontal velocity by |cos pitch| / 16384, so a steeper
// pitch gives less horizontal speed.
extern "C" void func_80069038(uint8_t* rdram, MipsContext* ctx) {
    const PointSpawn in = spawn_arguments(rdram, ctx);
    StackFrame frame(ctx, 0x30);
    const uint32_t buffer = frame.base() + 0x20;
    uint32_t created = 0;
    if (model_point(rdram, ctx, in.object, static_cast<int32_t>(in.code), buffer)) {
        created = free_at_point(rdram, ctx, in, buffer);
    }
    if (created != 0) {
        launch(rdram, created, in.shape, in.pose);
        const uint32_t new_shape = MEM_WU(created + obj::kShape);
        const int32_t scale = std::abs(cosine(rdram, MEM_HU(in.pose + p::kPitch)));
        MEM_W(new_shape + s::kVelX) = (MEM_W(new_shape + s::kVelX) * scale) >> 14;
        MEM_W(new_shape + s::kVelY) = (MEM_W(new_shape + s::kVelY) * scale) >> 14;
        // With a target, the vertical speed is aimed at the target instead of coming from the
        // pitch.
        const uint32_t ai = MEM_WU(in.object + obj::kCreature);
        const uint32_t target = ai != 0 ? MEM_WU(ai + obj::creature::kTarget) : 0;
        if (target != 0) {
            const uint32_t t_shape = MEM_WU(target + obj::kShape);
            // Positions are reduced by a factor of 1024 before squaring. The sum is formed in
            // unsigned arithmetic so a large square wraps rather than overflowing a signed int.
            const int32_t dx = (MEM_W(t_shape + s::kX) >> 10) - (MEM_W(new_shape + s::kX) >> 10);
            const int32_t dy = (MEM_W(t_shape + s::kY) >> 10) - (MEM_W(new_shape + s::kY) >> 10);
            const int32_t sum = static_cast<int32_t>(static_cast<uint32_t>(dx) * static_cast<uint32_t>(dx) +
                                                     static_cast<uint32_t>(dy) * static_cast<uint32_t>(dy));
            const int32_t h = trunc_w(double_root(rdram, ctx, static_cast<double>(sum)));
            // The height difference includes the target's centre halfword times 1024. The
            // arctangent of the horizontal distance and the negated height, plus 3072 and masked
            // to 4095, is turned into the vertical speed through sine.
            const int32_t e =
                (MEM_W(t_shape + s::kZ) + MEM_H(t_shape + s::kCentre) * 1024 - MEM_W(new_shape + s::kZ)) >> 10;
            const uint32_t angle =
                call4(rdram, ctx, anim::kArcTangent, static_cast<uint32_t>(h), static_cast<uint32_t>(-e));
            MEM_W(new_shape + s::kVelZ) = sine(rdram, (angle + 3072) & 4095);
        }
    }
    set_reg32(ctx, v0, created);
}

// Returns 0 at once when the spawner has no creature block or no target. The last stack word is a
// launch speed, multiplied by 1024.
extern "C" void func_80069290(uint8_t* rdram, MipsContext* ctx) {
    const PointSpawn in = spawn_arguments(rdram, ctx);
    const uint32_t ai = MEM_WU(in.object + obj::kCreature);
    const uint32_t target = ai != 0 ? MEM_WU(ai + obj::creature::kTarget) : 0;
    if (target == 0) {
        set_reg32(ctx, v0, 0);
        return;
    }
    StackFrame frame(ctx, 0x30);
    const uint32_t buffer = frame.base() + 0x20;
    const int32_t speed = static_cast<int32_t>(in.last) * 1024;
    set_reg32(ctx, a0, in.shape);
    set_reg32(ctx, a1, MEM_WU(target + obj::kShape));
    func_800605D0(rdram, ctx);
    const int32_t distance = reg32s(ctx, v0);
    uint32_t created = 0;
    if (model_point(rdram, ctx, in.object, static_cast<int32_t>(in.code), buffer)) {
        created = free_at_point(rdram, ctx, in, buffer);
        // A zero gravity or a zero speed-plus-gravity goes to do_break before either division. The
        // frame count is speed/gravity - 2 + rise/(speed + gravity).
        const int32_t gravity = MEM_H(MEM_WU(obj::kGravityRecord));
        if (gravity == 0 || speed + gravity == 0) {
            do_break(0x80069370);
        }
        const int32_t rise = MEM_W(buffer + 8) * 1024 - MEM_W(in.shape + s::kZ);
        const int32_t frames = static_cast<int32_t>(div_s32(speed, gravity).quotient) - 2 +
                               static_cast<int32_t>(div_s32(rise, speed + gravity).quotient);
        if (created != 0) {
            // A zero frame count breaks before the horizontal division. For example, a distance of
            // 2560 with 16 frames gives per_frame = 2560/256 = 10, so each horizontal part is the
            // sine-table value times -10.
            if (frames == 0) {
                do_break(0x800693B4);
            }
            const int32_t per_frame = static_cast<int32_t>(div_s32(distance, 16 * frames).quotient);
            const uint32_t new_shape = MEM_WU(created + obj::kShape);
            const uint32_t heading = MEM_HU(in.pose + p::kHeading);
            // The spawn is flagged for damping, launched along the spawner's heading with the
            // computed per-frame speed, and given the launch speed as its vertical velocity.
            MEM_WU(created + obj::kFlags) = flags(rdram, created) | obj::flag::kDamping;
            MEM_W(new_shape + s::kVelX) = -(sine(rdram, heading) * per_frame);
            MEM_W(new_shape + s::kVelY) = -(cosine(rdram, heading) * per_frame);
            MEM_W(new_shape + s::kVelZ) = speed;
            set_heading(rdram, created, static_cast<uint16_t>(heading));
        }
    }
    set_reg32(ctx, v0, created);
}
